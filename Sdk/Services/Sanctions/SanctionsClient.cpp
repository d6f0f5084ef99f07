/// \file The Sanctions component: the query task, its cache and the copies handed to the game.
#include "Sdk/Services/Sanctions/SanctionsClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SanctionsComponent = u"SanctionsClient";
constexpr const char16_t* QueryApi = u"TAV_Sanctions_QueryActivePlayerSanctions";

// One REST operation, filed under the local user (a client-credentials task ignores the key).
using FGetActivePlayerSanctionsTask = TAchievementsTask<FPublicGetCompactPlayerSanctionsOperation>;
using FSanctionsCall = TComponentCall<TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo>;
} // namespace

FSanctionsClient::FSanctionsClient() : FHttpCompomentCommon(u"Sanctions") {}

FSanctionsClient::~FSanctionsClient() = default;

bool FSanctionsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FSanctionsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FSanctionsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FSanctionsClient::Shutdown");
}

void FSanctionsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FSanctionsClient::Tick");
}

void FSanctionsClient::QueryActivePlayerSanctions(
    const TAV_Sanctions_QueryActivePlayerSanctionsOptions* Options, void* ClientData,
    TGameFunction<TAV_Sanctions_OnQueryActivePlayerSanctionsCallback> Callback)
{
    FSanctionsCall Call(Platform, SanctionsComponent, QueryApi, ClientData, Callback);
    const FProductUserId Target{Options->TargetUserId};
    const FProductUserId Local{Options->LocalUserId};
    Call.Info.TargetUserId = Target.Handle;
    Call.Info.LocalUserId = Local.Handle;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    const bool bServer = Pinned->IsServer();
    if (!Call.CheckVersion(Options->ApiVersion, 2, 2, LogTAVSanctions))
        return;
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVSanctions, Error,
                u"Invalid parameter TAV_Sanctions_QueryActivePlayerSanctionsOptions.TargetUserId reason: must not be "
                u"null or empty");
        Call.Refuse(TAV_InvalidUser);
        return;
    }
    if (!bServer && !Local.IsValid())
    {
        TAV_LOG(LogTAVSanctions, Error,
                u"Invalid parameter TAV_Sanctions_QueryActivePlayerSanctionsOptions.LocalUserId reason: must not be "
                u"null or empty unless acting as dedicated server");
        Call.Refuse(TAV_InvalidUser);
        return;
    }
    if (!bServer)
    {
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, Local); Code != TAV_Success)
        {
            TAV_LOG(LogTAVSanctions, Error,
                    u"TAV_Sanctions_QueryActivePlayerSanctions called with an unauthenticated LocalUserId. UserId: %s "
                    u"Result: %s.",
                    *Local.ToRedactedString(), *ResultCodeToWideString(Code));
            Call.Refuse(Code);
            return;
        }
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(Manager != nullptr) || !Call.Admit(*this, u"QueryActivePlayerSanctions"))
        return;
    auto MakeParams = [Target](FVaveRazidPlatform&) { return FPublicGetCompactPlayerSanctionsParams{Target}; };
    auto OnResult =
        [Weak = GetWeakSelf(), Call](const TWebResult<TWebModelOf<FPublicGetCompactPlayerSanctionsOperation>>* Result)
    {
        const TSharedPointer<FSanctionsClient> Self = Weak.Pin();
        if (!Self)
            return;
        if (Result->IsValue())
        {
            Self->CachedTargetUserId = FProductUserId{Call.Info.TargetUserId};
            Self->CachedSanctions = Result->GetValue().Elements;
            Call.Finish(EUsageOutcome::Success, TAV_Success);
            return;
        }
        const TAV_EResult Code = Result->GetResultCode();
        TAV_LOG(LogTAVSanctions, Warning, u"Failed to query player sanctions. Error=%s", *ResultCodeToWideString(Code));
        Call.FinishWithResult(Code);
    };
    auto Task = MakeShared<FGetActivePlayerSanctionsTask>(
        u"FGetActivePlayerSanctionsTask", &SanctionsWebApi::PublicGetCompactPlayerSanctions, Local,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    if (bServer)
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
}

uint32 FSanctionsClient::GetPlayerSanctionCount(const TAV_Sanctions_GetPlayerSanctionCountOptions* Options)
{
    const TUsageCall<> Call(Platform, SanctionsComponent, u"TAV_Sanctions_GetPlayerSanctionCount");
    if (!Call.CheckVersion(u"TAV_Sanctions_GetPlayerSanctionCountOptions", Options->ApiVersion, 1, 1, LogTAVSanctions))
        return 0;
    const FProductUserId Target{Options->TargetUserId};
    if (!Target.IsValid() || !(Target == CachedTargetUserId))
    {
        TAV_LOG(LogTAVSanctions, Error,
                u"Invalid parameter TAV_Sanctions_GetPlayerSanctionCountOptions.TargetUserId reason: is invalid");
        Call.Record(EUsageOutcome::InvalidUsage);
        if (Target.IsValid())
        {
            TAV_LOG(LogTAVSanctions, Error,
                    u"TAV_Sanctions_GetPlayerSanctionCount called with unknown TargetUserId. Check that "
                    u"TAV_Sanctions_QueryActivePlayerSanctions was called first.");
        }
        return 0;
    }
    return CachedSanctions.IsSet() ? uint32(CachedSanctions.GetValue().Num()) : 0;
}

TAV_EResult FSanctionsClient::CopyPlayerSanctionByIndex(const TAV_Sanctions_CopyPlayerSanctionByIndexOptions* Options,
                                                        TAV_Sanctions_PlayerSanction** OutSanction)
{
    const TUsageCall<> Call(Platform, SanctionsComponent, u"TAV_Sanctions_CopyPlayerSanctionByIndex");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSanctions))
        return TAV_IncompatibleVersion;
    if (!OutSanction)
        return TAV_InvalidParameters;
    const FProductUserId Target{Options->TargetUserId};
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVSanctions, Error,
                u"Invalid parameter TAV_Sanctions_CopyPlayerSanctionByIndexOptions.TargetUserId reason: is invalid");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (!(Target == CachedTargetUserId))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVSanctions, Error,
                u"TAV_Sanctions_CopyPlayerSanctionByIndex called with unknown TargetUserId. Check that "
                u"TAV_Sanctions_QueryActivePlayerSanctions was called first.");
        return TAV_InvalidUser;
    }
    const int32 Index = Options->SanctionIndex;
    if (!CachedSanctions.IsSet() || Index < 0 || Index >= CachedSanctions.GetValue().Num())
        return TAV_NotFound;
    const FCompactSanctionModel& Sanction = CachedSanctions.GetValue()[Index];
    void* Memory = GetSdkAllocator().Allocate(sizeof(TAV_Sanctions_PlayerSanction), 0);
    if (!Memory)
        SdkOutOfMemory(sizeof(TAV_Sanctions_PlayerSanction));
    std::memset(Memory, 0, sizeof(TAV_Sanctions_PlayerSanction));
    auto* Copy = static_cast<TAV_Sanctions_PlayerSanction*>(Memory);
    Copy->ApiVersion = TAV_SANCTIONS_PLAYERSANCTION_API_LATEST;
    Copy->Timestamp = Sanction.Timestamp.IsSet() ? Sanction.Timestamp.GetValue() : 0;
    Copy->Action = WideStringToNewUtf8(Sanction.Action.IsSet() ? Sanction.Action.GetValue() : FWideString());
    Copy->ExpirationTimestamp = Sanction.ExpirationTimestamp.IsSet() ? Sanction.ExpirationTimestamp.GetValue() : 0;
    Copy->ReferenceId =
        WideStringToNewUtf8(Sanction.ReferenceId.IsSet() ? Sanction.ReferenceId.GetValue() : FWideString());
    *OutSanction = Copy;
    return TAV_Success;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
// Frees both texts: the record holds two, unlike the one-text records whose release it might otherwise share.
void TAV_Sanctions_PlayerSanction_Release(TAV_Sanctions_PlayerSanction* Sanction)
{
    if (!Sanction)
        return;
    for (const char* Text : {Sanction->Action, Sanction->ReferenceId})
    {
        if (Text)
            GetSdkAllocator().Free(const_cast<char*>(Text));
    }
    GetSdkAllocator().Free(Sanction);
}
} // namespace TavHandWritten
