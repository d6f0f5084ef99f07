/// \file The "Mods" service: one GraphQL request, sent as the caller wrote it, answered with the "data" object.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// The complete request text, passed through unchanged.
struct FGetAllModsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Body;
};

struct FGetAllModsOperation : FWebOperationDefaults
{
    using ParamsType = FGetAllModsParams;
    static constexpr const char16_t* ServiceName = u"Mods";
    static constexpr const char16_t* OperationName = u"GetAllMods";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/graphql";
    static constexpr auto Body = TextBody(&ParamsType::Body, u"application/json");
    static constexpr const char16_t* Accept = u"application/json";
    // The member map of the answer's "data" object (the parsed object's own, shared).
    static constexpr TWebReadMember<FJsonObjectPointer> Response{u"data", &TryReadJsonSharedObject};
};

namespace ModsWebApi
{
TAV_WEB_OPERATION(GetAllMods, FGetAllModsOperation);
} // namespace ModsWebApi
