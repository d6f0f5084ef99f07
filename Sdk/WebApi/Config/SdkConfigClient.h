/// \file FSDKConfigClient: fetches the remote SDK configuration (platform document, then product
/// documents every 300 to 360 seconds), merges it into the SDK configuration file and keeps every service's base
/// URL and retry policy current; and its two update tasks.
#pragma once

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/Runtime/ServiceConfig.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"

#include <memory>

enum class ESDKConfigState : uint8
{
    None = 0,
    PlatformLoaded = 1,
    ProductLoaded = 2,
};

enum class EUpdateTimerState : uint32
{
    Due = 0,
    InFlight = 1,
    Scheduled = 2,
};

// The component "SDKConfigClient" (service "SDKConfig"). Everything runs on the game thread inside the platform
// tick, except the server clock offset, which any thread may read.
class FSDKConfigClient final : public FHttpCompomentCommon,
                               public FServiceConfigSource,
                               public TSharedSelf<FSDKConfigClient>
{
public:
    using FUpdateResult = TWebResult<FSDKConfigModel>;

    FSDKConfigClient();
    ~FSDKConfigClient() override;

    // ---- The client's interface ------------------------------------------------------------------------------
    void RegisterComponent(const TSharedPointer<FSdkComponent>& Component) override;
    bool GetServiceConfig(const FWideString& ServiceName,
                          const TSharedPointer<FHttpComponentInterface>& Component) override;
    ESDKConfigState GetState() const { return State; }
    bool IsReady() const { return State != ESDKConfigState::None; }
    bool IsProductConfigLoaded() const override { return State == ESDKConfigState::ProductLoaded; }
    bool IsClientRemoteDataDisabled(const FWideString& Name) const;
    bool IsServiceRemoteDataDisabled(const FWideString& Name) const;
    void RequestUpdate();
    void UpdatePlatformConfig();
    void UpdateProductConfig();

    // ---- Component -----------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    // The reload hook: the two switch lists are read again.
    void UpdateConfiguration() override { ReadRemoteDataSwitches(); }
    FWideString GetName() const override { return u"SDKConfigClient"; }

    // ---- Update completions (the tasks' completions, through the client's weak reference) ----------------------
    void OnPlatformUpdateComplete(const FUpdateResult& Result);
    void OnProductUpdateComplete(const FUpdateResult& Result);

    // ---- Document application --------------------------------------------------------------------------------
    void ApplyConfigData(const FSDKConfigModel& Document);
    bool ApplyClientData(const FSDKConfigModel& Document);
    void ApplyServicesData(FJsonMemberMap Services);
    void ApplyServiceUrls(const FWideString& Name, const FJsonVariant& Entry, FServiceConfig& Record);
    void ApplyRetrySettings(const FWideString& ConfigName);
    void ApplyRetrySettingsToAll();
    void ReadRemoteDataSwitches();
    FWideString ReadLocalServiceValue(const FWideString& Name, const FWideString& Key) const;

    // ---- State tests read --------------------------------------------------------------------------------------
    int64 GetWatermark() const { return Watermark; }
    EUpdateTimerState GetTimerState() const { return TimerState; }
    float GetCountdown() const { return Countdown; }
    const FBackoffTimer& GetBackoffTimer() const { return Backoff; }
    TSharedPointer<FServiceConfig> FindServiceRecord(const FWideString& ConfigName) const;
    const FJsonMemberMap& GetPendingServices() const { return PendingServices; }
#if TAV_TEST_SEAMS
    // Tests: the readiness the task manager sees, with no further fetching.
    void SetStateForTesting(ESDKConfigState InState)
    {
        State = InState;
        TimerState = EUpdateTimerState::Scheduled;
        Countdown = 1.0e9f;
    }
#endif

    // Seconds the server's clock is ahead of the local one, from the last product answer's "Date" header.
    static int64 GetServerClockOffsetSeconds();
    static void SetServerClockOffsetSeconds(int64 Seconds);

private:
    void OnPlatformUpdateFailed(TAV_EResult Code);
    void OnProductUpdateFailed(TAV_EResult Code);
    void ScheduleNextSDKConfigDataUpdate();
    void ReloadRegisteredComponents();
    void EndTasksWaitingForSDKConfig(TAV_EResult Code);
    void WriteClientSections(const FJsonMemberMap& Client, FConfigFileData& Destination);
    void RecordUsage(const char16_t* ApiName, bool bSuccess) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<FWideString, TSharedPointer<FSdkComponent>> RegisteredComponents;
    ESDKConfigState State = ESDKConfigState::None;
    FBackoffTimer Backoff;
    EUpdateTimerState TimerState = EUpdateTimerState::Due;
    float Countdown = 0.0f;
    int64 Watermark = 0;
    float Elapsed = 0.0f;

    THashMap<FWideString, TSharedPointer<FServiceConfig>> ServiceRecords;
    FJsonMemberMap PendingServices;
    TArray<FWideString> ClientRemoteDataDisabled;
    TArray<FWideString> ServiceRemoteDataDisabled;
    std::unique_ptr<FConfigFileData> BaselineConfig;
    std::unique_ptr<FConfigFileData> RemoteConfig;
    bool bGameDevEnvironment = false;
};

// The platform document's task: basic-auth queue, keyed by the platform's Basic value.
class FSDKConfigPlatformUpdateTask final
    : public TKeyedTask<TWebOperationTask<FSDKConfigModel, ESendForm::AuthorizationAfterDefaults>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FSDKConfigModel, ESendForm::AuthorizationAfterDefaults>, FWideString>;
    FSDKConfigPlatformUpdateTask(FWideString Key, TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : FBase(std::move(Key), std::move(InOwner), std::move(InCompletion))
    {
    }
    bool WaitsForSdkConfig() const override { return false; }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FSDKConfigPlatformUpdateTask"; }
    void OnRequestComplete(TWebResult<FSDKConfigModel>& Outcome);
};

// The product document's task: Connect client-auth queue, sent with the watermark as "If-None-Match".
class FSDKConfigProductUpdateTask final : public TWebOperationTask<FSDKConfigModel>
{
public:
    FSDKConfigProductUpdateTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString InWatermark,
                                FCompletion&& InCompletion)
        : TWebOperationTask(std::move(InOwner), std::move(InCompletion)), WatermarkText(std::move(InWatermark))
    {
    }
    bool WaitsForSdkConfig() const override { return false; }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FSDKConfigProductUpdateTask"; }
    void OnRequestComplete(TWebResult<FSDKConfigModel>& Outcome);

private:
    FWideString WatermarkText;
};

// The configuration text of a document value: numbers and booleans as text, strings escaped; empty for null,
// objects and arrays (not written).
FWideString JsonValueToConfigText(const FJsonVariant& Value);
// Every distinct key of every section of Source replaces that key's values in Destination.
void MergeConfigFile(const FConfigFileData& Source, FConfigFileData& Destination);
