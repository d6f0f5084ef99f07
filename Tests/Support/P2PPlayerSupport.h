/// \file Test support for the P2P component of a two-player test's player.
#pragma once

#include "Sdk/Services/P2P/P2PClient.h"
#include "Support/TwoPlayerFixture.h"

#include <gtest/gtest.h>

namespace TavTest
{
// Asserts the player has the P2P interface and component. The players logged in through Connect before the
// component was made on first use, so its signalling must already be bound for their product user.
inline void PrepareP2PPlayer(FPlayer& Player)
{
    ASSERT_NE(Player.Platform->GetP2PInterface(), nullptr);
    const auto P2P = Player.Component<Vell::Tarnwick::FP2PClient>();
    ASSERT_TRUE(P2P);
    const auto* State = P2P->GetLocalPlayerStates().Find(Player.ProductUser.Handle);
    ASSERT_NE(State, nullptr) << "a Connect login made before the P2P interface went unheard";
    ASSERT_NE((*State)->MessagingHandle, 0u);
}
} // namespace TavTest
