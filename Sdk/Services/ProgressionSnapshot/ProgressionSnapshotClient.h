/// \file Vell::Tarnwick::FProgressionSnapshotClient, the platform's ProgressionSnapshot component: open snapshots of a
/// logged-in player's key and value texts, each sent whole to the backend, and the deletion of what is stored there.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/WebApi/ProgressionSnapshot/ProgressionSnapshotWebApi.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_progression_snapshot.h"

namespace Vell::Tarnwick
{
struct FProgressionSnapshot
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId LocalUserId;
    // In the order keys were first added; keys compare without regard to ASCII case.
    TArray<FProgressionEntryModel> Progressions;
    bool bHasUnsubmittedChanges = false;
    // Counts the changes, so that a submit clears the flag only when nothing changed after its copy was made.
    uint64 ChangeCount = 0;
};

/// Game thread only. Task completions hold the client weakly.
class FProgressionSnapshotClient final : public FHttpCompomentCommon, public TSharedSelf<FProgressionSnapshotClient>
{
public:
    FProgressionSnapshotClient();
    ~FProgressionSnapshotClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"ProgressionSnapshotClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    TAV_EResult BeginSnapshot(const TAV_ProgressionSnapshot_BeginSnapshotOptions* Options, uint32* OutSnapshotId);
    TAV_EResult AddProgression(const TAV_ProgressionSnapshot_AddProgressionOptions* Options);
    void SubmitSnapshot(const TAV_ProgressionSnapshot_SubmitSnapshotOptions* Options, void* ClientData,
                        TGameFunction<TAV_ProgressionSnapshot_OnSubmitSnapshotCallback> Callback);
    TAV_EResult EndSnapshot(const TAV_ProgressionSnapshot_EndSnapshotOptions* Options);
    void DeleteSnapshot(const TAV_ProgressionSnapshot_DeleteSnapshotOptions* Options, void* ClientData,
                        TGameFunction<TAV_ProgressionSnapshot_OnDeleteSnapshotCallback> Callback);

    const FProgressionSnapshot* FindSnapshot(uint32 Id) const { return Snapshots.Find(Id); }
#if TAV_TEST_SEAMS
    // Tests move the counter to its end.
    void SetNextSnapshotIdForTesting(uint32 Id)
    {
        NextSnapshotId = Id;
    }
#endif

private:
    void RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    uint32 NextSnapshotId = 1;
    // Keyed by the 32-bit id, widened.
    THashMap<uint64, FProgressionSnapshot> Snapshots;
};
} // namespace Vell::Tarnwick
