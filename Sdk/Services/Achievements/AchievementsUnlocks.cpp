/// \file Unlocking achievements, the "achievementsunlocked" push messages and the game's unlock notifications.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

#include <atomic>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* UnlockApi = u"TAV_Achievements_UnlockAchievements";
// Not a game call: the name under which the usage records count how reading a push message went.
constexpr const char16_t* ParsingApi = u"AchievementsUnlockedMsgParsing";
constexpr const char16_t* UnlockedMessageType = u"achievementsunlocked";
using FUnlockCall = TComponentCall<TAV_Achievements_UnlockAchievementsCallbackInfo>;

// Fills Out member by member and stops at the first one missing or of the wrong kind, so on false
// it may be partly written. The caller then discards it.
bool ReadPushedAchievement(const FJsonVariant& Value, FPushedAchievement& Out)
{
    if (!Value.IsObject())
        return false;
    FWideString Date;
    // Progress must be held as a number, which the GetNumber test insists on before the value is
    // read. The date is read as text first and has to parse as ISO 8601.
    const FJsonVariant& Progress = Value.GetMember(u"progress");
    return Value.GetMember(u"name").TryGetString(Out.Name) &&
           Value.GetMember(u"deploymentId").TryGetString(Out.DeploymentId) &&
           Value.GetMember(u"playerId").TryGetString(Out.PlayerId) && Progress.GetNumber() != nullptr &&
           Progress.TryGetDouble(Out.Progress) && Value.GetMember(u"unlockDate").TryGetString(Date) &&
           FCalendarTime::ParseIso8601(*Date, Out.UnlockDate);
}

// What an unlock makes of a cached achievement: complete, unlocked at that time, every stat at its threshold.
void MarkUnlocked(FPlayerAchievement& Achievement, int64 Seconds)
{
    Achievement.Progress = 1.0;
    Achievement.UnlockTime = Seconds;
    // Iterates by reference so the cached stats themselves change. A stat at 3 of 10 becomes 10 of
    // 10, matching the full progress set above.
    for (auto& Stat : Achievement.StatInfo)
        Stat.Value.CurrentValue = Stat.Value.ThresholdValue;
}

std::atomic<bool> GAddNotifyDeprecationWarned{false};
} // namespace

// All or nothing: Out is replaced only when the whole payload has been read, and is untouched on
// false.
bool ReadPushedAchievements(const FWideString& Payload, TArray<FPushedAchievement>& Out)
{
    FJsonVariant Value;
    if (Payload.IsEmpty() || !FJsonVariant::ParseWideText(Payload, Value) || !Value.IsObject())
        return false;
    const FJsonElementArray* Elements = Value.GetMember(u"achievements").GetArray();
    // A missing member or one that isn't an array fails. An empty array is valid and gives true
    // with no entries, which the message handler treats as a case of its own.
    if (!Elements)
        return false;
    TArray<FPushedAchievement> Read;
    Read.Reserve(Elements->Num());
    for (const FJsonVariant& Element : *Elements)
    {
        FPushedAchievement Achievement;
        // One unreadable element rejects the whole message, so four good entries and one bad one
        // unlock nothing.
        if (!ReadPushedAchievement(Element, Achievement))
            return false;
        Read.Add(std::move(Achievement));
    }
    Out = std::move(Read);
    return true;
}

// ---- Unlocking ----------------------------------------------------------------------------------------------------

void FAchievementsClient::UnlockAchievements(
    const TAV_Achievements_UnlockAchievementsOptions* Options, void* ClientData,
    TGameFunction<TAV_Achievements_OnUnlockAchievementsCompleteCallback> Callback)
{
    // Carries the game's callback and client data through the checks below. They run in a fixed
    // order: version, array, count, login, rate. The first to fail decides the answer. The result
    // handler later takes its own copy.
    const FUnlockCall Call(Platform, UsageComponent, UnlockApi, ClientData, Callback, FUnlockCall::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVAchievements))
        return;
    // Checked before the count, so a null array with a count of 0 is reported as the null array.
    if (Options->AchievementIds == nullptr)
    {
        TAV_LOG(LogTAVAchievements, Error,
                u"Invalid parameter TAV_Achievements_UnlockAchievementsOptions.AchievementIds reason: can't be null");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->AchievementsCount == 0)
    {
        TAV_LOG(LogTAVAchievements, Warning,
                u"TAV_Achievements_UnlockAchievements called with invalid achievements count.");
        TAV_LOG(
            LogTAVAchievements, Error,
            u"Invalid parameter TAV_Achievements_UnlockAchievementsOptions.AchievementsCount reason: can't be zero");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    // The upper bound has to hold before the count is cast to int32 and used to walk the game's
    // array.
    if (Options->AchievementsCount > TavInputBounds::MaxUnlockAchievementIds)
    {
        TAV_LOG(LogTAVAchievements, Error,
                u"Invalid parameter TAV_Achievements_UnlockAchievementsOptions.AchievementsCount reason: can't be more "
                u"than %u",
                TavInputBounds::MaxUnlockAchievementIds);
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId User{Options->UserId};
    const bool bServer = Pinned && Pinned->IsServer();
    // A server unlocks for any user under its own credentials; a client must be logged in as the
    // user it names.
    if (!bServer && !Call.Check(CheckConnectUserLoggedIn(Pinned, User)))
        return;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    // Without a task manager the rate limit isn't asked at all. Both cases end with the same
    // TAV_TooManyRequests answer.
    if (!Manager || !CheckRateLimit(u"UnlockAchievements", true))
    {
        TAV_LOG(LogTAVAchievements, Warning, u"TAV_Achievements_UnlockAchievements called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    // The ids are copied now, because the request is built later and the game's array needn't
    // outlive this call. A null entry becomes an empty string, so the list keeps its length.
    TArray<FWideString> Ids;
    Ids.Reserve(int32(Options->AchievementsCount));
    for (uint32 Index = 0; Index < Options->AchievementsCount; ++Index)
    {
        const char* Id = Options->AchievementIds[Index];
        Ids.Add(Id ? WideFromUtf8(Id) : FWideString());
    }
    // Runs when the task starts, so the deployment id is the one the platform has at that moment.
    // Everything else was captured by value.
    auto MakeParams = [User, Ids](FVaveRazidPlatform& Owner)
    {
        FUnlockPlayerAchievementsParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Puid = User;
        Params.AchievementNames = Ids;
        return Params;
    };
    // Holds the client weakly, since it may be destroyed while the request is under way. The cache
    // is touched only after the pin has succeeded.
    auto OnResult = [Weak = GetWeakSelf(), User, Ids, Call](const TWebResult<TArray<FAchievementProgressModel>>* Result)
    {
        const TSharedPointer<FAchievementsClient> Self = Weak.Pin();
        if (!Self)
            return;
        if (!Result->IsValue())
        {
            const TAV_EResult Code = Result->GetResultCode();
            // The outcome is recorded before the game is told, here as on the success path.
            Call.RecordResult(Code);
            TAV_LOG(LogTAVAchievements, Warning, u"Failed to unlock achievements. Error=%s",
                    *ResultCodeToWideString(Code));
            Call.Complete(Code);
            return;
        }
        Call.Record(EUsageOutcome::Success);
        const TArray<FAchievementProgressModel>& Unlocked = Result->GetValue();
        // The cache is brought up to date before the call completes, so a game that copies the
        // achievement from its callback finds it unlocked.
        for (const FAchievementProgressModel& Entry : Unlocked)
        {
            // An entry without a date isn't treated as unlocked, but it still counts in the number
            // reported. With three entries of which two have dates, two may be marked and the
            // callback says 3.
            if (!Entry.UnlockDate.IsSet())
                continue;
            // Updates only what is already cached. An achievement the game hasn't queried isn't
            // added here.
            if (FPlayerAchievement* Cached = Self->FindMutablePlayerAchievement(User, Entry.Name))
                MarkUnlocked(*Cached, UnlockSecondsOf(Entry.UnlockDate.GetValue()));
        }
        // Announces the ids that were asked for, not the entries the backend returned.
        FNotificationRegistry::BroadcastFromWeakOwner<FAchievementsUnlocked>(Self->Platform, User, Ids);
        Call.Complete(TAV_Success, {TAV_Success, nullptr, User.Handle, uint32(Unlocked.Num())});
    };
    const TSharedPointer<FAchievementsUnlockAchievementsTask> Task = MakeShared<FAchievementsUnlockAchievementsTask>(
        u"FAchievementsUnlockAchievementsTask", &StatsAchievementsWebApi::UnlockPlayerAchievements, User,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    // The queue decides which token the request carries: the server's client credentials, or the
    // connect token of the user the task is filed under.
    if (bServer)
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
}

// ---- Push messages ------------------------------------------------------------------------------------------------

void FAchievementsClient::BindUnlockedHandler(FProductUserId User)
{
    // A repeated login keeps the one handler: a second would deliver every unlock twice and outlive the logout.
    if (UnlockedHandlerByUser.Find(User.Handle))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FStompMessaging> Channel = Pinned ? Pinned->GetComponent<FStompMessaging>() : nullptr;
    // Nothing is stored in this case, so a later login of the same user tries again.
    if (!Channel)
    {
        TAV_LOG(LogTAVAchievements, Warning, u"Achievements client has no messaging component to use.");
        return;
    }
    // Not one of the channel's open message kinds: only messages the backend marks trusted reach this handler.
    uint64 Handle = 0;
    // The channel may outlive this client, so the handler keeps a weak reference and drops the
    // message once the client is gone.
    Channel->AddMessageHandler(User, UnlockedMessageType,
                               FStompMessaging::FHandler::CreateLambda(
                                   [Weak = GetWeakSelf()](const FStompPushMessage& Message)
                                   {
                                       TAV_LOG(LogTAVAchievements, Verbose, u"Achievement Unlocked - To: %s",
                                               *Message.ToId.ToRedactedString());
                                       if (const TSharedPointer<FAchievementsClient> Self = Weak.Pin())
                                           Self->HandleAchievementsUnlockedMessage(Message);
                                   }),
                               Handle);
    // A handle of 0 means the handler wasn't added. Leaving the user out of the map lets the next
    // login try again and gives the logout nothing to remove.
    if (Handle != 0)
        UnlockedHandlerByUser.Add(User.Handle, Handle);
}

void FAchievementsClient::HandleAchievementsUnlockedMessage(const FStompPushMessage& Message)
{
    TArray<FPushedAchievement> Pushed;
    // An unreadable message changes no cache and reaches no notification; just the failure is
    // recorded.
    if (!ReadPushedAchievements(Message.Payload, Pushed))
    {
        RecordUsage(ParsingApi, EUsageOutcome::Failure);
        return;
    }
    // An empty message must not get to ApplyPushedUnlocks, which would clear the user's unlocked
    // list. Listeners are still told about it below.
    if (Pushed.Num() > 0)
        ApplyPushedUnlocks(Message.ToId, Pushed);
    // After the caches, so a listener that reads an achievement back sees its new state.
    UnlockedNotifications.BroadcastSnapshot(Message.ToId, Pushed);
    RecordUsage(ParsingApi, EUsageOutcome::Success);
}

void FAchievementsClient::ApplyPushedUnlocks(FProductUserId User, const TArray<FPushedAchievement>& Pushed)
{
    // The list is replaced, not extended. If it held A and B and the message brings C, it holds
    // just C afterwards.
    UnlockedAchievementsByUser.Remove(User.Handle);
    TArray<FUnlockedAchievement>& List = UnlockedAchievementsByUser.FindOrInsert(User.Handle);
    TArray<FWideString> Ids;
    Ids.Reserve(Pushed.Num());
    for (const FPushedAchievement& Achievement : Pushed)
    {
        const int64 Seconds = UnlockSecondsOf(Achievement.UnlockDate);
        List.Add(FUnlockedAchievement{Achievement.Name, Seconds});
        // The unlocked list takes each pushed entry, while the player cache changes only where the
        // achievement is already known.
        if (FPlayerAchievement* Cached = FindMutablePlayerAchievement(User, Achievement.Name))
            MarkUnlocked(*Cached, Seconds);
        Ids.Add(Achievement.Name);
    }
    FNotificationRegistry::BroadcastFromWeakOwner<FAchievementsUnlocked>(Platform, User, Ids);
}

// ---- Notifications ------------------------------------------------------------------------------------------------

uint64 FAchievementsClient::AddUnlockedNotification(FUnlockedCallable&& Callable)
{
    // The id is drawn first because it is the key the callable is stored under and what the game
    // later passes to remove it.
    const uint64 Id = DrawNotificationId();
    UnlockedNotifications.Add(Id, std::move(Callable));
    return Id;
}

uint64 FAchievementsClient::AddNotifyAchievementsUnlockedV2(
    const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options* Options, void* ClientData,
    TGameFunction<TAV_Achievements_OnAchievementsUnlockedCallbackV2> Callback)
{
    const TUsageCall<> Call(Platform, UsageComponent, u"TAV_Achievements_AddNotifyAchievementsUnlockedV2");
    // Only version 2 is accepted. The 0 returned otherwise means that nothing was registered.
    if (!Call.CheckVersion(Options->ApiVersion, 2, 2, LogTAVAchievements))
        return 0;
    // ClientData is kept as a bare pointer and handed back with each callback, so the game has to
    // keep it valid until it removes the notification.
    return AddUnlockedNotification(
        [Weak = GetWeakSelf(), ClientData, Callback](FProductUserId User, const TArray<FPushedAchievement>& Pushed)
        {
            if (!Weak.Pin())
                return;
            // One callback for each achievement: a message with three unlocks calls the game three
            // times, and an empty one not at all.
            for (const FPushedAchievement& Achievement : Pushed)
            {
                // Lives for one round of the loop, and Info points into it. The game must copy the
                // id if it needs it after the callback returns.
                TArray<char> Id;
                Utf8FromWide(Achievement.Name, Id);
                const TAV_Achievements_AchievementsUnlockedV2CallbackInfo Info{ClientData, User.Handle, Id.GetData(),
                                                                               UnlockSecondsOf(Achievement.UnlockDate)};
                Callback(&Info);
            }
        });
}

uint64 FAchievementsClient::AddNotifyAchievementsUnlocked(
    const TAV_Achievements_AddNotifyAchievementsUnlockedOptions* Options, void* ClientData,
    TGameFunction<TAV_Achievements_OnAchievementsUnlockedCallback> Callback)
{
    constexpr const char16_t* Api = u"TAV_Achievements_AddNotifyAchievementsUnlocked";
    if (!GAddNotifyDeprecationWarned.exchange(true))
    {
        TAV_LOG(LogTAVAchievements, Warning,
                u"TAV_Achievements_AddNotifyAchievementUnlocked is deprecated. Use "
                u"TAV_Achievements_AddNotifyAchievementUnlockedV2 instead.");
    }
    if (!TUsageCall<>(Platform, UsageComponent, Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVAchievements))
        return 0;
    // One callback for the whole message, unlike V2. Three unlocks give a single call with a count
    // of 3 and a null pointer in place of the ids.
    return AddUnlockedNotification(
        [Weak = GetWeakSelf(), ClientData, Callback](FProductUserId User, const TArray<FPushedAchievement>& Pushed)
        {
            if (!Weak.Pin())
                return;
            // An empty message is only logged here, so the game's callback never sees a count of
            // 0.
            if (Pushed.Num() == 0)
            {
                TAV_LOG(LogTAVAchievements, Warning,
                        u"TAV_Achievements_AddNotifyAchievementsUnlocked - No Achievements Unlocked.");
                return;
            }
            const TAV_Achievements_AchievementsUnlockedCallbackInfo Info{ClientData, User.Handle, uint32(Pushed.Num()),
                                                                         nullptr};
            Callback(&Info);
        });
}

void FAchievementsClient::RemoveNotifyAchievementsUnlocked(uint64 Id)
{
    // Both kinds of notification are kept in the one registry, so this removes either by its id.
    UnlockedNotifications.RemoveByHandle(Id);
}
} // namespace Vell::Tarnwick
