/// \file The social overlay host's life cycle, configuration, page address, user contexts, pause, show and hide.
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Crypto/Pkce.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Overlay/Social/SocialOverlayOwner.h"
#include "Sdk/Overlay/Social/ToggleKeyNames.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"

namespace Vell::Tarnwick
{
namespace
{
FWideString ShortAccount(FVellAccountId Account)
{
    return Account.ToRedactedString();
}

FWideString AccountText(FVellAccountId Account)
{
    FWideString Text;
    if (!Account.IsValid() || !FAccountIdRegistry::GetVellAccountIdText(Account.Handle, Text))
        Text.Reset();
    return Text;
}

FWideString JoinQuery(const TArray<FWideString>& Fixed, const TArray<FWideString>& PerRequest)
{
    TArray<FWideString> All = Fixed;
    for (const FWideString& Item : PerRequest)
        All.Add(Item);
    return FWideString::Join(All, u"&");
}

FWideString FullAddress(const FWideString& Base, const FWideString& Query)
{
    return Query.IsEmpty() ? Base : Base + u"?" + Query;
}

uint8 PlatformCode(const FWideString& Name)
{
    static constexpr const char16_t* Names[] = {u"XBL", u"PSN", u"SWT", u"AND", u"IOS", u"MAC", u"WIN"};
    static constexpr uint8 Codes[] = {0, 1, 2, 3, 4, 4, 5};
    for (int32 Index = 0; Index < 7; ++Index)
    {
        if (Name.EqualsIgnoreCase(Names[Index]))
            return Codes[Index];
    }
    return 6;
}

} // namespace

FSocialOverlayJavascript::FSocialOverlayJavascript()
    : BrowserManager(MakeShared<FBrowserManager>()), FriendsURL(u"error://"), SpaceReplacement(u"%20"),
      Features(MakeShared<FSocialOverlayFeatureList>())
{
}

FSocialOverlayJavascript::~FSocialOverlayJavascript() = default;

bool FSocialOverlayJavascript::IsPaused() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    return Client && Client->IsSocialOverlayPausedFlag();
}

uint8 FSocialOverlayJavascript::NotificationLocationCode() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    const uint32 Location = Client ? uint32(Client->GetNotificationLocationPreference()) : 3;
    return Location <= 2 ? uint8(Location) : uint8(3);
}

// ---- Life cycle ---------------------------------------------------------------------------------------------------

void FSocialOverlayJavascript::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayJavascript::Init");
    Platform = InPlatform;
    RegisterEventHubHandlers();
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Configuring intent payload handlers for FSocialOverlayJavascript");
    Features->CreateFeatures();
}

bool FSocialOverlayJavascript::UpdateConfiguration(const FWideString& SectionName)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return false;
    FWideString Url;
    if (GConfig && GConfig->GetString(*SectionName, u"FriendsURL", Url, GDefaultConfigFile))
        FriendsURL = Url;
    else
        FriendsURL = u"error://";
    ReadToggleKeyConfig(SectionName);
    ReadToggleButtonConfig(SectionName);
    // 0 or less: a load waits for the browser however long it takes.
    LoadTimeoutSeconds = DefaultLoadTimeoutSeconds;
    GConfig && GConfig->GetFloat(*SectionName, u"LoadTimeoutSeconds", LoadTimeoutSeconds);

    DisabledFeatures = 0;
    TArray<FWideString> Disabled;
    if (GConfig)
        GConfig->GetArray(*SectionName, u"DisabledFeatureName", Disabled, GDefaultConfigFile);
    for (const FWideString& Name : Disabled)
    {
        const int32 Bit = FindFeatureBit(Name);
        DisabledFeatures |= Bit >= 0 ? 1u << Bit : 0u;
    }
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
        Feature->UpdateConfiguration(SectionName);

    const TAV_EResult Setup = FBrowserManager::HasOverlay(Pinned) ? SetupSocialObject() : TAV_NotConfigured;
    const TSharedPointer<FServiceConfigSource> ConfigSource = FindServiceConfigSource(*Pinned);
    if (Setup != TAV_Success && ConfigSource && ConfigSource->IsProductConfigLoaded())
    {
        TAV_LOG(LogTAVUI, Warning, u"Social overlay is disabled due to overlay setup failure (%s).",
                *ResultCodeToWideString(Setup));
    }
    if (AuthNotificationId == 0)
    {
        if (const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*Pinned))
            AuthNotificationId = Auth->AddAccountTokenListener(
                [Weak = GetWeakSelf()](FVellAccountId Account)
                {
                    if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                        Self->OnAccountInfoChanged(Account);
                });
    }
    GConfig && GConfig->GetString(*SectionName, u"SocialSPAClientId", SocialSPAClientId, GDefaultConfigFile);
    BuildQueryParameters(SectionName);
    return Setup == TAV_Success;
}

TAV_EResult FSocialOverlayJavascript::SetupSocialObject()
{
    if (SetupResult.IsSet())
        return SetupResult.GetValue();
    TAV_EResult Result = RegisterToggleButton();
    if (Result == TAV_Success || Result == TAV_NoChange)
        Result = RegisterToggleKey();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Result == TAV_Success && Pinned)
        Result = BindSocialObject();
    if (Result == TAV_Success && Pinned)
        Result = BrowserManager->RegisterBindings(Pinned, FBrowserManager::GetOverlay(Pinned));
    SetupResult = Result;
    return Result;
}

void FSocialOverlayJavascript::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayJavascript::Shutdown");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    for (auto& Pair : UserContexts)
    {
        if (Pair.Value.BrowserId.IsSet())
        {
            if (FBrowserInstance* Browser = BrowserManager->FindBrowser(Pair.Value.BrowserId.GetValue()))
                Browser->Close(Pinned, true);
            Pair.Value.BrowserId.Reset();
        }
    }
    if (FBrowserManager::HasOverlay(Pinned))
    {
        UnregisterToggleKey();
        UnregisterToggleButton();
    }
    RemoveEventHubHandlers();
    Features->ShutdownFeatures();
    if (AuthNotificationId != 0)
    {
        if (const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*Pinned))
            Auth->RemoveAccountTokenListener(AuthNotificationId);
        AuthNotificationId = 0;
    }
}

void FSocialOverlayJavascript::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayJavascript::Tick");
    if (!Platform.Pin() || IsPaused())
        return;
    TickPayload(DeltaSeconds);
    TickLoadRetry(DeltaSeconds);
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
        Feature->Tick(DeltaSeconds);
}

void FSocialOverlayJavascript::TickPayload(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FSocialOverlayJavascript::TickPayload");
    if (UserContexts.Num() == 0)
        return;
    PayloadTimer -= DeltaSeconds;
    if (PayloadTimer > 0.0f)
        return;
    bool bAnyFailed = false;
    for (const TWeakPointer<FBrowserContext>& Weak : BrowserManager->CopyBrowserContexts())
    {
        const TSharedPointer<FBrowserContext> Context = Weak.Pin();
        auto* State = static_cast<FSocialOverlayBrowserState*>(Context.Get());
        if (State && State->ListenerNumber > 0)
            bAnyFailed = !PushStateToPage(*State) || bAnyFailed;
    }
    // A push that answered false runs again next tick; only when all answered true does the timer wait.
    if (!bAnyFailed)
        PayloadTimer = 1.0f;
}

// ---- Address ------------------------------------------------------------------------------------------------------

void FSocialOverlayJavascript::BuildQueryParameters(const FWideString& SectionName)
{
    QueryParameters.Reset();
    ExchangeCodeParamName.Reset();
    UserIdParamName.Reset();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!GConfig || !Pinned)
        return;
    const FWideString ParamSection = SectionName + u".SocialURLQueryParamNames";
    const FWebQueryBuilder Encoder(*SpaceReplacement);
    const FWideString Values[] = {Pinned->GetProductId(),
                                  Pinned->GetDeploymentId(),
                                  GetOperatingSystemName(),
                                  GetOperatingSystemVersion(),
                                  Pinned->GetPlatformName(),
                                  FWideString(TAV_VERSION_NUMBER_WIDE_TEXT),
                                  FWideString(TAV_CHANGELIST_WIDE_TEXT)};
    static constexpr const char16_t* Names[] = {u"ProductId",  u"DeploymentId",           u"OSName",
                                                u"OSVersion",  u"IntegratedPlatformName", u"SDKVersion",
                                                u"SDKCLNumber"};
    for (int32 Index = 0; Index < 7; ++Index)
    {
        FWideString Name;
        if (GConfig->GetString(*ParamSection, Names[Index], Name, GDefaultConfigFile) && !Name.IsEmpty() &&
            !Values[Index].IsEmpty())
            QueryParameters.Add(UrlEncodeString(Encoder, Name) + u"=" + UrlEncodeString(Encoder, Values[Index]));
    }
    GConfig->GetString(*ParamSection, u"ExchangeCode", ExchangeCodeParamName, GDefaultConfigFile);
    GConfig->GetString(*ParamSection, u"UserId", UserIdParamName, GDefaultConfigFile);
}

void FSocialOverlayJavascript::GenerateSocialUrlInfo(FVellAccountId Account, FUrlInfoCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAccountLoginState> Auth = Pinned ? FindAccountLoginState(*Pinned) : nullptr;
    if (!Pinned)
    {
        Completion(FUrlInfoResult(TVariantIndex<1>(), TAV_UnexpectedError));
        return;
    }
    const FWebQueryBuilder Encoder(*SpaceReplacement);
    TArray<FWideString> PerRequest;
    if (!UserIdParamName.IsEmpty())
        PerRequest.Add(UrlEncodeString(Encoder, UserIdParamName) + u"=" +
                       UrlEncodeString(Encoder, AccountText(Account)));
    const bool bWantsCode = !ExchangeCodeParamName.IsEmpty();
    if (bWantsCode && !IsSecureOrLoopbackPage(FriendsURL))
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: the page address is neither https nor loopback http; no exchange code is sent.");
    }
    if (!bWantsCode || !IsSecureOrLoopbackPage(FriendsURL) || !Auth)
    {
        FSocialUrlInfo Info{Account, FriendsURL, FullAddress(FriendsURL, JoinQuery(QueryParameters, PerRequest)), {}};
        Completion(FUrlInfoResult(TVariantIndex<0>(), std::move(Info)));
        return;
    }
    FPkcePair Pair = GeneratePkceVerifierAndChallenge(nullptr, 0);
    if (Pair.CodeVerifier.IsEmpty())
    {
        Completion(FUrlInfoResult(TVariantIndex<1>(), TAV_UnexpectedError));
        return;
    }
    FWideString Base = FriendsURL;
    FWideString CodeName = UrlEncodeString(Encoder, ExchangeCodeParamName);
    Auth->RequestExchangeCode(
        Account, SocialSPAClientId, Pair.CodeChallenge, FWideString(u"S256"),
        [Weak = GetWeakSelf(), Account, Base, Fixed = QueryParameters, PerRequest, CodeName,
         Verifier = Pair.CodeVerifier, Space = SpaceReplacement,
         Completion = std::move(Completion)](TAV_EResult Code, const FWideString& ExchangeCode) mutable
        {
            if (!Weak.Pin())
                return;
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVUI, Error,
                        u"FSocialOverlayJavascript::GenerateSocialUrlInfo: Failed to get exchange code: %s",
                        *ResultCodeToWideString(Code));
                Completion(FUrlInfoResult(TVariantIndex<1>(), Code));
                return;
            }
            const FWebQueryBuilder CodeEncoder(*Space);
            PerRequest.Add(CodeName + u"=" + UrlEncodeString(CodeEncoder, ExchangeCode));
            TAV_LOG(LogTAVUI, Log, u"FSocialOverlayJavascript::GenerateSocialUrlInfo: Successfully got exchange code");
            FSocialUrlInfo Info{Account, Base, FullAddress(Base, JoinQuery(Fixed, PerRequest)), Verifier};
            Completion(FUrlInfoResult(TVariantIndex<0>(), std::move(Info)));
        });
}

// ---- User contexts ------------------------------------------------------------------------------------------------

FSocialOverlayUserState& FSocialOverlayJavascript::FindOrAddUserContext(FVellAccountId Account)
{
    if (FSocialOverlayUserState* Found = UserContexts.Find(Account))
        return *Found;
    DocumentContexts.FindOrAdd(Account);
    return *UserContexts.Add(Account, FSocialOverlayUserState());
}

FSocialOverlayHotKeyEvent FSocialOverlayJavascript::MakeHotKeyInfo(TOptionalValue<int32> Type,
                                                                   TOptionalValue<bool> Pressed) const
{
    FSocialOverlayHotKeyEvent Info;
    if (Type.IsSet())
        Info.Keys = Type.GetValue() == 1 ? Vell::Tarnwick::ButtonCombinationToNames(EffectiveButton)
                                         : Vell::Tarnwick::KeyCombinationToNames(EffectiveKey);
    Info.Pressed = std::move(Pressed);
    return Info;
}

void FSocialOverlayJavascript::AddLocalUser(FVellAccountId Account)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (UserContexts.Num() == 0)
    {
        PrimaryAccount = Account;
        Features->ResetToDefaults();
        Features->RemoveFeatures(DisabledFeatures);
        Features->InitFeatures(Pinned, &FPlatformClock::Seconds);
    }
    FOverlayAccountInfo AccountInfo;
    AccountInfo.Id = Account;
    AccountInfo.Platform = EOverlayPlatform::Type(PlatformCode(Pinned->GetPlatformName()));
    FWideString Token;
    const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*Pinned);
    if (Auth && Auth->GetAccountAccessToken(Account, Token) == FAccountLoginState::ETokenUse::Use)
        AccountInfo.AuthToken = Token;
    const FWideString Locale = Pinned->GetActiveLocaleCodeText(Account);

    FSocialOverlayUserState& Context = FindOrAddUserContext(Account);
    (void)Context;
    FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Account);
    FSocialOverlayUserDocuments& Docs = User.Documents;
    User.Changes.AccountInfo = true;
    Docs.AccountInfo = std::move(AccountInfo);
    FOverlayApplicationInfo AppInfo;
    if (!Locale.IsEmpty())
        AppInfo.Locale = Locale;
    AppInfo.Visible = false;
    AppInfo.ExclusiveInput = false;
    AppInfo.DisplayPreference = EOverlayNotificationPosition::Type(NotificationLocationCode());
    AppInfo.LaunchPlatform = EOverlayLaunchPlatform::Unknown;
    User.Changes.ApplicationInfo = true;
    Docs.ApplicationInfo = std::move(AppInfo);
    User.Changes.HotKeyInfo = true;
    Docs.HotKeyInfo = FOverlayHotKeyInfo();
    Docs.HotKeyInfo.GetValue().Name = MakeHotKeyInfo(InputType, {}).Keys;
    Docs.HotKeyInfo.GetValue().Pressed.Reset();
    User.Changes.GameInfo = true;
    if (!Docs.GameInfo.IsSet())
        Docs.GameInfo = FOverlayGameInfo();
    Docs.GameInfo.GetValue().AppId = Pinned->GetProductId();
    Docs.GameInfo.GetValue().AppName = Pinned->GetProductName();
    const TOptionalValue<FInternedName> Integrated = Pinned->GetPreferredPlatformType();
    RequestDisplayName(Account, Integrated.IsSet() && Integrated.GetValue().ToWideString().EqualsIgnoreCase(u"STEAM"));
    GatherLinkedIdentities(Pinned, Account,
                           [Weak = GetWeakSelf(), Account](TArray<FLinkedIdentity>&& Identities)
                           {
                               if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                                   Self->OnIdentitiesResolved(Account, std::move(Identities));
                           });
    BeginUserSetup(Account);
}

FOverlayAccountInfo* FSocialOverlayJavascript::ChangeAccountInfo(FVellAccountId Account)
{
    if (!UserContexts.Find(Account))
        return nullptr;
    FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Account);
    User.Changes.AccountInfo = true;
    if (!User.Documents.AccountInfo.IsSet())
        User.Documents.AccountInfo = FOverlayAccountInfo();
    return &User.Documents.AccountInfo.GetValue();
}

void FSocialOverlayJavascript::RequestDisplayName(FVellAccountId Account, bool bIntegrated)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (bIntegrated)
    {
        QueryAccountDisplayName(Pinned, Account, 1,
                                [Weak = GetWeakSelf(), Account](TAV_EResult Code, const FWideString& Name)
                                {
                                    const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                                    if (!Self)
                                        return;
                                    if (Code != TAV_Success || Name.IsEmpty())
                                    {
                                        if (Code != TAV_Success)
                                        {
                                            TAV_LOG(LogTAVUI, Warning,
                                                    u"Failed to retrieve account type(%s) display name (error: %s)",
                                                    u"STEAM", *ResultCodeToWideString(Code));
                                        }
                                        Self->RequestDisplayName(Account, false);
                                        return;
                                    }
                                    if (FOverlayAccountInfo* Info = Self->ChangeAccountInfo(Account))
                                    {
                                        Info->DisplayName = Name;
                                        Info->DisplayNameSource = FWideString(u"STEAM");
                                    }
                                });
        return;
    }
    QueryAccountDisplayName(Pinned, Account, 0,
                            [Weak = GetWeakSelf(), Account](TAV_EResult Code, const FWideString& Name)
                            {
                                const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                                if (!Self)
                                    return;
                                if (Code != TAV_Success)
                                {
                                    TAV_LOG(LogTAVUI, Warning, u"Failed to retrieve display name (error: %s)",
                                            *ResultCodeToWideString(Code));
                                }
                                if (FOverlayAccountInfo* Info = Self->ChangeAccountInfo(Account))
                                    Info->DisplayName = Name;
                            });
}

void FSocialOverlayJavascript::OnIdentitiesResolved(FVellAccountId Account, TArray<FLinkedIdentity>&& Identities)
{
    // Every entry answers once (a Steam one when its name arrives); the user's own entry goes last.
    struct FGathering
    {
        TArray<FOverlayIdentity> Elements;
        int32 Remaining = 0;
    };
    const TSharedPointer<FGathering> Gathering = MakeShared<FGathering>();
    Gathering->Remaining = Identities.Num() + 1;
    auto Answered = [Weak = GetWeakSelf(), Account, Gathering]()
    {
        if (--Gathering->Remaining > 0)
            return;
        const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
        const TSharedPointer<FVaveRazidPlatform> Pinned = Self ? Self->Platform.Pin() : nullptr;
        if (!Pinned)
            return;
        QueryAccountDisplayName(Pinned, Account, 0,
                                [Weak, Account, Gathering](TAV_EResult Code, const FWideString& Name)
                                {
                                    const TSharedPointer<FSocialOverlayJavascript> Owner = Weak.Pin();
                                    if (!Owner)
                                        return;
                                    FOverlayIdentity Own;
                                    FAccountIdVariant Id;
                                    Id.Value = Account;
                                    Own.Account = Id;
                                    if (Code == TAV_Success)
                                        Own.DisplayName = Name;
                                    Gathering->Elements.Add(std::move(Own));
                                    if (FOverlayAccountInfo* Info = Owner->ChangeAccountInfo(Account))
                                        Info->Identities = Gathering->Elements;
                                });
    };
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (const FLinkedIdentity& Entry : Identities)
    {
        if (!Entry.Account.IsValid())
        {
            Answered();
            continue;
        }
        const int32 Slot = Gathering->Elements.Num();
        FOverlayIdentity Element;
        Element.Account = Entry.Account;
        Gathering->Elements.Add(std::move(Element));
        if (!Entry.TypeName.EqualsIgnoreCase(u"STEAM") || !Pinned)
        {
            Answered();
            continue;
        }
        QueryAccountDisplayName(Pinned, Account, 1,
                                [Gathering, Slot, Answered](TAV_EResult Code, const FWideString& Name) mutable
                                {
                                    if (Code == TAV_Success)
                                        Gathering->Elements[Slot].DisplayName = Name;
                                    Answered();
                                });
    }
    // The list itself has answered: with no entries this goes straight to the user's own name.
    Answered();
}

void FSocialOverlayJavascript::RecheckEnabledFeatures(FVellAccountId, TAV_EResult UserInfoResult)
{
    if (UserInfoResult != TAV_Success)
        return;
    const uint32 Candidate = DefaultEnabledFeatures() & ~DisabledFeatures;
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
    {
        if (Feature->ShouldReload(Candidate) == 1)
        {
            ResumeAfterSuspension();
            return;
        }
    }
}

void FSocialOverlayJavascript::RemoveLocalUser(FVellAccountId Account)
{
    const TArray<TSharedPointer<FSocialOverlayFeatureCommon>> Current = Features->GetFeatureList();
    for (const TSharedPointer<FSocialOverlayFeatureCommon>& Feature : Current)
        Feature->OnLocalUserRemoved(Account);
    if (LastShownAccount == Account)
        LastShownAccount = FVellAccountId();
    if (PrimaryAccount == Account)
        PrimaryAccount = FVellAccountId();
    FSocialOverlayUserState* Found = UserContexts.Find(Account);
    if (!Found)
        return;
    FSocialOverlayUserState Removed = std::move(*Found);
    UserContexts.Remove(Account);
    DocumentContexts.Remove(Account);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Removed.BrowserId.IsSet())
    {
        if (FBrowserInstance* Browser = BrowserManager->FindBrowser(Removed.BrowserId.GetValue()))
            Browser->Close(Pinned, false);
    }
    else if (Removed.bLoading)
    {
        RemovedDuringLoad.Add(Account);
    }
    // The one user left keeps working as primary, so a rebuild still finds it.
    if (!PrimaryAccount.IsValid() && UserContexts.Num() > 0)
    {
        for (const auto& Pair : UserContexts)
        {
            PrimaryAccount = Pair.Key;
            break;
        }
    }
}

void FSocialOverlayJavascript::ResumeAfterSuspension()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !Pinned->IsInitialized() || !PrimaryAccount.IsValid() ||
        !FAccountIdRegistry::ContainsVellAccountId(PrimaryAccount.Handle))
        return;
    const FVellAccountId Primary = PrimaryAccount;
    TArray<FVellAccountId> Keys;
    for (const auto& Pair : UserContexts)
        Keys.Add(Pair.Key);
    for (const FVellAccountId& Key : Keys)
        RemoveLocalUser(Key);
    AddLocalUser(Primary);
    for (const FVellAccountId& Key : Keys)
    {
        if (!(Key == Primary))
            AddLocalUser(Key);
    }
}

void FSocialOverlayJavascript::OnDisplayPreferenceChanged()
{
    if (UserContexts.Num() == 0)
        return;
    const uint8 Code = NotificationLocationCode();
    for (auto& Pair : UserContexts)
    {
        FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Pair.Key);
        User.Changes.ApplicationInfo = true;
        if (!User.Documents.ApplicationInfo.IsSet())
            User.Documents.ApplicationInfo = FOverlayApplicationInfo();
        User.Documents.ApplicationInfo.GetValue().DisplayPreference = EOverlayNotificationPosition::Type(Code);
    }
}

void FSocialOverlayJavascript::OnLocaleChanged(const FWideString& LocaleCode)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (auto& Pair : UserContexts)
    {
        FOverlayApplicationInfo AppInfo;
        AppInfo.Locale = !LocaleCode.IsEmpty() || !Pinned ? LocaleCode : Pinned->GetActiveLocaleCodeText(Pair.Key);
        FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Pair.Key);
        User.Changes.ApplicationInfo = true;
        User.Documents.ApplicationInfo = std::move(AppInfo);
    }
}

void FSocialOverlayJavascript::OnAccountInfoChanged(FVellAccountId Account)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    const TSharedPointer<FAccountLoginState> Auth = Pinned ? FindAccountLoginState(*Pinned) : nullptr;
    FWideString Token;
    if (!Context || !Auth || Auth->GetAccountAccessToken(Account, Token) != FAccountLoginState::ETokenUse::Use)
        return;
    FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Account);
    User.Changes.AccountInfo = true;
    if (!User.Documents.AccountInfo.IsSet())
        User.Documents.AccountInfo = FOverlayAccountInfo();
    User.Documents.AccountInfo.GetValue().AuthToken = Token;
}

// ---- Pause, show, hide, hot keys ----------------------------------------------------------------------------------

void FSocialOverlayJavascript::SetPaused(bool bPaused)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    TArray<FVellAccountId> Accounts;
    for (const auto& Pair : UserContexts)
        Accounts.Add(Pair.Key);
    for (const FVellAccountId& Account : Accounts)
    {
        FSocialOverlayUserState* Context = UserContexts.Find(Account);
        if (!Context)
            continue;
        if (bPaused)
        {
            if (!Overlay)
                continue;
            bool bVisible = false;
            bool bExclusive = false;
            GetVisibility(Account, bVisible, bExclusive);
            Context = UserContexts.Find(Account);
            if (Context && Context->BrowserId.IsSet() && bVisible)
            {
                FOverlayDisplaySettings Current;
                if (Overlay->GetDisplaySettings(Context->BrowserId.GetValue(), Current))
                {
                    if (!Context->RecordedDisplaySettings.IsSet())
                        Context->RecordedDisplaySettings = FSocialOverlayDisplayRequest();
                    FSocialOverlayDisplayRequest& Recorded = Context->RecordedDisplaySettings.GetValue();
                    if (Current.Visible)
                        Recorded.Visible = true;
                    if (Current.ExclusiveInput)
                        Recorded.ExclusiveInput = true;
                }
                FOverlayDisplaySettings Hidden;
                Hidden.HostValue = 1;
                Overlay->SetDisplaySettings(Context->BrowserId.GetValue(), Hidden);
                UpdateAppInfoVisibility(Account, false, false);
                TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Forcibly hidden while pausing. (account: %s)",
                        *ShortAccount(Account));
            }
            else
            {
                TAV_LOG(LogTAVUI, Log, u"Social Overlay: Paused while hidden. (account: %s)", *ShortAccount(Account));
            }
            continue;
        }
        if (!Context->BrowserId.IsSet())
        {
            TAV_LOG(LogTAVUI, Log, u"Social Overlay: Retry initial load after being paused. (account: %s)",
                    *ShortAccount(Account));
            BeginUserSetup(Account);
        }
        else if (Context->RecordedDisplaySettings.IsSet() &&
                 Context->RecordedDisplaySettings.GetValue().Visible.IsSet() &&
                 Context->RecordedDisplaySettings.GetValue().Visible.GetValue())
        {
            TAV_LOG(LogTAVUI, Log, u"Social Overlay: Showing after being paused. (account: %s)",
                    *ShortAccount(Account));
            const FSocialOverlayDisplayRequest Recorded = Context->RecordedDisplaySettings.GetValue();
            ApplyDisplaySettings(Account, Recorded, [](TAV_EResult) {});
        }
        else
        {
            TAV_LOG(LogTAVUI, Log, u"Social Overlay: Still hidden after being paused. (account: %s)",
                    *ShortAccount(Account));
        }
    }
}

FSocialOverlayBrowserState* FSocialOverlayJavascript::FindBrowserState(const FSocialOverlayUserState& Context)
{
    FBrowserInstance* Browser =
        Context.BrowserId.IsSet() ? BrowserManager->FindBrowser(Context.BrowserId.GetValue()) : nullptr;
    return static_cast<FSocialOverlayBrowserState*>(GetBrowserContext(Browser));
}

void FSocialOverlayJavascript::RequestVisibilityFor(FVellAccountId Account, const FSocialOverlayUserState& Context,
                                                    bool bVisible, FResultCompletion&& Completion)
{
    FBrowserInstance* Browser = BrowserManager->FindBrowser(Context.BrowserId.GetValue());
    static_cast<FSocialOverlayBrowserState*>(GetBrowserContext(Browser))->AddLoadContinuation(std::move(Completion));
    // The toggle may close the browser; its state is held weakly across it.
    const TWeakPointer<FBrowserContext> Weak = Browser->Context;
    RequestVisibility(Account, bVisible);
    if (const TSharedPointer<FBrowserContext> Still = Weak.Pin())
        static_cast<FSocialOverlayBrowserState*>(Still.Get())->FirePending();
}

void FSocialOverlayJavascript::ShowOverlay(FVellAccountId Account, FResultCompletion&& Completion)
{
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
    {
        TAV_LOG(LogTAVUI, Error, u"ShowSocialOverlay() called on unknown account (%s).", *ShortAccount(Account));
        Completion(TAV_NotFound);
        return;
    }
    if (IsPaused())
    {
        TAV_LOG(LogTAVUI, Log,
                u"ShowSocialOverlay() called while paused.  Recording to allow the event to be processed when "
                u"unpaused.");
        Context->bShowRequested = true;
        Completion(TAV_AlreadyPending);
        return;
    }
    if (!Context->UrlInfo.IsSet() || !FindBrowserState(*Context))
    {
        TAV_LOG(LogTAVUI, Warning,
                u"ShowSocialOverlay() called without an existing browser instance.  Recording to allow the event to be "
                u"processed when the browser exists.");
        Context->bShowRequested = true;
        Completion(TAV_AlreadyPending);
        return;
    }
    TAV_LOG(LogTAVUI, Log, u"ShowSocialOverlay() called with existing browser instance.  Pushing state to overlay.");
    RequestVisibilityFor(Account, *Context, true, std::move(Completion));
}

void FSocialOverlayJavascript::HideOverlay(FVellAccountId Account, FResultCompletion&& Completion)
{
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
    {
        TAV_LOG(LogTAVUI, Error, u"HideSocialOverlay() not processed because the account is unknown.");
        Completion(TAV_NotFound);
        return;
    }
    TAV_LOG(LogTAVUI, Log, u"HideSocialOverlay() clearing.");
    Context->bShowRequested = false;
    if (!FindBrowserState(*Context))
    {
        TAV_LOG(LogTAVUI, Log, u"HideSocialOverlay() called without an existing browser instance. Nothing done.");
        Completion(TAV_Success);
        return;
    }
    TAV_LOG(LogTAVUI, Log, u"HideSocialOverlay() forwarding hide event to overlay.");
    RequestVisibilityFor(Account, *Context, false, std::move(Completion));
}

void FSocialOverlayJavascript::HideOverlayForAllUsers()
{
    TArray<FVellAccountId> Accounts;
    for (auto& Pair : UserContexts)
    {
        Pair.Value.bShowRequested = false;
        Accounts.Add(Pair.Key);
    }
    for (const FVellAccountId& Account : Accounts)
        RequestVisibility(Account, false);
}

void FSocialOverlayJavascript::SetPageReady(FVellAccountId Account)
{
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
        return;
    Context->bPageReady = true;
}

void FSocialOverlayJavascript::HandleHotKeyEvent(FVellAccountId Account, const FSocialOverlayHotKeyEvent& Event)
{
    FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
    {
        TAV_LOG(LogTAVUI, Warning, u"Hot key event ignored because there are no known users.");
        return;
    }
    if (IsPaused())
    {
        TAV_LOG(LogTAVUI, VeryVerbose, u"Hot key event ignored while paused.");
        return;
    }
    if (!Context->bPageReady)
    {
        TAV_LOG(LogTAVUI, VeryVerbose, u"Hot key event skipped but recorded.");
        StoreHotKeyEvent(Account, FSocialOverlayHotKeyEvent());
        if (Event.Pressed.IsSet() && Event.Pressed.GetValue())
            Context->bShowRequested = true;
        return;
    }
    if (Event.Pressed.IsSet() && !Event.Pressed.GetValue() && PayloadTimer <= 0.0f)
    {
        TAV_LOG(LogTAVUI, VeryVerbose, u"Hot key event triggered post of payload data.");
        TickPayload(0.0f);
        Context = UserContexts.Find(Account);
        if (!Context)
            return;
    }
    StoreHotKeyEvent(Account, Event);
    FWideString Note;
    if (Event.Keys.IsSet())
        Note += u"Hotkey Changed;";
    if (Event.Pressed.IsSet())
        Note += Event.Pressed.GetValue() ? u"HotKey Pressed;" : u"HotKey Released;";
    if (!Note.IsEmpty())
        RequestPush(Account, Note);
}

void FSocialOverlayJavascript::StoreHotKeyEvent(FVellAccountId Account, const FSocialOverlayHotKeyEvent& Event)
{
    FSocialOverlayUserContext& User = DocumentContexts.FindOrAdd(Account);
    User.Changes.HotKeyInfo = true;
    if (!User.Documents.HotKeyInfo.IsSet())
    {
        User.Documents.HotKeyInfo = FOverlayHotKeyInfo();
        User.Documents.HotKeyInfo.GetValue().Pressed.Reset();
    }
    FOverlayHotKeyInfo& Info = User.Documents.HotKeyInfo.GetValue();
    if (Event.Keys.IsSet())
        Info.Name = Event.Keys;
    if (Event.Pressed.IsSet())
        Info.Pressed = Event.Pressed;
}

// ---- The owner's accessor ----------------------------------------------------------------------------------------

TSharedPointer<FSocialOverlayJavascript> GetSocialOverlayHost(const FVaveRazidPlatform& Platform)
{
    const TSharedPointer<FSocialOverlayOwner> Client = FindSocialOverlayOwner(Platform);
    return Client ? Client->GetSocialOverlay() : TSharedPointer<FSocialOverlayJavascript>();
}
} // namespace Vell::Tarnwick
