/// \file FVaveRazidPlatform, the platform object: options and creation, tick and shutdown, components and their
/// registration, accessors, statuses and listeners, and the integrated platforms.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/StaticTypeId.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/DesktopCrossplay.h"
#include "Sdk/Platform/IntegratedPlatformInterface.h"
#include "Sdk/Platform/PlatformConfig.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/PlatformTaskCycle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "tav_platform.h"
#include "tav_result.h"

#include <atomic>

class FComponentFactory;
class FHttpComponentInterface;
class FHttpRequestInterface;
class FHttpRetryManager;
namespace Vell::Tarnwick
{
class IIntegratedPlatform;
class IIntegratedIdentity;
class FIntegratedPlatformOptionsContainer;
class FIntegratedPlatformOptionsRecord;
} // namespace Vell::Tarnwick
class FTaskManager;
struct FComponentRegistration;
template <typename InfoType> struct TCompletionClosureSource;

// The engine core's frame counter: one more per platform tick.
extern std::atomic<uint64> GFrameCounter;

// The locale-change event of the shared lookup object: published with the new override locale code.
struct FLocaleChangedEvent
{
    using FSignature = void(const FWideString& LocaleCode);
};

// One platform of the game: owns its configuration, components, task manager and HTTP retry manager. Held through
// TSharedPointer (the game's 16-byte handle holds one reference; components hold it weakly). Everything runs on the
// game thread, except EnqueueCallback. Several platforms may exist at once.
class FVaveRazidPlatform : public FIntegratedPlatformInterface, public TSharedSelf<FVaveRazidPlatform>
{
public:
    TAV_SDK_HEAP_OBJECT

    // Takes ownership of the factory (null: the platform makes its own).
    explicit FVaveRazidPlatform(FComponentFactory* InFactory = nullptr);
    ~FVaveRazidPlatform() override;

    // ---- Creation, tick and shutdown ---------------------------------------------------------------------------
    // Validates the options and creates everything; false after the reason was logged (the caller then shuts down).
    virtual bool Init(const FWideString& ProductName, const FWideString& ProductVersion, int32 CallingLanguage,
                      const TAV_Platform_Options* Options);
    virtual void Tick();
    // Idempotent: a second run only opens and closes its scope.
    virtual void Shutdown();

    // ---- Service lookups ---------------------------------------------------------------------------------------
    virtual TSharedPointer<FHttpRequestInterface> CreateRetryHttpRequest(const FWideString& ServiceName,
                                                                         const FWideString& OperationName);
    virtual FWideString GetBaseURL(const FWideString& ServiceName, const FWideString& OperationName);
    virtual TSharedPointer<FHttpRequestInterface> CreateHttpRequest(const FWideString& ServiceName,
                                                                    const FWideString& OperationName);
    virtual const FWideString& GetUserAgent() const { return UserAgent; }
    virtual TSharedPointer<FVaveRazidPlatform> GetSharedPlatform() { return PinSelf(); }
    virtual void RecordHttpRetryMetric(const FWideString& ServiceName, const FWideString& OperationName);
    virtual void RecordHttpCompleteMetric(const FWideString& ServiceName, const FWideString& OperationName,
                                          int32 HttpStatusCode, const FWideString& StatusText,
                                          const FWideString* RequestProperties, const FWideString* ResponseProperties);

    // ---- Components ----------------------------------------------------------------------------------------------
    // A new reference to the platform's component of class T; empty when it was not made (or failed, or is gone).
    template <typename T> TSharedPointer<T> GetComponent() const
    {
        const FComponentSlot* Slot = FindSlot(TComponentTypeIndex<T>::Get());
        return Slot ? Slot->As<T>() : TSharedPointer<T>();
    }
    // The game's interface handle of class T (a live handle of T's table), or null when the slot is empty.
    template <typename T> void* GetInterface()
    {
        FComponentSlot* Slot = FindSlot(TComponentTypeIndex<T>::Get());
        return Slot && *Slot ? Slot->GetGameHandle<T>() : nullptr;
    }
    // The peer-to-peer interface, made on the first call after Init (once; a failure is not retried).
    FComponentSlot* GetP2PInterface();
    // The game's handle of it (a live handle of T's table), else null.
    template <typename T> void* GetP2PHandle()
    {
        FComponentSlot* Slot = GetP2PInterface();
        return Slot ? Slot->GetGameHandle<T>() : nullptr;
    }
    // The integrated-platform interface handle: set from Init to Shutdown, else null.
    TSharedPointer<FIntegratedPlatformInterface>* GetIntegratedPlatformInterface();
    // The game's handle of it (a live handle of FIntegratedPlatformInterface's table), else null.
    void* GetIntegratedPlatformHandle();
    const TArray<TSharedPointer<FSdkComponent>>& GetTickList() const { return TickList; }
    // The slot of a registration table row, by its message name ("AuthClientPtr"); null when unknown.
    const FComponentSlot* FindSlotByName(const char16_t* SlotName) const;

    // ---- Country, locale, cross-play, statuses ------------------------------------------------------------------
    virtual FWideString GetActiveCountryCodeText(FVellAccountId Account);
    virtual TAV_EResult GetActiveCountryCode(FVellAccountId Account, char* OutBuffer, int32* InOutLength);
    virtual FWideString GetActiveLocaleCodeText(FVellAccountId Account);
    virtual TAV_EResult GetActiveLocaleCode(FVellAccountId Account, char* OutBuffer, int32* InOutLength);
    virtual TAV_EResult GetOverrideCountryCode(char* OutBuffer, int32* InOutLength);
    virtual TAV_EResult GetOverrideLocaleCode(char* OutBuffer, int32* InOutLength);
    virtual TAV_EResult SetOverrideCountryCode(const char* CountryCode);
    virtual TAV_EResult SetOverrideLocaleCode(const char* LocaleCode);
    virtual TAV_EResult GetDesktopCrossplayStatus(const TAV_Platform_GetDesktopCrossplayStatusOptions* Options,
                                                  TAV_Platform_DesktopCrossplayStatusInfo* OutStatus);
    virtual TAV_EResult SetApplicationStatus(int32 NewStatus);
    virtual int32 GetApplicationStatus() const { return ApplicationStatus; }
    virtual TAV_EResult SetNetworkStatus(int32 NewStatus);
    virtual int32 GetNetworkStatus() const { return NetworkStatus; }

    // ---- Internal accessors --------------------------------------------------------------------------------------
    bool IsServer() const;
    bool HasAnyFlag(uint64 Mask) const { return (GetFlags() & Mask) != 0; }
    bool HasAllFlags(uint64 Mask) const { return (GetFlags() & Mask) == Mask; }
    uint64 GetFlags() const;
    FWideString GetEnvironment() const;
#if TAV_TEST_SEAMS
    // Tests: the environment name is otherwise fixed at creation.
    void SetEnvironmentForTesting(const FWideString& Name)
    {
        if (Config)
            Config->Environment = Name;
    }
    // Tests: a cache directory the options check would refuse, for the components' own checks.
    void SetCacheDirectoryForTesting(const FWideString& Directory)
    {
        if (Config)
            Config->CacheDirectory = Directory;
    }
#endif
    FWideString GetDefaultEnvironment() const
    {
        return u"Prod";
    }
    FWideString GetClientId() const;
    FWideString GetClientSecret() const;
    FWideString GetProductId() const;
    FWideString GetSandboxId() const;
    FWideString GetDeploymentId() const;
    FWideString GetProductName() const;
    FWideString GetProductVersion() const;
    // "Basic " + Base64 of ClientId ":" ClientSecret, one byte per unit ('?' above 0x7F).
    FWideString GetBasicAuthorization() const;
    int32 GetCallingLanguage() const;
    FWideString GetPlatformName() const
    {
        return PlatformName;
    }
    // The encryption key with the account id's text mixed in by exclusive or; unchanged for an invalid account.
    TArray<uint8> GetUserStorageKey(FVellAccountId Account) const;
    // The same for a product user: the key player data storage encrypts that user's files with.
    TArray<uint8> GetStorageEncryptionKey(FProductUserId User) const;
    const TArray<uint8>& GetEncryptionKey() const;
    TSharedPointer<FNotificationRegistry> GetSharedLookupObject() const
    {
        return SharedLookup;
    }
    FWindowsModuleLoader* GetModuleLoader() const
    {
        return ModuleLoader;
    }
    FComponentFactory* GetComponentFactory() const
    {
        return Factory;
    }
    FWindowsFileServices* GetFileServices()
    {
        return &FileServices;
    }
    FWindowsKnownFolders* GetKnownFolders()
    {
        return &KnownFolders;
    }
    TSharedPointer<FWindowsDesktopCrossplay> GetDesktopCrossplayService() const
    {
        return DesktopCrossplay;
    }
    FWideString GetCacheDirectory() const;
    const TOptionalValue<FPlatformRTCOptions>& GetRTCOptions() const;
    // Whether the account's token carries the scope bits of Permission (4: "presence"); false without Auth.
    bool HasAccountPermission(FVellAccountId Account, int32 Permission) const;
    // The same for the account the product user is logged in with through Connect.
    bool HasAccountScope(FProductUserId User, int32 ScopeBits) const;
    // A condition that a per-call path meets again and again is logged when it starts: true when the bit was clear
    // (the caller logs), and it stays set until the condition ends.
    bool StartLoggedCondition(uint32 Bit) const
    {
        const bool bStarted = (LoggedConditions & Bit) == 0;
        LoggedConditions |= Bit;
        return bStarted;
    }
    void EndLoggedCondition(uint32 Bit) const
    {
        LoggedConditions &= ~Bit;
    }
    // A product user's permission (4: advertise presence) is its linked account's scope of the same bit.
    bool HasProductUserPermission(FProductUserId User, int32 Permission) const;
    double GetPlatformAgeInSeconds() const;
    uint64 GetInitOnlyValue() const
    {
        return Config ? Config->InitOnlyValue : 0;
    }
    // Null before Init and after Shutdown.
    FTaskManager* GetTaskManager() const
    {
        FPlatformTaskCycle* Cycle = TaskCycle.load(std::memory_order_acquire);
        return Cycle ? Cycle->GetManager() : nullptr;
    }
    // Every platform's ticks in the process, never reset (gameplay records carry it).
    static uint64 GetPlatformTickCounter()
    {
        return PlatformTickCounter.load(std::memory_order_relaxed);
    }
    FHttpRetryManager* GetHttpRetryManager() const
    {
        return RetryManager.Get();
    }
    // Any thread: runs Callable on the game thread inside a later tick. Dropped when the task manager is gone.
    void EnqueueCallback(TCallable<void()>&& Callable);

    // ---- Posting results to the game thread (any thread; defined in Sdk/Platform/Tasks/CallbackPosting.h) --------
    // Posts a copy of Completion with Result; the completion later reads the result in place.
    template <typename ResultType>
    void EnqueueResultCallback(const TCallable<void(const ResultType*)>& Completion, ResultType Result);
    // As EnqueueResultCallback, moving the completion (the caller's is left empty).
    template <typename ResultType>
    void QueueDeferredCompletion(TCallable<void(const ResultType*)>&& Completion, ResultType Result);
    // Posts a completion that receives a pointer to its own copy of Code.
    void BindToCallable(TCallable<void(const int32*)>&& Completion, int32 Code);
    // Only for the error result TAV_OperationWillRetry: posts a call of the task's will-retry completion with that
    // result, made with the task pinned at delivery (a task gone by then is skipped). True when it posted.
    template <typename TaskType, typename ResultType>
    bool QueueOperationWillRetryCallback(const ResultType& Result, const TWeakPointer<TaskType>& Task,
                                         TCallable<void(const ResultType*)> TaskType::*WillRetryCompletion);
    // Posts the game's completion function with its callback-info record of type InfoType, filled at delivery
    // while this platform still lives; a platform released by then calls nothing.
    template <typename InfoType>
    void EnqueueCompletionCallback(TCompletionClosureSource<InfoType>&& Source, TAV_EResult ResultCode);
    void AppendPlatformHeartbeatData(FSDKHeartbeatEventData& Data);
    TOptionalValue<FWideString> GetAccountConnectionId(FVellAccountId Account) const;
    void SetAccountConnectionId(FVellAccountId Account, const TOptionalValue<FWideString>& ConnectionId);
    FWideString NewUniqueIdText() const;

    // ---- Listener lists ------------------------------------------------------------------------------------------
    using FApplicationStatusListener = void(int32 Previous, int32 Current, double BackgroundSeconds);
    using FNetworkStatusListener = void(int32 Previous, int32 Current);
    using FRequestFailureListener = void(FVellAccountId User, TAV_EResult Result);
    using FProductUserRequestFailureListener = void(FProductUserId User, TAV_EResult Result);
    using FP2PInterfaceCreatedListener = void();

    uint64 AddApplicationStatusListener(TCallable<FApplicationStatusListener>&& Listener);
    void RemoveApplicationStatusListener(uint64& Id);
    uint64 AddNetworkStatusListener(TCallable<FNetworkStatusListener>&& Listener);
    void RemoveNetworkStatusListener(uint64& Id);
    void BroadcastRequestFailure(FVellAccountId User, TAV_EResult Result);
    uint64 AddRequestFailureListener(TCallable<FRequestFailureListener>&& Listener);
    void RemoveRequestFailureListener(uint64& Id);
    void BroadcastProductUserRequestFailure(FProductUserId User, TAV_EResult Result);
    uint64 AddProductUserRequestFailureListener(TCallable<FProductUserRequestFailureListener>&& Listener);
    void RemoveProductUserRequestFailureListener(uint64& Id);
    void BroadcastP2PInterfaceCreated();
    uint64 AddP2PInterfaceCreatedListener(TCallable<FP2PInterfaceCreatedListener>&& Listener);
    bool RemoveP2PInterfaceCreatedListener(uint64& Id);

    // ---- Integrated platforms (the lookups; the game's operations are the second base's) ------------------------
    const TArray<FInternedName>& GetPreferredPlatforms() const
    {
        return PreferredPlatforms;
    }
    const TArray<TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>>& GetIntegratedPlatforms() const
    {
        return IntegratedPlatforms;
    }
    TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> GetIntegratedPlatform(FInternedName PlatformType) const;
    TOptionalValue<FInternedName> GetPreferredPlatformType() const;
    FInternedName GetPrimaryPlatformTypeName() const;
    FWideString GetPrimaryPlatformTypeText() const;
    TArray<FWideString> GetPreferredPlatformTypeTexts() const;
    uint32 GetOnlinePlatformType(FInternedName PlatformType) const;
    using FIntegratedLoginStatusListener = void(const FIntegratedPlatformAccountId& PlatformUser,
                                                FVellAccountId Account, FProductUserId User, int32 Previous,
                                                int32 Current);
    void BroadcastIntegratedLoginStatusChanged(const FIntegratedPlatformAccountId& PlatformUser, FVellAccountId Account,
                                               FProductUserId User, int32 Previous, int32 Current);
    uint64 AddIntegratedLoginStatusListener(TCallable<FIntegratedLoginStatusListener>&& Listener);
    void RemoveIntegratedLoginStatusListener(uint64& Id);
    // Starts the container's providers and orders them by preference; false at the first provider that fails.
    bool ApplyIntegratedPlatformOptions(const Vell::Tarnwick::FIntegratedPlatformOptionsContainer& Container);

    // ---- Login relays ---------------------------------------------------------------------------------------------
    // What Auth's and Connect's login-status notifications call: every component hears of a real change.
    // Auth's login-status changes reach every component (installed by Init once the components exist).
    void InstallLoginRelays();
    void RelayLoginStatusChanged(FVellAccountId User, int32 Previous, int32 Current);
    void RelayConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current);
    // A component made after users logged in through Connect hears of each such login as a change.
    void ReplayConnectLogins(FSdkComponent& Component);

    bool IsInitialized() const
    {
        return bInitialized;
    }
    uint64 GetHeartbeatHandle() const
    {
        return HeartbeatHandle;
    }

    // ---- Integrated-platform interface ---------------------------------------------------------------------------
    TAV_EResult SetUserLoginStatus(const TAV_IntegratedPlatform_SetUserLoginStatusOptions* Options) override;
    uint64 AddNotifyUserLoginStatusChanged(
        const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions* Options, void* ClientData,
        TGameFunction<TAV_IntegratedPlatform_OnUserLoginStatusChangedCallback> Callback) override;
    void RemoveNotifyUserLoginStatusChanged(uint64 NotificationId) override;
    TAV_EResult
    SetUserPreLogoutCallback(const TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions* Options, void* ClientData,
                             TGameFunction<TAV_IntegratedPlatform_OnUserPreLogoutCallback> Callback) override;
    void ClearUserPreLogoutCallback(const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions* Options) override;
    TAV_EResult
    FinalizeDeferredUserLogout(const TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions* Options) override;
    // The game's pre-logout callback's answer; TAV_ILS... pass-through. Empty handler: nullopt.
    TOptionalValue<int32> CallPreLogoutHandler(const FIntegratedPlatformAccountId& PlatformUser, FVellAccountId Account,
                                               FProductUserId User);

private:
    FComponentSlot* FindSlot(int32 TypeIndex) const;
    int32 OverlayLoadStatus() const;
    void RegisterComponent(const FComponentRegistration& Row);
    void AddToTickList(const TSharedPointer<FSdkComponent>& Component, FDirectTick Direct = {});
    bool RegisterComponents();
    // Hands every component and every registered service to the SDK configuration client.
    void ConnectSdkConfiguration();
    void StartHeartbeat();
    void DeleteTaskManager();
    bool FireHeartbeat();
    void ReleaseSlots();
    template <typename UserType, typename HandlerType>
    void RelayToComponents(UserType User, int32 Previous, int32 Current, HandlerType Handler);
    // The provider, account id and handler that SetUserLoginStatus and FinalizeDeferredUserLogout share; null
    // after the failure's line, with OutResult set.
    TSharedPointer<Vell::Tarnwick::IIntegratedIdentity>
    FindIdentityService(const char* PlatformType, const char* LocalPlatformUserId, bool bNeedsManagedLogin,
                        const char16_t* UnsupportedLine, FIntegratedPlatformAccountId& OutUser, TAV_EResult& OutResult);
    // Binds the provider's identity to the game's pre-logout handler, which it then asks before each logout.
    void BindPreLogoutForwarding(const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider);
    void PlaceIntegratedPlatform(const Vell::Tarnwick::FIntegratedPlatformOptionsRecord& Entry, bool bPreferred,
                                 TArray<FInternedName>& Preferred);

    FComponentFactory* Factory = nullptr;
    TSharedPointer<FPlatformConfig> Config;
    TSharedPointer<FHttpRetryManager> RetryManager;
    // Read by posting threads; Shutdown swaps it out and waits for posts under way before deleting it.
    std::atomic<FPlatformTaskCycle*> TaskCycle{nullptr};
    std::atomic<int32> PostsInFlight{0};
    FWindowsModuleLoader* ModuleLoader = nullptr;
    FWindowsFileServices FileServices;
    FWindowsKnownFolders KnownFolders;
    TSharedPointer<FWindowsDesktopCrossplay> DesktopCrossplay;
    TSharedPointer<FNotificationRegistry> SharedLookup;
    int32 CreationApiVersion = 0;

    // Sized once at Init to cover every registration row, so slot addresses (interface handles) never move.
    mutable TArray<FComponentSlot> Slots;
    TArray<TSharedPointer<FSdkComponent>> TickList;
    // In TickList's order, how a frame without the game's scope hooks ticks each entry: directly (its class's Tick,
    // without reading its vtable) or through FSdkComponent; an entry whose tick only opens and closes its scope has
    // none. A dense array: the frame leaves the components' memory alone but for what their ticks read.
    TArray<FDirectTick> TickTargets;
    // Component ticks under way (a shutdown may run inside one), and what a shutdown removed meanwhile.
    int32 TickingDepth = 0;
    TArray<TSharedPointer<FSdkComponent>> ReleasedWhileTicking;
    THashMap<FWideString, TSharedPointer<FHttpComponentInterface>> ServiceRegistry;
    bool bP2PAttempted = false;
    TSharedPointer<FIntegratedPlatformInterface> SelfInterface;
    FComponentSlot SelfInterfaceHandle; // only its game handle is used

    TArray<TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>> IntegratedPlatforms;
    TArray<FInternedName> PreferredPlatforms;
    THashMap<FInternedName, uint32> OnlinePlatformTypes;
    TPlatformListenerList<FIntegratedLoginStatusListener> IntegratedLoginStatusListeners;
    TCallable<int32(const FIntegratedPlatformAccountId&, FVellAccountId, FProductUserId)> PreLogoutHandler;

    uint64 AuthLoginNotificationId = 0;
    uint64 ConnectLoginNotificationId = 0;
    FWideString PlatformName;
    FWideString UserAgent;

    int32 ApplicationStatus = TAV_AS_Foreground;
    int32 NetworkStatus = TAV_NS_Online;
    TPlatformListenerList<FApplicationStatusListener> ApplicationStatusListeners;
    TPlatformListenerList<FNetworkStatusListener> NetworkStatusListeners;
    TPlatformListenerList<FRequestFailureListener> RequestFailureListeners;
    TPlatformListenerList<FProductUserRequestFailureListener> ProductUserRequestFailureListeners;
    TPlatformListenerList<FP2PInterfaceCreatedListener> P2PInterfaceCreatedListeners;
    THashMap<const void*, FWideString> AccountConnectionIds;
    mutable uint32 LoggedConditions = 0;

    double LastTickTime = -1.7976931348623157e308;
    int32 TickCount = 0;
    static inline std::atomic<uint64> PlatformTickCounter{0};
    FCalendarTime LastTickUtc;
    uint64 HeartbeatHandle = 0;
    double LastHeartbeatTime = 0.0;
    double InitTime = 0.0;
    bool bInitialized = false;
};

// TAV_Platform_Create's work after its library check: a new platform, or empty after Init failed (the platform is
// then shut down and dropped).
TSharedPointer<FVaveRazidPlatform> CreatePlatform(const FWideString& ProductName, const FWideString& ProductVersion,
                                                  int32 CallingLanguage, const TAV_Platform_Options* Options);

// The cross-play status for an overlay load status (1 loaded; 3 to 5 disabled; 6 not installed; 7 trust check
// failed; any other a failed load), with its Verbose line.
int32 DesktopCrossplayStatusFromOverlay(int32 OverlayLoadStatus);

// The options check of TAV_Platform_Create: TAV_Success, or the first failure after its log line.
TAV_EResult ValidatePlatformOptions(const TAV_Platform_Options* Options);

// Set named flag bits joined with "+", "None" when none is set.
FWideString PlatformFlagsToString(uint64 Flags);
