/// \file The "CustomInvites" service: a game-defined invite payload for another product user, and the
/// request-to-join signals between product users. Both send JSON and read no model.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// Values outside the named ones are written as an empty JSON string.
enum class ECustomInviteSignalType : uint8
{
    IntentToPlay = 0,
    IntentToPlayAccepted = 1,
    IntentToPlayDeclined = 2,
};
// The wire text of a signal type, "" for a value without one.
const char16_t* CustomInviteSignalTypeText(ECustomInviteSignalType Type);

struct FCustomInviteMessageModel
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId ToPuid;
    int32 Version = 0;
    FWideString InviteId;
    FWideString Payload;

    void WriteJson(FJsonTextWriter& Writer) const;
};

struct FCustomInviteSignalModel
{
    FProductUserId From;
    FProductUserId To;
    ECustomInviteSignalType SignalType = ECustomInviteSignalType::IntentToPlay;
    // Each value keeps its JSON kind on the wire.
    FJsonMemberMap AdditionalInfo;

    void WriteJson(FJsonTextWriter& Writer) const;
};

struct FSendClientInviteMessageRouteRequest
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FCustomInviteMessageModel Body;
};

struct FSendSignalRouteRequest
{
    FWideString Deployment;
    FCustomInviteSignalModel Body;
};

template <typename RequestType> void WriteCustomInviteBody(FJsonTextWriter& Writer, const RequestType& Request)
{
    Request.Body.WriteJson(Writer);
}

struct FSendClientInviteMessageRouteOperation : FWebOperationDefaults
{
    using ParamsType = FSendClientInviteMessageRouteRequest;
    static constexpr const char16_t* ServiceName = u"CustomInvites";
    static constexpr const char16_t* OperationName = u"SendClientInviteMessageRoute";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/custominvite";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Body = JsonBody(&WriteCustomInviteBody<ParamsType>);
};

struct FSendSignalRouteOperation : FWebOperationDefaults
{
    using ParamsType = FSendSignalRouteRequest;
    static constexpr const char16_t* ServiceName = u"CustomInvites";
    static constexpr const char16_t* OperationName = u"SendSignalRoute";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/signals";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Body = JsonBody(&WriteCustomInviteBody<ParamsType>);
};

namespace CustomInvitesWebApi
{
TAV_WEB_OPERATION(SendClientInviteMessageRoute, FSendClientInviteMessageRouteOperation);
TAV_WEB_OPERATION(SendSignalRoute, FSendSignalRouteOperation);
} // namespace CustomInvitesWebApi
