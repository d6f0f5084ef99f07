/// \file A two-player P2P fixture for paths shaped by nftables in the media namespace: coturn as the players' relay,
/// their P2P handles, and what each heard of its connections once a test listens.
#pragma once

#include "Sdk/Services/P2P/P2PClient.h"

#include "Support/MediaAddress.h"
#include "Support/P2PPlayerSupport.h"
#include "tav_p2p.h"

#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"

namespace TavTest
{
// Skipped outside the media namespace or without nft; coturn's URL is in both players' configuration.
class FP2PShapedPathTest : public FP2PTwoPlayerTest
{
protected:
    void SetUp() override
    {
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        if (!Nft("--version"))
            GTEST_SKIP() << "no nft (Debian's nftables) to shape the paths with";
        ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
        ExtraConfig += "[P2PClient]\nIceServers=" + Turn.Url() + "\n";
        FP2PTwoPlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        HeardOne.Handle = P2P(One);
        HeardTwo.Handle = P2P(Two);
    }

    static TAV_HP2P P2P(const FPlayer& Player) { return Player.Handle<TAV_HP2P, Vell::Tarnwick::FP2PClient>(); }
    FP2PHeard& HeardBy(const FPlayer& Player) { return &Player == &One ? HeardOne : HeardTwo; }
    // Accepts every request the player gets and records its connections' events.
    void Listen(FPlayer& Player) { ListenToP2P(Player.ProductUser.Handle, HeardBy(Player)); }

    RtcTest::FTurnServer Turn;
    FP2PHeard HeardOne;
    FP2PHeard HeardTwo;
};
} // namespace TavTest
