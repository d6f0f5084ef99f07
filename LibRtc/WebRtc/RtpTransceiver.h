/// \file The media objects of a connection: FRtpSender (a local track and the SSRC it goes out on), FRtpReceiver
/// (a remote stream of one section) and FRtpTransceiver (one audio or video section, by mid).
#pragma once

#include "LibRtc/WebRtc/AudioTrack.h"
#include "LibRtc/WebRtc/RtcError.h"
#include "LibRtc/WebRtc/SessionDescription.h"

#include "Core/Containers/OptionalValue.h"
#include <mutex>

namespace LibRtc
{
enum class EMediaType : int32_t
{
    Audio = 0,
    Video = 1,
    Data = 2,
};
// "audio", "video", "data".
const char* MediaTypeName(EMediaType Type);

struct FRtpEncodingParameters
{
    uint32_t Ssrc = 0;
    bool bActive = true;
    TOptionalValue<double> ScaleResolutionDownBy;
};

struct FRtpParameters
{
    TRtcVector<FRtpEncodingParameters> Encodings;
};

// Any thread.
class FRtpSender
{
public:
    FRtpSender(EMediaType InType, std::shared_ptr<FAudioTrack> InTrack, TRtcVector<FRtcString> InStreamIds,
               uint32_t InSsrc);

    EMediaType media_type() const { return Type; }
    const std::shared_ptr<FAudioTrack>& track() const { return Track; }
    const TRtcVector<FRtcString>& stream_ids() const { return StreamIds; }
    uint32_t ssrc() const;
    FRtpParameters GetParameters() const;
    // The encodings may change their state and scale only, never their count.
    FRtcError SetParameters(const FRtpParameters& Parameters);

    // The connection's side: the SSRC written in the applied local description.
    void SetSsrc(uint32_t InSsrc);

private:
    EMediaType Type;
    std::shared_ptr<FAudioTrack> Track;
    TRtcVector<FRtcString> StreamIds;
    mutable std::mutex Lock;
    FRtpParameters Parameters;
};

// Any thread. Video receivers have no track: no video decoder is installed.
class FRtpReceiver
{
public:
    FRtpReceiver(EMediaType InType, FRtcString InId, TRtcVector<FRtcString> InStreamIds,
                 std::shared_ptr<FAudioTrack> InTrack, uint32_t InSsrc)
        : Type(InType), Id(std::move(InId)), StreamIds(std::move(InStreamIds)), Track(std::move(InTrack)), Ssrc(InSsrc)
    {
    }

    EMediaType media_type() const { return Type; }
    // The msid's track id ("<kind>-<name>" from a media server).
    const FRtcString& id() const { return Id; }
    // The ids of the streams the track belongs to, in the description's order.
    const TRtcVector<FRtcString>& streams() const { return StreamIds; }
    const std::shared_ptr<FAudioTrack>& track() const { return Track; }
    uint32_t ssrc() const { return Ssrc; }

private:
    EMediaType Type;
    FRtcString Id;
    TRtcVector<FRtcString> StreamIds;
    std::shared_ptr<FAudioTrack> Track;
    uint32_t Ssrc;
};

// Read on any thread; changed by its connection on the signalling thread.
class FRtpTransceiver
{
public:
    FRtpTransceiver(EMediaType InType, std::shared_ptr<FRtpSender> InSender) : Type(InType), Sender(std::move(InSender))
    {
    }

    EMediaType media_type() const { return Type; }
    TOptionalValue<FRtcString> mid() const;
    std::shared_ptr<FRtpSender> sender() const;
    // Null while the remote side sends nothing on the section.
    std::shared_ptr<FRtpReceiver> receiver() const;
    TOptionalValue<ERtpDirection> current_direction() const;

    // The connection's side.
    void SetMid(FRtcString InMid);
    void SetSender(std::shared_ptr<FRtpSender> InSender);
    void SetReceiver(std::shared_ptr<FRtpReceiver> InReceiver);
    void SetCurrentDirection(ERtpDirection Direction);
    // Made by AddTrack: a remote section of its kind may take it.
    bool bFromAddTrack = false;

private:
    EMediaType Type;
    mutable std::mutex Lock;
    TOptionalValue<FRtcString> Mid;
    std::shared_ptr<FRtpSender> Sender;
    std::shared_ptr<FRtpReceiver> Receiver;
    TOptionalValue<ERtpDirection> CurrentDirection;
};
} // namespace LibRtc
