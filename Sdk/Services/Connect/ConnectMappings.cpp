/// \file The Connect component's id mappings: external account ids of one account type looked up as product users
/// through the account search, and the cache every local user reads them from.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ComponentCallFrame.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/UsageMetrics.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr uint32 MaxExternalAccountIds = 128;
constexpr size_t MaxExternalAccountIdBytes = 256;
constexpr uint32 AccountTypeCount = 14;
} // namespace

void FConnectClient::QueryExternalAccountMappings(const TAV_Connect_QueryExternalAccountMappingsOptions* Options,
                                                  void* ClientData,
                                                  TAV_Connect_OnQueryExternalAccountMappingsCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const auto Refuse = [&Pinned, ClientData, Callback](TAV_EResult Code, FProductUserId Target)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_QueryExternalAccountMappings", 2);
        PostGameCallback(Pinned, TAV_Connect_QueryExternalAccountMappingsCallbackInfo{Code, ClientData, Target.Handle},
                         Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_QueryExternalAccountMappings", Options->ApiVersion, 1, 1, LogTAVConnect) !=
        TAV_Success)
    {
        Refuse(TAV_IncompatibleVersion, FProductUserId::GetInvalid());
        return;
    }
    if (Options->ExternalAccountIdCount == 0 || Options->ExternalAccountIds == nullptr)
    {
        Refuse(TAV_InvalidParameters, FProductUserId::GetInvalid());
        return;
    }
    if (Options->ExternalAccountIdCount > MaxExternalAccountIds)
    {
        Refuse(TAV_LimitExceeded, FProductUserId::GetInvalid());
        return;
    }
    if (static_cast<uint32>(Options->AccountIdType) >= AccountTypeCount)
    {
        Refuse(TAV_InvalidParameters, FProductUserId::GetInvalid());
        return;
    }
    const FProductUserId User{Options->LocalUserId};
    const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, User);
    if (LoggedIn != TAV_Success)
    {
        Refuse(LoggedIn, User);
        return;
    }
    TArray<FWideString> Ids;
    for (uint32 Index = 0; Index < Options->ExternalAccountIdCount; ++Index)
    {
        const char* Id = Options->ExternalAccountIds[Index];
        const size_t Bytes = Id ? std::strlen(Id) : 0;
        if (Bytes == 0 || Bytes > MaxExternalAccountIdBytes)
        {
            // One bad id fails the whole call.
            Refuse(TAV_InvalidParameters, User);
            return;
        }
        Ids.Add(WideFromUtf8(Id, static_cast<int32>(Bytes)));
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    QueryExternalAccountMappingsPrivate(
        User, Options->AccountIdType, std::move(Ids),
        [Weak, User, ClientData, Callback](TAV_EResult Code, int32 Status)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
            {
                return;
            }
            RecordApiUsage(Owner, u"ConnectClient", u"TAV_Connect_QueryExternalAccountMappings", Status);
            PostGameCallback(Owner, TAV_Connect_QueryExternalAccountMappingsCallbackInfo{Code, ClientData, User.Handle},
                             Callback);
        });
}

void FConnectClient::QueryExternalAccountMappingsPrivate(FProductUserId User, int32 AccountType,
                                                         TArray<FWideString> ExternalIds,
                                                         FMappingsCallable&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !CheckRateLimit(u"QueryExternalAccountMappings", true))
    {
        Completion(TAV_TooManyRequests, 3);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectUserFromExternalMappingTask>(
        [Manager](const TSharedPointer<FConnectUserFromExternalMappingTask>& Task) { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), User, AccountType, std::move(ExternalIds),
        [Weak, AccountType, Completion = std::move(Completion)](const TWebResult<FConnectExternalMappings>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self)
            {
                return;
            }
            if (!Result->IsValue())
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - Task Failed");
                Completion(Result->GetResultCode(), 1);
                return;
            }
            const FConnectExternalMappings& Found = Result->GetValue();
            if (Found.AccountType != AccountType)
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - Account Type Mismatch");
                Completion(TAV_UnexpectedError, 1);
                return;
            }
            if (Found.Ids.Num() == 0)
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - No Mappings Found");
            }
            else
            {
                FAccountMappings& Cached = Self->ExternalAccountMappingCache.FindOrInsert(AccountType);
                for (const auto& Pair : Found.Ids)
                {
                    Cached.FindOrInsert(Pair.Key) = Pair.Value;
                }
            }
            Completion(TAV_Success, 0);
        });
}

FProductUserId FConnectClient::GetExternalAccountMapping(const TAV_Connect_GetExternalAccountMappingOptions* Options)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const auto Refuse = [&Pinned]
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_GetExternalAccountMapping", 2);
        return FProductUserId::GetInvalid();
    };
    if (CheckApiVersion(u"TAV_Connect_GetExternalAccountMapping", Options->ApiVersion, 1, 1, LogTAVConnect) !=
        TAV_Success)
    {
        return Refuse();
    }
    const char* Target = Options->TargetExternalAccountId;
    if (Options->LocalUserId == nullptr || Target == nullptr || *Target == '\0' ||
        static_cast<uint32>(Options->AccountIdType) >= AccountTypeCount)
    {
        return Refuse();
    }
    return GetExternalAccountMappingPrivate(FProductUserId{Options->LocalUserId}, Options->AccountIdType,
                                            WideFromUtf8(Target));
}

FProductUserId FConnectClient::GetExternalAccountMappingPrivate(FProductUserId, int32 AccountType,
                                                                const FWideString& ExternalId) const
{
    if (static_cast<uint32>(AccountType) >= AccountTypeCount)
    {
        return FProductUserId::GetInvalid();
    }
    const FAccountMappings* Mappings = ExternalAccountMappingCache.Find(AccountType);
    const FProductUserId* Found = Mappings ? Mappings->Find(ExternalId) : nullptr;
    return Found ? *Found : FProductUserId::GetInvalid();
}
} // namespace Vell::Tarnwick
