/// \file The "Presence" service: publishing and withdrawing one namespace's presence for one connection, and the
/// presence document that both answer (also read, without its "own" wrapper, from pushed updates).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"

enum class EPresenceStatus : uint8
{
    Online = 0,
    DoNotDisturb = 1,
    Away = 2,
    ExtendedAway = 3,
    Offline = 4,
};

// The status within one namespace: no "offline".
enum class ENamespacePresenceStatus : uint8
{
    Online = 0,
    DoNotDisturb = 1,
    Away = 2,
    ExtendedAway = 3,
};

// Member name -> text; keys compare without regard to ASCII case.
using FPresenceStringMap = THashMap<FWideString, FWideString>;

struct FPresenceActivityModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> Value;

    static bool ReadJson(const FJsonVariant& Json, FPresenceActivityModel& Out);
};

struct FPresenceConnectionModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> Id;
    TOptionalValue<FPresenceStringMap> Props;

    static bool ReadJson(const FJsonVariant& Json, FPresenceConnectionModel& Out);
};

struct FNamespacePresenceModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Ns;
    TOptionalValue<FWideString> ProductId;
    TOptionalValue<FWideString> AppId;
    ENamespacePresenceStatus Status = ENamespacePresenceStatus::Online;
    TOptionalValue<FPresenceActivityModel> Activity;
    TOptionalValue<FPresenceStringMap> Props;
    TOptionalValue<TArray<FPresenceConnectionModel>> Conns;

    static bool ReadJson(const FJsonVariant& Json, FNamespacePresenceModel& Out);
};

struct FPresenceModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountId;
    EPresenceStatus Status = EPresenceStatus::Online;
    TArray<FNamespacePresenceModel> PerNs;

    static bool ReadJson(const FJsonVariant& Json, FPresenceModel& Out);
};

struct FPresenceConnectionUpdateModel
{
    TAV_BITWISE_RELOCATABLE;
    FPresenceStringMap Props;
};

// The "SetPresence" body. A status outside the namespace table is written as "".
struct FPresenceUpdateModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<ENamespacePresenceStatus> Status;
    TOptionalValue<FPresenceActivityModel> Activity;
    TOptionalValue<FPresenceStringMap> Props;
    FPresenceConnectionUpdateModel Conn;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

// Text to value, ASCII case ignored; any other text (for the namespace status also "offline") is false.
bool TryParsePresenceStatus(const FWideString& Text, EPresenceStatus& Out);
bool TryParseNamespacePresenceStatus(const FWideString& Text, ENamespacePresenceStatus& Out);
// The wire text, "" for a value without one.
const char16_t* NamespacePresenceStatusText(ENamespacePresenceStatus Status);

struct FSetPresenceParams
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    FWideString Ns;
    FWideString ConnectionId;
    FPresenceUpdateModel Update;
};

struct FUnsetPresenceParams
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    FWideString Ns;
    FWideString ConnectionId;
};

void WriteSetPresenceBody(FJsonTextWriter& Writer, const FSetPresenceParams& Params);

struct FSetPresenceOperation : FWebOperationDefaults
{
    using ParamsType = FSetPresenceParams;
    static constexpr const char16_t* ServiceName = u"Presence";
    static constexpr const char16_t* OperationName = u"SetPresence";
    static constexpr EWebVerb Verb = EWebVerb::Patch;
    static constexpr const char16_t* PathTemplate = u"/v1/{ns}/{accountId}/presence/{connectionId}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"accountId", &ParamsType::AccountId), PathSegment(u"ns", &ParamsType::Ns),
                        PathSegment(u"connectionId", &ParamsType::ConnectionId));
    static constexpr auto Body = JsonBody(&WriteSetPresenceBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadMember<FPresenceModel> Response{u"own", &FPresenceModel::ReadJson};
};

// An empty segment builds no request: the DELETE would withdraw more than one connection's presence.
struct FUnsetPresenceOperation : FWebOperationDefaults
{
    using ParamsType = FUnsetPresenceParams;
    static constexpr const char16_t* ServiceName = u"Presence";
    static constexpr const char16_t* OperationName = u"UnsetPresence";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{ns}/{accountId}/presence/{connectionId}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"accountId", &ParamsType::AccountId), PathSegment(u"ns", &ParamsType::Ns),
                        PathSegment(u"connectionId", &ParamsType::ConnectionId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadMember<FPresenceModel> Response{u"own", &FPresenceModel::ReadJson};
};

namespace PresenceWebApi
{
TAV_WEB_OPERATION(SetPresence, FSetPresenceOperation);
TAV_WEB_OPERATION(UnsetPresence, FUnsetPresenceOperation);
} // namespace PresenceWebApi
