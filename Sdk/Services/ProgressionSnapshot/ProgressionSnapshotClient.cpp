/// \file The ProgressionSnapshot component: open snapshots, their submission and the deletion of the stored one.
#include "Sdk/Services/ProgressionSnapshot/ProgressionSnapshotClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
namespace
{
// Counted in UTF-16 units, not in UTF-8 bytes or visible characters: 128 letters "é" pass although
// they take 256 bytes, while a character outside the basic plane uses up two units.
constexpr int32 MaxTextLength = 128;

// One REST operation per task, with the same frame as the Achievements tasks.
using FProgressionSnapshotSubmitTask = TAchievementsTask<FPostSnapshotOperation>;
using FProgressionSnapshotDeleteTask = TAchievementsTask<FDeleteSnapshotOperation>;
using FSubmitCall = TComponentCall<TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo>;
using FDeleteCall = TComponentCall<TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo>;
constexpr const char16_t* UsageComponent = u"ProgressionSnapshotClient";

// The key or value check: 1 to 128 UTF-16 units after conversion.
bool CheckText(const char* Text, const char16_t* Field, FWideString& Out)
{
    if (!Text || !*Text)
    {
        TAV_LOG(LogTAVProgressionSnapshots, Error,
                u"Invalid parameter TAV_ProgressionSnapshot_AddProgressionOptions.%s reason: is NULL or empty.", Field);
        return false;
    }
    Out = WideFromUtf8(Text);
    if (Out.Len() > MaxTextLength)
    {
        TAV_LOG(LogTAVProgressionSnapshots, Error,
                u"Invalid parameter TAV_ProgressionSnapshot_AddProgressionOptions.%s reason: is longer than the "
                u"maximum length allowed.",
                Field);
        return false;
    }
    return true;
}
} // namespace

FProgressionSnapshotClient::FProgressionSnapshotClient() : FHttpCompomentCommon(u"ProgressionSnapshot") {}

FProgressionSnapshotClient::~FProgressionSnapshotClient() = default;

// The platform is stored twice: here for the component's own calls, and in the HTTP base class
// through SetHttpPlatform.
bool FProgressionSnapshotClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FProgressionSnapshotClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    Snapshots.Reserve(16);
    return true;
}

void FProgressionSnapshotClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FProgressionSnapshotClient::Shutdown");
}

void FProgressionSnapshotClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FProgressionSnapshotClient::Tick");
}

void FProgressionSnapshotClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    // Status 0 is the one that drops the user's snapshots; a change to another status leaves them
    // open.
    if (Current != 0)
        return;
    // The ids are gathered first and removed afterwards, because removing entries while iterating
    // over the map would disturb the loop.
    TArray<uint64> Gone;
    for (const auto& Pair : Snapshots)
    {
        if (Pair.Value.LocalUserId == User)
            Gone.Add(Pair.Key);
    }
    for (const uint64 Id : Gone)
        Snapshots.Remove(Id);
}

void FProgressionSnapshotClient::RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const
{
    RecordUsageOutcome(Platform, UsageComponent, FWideString(ApiName), Outcome);
}

// Opens an empty snapshot for a logged-in user and hands out its id. This is purely local: nothing
// is sent until SubmitSnapshot.
TAV_EResult FProgressionSnapshotClient::BeginSnapshot(const TAV_ProgressionSnapshot_BeginSnapshotOptions* Options,
                                                      uint32* OutSnapshotId)
{
    constexpr const char16_t* Api = u"TAV_ProgressionSnapshot_BeginSnapshot";
    // The output pointer is tested first so that it can be zeroed. From then on every failure
    // leaves the caller with id 0, which never names a snapshot.
    if (!OutSnapshotId)
    {
        RecordUsage(Api, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    *OutSnapshotId = 0;
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVProgressionSnapshots))
        return TAV_IncompatibleVersion;
    // A counter of 0 means that the ids are used up. Going on would insert a snapshot under the id
    // that callers read as failure.
    if (NextSnapshotId == 0)
    {
        RecordUsage(Api, EUsageOutcome::Failure);
        return TAV_ProgressionSnapshot_SnapshotIdUnavailable;
    }
    const FProductUserId User{Options->LocalUserId};
    // The login is checked before anything is inserted, so a refused call leaves no entry and uses
    // up no id.
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), User); Code != TAV_Success)
    {
        RecordUsage(Api, EUsageOutcome::InvalidUsage);
        return Code;
    }
    FProgressionSnapshot& Snapshot = Snapshots.FindOrInsert(NextSnapshotId);
    Snapshot.LocalUserId = User;
    Snapshot.Progressions.Reserve(12);
    *OutSnapshotId = NextSnapshotId;
    // After the last id the counter stays at 0: ids are never handed out twice.
    ++NextSnapshotId;
    RecordUsage(Api, EUsageOutcome::Success);
    return TAV_Success;
}

// Sets one key of an open snapshot in memory. The user's login is not checked here; SubmitSnapshot
// does that before it sends.
TAV_EResult FProgressionSnapshotClient::AddProgression(const TAV_ProgressionSnapshot_AddProgressionOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_ProgressionSnapshot_AddProgression";
    const TUsageCall<> Call(Platform, UsageComponent, Api);
    // Records the refused call as invalid usage and passes the code through, so each refusal below
    // stays a single return.
    const auto Refuse = [&](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVProgressionSnapshots))
        return TAV_IncompatibleVersion;
    // The pointer refers into the Snapshots map and is valid because nothing below inserts or
    // removes a snapshot.
    FProgressionSnapshot* Snapshot = Snapshots.Find(Options->SnapshotId);
    if (!Snapshot)
        return Refuse(TAV_NotFound);
    FWideString Key;
    FWideString Value;
    // The key is checked first, and a bad key ends the test. When both texts are invalid, the log
    // therefore names the key alone.
    if (!CheckText(Options->Key, u"Key", Key) || !CheckText(Options->Value, u"Value", Value))
        return Refuse(TAV_InvalidParameters);
    FProgressionEntryModel* Found = nullptr;
    for (FProgressionEntryModel& Entry : Snapshot->Progressions)
    {
        // Keys are unique without regard to case. Adding "Level" = "3" and then "level" = "4"
        // leaves one entry, spelled "Level", with the value "4". Comparing the lengths first is a
        // cheap way to skip most entries.
        if (Entry.Key.Len() == Key.Len() && Entry.Key.EqualsIgnoreCase(Key))
        {
            Found = &Entry;
            break;
        }
    }
    if (Found)
        Found->Value = std::move(Value);
    else
        Snapshot->Progressions.Add(FProgressionEntryModel{std::move(Key), std::move(Value)});
    // The flag is set even when the new value equals the old one, so the next submission is sent
    // rather than answered with TAV_NoChange.
    Snapshot->bHasUnsubmittedChanges = true;
    // The counter lets a submission's answer detect entries that were added while the request was
    // under way.
    ++Snapshot->ChangeCount;
    RecordUsage(Api, EUsageOutcome::Success);
    return TAV_Success;
}

// Sends all entries of a snapshot, not just the changed ones. The snapshot stays open afterwards
// and can be extended and submitted again.
void FProgressionSnapshotClient::SubmitSnapshot(
    const TAV_ProgressionSnapshot_SubmitSnapshotOptions* Options, void* ClientData,
    TGameFunction<TAV_ProgressionSnapshot_OnSubmitSnapshotCallback> Callback)
{
    // The id is copied out of Options because the result handler needs it long after this call has
    // returned.
    const uint32 Id = Options->SnapshotId;
    FSubmitCall Call(Platform, UsageComponent, u"TAV_ProgressionSnapshot_SubmitSnapshot", ClientData, Callback);
    // Filled in before the first check so that a refusal also tells the game which snapshot it
    // concerns.
    Call.Info.SnapshotId = Id;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVProgressionSnapshots))
        return;
    const FProgressionSnapshot* Snapshot = Snapshots.Find(Id);
    if (!Snapshot)
    {
        TAV_LOG(LogTAVProgressionSnapshots, Error,
                u"Invalid parameter TAV_ProgressionSnapshot_SubmitSnapshotOptions.SnapshotId reason: does not map to "
                u"a valid snapshot.");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // The caller passes no user, so the one stored by BeginSnapshot is checked. That user may no
    // longer be logged in.
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, Snapshot->LocalUserId)))
        return;
    // This test comes before the rate limit, so submitting an unchanged snapshot uses up none of
    // the allowance.
    if (!Snapshot->bHasUnsubmittedChanges)
    {
        // Nothing to send is no call: it counts nothing.
        Call.Post(TAV_NoChange);
        return;
    }
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // Without a task manager the call is not admitted, and the && keeps it from being counted
    // against the rate limit. Past this point Manager is not null.
    if (!Call.Admitted(Manager && FSdkComponent::CheckRateLimit(Platform, u"SubmitSnapshot", 1)))
        return;
    const FProductUserId User = Snapshot->LocalUserId;
    // Remembers which state is being sent. If the count is 3 here and AddProgression raises it to
    // 4 before the answer, the two differ on success and the snapshot still counts as unsubmitted.
    const uint64 SentChange = Snapshot->ChangeCount;
    // The entries are copied now, so later edits do not leak into this request and what is sent
    // matches SentChange. The deployment is read from the platform when the parameters are built.
    auto MakeParams = [User, Progression = Snapshot->Progressions](FVaveRazidPlatform& Owner)
    {
        FPostSnapshotParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Puid = User;
        Params.Progression = Progression;
        return Params;
    };
    auto OnResult =
        [Weak = GetWeakSelf(), Id, SentChange, Call](const TWebResult<TWebModelOf<FPostSnapshotOperation>>* Result)
    {
        const TSharedPointer<FProgressionSnapshotClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        // The snapshot is looked up again by id, since EndSnapshot or a logout may have removed it
        // while the request ran. The pointer from the start of the call must not be captured.
        FProgressionSnapshot* Sent = Self->Snapshots.Find(Id);
        // A failed request leaves the flag set, so the same entries can be submitted again without
        // another AddProgression.
        if (Code == TAV_Success && Sent && Sent->ChangeCount == SentChange)
            Sent->bHasUnsubmittedChanges = false;
        // This is reached even when the snapshot has gone: the game still hears the outcome of a
        // request that was sent.
        Call.RecordResult(Code);
        Call.Complete(Code);
    };
    // Filed under the snapshot's user: the request acts with that user's token.
    Manager->AddConnectAuthTask(MakeShared<FProgressionSnapshotSubmitTask>(
        u"ProgressionSnapshotSubmitTask", &ProgressionSnapshotWebApi::PostSnapshot, User,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
}

// Closes a snapshot locally and discards entries that were not submitted. A request already under
// way carries its own copy of the entries and is not cancelled.
TAV_EResult FProgressionSnapshotClient::EndSnapshot(const TAV_ProgressionSnapshot_EndSnapshotOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_ProgressionSnapshot_EndSnapshot";
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVProgressionSnapshots))
        return TAV_IncompatibleVersion;
    // Remove returns the number of entries it took out, so ending the same id twice succeeds once
    // and then gives TAV_NotFound.
    if (Snapshots.Remove(Options->SnapshotId) > 0)
    {
        RecordUsage(Api, EUsageOutcome::Success);
        return TAV_Success;
    }
    RecordUsage(Api, EUsageOutcome::InvalidUsage);
    TAV_LOG(LogTAVProgressionSnapshots, Error,
            u"Invalid parameter TAV_ProgressionSnapshot_EndSnapshotOptions.SnapshotId reason: does not map to a valid "
            u"snapshot.");
    return TAV_NotFound;
}

// Asks the service to delete the user's stored snapshot. Open snapshots in the local map, with
// their entries and flags, are not touched.
void FProgressionSnapshotClient::DeleteSnapshot(
    const TAV_ProgressionSnapshot_DeleteSnapshotOptions* Options, void* ClientData,
    TGameFunction<TAV_ProgressionSnapshot_OnDeleteSnapshotCallback> Callback)
{
    const FProductUserId User{Options->LocalUserId};
    FDeleteCall Call(Platform, UsageComponent, u"TAV_ProgressionSnapshot_DeleteSnapshot", ClientData, Callback);
    // Set ahead of the checks so that the callback names the user on refusals as well.
    Call.Info.LocalUserId = User.Handle;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // The order counts: || stops at the first failure, so a call with a wrong version or a user
    // who is not logged in never reaches the rate limit and uses up none of it.
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVProgressionSnapshots) ||
        !Call.Check(CheckConnectUserLoggedIn(Pinned, User)) ||
        !Call.Admitted(Manager && FSdkComponent::CheckRateLimit(Platform, u"DeleteSnapshot", 1)))
        return;
    auto MakeParams = [User](FVaveRazidPlatform& Owner)
    {
        FDeleteSnapshotParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Puid = User;
        return Params;
    };
    // Unlike the submit handler, this one has no local state to update. It needs Self only to make
    // sure the client still exists before it reports the outcome.
    auto OnResult = [Weak = GetWeakSelf(), Call](const TWebResult<TWebModelOf<FDeleteSnapshotOperation>>* Result)
    {
        const TSharedPointer<FProgressionSnapshotClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Call.RecordResult(Code);
        Call.Complete(Code);
    };
    // Queued under the user whose data is deleted, just like a submission, so the request runs
    // with that user's authorization.
    Manager->AddConnectAuthTask(MakeShared<FProgressionSnapshotDeleteTask>(
        u"ProgressionSnapshotDeleteTask", &ProgressionSnapshotWebApi::DeleteSnapshot, User,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
}
} // namespace Vell::Tarnwick
