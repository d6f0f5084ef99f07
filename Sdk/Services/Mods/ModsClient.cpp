/// \file The Mods component: its frame, the checked exported calls, the two enumerations and their cache, the copies
/// for the game, and the operation queue.
#include "Sdk/Services/Mods/ModsClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* Component = u"ModsClient";

constexpr const char16_t* EnumerateApi = u"TAV_Mods_EnumerateMods";

// The identifier's checks: true with its three ids, else false after the call was refused.
template <typename CallType>
bool CheckModIdentifier(const CallType& Call, const TAV_Mod_Identifier* Mod, FModToolArguments& Out)
{
    if (!Mod)
    {
        Call.Refuse(TAV_InvalidParameters);
        return false;
    }
    if (!Call.CheckVersion(u"TAV_Mod_Identifier", Mod->ApiVersion, 1, 1, LogTAVMods))
        return false;
    Out.NamespaceId = Mod->NamespaceId ? WideFromUtf8(Mod->NamespaceId) : FWideString();
    Out.ItemId = Mod->ItemId ? WideFromUtf8(Mod->ItemId) : FWideString();
    Out.ArtifactId = Mod->ArtifactId ? WideFromUtf8(Mod->ArtifactId) : FWideString();
    return Call.Check(Out.NamespaceId.IsEmpty() || Out.ItemId.IsEmpty() || Out.ArtifactId.IsEmpty()
                          ? TAV_InvalidParameters
                          : TAV_Success);
}

void* AllocateZeroed(size_t Size)
{
    void* Block = GetSdkAllocator().Allocate(Size == 0 ? 1 : Size, 0);
    if (!Block)
        SdkOutOfMemory(Size);
    std::memset(Block, 0, Size == 0 ? 1 : Size);
    return Block;
}
} // namespace

// ---- Frame --------------------------------------------------------------------------------------------------------

FModsClient::FModsClient() : FHttpCompomentCommon(u"Mods"), Settings(MakeShared<FModSdkSettings>()) {}

FModsClient::~FModsClient()
{
    if (QueueTicker != 0)
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->RemoveTimedDelegate(QueueTicker);
    }
}

bool FModsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FModsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FModsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FModsClient::Shutdown");
    Queue.Empty();
    if (Current)
    {
        Current->Abandon();
        Current.Reset();
    }
    if (QueueTicker != 0)
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->RemoveTimedDelegate(QueueTicker);
        QueueTicker = 0;
    }
}

void FModsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FModsClient::Tick");
}

const FWideString& FModsClient::GetGameExecutablePath()
{
    if (GameExecutablePath.IsEmpty())
    {
        char Path[PATH_MAX];
        const ssize_t Length = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
        if (Length > 0)
        {
            FWideString Text = WideFromUtf8(Path, int32(Length));
            Text.ReplaceAllInPlace(u"\\", u"/");
            FPathTool::CollapseRelativeDirectories(Text);
            GameExecutablePath = std::move(Text);
        }
    }
    return GameExecutablePath;
}

// ---- Enumeration --------------------------------------------------------------------------------------------------

void FModsClient::EnumerateMods(const TAV_Mods_EnumerateModsOptions* Options, void* ClientData,
                                TGameFunction<TAV_Mods_OnEnumerateModsCallback> Callback)
{
    TComponentCall<TAV_Mods_EnumerateModsCallbackInfo> Call(Platform, Component, EnumerateApi, ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    Call.Info.Type = Options->Type;
    RunEnumeration(FVellAccountId{Options->LocalUserId}, Options->ApiVersion, int32(Options->Type),
                   [Call](TAV_EResult Code) { Call.Post(Code); });
}

void FModsClient::RunEnumeration(FVellAccountId User, int32 Version, int32 Type, FEnumerationDone&& Done)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // Counted under the export also when an install enumerates; Done answers.
    const TUsageCall<> Usage(Platform, Component, EnumerateApi);
    if (!Usage.CheckVersion(Version, 1, 1, LogTAVMods))
    {
        Done(TAV_IncompatibleVersion);
        return;
    }
    if (const TAV_EResult Code = CheckLocalUserAuth(Pinned, User); !Usage.Check(Code))
    {
        Done(Code);
        return;
    }
    if (!Usage.Check(IsValidEnumerationType(Type) ? TAV_Success : TAV_InvalidParameters))
    {
        Done(TAV_InvalidParameters);
        return;
    }
    // One all-available enumeration at a time: two would page into the same list.
    if (Type == TAV_ModEnum_AllAvailable && bAllAvailablePending)
    {
        Done(TAV_AlreadyPending);
        return;
    }
    if (!FSdkComponent::CheckRateLimit(Platform, u"EnumerateMods", 1))
    {
        Usage.Record(EUsageOutcome::Throttled);
        Done(TAV_TooManyRequests);
        return;
    }
    if (Type == TAV_ModEnum_Installed)
    {
        TArray<FModRecord> Records;
        const TAV_EResult Code = ReadInstalledMods(Pinned ? Pinned->GetFileServices() : nullptr, *Settings,
                                                   GetGameExecutablePath(), Records);
        if (Code != TAV_Success)
        {
            Usage.RecordResult(Code);
            Done(Code);
            return;
        }
        Cache.FindOrInsert(int32(TAV_ModEnum_Installed)) = std::move(Records);
        Done(TAV_Success);
        return;
    }
    const TSharedPointer<FAvailableEnumeration> Enumeration = MakeShared<FAvailableEnumeration>();
    Enumeration->Done = std::move(Done);
    bAllAvailablePending = true;
    RequestAllAvailableModsPage(0, Enumeration);
}

void FModsClient::RequestAllAvailableModsPage(int32 Page, const TSharedPointer<FAvailableEnumeration>& Enumeration)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        bAllAvailablePending = false;
        Enumeration->Done(TAV_UnexpectedError);
        return;
    }
    ++Enumeration->PagesRequested;
    auto OnPage = [Weak = GetWeakSelf(), Enumeration](const TWebResult<FAllModsPage>* Result)
    {
        if (const TSharedPointer<FModsClient> Self = Weak.Pin())
            Self->OnAllAvailableModsPage(*Result, Enumeration);
    };
    Manager->AddBasicAuthTask(MakeShared<FAllAvailableModsRequestTask>(
        TWeakPointer<FVaveRazidPlatform>(Pinned), Pinned->GetBasicAuthorization(), Pinned->GetSandboxId(), Page,
        FAllAvailableModsRequestTask::FCompletion(std::move(OnPage))));
}

void FModsClient::OnAllAvailableModsPage(const TWebResult<FAllModsPage>& Result,
                                         const TSharedPointer<FAvailableEnumeration>& Enumeration)
{
    const TAV_EResult Code = Result.IsValue() ? Result.GetValue().ResultCode : Result.GetResultCode();
    if (Code == TAV_OperationWillRetry)
    {
        Enumeration->Done(Code);
        return;
    }
    if (Code != TAV_Success)
    {
        bAllAvailablePending = false;
        Enumeration->Done(Code);
        return;
    }
    const FAllModsPage& Page = Result.GetValue();
    TArray<FModRecord>& List = Cache.FindOrInsert(int32(TAV_ModEnum_AllAvailable));
    if (Page.Page == 0)
        List.Reset();
    for (const FModRecord& Record : Page.Elements)
        List.Add(Record);
    if (List.Num() >= Page.Total)
    {
        bAllAvailablePending = false;
        Enumeration->Done(TAV_Success);
        return;
    }
    // A backend that keeps answering pages that add nothing, or more pages than its total needs, would be asked
    // without end.
    const int64 PagesNeeded = (int64(Page.Total) + ModsPageSize - 1) / ModsPageSize;
    if (Page.Elements.IsEmpty() || Enumeration->PagesRequested >= PagesNeeded || Page.Page >= INT_MAX - 1)
    {
        TAV_LOG(LogTAVMods, Warning, u"The available mods end early: %d of %d after %d pages.", List.Num(), Page.Total,
                Enumeration->PagesRequested);
        bAllAvailablePending = false;
        Enumeration->Done(TAV_UnrecognizedResponse);
        return;
    }
    RequestAllAvailableModsPage(Page.Page + 1, Enumeration);
}

// ---- Copies -------------------------------------------------------------------------------------------------------

TAV_EResult FModsClient::CopyModInfo(const TAV_Mods_CopyModInfoOptions* Options, TAV_Mods_ModInfo** OutMods)
{
    if (!OutMods)
        return TAV_InvalidParameters;
    *OutMods = nullptr;
    const TUsageCall<> Call(Platform, Component, u"TAV_Mods_CopyModInfo");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVMods))
        return TAV_IncompatibleVersion;
    if (const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), FVellAccountId{Options->LocalUserId});
        !Call.Check(Code))
        return Code;
    if (!IsValidEnumerationType(int32(Options->Type)))
    {
        TAV_LOG(LogTAVMods, Error, u"Invalid parameter TAV_Mods_CopyModInfoOptions.Type reason: unknown type.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TArray<FModRecord>* List = Cache.Find(int32(Options->Type));
    if (!List)
        return TAV_NotFound;
    auto* Info = static_cast<TAV_Mods_ModInfo*>(AllocateZeroed(sizeof(TAV_Mods_ModInfo)));
    Info->ApiVersion = 1;
    Info->ModsCount = List->Num();
    Info->Type = Options->Type;
    Info->Mods = static_cast<TAV_Mod_Identifier*>(AllocateZeroed(sizeof(TAV_Mod_Identifier) * size_t(List->Num())));
    for (int32 Index = 0; Index < List->Num(); ++Index)
    {
        const FModRecord& Record = (*List)[Index];
        TAV_Mod_Identifier& Mod = Info->Mods[Index];
        Mod.ApiVersion = 1;
        Mod.NamespaceId = WideStringToNewUtf8(Record.Namespace);
        Mod.ItemId = WideStringToNewUtf8(Record.ItemId);
        Mod.ArtifactId = WideStringToNewUtf8(Record.ArtifactId);
        Mod.Title = WideStringToNewUtf8(Record.Title);
        Mod.Version = WideStringToNewUtf8(Record.Version);
    }
    *OutMods = Info;
    return TAV_Success;
}

bool FModsClient::FindAvailableMod(FModToolArguments& Arguments) const
{
    const TArray<FModRecord>* List = Cache.Find(int32(TAV_ModEnum_AllAvailable));
    if (!List)
        return false;
    for (const FModRecord& Record : *List)
    {
        if (Record.Namespace.EqualsIgnoreCase(Arguments.NamespaceId) &&
            Record.ItemId.EqualsIgnoreCase(Arguments.ItemId) &&
            Record.ArtifactId.EqualsIgnoreCase(Arguments.ArtifactId))
        {
            Arguments.OfferId = Record.OfferId;
            return true;
        }
    }
    return false;
}

// ---- Hand-offs ----------------------------------------------------------------------------------------------------

template <typename OperationType>
TSharedPointer<FModToolOperation> FModsClient::CreateOperation(const FModToolArguments& Arguments,
                                                               FOperationCompletion&& Completion)
{
    TSharedPointer<FModToolOperation> Operation = MakeShared<OperationType>(std::move(Completion));
    if (!Operation->Prepare(*Settings, Arguments))
        return {};
    return Operation;
}

TSharedPointer<FModToolOperation> FModsClient::CreateInstallOperation(const FModToolArguments& Arguments,
                                                                      FOperationCompletion&& Completion)
{
    return CreateOperation<FModInstallOperation>(Arguments, std::move(Completion));
}

TSharedPointer<FModToolOperation> FModsClient::CreateRemoveOperation(const FModToolArguments& Arguments,
                                                                     FOperationCompletion&& Completion)
{
    return CreateOperation<FModRemoveOperation>(Arguments, std::move(Completion));
}

TSharedPointer<FModToolOperation> FModsClient::CreateUpdateOperation(const FModToolArguments& Arguments,
                                                                     FOperationCompletion&& Completion)
{
    return CreateOperation<FModUpdateOperation>(Arguments, std::move(Completion));
}

template <typename CallType>
FModsClient::FOperationCompletion FModsClient::MakeOperationCompletion(const CallType& Call) const
{
    return [Weak = GetWeakSelf(), Call](TAV_EResult Code)
    {
        if (Weak.Pin())
            Call.Post(Code);
    };
}

template <typename OptionsType, typename InfoType, typename CallbackType, typename MakeType>
void FModsClient::HandOff(const char16_t* ApiName, const char16_t* Operation, const OptionsType* Options,
                          void* ClientData, CallbackType Callback, MakeType Make)
{
    TComponentCall<InfoType> Call(Platform, Component, ApiName, ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    Call.Info.Mod = Options->Mod;
    FModToolArguments Arguments;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVMods) ||
        !Call.Check(CheckLocalUserAuth(Platform.Pin(), FVellAccountId{Options->LocalUserId})) ||
        !CheckModIdentifier(Call, Options->Mod, Arguments) || !Call.Admit(*this, FWideString(Operation)))
        return;
    Arguments.GameExecutablePath = GetGameExecutablePath();
    Make(std::move(Arguments), Call);
}

void FModsClient::InstallMod(const TAV_Mods_InstallModOptions* Options, void* ClientData,
                             TGameFunction<TAV_Mods_OnInstallModCallback> Callback)
{
    const bool bRemoveAfterExit = Options->bRemoveAfterExit != 0;
    const FVellAccountId User{Options->LocalUserId};
    HandOff<TAV_Mods_InstallModOptions, TAV_Mods_InstallModCallbackInfo>(
        u"TAV_Mods_InstallMod", u"InstallMod", Options, ClientData, Callback,
        [this, bRemoveAfterExit, User](FModToolArguments&& Arguments, const auto& Call)
        {
            // The operation starts once the mod's offer is known, from the cache or from a fresh enumeration.
            auto Queue = [this, bRemoveAfterExit, Call](FModToolArguments& Found)
            {
                Found.RemoveAfterExit = bRemoveAfterExit;
                EnqueueOperation(CreateInstallOperation(Found, MakeOperationCompletion(Call)));
            };
            if (FindAvailableMod(Arguments))
            {
                Queue(Arguments);
                return;
            }
            RunEnumeration(
                User, 1, TAV_ModEnum_AllAvailable,
                [Weak = GetWeakSelf(), Arguments = std::move(Arguments), Call, Queue](TAV_EResult Code) mutable
                {
                    const TSharedPointer<FModsClient> Self = Weak.Pin();
                    if (!Self)
                        return;
                    if (Code == TAV_Success && !Self->FindAvailableMod(Arguments))
                        Code = TAV_NotFound;
                    if (Code != TAV_Success)
                    {
                        Call.Post(Code);
                        return;
                    }
                    Queue(Arguments);
                });
        });
}

void FModsClient::UninstallMod(const TAV_Mods_UninstallModOptions* Options, void* ClientData,
                               TGameFunction<TAV_Mods_OnUninstallModCallback> Callback)
{
    HandOff<TAV_Mods_UninstallModOptions, TAV_Mods_UninstallModCallbackInfo>(
        u"TAV_Mods_UninstallMod", u"UninstallMod", Options, ClientData, Callback,
        [this](FModToolArguments&& Arguments, const auto& Call)
        { EnqueueOperation(CreateRemoveOperation(Arguments, MakeOperationCompletion(Call))); });
}

void FModsClient::UpdateMod(const TAV_Mods_UpdateModOptions* Options, void* ClientData,
                            TGameFunction<TAV_Mods_OnUpdateModCallback> Callback)
{
    HandOff<TAV_Mods_UpdateModOptions, TAV_Mods_UpdateModCallbackInfo>(
        u"TAV_Mods_UpdateMod", u"UpdateMod", Options, ClientData, Callback,
        [this](FModToolArguments&& Arguments, const auto& Call)
        { EnqueueOperation(CreateUpdateOperation(Arguments, MakeOperationCompletion(Call))); });
}

// ---- Operation queue ----------------------------------------------------------------------------------------------

void FModsClient::EnqueueOperation(TSharedPointer<FModToolOperation> Operation)
{
    if (!Operation)
        return;
    Queue.Add(std::move(Operation));
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    if (QueueTicker == 0 && Ticker)
        QueueTicker = Ticker->AddTimedCallable(u"ModsOperationQueue", 0.0f,
                                               [Weak = GetWeakSelf()](float)
                                               {
                                                   const TSharedPointer<FModsClient> Self = Weak.Pin();
                                                   return Self && Self->ProcessOperationQueue();
                                               });
}

bool FModsClient::ProcessOperationQueue()
{
    if (!Current && !Queue.IsEmpty())
    {
        Current = std::move(Queue[0]);
        Queue.RemoveAt(0);
        Current->Start();
    }
    else if (Current && Current->IsDone())
    {
        const TSharedPointer<FModToolOperation> Done = std::move(Current);
        Current.Reset();
        Done->Finish();
    }
    if (!Current && Queue.IsEmpty())
    {
        QueueTicker = 0;
        return false;
    }
    return true;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Mods_ModInfo_Release(TAV_Mods_ModInfo* ModInfo)
{
    if (!ModInfo)
        return;
    if (ModInfo->Mods)
    {
        for (int32 Index = 0; Index < ModInfo->ModsCount; ++Index)
        {
            const TAV_Mod_Identifier& Mod = ModInfo->Mods[Index];
            for (const char* Text : {Mod.NamespaceId, Mod.ItemId, Mod.ArtifactId, Mod.Title, Mod.Version})
            {
                if (Text)
                    GetSdkAllocator().Free(const_cast<char*>(Text));
            }
        }
        GetSdkAllocator().Free(ModInfo->Mods);
    }
    GetSdkAllocator().Free(ModInfo);
}
} // namespace TavHandWritten
