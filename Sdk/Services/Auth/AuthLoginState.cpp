/// \file The Auth client as the platform frame reads an account's login (FAccountLoginState).
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Auth/AuthTasks.h"

namespace Vell::Tarnwick
{
FAccountLoginState::ETokenUse FAuthClient::GetAccountAccessToken(FVellAccountId Account,
                                                                 FWideString& OutAccessToken) const
{
    const TSharedPointer<FLoggedInUser> Entry = GetLoggedInAccountRecord(Account);
    if (!Entry)
        return ETokenUse::Cancel;
    if (!Entry->Token)
        return ETokenUse::Wait;
    const FUserAuthToken& Token = *Entry->Token;
    switch (uint8(Token.State))
    {
    case 1:
    case 2:
        OutAccessToken = Token.Response.AccessToken;
        return ETokenUse::Use;
    case 4:
        return ETokenUse::Cancel;
    default:
        return ETokenUse::Wait;
    }
}

TAV_EResult FAuthClient::CheckAccountLoggedIn(FVellAccountId Account) const
{
    if (!GetLoggedInAccountRecord(Account))
        return TAV_InvalidUser;
    return GetLoginStatus(Account) == TAV_LS_NotLoggedIn ? TAV_InvalidAuth : TAV_Success;
}

bool FAuthClient::HasAccountScopes(FVellAccountId Account, uint32 ScopeBits) const
{
    return HasScopes(Account, FAuthScopeRequest{ScopeBits});
}

FWideString FAuthClient::GetAccountCountry(FVellAccountId Account) const
{
    const TSharedPointer<FLoggedInUser> Entry = GetLoggedInAccountRecord(Account);
    return Entry && Entry->Country.IsSet() ? Entry->Country.GetValue() : FWideString();
}

FWideString FAuthClient::GetAccountPreferredLocale(FVellAccountId Account) const
{
    const TSharedPointer<FLoggedInUser> Entry = GetLoggedInAccountRecord(Account);
    return Entry && Entry->PreferredLocale.IsSet() ? Entry->PreferredLocale.GetValue() : FWideString();
}

uint64 FAuthClient::AddAccountLoginListener(TCallable<void(FVellAccountId, int32, int32)>&& Listener)
{
    return AddLoginStatusListener(std::move(Listener));
}

void FAuthClient::RemoveAccountLoginListener(uint64 Id)
{
    RemoveNotifyLoginStatusChanged(Id);
}

void FAuthClient::RequestExchangeCode(FVellAccountId Account, const FWideString& ClientId, const FWideString& Challenge,
                                      const FWideString& Method, FExchangeCodeCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        Completion(TAV_NotConfigured, FWideString());
        return;
    }
    CreateAndQueueTask<FGetExchangeCodeTask>(
        [Manager](const TSharedPointer<FGetExchangeCodeTask>& Task) { Manager->AddUserAuthTask(Task); }, Platform,
        Account, TOptionalValue<FWideString>(ClientId), TOptionalValue<FWideString>(Challenge),
        TOptionalValue<FWideString>(Method),
        [Completion = std::move(Completion)](const TWebResult<FWideString>* Result) mutable
        {
            // Retries are the task's own business: only the final answer goes on.
            if (Result->GetResultCode() == TAV_OperationWillRetry)
                return;
            if (Result->IsValue())
                Completion(TAV_Success, Result->GetValue());
            else
                Completion(Result->GetResultCode(), FWideString());
        });
}
} // namespace Vell::Tarnwick
