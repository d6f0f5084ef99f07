/// \file The sender's parameters and the transceiver's state, each under its own lock.
#include "LibRtc/WebRtc/RtpTransceiver.h"

namespace LibRtc
{
// Senders and transceivers hold state that one thread may change while others read it, so the
// getters for changeable members return copies made under the object's lock. What is fixed at
// construction, such as the type and the sender's track, is read without it. Each call locks
// separately, so two getters in a row may see the state before and after a change.
const char* MediaTypeName(EMediaType Type)
{
    switch (Type)
    {
    case EMediaType::Audio:
        return "audio";
    case EMediaType::Video:
        return "video";
    case EMediaType::Data:
        return "data";
    }
    return "data";
}

FRtpSender::FRtpSender(EMediaType InType, std::shared_ptr<FAudioTrack> InTrack, TRtcVector<FRtcString> InStreamIds,
                       uint32_t InSsrc)
    : Type(InType), Track(std::move(InTrack)), StreamIds(std::move(InStreamIds))
{
    // This stays the sender's only encoding, because SetParameters refuses a different count.
    FRtpEncodingParameters Encoding;
    Encoding.Ssrc = InSsrc;
    Parameters.Encodings.push_back(Encoding);
}

uint32_t FRtpSender::ssrc() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Parameters.Encodings.empty() ? 0 : Parameters.Encodings[0].Ssrc;
}

FRtpParameters FRtpSender::GetParameters() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Parameters;
}

FRtcError FRtpSender::SetParameters(const FRtpParameters& InParameters)
{
    // Held from the checks to the assignment, so SetSsrc cannot change the SSRC in between.
    // Parameters read before a SetSsrc that changed it are refused here and must be fetched again.
    std::lock_guard<std::mutex> Guard(Lock);
    if (InParameters.Encodings.size() != Parameters.Encodings.size())
        return FRtcError(ERtcErrorType::InvalidModification, "The number of encodings cannot change.");
    for (size_t Index = 0; Index < InParameters.Encodings.size(); ++Index)
    {
        const FRtpEncodingParameters& Given = InParameters.Encodings[Index];
        if (Given.Ssrc != Parameters.Encodings[Index].Ssrc)
            return FRtcError(ERtcErrorType::InvalidModification, "An encoding's SSRC cannot change.");
        // Written as a negated comparison so that NaN is refused too; an unset scale passes.
        if (Given.ScaleResolutionDownBy.IsSet() && !(*Given.ScaleResolutionDownBy >= 1.0))
            return FRtcError(ERtcErrorType::InvalidRange, "A scale below 1.");
    }
    // Reached only when every encoding has passed, so a refused call changes nothing.
    Parameters = InParameters;
    return FRtcError::Ok();
}

void FRtpSender::SetSsrc(uint32_t InSsrc)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Bypasses the SSRC check in SetParameters; this is the one way to change it after
    // construction.
    if (!Parameters.Encodings.empty())
        Parameters.Encodings[0].Ssrc = InSsrc;
}

TOptionalValue<FRtcString> FRtpTransceiver::mid() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Mid;
}

std::shared_ptr<FRtpSender> FRtpTransceiver::sender() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    // The returned reference keeps the sender alive even if SetSender replaces it meanwhile.
    return Sender;
}

std::shared_ptr<FRtpReceiver> FRtpTransceiver::receiver() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Receiver;
}

TOptionalValue<ERtpDirection> FRtpTransceiver::current_direction() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return CurrentDirection;
}

void FRtpTransceiver::SetMid(FRtcString InMid)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Unset until the first call, and no method clears it again.
    Mid = std::move(InMid);
}

void FRtpTransceiver::SetSender(std::shared_ptr<FRtpSender> InSender)
{
    std::lock_guard<std::mutex> Guard(Lock);
    Sender = std::move(InSender);
}

void FRtpTransceiver::SetReceiver(std::shared_ptr<FRtpReceiver> InReceiver)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // A null pointer is how the receiver is taken away again.
    Receiver = std::move(InReceiver);
}

void FRtpTransceiver::SetCurrentDirection(ERtpDirection Direction)
{
    std::lock_guard<std::mutex> Guard(Lock);
    CurrentDirection = Direction;
}
} // namespace LibRtc
