/// \file Fuzz target: the push and messaging envelopes as their channels receive them (a STOMP message body of the
/// product-user channel, a WebSocket text of the account channel, its error form), read and handed to the
/// per-type dispatch with exact and wildcard patterns. A read envelope reaches exactly the handlers whose pattern
/// its type matches, unchanged; every type matches itself as a pattern.
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Services/Messaging/MessageHandlerTable.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

using namespace Vell::Tarnwick;

namespace
{
const char16_t* const PushFuzzPatterns[] = {u"*", u"lobbyinvite",  u"lobby*", u"SOCIAL.FRIENDS.*",
                                            u"?", u"p2p.*.signal", u""};

int32 GPushFuzzCalls = 0;
const FWideString* GPushFuzzExpected = nullptr;

void OnPushFuzzMessage(const FStompPushMessage& Message)
{
    ++GPushFuzzCalls;
    TavFuzz::Check(GPushFuzzExpected && Message.MessageType == *GPushFuzzExpected);
}

void OnConnectFuzzMessage(const FVellConnectMessage& Message)
{
    ++GPushFuzzCalls;
    TavFuzz::Check(GPushFuzzExpected && Message.Type == *GPushFuzzExpected);
}

int32 ExpectedPushFuzzCalls(const FWideString& Type)
{
    int32 Count = 0;
    for (const char16_t* Pattern : PushFuzzPatterns)
        Count += MatchesMessageTypePattern(Type, FWideString(Pattern)) ? 1 : 0;
    return Count;
}

// A message reaches exactly the handlers whose pattern matches its type, each seeing that type.
template <typename TMessage>
void DispatchPushFuzzMessage(THandlerTable<TMessage>& Table, const FWideString& Type, const TMessage& Message)
{
    TavFuzz::Check(MatchesMessageTypePattern(Type, Type));
    GPushFuzzCalls = 0;
    GPushFuzzExpected = &Type;
    Table.Dispatch(Type, Message);
    TavFuzz::Check(GPushFuzzCalls == ExpectedPushFuzzCalls(Type));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static THandlerTable<FStompPushMessage> PushHandlers;
    static THandlerTable<FVellConnectMessage> ConnectHandlers;
    if (PushHandlers.NumHandlers() == 0)
    {
        for (const char16_t* Pattern : PushFuzzPatterns)
        {
            PushHandlers.Add(FWideString(Pattern),
                             THandlerTable<FStompPushMessage>::FHandler::CreateStatic(&OnPushFuzzMessage));
            ConnectHandlers.Add(FWideString(Pattern),
                                THandlerTable<FVellConnectMessage>::FHandler::CreateStatic(&OnConnectFuzzMessage));
        }
    }

    FJsonVariant Value;
    if (FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Value))
    {
        FStompPushMessage Push;
        if (ReadStompPushMessage(Value, Push))
            DispatchPushFuzzMessage(PushHandlers, Push.MessageType, Push);
        FVellConnectMessage Connect;
        if (ReadVellConnectMessage(Value, Connect))
            DispatchPushFuzzMessage(ConnectHandlers, Connect.Type, Connect);
        GPushFuzzExpected = nullptr;
    }
    FVellConnectError Error;
    ReadVellConnectError(WideFromUtf8(reinterpret_cast<const char*>(Data), int32(Size)), Error);
    return 0;
}
