/// \file The Steam provider and its identity service.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamFriends.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamMatchmaking.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamPermissions.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"

namespace Vell::Tarnwick
{
namespace
{
// The logged-on Steam user's id, or why there is none.
TVariantValue<uint64, TAV_EResult> LoggedOnSteamId(const TSharedPointer<FIntegratedSteam>& Provider)
{
    // A provider that is gone and a missing user interface both give TAV_InvalidState, while a
    // runtime without a logged-on user gives TAV_InvalidAuth, so a caller can tell "not running"
    // from "not logged on".
    SteamAbi::FInterface* User = Provider ? Provider->GetSteamUser() : nullptr;
    if (User == nullptr)
        return TAV_EResult(TAV_InvalidState);
    if (!SteamAbi::Slot<SteamAbi::FUserLoggedOn>(User, SteamAbi::UserSlotLoggedOn)(User))
        return TAV_EResult(TAV_InvalidAuth);
    const uint64 SteamId = SteamAbi::Slot<SteamAbi::FUserGetSteamId>(User, SteamAbi::UserSlotGetSteamId)(User);
    // The number is tried as a platform account id first, because callers build a local user from
    // it without checking it again.
    if (!SteamAccountIdOf(SteamId).IsValid())
        return TAV_EResult(TAV_NotFound);
    return SteamId;
}
} // namespace

// ---- Identity ---------------------------------------------------------------------------------------------------

TAV_EResult FIntegratedSteamIdentity::Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider)
{
    InitializeBase(InProvider);
    SteamProvider = StaticCastSharedPointer<FIntegratedSteam>(InProvider);
    // Clears what an earlier Initialize registered before registering anew.
    DropCallbacks();
    // The registration holds this object as a plain pointer and does not keep it alive, so
    // DropCallbacks has to run before the service is destroyed.
    ServersConnected.Emplace().Register(SteamAbi::CallbackServersConnected, this,
                                        [](void* Owner, const void*)
                                        { static_cast<FIntegratedSteamIdentity*>(Owner)->SyncSteamLocalUser(); });
    ServersDisconnected.Emplace().Register(
        SteamAbi::CallbackServersDisconnected, this,
        [](void* Owner, const void*) { static_cast<FIntegratedSteamIdentity*>(Owner)->OnSteamServersDisconnected(); });
    // Steam may have connected before the callback was registered, and then no connect event would
    // follow, so the login is read once by hand. Finding no logged-on user does not fail the
    // start.
    SyncSteamLocalUser();
    return TAV_Success;
}

// Runs at start and on each connect. It can be repeated freely: a known user is reused and a
// logged-in one is left alone.
void FIntegratedSteamIdentity::SyncSteamLocalUser()
{
    const TVariantValue<uint64, TAV_EResult> SteamId = LoggedOnSteamId(SteamProvider.Pin());
    const uint64* Number = SteamId.GetIf<0>();
    if (Number == nullptr)
        return;
    const FIntegratedPlatformAccountId Account = SteamAccountIdOf(*Number);
    TSharedPointer<FLocalPlatformUser> User = FindLocalUser(Account);
    if (!User)
    {
        TVariantValue<TSharedPointer<FLocalPlatformUser>, TAV_EResult> Made = GetOrCreateLocalUser(Account);
        if (Made.GetIf<0>() == nullptr)
            return;
        User = *Made.GetIf<0>();
    }
    // Status 0 is the logged-out state here. Testing it keeps a second connect event from
    // reporting the same login twice.
    if (User->GetPlatformLoginStatus() == 0)
        HandleLocalUserLoggedIn(User);
}

void FIntegratedSteamIdentity::OnSteamServersDisconnected()
{
    // Works on a copy, because a logout may change the list of local users while the loop is
    // running.
    for (const TSharedPointer<FLocalPlatformUser>& User : CopyLocalUsers())
    {
        // Users already at status 0 are skipped, so a repeated disconnect does not log them out
        // again. The true argument allows the logout to be deferred.
        if (User->GetPlatformLoginStatus() != 0)
            HandleLocalUserLoggedOut(User, true);
    }
}

TVariantValue<TSharedPointer<FLocalPlatformUser>, TAV_EResult>
FIntegratedSteamIdentity::GetOrCreateLocalUser(const FIntegratedPlatformAccountId& User)
{
    // A user already listed is returned without asking Steam, so the lookup still works after
    // Steam has logged off.
    if (TSharedPointer<FLocalPlatformUser> Found = FindLocalUser(User))
        return Found;
    const TVariantValue<uint64, TAV_EResult> SteamId = LoggedOnSteamId(SteamProvider.Pin());
    if (const TAV_EResult* Refused = SteamId.GetIf<1>())
        return *Refused;
    // An id held in some other form than a number is refused like a foreign one. With Steam logged
    // on as 10, a request for 11 gets TAV_InvalidAuth and a request for 10 is added.
    const uint64* Requested = User.Value.GetIf<1>();
    if (Requested == nullptr || *Requested != *SteamId.GetIf<0>())
        return TAV_EResult(TAV_InvalidAuth);
    return AddLocalUser(SteamAccountIdOf(*Requested));
}

// Resetting an empty slot does nothing, so Initialize, PreShutdown and Shutdown can each call this
// in any order.
void FIntegratedSteamIdentity::DropCallbacks()
{
    ServersConnected.Reset();
    ServersDisconnected.Reset();
}

void FIntegratedSteamIdentity::PreShutdown()
{
    // The logout comes first, while the service still holds its callbacks and its link to the
    // provider.
    LogOutAllUsers();
    DropCallbacks();
    SteamProvider.Reset();
}

void FIntegratedSteamIdentity::Shutdown()
{
    // A failed provider start skips PreShutdown; the runtime must not keep objects of a service that is going.
    DropCallbacks();
    SteamProvider.Reset();
    FIntegratedBaseIdentity::Shutdown();
}

// ---- Provider ---------------------------------------------------------------------------------------------------

FInternedName FIntegratedSteam::GetPlatformType() const
{
    return GetSteamPlatformType();
}

bool FIntegratedSteam::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    // The pointer is passed here before it is moved into the base call. In the other order this
    // call could receive an empty pointer.
    SetPlatform(InPlatform);
    return FIntegratedPlatformBase::Init(std::move(InPlatform));
}

void FIntegratedSteam::PreShutdown()
{
    // The services' goodbyes go to the runtime (rich presence cleared, users logged out), which is finalised at exit.
    if (State == EIntegratedSteamState::ServicesReady && !FPlatformProcess::IsExiting())
    {
        for (const TSharedPointer<IIntegratedService>& Service : AllServices)
            Service->PreShutdown();
    }
}

void FIntegratedSteam::Tick(float DeltaSeconds)
{
    // Services are ticked only after all of them have initialised, so a half-started or failed
    // provider does nothing here.
    if (State != EIntegratedSteamState::ServicesReady)
        return;
    // The runtime's callbacks are pumped here only if the options hand the library to the SDK.
    // They run before the services tick, so the services see this frame's events.
    if (HasAllFlags(IntegratedPlatformFlagLibraryManagedBySDK))
        RunCallbacks();
    for (const TSharedPointer<IIntegratedService>& Service : AllServices)
        Service->Tick(DeltaSeconds);
}

// Starts in stages: options, library path, runtime, services. Each stage needs the one before it,
// and a failure at any of them ends in the Failed state with that stage's result code.
TAV_EResult FIntegratedSteam::Initialize(const TSharedPointer<const FIntegratedPlatformOptionsRecord>& InOptions)
{
    Options = InOptions;
    Flags = InOptions ? InOptions->Flags : 0;
    // The cast gives null for missing options as well as for a record of another type, so the one
    // test below covers both.
    const auto* Steam = dynamic_cast<const FIntegratedSteamOptionsRecord*>(InOptions.Get());
    SetSteamOptions(Steam);
    if (Steam == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Integrated Platform Steam failed to initialize due to invalid options.");
        State = EIntegratedSteamState::Failed;
        return TAV_NotConfigured;
    }
    if (const TAV_EResult Path = GetRuntimeLibraryPath(RuntimeLibraryPath); Path != TAV_Success)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Integrated Platform Steam failed to get runtime library path.");
        State = EIntegratedSteamState::Failed;
        return Path;
    }
    if (const TAV_EResult Loaded = GetSteamworksSDK(); Loaded != TAV_Success)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Integrated Platform Steam failed to get steamworks sdk.");
        // Must come before the state is set to Failed, since Shutdown returns at once in that
        // state and would not release the runtime.
        Shutdown();
        State = EIntegratedSteamState::Failed;
        return Loaded;
    }
    if (const TAV_EResult Started = InitializeServices(); Started != TAV_Success)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Integrated Platform Steam failed to initialize.");
        // A missing interface leaves the state at RuntimeReady, so the runtime is released here. A
        // service that failed has already caused a shutdown and set Failed, and this call then
        // returns at once.
        Shutdown();
        State = EIntegratedSteamState::Failed;
        return Started;
    }
    TAV_LOG(LogTAVIntegratedPlatform, Log, u"Integrated Platform Steam Initialized");
    return TAV_Success;
}

TAV_EResult FIntegratedSteam::CreateServices()
{
    // Services are initialised in the order they are added and shut down in reverse. Identity goes
    // first because the friends service looks up its local users there.
    AllServices.Add(MakeShared<FIntegratedSteamIdentity>());
    AllServices.Add(MakeShared<FIntegratedSteamFriends>());
    // With this flag the list holds three services instead of four, so code must not rely on a
    // fixed index into it.
    if (!HasAllFlags(IntegratedPlatformFlagNoMatchmakingService))
        AllServices.Add(MakeShared<FIntegratedSteamMatchmaking>());
    AllServices.Add(MakeShared<FIntegratedSteamPermissions>());
    return TAV_Success;
}

TAV_EResult FIntegratedSteam::InitializeServices()
{
    // A second call counts as success and leaves the existing services alone, rather than adding
    // another set to the list.
    if (State == EIntegratedSteamState::ServicesReady)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Warning, u"InitializeServices already initialized");
        return TAV_Success;
    }
    if (State != EIntegratedSteamState::RuntimeReady)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"InitializeServices not waiting for steam initialize, instead state is %d", int32(State));
        return TAV_UnexpectedError;
    }
    struct FNeeded
    {
        // A pointer to the getter lets one loop fetch each interface and pair it with its own log
        // line. The loop runs before CreateServices, so a missing interface leaves no services to
        // undo.
        SteamAbi::FInterface* (FSteamClient::*Getter)();
        const char16_t* Line;
    };
    const FNeeded Needed[] = {
        {&FSteamClient::GetSteamFriends, u"InitializeServices steam friends interface is nullptr"},
        {&FSteamClient::GetSteamUser, u"InitializeServices steam user interface is nullptr"},
        {&FSteamClient::GetSteamApps, u"InitializeServices steam apps interface is nullptr"},
        {&FSteamClient::GetSteamUtils, u"InitializeServices steam utils interface is nullptr"},
    };
    for (const FNeeded& Interface : Needed)
    {
        if ((this->*Interface.Getter)() == nullptr)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"%s", Interface.Line);
            return TAV_NotConfigured;
        }
    }
    CreateServices();
    // Registered with a plain pointer to this provider; Shutdown unregisters it before the runtime
    // is released.
    OverlayActivated.Register(SteamAbi::CallbackOverlayActivated, this, &FIntegratedSteam::OnOverlayActivated);
    const TSharedPointer<IIntegratedPlatform> Self = StaticCastSharedPointer<IIntegratedPlatform>(PinSelf());
    const TSharedPointer<FVaveRazidPlatform> Pinned = FIntegratedPlatformBase::Platform.Pin();
    for (int32 Index = 0; Index < AllServices.Num(); ++Index)
    {
        const TSharedPointer<IIntegratedService> Service = AllServices[Index];
        // Kept for the error lines, which are written after Shutdown has emptied the list.
        const int32 Type = int32(Service->GetType());
        if (!Service->Init(Pinned))
        {
            // Shuts down every service in the list, including later ones that were not initialised
            // yet. If the second of four fails, the third and fourth still get Shutdown, so a
            // service's Shutdown must cope without a prior Initialize.
            Shutdown();
            State = EIntegratedSteamState::Failed;
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"Failed to initialize steam service(%d) during base init", Type);
            return TAV_UnexpectedError;
        }
        if (const TAV_EResult Result = Service->Initialize(Self); Result != TAV_Success)
        {
            Shutdown();
            State = EIntegratedSteamState::Failed;
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"Failed to initialize steam service(%d) %s", Type,
                    *ResultCodeToWideString(Result));
            return Result;
        }
    }
    State = EIntegratedSteamState::ServicesReady;
    bServicesInitialized = true;
    TAV_LOG(LogTAVIntegratedPlatform, Log, u"Steam Services now initialized");
    return TAV_Success;
}

void FIntegratedSteam::Shutdown()
{
    // Nothing is torn down in these two states, which makes repeated calls harmless but also means
    // Failed may only be set after the teardown.
    if (State == EIntegratedSteamState::Failed || State == EIntegratedSteamState::NotInitialized)
        return;
    bServicesInitialized = false;
    while (AllServices.Num() > 0)
    {
        // Taken off the end of the list before its Shutdown runs, so the list no longer offers a
        // service that is going down.
        TSharedPointer<IIntegratedService> Service = std::move(AllServices.Last());
        AllServices.Pop();
        Service->Shutdown();
        // The local pointer accounts for one reference. A higher count means someone else still
        // holds the service, which is logged but does not stop the shutdown.
        if (Service.GetSharedCount() != 1)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Warning,
                    u"IntegratedSteam: AllServices[Type: %d] was dangling at shutdown!", int32(Service->GetType()));
        }
    }
    OverlayActivated.Unregister();
    State = EIntegratedSteamState::NotInitialized;
    // Comes last, because the services and the overlay registration above still use the runtime
    // while they are being undone.
    ReleaseRuntime();
}

void FIntegratedSteam::OnOverlayActivated(void* Owner, const void* Payload)
{
    // The first payload byte tells whether the overlay is open: 1 broadcasts true, 0 broadcasts
    // false.
    static_cast<FIntegratedSteam*>(Owner)->BroadcastPlatformOverlay(*static_cast<const uint8*>(Payload) != 0);
}

void FIntegratedSteam::ShowProfileUI(FVellAccountId, const FIntegratedPlatformAccountId& Target)
{
    SteamAbi::FInterface* Friends = GetSteamFriends();
    if (Friends == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Integrated Platform Steam: ShowProfileUI: failed to get the friends service.");
        return;
    }
    if (!Target.IsValid() || Target.PlatformType != GetSteamPlatformType())
    {
        TAV_LOG(LogTAVIntegratedPlatform, Warning, u"Integrated Platform Steam: ShowProfileUI: invalid target user.");
        return;
    }
    // An account can be valid and of the Steam type yet not hold a number, and the overlay call
    // needs the number.
    const uint64* Number = Target.Value.GetIf<1>();
    if (Number == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Integrated Platform Steam: ShowProfileUI: unable to get CSteamID for %s", *Target.ToLogString());
        return;
    }
    SteamAbi::Slot<SteamAbi::FFriendsActivateGameOverlayToUser>(
        Friends, SteamAbi::FriendsSlotActivateGameOverlayToUser)(Friends, "steamid", *Number);
}

bool CreateIntegratedSteam(FInternedName PlatformType, TSharedPointer<IIntegratedPlatform>& Out)
{
    // For another type Out is left as it was, so the caller must look at the return value first.
    if (!(PlatformType == GetSteamPlatformType()))
        return false;
    Out = MakeShared<FIntegratedSteam>();
    return true;
}
} // namespace Vell::Tarnwick
