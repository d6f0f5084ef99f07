/// \file An account made logged in on a platform without a backend: an Auth record and a usable token that no tick
/// of a short test expires or sends for verification.
#pragma once

#include "Sdk/Services/Auth/AuthClient.h"

namespace TavTest
{
inline void LogInAccountForUITests(FVaveRazidPlatform& Platform, FVellAccountId Account)
{
    const auto Auth = Platform.GetComponent<Vell::Tarnwick::FAuthClient>();
    const auto Record = MakeShared<Vell::Tarnwick::FLoggedInUser>();
    Auth->SetLoggedInAccountForTesting(Account, Record);
    Vell::Tarnwick::FUserAuthToken Token;
    Token.AccountId = Account;
    Token.State = Vell::Tarnwick::EAuthTokenState::Valid;
    Token.Response.AccessToken = u"ui-test-token";
    Token.AccessExpires = Token.RefreshExpires = Token.VerifyCountdown = 3600.0;
    Record->Token = Auth->GetTracker()->UpdateUserAuthToken(Token);
}
} // namespace TavTest
