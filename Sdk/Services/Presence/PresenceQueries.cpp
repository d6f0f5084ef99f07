/// \file The presence client's answers from its cache: queries that wait for a friend's presence, copies, join
/// information, the join-game-accepted listeners and the reads other components use.
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ComponentName = u"PresenceClient";
constexpr const char16_t* QueryApi = u"TAV_Presence_QueryPresence";
constexpr const char16_t* JoinInfoApi = u"TAV_Presence_GetJoinInfo";
constexpr int32 PresencePermission = 4;

bool IsIntermediate(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || int32(Code) == 1020 || int32(Code) == 1060;
}

template <typename T> T* NewZeroed(int32 Count = 1)
{
    const size_t Size = sizeof(T) * size_t(Count);
    void* Block = GetSdkAllocator().Allocate(Size, 0);
    if (!Block)
        SdkOutOfMemory(Size);
    std::memset(Block, 0, Size);
    return static_cast<T*>(Block);
}

void FreeText(const char* Text)
{
    if (Text)
        GetSdkAllocator().Free(const_cast<char*>(Text));
}

using FPresenceQueryCall = TComponentCall<TAV_Presence_QueryPresenceCallbackInfo>;

// The query's answer to one waiting game callback, at once or on a later tick.
FPresenceQueryCall MakeQueryAnswer(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId Local,
                                   FVellAccountId Target, const FPresenceQueryCompletion& Completion,
                                   FPresenceQueryCall::EAnswer Answer)
{
    FPresenceQueryCall Call(Platform, ComponentName, QueryApi, Completion.ClientData, Completion.Callback, Answer);
    Call.Info.LocalUserId = Local.Handle;
    Call.Info.TargetUserId = Target.Handle;
    return Call;
}
} // namespace

void FPresenceClient::QueryPresence(const TAV_Presence_QueryPresenceOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Presence_OnQueryPresenceCompleteCallback> Callback)
{
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    FPresenceQueryCall Call(Platform, ComponentName, QueryApi, ClientData, Callback,
                            FPresenceQueryCall::EAnswer::AtOnce);
    Call.Info.LocalUserId = Local.Handle;
    Call.Info.TargetUserId = Target.Handle;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPresence) || !Call.Check(CheckLocalUserAuth(Pinned, Local)))
        return;
    if (!Pinned->HasAccountPermission(Local, PresencePermission))
        return Call.Refuse(TAV_MissingPermissions);
    if (!Target.IsValid())
        return Call.Refuse(TAV_InvalidParameters);
    const FPresenceQueryCompletion Completion{ClientData, Callback};
    if (Target.Handle == Local.Handle)
        return AddPresenceQueryWaiter(Local, Target, Completion);
    const TSharedPointer<FFriendClient> Friends = Pinned->GetComponent<FFriendClient>();
    if (!Friends || Friends->HasQueriedFriends(Local))
        return QueryTargetPresence(Local, Target, Completion);
    TAV_LOG(LogTAVPresence, Log,
            u"FPresenceClient::QueryPresence: Friends have not yet been queried for this user; querying friends now");
    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    Friends->QueryFriendsPrivate(Local,
                                 [Weak, Local, Target, Completion](TAV_EResult Code)
                                 {
                                     TAV_LOG(LogTAVPresence, Log,
                                             u"FPresenceClient::QueryPresence::QueryFriendsPrivate: %s",
                                             *ResultCodeToWideString(Code));
                                     const TSharedPointer<FPresenceClient> Self = Weak.Pin();
                                     if (Self && !IsIntermediate(Code))
                                         Self->QueryTargetPresence(Local, Target, Completion);
                                 });
}

void FPresenceClient::QueryTargetPresence(FVellAccountId Local, FVellAccountId Target,
                                          const FPresenceQueryCompletion& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FFriendClient> Friends = Pinned ? Pinned->GetComponent<FFriendClient>() : nullptr;
    if (Friends && Friends->GetStatusPrivate(Local, Target) == TAV_FR_Friends)
        return AddPresenceQueryWaiter(Local, Target, Completion);
    MakeQueryAnswer(Platform, Local, Target, Completion, FPresenceQueryCall::EAnswer::LaterTick)
        .Finish(EUsageOutcome::Failure, TAV_NotFound);
}

void FPresenceClient::AddPresenceQueryWaiter(FVellAccountId Local, FVellAccountId Target,
                                             const FPresenceQueryCompletion& Completion)
{
    const FPresencePair Pair{Local, Target};
    for (FPresenceQueryWaiter& Waiter : QueryWaiters)
    {
        if (Waiter.Pair == Pair)
        {
            Waiter.Completions.Add(Completion);
            return;
        }
    }
    FPresenceQueryWaiter& Waiter = QueryWaiters[QueryWaiters.AddDefaulted()];
    Waiter.Pair = Pair;
    Waiter.StartTime = FPlatformClockSeam::Seconds();
    Waiter.Completions.Add(Completion);
}

void FPresenceClient::ServeQueryWaiters()
{
    const double Now = FPlatformClockSeam::Seconds();
    TArray<FPresenceQueryWaiter> Answered;
    TArray<TAV_EResult> Codes;
    for (int32 Index = 0; Index < QueryWaiters.Num();)
    {
        const FPresenceQueryWaiter& Waiter = QueryWaiters[Index];
        const FPresenceUserState* State = Users.Find(Waiter.Pair.Local.Handle);
        TAV_EResult Code = TAV_Success;
        if (State && (State->Cache.Find(Waiter.Pair.Target.Handle) ||
                      (State->ConnectedTime.IsSet() &&
                       Now - State->ConnectedTime.GetValue() >= VellConnectNotificationWaitTime)))
        {
            Code = TAV_Success;
        }
        else if (Now - Waiter.StartTime >= PresenceQueryTimeoutSeconds)
        {
            Code = TAV_TimedOut;
        }
        else
        {
            ++Index;
            continue;
        }
        Answered.Add(std::move(QueryWaiters[Index]));
        Codes.Add(Code);
        QueryWaiters.RemoveAt(Index);
    }
    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (int32 Index = 0; Index < Answered.Num() && Pinned; ++Index)
    {
        for (const FPresenceQueryCompletion& Completion : Answered[Index].Completions)
        {
            const FPresencePair Pair = Answered[Index].Pair;
            const TAV_EResult Code = Codes[Index];
            Pinned->EnqueueCallback(
                [Weak, Pair, Completion, Code]()
                {
                    if (const TSharedPointer<FPresenceClient> Self = Weak.Pin())
                        Self->AnswerQuery(Pair.Local, Pair.Target, Completion, Code);
                });
        }
    }
}

void FPresenceClient::AnswerQuery(FVellAccountId Local, FVellAccountId Target,
                                  const FPresenceQueryCompletion& Completion, TAV_EResult Code)
{
    const TAV_Presence_HasPresenceOptions Has{1, Local.Handle, Target.Handle};
    if (Code == TAV_Success && !HasPresence(&Has))
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        const TSharedPointer<FFriendClient> Friends = Pinned ? Pinned->GetComponent<FFriendClient>() : nullptr;
        if (Friends && Friends->GetStatusPrivate(Local, Target) == TAV_FR_Friends)
        {
            // A friend who published nothing within the wait is present and Offline.
            Users.FindOrInsert(Local.Handle).Cache.FindOrInsert(Target.Handle);
            BroadcastChanged(FPresencePair{Local, Target});
        }
        else
        {
            Code = TAV_NotFound;
        }
    }
    // Inside the tick that posted the answer.
    MakeQueryAnswer(Platform, Local, Target, Completion, FPresenceQueryCall::EAnswer::AtOnce).FinishWithResult(Code);
}

bool FPresenceClient::HasPresence(const TAV_Presence_HasPresenceOptions* Options) const
{
    const FPresenceUserState* State = Users.Find(Options->LocalUserId);
    return State && State->Cache.Find(Options->TargetUserId);
}

TAV_EResult FPresenceClient::CopyPresence(const TAV_Presence_CopyPresenceOptions* Options,
                                          TAV_Presence_Info** OutInfo) const
{
    if (!OutInfo)
        return TAV_InvalidParameters;
    *OutInfo = nullptr;
    if (!TUsageCall<>(Platform, ComponentName, u"TAV_Presence_CopyPresence")
             .CheckVersion(Options->ApiVersion, 1, 3, LogTAVPresence, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    if (const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), Local))
        return Code;
    if (!Target.IsValid())
        return TAV_InvalidParameters;
    const FPresenceUserState* State = Users.Find(Local.Handle);
    if (!State)
    {
        TAV_LOG(LogTAVPresence, Warning, u"FPresenceClient::CopyPresence - Local Player State Not Found!");
        return TAV_NotFound;
    }
    const FPresenceRecord* Record = State->Cache.Find(Target.Handle);
    if (!Record)
    {
        TAV_LOG(LogTAVPresence, Warning, u"FPresenceClient::CopyPresence - Target User Cache Not Found!");
        return TAV_NotFound;
    }
    TAV_Presence_Info* Info = NewZeroed<TAV_Presence_Info>();
    Info->ApiVersion = Options->ApiVersion;
    Info->Status = Record->Status;
    Info->UserId = Target.Handle;
    Info->ProductId = WideStringToNewUtf8(Record->ProductId);
    Info->ProductVersion = WideStringToNewUtf8(Record->ProductVersion);
    Info->Platform = WideStringToNewUtf8(Record->Platform);
    Info->RichText = WideStringToNewUtf8(Record->RichText);
    if (Record->Records.Num() > 0)
    {
        TAV_Presence_DataRecord* Records = NewZeroed<TAV_Presence_DataRecord>(Record->Records.Num());
        int32 Count = 0;
        for (const auto& Pair : Record->Records)
        {
            Records[Count].ApiVersion = TAV_PRESENCE_DATARECORD_API_LATEST;
            Records[Count].Key = WideStringToNewUtf8(Pair.Key);
            Records[Count].Value = WideStringToNewUtf8(Pair.Value);
            ++Count;
        }
        Info->Records = Records;
        Info->RecordsCount = Count;
    }
    if (Options->ApiVersion >= 2)
        Info->ProductName = WideStringToNewUtf8(Record->ProductName);
    if (Options->ApiVersion >= 3)
        Info->IntegratedPlatform = WideStringToNewUtf8(Record->IntegratedPlatform);
    *OutInfo = Info;
    return TAV_Success;
}

TWebResult<FWideString> FPresenceClient::GetJoinInfoPrivate(FVellAccountId Local, FVellAccountId Target) const
{
    const FPresenceRecord* Record = GetCachedPresencePrivate(Local, Target);
    const FWideString* Join = Record ? Record->Records.Find(FWideString(u"TAV_JoinInfo")) : nullptr;
    return Join ? TWebResult<FWideString>(*Join) : TWebResult<FWideString>::FromResultCode(TAV_NotFound);
}

TAV_EResult FPresenceClient::GetJoinInfo(const TAV_Presence_GetJoinInfoOptions* Options, char* OutBuffer,
                                         int32* InOutBufferLength) const
{
    const TUsageCall<> Call(Platform, ComponentName, JoinInfoApi);
    const auto Refuse = [&](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVPresence))
        return TAV_IncompatibleVersion;
    if (!OutBuffer)
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter OutBuffer in function TAV_Presence_GetJoinInfo reason: cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    if (!InOutBufferLength)
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter InOutBufferLength in function TAV_Presence_GetJoinInfo reason: cannot be null");
        return Refuse(TAV_InvalidParameters);
    }
    const FVellAccountId Local{Options->LocalUserId};
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TAV_EResult Code = CheckLocalUserAuth(Pinned, Local))
        return Refuse(Code);
    if (!Pinned->HasAccountPermission(Local, PresencePermission))
        return Refuse(TAV_MissingPermissions);
    const TWebResult<FWideString> Join = GetJoinInfoPrivate(Local, FVellAccountId{Options->TargetUserId});
    if (!Join.IsValue())
        return Join.GetResultCode();
    return CopyUtf8ToOutBuffer(Join.GetValue(), OutBuffer, InOutBufferLength,
                               TAV_PRESENCEMODIFICATION_JOININFO_MAX_LENGTH);
}

uint64 FPresenceClient::AddNotifyJoinGameAccepted(const TAV_Presence_AddNotifyJoinGameAcceptedOptions* Options,
                                                  void* ClientData,
                                                  TGameFunction<TAV_Presence_OnJoinGameAcceptedCallback> Notification)
{
    if (!TUsageCall<>(Platform, ComponentName, u"TAV_Presence_AddNotifyJoinGameAccepted")
             .CheckVersion(Options->ApiVersion, 1, 2, LogTAVPresence))
        return 0;
    const uint64 Id = DrawNotificationId();
    JoinGameAcceptedListeners.Add({Id, ClientData, Notification, Options->ApiVersion});
    return Id;
}

void FPresenceClient::RemoveNotifyJoinGameAccepted(uint64 NotificationId)
{
    JoinGameAcceptedListeners.RemoveAll([NotificationId](const FJoinAcceptedListener& Listener)
                                        { return Listener.Id == NotificationId; });
}

void FPresenceClient::TriggerJoinGameAccepted(FVellAccountId Local, FVellAccountId Target, const FWideString& JoinInfo,
                                              uint64 UiEventId)
{
    TArray<char> Utf8;
    Utf8FromWide(JoinInfo, Utf8);
    Utf8.Add(0);
    // Listeners may add or remove listeners while being called.
    const TArray<FJoinAcceptedListener> Listeners = JoinGameAcceptedListeners;
    for (const FJoinAcceptedListener& Listener : Listeners)
    {
        uint64 EventId = UiEventId;
        if (Listener.ApiVersion == 1)
        {
            // The first version knows no event ids: the library acknowledges the event for it.
            FNotificationRegistry::BroadcastFromWeakOwner<FUiEventAcknowledgedInternal>(Platform, UiEventId,
                                                                                        TAV_Success);
            EventId = 0;
        }
        const TAV_Presence_JoinGameAcceptedCallbackInfo Info{Listener.ClientData, Utf8.GetData(), Local.Handle,
                                                             Target.Handle, EventId};
        Listener.Notification(&Info);
    }
}

TWebResult<int32> FPresenceClient::GetTargetPlatformTypePrivate(FVellAccountId Local, FVellAccountId Target) const
{
    if (CheckLocalUserAuth(Platform.Pin(), Local) != TAV_Success)
    {
        TAV_LOG(LogTAVPresence, Warning, u"FPresenceClient::GetTargetPlatformTypePrivate - LocalUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVPresence, Warning, u"FPresenceClient::GetTargetPlatformTypePrivate - TargetUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    const FPresenceUserState* State = Users.Find(Local.Handle);
    if (!State)
    {
        TAV_LOG(LogTAVPresence, Warning,
                u"FPresenceClient::GetTargetPlatformTypePrivate - Local Player State Not Found!");
        return TWebResult<int32>::FromResultCode(TAV_NotFound);
    }
    const FPresenceRecord* Record = State->Cache.Find(Target.Handle);
    if (!Record)
    {
        TAV_LOG(LogTAVPresence, Warning,
                u"FPresenceClient::GetTargetPlatformTypePrivate - Target User Cache Not Found!");
        return TWebResult<int32>::FromResultCode(TAV_NotFound);
    }
    if (Record->Status == TAV_PS_Offline)
    {
        TAV_LOG(LogTAVPresence, Log, u"FPresenceClient::GetTargetPlatformTypePrivate - Target Offline");
        return TWebResult<int32>::FromResultCode(TAV_NotFound);
    }
    return TWebResult<int32>(int32(Record->OnlinePlatformType));
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Presence_Info_Release(TAV_Presence_Info* PresenceInfo)
{
    if (!PresenceInfo)
        return;
    if (PresenceInfo->ApiVersion <= 0)
    {
        TAV_LOG(LogTAVPresence, Warning,
                u"Attempted to Release Presence Info object that has an unknown ApiVersion. ApiVersion=[%d]",
                PresenceInfo->ApiVersion);
        return;
    }
    using Vell::Tarnwick::FreeText;
    for (const char* Text :
         {PresenceInfo->ProductId, PresenceInfo->ProductVersion, PresenceInfo->Platform, PresenceInfo->RichText})
        FreeText(Text);
    if (PresenceInfo->Records)
    {
        for (int32 Index = 0; Index < PresenceInfo->RecordsCount; ++Index)
        {
            const TAV_Presence_DataRecord& Record = PresenceInfo->Records[Index];
            if (Record.ApiVersion <= 0)
            {
                TAV_LOG(LogTAVPresence, Warning,
                        u"Attempted to Release Presence Info object with a sub Data Record object that has an unknown "
                        u"ApiVersion. ApiVersion=[%d]",
                        Record.ApiVersion);
                continue;
            }
            FreeText(Record.Key);
            FreeText(Record.Value);
        }
        GetSdkAllocator().Free(const_cast<TAV_Presence_DataRecord*>(PresenceInfo->Records));
    }
    FreeText(PresenceInfo->ProductName);
    FreeText(PresenceInfo->IntegratedPlatform);
    GetSdkAllocator().Free(PresenceInfo);
}
} // namespace TavHandWritten
