/// \file The backend error-code table: its size, the number of keys per result, the backend's odd spellings and
/// exact matching.
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include "tav_result.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FSeen
{
    std::map<int32, int32> PerResult;
    std::set<std::u16string> Keys;
};

FSeen VisitAll()
{
    FSeen Seen;
    FWebApiRuntime::VisitBackendErrors(
        [](const char16_t* Key, int32 Result, void* User)
        {
            FSeen& Into = *static_cast<FSeen*>(User);
            ++Into.PerResult[Result];
            Into.Keys.insert(Key);
        },
        &Seen);
    return Seen;
}
} // namespace

TEST(BackendErrorTable, HoldsEveryKeyOnceWithTheCountOfEachResult)
{
    // (result, number of keys) as the backend's error catalogue groups them.
    const std::vector<std::pair<int32, int32>> Groups = {
        {TAV_InvalidCredentials, 7},
        {TAV_InvalidUser, 7},
        {TAV_InvalidAuth, 3},
        {TAV_AccessDenied, 42},
        {TAV_MissingPermissions, 3},
        {TAV_Token_Not_Account, 3},
        {TAV_TooManyRequests, 3},
        {TAV_AlreadyPending, 2},
        {TAV_InvalidParameters, 35},
        {TAV_InvalidRequest, 13},
        {TAV_NotConfigured, 2},
        {TAV_NotImplemented, 1},
        {TAV_Canceled, 1},
        {TAV_NotFound, 55},
        {TAV_NoChange, 1},
        {TAV_LimitExceeded, 13},
        {TAV_Disabled, 4},
        {TAV_DuplicateNotAllowed, 14},
        {TAV_TimedOut, 3},
        {TAV_Missing_Role, 1},
        {TAV_Missing_Feature, 1},
        {TAV_Invalid_Sandbox, 1},
        {TAV_Invalid_Deployment, 2},
        {TAV_Invalid_Product, 2},
        {TAV_Invalid_ProductUserID, 1},
        {TAV_ServiceFailure, 1},
        {TAV_Auth_AccountLocked, 1},
        {TAV_Auth_AccountLockedForUpdate, 2},
        {TAV_Auth_InvalidRefreshToken, 1},
        {TAV_Auth_InvalidToken, 3},
        {TAV_Auth_AuthenticationFailure, 2},
        {TAV_Auth_InvalidPlatformToken, 1},
        {TAV_Auth_WrongAccount, 3},
        {TAV_Auth_WrongClient, 4},
        {TAV_Auth_FullAccountRequired, 2},
        {TAV_Auth_HeadlessAccountRequired, 1},
        {TAV_Auth_PasswordResetRequired, 2},
        {TAV_Auth_PasswordCannotBeReused, 1},
        {TAV_Auth_Expired, 2},
        {TAV_Auth_ScopeConsentRequired, 1},
        {TAV_Auth_ApplicationNotFound, 1},
        {TAV_Auth_ScopeNotFound, 1},
        {TAV_Auth_AccountFeatureRestricted, 1},
        {TAV_Auth_CorrectiveActionRequired, 1},
        {TAV_Auth_PinGrantPending, 1},
        {TAV_Auth_ExternalAuthNotLinked, 3},
        {TAV_Auth_ExternalAuthRevoked, 1},
        {TAV_Auth_ExternalAuthInvalid, 7},
        {TAV_Auth_ExternalAuthRestricted, 1},
        {TAV_Auth_ExternalAuthCannotLogin, 1},
        {TAV_Auth_ExternalAuthExpired, 1},
        {TAV_Auth_ExternalAuthIsLastLoginType, 3},
        {TAV_Auth_ExchangeCodeNotFound, 2},
        {TAV_Auth_OriginatingExchangeCodeSessionExpired, 1},
        {TAV_Auth_AccountNotActive, 1},
        {TAV_Auth_MFARequired, 1},
        {TAV_Auth_ParentalControls, 1},
        {TAV_Auth_NoRealId, 2},
        {TAV_Friends_InviteAwaitingAcceptance, 1},
        {TAV_Friends_AlreadyFriends, 1},
        {TAV_Friends_NotFriends, 2},
        {TAV_Friends_TargetUserTooManyInvites, 1},
        {TAV_Friends_LocalUserTooManyInvites, 1},
        {TAV_Friends_TargetUserFriendLimitExceeded, 1},
        {TAV_Friends_LocalUserFriendLimitExceeded, 1},
        {TAV_Sessions_SessionInProgress, 1},
        {TAV_Sessions_TooManyPlayers, 1},
        {TAV_Sessions_NoPermission, 1},
        {TAV_Sessions_SessionAlreadyExists, 1},
        {TAV_Sessions_InvalidLock, 1},
        {TAV_Sessions_InvalidSession, 1},
        {TAV_Sessions_SandboxNotAllowed, 1},
        {TAV_Sessions_InviteFailed, 1},
        {TAV_Sessions_InviteNotFound, 1},
        {TAV_Sessions_UpsertNotAllowed, 1},
        {TAV_Sessions_AggregationFailed, 1},
        {TAV_Sessions_HostAtCapacity, 1},
        {TAV_Sessions_SandboxAtCapacity, 1},
        {TAV_Sessions_TooManyInvites, 1},
        {TAV_Sessions_DeploymentAtCapacity, 1},
        {TAV_Sessions_NotAllowed, 1},
        {TAV_Sessions_PlayerSanctioned, 1},
        {TAV_Connect_ExternalTokenValidationFailed, 3},
        {TAV_Connect_UserAlreadyExists, 1},
        {TAV_Connect_AuthExpired, 1},
        {TAV_Connect_InvalidToken, 1},
        {TAV_Connect_UnsupportedTokenType, 1},
        {TAV_Connect_LinkAccountFailed, 1},
        {TAV_Connect_ExternalServiceUnavailable, 1},
        {TAV_Connect_ExternalServiceConfigurationFailure, 1},
        {TAV_Lobby_InvalidLock, 1},
        {TAV_Lobby_LobbyAlreadyExists, 1},
        {TAV_Lobby_SessionInProgress, 1},
        {TAV_Lobby_TooManyPlayers, 1},
        {TAV_Lobby_NoPermission, 2},
        {TAV_Lobby_InvalidSession, 1},
        {TAV_Lobby_SandboxNotAllowed, 1},
        {TAV_Lobby_InviteFailed, 1},
        {TAV_Lobby_InviteNotFound, 1},
        {TAV_Lobby_UpsertNotAllowed, 1},
        {TAV_Lobby_AggregationFailed, 1},
        {TAV_Lobby_HostAtCapacity, 1},
        {TAV_Lobby_SandboxAtCapacity, 1},
        {TAV_Lobby_TooManyInvites, 1},
        {TAV_Lobby_DeploymentAtCapacity, 1},
        {TAV_Lobby_NotAllowed, 1},
        {TAV_Lobby_VoiceNotEnabled, 1},
        {TAV_Lobby_PlatformNotAllowed, 1},
        {TAV_AntiCheat_DeviceIdAuthIsNotSupported, 1},
        {TAV_ZIM_ParentEmailMissing, 1},
        {TAV_ZIM_UserGraduated, 1},
        {TAV_UnexpectedError, 73},
    };
    const FSeen Seen = VisitAll();
    EXPECT_EQ(Seen.Keys.size(), 407u);
    int32 Total = 0;
    for (const auto& [Result, Count] : Groups)
    {
        EXPECT_EQ(Seen.PerResult.count(Result) ? Seen.PerResult.at(Result) : 0, Count) << Result;
        Total += Count;
    }
    EXPECT_EQ(Total, 407);
    EXPECT_EQ(Seen.PerResult.size(), Groups.size());
    // Every key is found by the lookup with the result it is listed under.
    FWebApiRuntime::VisitBackendErrors([](const char16_t* Key, int32 Result, void*)
                                       { EXPECT_EQ(FWebApiRuntime::LookupBackendError(FWideString(Key)), Result); },
                                       nullptr);
}

TEST(BackendErrorTable, KeysMatchExactlyAsTheBackendSpellsThem)
{
    struct FCase
    {
        const char16_t* Key;
        int32 Expected;
    };
    const FCase Cases[] = {
        {u"errors.com.vaverazid.common.missing_role", TAV_Missing_Role},
        {u"errors.com.vaverazid.account.account_locked", TAV_Auth_AccountLocked},
        {u"errors.com.vaverazid.account.token_account_id_does_not_match_url_accountId", TAV_Auth_WrongAccount},
        {u"errors.com.vaverazid.account.token_account_id_does_not_match_url_accountid", TAV_UnexpectedError},
        {u"errors.come.vaverazid.oauth.application_not_found", TAV_Auth_ApplicationNotFound},
        {u"errors.com.vaverazid.oauth.application_not_found", TAV_UnexpectedError},
        {u"error.com.vaverazid.identity.zim.integration.user_not_found", TAV_InvalidUser},
        {u"errors.com.vaverazid.couldstorage.invalid_account_id", TAV_InvalidUser},
        {u"errors.com.vaverazid.cloudstorage.invalid_account_id", TAV_UnexpectedError},
        {u"errors.com.vaverazid.account.email_code.code_no_found", TAV_NotFound},
        {u"errors.com.vaverazid.couldstorage.out_of_user_space", TAV_LimitExceeded},
        {u"errors.com.vaverazid.not_found", TAV_NotFound},
        {u"errors.com.vaverazid.common.timeout", TAV_UnexpectedError},
        {u"errors.com.vaverazid.tav.pyx.deviceid_not_supported", TAV_AntiCheat_DeviceIdAuthIsNotSupported},
        {u"errors.com.vaverazid.zim.integration.parent_email_update_conflict", TAV_ZIM_UserGraduated},
        {u"ERRORS.COM.VAVERAZID.COMMON.MISSING_ROLE", TAV_UnexpectedError},
        {u"errors.com.vaverazid.common.missing_role ", TAV_UnexpectedError},
        {u"common.missing_role", TAV_UnexpectedError},
        {u"json_unknown_error_code", TAV_UnexpectedError},
        {u"error_response_not_json", TAV_UnexpectedError},
        {u"", TAV_UnexpectedError},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(FWebApiRuntime::LookupBackendError(FWideString(Case.Key)), Case.Expected)
            << std::char_traits<char16_t>::length(Case.Key);
    EXPECT_EQ(FWebApiRuntime::LookupBackendError(FWideString()), TAV_UnexpectedError);
}

TEST(BackendErrorTable, ConcurrentLookupsAgree)
{
    std::vector<std::thread> Threads;
    std::vector<int32> Results(8, 0);
    for (int32 Index = 0; Index < 8; ++Index)
        Threads.emplace_back(
            [&Results, Index]
            { Results[Index] = FWebApiRuntime::LookupBackendError(u"errors.com.vaverazid.common.canceled"); });
    for (std::thread& Thread : Threads)
        Thread.join();
    for (const int32 Result : Results)
        EXPECT_EQ(Result, TAV_Canceled);
}
