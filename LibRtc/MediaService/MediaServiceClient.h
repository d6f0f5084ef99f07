/// \file The media-service client's control channel: the dispatch of received texts to their records and handler
/// slots, and the send path of outgoing records.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/MediaService/ControlMessages.h"
#include "Net/WebSockets/WebSocketInterface.h"

namespace LibRtc
{
// What the handlers and the event gate act on, and what the send path reads.
struct FMediaServiceClientState
{
    // Set while the control channel is re-established.
    bool bReconnecting = false;
    // Non-zero while the client pings over an established control channel.
    uint64 PingTimerHandle = 0;
    FWebSocketPtr ControlChannel;
};

struct FMediaServiceEvent
{
    FWideString Name;
    TCallable<void(FMediaServiceClientState&)> Callable;
};

template <typename MessageType>
using TControlMessageHandler = TCallable<void(FMediaServiceClientState&, const TSharedPointer<MessageType>&)>;

// One slot per received type; unset slots take the message and do nothing.
struct FControlMessageHandlers
{
    TControlMessageHandler<FJoinResMessage> JoinRes;
    TControlMessageHandler<FUserJoinedMessage> UserJoined;
    TControlMessageHandler<FUserLeftMessage> UserLeft;
    TControlMessageHandler<FMuteAudioMessage> MuteAudio;
    TControlMessageHandler<FRemoteMuteAudioMessage> RemoteMuteAudio;
    TControlMessageHandler<FKickUserMessage> KickUser;
    TControlMessageHandler<FTransferMessage> Transfer;
    TControlMessageHandler<FAudioOnlyMessage> AudioOnly;
    TControlMessageHandler<FScreencastMessage> Screencast;
    TControlMessageHandler<FNetworkStatusMessage> NetworkStatus;
    TControlMessageHandler<FSpeakingStatusMessage> SpeakingStatus;
    TControlMessageHandler<FControlSecondaryMessage> ControlSecondary;
    TControlMessageHandler<FSubscribeResMessage> SubscribeRes;
    TControlMessageHandler<FAudioStreamMappingMessage> AudioStreamMapping;
};

class FMediaServiceClient : public TSharedSelf<FMediaServiceClient>
{
public:
    // Runs the event now or holds it back until an outstanding join completed; unset: runs it now.
    using FEventGate = TCallable<void(FMediaServiceClientState&, FMediaServiceEvent&&)>;

    FControlMessageHandlers Handlers;
    FEventGate EventGate;

    // One received control text that is not a pong: its type, its record, and the hand-over.
    void OnMessageDeserialized(FMediaServiceClientState& Client, const FWideString& MessageText);

    // Sends only over an established channel that is not reconnecting; a dropped message is gone.
    template <typename MessageType> static void SendMessage(FMediaServiceClientState& Client, MessageType Message)
    {
        FRtcScope Scope("LibRtc::FMediaServiceClient::SendMessage");
        const char16_t* TypeText = MessageType::TypeText;
        if (Client.bReconnecting)
            LogSendLine(u"Message '{0}' not sent due to reconnection", TypeText);
        else if (Client.PingTimerHandle != 0 && Client.ControlChannel)
        {
            Client.ControlChannel->SendText(SerializeControlMessage(Message));
            FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::VeryVerbose, u"Message '{0}' has been sent. {1}",
                                TypeText, u"<Redacted>");
        }
        else
            LogSendLine(u"Message '{0}' not sent because conference is not connected", TypeText);
    }

private:
    struct FDispatchContext;
    template <typename MessageType>
    void TestControlMessageType(FDispatchContext& Context,
                                TControlMessageHandler<MessageType> FControlMessageHandlers::*Slot);
    void ExecuteOrDeferEvent(FMediaServiceClientState& Client, FMediaServiceEvent&& Event);
    static void LogSendLine(const char16_t* Pattern, const char16_t* TypeText)
    {
        FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::VeryVerbose, Pattern, TypeText);
    }
};
} // namespace LibRtc
