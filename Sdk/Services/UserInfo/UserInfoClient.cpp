/// \file The UserInfo component: configuration, the three queries' checks, the internal lookups, login changes,
/// and the batching, sending and sanitizing of account-id and external-account queries.
#include "Sdk/Services/UserInfo/UserInfoClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/UserInfo/UserInfoTasks.h"

namespace Vell::Tarnwick
{
namespace
{
// Answers user-info queries by account id, display name and external account, and caches the
// records per local user. Account-id and external-account queries are checked, queued under a key
// and sent by Tick in rate-limited batches; a display-name query goes out at once as its own task.
// Found records pass through SanitizeDisplayNames, then MergeIntoCache, and only then are the
// waiting callers answered, since their completions may read the cache. Each queue has its own
// wait time, which holds sending back after a rate-limit refusal. Late callbacks hold the client
// weakly and do nothing once it is gone.
constexpr int32 MaxAccountIdsPerRequest = 50;
constexpr int32 MaxRequestsInFlight = 3;
using FDisplayNameCall = TComponentCall<TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo>;

// A leading decimal integer ("12abc" is 12); text that does not start with a number is 0.
int32 LeadingInteger(const FWideString& Text)
{
    int64 Value = 0;
    int32 Index = 0;
    bool bNegative = false;
    if (Index < Text.Len() && (Text[Index] == u'+' || Text[Index] == u'-'))
    {
        bNegative = Text[Index] == u'-';
        ++Index;
    }
    for (; Index < Text.Len() && Text[Index] >= u'0' && Text[Index] <= u'9'; ++Index)
    {
        // The sum is kept in 64 bits and clamped after each digit, so a long run of digits cannot
        // overflow: "99999999999" ends at 2147483647, and with a minus sign at -2147483647.
        Value = Value * 10 + (Text[Index] - u'0');
        if (Value > 2147483647LL)
            Value = 2147483647LL;
    }
    return static_cast<int32>(bNegative ? -Value : Value);
}

// At least one character: an optional sign, then only digits and at most one ".".
bool LooksNumeric(const FWideString& Text)
{
    int32 Index = 0;
    if (Index < Text.Len() && (Text[Index] == u'+' || Text[Index] == u'-'))
        ++Index;
    bool bDot = false;
    bool bDigit = false;
    for (; Index < Text.Len(); ++Index)
    {
        if (Text[Index] == u'.' && !bDot)
            bDot = true;
        else if (Text[Index] >= u'0' && Text[Index] <= u'9')
            bDigit = true;
        else
            return false;
    }
    // A lone dot is refused because no digit was seen, while "1.5" passes; LeadingInteger then
    // stops at the dot and reads it as 1.
    return bDigit;
}

bool IsNonFinal(TAV_EResult Code)
{
    // SanitizeDisplayNames ignores an answer with one of these codes and leaves its request open,
    // so that a later final code can still finish it.
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

FWideString TextOf(const char* Utf8)
{
    return Utf8 ? WideFromUtf8(Utf8) : FWideString();
}

// The "%s...%s" form of an external id in log lines.
FWideString ShortenedExternalId(const FWideString& Id)
{
    return MakeRedactedIdText(Id);
}
} // namespace

// The record's names still to sanitize, by slot (0 the account's own, else the external account type).
static THashMap<int32, FWideString> CollectDisplayNamesToSanitize(const FUserInfoRecord& Record)
{
    // A name that already has a sanitized form is left out, which is how exempt names stay away
    // from the sanitizer. A record with a raw name of its own and a raw linked name of account
    // type 1 gives {0: own name, 1: linked name}; ApplySanitizedDisplayNames reads the same slots
    // back.
    THashMap<int32, FWideString> Names;
    if (Record.DisplayName.IsSet() && !Record.DisplayNameSanitized.IsSet())
        Names.Add(0, Record.DisplayName.GetValue());
    for (const auto& Pair : Record.ExternalAccounts)
    {
        if (Pair.Value.DisplayName.IsSet() && !Pair.Value.DisplayNameSanitized.IsSet())
            Names.Add(Pair.Value.AccountType, Pair.Value.DisplayName.GetValue());
    }
    return Names;
}

// The captured state of one sanitizer request.
struct FUserInfoClient::FPendingSanitization
{
    TWeakPointer<FUserInfoClient> Client;
    FVellAccountId LocalUser;
    FUserInfoResultMap Records;
    // RefAccounts and RefSlots run parallel to the texts sent: entry i names the account and the
    // slot that text i came from. The sanitizer returns bare strings, so these two arrays are the
    // only way back to the records.
    TArray<FVellAccountId> RefAccounts;
    TArray<int32> RefSlots;
    TCallable<void(FUserInfoClient&, TAV_EResult, FUserInfoResultMap&)> Finish;
    bool bDone = false;
};

FUserInfoClient::FUserInfoClient()
{
    AddService(u"PublicAccounts", u"AccountsVellId");
}

FUserInfoClient::~FUserInfoClient() = default;

bool FUserInfoClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FUserInfoClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    UpdateConfiguration();
    return true;
}

void FUserInfoClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FUserInfoClient::Shutdown");
}

// Drives both queues. Queries made between ticks only gather, so one tick can send many of them in
// shared requests; the display-name query does not pass through here.
void FUserInfoClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FUserInfoClient::Tick");
    TickQueryUserInfo(DeltaSeconds);
    TickQueryUserInfoByExternalAccount(DeltaSeconds);
}

void FUserInfoClient::UpdateConfiguration()
{
    const FWideString Section = GetName();
    FWideString Text;
    if (GConfig && GConfig->GetString(*Section, u"MaxQueryExternalAccountIds", Text, GDefaultConfigFile))
    {
        // Without this key the limit keeps its present value. Text without a leading number reads
        // as 0 and is raised to 1, because the limit serves as a divisor when requests are counted
        // and as the batch size.
        const int32 Value = LeadingInteger(Text);
        MaxQueryExternalAccountIds = Value < 1 ? 1 : Value;
    }
    // Emptied first, so a repeated configuration run replaces the list instead of adding to it,
    // and a removed entry loses its exemption.
    ExemptPlatformTypes.Empty();
    TArray<FWideString> Elements;
    if (GConfig)
        GConfig->GetArray(*Section, u"SanitizationExemptOnlinePlatformTypes", Elements, GDefaultConfigFile);
    for (const FWideString& Element : Elements)
    {
        if (!LooksNumeric(Element))
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"FUserInfoClient::UpdateConfiguration - Unrecognized Exempt Online Platform Type \"%s\" in config",
                    *Element);
            continue;
        }
        const int32 Type = LeadingInteger(Element);
        ExemptPlatformTypes.Add(Type);
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::UpdateConfiguration - Added Exempt Online Platform Type %d from config \"%s\"", Type,
                *Element);
    }
}

bool FUserInfoClient::IsLoggedIn(FVellAccountId LocalUser) const
{
    return CheckLocalUserAuth(Platform.Pin(), LocalUser) == TAV_Success;
}

void FUserInfoClient::HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 0)
    {
        CachedUserInfo.Remove(LocalUser);
        // Work queued for the user but not yet sent is dropped; its callers hear the user is gone.
        UserInfoRequests.DropUnsent([LocalUser](const FUserInfoRequestKey& Key)
                                    { return Key.LocalUserId == LocalUser; },
                                    TAV_InvalidAuth, [](const FUserInfoRequestKey& Key) { return Key.TargetUserId; });
        // Each dropped key is answered with an invalid account but its own id and type, so a
        // caller can tell which query ended.
        ExternalAccountRequests.DropUnsent(
            [LocalUser](const FExternalAccountKey& Key) { return Key.LocalUserId == LocalUser; }, TAV_InvalidAuth,
            [](const FExternalAccountKey& Key) {
                return FExternalAccountQueryResult{FVellAccountId::GetInvalid(), Key.ExternalAccountId,
                                                   Key.AccountType};
            });
        return;
    }
    // Only status 2 goes on, and seeds the cache with the user's own record from the auth client.
    // GetOrQueryUserInfo still queries if that record has a display name without a sanitized form.
    if (Current != 2)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAuthClient> Auth = Pinned ? Pinned->GetComponent<FAuthClient>() : nullptr;
    const TSharedPointer<FLoggedInUser> Record = Auth ? Auth->GetLoggedInAccountRecord(LocalUser) : nullptr;
    if (Record && Record->UserInfo.IsSet())
        CachedUserInfo.FindOrInsert(LocalUser).Add(LocalUser, Record->UserInfo.GetValue());
}

// ---- The three queries --------------------------------------------------------------------------------------------

void FUserInfoClient::QueryUserInfo(const TAV_UserInfo_QueryUserInfoOptions* Options, void* ClientData,
                                    TGameFunction<TAV_UserInfo_OnQueryUserInfoCallback> Callback)
{
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    TComponentCall<TAV_UserInfo_QueryUserInfoCallbackInfo> Call(Platform, UsageComponent, u"TAV_UserInfo_QueryUserInfo",
                                                                ClientData, Callback, decltype(Call)::EAnswer::AtOnce);
    Call.Info.LocalUserId = Local.Handle;
    Call.Info.TargetUserId = Target.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo))
        return;
    // The call object is copied into the completion because the answer may come ticks later, when
    // this frame is gone.
    QueryUserInfoPrivate(Local, Target, [Call](TAV_EResult Code) { Call.FinishWithResult(Code); });
}

// Refusals call Completion before this returns, while an accepted query is answered once its batch
// is done, so callers must cope with both. The target is checked before the local user: if both
// are bad, the code is TAV_InvalidParameters.
void FUserInfoClient::QueryUserInfoPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                           FQueryCompletion&& Completion)
{
    if (!TargetUser.IsValid())
    {
        Completion(TAV_InvalidParameters);
        return;
    }
    const TAV_EResult Check = CheckLocalUserAuth(Platform.Pin(), LocalUser);
    if (Check != TAV_Success)
    {
        Completion(Check);
        return;
    }
    QueueUserInfoQuery(LocalUser, TargetUser, std::move(Completion));
}

void FUserInfoClient::QueryUserInfoByDisplayName(
    const TAV_UserInfo_QueryUserInfoByDisplayNameOptions* Options, void* ClientData,
    TGameFunction<TAV_UserInfo_OnQueryUserInfoByDisplayNameCallback> Callback)
{
    const FVellAccountId Local{Options->LocalUserId};
    // Copied now because the lookup outlives the call and the game's pointer may not. A null name
    // becomes empty and is refused below.
    const FWideString Asked = Options->ApiVersion == 1 ? TextOf(Options->DisplayName) : FWideString();
    FDisplayNameCall Call(Platform, UsageComponent, u"TAV_UserInfo_QueryUserInfoByDisplayName", ClientData, Callback,
                          FDisplayNameCall::EAnswer::AtOnce);
    Call.Info.LocalUserId = Local.Handle;
    Call.Info.DisplayName = Options->DisplayName;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo) ||
        !Call.Check(CheckLocalUserAuth(Platform.Pin(), Local)))
        return;
    if (Asked.IsEmpty())
    {
        TAV_LOG(
            LogTAVUserInfo, Error,
            u"Invalid parameter TAV_UserInfo_QueryUserInfoByDisplayNameOptions.DisplayName reason: cannot be empty");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    // Admission comes after the argument checks, so a call refused for its arguments never reaches
    // it. Unlike the two queued queries, this one is not batched with others.
    if (!Call.Admit(*this, u"QueryUserInfoByDisplayName"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
        return;
    }
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    TSharedPointer<FWideString> AskedUtf8Source = MakeShared<FWideString>(Asked);
    // The game's own name text stays valid only during the call: the later answers carry copies.
    auto Completion = [Weak, Done = Call, Local, AskedUtf8Source](const TWebResult<FUserInfoRecord>* Result)
    {
        const TSharedPointer<FUserInfoClient> Self = Weak.Pin();
        // A retry notice is not an answer: returning without completing leaves the call open for
        // the task's final result.
        if (!Self || Result->GetResultCode() == TAV_OperationWillRetry)
            return;
        const TAV_EResult Code = Result->GetResultCode();
        if (Code != TAV_Success)
        {
            Done.RecordResult(Code);
            char* Name = WideStringToNewUtf8(*AskedUtf8Source);
            // The callback info only borrows the UTF-8 name, so it is freed after Complete
            // returns. A callback that needs the text later has to copy it.
            Done.Complete(Code, {Code, nullptr, Local.Handle, nullptr, Name});
            GetSdkAllocator().Free(Name);
            return;
        }
        const int32 Gathered = CollectDisplayNamesToSanitize(Result->GetValue()).Num();
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::QueryUserInfoByDisplayName::Callback - Gathered %d Names from %d Sources", Gathered,
                Gathered);
        FUserInfoResultMap One;
        One.Add(FVellAccountId::FromString(Result->GetValue().AccountIdText), Result->GetValue());
        // The two closing arguments select the single-query log text and leave exemptions out, so
        // on this path a name of an exempt platform type still goes to the sanitizer.
        Self->SanitizeDisplayNames(
            Local, std::move(One),
            [Done, Local](FUserInfoClient& Client, TAV_EResult SanitizerCode, FUserInfoResultMap& Records)
            {
                Done.Record(EUsageOutcome::Success);
                FVellAccountId Found;
                FWideString FoundName;
                for (const auto& Pair : Records)
                {
                    Found = Pair.Key;
                    FoundName = Pair.Value.DisplayName.IsSet() ? Pair.Value.DisplayName.GetValue() : FWideString();
                }
                // Cached before Complete, so a game that reads the record from inside its callback
                // finds it.
                Client.MergeIntoCache(Local, Records);
                char* Name = WideStringToNewUtf8(FoundName);
                Done.Complete(SanitizerCode, {SanitizerCode, nullptr, Local.Handle, Found.Handle, Name});
                GetSdkAllocator().Free(Name);
            },
            false, false);
    };
    Manager->AddUserAuthTask(
        MakeShared<FQueryUserInfoByDisplayNameTask>(Local, Asked, Platform, std::move(Completion)));
}

void FUserInfoClient::QueryUserInfoByExternalAccount(
    const TAV_UserInfo_QueryUserInfoByExternalAccountOptions* Options, void* ClientData,
    TGameFunction<TAV_UserInfo_OnQueryUserInfoByExternalAccountCallback> Callback)
{
    static const char16_t* const Api = u"TAV_UserInfo_QueryUserInfoByExternalAccount";
    const FVellAccountId GivenLocal{Options->LocalUserId};
    const FWideString ExternalId = Options->ApiVersion == 1 ? TextOf(Options->ExternalAccountId) : FWideString();
    const int32 AccountType = Options->ApiVersion == 1 ? Options->AccountType : 0;
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    // Every answer is posted to a later tick, with the id's UTF-8 copy kept by the closure.
    auto Post = [Weak, ClientData, Callback, ExternalId, AccountType](TAV_EResult Code, FVellAccountId Local,
                                                                      FVellAccountId Target)
    {
        const TSharedPointer<FUserInfoClient> Self = Weak.Pin();
        const TSharedPointer<FVaveRazidPlatform> Pinned = Self ? Self->Platform.Pin() : nullptr;
        if (!Pinned)
            return;
        // The closure carries the wide id; its UTF-8 form is built at delivery, lent to the
        // callback and freed right after. The client is checked again there, since it may go away
        // between the post and the tick that runs it.
        Pinned->EnqueueCallback(
            [Weak, ClientData, Callback, ExternalId, AccountType, Code, Local, Target]()
            {
                if (!Weak.Pin())
                    return;
                char* Id = WideStringToNewUtf8(ExternalId);
                TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo Info{Code, ClientData,  Local.Handle,
                                                                             Id,   AccountType, Target.Handle};
                Callback(&Info);
                GetSdkAllocator().Free(Id);
            });
    };
    // Refusals echo the local user only when its handle is valid, and otherwise report the invalid
    // id.
    const FVellAccountId ShownLocal = GivenLocal.IsValid() ? GivenLocal : FVellAccountId::GetInvalid();
    // The answers post a closure of their own: it keeps the id's UTF-8 copy alive for the callback.
    const TUsageCall<> Usage(Platform, UsageComponent, Api);
    // Captures by reference because it is called only within this function; the completion further
    // down outlives the frame and copies what it needs.
    auto Fail = [&Usage, &Post, ShownLocal](TAV_EResult Code)
    {
        Usage.Record(EUsageOutcome::InvalidUsage);
        Post(Code, ShownLocal, FVellAccountId::GetInvalid());
    };
    if (!Usage.CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo))
    {
        Post(TAV_IncompatibleVersion, ShownLocal, FVellAccountId::GetInvalid());
        return;
    }
    // The checks run in a fixed order, type, id, then user, and the first to fail decides the
    // code: an empty id from a signed-out user gives TAV_InvalidParameters, not an auth error.
    if (!IsUserInfoAccountType(AccountType))
    {
        TAV_LOG(LogTAVUserInfo, Error,
                u"Invalid parameter TAV_UserInfo_QueryUserInfoByExternalAccountOptions.AccountType reason: is not a "
                u"valid account type");
        Fail(TAV_InvalidParameters);
        return;
    }
    if (ExternalId.IsEmpty())
    {
        TAV_LOG(LogTAVUserInfo, Error,
                u"Invalid parameter TAV_UserInfo_QueryUserInfoByExternalAccountOptions.ExternalAccountId reason: can't "
                u"be null or empty");
        Fail(TAV_InvalidParameters);
        return;
    }
    const TAV_EResult Check = CheckLocalUserAuth(Platform.Pin(), GivenLocal);
    if (Check != TAV_Success)
    {
        TAV_LOG(LogTAVUserInfo, Error,
                u"Invalid parameter TAV_UserInfo_QueryUserInfoByExternalAccountOptions.LocalUserId reason: User "
                u"validation failed.");
        Fail(Check);
        return;
    }
    QueryUserInfoByExternalAccountPrivate(
        GivenLocal, ExternalId, AccountType,
        [Usage, Post, GivenLocal](TAV_EResult Code, const FExternalAccountQueryResult& Result)
        {
            Usage.RecordResult(Code);
            Post(Code, GivenLocal, Result.AccountId);
        });
}

void FUserInfoClient::QueryUserInfoByExternalAccountPrivate(FVellAccountId LocalUser,
                                                            const FWideString& ExternalAccountId, int32 AccountType,
                                                            FExternalQueryCompletion&& Completion)
{
    // GetOrQueryAccountIdByExternalAccount comes here without the public method's checks, so type
    // and id are tested again. Each refusal echoes the id and type with an invalid account, and
    // runs Completion before returning.
    if (!IsUserInfoAccountType(AccountType) || ExternalAccountId.IsEmpty())
    {
        Completion(TAV_InvalidParameters,
                   FExternalAccountQueryResult{FVellAccountId::GetInvalid(), ExternalAccountId, AccountType});
        return;
    }
    const TAV_EResult Check = CheckLocalUserAuth(Platform.Pin(), LocalUser);
    if (Check != TAV_Success)
    {
        Completion(Check, FExternalAccountQueryResult{FVellAccountId::GetInvalid(), ExternalAccountId, AccountType});
        return;
    }
    QueueExternalAccountQuery(LocalUser, ExternalAccountId, AccountType, std::move(Completion));
}

void FUserInfoClient::GetOrQueryUserInfo(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                         FUserInfoCallback&& Callback)
{
    if (const FUserInfoRecord* Cached = GetCachedUserInfo(LocalUser, TargetUser))
    {
        // A cached record serves as it is if it has no name to sanitize or its name is already
        // sanitized. A name still raw leads to a new query, so without a sanitizer or an exemption
        // each call for that target queries again.
        if (!Cached->DisplayName.IsSet() || Cached->DisplayNameSanitized.IsSet())
        {
            // A cache hit answers on the caller's stack. A logout removes cached records and a
            // later merge overwrites them, so a callback that needs the data afterwards has to
            // copy it.
            Callback(TAV_Success, Cached);
            return;
        }
    }
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    QueryUserInfoPrivate(LocalUser, TargetUser,
                         [Weak, LocalUser, TargetUser, Callback = std::move(Callback)](TAV_EResult Code)
                         {
                             const TSharedPointer<FUserInfoClient> Self = Weak.Pin();
                             if (!Self)
                                 return;
                             if (Code != TAV_Success)
                             {
                                 Callback(Code, nullptr);
                                 return;
                             }
                             // The query's completion carries only a code, so the record is read
                             // back from the cache, which OnBatchDone fills before it completes
                             // the key. If the local user logged out meanwhile, the merge was
                             // skipped and the record can be null despite TAV_Success.
                             Callback(TAV_Success, Self->GetCachedUserInfo(LocalUser, TargetUser));
                         });
}

void FUserInfoClient::GetOrQueryAccountIdByExternalAccount(FVellAccountId LocalUser,
                                                           const FWideString& ExternalAccountId, int32 AccountType,
                                                           FAccountIdCallback&& Callback)
{
    const TOptionalValue<FVellAccountId> Found =
        FindAccountIdByExternalAccount(LocalUser, ExternalAccountId, AccountType);
    // A cached account counts only while the account id registry still knows its handle; otherwise
    // the id is queried afresh.
    if (Found.IsSet() && FAccountIdRegistry::ContainsVellAccountId(Found.GetValue().Handle))
    {
        Callback(TAV_Success, Found.GetValue());
        return;
    }
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    QueryUserInfoByExternalAccountPrivate(
        LocalUser, ExternalAccountId, AccountType,
        [Weak, Callback = std::move(Callback)](TAV_EResult Code, const FExternalAccountQueryResult& Result)
        {
            if (!Weak.Pin())
                return;
            // A failed query hands on the invalid id whatever the result holds, so callers cannot
            // take an account from a failure.
            Callback(Code, Code == TAV_Success ? Result.AccountId : FVellAccountId::GetInvalid());
        });
}

// ---- Registration and the tick steps -----------------------------------------------------------------------------

void FUserInfoClient::QueueUserInfoQuery(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                         FQueryCompletion&& Completion)
{
    UserInfoRequests.Enqueue(FUserInfoRequestKey{LocalUser, TargetUser},
                             [Completion = std::move(Completion)](TAV_EResult Code, FVellAccountId)
                             { Completion(Code); });
}

void FUserInfoClient::QueueExternalAccountQuery(FVellAccountId LocalUser, const FWideString& ExternalAccountId,
                                                int32 AccountType, FExternalQueryCompletion&& Completion)
{
    ExternalAccountRequests.Enqueue(FExternalAccountKey{LocalUser, ExternalAccountId, AccountType},
                                    std::move(Completion));
}

} // namespace Vell::Tarnwick

// A request is made for one local user, so the keys are split by that user: (A, X), (A, Y) and (B,
// X) become A: [X, Y] and B: [X]. The same target may thus be fetched once for each user, as the
// cache is kept per user too.
THashMap<FVellAccountId, TArray<FVellAccountId>, Vell::Tarnwick::FVellAccountIdKeyTraits>
TakeTargetsByLocalUser(FUserInfoRequestAggregator& Queue)
{
    THashMap<FVellAccountId, TArray<FVellAccountId>, Vell::Tarnwick::FVellAccountIdKeyTraits> ByUser;
    for (const FUserInfoRequestKey& Key : Queue.TakePending())
        ByUser.FindOrInsert(Key.LocalUserId).Add(Key.TargetUserId);
    return ByUser;
}

namespace Vell::Tarnwick
{
namespace
{
// The rate-limit admission of one user's targets: the first attempt with every target, then halving; the
// refused first attempt raises the back-off. Returns how many targets may go (0: none).
int32 AdmitTargets(FVaveRazidPlatform& Platform, const FWideString& Operation, int32 Count, int32 PerRequest,
                   float& WaitSeconds)
{
    // Without a rate limiter nothing is admitted, and the tick methods put the targets back in the
    // queue.
    const TSharedPointer<FRateLimiter> Limiter = Platform.GetComponent<FRateLimiter>();
    if (!Limiter)
        return 0;
    float Seconds = 0.0f;
    // The limiter is asked for requests, not targets, so the count is rounded up: 120 targets at
    // 50 each ask for 3 requests.
    if (Limiter->Check(u"UserInfoClient", Operation, (Count + PerRequest - 1) / PerRequest, true, Seconds))
        return Count;
    // Raised, not set: users handled in the same tick share one wait, and the longest one asked
    // for holds. It applies even if a smaller share is admitted below, so the remainder waits.
    if (Seconds > WaitSeconds)
        WaitSeconds = Seconds;
    // 120 refused targets are tried again as 60 (2 requests at 50 each), 30 (1 request), and so on
    // down to 1. The waits these tries report are not kept.
    for (int32 Kept = Count / 2; Kept > 0; Kept /= 2)
    {
        if (Limiter->Check(u"UserInfoClient", Operation, (Kept + PerRequest - 1) / PerRequest, true, Seconds))
            return Kept;
    }
    return 0;
}

// The batch group of one local user: three requests at a time, the rest canceled after a failure.
TSharedPointer<FAccountParallelTasksTask> MakeBatchGroup(FVaveRazidPlatform& Platform, FVellAccountId LocalUser)
{
    FTaskManager* Manager = Platform.GetTaskManager();
    // No task manager means no group; the tick methods then answer the admitted keys with
    // TAV_UnexpectedError instead of leaving them waiting.
    if (!Manager)
        return nullptr;
    TSharedPointer<FAccountParallelTasksTask> Group =
        CreateAccountParallelTasksTask(*Manager, Platform.GetSharedPlatform(), LocalUser);
    if (Group)
    {
        Group->MaxTasksInFlight = MaxRequestsInFlight;
        Group->bFailFast = 1;
    }
    return Group;
}
} // namespace

void FUserInfoClient::TickQueryUserInfo(float DeltaSeconds)
{
    // New queries keep gathering during the wait. With 1.0 s left and ticks of 0.4 s the value
    // goes 0.6, 0.2, -0.2, and the third tick goes on to send.
    if (QueryUserInfoWaitSeconds > 0.0f)
    {
        QueryUserInfoWaitSeconds -= DeltaSeconds;
        if (QueryUserInfoWaitSeconds > 0.0f)
            return;
    }
    if (UserInfoRequests.NumDeferred() == 0 && UserInfoRequests.NumPending() == 0)
        return;
    THashMap<FVellAccountId, TArray<FVellAccountId>, FVellAccountIdKeyTraits> ByUser =
        TakeTargetsByLocalUser(UserInfoRequests);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    for (auto& Pair : ByUser)
    {
        const FVellAccountId Local = Pair.Key;
        TArray<FVellAccountId>& Targets = Pair.Value;
        // Admission is judged per local user and keeps a prefix of the list. Of 120 targets with
        // 60 admitted, entries 0 to 59 are sent now, in batches of 50 and 10, and 60 to 119 go
        // back into the queue.
        const int32 Kept =
            AdmitTargets(*Pinned, u"QueryUserInfo", Targets.Num(), MaxAccountIdsPerRequest, QueryUserInfoWaitSeconds);
        for (int32 Index = Kept; Index < Targets.Num(); ++Index)
            UserInfoRequests.Requeue(FUserInfoRequestKey{Local, Targets[Index]});
        if (Kept == 0)
            continue;
        const TSharedPointer<FAccountParallelTasksTask> Group = MakeBatchGroup(*Pinned, Local);
        for (TArray<FVellAccountId>& Batch : CutIntoBatches(Targets, Kept, MaxAccountIdsPerRequest))
        {
            if (!Group)
            {
                // These keys were already taken from the queue, so without an answer here their
                // callers would be left waiting.
                for (const FVellAccountId& Target : Batch)
                    UserInfoRequests.CompleteKey(FUserInfoRequestKey{Local, Target}, TAV_UnexpectedError, Target);
                continue;
            }
            // Copied before the move into the task, because OnBatchDone needs the full list of
            // asked ids to tell which ones the answer lacks.
            TArray<FVellAccountId> Asked = Batch;
            Group->PendingTasks.Add(MakeShared<FQueryMultipleUserInfoTask>(
                Local, std::move(Batch), Platform,
                [Weak, Local, Asked](const TWebResult<FUserInfoResultMap>* Result)
                {
                    if (const TSharedPointer<FUserInfoClient> Self = Weak.Pin())
                        Self->OnBatchDone(Local, Asked, *Result);
                }));
        }
    }
}

void FUserInfoClient::OnBatchDone(FVellAccountId LocalUser, const TArray<FVellAccountId>& Batch,
                                  const TWebResult<FUserInfoResultMap>& Result)
{
    const TAV_EResult Code = Result.GetResultCode();
    // A retry notice completes nothing: the keys stay open until the task reports a final code.
    if (Code == TAV_OperationWillRetry)
        return;
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVUserInfo, Warning, u"Batch call to userinfo query failed - Error=%s",
                *ResultCodeToWideString(Code));
        // A failed request says nothing about single targets, so the whole batch gets the
        // request's code.
        for (const FVellAccountId& Target : Batch)
            UserInfoRequests.CompleteKey(FUserInfoRequestKey{LocalUser, Target}, Code, Target);
        return;
    }
    const FUserInfoResultMap& Records = Result.GetValue();
    // Targets missing from a successful answer are completed at once, since they have no record to
    // carry them to the sanitizer's completion below. For batch [A, B, C] with records for A and
    // C, B ends here, and A and C after sanitizing.
    for (const FVellAccountId& Target : Batch)
    {
        if (Records.Find(Target))
            continue;
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::SanitizeDisplayNames: Unable to retrieve Vell account info for account id %s",
                *Target.ToRedactedString());
        UserInfoRequests.CompleteNotFound(FUserInfoRequestKey{LocalUser, Target});
    }
    FUserInfoResultMap Returned = Records;
    SanitizeDisplayNames(
        LocalUser, std::move(Returned),
        [LocalUser](FUserInfoClient& Client, TAV_EResult SanitizerCode, FUserInfoResultMap& Sanitized)
        {
            // Must precede CompleteKey: GetOrQueryUserInfo's completion reads the cache and would
            // miss the new record.
            Client.MergeIntoCache(LocalUser, Sanitized);
            for (const auto& Pair : Sanitized)
            {
                TAV_LOG(LogTAVUserInfo, Verbose,
                        u"FUserInfoClient::SanitizeDisplayNames (Multi):  Account id %s has vell account",
                        *Pair.Key.ToRedactedString());
                Client.UserInfoRequests.CompleteKey(FUserInfoRequestKey{LocalUser, Pair.Key}, SanitizerCode, Pair.Key);
            }
        },
        true, true);
}

void FUserInfoClient::TickQueryUserInfoByExternalAccount(float DeltaSeconds)
{
    // This wait is separate from the account-id queue's, so a refusal of one kind of query does
    // not hold up the other.
    if (QueryExternalAccountWaitSeconds > 0.0f)
    {
        QueryExternalAccountWaitSeconds -= DeltaSeconds;
        if (QueryExternalAccountWaitSeconds > 0.0f)
            return;
    }
    if (ExternalAccountRequests.NumDeferred() == 0 && ExternalAccountRequests.NumPending() == 0)
        return;
    THashSet<FExternalAccountKey> Taken = ExternalAccountRequests.TakePending();
    // Per local user and account type.
    THashMap<FExternalAccountKey, TArray<FWideString>> ByPair;
    // The id is left at its default in the grouping key, so keys that differ in nothing else fall
    // into one list: (A, id1, type 1), (A, id2, type 1) and (A, id3, type 2) give two groups. A
    // request carries one account type, so types cannot share a batch.
    for (const FExternalAccountKey& Key : Taken)
        ByPair.FindOrInsert(FExternalAccountKey{Key.LocalUserId, FWideString(), Key.AccountType})
            .Add(Key.ExternalAccountId);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const TWeakPointer<FUserInfoClient> Weak = GetWeakSelf();
    const int32 PerRequest = MaxQueryExternalAccountIds;
    for (auto& Pair : ByPair)
    {
        const FVellAccountId Local = Pair.Key.LocalUserId;
        const int32 Type = Pair.Key.AccountType;
        TArray<FWideString>& Ids = Pair.Value;
        const int32 Kept = AdmitTargets(*Pinned, u"QueryUserInfoByExternalAccount", Ids.Num(), PerRequest,
                                        QueryExternalAccountWaitSeconds);
        for (int32 Index = Kept; Index < Ids.Num(); ++Index)
            ExternalAccountRequests.Requeue(FExternalAccountKey{Local, Ids[Index], Type});
        if (Kept == 0)
            continue;
        const TSharedPointer<FAccountParallelTasksTask> Group = MakeBatchGroup(*Pinned, Local);
        for (TArray<FWideString>& Batch : CutIntoBatches(Ids, Kept, PerRequest))
        {
            if (!Group)
            {
                // Builds a failed result and sends it down the ordinary path, so the batch's ids
                // are answered by the same code that handles a failed request.
                OnExternalBatchDone(Local, Type, Batch,
                                    TWebResult<FUserInfoResultMap>::FromResultCode(TAV_UnexpectedError));
                continue;
            }
            TArray<FWideString> Asked = Batch;
            Group->PendingTasks.Add(MakeShared<FQueryUserInfoByExternalAccountTask>(
                Local, std::move(Batch), Type, Platform,
                [Weak, Local, Type, Asked](const TWebResult<FUserInfoResultMap>* Result)
                {
                    if (const TSharedPointer<FUserInfoClient> Self = Weak.Pin())
                        Self->OnExternalBatchDone(Local, Type, Asked, *Result);
                }));
        }
    }
}

void FUserInfoClient::OnExternalBatchDone(FVellAccountId LocalUser, int32 AccountType, const TArray<FWideString>& Batch,
                                          const TWebResult<FUserInfoResultMap>& Result)
{
    const TAV_EResult Code = Result.GetResultCode();
    if (Code == TAV_OperationWillRetry)
        return;
    auto NoAccount = [AccountType](const FWideString& Id) {
        return FExternalAccountQueryResult{FVellAccountId::GetInvalid(), Id, AccountType};
    };
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVUserInfo, Warning, u"AddParallelExternalAccountQueryUserInfoTask - Error=%s",
                *ResultCodeToWideString(Code));
        for (const FWideString& Id : Batch)
            ExternalAccountRequests.CompleteKey(FExternalAccountKey{LocalUser, Id, AccountType}, Code, NoAccount(Id));
        return;
    }
    // Records come keyed by account, not by the external id that was asked for, so the asked ids
    // go into a set and each one seen in a record under this account type is struck out. Asked [x,
    // y, z] with records for x and z leaves y, which is answered TAV_NotFound.
    THashSet<FWideString> Left;
    for (const FWideString& Id : Batch)
        Left.Add(Id);
    for (const auto& Pair : Result.GetValue())
    {
        const FExternalUserInfoRecord* External = Pair.Value.ExternalAccounts.Find(AccountType);
        if (External && External->AccountId.IsSet())
            Left.Remove(External->AccountId.GetValue());
    }
    for (const FWideString& Id : Left)
    {
        TAV_LOG(LogTAVUserInfo, Verbose, u"FUserInfoClient::SanitizeDisplayNames: Account id %s has no Vell account",
                *ShortenedExternalId(Id));
        ExternalAccountRequests.CompleteKey(FExternalAccountKey{LocalUser, Id, AccountType}, TAV_NotFound,
                                            NoAccount(Id));
    }
    FUserInfoResultMap Returned = Result.GetValue();
    SanitizeDisplayNames(
        LocalUser, std::move(Returned),
        [LocalUser, AccountType](FUserInfoClient& Client, TAV_EResult SanitizerCode, FUserInfoResultMap& Sanitized)
        {
            Client.MergeIntoCache(LocalUser, Sanitized);
            for (const auto& Pair : Sanitized)
            {
                const FExternalUserInfoRecord* External = Pair.Value.ExternalAccounts.Find(AccountType);
                // A record without an id for this type gives an empty string here; the id that was
                // asked for has by then been answered TAV_NotFound through Left.
                const FWideString Id =
                    External && External->AccountId.IsSet() ? External->AccountId.GetValue() : FWideString();
                const FExternalAccountQueryResult Found{FVellAccountId::FromString(Pair.Value.AccountIdText), Id,
                                                        AccountType};
                Client.ExternalAccountRequests.CompleteKey(FExternalAccountKey{LocalUser, Id, AccountType},
                                                           SanitizerCode, Found);
            }
        },
        false, true);
}

void FUserInfoClient::MergeIntoCache(FVellAccountId LocalUser, FUserInfoResultMap& Records)
{
    // A user who logged out meanwhile keeps no records; the waiting callers still hear the result.
    if (!IsLoggedIn(LocalUser))
        return;
    FTargetMap& Targets = CachedUserInfo.FindOrInsert(LocalUser);
    for (const auto& Pair : Records)
    {
        // An existing record is replaced whole, so a linked account or sanitized name that the new
        // answer lacks does not linger from the old one.
        if (FUserInfoRecord* Existing = Targets.Find(Pair.Key))
            *Existing = Pair.Value;
        else
            Targets.Add(Pair.Key, Pair.Value);
    }
}

// ---- Sanitization ----------------------------------------------------------------------------------------------

void FUserInfoClient::ApplySanitizationExemptDisplayNames(FUserInfoRecord& Record) const
{
    if (ExemptPlatformTypes.Num() == 0)
        return;
    // An entry of 100 covers the account's own name; linked accounts are matched by their online
    // platform type. Copying the raw name into the sanitized field is what marks it done, as
    // CollectDisplayNamesToSanitize skips names with that field set.
    if (Record.DisplayName.IsSet() && ExemptPlatformTypes.Contains(100))
    {
        Record.DisplayNameSanitized = Record.DisplayName.GetValue();
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::ApplySanitizationExemptDisplayNames: Original Vell Display Name: %s trivially "
                u"accepted as sanitized",
                u"<Redacted>");
    }
    for (auto& Pair : Record.ExternalAccounts)
    {
        FExternalUserInfoRecord& External = Pair.Value;
        if (!External.DisplayName.IsSet())
            continue;
        // The exemption list holds platform types while records hold account types, so the type is
        // translated first. A result of 0 is treated as unrecognized: the name gets no exemption
        // and is left for the sanitizer.
        const int32 Type = AccountTypeToOnlinePlatformType(External.AccountType);
        if (Type == 0)
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"Unrecognized Identity Provider Id in User %s LinkedAccountInfo array when applying sanitization "
                    u"exempt display names",
                    u"<Redacted>");
            continue;
        }
        if (ExemptPlatformTypes.Contains(Type))
        {
            External.DisplayNameSanitized = External.DisplayName.GetValue();
            TAV_LOG(LogTAVUserInfo, Verbose,
                    u"FUserInfoClient::ApplySanitizationExemptDisplayNames: External Display Name: %s trivially "
                    u"accepted as sanitized",
                    u"<Redacted>");
        }
    }
}

void FUserInfoClient::ApplySanitizedDisplayNames(FUserInfoRecord* Record, const THashMap<int32, FWideString>& Names)
{
    if (!Record)
    {
        TAV_LOG(LogTAVUserInfo, Verbose, u"FUserInfoClient::ApplySanitizedDisplayNames: InOutUserAccountInfo is NULL");
        return;
    }
    if (Record->DisplayName.IsSet())
    {
        // Slot 0 is the account's own name, as numbered by CollectDisplayNamesToSanitize. A name
        // without an entry keeps whatever sanitized form it has, such as one set by an exemption.
        if (const FWideString* Found = Names.Find(0))
        {
            Record->DisplayNameSanitized = *Found;
            TAV_LOG(LogTAVUserInfo, Verbose,
                    u"FUserInfoClient::ApplySanitizedDisplayNames: Original Display Name: %s, Sanitized to %s",
                    u"<Redacted>", u"<Redacted>");
        }
    }
    for (auto& Pair : Record->ExternalAccounts)
    {
        if (!Pair.Value.DisplayName.IsSet())
            continue;
        // Looked up by the record's AccountType and not by the map key, since the collecting side
        // used that field as the slot.
        if (const FWideString* Found = Names.Find(Pair.Value.AccountType))
        {
            Pair.Value.DisplayNameSanitized = *Found;
            TAV_LOG(LogTAVUserInfo, Verbose,
                    u"FUserInfoClient::ApplySanitizedDisplayNames: Original Linked Account Display Name: %s, Sanitized "
                    u"to %s",
                    u"<Redacted>", u"<Redacted>");
        }
    }
}

void FUserInfoClient::SanitizeDisplayNames(FVellAccountId LocalUser, FUserInfoResultMap&& Records,
                                           TCallable<void(FUserInfoClient&, TAV_EResult, FUserInfoResultMap&)>&& Finish,
                                           bool bMulti, bool bApplyExemptions)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const bool bHasSanitizer = HasDisplayTextSanitizer(Pinned);
    // Exemptions come before the sanitizer test and the collecting loop: exempt names thus gain
    // their sanitized form even where no sanitizer exists, and are not sent out where one does.
    if (bApplyExemptions)
    {
        for (auto& Pair : Records)
            ApplySanitizationExemptDisplayNames(Pair.Value);
    }
    if (!bHasSanitizer)
    {
        // Without a sanitizer the records are cached unsanitized and nobody is left waiting.
        Finish(*this, TAV_Success, Records);
        return;
    }
    // Shared with the sanitizer's callback, which keeps the records and Finish alive after this
    // method returns.
    const TSharedPointer<FPendingSanitization> Pending = MakeShared<FPendingSanitization>();
    Pending->Client = GetWeakSelf();
    Pending->LocalUser = LocalUser;
    Pending->Finish = std::move(Finish);
    TArray<FWideString> Texts;
    for (const auto& Pair : Records)
    {
        // The three lists grow together, one entry per name. Account A with a name of its own and
        // one of type 1, and B with just its own, give RefAccounts [A, A, B] and RefSlots [0, 1,
        // 0] beside three texts; an entry missed in one list would put later answers on the wrong
        // name.
        for (auto& Name : CollectDisplayNamesToSanitize(Pair.Value))
        {
            Texts.Add(std::move(Name.Value));
            Pending->RefAccounts.Add(Pair.Key);
            Pending->RefSlots.Add(Name.Key);
        }
    }
    Pending->Records = std::move(Records);
    if (bMulti)
    {
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::SanitizeDisplayNames (Multi): Sanitizing %d User Display Names", Texts.Num());
    }
    else
    {
        TAV_LOG(LogTAVUserInfo, Verbose,
                u"FUserInfoClient::SanitizeDisplayNames: Sanitizing %d External User Display Names", Texts.Num());
    }
    SanitizeDisplayTexts(
        Pinned, std::move(Texts),
        [Pending, bMulti](TAV_EResult Code, const TArray<FWideString>& Sanitized)
        {
            // Answers after the first final one are dropped, since Finish completes callers and
            // must not do so twice.
            if (IsNonFinal(Code) || Pending->bDone)
                return;
            Pending->bDone = true;
            if (bMulti)
            {
                TAV_LOG(LogTAVUserInfo, Verbose,
                        u"FUserInfoClient::SanitizeDisplayNamesCallback (Multi):  Sanitized %d Strings",
                        Sanitized.Num());
            }
            // With the client gone there is no cache or queue left to finish into, so the request
            // ends without calling Finish.
            const TSharedPointer<FUserInfoClient> Client = Pending->Client.Pin();
            if (!Client)
                return;
            // Applied whatever the code: the answer holds one text per name, a name whose filtering failed (an
            // over-long one) as replace characters, so one name's failure leaves no other name unfiltered.
            THashMap<FVellAccountId, THashMap<int32, FWideString>, FVellAccountIdKeyTraits> ByAccount;
            // Both bounds guard the indexing if the answer's length differs from what was sent;
            // names beyond a short answer get no sanitized form here.
            for (int32 Index = 0; Index < Sanitized.Num() && Index < Pending->RefAccounts.Num(); ++Index)
                ByAccount.FindOrInsert(Pending->RefAccounts[Index]).Add(Pending->RefSlots[Index], Sanitized[Index]);
            for (auto& Pair : Pending->Records)
            {
                // An account with nothing to sanitize has no entry here, but it stays in Records
                // and is still handed to Finish.
                if (const THashMap<int32, FWideString>* Names = ByAccount.Find(Pair.Key))
                    ApplySanitizedDisplayNames(&Pair.Value, *Names);
            }
            Pending->Finish(*Client, Code, Pending->Records);
        });
}
} // namespace Vell::Tarnwick
