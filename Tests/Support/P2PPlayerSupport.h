/// \file Test support for the P2P component of a two-player test's player.
#pragma once

#include "Sdk/Services/P2P/P2PClient.h"
#include "Support/TwoPlayerFixture.h"

#include <gtest/gtest.h>

namespace TavTest
{
// Asserts the player has the P2P interface and component, and tells the component of the Connect login when it
// was made after it (it then has no local player state with a messaging handle yet).
inline void PrepareP2PPlayer(FPlayer& Player)
{
    ASSERT_NE(Player.Platform->GetP2PInterface(), nullptr);
    const auto P2P = Player.Component<Vell::Tarnwick::FP2PClient>();
    ASSERT_TRUE(P2P);
    if (!P2P->GetLocalPlayerStates().Contains(Player.ProductUser.Handle) ||
        P2P->GetLocalPlayerStates().Find(Player.ProductUser.Handle)->Get()->MessagingHandle == 0)
        P2P->OnLocalUserLoginStatusChanged(Player.ProductUser, 1, 2);
}
} // namespace TavTest
