/// \file The lobby record: the LobbyDetails reads, members and free slots, voice-room credentials and request
/// bookkeeping, and the releases of the records the reads copy out.
#include "Sdk/Services/Lobby/LobbyDetails.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ComponentName = u"LobbyClient";

template <typename T> T* AllocateZeroed()
{
    auto* Record = static_cast<T*>(GetSdkAllocator().Allocate(sizeof(T), 0));
    if (Record == nullptr)
        SdkOutOfMemory(sizeof(T));
    std::memset(static_cast<void*>(Record), 0, sizeof(T));
    return Record;
}

// Indexes arrive as uint32 and count as signed: a value above INT32_MAX is negative, so out of range.
int32 SignedIndex(uint32 Index)
{
    return static_cast<int32>(Index);
}
} // namespace

const char16_t* LobbyPermissionLevelToString(int32 Level)
{
    switch (Level)
    {
    case TAV_LPL_PUBLICADVERTISED:
        return u"TAV_LPL_PUBLICADVERTISED";
    case TAV_LPL_JOINVIAPRESENCE:
        return u"TAV_LPL_JOINVIAPRESENCE";
    case TAV_LPL_INVITEONLY:
        return u"TAV_LPL_INVITEONLY";
    default:
        return u"Unknown";
    }
}

FLobbyDetails::FLobbyDetails(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InLocalUserId,
                             const FLobbyRecordSettings& InSettings, FMonotonicClock InClock)
    : Platform(std::move(InPlatform)), LocalUserId(InLocalUserId),
      NumConsecutiveFailuresAllowed(InSettings.NumConsecutiveFailuresAllowed),
      RecoveryWaitTimeSecs(InSettings.RecoveryWaitTimeSecs), HeartbeatIntervalSecs(InSettings.HeartbeatIntervalSecs),
      MinLobbyMemberCountToJoinRTCRoom(InSettings.MinLobbyMemberCountToJoinRTCRoom),
      Clock(InClock ? std::move(InClock) : MakeDefaultMonotonicClock()), HeartbeatTracker(HeartbeatIntervalSecs, Clock),
      CreatedUnixSeconds(FPlatformClockSeam::UtcNow().ToUnixSeconds())
{
}

TSharedPointer<FLobbyDetails> FLobbyDetails::Make(TWeakPointer<FVaveRazidPlatform> Platform, FProductUserId LocalUserId,
                                                  const FLobbyRecordSettings& Settings, FMonotonicClock Clock)
{
    return MakeShared<FLobbyDetails>(std::move(Platform), LocalUserId, Settings, std::move(Clock));
}

void FLobbyDetails::RecordInvalidUsage(const char16_t* ApiName) const
{
    TUsageCall<FLobbyUsageMetrics>(Platform, ComponentName, ApiName).Record(EUsageOutcome::InvalidUsage);
}

bool FLobbyDetails::IsReadVersionSupported(const char16_t* ApiName, int32 Version) const
{
    return TUsageCall<FLobbyUsageMetrics>(Platform, ComponentName, ApiName).CheckVersion(Version, 1, 1, LogTAVLobby);
}

// ---- Reads ----------------------------------------------------------------------------------------------------------

FProductUserId FLobbyDetails::GetLobbyOwner(const TAV_LobbyDetails_GetLobbyOwnerOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_Lobby_GetLobbyOwner";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return FProductUserId::GetInvalid();
    return OwnerUserId;
}

TAV_EResult FLobbyDetails::CopyInfo(const TAV_LobbyDetails_CopyInfoOptions* Options, TAV_LobbyDetails_Info** OutInfo)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyInfo";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (OutInfo == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error, u"NULL OutLobbyInfo passed to TAV_LobbyDetails_CopyInfo. Ignoring call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    auto* Info = AllocateZeroed<TAV_LobbyDetails_Info>();
    Info->ApiVersion = TAV_LOBBYDETAILS_INFO_API_LATEST;
    Info->LobbyId = WideStringToNewUtf8(LobbyId);
    Info->LobbyOwnerUserId = OwnerUserId.Handle;
    Info->PermissionLevel = static_cast<TAV_ELobbyPermissionLevel>(Settings.PermissionLevel);
    Info->AvailableSlots = AvailableSlots;
    Info->MaxMembers = Settings.MaxMembers;
    Info->bAllowInvites = Settings.bAllowInvites ? 1 : 0;
    Info->BucketId = WideStringToNewUtf8(Settings.BucketId);
    Info->bAllowMigration = Settings.bAllowMigration ? 1 : 0;
    Info->bRTCRoomEnabled = Settings.bRTCRoomEnabled ? 1 : 0;
    Info->bAllowJoinViaPresence =
        (Settings.bInviteOnlyAllowJoinViaPresence || Settings.PermissionLevel != TAV_LPL_INVITEONLY) ? 1 : 0;
    Info->bRejoinAfterKickRequiresInvite = Settings.bRejoinAfterKickRequiresInvite ? 1 : 0;
    Info->bPresenceEnabled = IsPresenceEnabled() ? 1 : 0;
    const int32 PlatformCount = Settings.AllowedPlatformIds.Num();
    if (PlatformCount > 0)
    {
        const size_t Bytes = sizeof(uint32) * static_cast<size_t>(PlatformCount);
        auto* Ids = static_cast<uint32*>(GetSdkAllocator().Allocate(Bytes, 0));
        if (Ids == nullptr)
            SdkOutOfMemory(Bytes);
        std::memcpy(Ids, Settings.AllowedPlatformIds.GetData(), Bytes);
        Info->AllowedPlatformIds = Ids;
    }
    Info->AllowedPlatformIdsCount = static_cast<uint32>(PlatformCount);
    *OutInfo = Info;
    return TAV_Success;
}

TAV_EResult FLobbyDetails::CopyMemberInfo(const TAV_LobbyDetails_CopyMemberInfoOptions* Options,
                                          TAV_LobbyDetails_MemberInfo** OutInfo)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyMemberInfo";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (OutInfo == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"NULL OutLobbyMemberInfo passed to TAV_LobbyDetails_CopyMemberInfo. This should not be null; ignoring "
                u"call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FLobbyMember>* Member = MemberMap.Find(Options->TargetUserId);
    if (Member == nullptr || !*Member)
    {
        *OutInfo = nullptr;
        return TAV_NotFound;
    }
    auto* Info = AllocateZeroed<TAV_LobbyDetails_MemberInfo>();
    Info->ApiVersion = TAV_LOBBYDETAILS_MEMBERINFO_API_LATEST;
    Info->UserId = (*Member)->GetUserId().Handle;
    Info->Platform = (*Member)->GetPlatform();
    Info->bAllowsCrossplay = (*Member)->GetAllowsCrossplay() & 0xFF;
    *OutInfo = Info;
    return TAV_Success;
}

uint32 FLobbyDetails::GetAttributeCount(const TAV_LobbyDetails_GetAttributeCountOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyDetails_GetAttributeCount";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return 0;
    return static_cast<uint32>(Settings.Attributes.Num());
}

TAV_EResult FLobbyDetails::CopyAttributeAt(const FAttributeMap& Map, uint32 Index,
                                           TAV_Lobby_Attribute** OutAttribute) const
{
    const TKeyValue<FWideString, FAttributeEntry>* Found = Map.FindByIndex(SignedIndex(Index));
    if (Found == nullptr)
        return TAV_NotFound;
    return MakePublicAttribute(Found->Key, Found->Value, OutAttribute) ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult FLobbyDetails::CopyAttributeNamed(const FAttributeMap& Map, const char* Key,
                                              TAV_Lobby_Attribute** OutAttribute) const
{
    const TUtf8ToWideBuffer Wide(Key);
    const FWideString WideKey(Wide.GetLength(), Wide.GetData());
    const FAttributeEntry* Found = Map.Find(WideKey);
    if (Found == nullptr)
        return TAV_NotFound;
    return MakePublicAttribute(WideKey, *Found, OutAttribute) ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult FLobbyDetails::CopyAttributeByIndex(const TAV_LobbyDetails_CopyAttributeByIndexOptions* Options,
                                                TAV_Lobby_Attribute** OutAttribute)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyAttributeByIndex";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (OutAttribute == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error, u"NULL OutLobbyInfo passed to TAV_Lobby_CopyAttributeByIndex. Ignoring call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    return CopyAttributeAt(Settings.Attributes, Options->AttributeIndex, OutAttribute);
}

TAV_EResult FLobbyDetails::CopyAttributeByKey(const TAV_LobbyDetails_CopyAttributeByKeyOptions* Options,
                                              TAV_Lobby_Attribute** OutAttribute)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyAttributeByKey";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (Options->AttributeKey == nullptr)
        return TAV_InvalidParameters;
    if (OutAttribute == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error, u"NULL OutLobbyInfo passed to TAV_Lobby_CopyAttributeByKey. Ignoring call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    return CopyAttributeNamed(Settings.Attributes, Options->AttributeKey, OutAttribute);
}

uint32 FLobbyDetails::GetMemberCount(const TAV_LobbyDetails_GetMemberCountOptions* Options)
{
    // A refusal here counts no usage.
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, ComponentName, u"TAV_LobbyDetails_GetMemberCount");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby, EUsageOutcome::NotRecorded))
        return 0;
    return CountMembers();
}

FProductUserId FLobbyDetails::GetMemberByIndex(const TAV_LobbyDetails_GetMemberByIndexOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_Lobby_GetMemberByIndex";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return FProductUserId::GetInvalid();
    const int32 Index = SignedIndex(Options->MemberIndex);
    if (Index < 0 || Index >= MemberOrder.Num())
    {
        RecordInvalidUsage(Api);
        return FProductUserId::GetInvalid();
    }
    return MemberOrder[Index];
}

uint32 FLobbyDetails::GetMemberAttributeCount(const TAV_LobbyDetails_GetMemberAttributeCountOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_Lobby_GetMemberAttributeCount";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return 0;
    if (Options->TargetUserId == nullptr)
    {
        RecordInvalidUsage(Api);
        return 0;
    }
    const TSharedPointer<FLobbyMember> Member = GetMember(FProductUserId{Options->TargetUserId});
    return Member ? static_cast<uint32>(Member->GetAttributeCount()) : 0;
}

TAV_EResult FLobbyDetails::CopyMemberAttributeByIndex(const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions* Options,
                                                      TAV_Lobby_Attribute** OutAttribute)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyMemberAttributeByIndex";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (Options->TargetUserId == nullptr)
    {
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    if (OutAttribute == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"NULL OutLobbyInfo passed to TAV_Lobby_CopyMemberAttributeByIndex. Ignoring call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FLobbyMember> Member = GetMember(FProductUserId{Options->TargetUserId});
    if (!Member)
        return TAV_NotFound;
    return CopyAttributeAt(Member->GetAttributes(), Options->AttributeIndex, OutAttribute);
}

TAV_EResult FLobbyDetails::CopyMemberAttributeByKey(const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions* Options,
                                                    TAV_Lobby_Attribute** OutAttribute)
{
    constexpr const char16_t* Api = u"TAV_Lobby_CopyMemberAttributeByKey";
    if (!IsReadVersionSupported(Api, Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (Options->TargetUserId == nullptr || Options->AttributeKey == nullptr)
    {
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    if (OutAttribute == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error, u"NULL OutAttribute passed to TAV_Lobby_CopyMemberAttributeByKey. Ignoring call.");
        RecordInvalidUsage(Api);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FLobbyMember> Member = GetMember(FProductUserId{Options->TargetUserId});
    if (!Member)
        return TAV_NotFound;
    return CopyAttributeNamed(Member->GetAttributes(), Options->AttributeKey, OutAttribute);
}

// ---- Members --------------------------------------------------------------------------------------------------------

uint32 LobbyFreeSlots(uint32 MaxMembers, int64 Members)
{
    if (Members <= 0)
        return MaxMembers;
    return static_cast<uint64>(Members) >= MaxMembers ? 0 : MaxMembers - static_cast<uint32>(Members);
}

void FLobbyDetails::RecomputeAvailableSlots()
{
    AvailableSlots = LobbyFreeSlots(Settings.MaxMembers, MemberSet.Num());
}

TSharedPointer<FLobbyMember> FLobbyDetails::AddMember(FProductUserId UserId, int32 MemberPlatform)
{
    MemberSet.Add(UserId.Handle);
    RecomputeAvailableSlots();
    TSharedPointer<FLobbyMember> Member = MakeShared<FLobbyMember>(UserId, MemberPlatform);
    if (TSharedPointer<FLobbyMember>* Existing = MemberMap.Find(UserId.Handle))
    {
        *Existing = Member;
    }
    else
    {
        MemberMap.Add(UserId.Handle, Member);
        MemberOrder.Add(UserId);
    }
    return Member;
}

void FLobbyDetails::SetOwner(FProductUserId Owner, const TOptionalValue<FWideString>& NewLock)
{
    OwnerUserId = Owner;
    const TOptionalValue<int32> OwnerPlatform = GetMemberPlatform(Owner);
    OwnerPlatformId = OwnerPlatform.IsSet() ? OwnerPlatform.GetValue() : 0;
    Lock.Reset();
    if (NewLock.IsSet() && !NewLock.GetValue().IsEmpty())
        Lock = NewLock;
}

void FLobbyDetails::RemoveMember(FProductUserId UserId)
{
    MemberSet.Remove(UserId.Handle);
    MemberMap.Remove(UserId.Handle);
    for (int32 Index = MemberOrder.Num() - 1; Index >= 0; --Index)
    {
        if (MemberOrder[Index] == UserId)
            MemberOrder.RemoveAt(Index);
    }
    RecomputeAvailableSlots();
}

void FLobbyDetails::ResetMembersToLocalUser()
{
    MemberSet.Reset();
    MemberSet.Add(LocalUserId.Handle);
    TSharedPointer<FLobbyMember> Local = GetMember(LocalUserId);
    if (!Local)
        Local = MakeShared<FLobbyMember>(LocalUserId, 0);
    MemberOrder.Reset();
    MemberMap.Reset();
    MemberMap.Add(LocalUserId.Handle, Local);
    MemberOrder.Add(LocalUserId);
}

void FLobbyDetails::CollectMemberIds(THashSet<TAV_ProductUserId>& Out) const
{
    Out.Empty(MemberOrder.Num());
    for (const FProductUserId& Id : MemberOrder)
        Out.Add(Id.Handle);
}

TSharedPointer<FLobbyMember> FLobbyDetails::GetMember(FProductUserId UserId) const
{
    const TSharedPointer<FLobbyMember>* Found = MemberMap.Find(UserId.Handle);
    return Found ? *Found : TSharedPointer<FLobbyMember>();
}

TOptionalValue<int32> FLobbyDetails::GetMemberPlatform(FProductUserId UserId) const
{
    if (const TSharedPointer<FLobbyMember> Member = GetMember(UserId))
        return TOptionalValue<int32>(Member->GetPlatform());
    return TOptionalValue<int32>();
}

// ---- Presence -----------------------------------------------------------------------------------------------------

void FLobbyDetails::PublishPresence(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User) const
{
    if (!IsPresenceEnabled())
        return;
    FPresenceFeatureTypes::FUpdateLobbyMessageType Notification;
    Notification.LocalUserId = User;
    Notification.LobbyId = LobbyId;
    Notification.Joinability =
        (Settings.PermissionLevel == TAV_LPL_INVITEONLY || !Settings.bAllowInvites) ? 2 : (IsFull() ? 3 : 1);
    Notification.bInvitesAllowed = Settings.bAllowInvites;
    FNotificationRegistry::BroadcastFromWeakOwner<FPresenceFeatureTypes::FUpdateLobbyMessageType>(Owner, Notification);
}

void FLobbyDetails::PublishMemberState(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User,
                                       FProductUserId MemberId, bool bRemoved) const
{
    if (!IsPresenceEnabled())
        return;
    FLobbyMemberStateNotification Notification;
    Notification.LocalUserId = User;
    Notification.MemberId = MemberId;
    if (!bRemoved)
        Notification.State = GetMemberPlatform(MemberId);
    FNotificationRegistry::BroadcastFromWeakOwner<FLobbyMemberStateNotification>(Owner, Notification);
}

void FLobbyDetails::PublishAllMemberStates(const TWeakPointer<FVaveRazidPlatform>& Owner, FProductUserId User) const
{
    if (!IsPresenceEnabled())
        return;
    for (const TAV_ProductUserId Member : MemberSet)
    {
        if (MemberMap.Contains(Member))
            PublishMemberState(Owner, User, FProductUserId{Member}, false);
    }
}

// ---- Voice room -----------------------------------------------------------------------------------------------------

void FLobbyDetails::SetRTCRoomInfo(FLobbyRTCRoomInfo&& Info)
{
    if (RTCRoomInfo.IsSet() && &RTCRoomInfo.GetValue() == &Info)
        return;
    RTCRoomInfo = std::move(Info);
}

void FLobbyDetails::SetRTCRoom(TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> Room)
{
    if (RTCRoom && !RTCRoom->IsIdle())
        RTCRoom->Disconnect(TAV_Success);
    RTCRoom = std::move(Room);
}

void FLobbyDetails::UpdateRTCRoomConnection()
{
    if (!RTCRoom)
        return;
    const bool bShouldBeInUse =
        CountMembers() >= static_cast<uint32>(MinLobbyMemberCountToJoinRTCRoom) || (RTCRoom->GetFlags() & 1u) != 0;
    // A room on its way out counts as out: a connect then waits for the leave.
    const bool bInUse = !RTCRoom->IsIdle() && RTCRoom->GetState() != FLobbyRTCRoom::StateLeaving;
    if (bShouldBeInUse == bInUse)
        return;
    if (bShouldBeInUse)
        RTCRoom->Connect();
    else
        RTCRoom->Disconnect(TAV_Success);
}

// ---- Request bookkeeping --------------------------------------------------------------------------------------------

void FLobbyDetails::RecordRequestResult(TAV_EResult Result)
{
    --HeartbeatTracker.PendingRequestCount;
    if (Result != TAV_Success)
    {
        if (Result == TAV_NotFound)
            EnterRecovery();
        ++HeartbeatTracker.ConsecutiveFailures;
        ++HeartbeatTracker.TotalFailures;
        return;
    }
    const double NowSeconds = HeartbeatTracker.Now();
    HeartbeatTracker.ConsecutiveFailures = 0;
    HeartbeatTracker.NumConsecutiveConnectionFailures = 0;
    HeartbeatTracker.ReferenceTime = NowSeconds;
    HeartbeatTracker.LastSuccessTime = NowSeconds;
}

void FLobbyDetails::EnterRecovery()
{
    if (LobbyState == StateNeedsRecovery)
        return;
    LobbyState = StateNeedsRecovery;
    HeartbeatTracker.bRetryPending = true;
    HeartbeatTracker.ReferenceTime = HeartbeatTracker.Now() + RecoveryWaitTimeSecs - HeartbeatTracker.Interval;
}

void FLobbyDetails::FirePendingCompletions(TAV_EResult Result)
{
    TArray<FPendingCompletion> Detached = std::move(PendingCompletions);
    PendingCompletions.Empty();
    for (FPendingCompletion& Completion : Detached)
    {
        if (Completion)
            Completion(*this, Result);
    }
}

// ---- Releases of the copies -----------------------------------------------------------------------------------------

void ReleaseLobbyDetailsInfo(TAV_LobbyDetails_Info* Info)
{
    if (Info == nullptr)
        return;
    FSdkAllocator& Allocator = GetSdkAllocator();
    Allocator.Free(const_cast<char*>(Info->LobbyId));
    Allocator.Free(const_cast<char*>(Info->BucketId));
    Allocator.Free(Info->AllowedPlatformIds);
    Allocator.Free(Info);
}

void ReleaseLobbyDetailsMemberInfo(TAV_LobbyDetails_MemberInfo* Info)
{
    if (Info != nullptr && Info->ApiVersion == TAV_LOBBYDETAILS_MEMBERINFO_API_LATEST)
        GetSdkAllocator().Free(Info);
}
TAV_HLobbyDetails MakeLobbyDetailsHandle(const TSharedPointer<FLobbyDetails>& Record)
{
    return reinterpret_cast<TAV_HLobbyDetails>(MakeObjectHandle<FLobbyDetails>(Record));
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_LobbyDetails_Info_Release(TAV_LobbyDetails_Info* LobbyDetailsInfo)
{
    Vell::Tarnwick::ReleaseLobbyDetailsInfo(LobbyDetailsInfo);
}

void TAV_LobbyDetails_MemberInfo_Release(TAV_LobbyDetails_MemberInfo* LobbyDetailsMemberInfo)
{
    Vell::Tarnwick::ReleaseLobbyDetailsMemberInfo(LobbyDetailsMemberInfo);
}
} // namespace TavHandWritten
