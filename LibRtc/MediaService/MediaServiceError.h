/// \file The failure record of the media server's control channel and its mapping to result codes.
#pragma once

#include "Core/Containers/WideString.h"

#include <variant>

namespace LibRtc
{
enum class EMediaServiceError : int32
{
    None = 0,
    WebSocketConnectionError = 1,
    WebSocketClosingError = 2,
    ServerGenericError = 3,
    ServerUnsupportedApiVersion = 4,
    CredentialAccessDenied = 5,
    RoomFull = 6,
    KickedFromConference = 7,
    TokenBanned = 8,
    RoomNotFound = 9,
    ServerUnavailable = 10,
    ConnectionTimeoutError = 11,
    BrokenPingPong = 12,
    RtcpFailure = 13,
    RtcpReloading = 14,
    ReconnectionTimegateExpired = 15,
    UnexpectedError = 16,
};

struct FMediaServiceError
{
    // A kind of failure, or a result code as it is.
    std::variant<EMediaServiceError, int32> Code = EMediaServiceError::None;
    FWideString Message;
    FWideString Details;

    int32 ToResultCode() const;
    static int32 ToResultCode(EMediaServiceError Error);
    // The failure that a "join_res" status names; 0 gives None.
    static FMediaServiceError FromJoinStatus(int32 Status);
};
} // namespace LibRtc
