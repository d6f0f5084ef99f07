/// \file Vell::Tarnwick::FModsClient, the platform's Mods component: the installed and the available mods cached by
/// type, their copies for the game, and the install, uninstall and update hand-offs run one at a time from a queue on
/// the core ticker.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Mods/ModEnumeration.h"
#include "Sdk/Services/Mods/ModSdkOperations.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_mods.h"

namespace Vell::Tarnwick
{
/// Game thread only. Deferred completions hold the client weakly.
class FModsClient final : public FHttpCompomentCommon, public TSharedSelf<FModsClient>
{
public:
    FModsClient();
    ~FModsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"ModsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void InstallMod(const TAV_Mods_InstallModOptions* Options, void* ClientData,
                    TGameFunction<TAV_Mods_OnInstallModCallback> Callback);
    void UninstallMod(const TAV_Mods_UninstallModOptions* Options, void* ClientData,
                      TGameFunction<TAV_Mods_OnUninstallModCallback> Callback);
    void EnumerateMods(const TAV_Mods_EnumerateModsOptions* Options, void* ClientData,
                       TGameFunction<TAV_Mods_OnEnumerateModsCallback> Callback);
    TAV_EResult CopyModInfo(const TAV_Mods_CopyModInfoOptions* Options, TAV_Mods_ModInfo** OutMods);
    void UpdateMod(const TAV_Mods_UpdateModOptions* Options, void* ClientData,
                   TGameFunction<TAV_Mods_OnUpdateModCallback> Callback);

    // ---- Inside the component ----------------------------------------------------------------------------------
    // The running program's path with "/" separators and "/.." parts removed; computed once (again while empty).
    const FWideString& GetGameExecutablePath();
    using FOperationCompletion = FModToolOperation::FCompletion;
    // A prepared operation, or none (its completion has fired) when Prepare failed.
    TSharedPointer<FModToolOperation> CreateInstallOperation(const FModToolArguments& Arguments,
                                                             FOperationCompletion&& Completion);
    TSharedPointer<FModToolOperation> CreateRemoveOperation(const FModToolArguments& Arguments,
                                                            FOperationCompletion&& Completion);
    TSharedPointer<FModToolOperation> CreateUpdateOperation(const FModToolArguments& Arguments,
                                                            FOperationCompletion&& Completion);
    static bool IsValidEnumerationType(int32 Type)
    {
        return Type == TAV_ModEnum_Installed || Type == TAV_ModEnum_AllAvailable;
    }
    // Copies the OfferId of the cached available mod with the arguments' three ids (ASCII case ignored).
    bool FindAvailableMod(FModToolArguments& Arguments) const;

    // Appends a prepared operation; the queue's ticker entry is added when there is none.
    void EnqueueOperation(TSharedPointer<FModToolOperation> Operation);
    // The queue's core-ticker step: false once the queue is idle (the entry is dropped).
    bool ProcessOperationQueue();

    const TArray<FModRecord>* FindCachedList(int32 Type) const { return Cache.Find(Type); }
    int32 GetQueuedOperationCount() const { return Queue.Num() + (Current ? 1 : 0); }

private:
    // Receives every code of one enumeration: interim retries, refusals and the final result.
    using FEnumerationDone = TCallable<void(TAV_EResult)>;
    struct FAvailableEnumeration
    {
        FEnumerationDone Done;
        int32 PagesRequested = 0;
    };
    // EnumerateMods' checks and work, for the export and for an install that needs the list.
    void RunEnumeration(FVellAccountId User, int32 Version, int32 Type, FEnumerationDone&& Done);
    void RequestAllAvailableModsPage(int32 Page, const TSharedPointer<FAvailableEnumeration>& Enumeration);
    void OnAllAvailableModsPage(const TWebResult<FAllModsPage>& Result,
                                const TSharedPointer<FAvailableEnumeration>& Enumeration);
    // Checks, arguments and queueing shared by the three hand-offs.
    template <typename OptionsType, typename InfoType, typename CallbackType, typename MakeType>
    void HandOff(const char16_t* ApiName, const char16_t* Operation, const OptionsType* Options, void* ClientData,
                 CallbackType Callback, MakeType Make);
    // The operation's end answers the call on a later tick.
    template <typename CallType> FOperationCompletion MakeOperationCompletion(const CallType& Call) const;
    template <typename OperationType>
    TSharedPointer<FModToolOperation> CreateOperation(const FModToolArguments& Arguments,
                                                      FOperationCompletion&& Completion);

    TWeakPointer<FVaveRazidPlatform> Platform;
    // Enumeration type to its list; an enumeration replaces its type's list, nothing else removes one.
    THashMap<int32, TArray<FModRecord>> Cache;
    TArray<TSharedPointer<FModToolOperation>> Queue;
    TSharedPointer<FModToolOperation> Current;
    uint64 QueueTicker = 0;
    TSharedPointer<FModSdkSettings> Settings;
    FWideString GameExecutablePath;
    bool bAllAvailablePending = false;
};
} // namespace Vell::Tarnwick
