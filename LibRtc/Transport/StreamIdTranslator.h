/// \file Stream-id translators: from a remote stream id of the media server's session description to the
/// participant who owns it and back, for audio (participant ids in Base64, or the server's reserved audio streams)
/// and video (Base64, or nothing with video off).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Transport/ParticipantStreamEntry.h"

#include <shared_mutex>

namespace LibRtc
{
// One stream of a session description: its id, its SSRC and (video) its RTX SSRC, else 0.
struct FStreamSsrcEntry
{
    TAV_BITWISE_RELOCATABLE;
    FWideString StreamId;
    uint32 Ssrc = 0;
    uint32 SecondSsrc = 0;
};

// Who is heard on one reserved stream; the second member is unused and -1.
struct FReservedStreamOwner
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ParticipantId;
    int32 Unused = -1;
};
// SSRCs as keys.
struct FSsrcKeyTraits
{
    static uint32 Hash(uint32 Key) { return Key * 2654435761u; }
    static bool Equals(uint32 A, uint32 B) { return A == B; }
};
using FReservedStreamMapping = THashMap<uint32, FReservedStreamOwner, FSsrcKeyTraits>;

// Look-ups give "" when the id is unknown. Any thread may translate.
class FStreamIdTranslator
{
public:
    virtual FWideString StreamIdToParticipantId(const FWideString& StreamId) const = 0;
    virtual FWideString ParticipantIdToStreamId(const FWideString& ParticipantId) const = 0;
    virtual TArray<FStreamSsrcEntry> MakeStreamList(const TArray<FParticipantStreamEntry>& Participants) const = 0;
    virtual ~FStreamIdTranslator() = default;
};

class FAudioStreamIdTranslator : public FStreamIdTranslator
{
public:
    // The server's current reserved-stream mapping; the thread that receives it calls this.
    virtual void UpdateMapping(const FReservedStreamMapping& Mapping) = 0;
};

class FVideoStreamIdTranslator : public FStreamIdTranslator
{
};

// Stream ids are Base64 of the participant id's UTF-8; stateless.
template <typename InterfaceType, bool bVideo> class TBase64StreamIdTranslator : public InterfaceType
{
public:
    FWideString StreamIdToParticipantId(const FWideString& StreamId) const override;
    FWideString ParticipantIdToStreamId(const FWideString& ParticipantId) const override;
    // One entry per participant: audio SSRC and 0, or video SSRC and RTX SSRC.
    TArray<FStreamSsrcEntry> MakeStreamList(const TArray<FParticipantStreamEntry>& Participants) const override;
};

class FBase64AudioStreamIdTranslator final : public TBase64StreamIdTranslator<FAudioStreamIdTranslator, false>
{
public:
    void UpdateMapping(const FReservedStreamMapping&) override {}
};

// The reserved audio streams of one join: names fixed at construction, the mapping replaced whole so a reader sees
// either the old one or the new one.
class FReservedAudioStreamPool final : public FAudioStreamIdTranslator
{
public:
    // The SSRCs in the join response's order.
    explicit FReservedAudioStreamPool(const TArray<uint32>& ReservedSsrcs);

    FWideString StreamIdToParticipantId(const FWideString& StreamId) const override;
    FWideString ParticipantIdToStreamId(const FWideString& ParticipantId) const override;
    // Every reserved stream, whoever the participants are.
    TArray<FStreamSsrcEntry> MakeStreamList(const TArray<FParticipantStreamEntry>& Participants) const override;
    // Entries for SSRCs that are not reserved are skipped.
    void UpdateMapping(const FReservedStreamMapping& Mapping) override;

    // "ReservedPoolStream_<ssrc>" in UTF-8, then Base64.
    static FWideString MakeReservedStreamName(uint32 Ssrc);

private:
    using FTextMap = THashMap<FWideString, FWideString>;

    THashMap<uint32, FWideString, FSsrcKeyTraits> ReservedStreams;
    mutable std::shared_mutex MappingLock;
    FTextMap StreamToParticipant;
    FTextMap ParticipantToStream;
};

class FBase64VideoStreamIdTranslator final : public TBase64StreamIdTranslator<FVideoStreamIdTranslator, true>
{
};

// Video switched off: every look-up and the stream list are empty.
class FNullVideoStreamIdTranslator final : public FVideoStreamIdTranslator
{
public:
    FWideString StreamIdToParticipantId(const FWideString&) const override { return FWideString(); }
    FWideString ParticipantIdToStreamId(const FWideString&) const override { return FWideString(); }
    TArray<FStreamSsrcEntry> MakeStreamList(const TArray<FParticipantStreamEntry>&) const override { return {}; }
};

// The stream number of an "audio_streams_mapping" key: the leading decimal digits after an optional sign, 0 when
// there are none.
uint32 ParseReservedStreamNumber(const FWideString& Key);
} // namespace LibRtc
