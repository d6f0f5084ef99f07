/// \file Lobby invites end to end: two players logged in through Connect with their messaging channels and lobby
/// connections to the local backend. One creates a lobby and invites the other, whose invite-received handler fires
/// once the invited lobby was fetched; the invitee joins through the invite's handle or rejects it. Also the store's
/// rules, the invite query, unreadable pushes, connect strings and the overlay's UI events.
#include "Core/Containers/NotificationRegistry.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyStateMessages.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

namespace
{
struct FDone
{
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string Id;
};
template <typename InfoType> void OnDone(const InfoType* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    ++Done->Calls;
    Done->Result = Info->ResultCode;
    Done->Id = Info->LobbyId ? Info->LobbyId : "";
}
void OnRejected(const TAV_Lobby_RejectInviteCallbackInfo* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    ++Done->Calls;
    Done->Result = Info->ResultCode;
    Done->Id = Info->InviteId ? Info->InviteId : "";
}
void OnQueried(const TAV_Lobby_QueryInvitesCallbackInfo* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    ++Done->Calls;
    Done->Result = Info->ResultCode;
}

struct FInvitesSeen
{
    std::vector<std::string> Ids;
    std::vector<TAV_ProductUserId> Locals;
    std::vector<TAV_ProductUserId> Senders;
};
void OnInviteReceived(const TAV_Lobby_LobbyInviteReceivedCallbackInfo* Info)
{
    auto* Seen = static_cast<FInvitesSeen*>(Info->ClientData);
    Seen->Ids.emplace_back(Info->InviteId);
    Seen->Locals.push_back(Info->LocalUserId);
    Seen->Senders.push_back(Info->TargetUserId);
}
void OnInviteRejected(const TAV_Lobby_LobbyInviteRejectedCallbackInfo* Info)
{
    static_cast<FInvitesSeen*>(Info->ClientData)->Ids.emplace_back(Info->InviteId);
}
void OnJoinAccepted(const TAV_Lobby_JoinLobbyAcceptedCallbackInfo* Info)
{
    static_cast<std::vector<uint64>*>(Info->ClientData)->push_back(Info->UiEventId);
}
void OnLeaveRequested(const TAV_Lobby_LeaveLobbyRequestedCallbackInfo* Info)
{
    static_cast<std::vector<std::string>*>(Info->ClientData)->emplace_back(Info->LobbyId);
}

class LobbyInvites : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        Services["Lobby"] = "";
        ExtraConfig += "[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" + std::to_string(Backend().GetPort()) +
                       "/lobby/ws/`DeploymentId\"\n";
        FTwoPlayerTest::SetUp();
    }
    static TAV_HLobby Lobby(const FPlayer& Player) { return Player.Handle<TAV_HLobby, FLobbyClient>(); }

    std::string Create(const FPlayer& Player, const char* Override = nullptr, bool bInvites = true)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = Player.ProductUser.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bInvitesAllowed = bInvites ? 1 : 0;
        Options.BucketId = "mode:ffa";
        Options.LobbyId = Override;
        FDone Done;
        TAV_Lobby_CreateLobby(Lobby(Player), &Options, &Done, &OnDone<TAV_Lobby_CreateLobbyCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
        EXPECT_EQ(Done.Result, TAV_Success);
        return Done.Id;
    }
    FDone Invite(const FPlayer& From, const FPlayer& To, const std::string& LobbyId)
    {
        const TAV_Lobby_SendInviteOptions Options{1, LobbyId.c_str(), From.ProductUser.Handle, To.ProductUser.Handle};
        FDone Done;
        TAV_Lobby_SendInvite(Lobby(From), &Options, &Done, &OnDone<TAV_Lobby_SendInviteCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
        return Done;
    }
    static uint32 InviteCount(const FPlayer& Player)
    {
        const TAV_Lobby_GetInviteCountOptions Options{1, Player.ProductUser.Handle};
        return TAV_Lobby_GetInviteCount(Lobby(Player), &Options);
    }
    static std::string InviteIdAt(const FPlayer& Player, uint32 Index)
    {
        const TAV_Lobby_GetInviteIdByIndexOptions Options{1, Player.ProductUser.Handle, Index};
        char Buffer[TAV_LOBBY_INVITEID_MAX_LENGTH + 1] = {};
        int32_t Length = sizeof(Buffer);
        return TAV_Lobby_GetInviteIdByIndex(Lobby(Player), &Options, Buffer, &Length) == TAV_Success ? Buffer : "";
    }
    static std::string LobbyOfInvite(const FPlayer& Player, const std::string& InviteId)
    {
        const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions Options{1, InviteId.c_str()};
        TAV_HLobbyDetails Details = nullptr;
        if (TAV_Lobby_CopyLobbyDetailsHandleByInviteId(Lobby(Player), &Options, &Details) != TAV_Success)
            return "";
        const std::string Id = Narrow(ObjectHandleTarget<FLobbyDetails>(Details)->GetLobbyId());
        TAV_LobbyDetails_Release(Details);
        return Id;
    }
    std::string Received(FInvitesSeen& Seen, size_t Count)
    {
        EXPECT_TRUE(TickUntil([&] { return Seen.Ids.size() >= Count; }));
        return Seen.Ids.size() >= Count ? Seen.Ids[Count - 1] : "";
    }
    // Pushes a message on the player's messaging channel as the service would.
    static void Push(const FPlayer& To, const std::string& Body)
    {
        Control("/control/stomp/send", "{\"puid\":\"" + To.ProductUserText() + "\",\"raw\":" + Quoted(Body) + "}");
    }
    static std::string Quoted(const std::string& Text)
    {
        std::string Out;
        for (const char C : Text)
        {
            if (C == '"' || C == '\\')
                Out += '\\';
            Out += C;
        }
        return "\"" + Out + "\"";
    }
    static std::vector<uint32> Outcomes(const FPlayer& Player, const char16_t* Api)
    {
        const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Player.Platform);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
                return std::vector<uint32>(std::begin(Pair.Value.Counts), std::end(Pair.Value.Counts));
        }
        return std::vector<uint32>(5, 0);
    }
};
} // namespace

TEST_F(LobbyInvites, AnInvitedPlayerJoinsThroughTheInviteAndRejectsASecondOne)
{
    FInvitesSeen Seen;
    const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Notify{1};
    const TAV_NotificationId ReceivedId =
        TAV_Lobby_AddNotifyLobbyInviteReceived(Lobby(Two), &Notify, &Seen, &OnInviteReceived);
    ASSERT_NE(ReceivedId, 0u);

    const std::string First = Create(One);
    const FDone Sent = Invite(One, Two, First);
    EXPECT_EQ(Sent.Result, TAV_Success);
    EXPECT_EQ(Sent.Id, First);
    const std::string InviteId = Received(Seen, 1);
    ASSERT_FALSE(InviteId.empty());
    EXPECT_EQ(Seen.Locals[0], Two.ProductUser.Handle);
    EXPECT_EQ(Seen.Senders[0], One.ProductUser.Handle);
    EXPECT_EQ(InviteCount(Two), 1u);
    EXPECT_EQ(InviteIdAt(Two, 0), InviteId);
    EXPECT_EQ(InviteIdAt(Two, 1), "");

    // The invitee joins with the invite's lobby handle; the join drops the invite.
    const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions ByInvite{1, InviteId.c_str()};
    TAV_HLobbyDetails Details = nullptr;
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandleByInviteId(Lobby(Two), &ByInvite, &Details), TAV_Success);
    EXPECT_EQ(Narrow(ObjectHandleTarget<FLobbyDetails>(Details)->GetLobbyId()), First);
    TAV_Lobby_JoinLobbyOptions Join{};
    Join.ApiVersion = TAV_LOBBY_JOINLOBBY_API_LATEST;
    Join.LobbyDetailsHandle = Details;
    Join.LocalUserId = Two.ProductUser.Handle;
    FDone Joined;
    TAV_Lobby_JoinLobby(Lobby(Two), &Join, &Joined, &OnDone<TAV_Lobby_JoinLobbyCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
    TAV_LobbyDetails_Release(Details);
    EXPECT_EQ(Joined.Result, TAV_Success);
    EXPECT_EQ(InviteCount(Two), 0u);
    EXPECT_EQ(LobbyOfInvite(Two, InviteId), "");
    // A member is not invited again.
    EXPECT_EQ(Invite(One, Two, First).Result, TAV_InvalidParameters);

    // A second lobby's invite is declined: the rejected notification fires inside the call, the store empties
    // once the service answered.
    const std::string Second = Create(One);
    {
        const TAV_Lobby_SendInviteOptions Options{1, Second.c_str(), One.ProductUser.Handle, Two.ProductUser.Handle};
        FDone Again, Twice;
        TAV_Lobby_SendInvite(Lobby(One), &Options, &Again, &OnDone<TAV_Lobby_SendInviteCallbackInfo>);
        TAV_Lobby_SendInvite(Lobby(One), &Options, &Twice, &OnDone<TAV_Lobby_SendInviteCallbackInfo>);
        ASSERT_TRUE(TickUntil([&] { return Again.Calls > 0 && Twice.Calls > 0; }));
        EXPECT_EQ(Again.Result, TAV_Success);
        EXPECT_EQ(Twice.Result, TAV_AlreadyPending);
    }
    const std::string SecondInvite = Received(Seen, 2);
    ASSERT_FALSE(SecondInvite.empty());
    EXPECT_EQ(LobbyOfInvite(Two, SecondInvite), Second);

    // The inviter holds no such invite: its own store is the only one searched.
    FDone Foreign;
    const TAV_Lobby_RejectInviteOptions NotMine{1, SecondInvite.c_str(), One.ProductUser.Handle};
    TAV_Lobby_RejectInvite(Lobby(One), &NotMine, &Foreign, &OnRejected);
    ASSERT_TRUE(TickUntil([&] { return Foreign.Calls > 0; }));
    EXPECT_EQ(Foreign.Result, TAV_NotFound);

    FInvitesSeen Rejections;
    const TAV_Lobby_AddNotifyLobbyInviteRejectedOptions OnReject{1};
    const TAV_NotificationId RejectedId =
        TAV_Lobby_AddNotifyLobbyInviteRejected(Lobby(Two), &OnReject, &Rejections, &OnInviteRejected);
    FDone Rejected;
    const TAV_Lobby_RejectInviteOptions Reject{1, SecondInvite.c_str(), Two.ProductUser.Handle};
    TAV_Lobby_RejectInvite(Lobby(Two), &Reject, &Rejected, &OnRejected);
    EXPECT_EQ(Rejections.Ids, std::vector<std::string>{SecondInvite});
    EXPECT_EQ(Rejected.Calls, 0);
    ASSERT_TRUE(TickUntil([&] { return Rejected.Calls > 0; }));
    EXPECT_EQ(Rejected.Result, TAV_Success);
    EXPECT_EQ(Rejected.Id, SecondInvite);
    EXPECT_EQ(InviteCount(Two), 0u);
    // The service forgot it too: a query finds nothing.
    FDone Queried;
    const TAV_Lobby_QueryInvitesOptions Query{1, Two.ProductUser.Handle};
    TAV_Lobby_QueryInvites(Lobby(Two), &Query, &Queried, &OnQueried);
    ASSERT_TRUE(TickUntil([&] { return Queried.Calls > 0; }));
    EXPECT_EQ(Queried.Result, TAV_Success);
    EXPECT_EQ(InviteCount(Two), 0u);

    TAV_Lobby_RemoveNotifyLobbyInviteRejected(Lobby(Two), RejectedId);
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Lobby(Two), ReceivedId);
}

TEST_F(LobbyInvites, TheStoreKeepsTheNewestInviteOfEachSenderAndAJoinDropsEveryInviteToItsLobby)
{
    FInvitesSeen Seen;
    const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Notify{1};
    const TAV_NotificationId ReceivedId =
        TAV_Lobby_AddNotifyLobbyInviteReceived(Lobby(Two), &Notify, &Seen, &OnInviteReceived);
    std::vector<FProductUserId> Removed;
    FNameKey RemovedKey = Two.Platform->GetSharedLookupObject()->AddHandler<FLobbyInviteRemovedMessageType>(
        [&](FProductUserId Sender, FProductUserId Local)
        {
            EXPECT_EQ(Local, Two.ProductUser);
            Removed.push_back(Sender);
        });

    const std::string First = Create(One);
    const std::string Second = Create(One);
    ASSERT_EQ(Invite(One, Two, First).Result, TAV_Success);
    const std::string FirstInvite = Received(Seen, 1);
    ASSERT_EQ(Invite(One, Two, Second).Result, TAV_Success);
    const std::string SecondInvite = Received(Seen, 2);
    EXPECT_EQ(InviteCount(Two), 1u);
    EXPECT_EQ(InviteIdAt(Two, 0), SecondInvite);
    EXPECT_EQ(LobbyOfInvite(Two, FirstInvite), "");
    EXPECT_EQ(Removed, std::vector<FProductUserId>{One.ProductUser});

    // A third player's invite to the same lobby, pushed as the service would.
    const std::string Third = "0002cccccccccccccccccccccccccccc";
    Control("/control/lobby-invites", "{\"sessionId\":\"" + Second + "\",\"fromAccountId\":\"" + Third +
                                          "\",\"toAccountId\":\"" + Two.ProductUserText() +
                                          "\",\"inviteId\":\"third\",\"partition\":\"deployment-1\"}");
    Push(Two, "{\"from\":" + Quoted(Third) + ",\"to\":" + Quoted(Two.ProductUserText()) +
                  ",\"type\":\"lobbyinvite\",\"payload\":{\"inviteId\":\"third\"}}");
    EXPECT_EQ(Received(Seen, 3), "third");
    EXPECT_EQ(InviteCount(Two), 2u);

    // Joining that lobby drops both.
    const TAV_Lobby_JoinLobbyByIdOptions Join{2, Second.c_str(), Two.ProductUser.Handle, 0, nullptr, 0};
    FDone Joined;
    TAV_Lobby_JoinLobbyById(Lobby(Two), &Join, &Joined, &OnDone<TAV_Lobby_JoinLobbyByIdCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
    EXPECT_EQ(Joined.Result, TAV_Success);
    EXPECT_EQ(InviteCount(Two), 0u);
    EXPECT_EQ(Removed.size(), 3u);

    Two.Platform->GetSharedLookupObject()->Remove(RemovedKey);
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Lobby(Two), ReceivedId);
}

TEST_F(LobbyInvites, AQueryCompletesOnceWhenTheServiceListsOneInviteTwice)
{
    const std::string Listed = Create(One);
    // The same id twice (once in other letter case) and a record without a sender id, which the reader drops.
    for (const char* Id : {"dup-1", "DUP-1"})
        Control("/control/lobby-invites", std::string("{\"sessionId\":\"") + Listed + "\",\"fromAccountId\":\"" +
                                              One.ProductUserText() + "\",\"toAccountId\":\"" + Two.ProductUserText() +
                                              "\",\"inviteId\":\"" + Id + "\",\"partition\":\"deployment-1\"}");
    FDone Queried;
    const TAV_Lobby_QueryInvitesOptions Query{1, Two.ProductUser.Handle};
    TAV_Lobby_QueryInvites(Lobby(Two), &Query, &Queried, &OnQueried);
    FDone Busy;
    TAV_Lobby_QueryInvites(Lobby(Two), &Query, &Busy, &OnQueried);
    ASSERT_TRUE(TickUntil([&] { return Queried.Calls > 0 && Busy.Calls > 0; }));
    EXPECT_EQ(Busy.Result, TAV_AlreadyPending);
    EXPECT_EQ(Queried.Result, TAV_Success);
    Settle(60);
    EXPECT_EQ(Queried.Calls, 1);
    EXPECT_EQ(InviteCount(Two), 1u);
    EXPECT_EQ(LobbyOfInvite(Two, "dup-1"), Listed);
}

TEST_F(LobbyInvites, UnreadablePushesAndPushesForAnotherUserAreDropped)
{
    FInvitesSeen Seen;
    const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Notify{1};
    const TAV_NotificationId ReceivedId =
        TAV_Lobby_AddNotifyLobbyInviteReceived(Lobby(Two), &Notify, &Seen, &OnInviteReceived);
    const std::string Listed = Create(One);
    Control("/control/lobby-invites", "{\"sessionId\":\"" + Listed + "\",\"fromAccountId\":\"" + One.ProductUserText() +
                                          "\",\"toAccountId\":\"" + Two.ProductUserText() +
                                          "\",\"inviteId\":\"pushed\",\"partition\":\"" + "deployment-1" + "\"}");
    const std::string From = Quoted(One.ProductUserText());
    const std::string To = Quoted(Two.ProductUserText());
    const std::string Payloads[] = {"{\"fromDisplayName\":\"Host\"}", "{\"inviteId\":7}", "[]"};
    for (const std::string& Payload : Payloads)
        Push(Two, "{\"from\":" + From + ",\"to\":" + To + ",\"type\":\"lobbyinvite\",\"payload\":" + Payload + "}");
    // Addressed to the sender, delivered to the other player's channel.
    Push(Two,
         "{\"from\":" + From + ",\"to\":" + From + ",\"type\":\"lobbyinvite\",\"payload\":{\"inviteId\":\"pushed\"}}");
    ASSERT_TRUE(TickUntil([&] { return Outcomes(Two, u"TAV_Lobby_ParseInvite")[1] >= 3; }));
    Settle(60);
    EXPECT_EQ(Outcomes(Two, u"TAV_Lobby_ParseInvite")[1], 3u);
    EXPECT_TRUE(Seen.Ids.empty());
    EXPECT_EQ(InviteCount(Two), 0u);
    // A pushed id reaches the lookup's path as one encoded segment.
    Push(Two,
         "{\"from\":" + From + ",\"to\":" + To + ",\"type\":\"lobbyinvite\",\"payload\":{\"inviteId\":\"../x?y\"}}");
    const std::string Encoded = "/lobbies/invites/" + Two.ProductUserText() + "/..%2Fx%3Fy";
    EXPECT_TRUE(TickUntil([&] { return Backend().Requests().find(Encoded) != std::string::npos; }));
    // The same invite, readable and addressed right, is taken.
    Push(Two,
         "{\"from\":" + From + ",\"to\":" + To + ",\"type\":\"lobbyinvite\",\"payload\":{\"inviteId\":\"pushed\"}}");
    EXPECT_EQ(Received(Seen, 1), "pushed");
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Lobby(Two), ReceivedId);
}

TEST_F(LobbyInvites, ConnectStringsCarryTheLobbyId)
{
    // A record of the shortest id, as the service may hand out (the game cannot ask for one this short).
    ASSERT_TRUE(One.Component<FLobbyClient>()->AddLobby(One.ProductUser, u"abc"));
    const TAV_Lobby_GetConnectStringOptions Get{1, One.ProductUser.Handle, "abc"};
    char Buffer[TAV_LOBBY_GETCONNECTSTRING_BUFFER_SIZE] = {};
    int32_t Length = 17;
    EXPECT_EQ(TAV_Lobby_GetConnectString(Lobby(One), &Get, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 18);
    EXPECT_EQ(TAV_Lobby_GetConnectString(Lobby(One), &Get, Buffer, &Length), TAV_Success);
    EXPECT_EQ(std::string(Buffer), "-TAVInvite=01Labc");
    // A negative length is no licence to write: the size is asked for instead.
    char Guarded[4] = {'x', 'x', 'x', 'x'};
    Length = -1;
    EXPECT_EQ(TAV_Lobby_GetConnectString(Lobby(One), &Get, Guarded, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 18);
    EXPECT_EQ(Guarded[0], 'x');
    // Held by the other player only.
    Length = sizeof(Buffer);
    const TAV_Lobby_GetConnectStringOptions Other{1, Two.ProductUser.Handle, "abc"};
    EXPECT_EQ(TAV_Lobby_GetConnectString(Lobby(Two), &Other, Buffer, &Length), TAV_NotFound);
    EXPECT_EQ(Length, 0);

    struct FCase
    {
        const char* Text;
        TAV_EResult Result;
        const char* Id;
    };
    const FCase Cases[] = {
        {"-TAVInvite=01Labc", TAV_Success, "abc"},
        {"-TAVInvite=01Sxyz", TAV_Success, "xyz"},
        {"-game -TAVInvite=01Labc -windowed", TAV_Success, "abc"},
        {"-tavinvite=\"01Lq r\"", TAV_Success, "q r"},
        {"-TAVInvite=02Labc", TAV_UnexpectedError, ""},
        {"-game -windowed", TAV_UnexpectedError, ""},
        {"xTAVInvite=01Labc", TAV_UnexpectedError, ""},
        {"\"-TAVInvite=01Labc\"", TAV_UnexpectedError, ""},
    };
    for (const FCase& Case : Cases)
    {
        const TAV_Lobby_ParseConnectStringOptions Parse{1, Case.Text};
        char Out[TAV_LOBBY_PARSECONNECTSTRING_BUFFER_SIZE] = {};
        int32_t OutLength = sizeof(Out);
        EXPECT_EQ(TAV_Lobby_ParseConnectString(Lobby(Two), &Parse, Out, &OutLength), Case.Result) << Case.Text;
        EXPECT_EQ(std::string(Out), Case.Id) << Case.Text;
        if (Case.Result != TAV_Success)
        {
            EXPECT_EQ(OutLength, 0) << Case.Text;
        }
    }
}

TEST_F(LobbyInvites, UiEventsReachTheGameOrAreAnsweredForIt)
{
    const std::string Listed = Create(One);
    const TSharedPointer<FLobbyClient> Client = Two.Component<FLobbyClient>();
    std::vector<std::pair<uint64, int32>> Acks;
    std::vector<FLobbyOperationFinishedNotification> Operations;
    const TSharedPointer<FNotificationRegistry> Registry = Two.Platform->GetSharedLookupObject();
    FNameKey AckKey = Registry->AddHandler<FUiEventAcknowledgedInternal>([&](TAV_UI_EventId Event, TAV_EResult Result)
                                                                         { Acks.emplace_back(Event, int32(Result)); });
    FNameKey OperationKey = Registry->AddHandler<FLobbyOperationFinishedNotification>(
        [&](const FLobbyOperationFinishedNotification& Done) { Operations.push_back(Done); });
    const FWideString LobbyId = TavTest::Wide(Listed);

    // Without handlers: answered for the game; a rejection is only logged.
    Client->NotifyJoinLobbyAccepted(Two.ProductUser, LobbyId, 41);
    Client->NotifyLeaveLobbyRequested(Two.ProductUser, FWideString());
    Client->NotifyLobbyInviteAccepted(Two.ProductUser, One.ProductUser, LobbyId, u"i");
    Client->NotifyLobbyInviteRejected(Two.ProductUser, One.ProductUser, LobbyId, u"i");
    Client->NotifySendLobbyNativeInviteRequested(Two.ProductUser, FIntegratedPlatformAccountId(), LobbyId, 44);
    ASSERT_EQ(Acks.size(), 2u);
    EXPECT_EQ(Acks[0], std::make_pair(uint64(41), int32(TAV_NotImplemented)));
    EXPECT_EQ(Acks[1], std::make_pair(uint64(44), int32(TAV_NotImplemented)));
    Acks.clear();
    ASSERT_EQ(Operations.size(), 2u);
    EXPECT_EQ(Operations[0].Operation, 3);
    EXPECT_EQ(Operations[0].Result, TAV_NotImplemented);
    EXPECT_EQ(Operations[1].Operation, 2);
    EXPECT_EQ(Operations[1].Result, TAV_NotImplemented);

    // With handlers: the join acceptance fetches the lobby and keeps it under the event until the UI forgets it.
    std::vector<uint64> Accepted;
    std::vector<std::string> Leaves;
    const TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions JoinNotify{1};
    const TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions LeaveNotify{1};
    const TAV_NotificationId JoinId =
        TAV_Lobby_AddNotifyJoinLobbyAccepted(Lobby(Two), &JoinNotify, &Accepted, &OnJoinAccepted);
    const TAV_NotificationId LeaveId =
        TAV_Lobby_AddNotifyLeaveLobbyRequested(Lobby(Two), &LeaveNotify, &Leaves, &OnLeaveRequested);
    // The event is the UI client's, which tells the lobby client when it removes it.
    const TSharedPointer<Vell::Tarnwick::FUIClient> UI = Two.Component<Vell::Tarnwick::FUIClient>();
    ASSERT_TRUE(UI);
    const uint64 Joined = UI->CreateLobbyPresenceUiEvent(LobbyId, LobbyId, 2);
    Client->NotifyJoinLobbyAccepted(Two.ProductUser, LobbyId, Joined);
    Client->NotifyJoinLobbyAccepted(Two.ProductUser, u"no-such-lobby", 43);
    ASSERT_TRUE(TickUntil([&] { return !Accepted.empty() && !Acks.empty(); }));
    EXPECT_EQ(Accepted, std::vector<uint64>{Joined});
    EXPECT_EQ(Acks[0], std::make_pair(uint64(43), int32(TAV_NotFound)));
    const TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions ByEvent{1, Joined};
    TAV_HLobbyDetails Details = nullptr;
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandleByUiEventId(Lobby(Two), &ByEvent, &Details), TAV_Success);
    // A custom event with the lobby as its payload tells nobody.
    UI->RemoveUiEvent(UI->CreateCustomUiEvent(LobbyId, LobbyId));
    TAV_HLobbyDetails Kept = nullptr;
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandleByUiEventId(Lobby(Two), &ByEvent, &Kept), TAV_Success);
    TAV_LobbyDetails_Release(Kept);
    UI->RemoveUiEvent(Joined);
    EXPECT_FALSE(UI->FindLobbyPresenceUiEvent(LobbyId, 2).IsSet());
    TAV_HLobbyDetails Gone = nullptr;
    EXPECT_EQ(TAV_Lobby_CopyLobbyDetailsHandleByUiEventId(Lobby(Two), &ByEvent, &Gone), TAV_NotFound);
    // The copied handle keeps the record readable.
    EXPECT_EQ(Narrow(ObjectHandleTarget<FLobbyDetails>(Details)->GetLobbyId()), Listed);
    TAV_LobbyDetails_Release(Details);
    const TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions Zero{1, 0};
    EXPECT_EQ(TAV_Lobby_CopyLobbyDetailsHandleByUiEventId(Lobby(Two), &Zero, &Gone), TAV_InvalidParameters);

    // A leave of a lobby the player is not in is answered; of one it is in reaches the game.
    Operations.clear();
    Client->NotifyLeaveLobbyRequested(Two.ProductUser, LobbyId);
    ASSERT_EQ(Operations.size(), 1u);
    EXPECT_EQ(Operations[0].Result, TAV_NotFound);
    EXPECT_TRUE(Leaves.empty());
    std::vector<std::string> OwnerLeaves;
    const TAV_NotificationId OwnerLeaveId =
        TAV_Lobby_AddNotifyLeaveLobbyRequested(Lobby(One), &LeaveNotify, &OwnerLeaves, &OnLeaveRequested);
    One.Component<FLobbyClient>()->NotifyLeaveLobbyRequested(One.ProductUser, LobbyId);
    EXPECT_EQ(OwnerLeaves, std::vector<std::string>{Listed});
    EXPECT_TRUE(Leaves.empty());
    TAV_Lobby_RemoveNotifyLeaveLobbyRequested(Lobby(One), OwnerLeaveId);

    TAV_Lobby_RemoveNotifyJoinLobbyAccepted(Lobby(Two), JoinId);
    TAV_Lobby_RemoveNotifyLeaveLobbyRequested(Lobby(Two), LeaveId);
    Registry->Remove(AckKey);
    Registry->Remove(OperationKey);
}

TEST_F(LobbyInvites, ARejectionTheServiceRefusesStillDropsTheInvite)
{
    FInvitesSeen Seen;
    const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Notify{1};
    const TAV_NotificationId ReceivedId =
        TAV_Lobby_AddNotifyLobbyInviteReceived(Lobby(Two), &Notify, &Seen, &OnInviteReceived);
    const std::string Listed = Create(One);
    ASSERT_EQ(Invite(One, Two, Listed).Result, TAV_Success);
    const std::string InviteId = Received(Seen, 1);
    ASSERT_EQ(InviteCount(Two), 1u);
    Control("/control/lobby-socket/script", "{\"match\":\"deleteinvite\",\"action\":\"error\",\"statusCode\":500,"
                                            "\"errorCode\":\"errors.com.vaverazid.common.server_error\"}");
    // No rejected-invite handler: only a Warning more.
    FDone Rejected;
    const TAV_Lobby_RejectInviteOptions Reject{1, InviteId.c_str(), Two.ProductUser.Handle};
    TAV_Lobby_RejectInvite(Lobby(Two), &Reject, &Rejected, &OnRejected);
    ASSERT_TRUE(TickUntil([&] { return Rejected.Calls > 0; }));
    EXPECT_NE(Rejected.Result, TAV_Success);
    EXPECT_EQ(InviteCount(Two), 0u);
    bool bWarned = false;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
        bWarned =
            bWarned || Line.find(u"TAV_Lobby_AddNotifyLobbyInviteRejected must be called") != std::u16string::npos;
    EXPECT_TRUE(bWarned);
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Lobby(Two), ReceivedId);
}
