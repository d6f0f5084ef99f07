/// \file The SDK configuration client: update timing, the two update tasks, document application, service records
/// and retry policies.
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Containers/HashSet.h"
#include "Core/LogOutput/LogSuppression.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/CalendarTime.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<int64> GServerClockOffsetSeconds{0};

// Settings a document must never change: they decide where the SDK may connect and how it trusts peers.
bool IsLocalOnlySection(const FWideString& Section)
{
    return Section.EqualsIgnoreCase(u"SSL") || Section.EqualsIgnoreCase(u"/Script/Engine.NetworkSettings") ||
           Section.EqualsIgnoreCase(u"LwsWebSocket");
}

bool IsLocalOnlyKey(const FWideString& Section, const FWideString& Key)
{
    if (Section.EqualsIgnoreCase(u"HTTP"))
        return Key.EqualsIgnoreCase(u"AllowedDomains") || Key.EqualsIgnoreCase(u"bUseNullHttp") ||
               Key.EqualsIgnoreCase(u"bEnableHttp") || Key.EqualsIgnoreCase(u"HttpProxyAddress");
    if (Section.EqualsIgnoreCase(u"SDKConfigClient"))
        return Key.EqualsIgnoreCase(u"ClientRemoteDataDisabled") || Key.EqualsIgnoreCase(u"ServiceRemoteDataDisabled");
    return false;
}

// A document's URL is used only when it is https and its host passes the HTTP module's allow list.
bool IsAcceptableRemoteUrl(const FWideString& Url)
{
    if (Url.Len() < 8 || !FWideString::EqualsIgnoreCase(*Url, 8, u"https://", 8))
        return false;
    const FHttpService* Service = FHttpService::Get();
    return Service && Service->IsDomainAllowed(Url);
}

// The lobby socket carries the user's bearer token in its upgrade: a document may name it only as wss on an allowed
// host.
bool IsRefusedRemoteSocketUrl(const FWideString& Section, const FWideString& Key, const FJsonVariant& Value)
{
    if (!Section.EqualsIgnoreCase(u"LobbyClient") || !Key.EqualsIgnoreCase(u"LobbySocketURL"))
        return false;
    const FWideString* Url = Value.GetString();
    if (!Url || Url->Len() < 6 || !FWideString::EqualsIgnoreCase(**Url, 6, u"wss://", 6))
        return true;
    const FHttpService* Service = FHttpService::Get();
    return !Service || !Service->IsDomainAllowed(*Url);
}

bool ContainsCaseless(const TArray<FWideString>& List, const FWideString& Name)
{
    for (const FWideString& Entry : List)
    {
        if (Entry.EqualsIgnoreCase(Name))
            return true;
    }
    return false;
}

// Ends every task of the list that waits for the configuration and moves the ones that ended to Destination.
template <typename ActionType> void EndWaitingTasks(FTaskList& List, FTaskList& Destination, ActionType&& Action)
{
    FTaskList::FNode* Node = List.GetHead();
    while (Node)
    {
        FTaskList::FNode* Next = Node->Next;
        if (Node->Pointer->WaitsForSdkConfig())
        {
            Action(*Node->Pointer);
            List.MoveIfComplete(Node, Destination);
        }
        Node = Next;
    }
}
} // namespace

// ---- Values and files ---------------------------------------------------------------------------------------------

FWideString JsonValueToConfigText(const FJsonVariant& Value)
{
    switch (Value.GetKind())
    {
    case EJsonValueKind::Number:
    {
        const FJsonNumber& Number = *Value.GetNumber();
        if (Number.Kind == EJsonNumberKind::Int64)
            return FWideString::Sprintf(u"%lld", (long long)Number.Int64Value);
        if (Number.Kind == EJsonNumberKind::UInt64)
            return FWideString::Sprintf(u"%llu", (unsigned long long)Number.UInt64Value);
        return FWideString::FromDoubleTrimmed(Number.DoubleValue);
    }
    case EJsonValueKind::Bool:
    {
        bool bValue = false;
        Value.TryGetBool(bValue);
        return bValue ? u"true" : u"false";
    }
    case EJsonValueKind::String:
    {
        const FWideString& Text = *Value.GetString();
        FWideString Out;
        Out.Reserve(Text.Len());
        for (int32 Index = 0; Index < Text.Len(); ++Index)
        {
            const char16_t Unit = Text[Index];
            switch (Unit)
            {
            case u'\\':
                Out += u"\\\\";
                break;
            case u'\n':
                Out += u"\\n";
                break;
            case u'\r':
                Out += u"\\r";
                break;
            case u'\t':
                Out += u"\\t";
                break;
            case u'\'':
                Out += u"\\'";
                break;
            case u'"':
                Out += u"\\\"";
                break;
            default:
                Out.AppendChar(Unit);
                break;
            }
        }
        return Out;
    }
    default:
        return FWideString();
    }
}

void MergeConfigFile(const FConfigFileData& Source, FConfigFileData& Destination)
{
    Source.ForEachSection(
        [&Destination](const FWideString& Name, const FConfigSection& Section)
        {
            FConfigSection* Target = Destination.FindOrAddSection(Name);
            if (!Target)
                return;
            THashSet<FInternedName> Seen;
            TArray<FWideString> Values;
            for (const auto& Pair : Section)
            {
                if (Seen.Contains(Pair.Key))
                    continue;
                Seen.Add(Pair.Key);
                Section.GetValues(Pair.Key, Values);
                Target->RemoveAllOf(Pair.Key);
                for (const FWideString& Value : Values)
                    Target->AddPair(Pair.Key, Value);
            }
        });
}

int64 FSDKConfigClient::GetServerClockOffsetSeconds()
{
    return GServerClockOffsetSeconds.load(std::memory_order_acquire);
}

void FSDKConfigClient::SetServerClockOffsetSeconds(int64 Seconds)
{
    GServerClockOffsetSeconds.exchange(Seconds, std::memory_order_acq_rel);
}

// ---- Component ----------------------------------------------------------------------------------------------------

FSDKConfigClient::FSDKConfigClient() : FHttpCompomentCommon(u"SDKConfig") {}

FSDKConfigClient::~FSDKConfigClient() = default;

bool FSDKConfigClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FSDKConfigClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    bGameDevEnvironment = InPlatform && InPlatform->GetEnvironment().EqualsIgnoreCase(u"GameDev");
    Backoff.Attempts = 0;
    Backoff.RemainingSeconds = 0.0f;
    Backoff.bHasLimit = false;
    TimerState = EUpdateTimerState::Due;
    BaselineConfig.reset(new FConfigFileData());
    RemoteConfig.reset(new FConfigFileData());
    if (GConfig)
        GConfig->ReadFile(GDefaultConfigFile,
                          [this](const FConfigFileData* File)
                          {
                              if (File)
                                  MergeConfigFile(*File, *BaselineConfig);
                          });
    ReadRemoteDataSwitches();
    return true;
}

void FSDKConfigClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FSDKConfigClient::Shutdown");
    RegisteredComponents.Empty();
    ServiceRecords.Empty();
    BaselineConfig.reset();
    RemoteConfig.reset();
}

void FSDKConfigClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FSDKConfigClient::Tick");
    Elapsed += DeltaSeconds;
    switch (TimerState)
    {
    case EUpdateTimerState::Due:
        Backoff.RemainingSeconds -= DeltaSeconds;
        if (Backoff.Step() == 1)
        {
            if (CheckRateLimit(u"RequestUpdate", true))
                RequestUpdate();
            else
            {
                TAV_LOG(LogTAV, Warning, u"FSDKConfigClient - Too Many Requests!");
            }
        }
        break;
    case EUpdateTimerState::Scheduled:
        Countdown -= DeltaSeconds;
        if (!(Countdown > 0.0f))
        {
            TimerState = EUpdateTimerState::Due;
            Countdown = 0.0f;
        }
        break;
    case EUpdateTimerState::InFlight:
        break;
    }
}

void FSDKConfigClient::RegisterComponent(const TSharedPointer<FSdkComponent>& Component)
{
    if (!Component)
        return;
    const FWideString Name = Component->GetName();
    if (!RegisteredComponents.Find(Name))
        RegisteredComponents.Add(Name, Component);
}

// ---- Updates ------------------------------------------------------------------------------------------------------

void FSDKConfigClient::RequestUpdate()
{
    TimerState = EUpdateTimerState::InFlight;
    if (State == ESDKConfigState::None)
        UpdatePlatformConfig();
    else
        UpdateProductConfig();
}

void FSDKConfigClient::UpdatePlatformConfig()
{
    TAV_LOG(LogTAV, Log, u"Updating Platform SDK Config, Time: %f", double(Elapsed));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        TimerState = EUpdateTimerState::Due;
        return;
    }
    CreateAndQueueTask<FSDKConfigPlatformUpdateTask>(
        [Manager](const TSharedPointer<FSDKConfigPlatformUpdateTask>& Task) { Manager->AddBasicAuthTask(Task); },
        Pinned->GetBasicAuthorization(), Pinned->GetWeakSelf(),
        FSDKConfigPlatformUpdateTask::FCompletion(
            [Weak = GetWeakSelf()](const FUpdateResult* Result)
            {
                if (const TSharedPointer<FSDKConfigClient> Client = Weak.Pin())
                    Client->OnPlatformUpdateComplete(*Result);
            }));
}

void FSDKConfigClient::UpdateProductConfig()
{
    TAV_LOG(LogTAV, Log, u"Updating Product SDK Config, Time: %f", double(Elapsed));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        TimerState = EUpdateTimerState::Due;
        return;
    }
    CreateAndQueueTask<FSDKConfigProductUpdateTask>(
        [Manager](const TSharedPointer<FSDKConfigProductUpdateTask>& Task) { Manager->AddClientAuthTask(Task); },
        Pinned->GetWeakSelf(), FWideString::Sprintf(u"%lld", (long long)Watermark),
        FSDKConfigProductUpdateTask::FCompletion(
            [Weak = GetWeakSelf()](const FUpdateResult* Result)
            {
                if (const TSharedPointer<FSDKConfigClient> Client = Weak.Pin())
                    Client->OnProductUpdateComplete(*Result);
            }));
}

void FSDKConfigClient::OnPlatformUpdateComplete(const FUpdateResult& Result)
{
    if (!Result.IsValue())
    {
        OnPlatformUpdateFailed(Result.GetResultCode());
        return;
    }
    TAV_LOG(LogTAV, Log, u"SDK Config Platform Update Request Successful, Time: %f", double(Elapsed));
    State = ESDKConfigState::PlatformLoaded;
    ApplyConfigData(Result.GetValue());
}

void FSDKConfigClient::OnProductUpdateComplete(const FUpdateResult& Result)
{
    if (!Result.IsValue())
    {
        OnProductUpdateFailed(Result.GetResultCode());
        return;
    }
    TAV_LOG(LogTAV, Log, u"SDK Config Product Update Request Successful, Time: %f", double(Elapsed));
    State = ESDKConfigState::ProductLoaded;
    ApplyConfigData(Result.GetValue());
}

void FSDKConfigClient::RecordUsage(const char16_t* ApiName, bool bSuccess) const
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordApiUsage<FSdkConfigUsageMetrics>(Pinned, FWideString(u"SDKConfigClient"), FWideString(ApiName),
                                               bSuccess ? EUsageOutcome::Success : EUsageOutcome::Failure);
}

void FSDKConfigClient::OnPlatformUpdateFailed(TAV_EResult Code)
{
    RecordUsage(u"SDKConfig_UpdatePlatform", false);
    if (Code == TAV_OperationWillRetry)
        return;
    TimerState = EUpdateTimerState::Due;
    TAV_LOG(LogTAV, Warning, u"SDK Config Platform Update Request Failed, Result Code: %hs, Retrying after %f seconds",
            TAV_EResult_ToString(Code), double(Backoff.RemainingSeconds));
    if (Backoff.Attempts >= 3)
    {
        RecordUsage(u"SDKConfig_UpdatePlatform_RetriesExhausted", false);
        Backoff.Attempts = 0;
        EndTasksWaitingForSDKConfig(Code);
    }
}

void FSDKConfigClient::OnProductUpdateFailed(TAV_EResult Code)
{
    if (Code == TAV_NoChange)
    {
        TAV_LOG(LogTAV, Log, u"SDK Config Product Update Request Completed - No Change");
        RecordUsage(u"SDKConfig_UpdateProduct", true);
        ScheduleNextSDKConfigDataUpdate();
        return;
    }
    RecordUsage(u"SDKConfig_UpdateProduct", false);
    if (Code == TAV_OperationWillRetry)
        return;
    TimerState = EUpdateTimerState::Due;
    TAV_LOG(LogTAV, Warning, u"SDK Config Product Update Request Failed, Result Code: %hs, Retrying after %f seconds",
            TAV_EResult_ToString(Code), double(Backoff.RemainingSeconds));
    if (Code == TAV_Canceled)
    {
        Backoff.Attempts = 0;
        Backoff.RemainingSeconds = 0.0f;
    }
    if (State == ESDKConfigState::PlatformLoaded)
        EndTasksWaitingForSDKConfig(Code);
}

void FSDKConfigClient::ScheduleNextSDKConfigDataUpdate()
{
    const float Interval = 300.0f + float(FLibraryRandom::Next15()) * 0.0018311106f;
    Countdown = Interval;
    TimerState = EUpdateTimerState::Scheduled;
    TAV_LOG(LogTAV, Log, u"ScheduleNextSDKConfigDataUpdate - Time: %f, Update Interval: %f", double(Elapsed),
            double(Interval));
}

void FSDKConfigClient::EndTasksWaitingForSDKConfig(TAV_EResult Code)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    FTaskList& Active = Manager->GetActiveTasksForUpdate();
    EndWaitingTasks(Manager->GetUnauthenticatedTasksForUpdate(), Active, [](FSdkTask& Task) { Task.Cancel(); });
    const auto Fail = [Code](FSdkTask& Task) { FTaskList::FailOrCancel(Task, Code); };
    for (auto& Pair : Manager->GetBasicAuthTasks())
        EndWaitingTasks(Pair.Value, Active, Fail);
    for (auto& Pair : Manager->GetUserAuthTasks())
        EndWaitingTasks(Pair.Value, Active, Fail);
    EndWaitingTasks(Manager->GetClientAuthTasksForUpdate(), Active, Fail);
    for (auto& Pair : Manager->GetConnectAuthTasks())
        EndWaitingTasks(Pair.Value, Active, Fail);
}

// ---- Documents ----------------------------------------------------------------------------------------------------

void FSDKConfigClient::ApplyConfigData(const FSDKConfigModel& Document)
{
    Backoff.Attempts = 0;
    Backoff.RemainingSeconds = 0.0f;
    if (ApplyClientData(Document))
    {
        if (FLogSuppressionRegistry* Suppression = FLogSuppressionRegistry::Get())
            Suppression->ApplyBootConfiguration();
        if (FHttpService* Http = FHttpService::GetIfRunning())
            Http->ReloadSettings();
        ApplyRetrySettingsToAll();
        ReloadRegisteredComponents();
    }
    if (Document.Services)
        ApplyServicesData(*Document.Services);
    if (State == ESDKConfigState::PlatformLoaded)
    {
        TimerState = EUpdateTimerState::Due;
        RecordUsage(u"SDKConfig_UpdatePlatform", true);
    }
    else if (State == ESDKConfigState::ProductLoaded)
    {
        TAV_LOG(LogTAV, Log, u"SDK Config Data - Watermark: %lld", (long long)Document.Watermark);
        Watermark = Document.Watermark;
        ScheduleNextSDKConfigDataUpdate();
        RecordUsage(u"SDKConfig_UpdateProduct", true);
    }
}

bool FSDKConfigClient::ApplyClientData(const FSDKConfigModel& Document)
{
    if (!RemoteConfig || !BaselineConfig)
    {
        TAV_LOG(LogTAV, Warning, u"SDK Config Data - Current Config is Invalid!");
        RecordUsage(u"SDKConfig_ParseConfig", false);
        return false;
    }
    RemoteConfig->EmptySections();
    if (Document.Client)
        WriteClientSections(*Document.Client, *RemoteConfig);
    if (GConfig)
        GConfig->WriteFile(GDefaultConfigFile,
                           [this](FConfigFileData& File)
                           {
                               if (State == ESDKConfigState::ProductLoaded)
                               {
                                   File.EmptySections();
                                   MergeConfigFile(*BaselineConfig, File);
                               }
                               MergeConfigFile(*RemoteConfig, File);
                           });
    return true;
}

void FSDKConfigClient::WriteClientSections(const FJsonMemberMap& Client, FConfigFileData& Destination)
{
    for (const auto& Section : Client)
    {
        if (IsClientRemoteDataDisabled(Section.Key))
            continue;
        if (IsLocalOnlySection(Section.Key))
        {
            TAV_LOG(LogTAV, Warning,
                    u"SDK Config Data - Section [%s] is local only; the document's values were skipped", *Section.Key);
            continue;
        }
        const FJsonMemberMap* Members = Section.Value.GetObject();
        if (!Members)
            continue;
        for (const auto& Member : *Members)
        {
            if (IsLocalOnlyKey(Section.Key, Member.Key))
            {
                TAV_LOG(LogTAV, Warning,
                        u"SDK Config Data - Key [%s] of section [%s] is local only; the document's value was skipped",
                        *Member.Key, *Section.Key);
                continue;
            }
            const FJsonVariant& Value = Member.Value;
            if (IsRefusedRemoteSocketUrl(Section.Key, Member.Key, Value))
            {
                TAV_LOG(LogTAV, Warning,
                        u"SDK Config Data - Key [%s] of section [%s] is not a wss URL of an allowed host; the "
                        u"document's value was skipped",
                        *Member.Key, *Section.Key);
                continue;
            }
            if (const FJsonElementArray* Elements = Value.GetArray())
            {
                FConfigSection* Target = Destination.FindOrAddSection(Section.Key);
                const FInternedName Key = FInternedName::FromWideCString(*Member.Key);
                for (const FJsonVariant& Element : *Elements)
                {
                    FWideString Text = JsonValueToConfigText(Element);
                    if (Target && !Text.IsEmpty())
                        Target->AddPair(Key, std::move(Text));
                }
                continue;
            }
            if (Value.IsNull() || Value.IsObject())
                continue;
            const FWideString Text = JsonValueToConfigText(Value);
            if (!Text.IsEmpty())
                Destination.SetString(Section.Key, Member.Key, Text);
        }
    }
}

void FSDKConfigClient::ReloadRegisteredComponents()
{
    // A component's reload may register nothing new, but copy anyway: the hooks run other components' code.
    TArray<TSharedPointer<FSdkComponent>> Components;
    for (const auto& Pair : RegisteredComponents)
        Components.Add(Pair.Value);
    for (const TSharedPointer<FSdkComponent>& Component : Components)
    {
        if (!IsClientRemoteDataDisabled(Component->GetName()))
            Component->UpdateConfiguration();
    }
}

// ---- Service records ----------------------------------------------------------------------------------------------

bool FSDKConfigClient::GetServiceConfig(const FWideString& ServiceName,
                                        const TSharedPointer<FHttpComponentInterface>& Component)
{
    if (ServiceName.IsEmpty())
    {
        TAV_LOG(LogTAV, Warning, u"Service Name is Empty!");
        return false;
    }
    if (!Component)
        return false;
    const FWideString ConfigName = Component->GetServiceConfigName(ServiceName);
    if (ConfigName.IsEmpty())
    {
        TAV_LOG(LogTAV, Warning, u"No Service Config Names Found, Service Name: %s", *ServiceName);
        return false;
    }
    if (const TSharedPointer<FServiceConfig>* Found = ServiceRecords.Find(ConfigName))
    {
        Component->SetServiceConfiguration(ServiceName, *Found);
        return true;
    }
    TSharedPointer<FServiceConfig> Record = MakeShared<FServiceConfig>();
    if (!Record)
        return false;
    Record->Owner = Component;
    Record->BaseUrl = ReadLocalServiceValue(ServiceName, u"BaseUrl");
    Record->RedirectUrl = ReadLocalServiceValue(ServiceName, u"RedirectUrl");
    const FWideString Key = ConfigName + u"Service";
    if (FJsonVariant* Pending = PendingServices.Find(Key))
    {
        const FJsonVariant Entry = std::move(*Pending);
        PendingServices.Remove(Key);
        ApplyServiceUrls(ConfigName, Entry, *Record);
    }
    ServiceRecords.Add(ConfigName, Record);
    Component->SetServiceConfiguration(ServiceName, Record);
    ApplyRetrySettings(ConfigName);
    return true;
}

TSharedPointer<FServiceConfig> FSDKConfigClient::FindServiceRecord(const FWideString& ConfigName) const
{
    const TSharedPointer<FServiceConfig>* Found = ServiceRecords.Find(ConfigName);
    return Found ? *Found : TSharedPointer<FServiceConfig>();
}

FWideString FSDKConfigClient::ReadLocalServiceValue(const FWideString& Name, const FWideString& Key) const
{
    FWideString Value;
    if (!GConfig)
        return Value;
    if (bGameDevEnvironment && GConfig->GetString(*(Name + u" GameDev"), *Key, Value, GDefaultConfigFile))
        return Value;
    if (!GConfig->GetString(*Name, *Key, Value, GDefaultConfigFile))
        Value.Empty();
    return Value;
}

void FSDKConfigClient::ApplyServiceUrls(const FWideString& Name, const FJsonVariant& Entry, FServiceConfig& Record)
{
    if (IsServiceRemoteDataDisabled(Name))
    {
        Record.BaseUrl = ReadLocalServiceValue(Name, u"BaseUrl");
        Record.RedirectUrl = ReadLocalServiceValue(Name, u"RedirectUrl");
        return;
    }
    const auto Apply = [&Name, &Entry](const char16_t* Member, FWideString& Field)
    {
        const FWideString* Text = Entry.GetMember(Member).GetString();
        if (!Text)
            return;
        if (!IsAcceptableRemoteUrl(*Text))
        {
            TAV_LOG(LogTAV, Warning,
                    u"SDK Config Data - %s of service [%s] ignored: it must be https on an allowed domain", Member,
                    *Name);
            return;
        }
        Field = *Text;
    };
    Apply(u"BaseUrl", Record.BaseUrl);
    Apply(u"RedirectUrl", Record.RedirectUrl);
}

void FSDKConfigClient::ApplyServicesData(FJsonMemberMap Services)
{
    for (const auto& Pair : ServiceRecords)
    {
        const FWideString Key = Pair.Key + u"Service";
        if (const FJsonVariant* Entry = Services.Find(Key))
        {
            // Tested against the configuration name on every document, as at the first lookup.
            ApplyServiceUrls(Pair.Key, *Entry, *Pair.Value);
            Services.Remove(Key);
        }
    }
    PendingServices = std::move(Services);
}

bool FSDKConfigClient::IsClientRemoteDataDisabled(const FWideString& Name) const
{
    return ContainsCaseless(ClientRemoteDataDisabled, Name);
}

bool FSDKConfigClient::IsServiceRemoteDataDisabled(const FWideString& Name) const
{
    return ContainsCaseless(ServiceRemoteDataDisabled, Name);
}

void FSDKConfigClient::ReadRemoteDataSwitches()
{
    ClientRemoteDataDisabled.Empty();
    ServiceRemoteDataDisabled.Empty();
    if (GConfig)
    {
        GConfig->GetArray(u"SDKConfigClient", u"ClientRemoteDataDisabled", ClientRemoteDataDisabled,
                          GDefaultConfigFile);
        GConfig->GetArray(u"SDKConfigClient", u"ServiceRemoteDataDisabled", ServiceRemoteDataDisabled,
                          GDefaultConfigFile);
    }
}

// ---- Retry settings -----------------------------------------------------------------------------------------------

void FSDKConfigClient::ApplyRetrySettings(const FWideString& ConfigName)
{
    const TSharedPointer<FServiceConfig>* Found = ServiceRecords.Find(ConfigName);
    if (!Found || !(*Found)->Owner)
        return;
    const TSharedPointer<FHttpComponentInterface> Owner = (*Found)->Owner;
    FHttpRetrySettings Settings;
    const FWideString Sections[2] = {FWideString(u"BaseService"), Owner->GetOwnerComponentName()};
    for (const FWideString& Section : Sections)
    {
        if (!GConfig)
            break;
        TArray<FWideString> Domains;
        GConfig->ForEachEntry(FConfigEntryVisitor(
                                  [&Settings, &Domains](const FWideString& Key, const FWideString& Value)
                                  {
                                      if (Key.EqualsIgnoreCase(u"HttpRetryLimit"))
                                      {
                                          const int32 Limit = FWideCStr::Atoi(*Value);
                                          if (Limit >= 0)
                                              Settings.RetryLimit = uint32(Limit);
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryTimeout"))
                                      {
                                          const int32 Timeout = FWideCStr::Atoi(*Value);
                                          if (Timeout > 0)
                                              Settings.RetryTimeoutSeconds = double(Timeout);
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryResponseCodes"))
                                      {
                                          const int32 Code = FWideCStr::Atoi(*Value);
                                          if (Code >= 1)
                                              Settings.RetryResponseCodes.Add(Code);
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryVerbs"))
                                      {
                                          Settings.RetryVerbs.Add(FInternedName::FromWideCString(*Value));
                                      }
                                      else if (Key.EqualsIgnoreCase(u"AltDomains"))
                                      {
                                          if (!Value.IsEmpty() && !ContainsCaseless(Domains, Value))
                                              Domains.Add(Value);
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryBackoffExponentialBase"))
                                      {
                                          Settings.BackoffExponentialBase = float(FWideCStr::Atof(*Value));
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryBackoffExponentialExponentBias"))
                                      {
                                          Settings.BackoffExponentBias = float(FWideCStr::Atof(*Value));
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryBackoffMaxSeconds"))
                                      {
                                          const float Seconds = float(FWideCStr::Atof(*Value));
                                          if (Seconds > 0.0f)
                                              Settings.BackoffMaxSeconds = Seconds;
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryBackoffJitterCoefficientMin"))
                                      {
                                          Settings.JitterCoefficientMin = float(FWideCStr::Atof(*Value));
                                      }
                                      else if (Key.EqualsIgnoreCase(u"HttpRetryBackoffJitterCoefficientMax"))
                                      {
                                          Settings.JitterCoefficientMax = float(FWideCStr::Atof(*Value));
                                      }
                                  }),
                              *Section, GDefaultConfigFile);
        if (Domains.Num() > 0)
        {
            TSharedPointer<FAltDomainList> List = MakeShared<FAltDomainList>();
            if (List)
            {
                List->Domains = std::move(Domains);
                Settings.AltDomains = std::move(List);
            }
        }
    }
    if (!(Settings.JitterCoefficientMin <= Settings.JitterCoefficientMax) ||
        !(Settings.JitterCoefficientMax > 0.001f) || !(Settings.JitterCoefficientMin >= 0.0f))
    {
        Settings.JitterCoefficientMin = 0.5f;
        Settings.JitterCoefficientMax = 1.0f;
    }
    if (!(Settings.BackoffExponentialBase > 1.0f) || !(Settings.BackoffExponentBias >= 0.0f))
    {
        Settings.BackoffExponentialBase = 2.0f;
        Settings.BackoffExponentBias = 1.0f;
    }
    Owner->SetHttpSettings(Settings);
}

void FSDKConfigClient::ApplyRetrySettingsToAll()
{
    TArray<FWideString> Names;
    for (const auto& Pair : ServiceRecords)
        Names.Add(Pair.Key);
    for (const FWideString& Name : Names)
        ApplyRetrySettings(Name);
}

// ---- Tasks --------------------------------------------------------------------------------------------------------

TAV_EResult FSDKConfigPlatformUpdateTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (Pinned)
    {
        FGetPlatformConfigRouteParams Params;
        Params.PlatformId = Pinned->GetPlatformName();
        Request = SDKConfigWebApi::GetPlatformConfigRoute(
            *Pinned, Params,
            TWebOperationCompletion<FSDKConfigModel>(
                [Weak = GetWeakSelf()](TWebResult<FSDKConfigModel>& Outcome)
                {
                    if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                        TaskOf<FSDKConfigPlatformUpdateTask>(Task)->OnRequestComplete(Outcome);
                }),
            FWebOperationProgress());
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FSDKConfigPlatformUpdateTask::OnRequestComplete(TWebResult<FSDKConfigModel>& Outcome)
{
    if (Outcome.GetResultCode() == TAV_OperationWillRetry)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            Pinned->EnqueueResultCallback(Completion, FResult::FromResultCode(TAV_OperationWillRetry));
        return;
    }
    Result = std::move(Outcome);
    State = Result.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
}

TAV_EResult FSDKConfigProductUpdateTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (Pinned)
    {
        // Every field is sent, the deployment id even when empty and "If-None-Match" "0" before the first document.
        FGetProductConfigRouteParams Params;
        Params.ProductId = Pinned->GetProductId();
        Params.PlatformId = Pinned->GetPlatformName();
        Params.DeploymentId = Pinned->GetDeploymentId();
        Params.IfNoneMatch = WatermarkText;
        Request = SDKConfigWebApi::GetProductConfigRoute(
            *Pinned, Params,
            TWebOperationCompletion<FSDKConfigModel>(
                [Weak = GetWeakSelf()](TWebResult<FSDKConfigModel>& Outcome)
                {
                    if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                        TaskOf<FSDKConfigProductUpdateTask>(Task)->OnRequestComplete(Outcome);
                }),
            FWebOperationProgress());
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FSDKConfigProductUpdateTask::OnRequestComplete(TWebResult<FSDKConfigModel>& Outcome)
{
    if (Outcome.GetResultCode() == TAV_OperationWillRetry)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            Pinned->EnqueueResultCallback(Completion, FResult::FromResultCode(TAV_OperationWillRetry));
        return;
    }
    if (const FHttpResponsePtr& Response = Outcome.GetResponse())
    {
        FCalendarTime Date;
        if (FCalendarTime::ParseHttpDate(Response->GetHeader(u"Date"), Date))
            FSDKConfigClient::SetServerClockOffsetSeconds(Date.ToUnixSeconds() - int64(std::time(nullptr)));
    }
    const bool bNoChange = Outcome.GetResultCode() == TAV_NoChange;
    Result = std::move(Outcome);
    State = Result.IsValue() || bNoChange ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
}
