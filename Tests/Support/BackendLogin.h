/// \file An Auth login by password of a new account of the local test backend, for tests that need a logged-in
/// local account on a platform of their own. Header-only.
#pragma once

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Support/TestBackend.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace TavTest
{
struct FBackendLogin
{
    // Null when the login failed.
    TAV_VellAccountId Account = nullptr;
    // The backend's account id text.
    std::string AccountText;
};

// Makes the backend account Name (password "pw") and logs it in on Platform; Pump ticks until its test is true.
inline FBackendLogin LogInBackendAccount(FVaveRazidPlatform& Platform, const std::string& Name,
                                         const std::function<bool(const std::function<bool()>&)>& Pump)
{
    FBackendLogin Login;
    const std::string Made = FTestBackend::Get().Control(
        "POST", "/control/accounts",
        "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name + "\",\"external\":{}}");
    Login.AccountText = Narrow(*ParseWebJson(Made).GetMember(u"accountId").GetString());
    struct FRun
    {
        bool bDone = false;
        TAV_VellAccountId Account = nullptr;
    } Run;
    TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
    TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x5, 0};
    TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platform.GetInterface<Vell::Tarnwick::FAuthClient>()), &Options, &Run,
                   [](const TAV_Auth_LoginCallbackInfo* Info)
                   {
                       auto* Out = static_cast<FRun*>(Info->ClientData);
                       if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                           return;
                       Out->bDone = true;
                       Out->Account = Info->ResultCode == TAV_Success ? Info->LocalUserId : nullptr;
                   });
    EXPECT_TRUE(Pump([&] { return Run.bDone; }));
    EXPECT_NE(Run.Account, nullptr);
    Login.Account = Run.Account;
    return Login;
}
} // namespace TavTest
