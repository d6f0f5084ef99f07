/// \file The conference client's result codes and the lookup of each code's name and description.
#pragma once

#include "Core/Base/CoreTypes.h"

namespace LibRtc
{
// 0 is success, every other value a failure; grouped by thousands, the gaps are not codes.
enum class EResultCode : int32
{
    Success = 0,
    WrongUsage = 1,
    NotInitialized = 2,
    InvalidParameters = 4,
    Unsupported = 8,
    ShutdownInvoked = 9,
    AlreadyInitialized = 11,
    NotGameThread = 12,
    AlreadyInProgress = 14,
    RtcpFailure = 1000,
    SdpError = 1010,
    IceConnectionFailed = 1011,
    NoSupportedVideoCodecs = 1012,
    InvalidSession = 2000,
    NetworkDisabled = 2001,
    BackgroundDisabled = 2002,
    Transferring = 3000,
    RtcpReloading = 3001,
    ReconnectionTimegateExpired = 3002,
    WebSocketConnectionError = 3003,
    WebSocketClosingError = 3004,
    ConnectionTimeoutError = 3005,
    BrokenPingPong = 3006,
    ServerUnavailable = 3007,
    ServerInteractionFailure = 3008,
    ServerUnreachable = 3009,
    AlreadyConnected = 4006,
    NotConnected = 4007,
    UnknownConference = 4008,
    KickedFromConference = 4009,
    RoomFull = 4010,
    TokenBanned = 4011,
    ServerGenericError = 4012,
    ServerUnsupportedApiVersion = 4013,
    RoomNotFound = 4014,
    CredentialAccessDenied = 4015,
    ServerTermination = 4016,
    UnknownParticipant = 5001,
    ChannelPublish = 5005,
    ChannelUnpublish = 5006,
    ChannelSubscribe = 5007,
    ChannelsUnsubscribe = 5008,
    UnknownChannel = 7001,
    ChannelAlreadyApplied = 7002,
    BrokenStreaming = 7004,
    AudioMuted = 8003,
    BufferIsFull = 9001,
    MessageIsTooBig = 9002,
    VideoMuted = 10000,
    UnexpectedError = 2147483647,
};

// Both texts are constant and live for the whole process.
struct FResultInfo
{
    const char16_t* Name;
    const char16_t* Description;
};

// Any thread; an unknown value (negatives included) gives {"Unknown", "Unknown error"}. One probe, no allocation.
const FResultInfo& GetResultInfo(int32 Code);
inline const FResultInfo& GetResultInfo(EResultCode Code)
{
    return GetResultInfo(static_cast<int32>(Code));
}
} // namespace LibRtc
