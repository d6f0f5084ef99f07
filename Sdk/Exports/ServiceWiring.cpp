/// \file The composition root's answers to the platform frame's lookups and to the services' lookups of the
/// services above them: which component implements each interface.
#include "Sdk/Platform/ServiceSeams.h"

#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"
#include "Sdk/Overlay/Social/SocialOverlayOwner.h"
#include "Sdk/Overlay/UI/UIClient.h"

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamSanitizer.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Moderation/Sanitizer.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

TSharedPointer<FAccountLoginState> FindAccountLoginState(const FVaveRazidPlatform& Platform)
{
    return TSharedPointer<FAccountLoginState>(Platform.GetComponent<Vell::Tarnwick::FAuthClient>());
}

TSharedPointer<FProductUserLoginState> FindProductUserLoginState(const FVaveRazidPlatform& Platform)
{
    return TSharedPointer<FProductUserLoginState>(Platform.GetComponent<Vell::Tarnwick::FConnectClient>());
}

TSharedPointer<FAnalyticsEventSink> FindAnalyticsEventSink(const FVaveRazidPlatform& Platform)
{
    return TSharedPointer<FAnalyticsEventSink>(Platform.GetComponent<Vell::Tarnwick::FAnalyticsClient>());
}

TSharedPointer<FServiceConfigSource> FindServiceConfigSource(const FVaveRazidPlatform& Platform)
{
    return TSharedPointer<FServiceConfigSource>(Platform.GetComponent<FSDKConfigClient>());
}

void ApplyDefaultRequestHeaders(TSharedPointer<FVaveRazidPlatform> Platform,
                                const TSharedPointer<FHttpRequestInterface>& Request)
{
    FWebApiRuntime::ApplyDefaultHeaders(std::move(Platform), Request);
}

void DeleteTrustAndSafetyInstance()
{
    Vell::Tarnwick::FTrustAndSafetyUtil::DeleteInstance();
}

bool SanitizeDisplayTexts(const TSharedPointer<FVaveRazidPlatform>& Platform, TArray<FWideString> Texts,
                          FDisplayTextSanitizeCompletion&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FSanitizerInterface> Sanitizer = Vell::Tarnwick::GetSanitizer(Platform);
    if (!Sanitizer)
        return false;
    Sanitizer->SanitizeStrings(std::move(Texts), std::move(Completion));
    return true;
}

int32 GetFriendsCountForOverlay(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser)
{
    const TSharedPointer<Vell::Tarnwick::FFriendClient> Friends =
        Platform.GetComponent<Vell::Tarnwick::FFriendClient>();
    return Friends ? Friends->GetFriendsCountPrivate(LocalUser) : 0;
}

void QueryFriendsForOverlay(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                            TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FFriendClient> Friends =
        Platform.GetComponent<Vell::Tarnwick::FFriendClient>();
    if (!Friends)
    {
        Completion(TAV_NotConfigured);
        return;
    }
    Friends->QueryFriendsPrivate(LocalUser, std::move(Completion));
}

void ForgetLobbyUiEvent(const FVaveRazidPlatform& Platform, uint64 UiEventId)
{
    if (const TSharedPointer<Vell::Tarnwick::FLobbyClient> Lobby =
            Platform.GetComponent<Vell::Tarnwick::FLobbyClient>())
        Lobby->RemoveUiEventLobby(UiEventId);
}

void ForgetSessionsUiEvent(const FVaveRazidPlatform& Platform, uint64 UiEventId)
{
    if (const TSharedPointer<Vell::Tarnwick::FSessionsClient> Sessions =
            Platform.GetComponent<Vell::Tarnwick::FSessionsClient>())
        Sessions->ForgetUiEvent(UiEventId);
}

void ResolveIntegratedPlatformAccount(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                      TCallable<void(bool bResolved, const FIntegratedPlatformAccountId&)>&& Completion)
{
    using Vell::Tarnwick::TResolveResult;
    FAccountIdVariant Id;
    Id.Value = Account;
    Vell::Tarnwick::FAccountUtil(Platform).ResolveToIntegratedPlatformAccountId(
        Id, {},
        [Completion = std::move(Completion)](const TResolveResult<FIntegratedPlatformAccountId>& Result)
        {
            if (Vell::Tarnwick::IsResolvedValue(Result))
                Completion(true, Result.Get<0>());
            else
                Completion(false, FIntegratedPlatformAccountId());
        });
}

void QueryAccountDisplayName(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account, int32 Kind,
                             TCallable<void(TAV_EResult, const FWideString&)>&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FUserInfoClient> UserInfo =
        Platform ? Platform->GetComponent<Vell::Tarnwick::FUserInfoClient>() : nullptr;
    if (!UserInfo)
    {
        Completion(TAV_NotConfigured, FWideString());
        return;
    }
    UserInfo->GetOrQueryUserInfo(
        Account, Account,
        [Kind, Completion = std::move(Completion)](TAV_EResult Code,
                                                   const Vell::Tarnwick::FUserInfoRecord* Record) mutable
        {
            FWideString Name;
            if (Code == TAV_Success && Record)
            {
                if (Kind == 0)
                    Name = Record->DisplayName.IsSet() ? Record->DisplayName.GetValue() : FWideString();
                else if (const Vell::Tarnwick::FExternalUserInfoRecord* Linked = Record->ExternalAccounts.Find(Kind))
                    Name = Linked->DisplayName.IsSet() ? Linked->DisplayName.GetValue() : FWideString();
            }
            Completion(Code, Name);
        });
}

void LookUpSocialOverlayDisplayName(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                    TCallable<void(TAV_EResult, const FWideString&)>&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FAuthClient> Auth =
        Platform ? Platform->GetComponent<Vell::Tarnwick::FAuthClient>() : nullptr;
    const TSharedPointer<Vell::Tarnwick::FUserInfoClient> UserInfo =
        Platform ? Platform->GetComponent<Vell::Tarnwick::FUserInfoClient>() : nullptr;
    const FVellAccountId Asker = Auth ? Auth->GetFirstLoggedInAccount() : FVellAccountId();
    if (!UserInfo || !Asker.IsValid())
    {
        Completion(TAV_UnexpectedError, FWideString());
        return;
    }
    UserInfo->GetOrQueryUserInfo(
        Asker, Account,
        [Completion = std::move(Completion)](TAV_EResult Result, const Vell::Tarnwick::FUserInfoRecord* Record) mutable
        {
            if (Result != TAV_Success)
            {
                Completion(Result, FWideString());
                return;
            }
            if (Record && Record->DisplayName.IsSet() && !Record->DisplayName.GetValue().IsEmpty())
            {
                Completion(TAV_Success, Record->DisplayName.GetValue());
                return;
            }
            for (int32 Index = 0; Record && Index < Record->ExternalAccountTypes.Num(); ++Index)
            {
                const Vell::Tarnwick::FExternalUserInfoRecord* Linked =
                    Record->ExternalAccounts.Find(Record->ExternalAccountTypes[Index]);
                if (Linked && Linked->DisplayName.IsSet() && !Linked->DisplayName.GetValue().IsEmpty())
                {
                    Completion(TAV_Success, Linked->DisplayName.GetValue());
                    return;
                }
            }
            Completion(TAV_NotFound, FWideString());
        });
}

void GatherLinkedIdentities(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                            TCallable<void(TArray<FLinkedIdentity>&&)>&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FUserInfoClient> UserInfo =
        Platform ? Platform->GetComponent<Vell::Tarnwick::FUserInfoClient>() : nullptr;
    if (!UserInfo)
    {
        Completion(TArray<FLinkedIdentity>());
        return;
    }
    UserInfo->GetOrQueryUserInfo(
        Account, Account,
        [Completion = std::move(Completion)](TAV_EResult Code, const Vell::Tarnwick::FUserInfoRecord* Record) mutable
        {
            TArray<FLinkedIdentity> Identities;
            for (int32 Index = 0; Code == TAV_Success && Record && Index < Record->ExternalAccountTypes.Num(); ++Index)
            {
                const int32 Type = Record->ExternalAccountTypes[Index];
                const Vell::Tarnwick::FExternalUserInfoRecord* Linked = Record->ExternalAccounts.Find(Type);
                FLinkedIdentity Identity;
                Identity.TypeName = Type == 1 ? u"STEAM" : Type == 2 ? u"PSN" : Type == 3 ? u"XBL" : u"NINTENDO";
                if (Type == 1 && Linked && Linked->AccountId.IsSet())
                {
                    static const FLazyName Steam(u"STEAM");
                    Identity.Account = FAccountIdVariant::FromIntegratedPlatformAccountId(
                        FIntegratedPlatformAccountId::FromString(Steam.Resolve(), Linked->AccountId.GetValue()));
                }
                Identities.Add(std::move(Identity));
            }
            Completion(std::move(Identities));
        });
}

bool HasDisplayTextSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return bool(Vell::Tarnwick::GetSanitizer(Platform));
}

TSharedPointer<Vell::Tarnwick::FGenericPlatformSanitizer>
MakePlatformSanitizer(TWeakPointer<FVaveRazidPlatform> Platform)
{
    return MakeShared<FIntegratedPlatformSanitizer>(std::move(Platform));
}

void QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                                const FAccountIdVariant& RemoteUser, TCallable<void(bool bBlocked)>&& Completion)
{
    Vell::Tarnwick::FTrustAndSafetyUtil::CreateInstance().QueryRemoteUserBlockStatus(Platform, LocalUser, RemoteUser,
                                                                                     {}, std::move(Completion));
}

bool SetPresenceOfflineForLogout(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                 TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<Vell::Tarnwick::FPresenceClient> Presence =
        Platform ? Platform->GetComponent<Vell::Tarnwick::FPresenceClient>() : nullptr;
    if (!Presence)
        return false;
    Presence->SetOfflineOnLogoutPrivate(Account, std::move(Completion));
    return true;
}

TOptionalValue<FWideString> FindFriendNickname(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                               FVellAccountId Target)
{
    const TSharedPointer<Vell::Tarnwick::FFriendClient> Friends =
        Platform.GetComponent<Vell::Tarnwick::FFriendClient>();
    const FWideString* Nickname = Friends ? Friends->FindNickname(LocalUser, Target) : nullptr;
    return Nickname ? TOptionalValue<FWideString>(*Nickname) : TOptionalValue<FWideString>();
}

TWebResult<int32> GetPresencePlatformType(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                          FVellAccountId Target)
{
    const TSharedPointer<Vell::Tarnwick::FPresenceClient> Presence =
        Platform.GetComponent<Vell::Tarnwick::FPresenceClient>();
    return Presence ? Presence->GetTargetPlatformTypePrivate(LocalUser, Target)
                    : TWebResult<int32>::FromResultCode(TAV_NotFound);
}

TWebResult<int32> GetLobbyPlatformType(const FVaveRazidPlatform& Platform, FProductUserId LocalUser,
                                       FProductUserId Target)
{
    const TSharedPointer<Vell::Tarnwick::FLobbyClient> Lobby = Platform.GetComponent<Vell::Tarnwick::FLobbyClient>();
    return Lobby ? Lobby->GetTargetPlatformTypePrivate(LocalUser, Target)
                 : TWebResult<int32>::FromResultCode(TAV_NotFound);
}

TSharedPointer<Vell::Tarnwick::FSocialOverlayOwner>
Vell::Tarnwick::FindSocialOverlayOwner(const FVaveRazidPlatform& Platform)
{
    return TSharedPointer<Vell::Tarnwick::FSocialOverlayOwner>(Platform.GetComponent<Vell::Tarnwick::FUIClient>());
}

bool IsSocialOverlayPlatformRequestFeatureEnabled(const FVaveRazidPlatform& Platform)
{
    const TSharedPointer<Vell::Tarnwick::FSocialOverlayJavascript> Host =
        Vell::Tarnwick::GetSocialOverlayHost(Platform);
    return Host && Host->IsFeatureEnabled(Vell::Tarnwick::FSocialOverlayJavascript::PlatformRequestFeatureBit);
}

uint64 CreateLobbyPresenceUiEvent(const FVaveRazidPlatform& Platform, const FWideString& Payload,
                                  const FWideString& Key, int32 Type)
{
    const TSharedPointer<Vell::Tarnwick::FUIClient> UI = Platform.GetComponent<Vell::Tarnwick::FUIClient>();
    return UI ? UI->CreateLobbyPresenceUiEvent(Payload, Key, Type) : 0;
}

uint64 CreateSessionPresenceUiEvent(const FVaveRazidPlatform& Platform, const FWideString& Payload,
                                    const FWideString& Key, int32 Type)
{
    const TSharedPointer<Vell::Tarnwick::FUIClient> UI = Platform.GetComponent<Vell::Tarnwick::FUIClient>();
    return UI ? UI->CreateSessionPresenceUiEvent(Payload, Key, Type) : 0;
}

namespace
{
template <typename FeatureType>
bool AddSocialOverlayFeature(TArray<TSharedPointer<Vell::Tarnwick::FSocialOverlayFeatureCommon>>& Made)
{
    TSharedPointer<Vell::Tarnwick::FSocialOverlayFeatureCommon> Feature = MakeShared<FeatureType>();
    if (!Feature)
        return false;
    Made.Add(std::move(Feature));
    return true;
}
} // namespace

bool MakeSocialOverlayFeatures(TArray<TSharedPointer<Vell::Tarnwick::FSocialOverlayFeatureCommon>>& Made)
{
    return AddSocialOverlayFeature<Vell::Tarnwick::FPlatformRequestsFeature>(Made) &&
           AddSocialOverlayFeature<Vell::Tarnwick::FFriendsFeature>(Made) &&
           AddSocialOverlayFeature<Vell::Tarnwick::FPresenceFeature>(Made) &&
           AddSocialOverlayFeature<Vell::Tarnwick::FGameFeature>(Made) &&
           AddSocialOverlayFeature<Vell::Tarnwick::FAchievementsFeature>(Made) &&
           AddSocialOverlayFeature<Vell::Tarnwick::FLeaderboardsFeature>(Made);
}
