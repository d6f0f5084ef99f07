#include "LibRtc/MediaService/MediaServiceClient.h"

#include <type_traits>

namespace LibRtc
{
struct FMediaServiceClient::FDispatchContext
{
    FWideString TypeText;
    const FJsonVariant& Root;
    FMediaServiceClientState& Client;
    bool bHandled = false;
};

namespace
{
void LogMediaWarning(const char16_t* Pattern)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::Warning, Pattern, u"<Redacted>");
}
} // namespace

void FMediaServiceClient::OnMessageDeserialized(FMediaServiceClientState& Client, const FWideString& MessageText)
{
    // The text is parsed once: the type and the record are read from the same value.
    FJsonVariant Root;
    FWideString TypeText;
    if (!ParseControlMessageText(MessageText, Root) || !ReadControlMessageType(Root, TypeText))
    {
        LogMediaWarning(u"Invalid or unknown control message \"{0}\"");
        return;
    }
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessageDeserialized");
    FDispatchContext Context{std::move(TypeText), Root, Client};
    TestControlMessageType(Context, &FControlMessageHandlers::JoinRes);
    TestControlMessageType(Context, &FControlMessageHandlers::UserJoined);
    TestControlMessageType(Context, &FControlMessageHandlers::UserLeft);
    TestControlMessageType(Context, &FControlMessageHandlers::MuteAudio);
    TestControlMessageType(Context, &FControlMessageHandlers::RemoteMuteAudio);
    TestControlMessageType(Context, &FControlMessageHandlers::KickUser);
    TestControlMessageType(Context, &FControlMessageHandlers::Transfer);
    TestControlMessageType(Context, &FControlMessageHandlers::AudioOnly);
    TestControlMessageType(Context, &FControlMessageHandlers::Screencast);
    TestControlMessageType(Context, &FControlMessageHandlers::NetworkStatus);
    TestControlMessageType(Context, &FControlMessageHandlers::SpeakingStatus);
    TestControlMessageType(Context, &FControlMessageHandlers::ControlSecondary);
    TestControlMessageType(Context, &FControlMessageHandlers::SubscribeRes);
    TestControlMessageType(Context, &FControlMessageHandlers::AudioStreamMapping);
    if (!Context.bHandled)
        LogMediaWarning(u"Usupported control message \"{0}\"");
}

template <typename MessageType>
void FMediaServiceClient::TestControlMessageType(FDispatchContext& Context,
                                                 TControlMessageHandler<MessageType> FControlMessageHandlers::*Slot)
{
    FRtcScope Scope("LibRtc::FMediaServiceClient::OnMessageDeserializedTestControlMessageType");
    if (!Context.TypeText.EqualsIgnoreCase(MessageType::TypeText))
        return;
    TSharedPointer<MessageType> Message = MakeShared<MessageType>();
    if (!ReadControlMessage(Context.Root, *Message))
    {
        LogMediaWarning(u"Invalid control message \"{0}\"");
        return;
    }
    LogControlMessageReceived(Context.TypeText, u" ", u"<Redacted>");
    if constexpr (std::is_same_v<MessageType, FJoinResMessage>)
    {
        if ((Handlers.*Slot).IsBound())
            (Handlers.*Slot)(Context.Client, Message);
    }
    else
    {
        FMediaServiceEvent Event;
        Event.Name = FWideString(u"Handle message \"") + Context.TypeText + u"\"";
        // The event keeps the record and the client until it has run or is dropped.
        TSharedPointer<FMediaServiceClient> Self = PinSelf();
        Event.Callable = [Self, Message, Slot](FMediaServiceClientState& Client)
        {
            if (Self && (Self->Handlers.*Slot).IsBound())
                (Self->Handlers.*Slot)(Client, Message);
        };
        ExecuteOrDeferEvent(Context.Client, std::move(Event));
    }
    Context.bHandled = true;
}

void FMediaServiceClient::ExecuteOrDeferEvent(FMediaServiceClientState& Client, FMediaServiceEvent&& Event)
{
    if (EventGate.IsBound())
        EventGate(Client, std::move(Event));
    else if (Event.Callable.IsBound())
        Event.Callable(Client);
}
} // namespace LibRtc
