/// \file The stream-id translators and the reserved audio stream pool.
#include "LibRtc/Transport/StreamIdTranslator.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Text/PatternFormat.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"

#include <mutex>

namespace LibRtc
{
namespace
{
// Translates between stream ids and participant ids in two ways: the Base64 translators compute
// the answer from the id itself, while the reserved pool looks it up in a pair of maps, one for
// each direction. The pool's stream names are built once in its constructor, and UpdateMapping
// later joins them to participants. Look-ups share a reader lock and the update takes the writer
// lock for the swap. Until the first update the pool finds no participant and no stream.
const FWideString& EntryParticipantId(const FParticipantStreamEntry& Entry)
{
    // The function returns a reference, so an entry with no participant needs an empty id that
    // outlives the call.
    static const TNeverDestroyed<FWideString> NoId;
    return Entry.Participant ? Entry.Participant->Id : NoId.Get();
}

// Returns a copy, which stays valid after the caller's lock is released and the maps are replaced.
FWideString FindMappedText(const THashMap<FWideString, FWideString>& Map, const FWideString& Key)
{
    const FWideString* Value = Map.Find(Key);
    return Value != nullptr ? *Value : FWideString();
}
} // namespace

template <typename InterfaceType, bool bVideo>
FWideString TBase64StreamIdTranslator<InterfaceType, bVideo>::StreamIdToParticipantId(const FWideString& StreamId) const
{
    return DecodeStreamIdentifier(StreamId);
}

template <typename InterfaceType, bool bVideo>
FWideString
TBase64StreamIdTranslator<InterfaceType, bVideo>::ParticipantIdToStreamId(const FWideString& ParticipantId) const
{
    return EncodeStreamIdentifier(ParticipantId);
}

template <typename InterfaceType, bool bVideo>
TArray<FStreamSsrcEntry> TBase64StreamIdTranslator<InterfaceType, bVideo>::MakeStreamList(
    const TArray<FParticipantStreamEntry>& Participants) const
{
    TArray<FStreamSsrcEntry> Streams;
    Streams.Reserve(Participants.Num());
    // An entry with no participant is still listed, under the encoding of an empty id, so the list
    // is as long as the input.
    for (const FParticipantStreamEntry& Entry : Participants)
        Streams.Add(FStreamSsrcEntry{ParticipantIdToStreamId(EntryParticipantId(Entry)),
                                     bVideo ? Entry.VideoSsrc : Entry.AudioSsrc, bVideo ? Entry.RtxSsrc : 0u});
    return Streams;
}

// The member templates are defined in this source file, so other sources can link only to the
// combinations instantiated here; a new one needs its own line.
template class TBase64StreamIdTranslator<FAudioStreamIdTranslator, false>;
template class TBase64StreamIdTranslator<FVideoStreamIdTranslator, true>;

// ReservedStreams is filled here and only read afterwards, which is why MakeStreamList and
// UpdateMapping use it without the lock.
FReservedAudioStreamPool::FReservedAudioStreamPool(const TArray<uint32>& ReservedSsrcs)
{
    for (uint32 Ssrc : ReservedSsrcs)
        ReservedStreams.Add(Ssrc, MakeReservedStreamName(Ssrc));
}

// For SSRC 7 the text is "ReservedPoolStream_7" before encoding. The maps are keyed by the encoded
// form, so that is what a look-up must pass.
FWideString FReservedAudioStreamPool::MakeReservedStreamName(uint32 Ssrc)
{
    static constexpr const char16_t* Pattern = u"ReservedPoolStream_{0}";
    const FStringFormatter* Formatter = FStringFormatter::Get();
    TArray<FFormatArgValue> Values;
    Values.Add(FFormatArgValue::FromUInt(Ssrc));
    const FWideString Text =
        Formatter != nullptr ? Formatter->FormatOrderedOrPattern(Pattern, Values) : FWideString(Pattern);
    return EncodeStreamIdentifier(Text);
}

FWideString FReservedAudioStreamPool::StreamIdToParticipantId(const FWideString& StreamId) const
{
    std::shared_lock Lock(MappingLock);
    return FindMappedText(StreamToParticipant, StreamId);
}

FWideString FReservedAudioStreamPool::ParticipantIdToStreamId(const FWideString& ParticipantId) const
{
    std::shared_lock Lock(MappingLock);
    return FindMappedText(ParticipantToStream, ParticipantId);
}

TArray<FStreamSsrcEntry> FReservedAudioStreamPool::MakeStreamList(const TArray<FParticipantStreamEntry>&) const
{
    TArray<FStreamSsrcEntry> Streams;
    Streams.Reserve(ReservedStreams.Num());
    for (const auto& Reserved : ReservedStreams)
        Streams.Add(FStreamSsrcEntry{Reserved.Value, Reserved.Key, 0u});
    return Streams;
}

// Builds both maps aside, so readers wait only for the swap. Nothing is merged: a participant
// absent from the new mapping is no longer found, and an empty mapping clears both directions.
void FReservedAudioStreamPool::UpdateMapping(const FReservedStreamMapping& Mapping)
{
    FTextMap NewStreamToParticipant;
    FTextMap NewParticipantToStream;
    for (const auto& Entry : Mapping)
    {
        const FWideString* Name = ReservedStreams.Find(Entry.Key);
        if (Name == nullptr)
            continue;
        NewStreamToParticipant.Add(*Name, Entry.Value.ParticipantId);
        NewParticipantToStream.Add(Entry.Value.ParticipantId, *Name);
    }
    {
        // Both directions change under one lock, so no look-up runs between the two swaps.
        std::unique_lock Lock(MappingLock);
        std::swap(StreamToParticipant, NewStreamToParticipant);
        std::swap(ParticipantToStream, NewParticipantToStream);
    }
    // The previous maps go here, outside the lock.
}

// "+12abc" gives 12, "-1" gives 4294967295 and "4294967296" gives 0.
uint32 ParseReservedStreamNumber(const FWideString& Key)
{
    const char16_t* Text = *Key;
    int32 Index = 0;
    bool bNegative = false;
    if (Index < Key.Len() && (Text[Index] == u'+' || Text[Index] == u'-'))
        bNegative = Text[Index++] == u'-';
    uint64 Value = 0;
    // Masking at each digit keeps Value below 2^32, so the next multiplication by ten cannot
    // overflow 64 bits, however long the key is.
    for (; Index < Key.Len() && Text[Index] >= u'0' && Text[Index] <= u'9'; ++Index)
        Value = (Value * 10 + static_cast<uint64>(Text[Index] - u'0')) & 0xFFFFFFFFu;
    // Wraps like the 32-bit integer it is read into.
    return bNegative ? static_cast<uint32>((0x100000000u - Value) & 0xFFFFFFFFu) : static_cast<uint32>(Value);
}
} // namespace LibRtc
