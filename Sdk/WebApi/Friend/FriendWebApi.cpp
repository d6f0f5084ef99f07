/// \file The "Friend" operations and the friends models' readers.
#include "Sdk/WebApi/Friend/FriendWebApi.h"

namespace
{
template <typename EnumType> struct TEnumText
{
    EnumType Value;
    const char16_t* Text;
};

template <typename EnumType, int32 Count>
bool ParseEnumText(const FWideString& Text, const TEnumText<EnumType> (&Table)[Count], EnumType& Out)
{
    for (const TEnumText<EnumType>& Entry : Table)
    {
        if (Text.EqualsIgnoreCase(Entry.Text))
        {
            Out = Entry.Value;
            return true;
        }
    }
    return false;
}

bool ReadPolicy(const FJsonVariant& Value, EReceiveInvitesPolicy& Out)
{
    const FWideString* Text = Value.GetString();
    return Text != nullptr && TryParseReceiveInvitesPolicy(*Text, Out);
}

bool ReadDirection(const FJsonVariant& Value, EFriendRequestDirection& Out)
{
    const FWideString* Text = Value.GetString();
    return Text != nullptr && TryParseFriendRequestDirection(*Text, Out);
}
} // namespace

bool TryParseReceiveInvitesPolicy(const FWideString& Text, EReceiveInvitesPolicy& Out)
{
    static constexpr TEnumText<EReceiveInvitesPolicy> Table[] = {
        {EReceiveInvitesPolicy::All, u"ALL"},
        {EReceiveInvitesPolicy::None, u"NONE"},
        {EReceiveInvitesPolicy::FriendOfFriend, u"FRIEND_OF_FRIEND"},
    };
    return ParseEnumText(Text, Table, Out);
}

bool TryParseFriendRequestDirection(const FWideString& Text, EFriendRequestDirection& Out)
{
    static constexpr TEnumText<EFriendRequestDirection> Table[] = {
        {EFriendRequestDirection::Incoming, u"INCOMING"},
        {EFriendRequestDirection::Outgoing, u"OUTGOING"},
    };
    return ParseEnumText(Text, Table, Out);
}

bool FFriendModel::ReadJson(const FJsonVariant& Value, FFriendModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"accountId").TryGetString(Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"nickname"), Out.Nickname) &&
           Value.GetMember(u"created").TryGetDateTime(Out.Created) &&
           Value.GetMember(u"favorite").TryGetBool(Out.bFavorite);
}

bool FFriendRequestModel::ReadJson(const FJsonVariant& Value, FFriendRequestModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"accountId").TryGetString(Out.AccountId) &&
           Value.GetMember(u"created").TryGetDateTime(Out.Created);
}

bool FFriendsPrivacyModel::ReadJson(const FJsonVariant& Value, FFriendsPrivacyModel& Out)
{
    return Value.IsObject() &&
           TryReadJsonOptionalModel(Value.GetMember(u"receiveInvites"), Out.ReceiveInvites, &ReadPolicy);
}

bool FFriendsSettingsModel::ReadJson(const FJsonVariant& Value, FFriendsSettingsModel& Out)
{
    return Value.IsObject() &&
           TryReadJsonOptionalModel(Value.GetMember(u"privacy"), Out.Privacy, &FFriendsPrivacyModel::ReadJson);
}

bool FFriendsSummaryModel::ReadJson(const FJsonVariant& Value, FFriendsSummaryModel& Out)
{
    return Value.IsObject() && TryReadJsonArray(Value.GetMember(u"friends"), Out.Friends, &FFriendModel::ReadJson) &&
           TryReadJsonOptionalArray(Value.GetMember(u"incoming"), Out.Incoming, &FFriendRequestModel::ReadJson) &&
           TryReadJsonOptionalArray(Value.GetMember(u"outgoing"), Out.Outgoing, &FFriendRequestModel::ReadJson) &&
           TryReadJsonOptionalModel(Value.GetMember(u"blockList"), Out.BlockList, &ReadJsonBlockList) &&
           TryReadJsonOptionalModel(Value.GetMember(u"settings"), Out.Settings, &FFriendsSettingsModel::ReadJson);
}

bool ReadJsonBlockList(const FJsonVariant& Value, TArray<FWideString>& Out)
{
    return TryReadJsonArray(Value, Out,
                            [](const FJsonVariant& Element, FWideString& Id)
                            { return Element.IsObject() && Element.GetMember(u"accountId").TryGetString(Id); });
}

bool ReadJsonAccountId(const FJsonVariant& Value, FVellAccountId& Out)
{
    const FWideString* Text = Value.GetString();
    if (Text == nullptr)
        return false;
    Out = FVellAccountId::FromString(*Text);
    return true;
}

bool FFriendUpdateModel::ReadJson(const FJsonVariant& Value, FFriendUpdateModel& Out)
{
    return Value.IsObject() && ReadJsonAccountId(Value.GetMember(u"accountId"), Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"nickname"), Out.Nickname) &&
           Value.GetMember(u"created").TryGetDateTime(Out.Created) &&
           Value.GetMember(u"favorite").TryGetBool(Out.bFavorite);
}

bool FFriendInviteAddedModel::ReadJson(const FJsonVariant& Value, FFriendInviteAddedModel& Out)
{
    return Value.IsObject() && ReadJsonAccountId(Value.GetMember(u"accountId"), Out.AccountId) &&
           Value.GetMember(u"created").TryGetDateTime(Out.Created) &&
           ReadDirection(Value.GetMember(u"direction"), Out.Direction);
}

bool FFriendInviteRemovedModel::ReadJson(const FJsonVariant& Value, FFriendInviteRemovedModel& Out)
{
    return Value.IsObject() && ReadJsonAccountId(Value.GetMember(u"accountId"), Out.AccountId) &&
           ReadDirection(Value.GetMember(u"direction"), Out.Direction);
}

TAV_WEB_OPERATION_DEFINE(FriendWebApi, GetSummary, FGetSummaryOperation)
TAV_WEB_OPERATION_DEFINE(FriendWebApi, GetBlockList, FGetBlockListOperation)
