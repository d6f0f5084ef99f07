/// \file The models that the Lobby, Sessions and RTC services share: invites, room participants and rooms, allowed
/// platforms, the private part of a lobby or session, the search filter body, and the public record whose shape a
/// lobby and a session have in common. Readers answer false at the first member that fails and log nothing.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"

#include <tuple>
#include <type_traits>

// ---- Member readers the multiplayer records share -------------------------------------------------------------------
// The member named Key (ASCII case ignored; absent, or Object not an object, gives null) found without making a key
// text: reading a record looks up every member it names, and an allocation per lookup would cost more than the read.
const FJsonVariant& JsonMember(const FJsonVariant& Object, const char16_t* Key);
// Required members of an object (caseless key; absent reads as null, which fails).
bool TryReadJsonStringMember(const FJsonVariant& Object, const char16_t* Key, FWideString& Out);
// A number in the signed 32-bit range (near-integers snap, other fractions truncate) or a bool.
bool TryReadJsonInt32Member(const FJsonVariant& Object, const char16_t* Key, int32& Out);
// A bool, or a number: non-zero is true (a double when its magnitude exceeds 1e-8).
bool TryReadJsonBoolMember(const FJsonVariant& Object, const char16_t* Key, bool& Out);
// The member key of a model writer, when one is given.
void WriteJsonFieldKey(FJsonTextWriter& Writer, const FJsonFieldKey& Key);
// An object whose member map is moved into Out: the parsed document gives it up, so no value is copied.
bool TryTakeJsonObject(const FJsonVariant& Value, FJsonMemberMap& Out);
// TryTakeJsonObject as a member reader; in one pass the members are built straight into the map.
struct FJsonTakeObjectReader
{
    static bool Tree(const FJsonVariant& Value, FJsonMemberMap& Out) { return TryTakeJsonObject(Value, Out); }
    static constexpr FJsonValueReader Stream{&JsonFieldFrames::FailsScalar,
                                             [](void*, bool bObject, FJsonFrame&)
                                             { return bObject ? EJsonOpen::Members : EJsonOpen::Refuse; },
                                             nullptr, &JsonFieldFrames::Fails, nullptr};
};

// One invite of the Lobby and Sessions invite lists.
struct FInviteModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString SessionId;
    TOptionalValue<FWideString> FromAccountId;
    FWideString ToAccountId;
    FWideString InviteId;
    FWideString Partition;

    static bool ReadJson(const FJsonVariant& Value, FInviteModel& Out);
    static constexpr auto JsonFields()
    {
        return std::make_tuple(JsonField<&FInviteModel::SessionId, FJsonStringReader>(u"sessionId"),
                               JsonField<&FInviteModel::FromAccountId, FJsonOptionalStringReader>(u"fromAccountId"),
                               JsonField<&FInviteModel::ToAccountId, FJsonStringReader>(u"toAccountId"),
                               JsonField<&FInviteModel::InviteId, FJsonStringReader>(u"inviteId"),
                               JsonField<&FInviteModel::Partition, FJsonStringReader>(u"partition"));
    }
};

// One participant of a voice room: written in the RTC join request, read in its answer and in a lobby's room.
struct FRTCParticipantModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Puid;
    TOptionalValue<FWideString> Token;
    TOptionalValue<FWideString> ClientIp;
    bool HardMuted = false;

    static bool ReadJson(const FJsonVariant& Value, FRTCParticipantModel& Out);
    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FRTCParticipantModel& Model);
};
using FRoomParticipantModel = FRTCParticipantModel;

// A voice room: the RTC join answer and a lobby's "room".
struct FRTCRoomModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> RoomId;
    TArray<FRTCParticipantModel> Participants;
    TOptionalValue<FWideString> DeploymentId;
    FWideString ClientBaseUrl;

    static bool ReadJson(const FJsonVariant& Value, FRTCRoomModel& Out);
};

// The platform restriction of session settings, search filters and lobby settings.
struct FAllowedPlatformsModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AllowType;
    TOptionalValue<TArray<int32>> AllowedPlatformIds;

    static bool ReadJson(const FJsonVariant& Value, FAllowedPlatformsModel& Out);
    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FAllowedPlatformsModel& Model);
};
// Null or absent: unset and true.
bool ReadOptionalAllowedPlatforms(const FJsonVariant& Value, TOptionalValue<FAllowedPlatformsModel>& Out);

// ---- The private part of a lobby or a session
// ------------------------------------------------------------------------
struct FPrivateInviteModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> FromAccountId;
    FWideString ToAccountId;

    static bool ReadJson(const FJsonVariant& Value, FPrivateInviteModel& Out);
};

struct FPrivateDataModel
{
    TAV_BITWISE_RELOCATABLE;
    int32 Index = 0;
    TOptionalValue<FWideString> Lock;
    TArray<FPrivateInviteModel> Invites;
    TArray<FWideString> HistoricalPlayers;
    TOptionalValue<FCalendarTime> PendingDelete;

    static bool ReadJson(const FJsonVariant& Value, FPrivateDataModel& Out);
};
bool ReadOptionalPrivateData(const FJsonVariant& Value, TOptionalValue<FPrivateDataModel>& Out);

// ---- The search filter body (written only)
// --------------------------------------------------------------------------- Written by name; a value without a name
// writes "".
enum class EFilterComparison : uint8
{
    Equal = 0,
    NotEqual = 1,
    LessThanOrEqual = 2,
    LessThan = 3,
    GreaterThan = 4,
    GreaterThanOrEqual = 5,
    OneOf = 6,
    NotOneOf = 7,
    AnyOf = 8,
    NotAnyOf = 9,
    Contains = 10,
};
const char16_t* FilterComparisonText(EFilterComparison Op);

enum class EFilterSortComparison : uint8
{
    Distance = 0,
};
const char16_t* FilterSortComparisonText(EFilterSortComparison Op);

struct FFilterCriterionModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Key;
    EFilterComparison Op = EFilterComparison::Equal;
    FJsonVariant Value;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FFilterCriterionModel& Model);
};

struct FFilterSortModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Key;
    EFilterSortComparison Op = EFilterSortComparison::Distance;
    FJsonVariant Value;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FFilterSortModel& Model);
};

struct FFilterRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FFilterCriterionModel> Criteria;
    TOptionalValue<FFilterSortModel> SortBy;
    TOptionalValue<int32> OpenPlayersRequired;
    TOptionalValue<int32> MaxCurrentPlayers;
    TOptionalValue<int32> MinCurrentPlayers;
    TOptionalValue<bool> SeeAllSessions;
    int32 MaxResults = 0;
    TOptionalValue<bool> Count;
    TOptionalValue<FAllowedPlatformsModel> Platforms;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FFilterRequestModel& Model);
};

// The request body of an operation whose parameters record holds it as Body, written by the body's own writer.
template <typename ParamsType> void WriteParamsBody(FJsonTextWriter& Writer, const ParamsType& Params)
{
    std::decay_t<decltype(Params.Body)>::WriteJson(Writer, FJsonFieldKey(), Params.Body);
}

// A search answer: the records under "sessions", all or nothing, and "count" as given.
template <typename ElementType> struct TMultiplayerList
{
    TAV_BITWISE_RELOCATABLE;
    TArray<ElementType> Sessions;
    int32 Count = 0;

    static constexpr auto JsonFields()
    {
        return std::make_tuple(JsonField<&TMultiplayerList::Sessions, TJsonFieldsArrayReader<ElementType>>(u"sessions"),
                               JsonField<&TMultiplayerList::Count, TJsonTreeReader<&TryReadJsonInt32>>(u"count"));
    }
};

// ---- The public record of a lobby and a session
// ---------------------------------------------------------------------- The members both have, in reading order; the
// settings record is the service's own.
template <typename SettingsType> struct TMultiplayerPublicData
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString Id;
    FWideString Bucket;
    SettingsType Settings;
    int32 TotalPlayers = 0;
    int32 OpenPublicPlayers = 0;
    TArray<FWideString> PublicPlayers;
    bool Started = false;
    TOptionalValue<FCalendarTime> LastUpdated;
    FJsonMemberMap Attributes;
    TOptionalValue<FWideString> Owner;
    TOptionalValue<int32> OwnerPlatformId;

    static constexpr auto JsonFields()
    {
        using FData = TMultiplayerPublicData;
        return std::make_tuple(
            JsonField<&FData::Deployment, FJsonStringReader>(u"deployment"),
            JsonField<&FData::Id, FJsonStringReader>(u"id"), JsonField<&FData::Bucket, FJsonStringReader>(u"bucket"),
            JsonField<&FData::Settings, TJsonFieldsReader<SettingsType>>(u"settings"),
            JsonField<&FData::TotalPlayers, TJsonTreeReader<&TryReadJsonInt32>>(u"totalPlayers"),
            JsonField<&FData::OpenPublicPlayers, TJsonTreeReader<&TryReadJsonInt32>>(u"openPublicPlayers"),
            JsonField<&FData::PublicPlayers, FJsonStringArrayReader>(u"publicPlayers"),
            JsonField<&FData::Started, TJsonTreeReader<&TryReadJsonBool>>(u"started"),
            JsonField<&FData::LastUpdated, TJsonTreeReader<&TryReadJsonOptionalDateTime>>(u"lastUpdated"),
            JsonField<&FData::Attributes, FJsonTakeObjectReader>(u"attributes"),
            JsonField<&FData::Owner, FJsonOptionalStringReader>(u"owner"),
            JsonField<&FData::OwnerPlatformId, TJsonTreeReader<&TryReadJsonOptionalInt32>>(u"ownerPlatformId"));
    }
};

// The settings members both services have, in table order; Between are the service's members between
// "allowConferenceRoom" and "allowMigration", Rejoin its "rejoinAfterKick".
struct FMultiplayerSettingsCommon
{
    TAV_BITWISE_RELOCATABLE;
    int32 MaxPublicPlayers = 0;
    bool AllowInvites = false;
    bool ShouldAdvertise = false;
    bool AllowReadById = false;
    bool AllowJoinViaPresence = false;
    bool AllowJoinInProgress = false;
    bool AllowConferenceRoom = false;
    bool AllowMigration = false;
    TOptionalValue<FAllowedPlatformsModel> Platforms;
};
template <typename BetweenType, typename RejoinType>
constexpr auto MultiplayerSettingsFields(const BetweenType& Between, const RejoinType& Rejoin)
{
    using FBool = TJsonTreeReader<&TryReadJsonBool>;
    using FCommon = FMultiplayerSettingsCommon;
    return std::tuple_cat(
        std::make_tuple(JsonField<&FCommon::MaxPublicPlayers, TJsonTreeReader<&TryReadJsonInt32>>(u"maxPublicPlayers"),
                        JsonField<&FCommon::AllowInvites, FBool>(u"allowInvites"),
                        JsonField<&FCommon::ShouldAdvertise, FBool>(u"shouldAdvertise"),
                        JsonField<&FCommon::AllowReadById, FBool>(u"allowReadById"),
                        JsonField<&FCommon::AllowJoinViaPresence, FBool>(u"allowJoinViaPresence"),
                        JsonField<&FCommon::AllowJoinInProgress, FBool>(u"allowJoinInProgress"),
                        JsonField<&FCommon::AllowConferenceRoom, FBool>(u"allowConferenceRoom")),
        Between,
        std::make_tuple(JsonField<&FCommon::AllowMigration, FBool>(u"allowMigration"), Rejoin,
                        JsonField<&FCommon::Platforms, TJsonTreeReader<&ReadOptionalAllowedPlatforms>>(u"platforms")));
}
