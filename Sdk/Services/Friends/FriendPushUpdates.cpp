/// \file The Friends client's login hook and the seven "friends.v1." push messages that keep a logged-in user's
/// relations and block list current.
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Sdk/WebApi/Friend/FriendWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
enum EFriendsMessage : int32
{
    FriendAdded,
    FriendUpdated,
    FriendRemoved,
    InviteAdded,
    InviteRemoved,
    BlockAdded,
    BlockRemoved,
};

struct FFriendsMessageType
{
    const char16_t* Type;
    // The Warning line of a payload that does not decode; the payload itself never reaches the log.
    const char16_t* DecodeFailure;
};

constexpr FFriendsMessageType GMessageTypes[FriendsMessageTypeCount] = {
    {u"friends.v1.FRIEND_ENTRY_ADDED", u"Failed to deserialize FriendAdded update message. Message=[%s]"},
    {u"friends.v1.FRIEND_ENTRY_UPDATED", u"Failed to deserialize FriendUpdated update message. Message=[%s]"},
    {u"friends.v1.FRIEND_ENTRY_REMOVED", u"Failed to deserialize FriendRemoved update message. Message=[%s]"},
    {u"friends.v1.FRIEND_INVITE_ENTRY_ADDED", u"Failed to deserialize InviteAdded update message. Message=[%s]"},
    {u"friends.v1.FRIEND_INVITE_ENTRY_REMOVED", u"Failed to deserialize InviteRemoved update message. Message=[%s]"},
    {u"friends.v1.BLOCK_LIST_ENTRY_ADDED", u"Failed to deserialize BlockListEntryAdded message. Message=[%s]"},
    {u"friends.v1.BLOCK_LIST_ENTRY_REMOVED", u"Failed to deserialize BlockListEntryRemoved message. Message=[%s]"},
};

// The payload as one JSON object; false for empty text, bad JSON or another kind of value.
bool ParsePayloadObject(const FWideString& Payload, FJsonVariant& Out)
{
    return !Payload.IsEmpty() && FJsonVariant::ParseWideText(Payload, Out) && Out.IsObject();
}

// The one-key record {"accountId"}.
bool DecodeAccountIdPayload(const FWideString& Payload, FVellAccountId& Out)
{
    FJsonVariant Value;
    return ParsePayloadObject(Payload, Value) && ReadJsonAccountId(Value.GetMember(u"accountId"), Out);
}

// Decodes the payload of one type into the account id and, for friend records, the nickname; for invites the
// relation the direction gives.
bool DecodeFriendsMessage(int32 TypeIndex, const FWideString& Payload, FVellAccountId& Account,
                          TOptionalValue<FWideString>& Nickname, TAV_EFriendRelation& InviteRelation)
{
    if (TypeIndex == FriendRemoved || TypeIndex == BlockAdded || TypeIndex == BlockRemoved)
        return DecodeAccountIdPayload(Payload, Account);
    FJsonVariant Value;
    if (!ParsePayloadObject(Payload, Value))
        return false;
    if (TypeIndex == FriendAdded || TypeIndex == FriendUpdated)
    {
        FFriendUpdateModel Model;
        if (!FFriendUpdateModel::ReadJson(Value, Model))
            return false;
        Account = Model.AccountId;
        Nickname = Model.Nickname;
        return true;
    }
    if (TypeIndex == InviteAdded)
    {
        FFriendInviteAddedModel Model;
        if (!FFriendInviteAddedModel::ReadJson(Value, Model))
            return false;
        Account = Model.AccountId;
        InviteRelation =
            Model.Direction == EFriendRequestDirection::Outgoing ? TAV_FR_OutgoingInvite : TAV_FR_IncomingInvite;
        return true;
    }
    FFriendInviteRemovedModel Model;
    if (!FFriendInviteRemovedModel::ReadJson(Value, Model))
        return false;
    Account = Model.AccountId;
    return true;
}
} // namespace

void FFriendClient::HandleLoginStatusChanged(FVellAccountId LocalUser, int32, int32 Current)
{
    if (Current == 2)
    {
        FFriendsUserData& Record = FindOrAddUserData(LocalUser);
        // A second login while handlers are still registered replaces them, so no message is applied twice.
        RemoveMessageHandlers(Record);
        RegisterMessageHandlers(LocalUser, Record);
        QueryBlockListPrivate(LocalUser, FResultCompletion());
    }
    else if (Current == 0)
    {
        FFriendsUserData* Record = Users.Find(LocalUser.Handle);
        if (!Record)
            return;
        FFriendsUserData Taken = std::move(*Record);
        RemoveUserData(LocalUser);
        RemoveMessageHandlers(Taken);
    }
}

void FFriendClient::RegisterMessageHandlers(FVellAccountId LocalUser, FFriendsUserData& UserData)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FVellConnectMessagingClient> Push =
        Pinned ? Pinned->GetComponent<FVellConnectMessagingClient>() : nullptr;
    if (!Push)
        return;
    const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
    for (int32 Index = 0; Index < FriendsMessageTypeCount; ++Index)
        UserData.MessageHandlers[Index] =
            Push->AddMessageHandler(LocalUser, GMessageTypes[Index].Type,
                                    FVellConnectMessagingClient::FHandler::CreateLambda(
                                        [Weak, Index](const FVellConnectInboundMessage& Message)
                                        {
                                            if (const TSharedPointer<FFriendClient> Self = Weak.Pin())
                                                Self->HandleMessage(Index, Message);
                                        }));
    UserData.bHandlersRegistered = true;
}

void FFriendClient::RemoveMessageHandlers(FFriendsUserData& UserData)
{
    if (!UserData.bHandlersRegistered)
        return;
    UserData.bHandlersRegistered = false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FVellConnectMessagingClient> Push =
        Pinned ? Pinned->GetComponent<FVellConnectMessagingClient>() : nullptr;
    for (uint64& Handle : UserData.MessageHandlers)
    {
        if (Push && Handle != 0)
            Push->RemoveMessageHandler(Handle);
        Handle = 0;
    }
}

void FFriendClient::HandleMessage(int32 TypeIndex, const FVellConnectInboundMessage& Message)
{
    if (TypeIndex < 0 || TypeIndex >= FriendsMessageTypeCount)
        return;
    const FVellAccountId LocalUser = Message.LocalUserId;
    FVellAccountId Target;
    TOptionalValue<FWideString> Nickname;
    TAV_EFriendRelation InviteRelation = TAV_FR_IncomingInvite;
    if (!DecodeFriendsMessage(TypeIndex, Message.Payload, Target, Nickname, InviteRelation))
    {
        TAV_LOG(LogTAVFriends, Warning, GMessageTypes[TypeIndex].DecodeFailure, u"<Redacted>");
        return;
    }
    // An empty id decodes to the invalid id: it names nobody, so it changes nothing and notifies nobody.
    if (!Target.IsValid())
        return;
    switch (TypeIndex)
    {
    case FriendAdded:
    case FriendUpdated:
        if (FFriendEntry* Entry = SetFriendRelation(LocalUser, Target, TAV_FR_Friends, true))
            Entry->Nickname = std::move(Nickname);
        break;
    case FriendRemoved:
        SetFriendRelation(LocalUser, Target, TAV_FR_None, true);
        break;
    case InviteAdded:
        SetFriendRelation(LocalUser, Target, InviteRelation, true);
        break;
    case InviteRemoved:
    {
        const FFriendsUserData* Record = Users.Find(LocalUser.Handle);
        const FFriendEntry* Entry = Record ? Record->Friends.Find(Target.Handle) : nullptr;
        if (Entry && (Entry->Relation == TAV_FR_OutgoingInvite || Entry->Relation == TAV_FR_IncomingInvite))
        {
            SetFriendRelation(LocalUser, Target, TAV_FR_None, true);
        }
        else
        {
            TAV_LOG(LogTAVFriends, Display,
                    u"Received friend invite removed message without having a record of the invite. Performing "
                    u"friends query to synchronize");
            QueryFriendsPrivate(LocalUser, FResultCompletion());
        }
        break;
    }
    case BlockAdded:
        AddBlockListEntry(LocalUser, Target);
        FNotificationRegistry::BroadcastFromWeakOwner<FBlockedUserChanged>(Platform, LocalUser, Target, int32(1));
        break;
    case BlockRemoved:
        RemoveBlockListEntry(LocalUser, Target);
        FNotificationRegistry::BroadcastFromWeakOwner<FBlockedUserChanged>(Platform, LocalUser, Target, int32(0));
        break;
    default:
        break;
    }
}
} // namespace Vell::Tarnwick
