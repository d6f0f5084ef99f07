/// \file Vell::Tarnwick::FUserInfoClient, the platform's UserInfo component: other accounts looked up by account
/// id (batched), by display name and by external account (batched), their display names sanitized before they are
/// cached per local user, the copies handed to the game, the best display name, and the lookups other components
/// use.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ExternalAccountQueryQueue.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Auth/AuthenticationTracker.h"
#include "Sdk/Services/Auth/UserInfoRecords.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_userinfo.h"

class FVaveRazidPlatform;

// One account-id query: the local user who asks and the account asked for.
struct FUserInfoRequestKey
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId LocalUserId;
    FVellAccountId TargetUserId;

    bool operator==(const FUserInfoRequestKey& Other) const
    {
        return LocalUserId == Other.LocalUserId && TargetUserId == Other.TargetUserId;
    }
};

template <> struct THashKeyTraits<FUserInfoRequestKey>
{
    static uint32 Hash(const FUserInfoRequestKey& Key)
    {
        return MixHash32(HashPointerAddress(Key.LocalUserId.Handle), HashPointerAddress(Key.TargetUserId.Handle));
    }
    static bool Equals(const FUserInfoRequestKey& A, const FUserInfoRequestKey& B) { return A == B; }
};

// What every external-account completion receives besides its code.
struct FExternalAccountQueryResult
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId AccountId;
    FWideString ExternalAccountId;
    int32 AccountType = 0;
};

// The name chosen for a player on a platform, with its sanitized form and the friend nickname beside it.
struct FBestDisplayNameChoice
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> DisplayNameSanitized;
    TOptionalValue<FWideString> Nickname;
    int32 PlatformType = 0;
};

using FUserInfoRequestAggregator = TAccountQueryQueue<FUserInfoRequestKey, FVellAccountId>;
using FExternalAccountRequestAggregator = TAccountQueryQueue<FExternalAccountKey, FExternalAccountQueryResult>;

// The registered targets of each local user, taken from the queue (now in flight).
THashMap<FVellAccountId, TArray<FVellAccountId>, Vell::Tarnwick::FVellAccountIdKeyTraits>
TakeTargetsByLocalUser(FUserInfoRequestAggregator& Queue);

// Batches of at most PerBatch ids from the first Count ids, in order.
template <typename IdType> TArray<TArray<IdType>> CutIntoBatches(const TArray<IdType>& Ids, int32 Count, int32 PerBatch)
{
    TArray<TArray<IdType>> Batches;
    Batches.Reserve((Count + PerBatch - 1) / PerBatch);
    for (int32 Start = 0; Start < Count; Start += PerBatch)
    {
        TArray<IdType>& Batch = Batches[Batches.AddDefaulted()];
        const int32 End = Start + PerBatch < Count ? Start + PerBatch : Count;
        Batch.Reserve(End - Start);
        for (int32 Index = Start; Index < End; ++Index)
            Batch.Add(Ids[Index]);
    }
    return Batches;
}

namespace Vell::Tarnwick
{
/// Game thread only. Created by the platform's factory; every completion holds it weakly.
class FUserInfoClient final : public FHttpCompomentCommon, public TSharedSelf<FUserInfoClient>
{
public:
    using FQueryCompletion = TCallable<void(TAV_EResult)>;
    using FExternalQueryCompletion = TCallable<void(TAV_EResult, const FExternalAccountQueryResult&)>;
    using FUserInfoCallback = TCallable<void(TAV_EResult, const FUserInfoRecord*)>;
    using FAccountIdCallback = TCallable<void(TAV_EResult, FVellAccountId)>;
    using FTargetMap = THashMap<FVellAccountId, FUserInfoRecord, FVellAccountIdKeyTraits>;
    // The component name its usage counts under.
    static constexpr const char16_t* UsageComponent = u"UserInfoClient";

    FUserInfoClient();
    ~FUserInfoClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override;
    FWideString GetName() const override { return u"UserInfoClient"; }

    // ---- UserInfo interface --------------------------------------------------------------------------------------
    void QueryUserInfo(const TAV_UserInfo_QueryUserInfoOptions* Options, void* ClientData,
                       TGameFunction<TAV_UserInfo_OnQueryUserInfoCallback> Callback);
    void QueryUserInfoByDisplayName(const TAV_UserInfo_QueryUserInfoByDisplayNameOptions* Options, void* ClientData,
                                    TGameFunction<TAV_UserInfo_OnQueryUserInfoByDisplayNameCallback> Callback);
    void QueryUserInfoByExternalAccount(const TAV_UserInfo_QueryUserInfoByExternalAccountOptions* Options,
                                        void* ClientData,
                                        TGameFunction<TAV_UserInfo_OnQueryUserInfoByExternalAccountCallback> Callback);
    TAV_EResult CopyUserInfo(const TAV_UserInfo_CopyUserInfoOptions* Options, TAV_UserInfo** OutUserInfo);
    uint32 GetExternalUserInfoCount(const TAV_UserInfo_GetExternalUserInfoCountOptions* Options);
    TAV_EResult CopyExternalUserInfoByIndex(const TAV_UserInfo_CopyExternalUserInfoByIndexOptions* Options,
                                            TAV_UserInfo_ExternalUserInfo** OutInfo);
    TAV_EResult CopyExternalUserInfoByAccountType(const TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions* Options,
                                                  TAV_UserInfo_ExternalUserInfo** OutInfo);
    TAV_EResult CopyExternalUserInfoByAccountId(const TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions* Options,
                                                TAV_UserInfo_ExternalUserInfo** OutInfo);
    TAV_EResult CopyBestDisplayName(const TAV_UserInfo_CopyBestDisplayNameOptions* Options,
                                    TAV_UserInfo_BestDisplayName** OutName);
    TAV_EResult CopyBestDisplayNameWithPlatform(const TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions* Options,
                                                TAV_UserInfo_BestDisplayName** OutName);
    int32 GetLocalPlatformType(const TAV_UserInfo_GetLocalPlatformTypeOptions* Options);

    // For other components.
    void QueryUserInfoPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser, FQueryCompletion&& Completion);
    const FUserInfoRecord* GetCachedUserInfo(FVellAccountId LocalUser, FVellAccountId TargetUser) const;
    void GetOrQueryUserInfo(FVellAccountId LocalUser, FVellAccountId TargetUser, FUserInfoCallback&& Callback);
    void QueryUserInfoByExternalAccountPrivate(FVellAccountId LocalUser, const FWideString& ExternalAccountId,
                                               int32 AccountType, FExternalQueryCompletion&& Completion);
    TOptionalValue<FVellAccountId> FindAccountIdByExternalAccount(FVellAccountId LocalUser,
                                                                  const FWideString& ExternalAccountId,
                                                                  int32 AccountType) const;
    void GetOrQueryAccountIdByExternalAccount(FVellAccountId LocalUser, const FWideString& ExternalAccountId,
                                              int32 AccountType, FAccountIdCallback&& Callback);

    // ---- Query execution -----------------------------------------------------------------------------------------
    void QueueUserInfoQuery(FVellAccountId LocalUser, FVellAccountId TargetUser, FQueryCompletion&& Completion);
    void QueueExternalAccountQuery(FVellAccountId LocalUser, const FWideString& ExternalAccountId, int32 AccountType,
                                   FExternalQueryCompletion&& Completion);
    void TickQueryUserInfo(float DeltaSeconds);
    void TickQueryUserInfoByExternalAccount(float DeltaSeconds);
    TWebResult<FBestDisplayNameChoice> CopyBestDisplayNamePrivate(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                                                  int32 PlatformType) const;

    // ---- Sanitization ----------------------------------------------------------------------------------------------
    void ApplySanitizationExemptDisplayNames(FUserInfoRecord& Record) const;
    static void ApplySanitizedDisplayNames(FUserInfoRecord* Record, const THashMap<int32, FWideString>& Names);

    int32 GetMaxQueryExternalAccountIds() const { return MaxQueryExternalAccountIds; }
    const THashSet<int32>& GetExemptPlatformTypes() const { return ExemptPlatformTypes; }
    float GetQueryUserInfoWaitSeconds() const { return QueryUserInfoWaitSeconds; }

private:
    struct FPendingSanitization;
    // Exemptions, then one sanitizer request with every name still to sanitize; Finish runs with the final code.
    void SanitizeDisplayNames(FVellAccountId LocalUser, FUserInfoResultMap&& Records,
                              TCallable<void(FUserInfoClient&, TAV_EResult, FUserInfoResultMap&)>&& Finish, bool bMulti,
                              bool bApplyExemptions);
    void OnBatchDone(FVellAccountId LocalUser, const TArray<FVellAccountId>& Batch,
                     const TWebResult<FUserInfoResultMap>& Result);
    void OnExternalBatchDone(FVellAccountId LocalUser, int32 AccountType, const TArray<FWideString>& Batch,
                             const TWebResult<FUserInfoResultMap>& Result);
    void MergeIntoCache(FVellAccountId LocalUser, FUserInfoResultMap& Records);
    bool IsLoggedIn(FVellAccountId LocalUser) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<FVellAccountId, FTargetMap, FVellAccountIdKeyTraits> CachedUserInfo;
    FUserInfoRequestAggregator UserInfoRequests;
    FExternalAccountRequestAggregator ExternalAccountRequests;
    float QueryUserInfoWaitSeconds = 0.0f;
    float QueryExternalAccountWaitSeconds = 0.0f;
    int32 MaxQueryExternalAccountIds = 50;
    THashSet<int32> ExemptPlatformTypes;
};
} // namespace Vell::Tarnwick

// The component the platform returns for UserInfo.
using FUserInfoComponent = Vell::Tarnwick::FUserInfoClient;
