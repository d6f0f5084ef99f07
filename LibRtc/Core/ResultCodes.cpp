/// \file The table behind GetResultInfo.
#include "LibRtc/Core/ResultCodes.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/HashMap.h"

namespace LibRtc
{
namespace
{
struct FResultRow
{
    int32 Code;
    FResultInfo Info;
};

constexpr FResultRow ResultRows[] = {
    {0, {u"Success", u"Successful result"}},
    {1, {u"WrongUsage", u"The action cannot be performed in this state"}},
    {2, {u"NotInitialized", u"The SDK is not initialized"}},
    {4, {u"InvalidParameters", u"The parameter is invalid"}},
    {8, {u"Unsupported", u"Unsupported functionality"}},
    {9, {u"ShutdownInvoked", u"The sdk is shutting down"}},
    {11, {u"AlreadyInitialized", u"The SDK has been already initialized"}},
    {12, {u"NotGameThread", u"The current thread is wrong, this API must be used only from the game thread"}},
    {14, {u"AlreadyInProgress", u"The action is already in progress"}},
    {1000, {u"RtcpFailure", u"Failed to initialize/shutdown RTCP"}},
    {1010, {u"SdpError", u"Negotiation failed due to a sdp error"}},
    {1011, {u"IceConnectionFailed", u"Failed to initialize an ice-connection"}},
    {1012, {u"NoSupportedVideoCodecs", u"No supported video codecs"}},
    {2000, {u"InvalidSession", u"The provided session is invalid"}},
    {2001, {u"NetworkDisabled", u"The network is in a disabled state"}},
    {2002, {u"BackgroundDisabled", u"The application is in a background state"}},
    {3000, {u"Transferring", u"The conference is being transferred to another media server"}},
    {3001, {u"RtcpReloading", u"Reloading a rtcp connection"}},
    {3002, {u"ReconnectionTimegateExpired", u"Reconnection started after a long timeout"}},
    {3003, {u"WebSocketConnectionError", u"Failed to initialize a websocket connection"}},
    {3004, {u"WebSocketClosingError", u"Failed on websocket connection closing"}},
    {3005, {u"ConnectionTimeoutError", u"Failed to connect to the conference by timeout"}},
    {3006, {u"BrokenPingPong", u"Connection failed due to broken Ping-Pong"}},
    {3007, {u"ServerUnavailable", u"The server is not available"}},
    {3008, {u"ServerInteractionFailure", u"Some kind of an error has occurred during interaction with the server"}},
    {3009, {u"ServerUnreachable", u"The server is unreachable"}},
    {4006, {u"AlreadyConnected", u"The user has already connected to the conference"}},
    {4007, {u"NotConnected", u"The user is not connected to the conference"}},
    {4008, {u"UnknownConference", u"The unknown conference context is provided"}},
    {4009, {u"KickedFromConference", u"The user has been kicked from the conference"}},
    {4010, {u"RoomFull", u"The room is full"}},
    {4011, {u"TokenBanned", u"The user token is banned"}},
    {4012, {u"ServerGenericError", u"The server returned a generic error"}},
    {4013, {u"ServerUnsupportedApiVersion", u"The server returned an unsupported api version error"}},
    {4014, {u"RoomNotFound", u"The server can not find the room"}},
    {4015, {u"CredentialAccessDenied", u"The media server has denied the access by the credential token"}},
    {4016, {u"ServerTermination", u"The server is being terminated"}},
    {5001, {u"UnknownParticipant", u"The provided participant is not declared or unknown"}},
    {5005, {u"ChannelPublish", u"The channel can not be published"}},
    {5006, {u"ChannelUnpublish", u"The channel can not be unpublished"}},
    {5007, {u"ChannelSubscribe", u"The channel can not be subscribed"}},
    {5008, {u"ChannelsUnsubscribe", u"Channels can not be unsubscribed"}},
    {7001, {u"UnknownChannel", u"The provided channel context is unknown"}},
    {7002, {u"ChannelAlreadyApplied", u"The channel has already applied in another streaming process"}},
    {7004, {u"BrokenStreaming", u"Some streaming error has been occurred"}},
    {8003, {u"AudioMuted", u"The audio channel is muted"}},
    {9001, {u"BufferIsFull", u"The buffer for sending is full"}},
    {9002, {u"MessageIsTooBig", u"The message is too big to be sent"}},
    {10000, {u"VideoMuted", u"The video channel is muted"}},
    {2147483647, {u"UnexpectedError", u"Some other kind of an error has occurred"}},
};

// The code itself is the hash.
struct FResultCodeTraits
{
    static uint32 Hash(int32 Code) { return static_cast<uint32>(Code); }
    static bool Equals(int32 A, int32 B) { return A == B; }
};

using FResultMap = THashMap<int32, FResultInfo, FResultCodeTraits>;

const FResultMap& GetResultMap()
{
    static const TNeverDestroyed<FResultMap> Map(
        []
        {
            FResultMap Built;
            Built.Reserve(static_cast<int32>(sizeof(ResultRows) / sizeof(ResultRows[0])));
            for (const FResultRow& Row : ResultRows)
                Built.Add(Row.Code, Row.Info);
            return Built;
        }());
    return Map.Get();
}

constexpr FResultInfo UnknownResult{u"Unknown", u"Unknown error"};
} // namespace

const FResultInfo& GetResultInfo(int32 Code)
{
    const FResultInfo* Found = GetResultMap().Find(Code);
    return Found != nullptr ? *Found : UnknownResult;
}
} // namespace LibRtc
