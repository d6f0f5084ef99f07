/// \file The "Friend" service: the friends summary and block-list operations, their response models, and the models
/// of the friends update messages that arrive over push messaging.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"

enum class EReceiveInvitesPolicy : uint8
{
    All = 0,
    None = 1,
    FriendOfFriend = 2,
};

enum class EFriendRequestDirection : uint8
{
    Incoming = 0,
    Outgoing = 1,
};

// Text to value by the service's tables, ASCII case ignored; any other text is false with Out untouched.
bool TryParseReceiveInvitesPolicy(const FWideString& Text, EReceiveInvitesPolicy& Out);
bool TryParseFriendRequestDirection(const FWideString& Text, EFriendRequestDirection& Out);

// Account ids in the response models stay the backend's texts; the Friends component interns them later.
struct FFriendModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountId;
    TOptionalValue<FWideString> Nickname;
    FCalendarTime Created;
    bool bFavorite = false;

    static bool ReadJson(const FJsonVariant& Value, FFriendModel& Out);
};

struct FFriendRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountId;
    FCalendarTime Created;

    static bool ReadJson(const FJsonVariant& Value, FFriendRequestModel& Out);
};

struct FFriendsPrivacyModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<EReceiveInvitesPolicy> ReceiveInvites;

    static bool ReadJson(const FJsonVariant& Value, FFriendsPrivacyModel& Out);
};

struct FFriendsSettingsModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FFriendsPrivacyModel> Privacy;

    static bool ReadJson(const FJsonVariant& Value, FFriendsSettingsModel& Out);
};

struct FFriendsSummaryModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FFriendModel> Friends;
    TOptionalValue<TArray<FFriendRequestModel>> Incoming;
    TOptionalValue<TArray<FFriendRequestModel>> Outgoing;
    TOptionalValue<TArray<FWideString>> BlockList;
    TOptionalValue<FFriendsSettingsModel> Settings;

    static bool ReadJson(const FJsonVariant& Value, FFriendsSummaryModel& Out);
};

// An array of objects, each with a string "accountId": their texts in order; any failure empties Out.
bool ReadJsonBlockList(const FJsonVariant& Value, TArray<FWideString>& Out);

// A JSON string interned as an account id. A bad id never fails a message: an empty text gives the invalid id
// (after the registry's warning), as does any text while the registry is down. Not a string: false.
bool ReadJsonAccountId(const FJsonVariant& Value, FVellAccountId& Out);

// The FriendAdded and FriendUpdated messages.
struct FFriendUpdateModel
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    TOptionalValue<FWideString> Nickname;
    FCalendarTime Created;
    bool bFavorite = false;

    static bool ReadJson(const FJsonVariant& Value, FFriendUpdateModel& Out);
};

// The InviteAdded message.
struct FFriendInviteAddedModel
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    FCalendarTime Created;
    EFriendRequestDirection Direction = EFriendRequestDirection::Incoming;

    static bool ReadJson(const FJsonVariant& Value, FFriendInviteAddedModel& Out);
};

// The InviteRemoved message.
struct FFriendInviteRemovedModel
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    EFriendRequestDirection Direction = EFriendRequestDirection::Incoming;

    static bool ReadJson(const FJsonVariant& Value, FFriendInviteRemovedModel& Out);
};

struct FGetSummaryParams
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
};
using FGetBlockListParams = FGetSummaryParams;

struct FGetSummaryOperation : FWebOperationDefaults
{
    using ParamsType = FGetSummaryParams;
    static constexpr const char16_t* ServiceName = u"Friend";
    static constexpr const char16_t* OperationName = u"GetSummary";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{accountId}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"accountId", &ParamsType::AccountId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FFriendsSummaryModel> Response{&FFriendsSummaryModel::ReadJson};
};

struct FGetBlockListOperation : FWebOperationDefaults
{
    using ParamsType = FGetBlockListParams;
    static constexpr const char16_t* ServiceName = u"Friend";
    static constexpr const char16_t* OperationName = u"GetBlockList";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{accountId}/blocklist";
    static constexpr auto Path = std::make_tuple(PathSegment(u"accountId", &ParamsType::AccountId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<TArray<FWideString>> Response{&ReadJsonBlockList};
};

namespace FriendWebApi
{
TAV_WEB_OPERATION(GetSummary, FGetSummaryOperation);
TAV_WEB_OPERATION(GetBlockList, FGetBlockListOperation);
} // namespace FriendWebApi
