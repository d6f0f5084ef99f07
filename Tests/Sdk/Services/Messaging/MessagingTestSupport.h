/// \file What the push-messaging tests share: a monotonic clock the test pushes ahead, and the messaging log lines
/// of a test kept across reads.
#pragma once

#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/ZIM/ZIMClient.h"
#include "Support/TestText.h"

#include "Support/LogCapture.h"
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace TavTest
{
// Added to the real monotonic clock while a test installs MessagingTestSeconds through the platform's clock seam.
inline std::atomic<double> GMessagingClockOffset{0.0};
inline double MessagingTestSeconds()
{
    return FPlatformClock::Seconds() + GMessagingClockOffset.load();
}

// The one place the tests set what Connect knows of a product user: its token (none: logged out) and the account
// it logged in with.
inline void SeedProductUser(FVaveRazidPlatform& Platform, FProductUserId User, const std::string& Token,
                            FVellAccountId Account = FVellAccountId::GetInvalid())
{
    const auto Connect = Platform.GetComponent<FConnectComponent>();
    ASSERT_TRUE(Connect);
    if (Token.empty())
        Connect->SetLoginStateForTesting(User, TOptionalValue<FConnectLoginState>());
    else
        Connect->SetLoginStateForTesting(User, FConnectLoginState{Wide(Token), 3600.0});
    if (Account.IsValid())
        Connect->SetLinkedAccountForTesting(User, Account);
}

// The handles other components keep on a logged-in user's channel: Achievements' unlocks, CustomInvites' invites and
// signals, Sessions' and Lobby's invites, ZIM's permission updates. Tests about a channel's own handlers set these
// aside.
// Sessions and Lobby keep their entries after a logout, with the handler gone: bLoggedIn false leaves them out.
inline std::vector<uint64> OtherComponentsHandlers(FVaveRazidPlatform& Platform, FProductUserId User,
                                                   bool bLoggedIn = true)
{
    std::vector<uint64> Handles;
    const auto Add = [&](const THashMap<TAV_ProductUserId, uint64>& Map)
    {
        if (const uint64* Handle = Map.Find(User.Handle))
            Handles.push_back(*Handle);
    };
    if (const auto Achievements = Platform.GetComponent<Vell::Tarnwick::FAchievementsClient>())
        Add(Achievements->GetUnlockedHandlers());
    if (const auto CustomInvites = Platform.GetComponent<Vell::Tarnwick::FCustomInvitesClient>())
    {
        Add(CustomInvites->GetCustomInviteHandlers());
        Add(CustomInvites->GetSignalHandlers());
    }
    const auto Sessions = Platform.GetComponent<Vell::Tarnwick::FSessionsClient>();
    if (Sessions && bLoggedIn)
        Add(Sessions->GetInviteHandlerIds());
    const auto Lobby = Platform.GetComponent<Vell::Tarnwick::FLobbyClient>();
    if (Lobby && bLoggedIn)
        Add(Lobby->GetInviteHandlerIds());
    if (const auto Zim = Platform.GetComponent<Vell::Tarnwick::FZIMClient>())
        Add(Zim->GetMessagingHandles());
    return Handles;
}

// Removes those handles from the channel, so that the test's own handler is the last one.
inline void RemoveOtherComponentsHandlers(FVaveRazidPlatform& Platform, Vell::Tarnwick::FStompMessaging& Channel,
                                          FProductUserId User)
{
    for (uint64 Handle : OtherComponentsHandlers(Platform, User))
        EXPECT_TRUE(Channel.RemoveMessageHandler(Handle));
}

class FMessagingLogTest : public FProcessLogTest
{
protected:
    // How many "LogTAVMessaging" lines so far contain Part.
    int CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVMessaging"))
            Logged.push_back(std::move(Line));
        int Count = 0;
        for (const std::u16string& Line : Logged)
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }
    std::vector<std::u16string> Logged;
};
} // namespace TavTest
