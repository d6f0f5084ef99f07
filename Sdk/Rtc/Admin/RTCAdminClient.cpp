/// \file The RTCAdmin component: the join-token request and its short-lived token cache, kick and hard mute.
#include "Sdk/Rtc/Admin/RTCAdminClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/InputCountBounds.h"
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
constexpr const char16_t* Component = u"RTCAdminClient";
constexpr const char16_t* QueryApi = u"TAV_RTCAdmin_QueryJoinRoomToken";
constexpr const char16_t* KickApi = u"TAV_RTCAdmin_Kick";
constexpr const char16_t* MuteApi = u"TAV_RTCAdmin_SetParticipantHardMute";

// One REST operation each; the key only matters on a client's per-user list.
using FJoinRoomTask = TAchievementsTask<FJoinRoomOperation>;
using FBanParticipantTask = TAchievementsTask<FRemoveParticipantOperation>;
using FHardMuteTask = TAchievementsTask<FModifyParticipantOperation>;
using FQueryCall = TComponentCall<TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo>;
using FKickCall = TComponentCall<TAV_RTCAdmin_KickCallbackInfo>;
using FMuteCall = TComponentCall<TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo>;

void LogRoomNameRefused()
{
    TAV_LOG(LogTAVRTCAdmin, Error,
            u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.RoomName reason: cannot be null or empty");
}

FWideString IdText(FProductUserId Id)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(Id.Handle, Text);
    return Text;
}

EUsageOutcome QueryOutcome(TAV_EResult Code)
{
    switch (Code)
    {
    case TAV_Success:
        return EUsageOutcome::Success;
    case TAV_TooManyRequests:
        return EUsageOutcome::Throttled;
    case TAV_InvalidParameters:
    case TAV_Invalid_ProductUserID:
        return EUsageOutcome::InvalidUsage;
    default:
        return EUsageOutcome::Failure;
    }
}

// The numeric form of a bare IPv4 or IPv6 text; unset (after the socket layer's Warning) otherwise.
TOptionalValue<FWideString> NumericIp(const char* Text)
{
    TOptionalValue<FWideString> Ip;
    FWinSockSocketLayer* Layer = GetWinSockSocketLayer();
    if (!Text || !*Text || !Layer)
        return Ip;
    if (const FNetAddressPtr Address = Layer->ParseNumericAddress(WideFromUtf8(Text)))
        Ip = Address->ToString(false);
    return Ip;
}

TAV_RTCAdmin_UserToken* MakeUserTokenRecord(const FUserJoinToken& Found)
{
    void* Memory = GetSdkAllocator().Allocate(sizeof(TAV_RTCAdmin_UserToken), 0);
    if (!Memory)
        SdkOutOfMemory(sizeof(TAV_RTCAdmin_UserToken));
    std::memset(Memory, 0, sizeof(TAV_RTCAdmin_UserToken));
    auto* Record = static_cast<TAV_RTCAdmin_UserToken*>(Memory);
    Record->ApiVersion = TAV_RTCADMIN_USERTOKEN_API_LATEST;
    Record->ProductUserId = Found.UserId.Handle;
    Record->Token = WideStringToNewUtf8(Found.Token);
    return Record;
}

// Zero UTF-8 bytes reach the game as null.
const char* TextOrNull(const TArray<char>& Utf8)
{
    return Utf8.Num() > 1 ? Utf8.GetData() : nullptr;
}

// A registry that is not set up holds no one.
bool IsRegistered(FProductUserId Id)
{
    return FAccountIdRegistry::IsReady() && FAccountIdRegistry::ContainsProductUserId(Id.Handle);
}

// The Copy functions' steps around their look-up: the out pointer cleared first, the options version (2), then a
// fresh record of the stored token.
template <typename OptionsType, typename FindType>
TAV_EResult CopyUserToken(const TUsageCall<>& Call, const OptionsType* Options, TAV_RTCAdmin_UserToken** OutUserToken,
                          FindType Find)
{
    if (!OutUserToken)
        return TAV_InvalidParameters;
    *OutUserToken = nullptr;
    if (!Call.CheckVersion(Options->ApiVersion, 2, 2, LogTAVRTCAdmin, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FUserJoinToken* Found = Find();
    if (!Found)
        return TAV_NotFound;
    *OutUserToken = MakeUserTokenRecord(*Found);
    return TAV_Success;
}

// The first checks of Kick and SetParticipantHardMute: a server platform, then the options version (1).
template <typename CallType> TSharedPointer<FVaveRazidPlatform> PinModerator(const CallType& Call, int32 Version)
{
    TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return {};
    if (!Pinned->IsServer())
    {
        Call.Refuse(TAV_MissingPermissions);
        return {};
    }
    if (!Call.CheckVersion(Version, 1, 1, LogTAVRTCAdmin))
        return {};
    return Pinned;
}

// Queues one result-only moderation request on the client-auth list; its answer counts as success or failure, and
// nothing is answered once the component is gone.
template <typename TaskType, typename OperationType, typename CallType, typename BuildType>
void QueueModeration(const TSharedPointer<FVaveRazidPlatform>& Pinned, TWeakPointer<FRTCAdminClient> Weak,
                     const char16_t* TaskName, BuildType Build, const CallType& Call,
                     typename OperationType::ParamsType&& Params)
{
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
    {
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
        return;
    }
    const FProductUserId Target = Params.Puid;
    auto MakeParams = [Params = std::move(Params)](FVaveRazidPlatform&) { return Params; };
    auto OnResult = [Weak = std::move(Weak), Call](const TWebResult<TWebModelOf<OperationType>>* Result)
    {
        if (!Weak.Pin())
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Call.Finish(Code == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure, Code);
    };
    Manager->AddClientAuthTask(MakeShared<TaskType>(TaskName, Build, Target, TWeakPointer<FVaveRazidPlatform>(Pinned),
                                                    std::move(MakeParams), std::move(OnResult)));
}
} // namespace

void FJoinRoomTargets::Add(FProductUserId Id, TOptionalValue<FWideString>&& Ip)
{
    for (FJoinRoomTarget& Entry : Entries)
    {
        if (Entry.UserId == Id)
        {
            Entry.ClientIp = std::move(Ip);
            return;
        }
    }
    Entries.Add(FJoinRoomTarget{Id, std::move(Ip)});
}

FRTCAdminClient::FRTCAdminClient() : FHttpCompomentCommon(u"RTC") {}

FRTCAdminClient::~FRTCAdminClient()
{
    JoinTokenCache.Empty();
}

bool FRTCAdminClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FRTCAdminClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FRTCAdminClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FRTCAdminClient::Shutdown");
    JoinTokenCache.Empty();
}

void FRTCAdminClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FRTCAdminClient::Tick");
}

TAV_EResult FRTCAdminClient::CheckLocalUser(const TSharedPointer<FVaveRazidPlatform>& Pinned,
                                            FProductUserId LocalUserId) const
{
    const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUserId);
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.LocalUserId reason: is not a valid account "
                u"id");
    }
    return Code;
}

void FRTCAdminClient::QueryJoinRoomToken(const TAV_RTCAdmin_QueryJoinRoomTokenOptions* Options, void* ClientData,
                                         TGameFunction<TAV_RTCAdmin_OnQueryJoinRoomTokenCompleteCallback> Callback)
{
    const FQueryCall Call(Platform, Component, QueryApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 2, 2, LogTAVRTCAdmin))
        return;
    const FProductUserId Local{Options->LocalUserId};
    if (!Pinned->IsServer())
    {
        if (const TAV_EResult Code = CheckLocalUser(Pinned, Local); Code != TAV_Success)
        {
            Call.Refuse(Code);
            return;
        }
    }
    if (!Options->RoomName || !*Options->RoomName)
    {
        LogRoomNameRefused();
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->TargetUserIdsCount > TavInputBounds::MaxJoinRoomTokenTargetIds)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.TargetUserIdsCount reason: can't be more "
                u"than %u",
                TavInputBounds::MaxJoinRoomTokenTargetIds);
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    FJoinRoomTargets Targets;
    for (uint32 Index = 0; Options->TargetUserIds && Index < Options->TargetUserIdsCount; ++Index)
        Targets.Add(FProductUserId{Options->TargetUserIds[Index]},
                    NumericIp(Options->TargetUserIpAddresses ? Options->TargetUserIpAddresses[Index] : nullptr));
    StartQueryJoinRoomToken(Local, WideFromUtf8(Options->RoomName), std::move(Targets),
                            [Weak = GetWeakSelf(), ClientData, Callback](TAV_EResult Code, FJoinTokens* Tokens)
                            {
                                const TSharedPointer<FRTCAdminClient> Self = Weak.Pin();
                                if (!Self)
                                    return;
                                const FQueryCall Done(Self->Platform, Component, QueryApi, ClientData, Callback);
                                Done.Record(QueryOutcome(Code));
                                if (!Tokens)
                                {
                                    Done.Post(Code);
                                    return;
                                }
                                const TSharedPointer<FVaveRazidPlatform> Owner = Self->Platform.Pin();
                                if (!Owner)
                                    return;
                                Owner->EnqueueCallback(
                                    [Weak, ClientData, Callback, Delivered = std::move(*Tokens)]()
                                    {
                                        // DeliverJoinTokens: the tokens are the game's to copy only while its delegate
                                        // runs.
                                        const TSharedPointer<FRTCAdminClient> Self = Weak.Pin();
                                        if (!Self)
                                            return;
                                        TArray<char> Room;
                                        TArray<char> BaseUrl;
                                        Utf8FromWide(Delivered.Result.RoomName, Room);
                                        Utf8FromWide(Delivered.Result.ClientBaseUrl, BaseUrl);
                                        TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo Info{};
                                        Info.ResultCode = TAV_Success;
                                        Info.ClientData = ClientData;
                                        Info.RoomName = TextOrNull(Room);
                                        Info.ClientBaseUrl = TextOrNull(BaseUrl);
                                        Info.QueryId = Delivered.QueryId;
                                        Info.TokenCount = Self->StoreJoinTokens(Delivered.QueryId, Delivered.Result);
                                        Callback(&Info);
                                        Self->JoinTokenCache.Remove(Delivered.QueryId);
                                    });
                            });
}

void FRTCAdminClient::StartQueryJoinRoomToken(FProductUserId LocalUserId, const FWideString& RoomName,
                                              FJoinRoomTargets&& Targets, FJoinCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FSdkComponent::CheckRateLimit(Platform, u"QueryJoinRoomToken", 1))
    {
        TAV_LOG(LogTAVRTCAdmin, Warning, u"TAV_RTCAdmin_QueryJoinRoomToken called too many times.");
        Completion(TAV_TooManyRequests, nullptr);
        return;
    }
    if (RoomName.IsEmpty())
    {
        LogRoomNameRefused();
        Completion(TAV_InvalidParameters, nullptr);
        return;
    }
    if (Targets.Entries.Num() == 0)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.TargetUserIds reason: must have at least "
                u"one user id");
        Completion(TAV_InvalidParameters, nullptr);
        return;
    }
    const bool bServer = Pinned->IsServer();
    if (!bServer)
    {
        if (const TAV_EResult Code = CheckLocalUser(Pinned, LocalUserId); Code != TAV_Success)
        {
            Completion(Code, nullptr);
            return;
        }
        if (Targets.Entries.Num() > 1)
        {
            TAV_LOG(LogTAVRTCAdmin, Error,
                    u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.TargetUserIds reason: must have one "
                    u"user id in non-server mode");
            Completion(TAV_InvalidParameters, nullptr);
            return;
        }
        if (!(Targets.Entries[0].UserId == LocalUserId))
        {
            TAV_LOG(LogTAVRTCAdmin, Error,
                    u"Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.TargetUserIds reason: must match local "
                    u"user id in non-server mode");
            Completion(TAV_InvalidParameters, nullptr);
            return;
        }
    }
    for (const FJoinRoomTarget& Target : Targets.Entries)
    {
        if (!IsRegistered(Target.UserId))
        {
            TAV_LOG(LogTAVRTCAdmin, Warning, u"TAV_RTCAdmin_QueryJoinRoomToken called with invalid user id");
            Completion(TAV_Invalid_ProductUserID, nullptr);
            return;
        }
    }
    LastQueryId = LastQueryId == 0xFFFFFFFFu ? 1u : LastQueryId + 1u;
    const uint32 QueryId = LastQueryId;
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
    {
        Completion(TAV_UnexpectedError, nullptr);
        return;
    }

    FJoinRoomParams Params;
    Params.DeploymentId = Pinned->GetDeploymentId();
    Params.ConferenceId = RoomName;
    for (const FJoinRoomTarget& Target : Targets.Entries)
    {
        FRTCParticipantModel Participant;
        Participant.Puid = IdText(Target.UserId);
        if (Target.ClientIp.IsSet())
            Participant.ClientIp = Target.ClientIp.GetValue();
        Params.Body.Participants.Add(std::move(Participant));
    }
    auto MakeParams = [Params = std::move(Params)](FVaveRazidPlatform&) { return Params; };
    auto OnResult = [Weak = GetWeakSelf(), Completion = std::move(Completion), QueryId, RoomName,
                     Targets = std::move(Targets)](const TWebResult<FRTCRoomModel>* Result)
    {
        const TSharedPointer<FRTCAdminClient> Self = Weak.Pin();
        if (!Self)
            return;
        TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        FJoinTokens Tokens;
        Tokens.QueryId = QueryId;
        if (Code == TAV_Success)
            Code = ConvertJoinRoomResponse(Result->GetValue(), RoomName, Targets, Tokens.Result);
        if (Code != TAV_Success)
        {
            TAV_LOG(LogTAVRTCAdmin, Warning, u"Failed to get token(s) to join room. Error=%s",
                    *ResultCodeToWideString(Code));
            Completion(Code, nullptr);
            return;
        }
        Completion(TAV_Success, &Tokens);
    };
    auto Task =
        MakeShared<FJoinRoomTask>(u"QueryJoinRoomTokenTask", &RtcWebApi::JoinRoom, LocalUserId,
                                  TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    if (bServer)
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
}

TAV_EResult FRTCAdminClient::ConvertJoinRoomResponse(const FRTCRoomModel& Response, const FWideString& RoomName,
                                                     const FJoinRoomTargets& Targets, FQueryJoinRoomTokenResult& Out)
{
    Out.RoomName = Response.RoomId.IsSet() ? Response.RoomId.GetValue() : FWideString();
    Out.ClientBaseUrl = Response.ClientBaseUrl;
    for (const FRTCParticipantModel& Participant : Response.Participants)
    {
        const FProductUserId Id = FProductUserId::FromString(Participant.Puid);
        if (!Participant.Token.IsSet())
        {
            TAV_LOG(LogTAVRTC, Warning, u"Token not set for puid %s", *Id.ToRedactedString());
            continue;
        }
        // Only the users asked for may receive a token: another would let the backend's answer admit anyone.
        bool bRequested = false;
        for (const FJoinRoomTarget& Target : Targets.Entries)
            bRequested |= Target.UserId == Id;
        if (!bRequested)
        {
            TAV_LOG(LogTAVRTC, Warning, u"Token dropped for puid %s: it was not requested", *Id.ToRedactedString());
            continue;
        }
        Out.Tokens.Add(FUserJoinToken{Id, Participant.Token.GetValue()});
    }
    if (Out.RoomName.IsEmpty())
    {
        Out.RoomName = RoomName;
    }
    else if (!Out.RoomName.EqualsIgnoreCase(RoomName))
    {
        TAV_LOG(LogTAVRTCAdmin, Error, u"Unexpected room id received from the backend. Requested %s, received %s",
                *RoomName, *Out.RoomName);
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

uint32 FRTCAdminClient::StoreJoinTokens(uint32 QueryId, const FQueryJoinRoomTokenResult& Result)
{
    FJoinTokenSet Set;
    for (const FUserJoinToken& Token : Result.Tokens)
    {
        if (FUserJoinToken* Seen = Set.ByUser.Find(Token.UserId.Handle))
        {
            Seen->Token = Token.Token;
            continue;
        }
        Set.Order.Add(Token.UserId);
        Set.ByUser.Add(Token.UserId.Handle, Token);
    }
    const uint32 Count = uint32(Set.Order.Num());
    JoinTokenCache.Add(QueryId, std::move(Set));
    return Count;
}

const FUserJoinToken* FRTCAdminClient::FindTokenByIndex(uint32 QueryId, uint32 Index) const
{
    const FJoinTokenSet* Set = JoinTokenCache.Find(QueryId);
    if (!Set || int32(Index) < 0 || int32(Index) >= Set->Order.Num())
        return nullptr;
    return Set->ByUser.Find(Set->Order[int32(Index)].Handle);
}

const FUserJoinToken* FRTCAdminClient::FindTokenByUserId(uint32 QueryId, FProductUserId UserId) const
{
    const FJoinTokenSet* Set = JoinTokenCache.Find(QueryId);
    return Set ? Set->ByUser.Find(UserId.Handle) : nullptr;
}

TAV_EResult FRTCAdminClient::CopyUserTokenByIndex(const TAV_RTCAdmin_CopyUserTokenByIndexOptions* Options,
                                                  TAV_RTCAdmin_UserToken** OutUserToken)
{
    return CopyUserToken(TUsageCall<>(Platform, Component, u"TAV_RTCAdmin_CopyUserTokenByIndex"), Options, OutUserToken,
                         [&] { return FindTokenByIndex(Options->QueryId, Options->UserTokenIndex); });
}

TAV_EResult FRTCAdminClient::CopyUserTokenByUserId(const TAV_RTCAdmin_CopyUserTokenByUserIdOptions* Options,
                                                   TAV_RTCAdmin_UserToken** OutUserToken)
{
    return CopyUserToken(TUsageCall<>(Platform, Component, u"TAV_RTCAdmin_CopyUserTokenByUserId"), Options,
                         OutUserToken,
                         [&] { return FindTokenByUserId(Options->QueryId, FProductUserId{Options->TargetUserId}); });
}

void FRTCAdminClient::Kick(const TAV_RTCAdmin_KickOptions* Options, void* ClientData,
                           TGameFunction<TAV_RTCAdmin_OnKickCompleteCallback> Callback)
{
    const FKickCall Call(Platform, Component, KickApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = PinModerator(Call, Options->ApiVersion);
    if (!Pinned)
        return;
    if (!Options->RoomName || !*Options->RoomName)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_KickOptions.RoomName reason: cannot be null or empty");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (!Options->TargetUserId)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_KickOptions.TargetUserId reason: cannot be null");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (!FSdkComponent::CheckRateLimit(Platform, u"Kick", 1))
    {
        TAV_LOG(LogTAVRTCAdmin, Warning, u"TAV_RTCAdmin_Kick called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    const FProductUserId Target{Options->TargetUserId};
    if (!IsRegistered(Target))
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_KickOptions.TargetUserId reason: is not a valid account id");
        Call.Refuse(TAV_Invalid_ProductUserID);
        return;
    }
    FRemoveParticipantParams Params;
    Params.DeploymentId = Pinned->GetDeploymentId();
    Params.ConferenceId = WideFromUtf8(Options->RoomName);
    Params.Puid = Target;
    QueueModeration<FBanParticipantTask, FRemoveParticipantOperation>(
        Pinned, GetWeakSelf(), u"BanParticipantTask", &RtcWebApi::RemoveParticipant, Call, std::move(Params));
}

void FRTCAdminClient::SetParticipantHardMute(
    const TAV_RTCAdmin_SetParticipantHardMuteOptions* Options, void* ClientData,
    TGameFunction<TAV_RTCAdmin_OnSetParticipantHardMuteCompleteCallback> Callback)
{
    const FMuteCall Call(Platform, Component, MuteApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = PinModerator(Call, Options->ApiVersion);
    if (!Pinned)
        return;
    if (!FSdkComponent::CheckRateLimit(Platform, u"SetParticipantHardMute", 1))
    {
        TAV_LOG(LogTAVRTCAdmin, Warning, u"TAV_RTCAdmin_SetParticipantHardMute called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    if (!Options->RoomName || !*Options->RoomName)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_SetParticipantHardMuteOptions.RoomName reason: cannot be null or "
                u"empty");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (!Options->TargetUserId)
    {
        TAV_LOG(LogTAVRTCAdmin, Error,
                u"Invalid parameter TAV_RTCAdmin_SetParticipantHardMuteOptions.TargetUserId reason: cannot be null");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    const FProductUserId Target{Options->TargetUserId};
    if (!IsRegistered(Target))
    {
        Call.Refuse(TAV_Invalid_ProductUserID);
        return;
    }
    FModifyParticipantParams Params;
    Params.DeploymentId = Pinned->GetDeploymentId();
    Params.ConferenceId = WideFromUtf8(Options->RoomName);
    Params.Puid = Target;
    Params.Body.HardMuted = Options->bMute != 0;
    QueueModeration<FHardMuteTask, FModifyParticipantOperation>(Pinned, GetWeakSelf(), u"SetParticipantHardMuteTask",
                                                                &RtcWebApi::ModifyParticipant, Call, std::move(Params));
}
} // namespace Vell::Tarnwick
