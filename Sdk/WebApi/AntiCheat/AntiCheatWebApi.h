/// \file The "AntiCheat" service: the protection runtime's client messages relayed one at a time or in a batch
/// (opaque bytes both ways) and the game status.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// The content's file variant names a file only the library itself chose, never outside input.
struct FAntiCheatClientMessageRequest
{
    FWideString PlayerName;
    TOptionalValue<FWideString> ClientIp;
    int32 PlayerFlags = 0;
    FWideString SessionId;
    TOptionalValue<FWideString> GameSessionId;
    TOptionalValue<int32> Sn;
    // Sent as "x-tav-pyx-cookie" when set (the transport refuses CR, LF and NUL in header values).
    TOptionalValue<FWideString> Cookie;
    FWebContent Content;
};

struct FAntiCheatClientMessageBatchRequest
{
    FWebContent Content;
};

struct FAntiCheatGameStatusParams
{
};

struct FAntiCheatGameStatusModel
{
    bool bServerKick = false;

    // An object whose "serverKick" is a bool or a number.
    static bool ReadJson(const FJsonVariant& Value, FAntiCheatGameStatusModel& Out);
};

// The response headers "X-Session-ID" and "X-Tav-Pyx-Cookie" stay on the result's response.
struct FAntiCheatClientMessageOperation : FWebOperationDefaults
{
    using ParamsType = FAntiCheatClientMessageRequest;
    static constexpr const char16_t* ServiceName = u"AntiCheat";
    static constexpr const char16_t* OperationName = u"ClientMessage";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v6/games/client/message/";
    static constexpr auto Query =
        std::make_tuple(Item(u"playerName", &ParamsType::PlayerName), Item(u"clientIp", &ParamsType::ClientIp),
                        Item(u"playerFlags", &ParamsType::PlayerFlags), Item(u"sessionId", &ParamsType::SessionId),
                        Item(u"gameSessionId", &ParamsType::GameSessionId), Item(u"sn", &ParamsType::Sn));
    static constexpr auto Headers = std::make_tuple(Header(u"x-tav-pyx-cookie", &ParamsType::Cookie));
    static constexpr TWebContentBody<ParamsType> Body{&ParamsType::Content};
    static constexpr FWebReadBytes Response{};
};

struct FAntiCheatClientMessageBatchOperation : FWebOperationDefaults
{
    using ParamsType = FAntiCheatClientMessageBatchRequest;
    static constexpr const char16_t* ServiceName = u"AntiCheat";
    static constexpr const char16_t* OperationName = u"ClientMessageBatch";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v7/games/client/message/";
    static constexpr TWebContentBody<ParamsType> Body{&ParamsType::Content};
    static constexpr FWebReadBytes Response{};
};

struct FAntiCheatGameStatusOperation : FWebOperationDefaults
{
    using ParamsType = FAntiCheatGameStatusParams;
    static constexpr const char16_t* ServiceName = u"AntiCheat";
    static constexpr const char16_t* OperationName = u"GameStatus";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v6/service/status/";
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FAntiCheatGameStatusModel> Response{&FAntiCheatGameStatusModel::ReadJson};
};

namespace AntiCheatWebApi
{
TAV_WEB_OPERATION(ClientMessage, FAntiCheatClientMessageOperation);
TAV_WEB_OPERATION(ClientMessageBatch, FAntiCheatClientMessageBatchOperation);
TAV_WEB_OPERATION(GameStatus, FAntiCheatGameStatusOperation);
} // namespace AntiCheatWebApi
