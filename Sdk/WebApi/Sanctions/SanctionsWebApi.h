/// \file The "Sanctions" service: the compact list of one product user's active sanctions.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// Every member optional; the timestamps are the service's integers, unit not interpreted.
struct FCompactSanctionModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> ReferenceId;
    TOptionalValue<int64> Timestamp;
    TOptionalValue<FWideString> Action;
    TOptionalValue<int64> ExpirationTimestamp;

    static bool ReadJson(const FJsonVariant& Value, FCompactSanctionModel& Out);
};

struct FCompactSanctionListModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<TArray<FCompactSanctionModel>> Elements;
    // Kept exactly as parsed.
    TOptionalValue<FJsonMemberMap> Paging;

    static bool ReadJson(const FJsonVariant& Value, FCompactSanctionListModel& Out);
};

struct FPublicGetCompactPlayerSanctionsParams
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId ProductUserId;
};

struct FPublicGetCompactPlayerSanctionsOperation : FWebOperationDefaults
{
    using ParamsType = FPublicGetCompactPlayerSanctionsParams;
    static constexpr const char16_t* ServiceName = u"Sanctions";
    static constexpr const char16_t* OperationName = u"PublicGetCompactPlayerSanctions";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/productUser/{productUserId}/active/";
    static constexpr auto Path = std::make_tuple(PathSegment(u"productUserId", &ParamsType::ProductUserId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FCompactSanctionListModel> Response{&FCompactSanctionListModel::ReadJson};
};

namespace SanctionsWebApi
{
TAV_WEB_OPERATION(PublicGetCompactPlayerSanctions, FPublicGetCompactPlayerSanctionsOperation);
} // namespace SanctionsWebApi
