/// \file A session invite pushed on the messaging channel, end to end: two players logged in through Connect with
/// their channels open; one invites the other, whose invite-received handler fires once the invited session was
/// fetched, and whose cache then gives the session by the invite id.
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

namespace
{
struct FReceived
{
    std::vector<TAV_Sessions_SessionInviteReceivedCallbackInfo> Calls;
    std::vector<std::string> InviteIds;
};
void OnReceived(const TAV_Sessions_SessionInviteReceivedCallbackInfo* Info)
{
    auto* Seen = static_cast<FReceived*>(Info->ClientData);
    Seen->Calls.push_back(*Info);
    Seen->InviteIds.emplace_back(Info->InviteId);
}

struct FDone
{
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string SessionId;
};
void OnUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    ++Done->Calls;
    Done->Result = Info->ResultCode;
    Done->SessionId = Info->SessionId;
}
void OnSent(const TAV_Sessions_SendInviteCallbackInfo* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    ++Done->Calls;
    Done->Result = Info->ResultCode;
}

class SessionsPushedInviteTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        Services["Sessions"] = "";
        FTwoPlayerTest::SetUp();
    }
    static TAV_HSessions Handle(const FPlayer& Player) { return Player.Handle<TAV_HSessions, FSessionsClient>(); }
};
} // namespace

TEST_F(SessionsPushedInviteTest, APushedInviteReachesTheInvitedGameAfterItsSessionWasFetched)
{
    TAV_Sessions_CreateSessionModificationOptions Create{};
    Create.ApiVersion = 5;
    Create.SessionName = "Game";
    Create.BucketId = "mode:eu";
    Create.MaxPlayers = 4;
    Create.LocalUserId = One.ProductUser.Handle;
    TAV_HSessionModification Modification = nullptr;
    ASSERT_EQ(TAV_Sessions_CreateSessionModification(Handle(One), &Create, &Modification), TAV_Success);
    FDone Created;
    const TAV_Sessions_UpdateSessionOptions Update{1, Modification};
    TAV_Sessions_UpdateSession(Handle(One), &Update, &Created, &OnUpdated);
    ASSERT_TRUE(TickUntil([&] { return Created.Calls > 0 && Created.Result != TAV_OperationWillRetry; }));
    TAV_SessionModification_Release(Modification);
    ASSERT_EQ(Created.Result, TAV_Success);

    FReceived Received;
    const TAV_Sessions_AddNotifySessionInviteReceivedOptions Options{1};
    const TAV_NotificationId Id =
        TAV_Sessions_AddNotifySessionInviteReceived(Handle(Two), &Options, &Received, &OnReceived);
    ASSERT_NE(Id, 0u);
    FDone Sent;
    const TAV_Sessions_SendInviteOptions Send{1, "Game", One.ProductUser.Handle, Two.ProductUser.Handle};
    TAV_Sessions_SendInvite(Handle(One), &Send, &Sent, &OnSent);
    ASSERT_TRUE(TickUntil([&] { return Sent.Calls > 0 && !Received.Calls.empty(); }));
    EXPECT_EQ(Sent.Result, TAV_Success);
    ASSERT_EQ(Received.Calls.size(), 1u);
    EXPECT_EQ(Received.Calls[0].LocalUserId, Two.ProductUser.Handle);
    EXPECT_EQ(Received.Calls[0].TargetUserId, One.ProductUser.Handle);
    ASSERT_FALSE(Received.InviteIds[0].empty());

    const TAV_Sessions_CopySessionHandleByInviteIdOptions ByInvite{1, Received.InviteIds[0].c_str()};
    TAV_HSessionDetails Details = nullptr;
    ASSERT_EQ(TAV_Sessions_CopySessionHandleByInviteId(Handle(Two), &ByInvite, &Details), TAV_Success);
    EXPECT_EQ(Narrow(SessionDetailsOfHandle(Details)->GetSessionId()), Created.SessionId);
    TAV_SessionDetails_Release(Details);
    const TAV_Sessions_GetInviteCountOptions Count{1, Two.ProductUser.Handle};
    EXPECT_EQ(TAV_Sessions_GetInviteCount(Handle(Two), &Count), 1u);
    TAV_Sessions_RemoveNotifySessionInviteReceived(Handle(Two), Id);
}
