/// \file What the push-messaging tests share: a monotonic clock the test pushes ahead, and the messaging log lines
/// of a test kept across reads.
#pragma once

#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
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
