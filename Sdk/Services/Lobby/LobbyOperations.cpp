/// \file Creating, destroying, joining, leaving and updating lobbies, promoting and kicking members: the checks of each
/// call in order, the request over the local user's lobby connection, what its answer does to the store, and the usage,
/// analytics and game callback.
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyCall.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

namespace Vell::Tarnwick
{
namespace
{
// Carries each lobby call of the game through its option checks to a request, and the request's
// answer back into the stored records. Public functions with a callback wrap it in an
// FLobbyIdCall, while the Internal functions work on plain values and a completion. Answers hold
// the client weakly and are dropped once it is gone. The steps share the lobby store, the
// in-flight and pending-join counts, the pending kicks and the promotion flag, which are set just
// before a request goes out and cleared when its answer is handled. Records are updated before
// completions run, because some completions look the lobby up again.
constexpr const char16_t* CreateApi = u"TAV_Lobby_CreateLobby";
constexpr const char16_t* DestroyApi = u"TAV_Lobby_DestroyLobby";
constexpr const char16_t* JoinApi = u"TAV_Lobby_JoinLobby";
constexpr const char16_t* JoinByIdApi = u"TAV_Lobby_JoinLobbyById";
constexpr const char16_t* LeaveApi = u"TAV_Lobby_LeaveLobby";
constexpr const char16_t* UpdateModificationApi = u"TAV_Lobby_UpdateLobbyModification";
constexpr const char16_t* UpdateApi = u"TAV_Lobby_UpdateLobby";
// The lobby state in which UpdateLobby sends nothing and parks its completion on the record
// instead.
constexpr int32 StateDisconnected = 0;
constexpr const char16_t* PromoteApi = u"TAV_Lobby_PromoteMember";
constexpr const char16_t* KickApi = u"TAV_Lobby_KickMember";
// The limit applies to the sum of joined lobbies, creates in flight and pending joins of one user,
// not to the joined ones alone.
constexpr int32 MaxLobbiesPerUser = 16;
// The integrated platform's permission to advertise presence; without it a presence lobby is still made.
constexpr int32 AdvertisePresencePermission = 4;

// Null gives an empty string, so after conversion null and empty can't be told apart. Callers that
// log or refuse the two before use test the raw pointer themselves.
FWideString FromUtf8(const char* Text)
{
    if (!Text)
        return FWideString();
    const TUtf8ToWideBuffer Wide(Text);
    return FWideString(Wide.GetLength(), Wide.GetData());
}

// These three results announce that another answer will follow. Handlers return on them without
// touching their completion or counters, so that the final answer still finds both in place.
bool IsNotFinal(TAV_EResult Result)
{
    return Result == TAV_OperationWillRetry || Result == TAV_Auth_PinGrantCode || Result == TAV_Auth_MFARequired;
}

// Event times and lobby lifetimes both read this one clock, which keeps their difference
// meaningful.
int64 UnixNow()
{
    return FPlatformClockSeam::UtcNow().ToUnixSeconds();
}

// Gives null for a failed result and for an answer of another response type. The pointer leads
// into the response that Result holds, so it must not be kept beyond Result.
const FLobbyModel* LobbyModelOf(const FLobbyRequestResult& Result)
{
    const auto* Info = Result.IsValue() ? dynamic_cast<const FLobbyInfoResponse*>(Result.GetValue().Get()) : nullptr;
    return Info ? &Info->Model : nullptr;
}

// Level 0: advertised, joinable via presence and readable by id; 1: not advertised; 2: invite only.
bool MapPermission(int32 Level, bool bInviteOnlyJoinViaPresence, FLobbyRequestSettings& Out)
{
    // An unknown level returns false with Out untouched, and the caller must then give up the
    // settings. Example: level 1 gives advertise false, presence join true, read by id true.
    switch (Level)
    {
    case TAV_LPL_PUBLICADVERTISED:
        Out.bShouldAdvertise = Out.bAllowJoinViaPresence = Out.bAllowReadById = true;
        return true;
    case TAV_LPL_JOINVIAPRESENCE:
        Out.bShouldAdvertise = false;
        Out.bAllowJoinViaPresence = Out.bAllowReadById = true;
        return true;
    case TAV_LPL_INVITEONLY:
        Out.bShouldAdvertise = false;
        // This is the one level at which the caller's flag counts; the other two allow joining via
        // presence whatever was asked.
        Out.bAllowJoinViaPresence = bInviteOnlyJoinViaPresence;
        Out.bAllowReadById = false;
        return true;
    default:
        return false;
    }
}
} // namespace

// Rebuilds the full settings of a request from the stored record, so an update sends the complete
// set and not just the changed fields. On false, Out is not usable.
bool LobbyRequestSettingsOf(const FLobbyDetails& Record, FProductUserId LocalUser, FLobbyRequestSettings& Out)
{
    const FLobbySettings& Settings = Record.GetSettings();
    if (!MapPermission(Settings.PermissionLevel, Settings.bInviteOnlyAllowJoinViaPresence, Out))
        return false;
    Out.MaxPlayers = int32(Settings.MaxMembers);
    Out.bAllowInvites = Settings.bAllowInvites;
    Out.BucketId = Settings.BucketId;
    Out.bAllowMigration = Settings.bAllowMigration;
    Out.bAllowConferenceRoom = Settings.bRTCRoomEnabled;
    // The flag is turned round: a stored "requires invite" of true is sent as 0, and false as 1.
    // CreateLobbyInternal uses the same mapping, and the two must stay in step.
    Out.RejoinAfterKick = Settings.bRejoinAfterKickRequiresInvite ? 0 : 1;
    Out.SetAllowedPlatforms(Settings.AllowedPlatformIds);
    const TSharedPointer<FLobbyMember> Local = Record.GetMember(LocalUser);
    // Crossplay is kept on the local member and not in the lobby settings. If the local user is
    // not among the members, it goes out as false.
    Out.bAllowCrossplay = Local && Local->GetAllowsCrossplay() != 0;
    return true;
}

// ---- Create ---------------------------------------------------------------------------------------------------------

void FLobbyClient::CreateLobby(const TAV_Lobby_CreateLobbyOptions* Options, void* ClientData,
                               TGameFunction<TAV_Lobby_OnCreateLobbyCallback> Callback)
{
    const FLobbyIdCall Call(Platform, LobbyUsageComponent, CreateApi, ClientData, Callback);
    // The version comes first because it decides which later fields of Options exist in the
    // caller's struct. CheckVersion answers the game itself on a mismatch, so returning is enough.
    if (!Call.CheckVersion(Options->ApiVersion, 1, 9, LogTAVLobby))
        return;
    const int32 Version = Options->ApiVersion;
    // Both ends are allowed: 1 and 64 pass, 0 and 65 are refused. The check comes before the
    // user's login is looked at, so a bad count is reported first.
    if (Options->MaxMembers < 1 || Options->MaxMembers > 64)
    {
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_CreateLobby: Max lobby member count is invalid: %u",
                Options->MaxMembers);
        return Call.Refuse(TAV_InvalidParameters);
    }
    FCreateLobbyParameters Parameters;
    Parameters.MaxMembers = Options->MaxMembers;
    Parameters.PermissionLevel = Options->PermissionLevel;
    // Callers older than version 3 have no such field, and for them invites are allowed. The same
    // pattern below gives each newer field the default for older callers.
    Parameters.bInvitesAllowed = Version >= 3 ? Options->bInvitesAllowed != 0 : true;
    Parameters.bAllowJoinViaPresence = Version >= 8 && Options->bAllowJoinViaPresence == 1;
    if (Version >= 7 && Options->LobbyId)
    {
        FWideString Override = FromUtf8(Options->LobbyId);
        // The length is taken after conversion, in wide characters and not UTF-8 bytes. Lengths 4
        // and 60 pass, 3 and 61 are refused. An empty but non-null id is refused too; passing null
        // is the way to ask for no override.
        if (Override.Len() < 4 || Override.Len() > 60)
        {
            TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_CreateLobby: LobbyId Override length %d characters is invalid",
                    Override.Len());
            return Call.Refuse(TAV_LimitExceeded);
        }
        Parameters.LobbyIdOverride = TOptionalValue<FWideString>(std::move(Override));
    }
    if (Version >= 4)
    {
        // From version 4 on a bucket id is compulsory. The null test must stay in front of the
        // dereference. Older callers skip the block and keep the default BucketId.
        if (!Options->BucketId || !*Options->BucketId)
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Invalid parameter TAV_Lobby_CreateLobbyOptions.BucketId reason: cannot be null or empty");
            return Call.Refuse(TAV_InvalidParameters);
        }
        Parameters.BucketId = FromUtf8(Options->BucketId);
    }
    // The game's field says "disallow" and the parameter says "allow", so 0 becomes true. Callers
    // below version 5 allow migration.
    Parameters.bAllowMigration = Version >= 5 ? Options->bDisallowMigration == 0 : true;
    Parameters.bRejoinAfterKickInviteOnly = Version >= 8 && Options->bRejoinAfterKickInviteOnly == 1;
    const FProductUserId LocalUser{Options->LocalUserId};
    // This may be null when the platform is being released, so each use below tests it first.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!CheckLobbyUserLoggedIn(Call, u"TAV_Lobby_CreateLobbyOptions", LocalUser))
        return;
    // Just the value 1 turns presence on; other non-zero values count as off.
    Parameters.bPresenceEnabled = Version >= 2 && Options->bPresenceEnabled == 1;
    if (Parameters.bPresenceEnabled)
    {
        // A missing permission is logged and the create goes on, whereas an existing presence
        // lobby below ends it.
        if (!Pinned || !Pinned->HasProductUserPermission(LocalUser, AdvertisePresencePermission))
            TAV_LOG(LogTAVLobby, Warning, u"Lobby will be created, but user lacks permission to advertise presence.");
        // A user may have one presence lobby at a time, so a second one is refused before any
        // request is made.
        if (HasPresenceLobby(LocalUser))
            return Call.Refuse(TAV_Lobby_PresenceLobbyExists);
    }
    if (Version >= 9)
    {
        // Count and pointer must agree: a count without a list, a list without a count and a count
        // above the bound are each refused. Zero with null passes and leaves the list empty. These
        // checks must precede the loop, which reads exactly Count entries.
        if (Options->AllowedPlatformIdsCount > 0 && !Options->AllowedPlatformIds)
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Invalid parameter TAV_Lobby_CreateLobbyOptions.AllowedPlatformIds reason: cannot be null or "
                    u"empty when AllowedPlatformIdsCount is greater than 0");
            return Call.Refuse(TAV_InvalidParameters);
        }
        if (Options->AllowedPlatformIdsCount == 0 && Options->AllowedPlatformIds)
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Invalid parameter TAV_Lobby_CreateLobbyOptions.AllowedPlatformIdsCount reason: cannot 0  when "
                    u"AllowedPlatformIds is not null");
            return Call.Refuse(TAV_InvalidParameters);
        }
        if (Options->AllowedPlatformIdsCount > TavInputBounds::MaxAllowedPlatformIds)
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Invalid parameter TAV_Lobby_CreateLobbyOptions.AllowedPlatformIdsCount reason: can't be more "
                    u"than %u",
                    TavInputBounds::MaxAllowedPlatformIds);
            return Call.Refuse(TAV_InvalidParameters);
        }
        for (uint32 Index = 0; Index < Options->AllowedPlatformIdsCount; ++Index)
            Parameters.AllowedPlatformIds.Add(Options->AllowedPlatformIds[Index]);
    }
    // Turned round like the migration flag: bDisallowCrossplay of 0 gives true, and callers below
    // version 9 allow crossplay. The value travels in the request and is later stored on the local
    // member.
    Parameters.bAllowCrossplay = Version >= 9 ? Options->bDisallowCrossplay == 0 : true;
    if (Version >= 6 && Options->bEnableRTCRoom)
    {
        // The local options are optional. When they are null, the room is still requested with the
        // default RTC parameters.
        if (const TAV_Lobby_LocalRTCOptions* Rtc = Options->LocalRTCOptions)
        {
            // The nested record has its own version, independent of the outer one. On a mismatch
            // CheckVersion has already answered, so no second answer may follow.
            if (!Call.CheckVersion(u"TAV_Lobby_LocalRTCOptions", Rtc->ApiVersion, 1, 1, LogTAVLobby))
                return;
            Parameters.RTCFlags = Rtc->Flags;
            Parameters.bManualAudioInput = Rtc->bManualAudioInput != 0;
            Parameters.bManualAudioOutput = Rtc->bManualAudioOutput != 0;
            // Starting muted applies just when the input is not manual. Example: muted 1 with
            // manual 1 gives false, muted 1 with manual 0 gives true.
            Parameters.bLocalAudioDeviceInputStartsMuted =
                Rtc->bLocalAudioDeviceInputStartsMuted != 0 && Rtc->bManualAudioInput == 0;
        }
        // A room can't be requested while the platform has no RTC options, so the create is
        // refused here and not continued without a room.
        if (!Pinned || !Pinned->GetRTCOptions().IsSet())
        {
            TAV_LOG(LogTAVLobby, Error, u"Attempted to create lobby with a RTC Room, but RTC is locally disabled.");
            return Call.Refuse(TAV_InvalidRequest);
        }
        Parameters.bEnableRTCRoom = true;
        TAV_LOG(LogTAVLobby, Verbose,
                u"Creating lobby with RTC Room%s enabled. Flags=[%u] bManualAudioInput=[%d] bManualAudioOutput=[%d] "
                u"bLocalAudioDeviceInputStartsMuted=[%d]",
                (Parameters.RTCFlags & 4) ? u" and RTCData" : u"", Parameters.RTCFlags,
                int32(Parameters.bManualAudioInput), int32(Parameters.bManualAudioOutput),
                int32(Parameters.bLocalAudioDeviceInputStartsMuted));
    }
    else if (Version >= 6 && Options->LocalRTCOptions)
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"TAV_Lobby_CreateLobby had LocalRTCOptions set but bEnableRTCRoom was TAV_FALSE, the LocalRTCOptions "
                u"are ignored.");
    }
    if (!Parameters.bPresenceEnabled)
        TAV_LOG(LogTAVLobby, Log, u"The Social Overlay will not know about this new lobby.");

    // The completion needs just these two values, so they are copied out and the whole parameter
    // record is not captured.
    const bool bAllowCrossplay = Parameters.bAllowCrossplay;
    const int32 PermissionLevel = Parameters.PermissionLevel;
    CreateLobbyInternal(LocalUser, Parameters,
                        [Weak = GetWeakSelf(), Call, LocalUser, bAllowCrossplay, PermissionLevel](TAV_EResult Result,
                                                                                                  FWideString LobbyId)
                        {
                            // A client released in the meantime ends the call silently: no usage
                            // is recorded and the game gets no callback.
                            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                            if (!Self)
                                return;
                            Call.RecordResult(Result);
                            if (Result == TAV_Success)
                            {
                                // On success HandleCreateResponse has already added the lobby to
                                // the store, which is why it can be found here by its id. A lobby
                                // or member that is gone by now just skips the step.
                                if (const TSharedPointer<FLobbyDetails> Record = Self->FindLobby(LocalUser, LobbyId))
                                {
                                    if (const TSharedPointer<FLobbyMember> Member = Record->GetMember(LocalUser))
                                        Member->SetAllowsCrossplay(bAllowCrossplay);
                                }
                                if (const TSharedPointer<FVaveRazidPlatform> Owner = Self->Platform.Pin())
                                    RecordCreateLobbyEvent(
                                        Owner, FLobbyCreateEventData{LobbyId, UnixNow(),
                                                                     LobbyPermissionLevelToString(PermissionLevel)});
                            }
                            else
                            {
                                // A failed create names no lobby, so the game is answered with an
                                // empty id.
                                LobbyId = FWideString();
                            }
                            PostLobbyIdAnswer(Call, Result, LobbyId);
                        });
}

// Checks the parameters, asks for the user's permission and then sends the create. A refusal calls
// Completion with an empty id, possibly before this function returns, so callers must be ready for
// that. The member limit is tested again here because this function takes its parameters from its
// caller and does not rely on CreateLobby.
void FLobbyClient::CreateLobbyInternal(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                                       FLobbyIdCompletion&& Completion)
{
    if (Parameters.MaxMembers < 1 || Parameters.MaxMembers > 64)
    {
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_CreateLobby: Max lobby member count is invalid: %u",
                Parameters.MaxMembers);
        return Completion(TAV_InvalidParameters, FWideString());
    }
    // Lobbies not yet answered count as well, or a burst of calls could pass the limit before the
    // first answer. Example: 13 joined, 2 creates in flight and 1 pending join make 16, so the
    // next create is refused.
    if (GetPendingJoinCount(LocalUser) + GetInFlightLobbyCount(LocalUser) + GetLobbyCount(LocalUser) >=
        MaxLobbiesPerUser)
    {
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_CreateLobby: Too many Lobbies created or in-flight!");
        return Completion(TAV_LimitExceeded, FWideString());
    }
    FLobbyRequestSettings Settings;
    // The presence flag of the parameters matters for invite-only lobbies alone. An unknown level
    // is refused here, before a request is built.
    if (!MapPermission(Parameters.PermissionLevel, Parameters.bAllowJoinViaPresence, Settings))
    {
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_CreateLobby: PermissionLevel is invalid: %d",
                Parameters.PermissionLevel);
        return Completion(TAV_InvalidParameters, FWideString());
    }
    Settings.BucketId = Parameters.BucketId;
    Settings.MaxPlayers = int32(Parameters.MaxMembers);
    Settings.bAllowInvites = Parameters.bInvitesAllowed;
    Settings.bAllowMigration = Parameters.bAllowMigration;
    Settings.bAllowConferenceRoom = Parameters.bEnableRTCRoom;
    // 0 stands for invite-only rejoin and 1 for free rejoin, the reverse of the flag.
    Settings.RejoinAfterKick = Parameters.bRejoinAfterKickInviteOnly ? 0 : 1;
    Settings.SetAllowedPlatforms(Parameters.AllowedPlatformIds);
    Settings.bAllowCrossplay = Parameters.bAllowCrossplay;

    // The request is sent once the permission has answered (inside this call without an integrated platform).
    QueryLocalUserPermission(
        LocalUser, 1,
        [Weak = GetWeakSelf(), LocalUser, Parameters, Settings = std::move(Settings),
         Completion = std::move(Completion)](TAV_EResult Permission) mutable
        {
            // The permission may answer after this call has returned, so the client is pinned
            // anew. A result that is not final returns with Completion and Settings still unmoved,
            // ready for the next answer.
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self || IsNotFinal(Permission))
                return;
            if (Permission != TAV_Success)
            {
                TAV_LOG(LogTAVLobby, Error, u"Cannot create Lobby, user permissions do not allow it.");
                return Completion(Permission, FWideString());
            }
            // The rate limit is asked after the permission, so a user who is denied never reaches
            // it.
            if (!Self->FSdkComponent::CheckRateLimit(Self->Platform, u"CreateLobby", 1))
                return Completion(TAV_TooManyRequests, FWideString());
            // Settings is moved out here, so this point may be reached once per create. The code
            // above returns early on interim answers and keeps that true.
            FLobbyRequestPtr Request = MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(
                MakeLobbyRequestId(), Parameters.LobbyIdOverride, std::move(Settings));
            // The lobby is counted before the request is sent, so the count is in place when the
            // answer is handled. HandleCreateResponse takes it off again with the same user and
            // presence flag, and the two calls must stay paired.
            Self->TrackInFlightLobby(LocalUser, true, Parameters.bPresenceEnabled);
            Self->SendLobbyRequest(LocalUser, Request,
                                   [Weak, LocalUser, Parameters, Completion = std::move(Completion)](
                                       const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
                                   {
                                       if (const TSharedPointer<FLobbyClient> Client = Weak.Pin())
                                           Client->HandleCreateResponse(LocalUser, Parameters, Result, Completion);
                                   });
        });
}

// Turns the answer of a create into a stored lobby. The steps run in order: release the in-flight
// count, add and fill the record, set up presence and RTC, and complete last.
void FLobbyClient::HandleCreateResponse(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                                        const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion)
{
    const TAV_EResult Code = LobbyAnswerCode(Result);
    // Only the final answer ends the create, so the in-flight count drops once.
    if (IsNotFinal(Code))
        return;
    // This comes before the success test, so a failed create also frees its place under the limit
    // of 16.
    TrackInFlightLobby(LocalUser, false, Parameters.bPresenceEnabled);
    // A success without a lobby model counts as a failure. The game then gets TAV_UnexpectedError,
    // since there is nothing to store.
    const FLobbyModel* Model = Code == TAV_Success ? LobbyModelOf(Result) : nullptr;
    if (!Model)
    {
        // The connection may have been opened for this create alone, so a failure gives it up when
        // nothing else uses it.
        ReleaseConnectionIfIdle(LocalUser, ELobbyConnectionCloseReason::CreateLobbyFailure);
        return Completion(Code == TAV_Success ? TAV_UnexpectedError : Code, FWideString());
    }
    // The id comes from the answer and not from the parameters, because an id override is optional
    // and the service names the lobby otherwise.
    const TSharedPointer<FLobbyDetails> Record = AddLobby(LocalUser, Model->PublicData.Id);
    ApplyLobbyModel(*Model, *Record, ELobbyApplyMode::Joined);
    // The flag is local knowledge taken from the call, so it is set by hand after the model is
    // applied, and before the presence is published.
    Record->bPresenceEnabled = Parameters.bPresenceEnabled;
    Record->PublishPresence(Platform, LocalUser);
    if (Record->GetSettings().bRTCRoomEnabled)
    {
        const FWideString UserText = LobbyPuidText(LocalUser);
        // Room refers into the record and is valid while Record holds it. The service may attach a
        // room without being asked or leave out one that was requested, so the request and the
        // answer are compared.
        if (const TOptionalValue<FLobbyRTCRoomInfo>& Room = Record->GetRTCRoomInfo(); Room.IsSet())
        {
            const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
            const bool bRTCEnabled = Pinned && Pinned->GetRTCOptions().IsSet();
            if (!Parameters.bEnableRTCRoom)
                TAV_LOG(LogTAVLobby, Error,
                        u"Created lobby has an associated RTC room that was not requested! LobbyId=[%s] "
                        u"LocalUserId=[%s] RoomName=[%s]",
                        *Record->GetLobbyId(), *UserText, *Room.GetValue().RoomName);
            else if (!bRTCEnabled)
                TAV_LOG(LogTAVLobby, Error,
                        u"Created lobby has an associated RTC room, but RTC is currently disabled! LobbyId=[%s] "
                        u"LocalUserId=[%s] RoomName=[%s]",
                        *Record->GetLobbyId(), *UserText, *Room.GetValue().RoomName);
            else
                TAV_LOG(LogTAVLobby, Log,
                        u"Created lobby has an associated RTC Room. LobbyId=[%s] LocalUserId=[%s] RoomName=[%s]",
                        *Record->GetLobbyId(), *UserText, *Room.GetValue().RoomName);
            if (!Parameters.bEnableRTCRoom || bRTCEnabled)
                SetUpRTCRoom(*Record, LocalUser,
                             FLobbyJoinRTCOptions{Parameters.RTCFlags, Parameters.bManualAudioInput,
                                                  Parameters.bManualAudioOutput,
                                                  Parameters.bLocalAudioDeviceInputStartsMuted});
        }
        else if (Parameters.bEnableRTCRoom)
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Requested RTC Room but room information was missing! LobbyId=[%s] LocalUserId=[%s]",
                    *Record->GetLobbyId(), *UserText);
        }
    }
    if (Record->IsPresenceEnabled())
    {
        // This announcement uses the member limit from the stored settings, that is, what the
        // service answered and not what was asked for.
        PublishActiveLobbyState(LocalUser, Record->GetLobbyId(), FActiveLobbyStateNotification::StateActive,
                                Record->GetSettings().MaxMembers);
        Record->PublishMemberState(Platform, LocalUser, LocalUser, false);
    }
    // Completion runs last because CreateLobby's completion looks the record up again to store the
    // crossplay choice. It receives its own copy of the id.
    Completion(TAV_Success, FWideString(Record->GetLobbyId()));
}

// ---- Destroy --------------------------------------------------------------------------------------------------------

FLobbyExitEventData FLobbyClient::ExitEventData(FProductUserId LocalUser, const FWideString& LobbyId,
                                                TAV_EResult Result) const
{
    // These values are used when the lobby is no longer in the store. In that case the given
    // Result is not reported, so callers must collect the data before they remove the lobby.
    FLobbyExitEventData Data{LobbyId, 0, 0, u"UNKNOWN", TAV_EResult(18)};
    if (const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId))
    {
        // A lobby created at 1000 and left at 1090 reports 90 seconds. If the clock was set back
        // and now reads 990, the difference of -10 is held at 0 and does not wrap to a huge
        // uint32.
        Data.TotalLobbyLifetimeInSec = uint32(std::max<int64>(0, UnixNow() - Record->CreatedUnixSeconds));
        Data.CurrentLobbyMembers = Record->CountMembers();
        Data.PermissionLevel = LobbyPermissionLevelToString(Record->GetSettings().PermissionLevel);
        Data.OperationResult = Result;
    }
    return Data;
}

namespace
{
// The opening checks of a destroy or a leave (the answer names the lobby): the version, the lobby id, the local
// user's login. Refused: answered and counted, false.
bool CheckExitOpening(FLobbyIdCall& Call, int32 Version, const FWideString& LobbyId, const char16_t* OptionsName,
                      FProductUserId LocalUser)
{
    // The id goes into the call first, so that the refusals below already name the lobby. With a
    // version other than 1 the caller passes an empty id, and the answer carries that.
    SetAnswerLobbyId(Call, LobbyId);
    if (!Call.CheckVersion(Version, 1, 1, LogTAVLobby))
        return false;
    // Both a null and an empty id end up here, as FromUtf8 makes them the same.
    if (LobbyId.IsEmpty())
    {
        Call.Refuse(TAV_InvalidParameters);
        return false;
    }
    return CheckLobbyUserLoggedIn(Call, OptionsName, LocalUser);
}
} // namespace

void FLobbyClient::DestroyLobby(const TAV_Lobby_DestroyLobbyOptions* Options, void* ClientData,
                                TGameFunction<TAV_Lobby_OnDestroyLobbyCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, DestroyApi, ClientData, Callback);
    // The id text is read just for the version whose layout is known. Otherwise it stays empty,
    // and CheckExitOpening refuses the call for its version.
    const FWideString LobbyId = Options->ApiVersion == 1 ? FromUtf8(Options->LobbyId) : FWideString();
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!CheckExitOpening(Call, Options->ApiVersion, LobbyId, u"TAV_Lobby_DestroyLobbyOptions", LocalUser))
        return;
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Call.Refuse(TAV_NotFound);
    // One exit at a time: a destroy or leave already under way makes this one answer
    // TAV_AlreadyPending. It is counted as a failure and not as wrong usage by the game.
    if (Record->GetLobbyState() == FLobbyDetails::StateLeaving ||
        Record->GetLobbyState() == FLobbyDetails::StateDestroying)
        return Call.Finish(EUsageOutcome::Failure, TAV_AlreadyPending);
    // Unlike leaving, destroying is reserved to the owner. The test uses the stored record, so it
    // reflects the last known owner.
    if (!IsLobbyOwner(LocalUser, *Record))
        return Call.Refuse(TAV_Lobby_NotOwner);
    // Admit is asked after the checks above, so calls refused there never reach it.
    if (!Call.Admit(*this, u"DestroyLobby"))
        return;
    ++Record->HeartbeatTracker.PendingRequestCount;
    // The state is set before sending, so a second destroy or leave made before the answer is
    // recognised above. It need not be set back, because FinishExitRequest removes the lobby on
    // failure as well.
    Record->SetLobbyState(FLobbyDetails::StateDestroying);
    if (Record->IsPresenceEnabled())
        PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateLeaving,
                                Record->GetSettings().MaxMembers);
    // The lambda holds a copy of Call and of the id, since Options belongs to the game and may be
    // gone when the answer comes.
    SendLobbyRequest(
        LocalUser, LobbyRequests::Delete(MakeLobbyRequestId(), LobbyId, Record->Lock),
        [Weak = GetWeakSelf(), LocalUser, LobbyId, Call](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->FinishExitRequest(true, LocalUser, LobbyId, Call, LobbyAnswerCode(Result));
        });
}

// The common end of destroy and leave; bDestroy picks the event, the close reason and the kind of
// answer. Leave also informs the overlay, through FinishLeave.
void FLobbyClient::FinishExitRequest(bool bDestroy, FProductUserId LocalUser, const FWideString& LobbyId,
                                     const FLobbyIdCall& Call, TAV_EResult Code)
{
    if (const TSharedPointer<FVaveRazidPlatform> Owner = Platform.Pin())
    {
        // The data must be gathered before the lobby is removed below. Afterwards ExitEventData
        // would find no record and report "UNKNOWN" with zero members.
        const FLobbyExitEventData Data = ExitEventData(LocalUser, LobbyId, Code);
        if (bDestroy)
            RecordDestroyLobbyEvent(Owner, Data);
        else
            RecordLeaveLobbyEvent(Owner, Data);
    }
    // The lobby leaves the store whatever the answer.
    RemoveLobbyAndRelease(LocalUser, LobbyId,
                          bDestroy ? ELobbyConnectionCloseReason::DestroyingLobby
                                   : ELobbyConnectionCloseReason::LeavingLobby);
    // The game is answered after the removal, so a lookup made from its callback no longer finds
    // the lobby.
    if (bDestroy)
        Call.FinishWithResult(Code);
    else
        FinishLeave(Call, LobbyId, Code);
}

// ---- Join -----------------------------------------------------------------------------------------------------------

void FLobbyClient::JoinLobby(const TAV_Lobby_JoinLobbyOptions* Options, void* ClientData,
                             TGameFunction<TAV_Lobby_OnJoinLobbyCallback> Callback)
{
    const FLobbyIdCall Call(Platform, LobbyUsageComponent, JoinApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 4, LogTAVLobby))
        return;
    // The handle is tested for null before it is resolved, and a handle that resolves to nothing
    // is refused in the same way.
    FLobbyDetails* Lobby =
        Options->LobbyDetailsHandle ? ObjectHandleTarget<FLobbyDetails>(Options->LobbyDetailsHandle) : nullptr;
    if (!Lobby)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_JoinLobbyOptions.LobbyDetailsHandle reason: cannot be null or invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const int32 Version = Options->ApiVersion;
    // Version 1 callers join without presence, without RTC options and with crossplay allowed. The
    // member limit comes from the details object, since the joined record does not exist yet when
    // the overlay is told that the join has started.
    JoinLobbyInternal(Lobby->GetLobbyId(), FProductUserId{Options->LocalUserId},
                      Version >= 2 && Options->bPresenceEnabled == 1, Version >= 3 ? Options->LocalRTCOptions : nullptr,
                      Lobby->GetSettings().MaxMembers, Version >= 4 ? Options->bDisallowCrossplay == 0 : true,
                      [Weak = GetWeakSelf(), Call](TAV_EResult Result, const FWideString& LobbyId)
                      {
                          // The pin is just a test that the client still exists; without it the
                          // game gets no answer.
                          if (Weak.Pin())
                          {
                              Call.RecordResult(Result);
                              PostLobbyIdAnswer(Call, Result, LobbyId);
                          }
                      });
}

void FLobbyClient::JoinLobbyById(const TAV_Lobby_JoinLobbyByIdOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Lobby_OnJoinLobbyByIdCallback> Callback)
{
    const FLobbyIdCall Call(Platform, LobbyUsageComponent, JoinByIdApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVLobby))
        return;
    // There is no details object here, so the member limit is unknown and passed as 0. That value
    // goes into the joining and removed announcements, while the active one uses the limit of the
    // joined record.
    JoinLobbyInternal(FromUtf8(Options->LobbyId), FProductUserId{Options->LocalUserId}, Options->bPresenceEnabled == 1,
                      Options->LocalRTCOptions, 0, Options->ApiVersion >= 2 ? Options->bDisallowCrossplay == 0 : true,
                      [Weak = GetWeakSelf(), Call](TAV_EResult Result, const FWideString& LobbyId)
                      {
                          if (Weak.Pin())
                          {
                              // JoinLobbyInternal leaves the counting to this completion. Each
                              // public join records under its own name that way.
                              Call.RecordResult(Result);
                              PostLobbyIdAnswer(Call, Result, LobbyId);
                          }
                      });
}

// The common path of both joins: check the user and the limits, ask for permission, mark the join
// as pending and send it. Each refusal goes through the wrapped completion, so the overlay hears
// of refused joins too.
void FLobbyClient::JoinLobbyInternal(const FWideString& LobbyId, FProductUserId LocalUser, bool bPresenceEnabled,
                                     const TAV_Lobby_LocalRTCOptions* LocalRTCOptions, uint32 MaxMembers,
                                     bool bAllowCrossplay, FLobbyIdCompletion&& GameCompletion)
{
    // After the game's completion the overlay hears the join's result.
    FLobbyIdCompletion Completion(
        [Weak = GetWeakSelf(), Game = std::move(GameCompletion)](TAV_EResult Result, FWideString Id) mutable
        {
            if (!Weak.Pin())
                return;
            // Id is moved into the game's completion on the next line, so the overlay's copy has
            // to be taken before that.
            const FWideString Shown = Id;
            Game(Result, std::move(Id));
            // The client is pinned again because the game's completion has run in between and may
            // have led to its release.
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->PostLobbyOperationResult(Shown, FLobbyOperationFinishedNotification::OperationJoin, Result);
        });
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), LocalUser); Code != TAV_Success)
        return Completion(Code, FWideString(LobbyId));
    // A second join of the same lobby by the same user is stopped here, before the limits are
    // counted and the permission is asked. Joins of other lobbies pass.
    if (const THashSet<FWideString>* Joins = PendingJoinsByLocalUser.Find(LocalUser.Handle);
        Joins && Joins->Contains(LobbyId))
        return Completion(TAV_AlreadyPending, FWideString(LobbyId));
    // The same sum as for a create, so creates and joins share the 16 places. With 15 in use, one
    // more join still passes.
    if (GetPendingJoinCount(LocalUser) + GetInFlightLobbyCount(LocalUser) + GetLobbyCount(LocalUser) >=
        MaxLobbiesPerUser)
    {
        TAV_LOG(LogTAVLobby, Warning, u"TAV_Lobby_JoinLobby: Too many Lobbies created or in-flight!");
        return Completion(TAV_LimitExceeded, FWideString(LobbyId));
    }
    if (bPresenceEnabled)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (!Pinned || !Pinned->HasProductUserPermission(LocalUser, AdvertisePresencePermission))
            TAV_LOG(LogTAVLobby, Warning, u"Lobby will be joined, but user lacks permission to advertise presence.");
        // The presence rule is tested before the RTC options and the permission, so no request is
        // made for a join that breaks it.
        if (HasPresenceLobby(LocalUser))
            return Completion(TAV_Lobby_PresenceLobbyExists, FWideString(LobbyId));
    }
    FLobbyJoinRTCOptions RTCOptions;
    if (LocalRTCOptions)
    {
        // The record's version as a step of the join; the completion's owner counts the refusal.
        const TUsageCall<FLobbyUsageMetrics> Join(Platform, LobbyUsageComponent, JoinApi);
        if (!Join.CheckVersion(u"TAV_Lobby_LocalRTCOptions", LocalRTCOptions->ApiVersion, 1, 1, LogTAVLobby,
                               EUsageOutcome::NotRecorded))
            return Completion(TAV_IncompatibleVersion, FWideString(LobbyId));
        TAV_LOG(LogTAVLobby, Verbose,
                u"Joining lobby with Local RTC Options set. Flags=[%u] bManualAudioInput=[%d] bManualAudioOutput=[%d] "
                u"bLocalAudioDeviceInputStartsMuted=[%d]",
                LocalRTCOptions->Flags, LocalRTCOptions->bManualAudioInput, LocalRTCOptions->bManualAudioOutput,
                LocalRTCOptions->bLocalAudioDeviceInputStartsMuted);
        // The options are copied by value because the game's record need not outlive this call. As
        // in a create, starting muted is dropped when the input is manual: muted 1 with manual 1
        // gives false.
        RTCOptions = FLobbyJoinRTCOptions{
            LocalRTCOptions->Flags, LocalRTCOptions->bManualAudioInput != 0, LocalRTCOptions->bManualAudioOutput != 0,
            LocalRTCOptions->bLocalAudioDeviceInputStartsMuted != 0 && LocalRTCOptions->bManualAudioInput == 0};
    }
    QueryLocalUserPermission(
        LocalUser, 1,
        [Weak = GetWeakSelf(), LobbyId, LocalUser, bPresenceEnabled, MaxMembers, bAllowCrossplay, RTCOptions,
         Completion = std::move(Completion)](TAV_EResult Permission) mutable
        {
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            // An interim permission answer leaves Completion in the lambda for the final one.
            // Moving it earlier would lose the answer to the game.
            if (!Self || IsNotFinal(Permission))
                return;
            if (Permission != TAV_Success)
            {
                TAV_LOG(LogTAVLobby, Error, u"Cannot join Lobby, user permissions do not allow it.");
                return Completion(Permission, FWideString());
            }
            if (!Self->FSdkComponent::CheckRateLimit(Self->Platform, u"JoinLobby", 1))
                return Completion(TAV_TooManyRequests, FWideString(LobbyId));
            // This lookup is made now and not at the start, because the lobby may have been joined
            // while the permission was pending.
            if (Self->FindLobby(LocalUser, LobbyId))
                return Completion(TAV_Lobby_LobbyAlreadyExists, FWideString(LobbyId));
            // The permission may have answered ticks after the call: a join of the same lobby may have started
            // meanwhile.
            THashSet<FWideString>& Joins = Self->PendingJoinsByLocalUser.FindOrInsert(LocalUser.Handle);
            if (Joins.Contains(LobbyId))
                return Completion(TAV_AlreadyPending, FWideString(LobbyId));
            // From here on the lobby counts as pending until HandleJoinResponse removes it. A
            // return placed between this line and the request would leave it pending, and later
            // joins of it would be refused.
            Joins.Add(LobbyId);
            if (bPresenceEnabled)
            {
                // Paired with the removal in HandleJoinResponse, which tests the same
                // bPresenceEnabled. The joining announcement below is likewise followed by an
                // active or a removed one.
                Self->PresenceLobbyPendingUsers.Add(LocalUser.Handle);
                Self->PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateJoining,
                                              MaxMembers);
            }
            else
            {
                TAV_LOG(LogTAVLobby, Log, u"The Social Overlay will not know about this lobby (%s).", *LobbyId);
            }
            Self->SendLobbyRequest(
                LocalUser, LobbyRequests::Join(MakeLobbyRequestId(), LobbyId, bAllowCrossplay),
                [Weak, LobbyId, LocalUser, bPresenceEnabled, MaxMembers, bAllowCrossplay, RTCOptions,
                 Completion = std::move(Completion)](const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
                {
                    if (const TSharedPointer<FLobbyClient> Client = Weak.Pin())
                        Client->HandleJoinResponse(LocalUser, LobbyId, bPresenceEnabled, MaxMembers, bAllowCrossplay,
                                                   RTCOptions, Result, Completion);
                });
        });
}

// Clears the pending marks first, then either undoes the announcement or builds the stored lobby.
// An interim answer changes nothing, so the join stays pending until the final one.
void FLobbyClient::HandleJoinResponse(FProductUserId LocalUser, const FWideString& LobbyId, bool bPresenceEnabled,
                                      uint32 MaxMembers, bool bAllowCrossplay, const FLobbyJoinRTCOptions& RTCOptions,
                                      const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion)
{
    const TAV_EResult Code = LobbyAnswerCode(Result);
    if (IsNotFinal(Code))
        return;
    if (THashSet<FWideString>* Joins = PendingJoinsByLocalUser.Find(LocalUser.Handle))
    {
        // The set is dropped with its last entry, so users without pending joins have no entry.
        // Example: joins of A and B leave {B} after A's answer, and no set after B's.
        Joins->Remove(LobbyId);
        if (Joins->Num() == 0)
            PendingJoinsByLocalUser.Remove(LocalUser.Handle);
    }
    if (bPresenceEnabled)
        PresenceLobbyPendingUsers.Remove(LocalUser.Handle);
    const FLobbyModel* Model = Code == TAV_Success ? LobbyModelOf(Result) : nullptr;
    if (!Model)
    {
        // The service does not know this lobby, so the user's invites to it lead nowhere and are
        // removed. Other failures keep them, and the user can try again.
        if (Code == TAV_NotFound)
            RemoveInvitesForLobby(LocalUser, LobbyId);
        ReleaseConnectionIfIdle(LocalUser, ELobbyConnectionCloseReason::JoinLobbyFailure);
        // Takes back the joining announcement, which was made before the request was sent. It uses
        // the same id and member limit.
        if (bPresenceEnabled)
            PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateRemoved, MaxMembers);
        // The id asked for is returned on failure here, whereas a failed create returns an empty
        // one. Success without a model again becomes TAV_UnexpectedError.
        return Completion(Code == TAV_Success ? TAV_UnexpectedError : Code, FWideString(LobbyId));
    }
    const TSharedPointer<FLobbyDetails> Record = AddLobby(LocalUser, Model->PublicData.Id);
    // The record must be filled before the steps below, which read its settings, members and room
    // information.
    ApplyLobbyModel(*Model, *Record, ELobbyApplyMode::Joined);
    Record->bPresenceEnabled = bPresenceEnabled;
    Record->PublishPresence(Platform, LocalUser);
    if (bPresenceEnabled)
    {
        PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateActive,
                                Record->GetSettings().MaxMembers);
        // A joined lobby can already have other members, so all states are published. After a
        // create just the local user's state is.
        Record->PublishAllMemberStates(Platform, LocalUser);
    }
    // The invites have served their purpose once the user is in the lobby. This happens for both
    // kinds of join, whether or not an invite led to it.
    RemoveInvitesForLobby(LocalUser, Record->GetLobbyId());
    if (Record->GetSettings().bRTCRoomEnabled)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        // The lobby is joined even if its room can't be used: without RTC on the platform or
        // without room information an error is logged, and the join still completes with success.
        if (const TOptionalValue<FLobbyRTCRoomInfo>& Room = Record->GetRTCRoomInfo();
            Room.IsSet() && Pinned && Pinned->GetRTCOptions().IsSet())
        {
            TAV_LOG(LogTAVLobby, Log, u"Joined lobby has an associated RTC Room. RoomName=[%s]",
                    *Room.GetValue().RoomName);
            SetUpRTCRoom(*Record, LocalUser, RTCOptions);
        }
        else if (Room.IsSet())
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"Joined lobby has an associated RTC room, but RTC is currently disabled! LobbyId=[%s] "
                    u"LocalUserId=[%s] RoomName=[%s]",
                    *Record->GetLobbyId(), *LobbyPuidText(LocalUser), *Room.GetValue().RoomName);
        }
        else
        {
            TAV_LOG(LogTAVLobby, Error,
                    u"RTC Room was enabled but room information was missing! LobbyId=[%s] LocalUserId=[%s]",
                    *Record->GetLobbyId(), *LobbyPuidText(LocalUser));
        }
    }
    if (const TSharedPointer<FVaveRazidPlatform> Owner = Platform.Pin())
        RecordJoinLobbyEvent(Owner,
                             FLobbyJoinEventData{Record->GetLobbyId(), UnixNow(), Record->CountMembers(),
                                                 LobbyPermissionLevelToString(Record->GetSettings().PermissionLevel)});
    // The member exists just after the model was applied, so the choice is stored here. Later
    // updates read it back from the member when they build their requests.
    if (const TSharedPointer<FLobbyMember> Member = Record->GetMember(LocalUser))
        Member->SetAllowsCrossplay(bAllowCrossplay);
    Completion(TAV_Success, FWideString(Record->GetLobbyId()));
}

// ---- Leave ----------------------------------------------------------------------------------------------------------

void FLobbyClient::FinishLeave(const FLobbyIdCall& Call, const FWideString& LobbyId, TAV_EResult Result)
{
    // The game is answered first and the overlay hears afterwards, the same order as for a join.
    Call.FinishWithResult(Result);
    PostLobbyOperationResult(LobbyId, FLobbyOperationFinishedNotification::OperationLeave, Result);
}

void FLobbyClient::LeaveLobby(const TAV_Lobby_LeaveLobbyOptions* Options, void* ClientData,
                              TGameFunction<TAV_Lobby_OnLeaveLobbyCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, LeaveApi, ClientData, Callback);
    const FWideString LobbyId = Options->ApiVersion == 1 ? FromUtf8(Options->LobbyId) : FWideString();
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!CheckExitOpening(Call, Options->ApiVersion, LobbyId, u"TAV_Lobby_LeaveLobbyOptions", LocalUser))
        return;
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    // The overlay is told about the failure as well, so it can drop a lobby it still shows. The
    // opening checks above return without telling it.
    if (!Record)
    {
        Call.Finish(EUsageOutcome::Failure, TAV_NotFound);
        PostLobbyOperationResult(LobbyId, FLobbyOperationFinishedNotification::OperationLeave, TAV_NotFound);
        return;
    }
    // A leave already under way, or a destroy, makes this one end at once with TAV_AlreadyPending.
    // The lobby's state is left as it is.
    if (Record->GetLobbyState() == FLobbyDetails::StateLeaving ||
        Record->GetLobbyState() == FLobbyDetails::StateDestroying)
        return FinishLeave(Call, LobbyId, TAV_AlreadyPending);
    // Admit deals with the game's answer, which leaves just the overlay to be told.
    if (!Call.Admit(*this, u"LeaveLobby"))
    {
        PostLobbyOperationResult(LobbyId, FLobbyOperationFinishedNotification::OperationLeave, TAV_TooManyRequests);
        return;
    }
    ++Record->HeartbeatTracker.PendingRequestCount;
    // Set before sending, so a second leave or a destroy is recognised while this one waits. No
    // ownership is asked for, because any member may leave.
    Record->SetLobbyState(FLobbyDetails::StateLeaving);
    if (Record->IsPresenceEnabled())
        PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateLeaving,
                                Record->GetSettings().MaxMembers);
    SendLobbyRequest(
        LocalUser, LobbyRequests::Leave(MakeLobbyRequestId(), LobbyId),
        [Weak = GetWeakSelf(), LocalUser, LobbyId, Call](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            // False selects the leave branch of FinishExitRequest, which removes the lobby even
            // when the request failed.
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->FinishExitRequest(false, LocalUser, LobbyId, Call, LobbyAnswerCode(Result));
        });
}
// ---- Update ---------------------------------------------------------------------------------------------------------

TAV_EResult FLobbyClient::UpdateLobbyModification(const TAV_Lobby_UpdateLobbyModificationOptions* Options,
                                                  TAV_HLobbyModification* OutHandle)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, UpdateModificationApi);
    // Records wrong usage and hands the result through, so a refusal fits in one return statement.
    // The version and login checks go through Call's own check functions and don't use it.
    auto Refuse = [&Call](TAV_EResult Result)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Result;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (OutHandle == nullptr)
        return Refuse(TAV_InvalidParameters);
    *OutHandle = nullptr;
    // The caller's handle has been set to null by now, so a refusal from here on can't leave an
    // old value in it. Null is tested before the text is read.
    if (Options->LobbyId == nullptr || *Options->LobbyId == '\0')
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_UpdateLobbyModificationOptions.LobbyId reason: cannot be null or empty");
        return Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    // Check gets the code in the condition itself, and a refused login is returned unchanged to
    // the game.
    if (const TAV_EResult Code =
            CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_UpdateLobbyModificationOptions", LocalUser);
        !Call.Check(Code))
        return Code;
    FWideString LobbyId = FromUtf8(Options->LobbyId);
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Refuse(TAV_NotFound);
    // The modification keeps the user, the lobby id and the record it was made for. UpdateLobby
    // takes the first two from it again, so nothing is sent to the service at this point.
    const TSharedPointer<FLobbyModification> Modification =
        MakeSharedLobbyModification(Platform, LocalUser, std::move(LobbyId), Record);
    *OutHandle = reinterpret_cast<TAV_HLobbyModification>(MakeObjectHandle<FLobbyModification>(Modification));
    return TAV_Success;
}

void FLobbyClient::UpdateLobby(const TAV_Lobby_UpdateLobbyOptions* Options, void* ClientData,
                               TGameFunction<TAV_Lobby_OnUpdateLobbyCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, UpdateApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return;
    FLobbyModification* Modification = Options->LobbyModificationHandle
                                           ? ObjectHandleTarget<FLobbyModification>(Options->LobbyModificationHandle)
                                           : nullptr;
    if (Modification == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_UpdateLobbyOptions.LobbyModificationHandle reason: cannot be null or "
                u"invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    // Lobby and user come from the modification and not from the options. They are copied because
    // the game owns the handle and the answer may arrive much later.
    const FWideString LobbyId = *Modification->GetLobbyId();
    const FProductUserId LocalUser = *Modification->GetLocalUserId();
    SetAnswerLobbyId(Call, LobbyId);
    // Here Admit comes before the lookup, so an update of a lobby that is not in the store has
    // already passed through it.
    if (!Call.Admit(*this, u"UpdateLobby"))
        return;
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Call.Refuse(TAV_NotFound);
    // Must be read before ApplyToLobby changes the record. FinishUpdateLobby compares it with the
    // limit afterwards to decide whether to announce the lobby again.
    const uint32 MaxMembersBefore = Record->GetSettings().MaxMembers;
    // The changes are written to the local record first, and the requests below are then built
    // from that record. Nothing here sets them back if the service refuses.
    if (!Call.Check(Modification->ApplyToLobby(*Record)))
        return;
    // The mask says which parts changed and so decides which requests are sent. It travels on to
    // FinishUpdateLobby, which needs to know whether a part reserved to the owner was involved.
    const uint32 Mask = Modification->GetChangeMask();

    auto Finish = [Weak = GetWeakSelf(), LocalUser, Call, MaxMembersBefore](const FWideString& Id, uint32 DoneMask,
                                                                            TAV_EResult Result)
    {
        if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
            Self->FinishUpdateLobby(LocalUser, Call, MaxMembersBefore, Id, DoneMask, Result);
    };
    // While the lobby is disconnected nothing can be sent. The update waits on the record, and its
    // Finish runs with the restore's result.
    if (Record->GetLobbyState() == StateDisconnected)
    {
        // Sent by the restore, which brings the service up to date and completes these.
        Record->PendingCompletions.Add(
            [Finish = std::move(Finish), Mask](FLobbyDetails& Held, TAV_EResult Result) mutable
            { Finish(Held.GetLobbyId(), Mask, Result); });
        return;
    }
    const bool bLobbyPart = (Mask & (LobbyChange_Settings | LobbyChange_Attributes)) != 0;
    // Chooses between one or two requests. Settings or lobby attributes without member attributes
    // need no member. With lobby attributes present, the member's go along in the same data
    // request. Member attributes alone take SendMemberUpdate, which does not require ownership.
    if ((Mask & LobbyChange_MemberAttributes) == 0)
        return SendLobbyUpdate(LocalUser, *Record, nullptr, Mask, std::move(Finish));
    const TSharedPointer<FLobbyMember> Member = Record->GetMember(LocalUser);
    // The member attributes are read from the stored member, so without one there is nothing to
    // send.
    if (!Member)
        return Finish(LobbyId, Mask, TAV_UnexpectedError);
    if ((Mask & LobbyChange_Attributes) != 0)
        return SendLobbyUpdate(LocalUser, *Record, Member, Mask, std::move(Finish));
    if (!bLobbyPart)
        return SendMemberUpdate(LocalUser, *Record, *Member, std::move(Finish));
    // Settings and member attributes without lobby attributes: "lobbydata" would go out for nothing, so the
    // member's attributes follow the settings in their own "memberdata".
    SendLobbyUpdate(LocalUser, *Record, nullptr, Mask,
                    [Weak = GetWeakSelf(), LocalUser,
                     Finish = std::move(Finish)](const FWideString& Id, uint32 DoneMask, TAV_EResult Result) mutable
                    {
                        const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                        if (!Self)
                            return;
                        // The lobby is looked up again, since it may have been left while the
                        // settings were on their way. References from the first step must not be
                        // used here.
                        const TSharedPointer<FLobbyDetails> Held = Self->FindLobby(LocalUser, Id);
                        const TSharedPointer<FLobbyMember> Own = Held ? Held->GetMember(LocalUser) : nullptr;
                        // The second step depends on the first: after failed settings the member
                        // attributes are not sent. If the settings succeeded but the member is
                        // gone, the result is TAV_UnexpectedError.
                        if (Result != TAV_Success || !Own)
                            return Finish(Id, DoneMask, Result != TAV_Success ? Result : TAV_UnexpectedError);
                        // The mask reported by the member step is ignored and the original one
                        // passed on. Otherwise FinishUpdateLobby would take this for a pure member
                        // update and skip its ownership check.
                        Self->SendMemberUpdate(LocalUser, *Held, *Own,
                                               [Finish = std::move(Finish), DoneMask](const FWideString& MemberLobbyId,
                                                                                      uint32,
                                                                                      TAV_EResult MemberResult) mutable
                                               { Finish(MemberLobbyId, DoneMask, MemberResult); });
                    });
}

// Sends the owner's part of an update: lobby attributes, settings or both, one after the other.
// Member may be null, which means that no member attributes go along. Completion gets the given
// mask and one result for the whole.
void FLobbyClient::SendLobbyUpdate(FProductUserId LocalUser, FLobbyDetails& Record,
                                   const TSharedPointer<FLobbyMember>& Member, uint32 Mask,
                                   FLobbyUpdateCompletion&& Completion)
{
    const FWideString LobbyId = Record.GetLobbyId();
    // Raised once, even if two requests follow. The exits below match it with one
    // RecordRequestResult as long as the lobby is still held.
    ++Record.HeartbeatTracker.PendingRequestCount;
    // An unknown owner counts as not being the owner. The test happens here and not in
    // UpdateLobby, because member attributes alone may be changed by other members.
    if (!Record.GetOwnerUserId().IsValid() || Record.GetOwnerUserId() != Record.GetLocalUserId())
    {
        RecordUsageForResult(UpdateApi, TAV_Lobby_NotOwner);
        Record.RecordRequestResult(TAV_Lobby_NotOwner);
        Record.PublishPresence(Platform, LocalUser);
        return Completion(LobbyId, Mask, TAV_Lobby_NotOwner);
    }
    FLobbyRequestPtr DataRequest;
    if ((Mask & LobbyChange_Attributes) != 0)
    {
        const FAttributeMap NoMemberData;
        // Without a member the request carries no member attributes and crossplay as true. The map
        // is a local, as the request is built within this block.
        DataRequest = MakeShared<FLobbyDataRequest, ESharedPointerMode::SingleThreaded>(
            MakeLobbyRequestId(), LobbyId, Record.Lock, Record.GetSettings().Attributes,
            Member ? Member->GetAttributes() : NoMemberData, Member ? Member->GetAllowsCrossplay() != 0 : true);
    }
    FLobbyRequestPtr SettingsRequest;
    if ((Mask & LobbyChange_Settings) != 0)
    {
        FLobbyRequestSettings Options;
        // If the permission level can't be mapped, just the settings part falls away. A data
        // request made above still goes out and decides the result alone.
        if (LobbyRequestSettingsOf(Record, LocalUser, Options))
            SettingsRequest = MakeShared<FLobbySettingsRequest, ESharedPointerMode::SingleThreaded>(
                MakeLobbyRequestId(), LobbyId, Record.Lock, std::move(Options));
        else
            TAV_LOG(LogTAVLobby, VeryVerbose, u"Failed to determine lobby permissions.");
    }
    // Reached when the settings were the one part to send and could not be built. The update must
    // still complete, or the game would wait for an answer.
    if (!DataRequest && !SettingsRequest)
    {
        Record.RecordRequestResult(TAV_UnexpectedError);
        return Completion(LobbyId, Mask, TAV_UnexpectedError);
    }
    // The last request's answer ends the lobby part.
    auto Finish =
        [Weak = GetWeakSelf(), LocalUser, LobbyId, Mask, Completion = std::move(Completion)](TAV_EResult Result) mutable
    {
        const TSharedPointer<FLobbyClient> Self = Weak.Pin();
        if (!Self)
            return;
        // The lobby may have left the store since the request. Its bookkeeping and the usage count
        // are then skipped, but the completion still runs.
        if (const TSharedPointer<FLobbyDetails> Held = Self->FindLobby(LocalUser, LobbyId))
        {
            Self->RecordUsageForResult(UpdateApi, Result);
            Held->RecordRequestResult(Result);
            if (Result == TAV_Success)
                Held->ConsecutiveFailureCount = 0;
            Held->PublishPresence(Self->Platform, LocalUser);
        }
        Completion(LobbyId, Mask, Result);
    };
    if (!DataRequest)
        return SendLobbyRequest(
            LocalUser, SettingsRequest,
            [Finish = std::move(Finish)](const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
            { Finish(LobbyAnswerCode(Result)); });
    // The data goes first and the settings follow when it has succeeded. Example: with both parts
    // changed and the data refused, the settings are never sent and the refusal is the result. If
    // both pass, the answer to the settings is the result.
    SendLobbyRequest(LocalUser, DataRequest,
                     [Weak = GetWeakSelf(), LocalUser, SettingsRequest,
                      Finish = std::move(Finish)](const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
                     {
                         const TAV_EResult Code = LobbyAnswerCode(Result);
                         const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                         // Finish takes the result when there is nothing more to send. With the
                         // client gone it returns without completing, as it pins the client
                         // itself.
                         if (Code != TAV_Success || !SettingsRequest || !Self)
                             return Finish(Code);
                         Self->SendLobbyRequest(LocalUser, SettingsRequest,
                                                [Finish = std::move(Finish)](const FLobbyRequestPtr&,
                                                                             const FLobbyRequestResult& Next) mutable
                                                { Finish(LobbyAnswerCode(Next)); });
                     });
}

// Sends the local member's attributes and crossplay choice, without the ownership test of
// SendLobbyUpdate and without the lobby's lock. Member is read before this returns and is not kept
// for the answer.
void FLobbyClient::SendMemberUpdate(FProductUserId LocalUser, FLobbyDetails& Record, const FLobbyMember& Member,
                                    FLobbyUpdateCompletion&& Completion)
{
    ++Record.HeartbeatTracker.PendingRequestCount;
    const FWideString LobbyId = Record.GetLobbyId();
    SendLobbyRequest(LocalUser,
                     MakeShared<FLobbyDataRequest, ESharedPointerMode::SingleThreaded>(
                         MakeLobbyRequestId(), LobbyId, Member.GetAttributes(), Member.GetAllowsCrossplay() != 0),
                     [Weak = GetWeakSelf(), LocalUser, LobbyId, Completion = std::move(Completion)](
                         const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
                     {
                         const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                         if (!Self)
                             return;
                         const TAV_EResult Code = LobbyAnswerCode(Result);
                         // The bookkeeping is done just if the lobby is still in the store; the
                         // completion below runs either way.
                         if (const TSharedPointer<FLobbyDetails> Held = Self->FindLobby(LocalUser, LobbyId))
                         {
                             Held->RecordRequestResult(Code);
                             if (Code == TAV_Success)
                                 Held->ConsecutiveFailureCount = 0;
                             Held->PublishPresence(Self->Platform, LocalUser);
                             // Other listeners learn of the member's state this way, which matters
                             // just for a presence lobby. It is published on failure too, since
                             // the record already holds the changed attributes.
                             if (Held->IsPresenceEnabled())
                                 Held->PublishMemberState(Self->Platform, LocalUser, LocalUser, false);
                         }
                         // Reports the member part as the mask, whatever else the update
                         // contained. UpdateLobby replaces it when a settings request went first.
                         Completion(LobbyId, LobbyChange_MemberAttributes, Code);
                     });
}

// Decides what the game hears at the end of an update, for updates that were sent and for those
// that waited for a restore. Usage is recorded once here, ahead of the branches.
void FLobbyClient::FinishUpdateLobby(FProductUserId LocalUser, const FLobbyIdCall& Call, uint32 MaxMembersBefore,
                                     const FWideString& LobbyId, uint32 Mask, TAV_EResult Result)
{
    Call.RecordResult(Result);
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    // The lobby was left or removed in the meantime, so the game gets TAV_UnexpectedError even if
    // the service accepted the update.
    if (!Record)
        return PostLobbyIdAnswer(Call, TAV_UnexpectedError, LobbyId);
    const bool bLobbyPart = (Mask & (LobbyChange_Settings | LobbyChange_Attributes)) != 0;
    if (Result == TAV_Canceled)
    {
        // A lost connection: the update completes with the restore's result.
        Record->PendingCompletions.Add(
            [Weak = GetWeakSelf(), LocalUser, Call, bLobbyPart](FLobbyDetails& Held, TAV_EResult Final)
            {
                // The usage was recorded before the wait, so this completion just answers the game
                // and does not count again.
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                if (!Self)
                    return;
                // Final can be changed here because it is this completion's own copy. Ownership is
                // judged at the time of the restore and not at the time of the call, as it may
                // have passed to another member.
                if (Final == TAV_Success && bLobbyPart && !Self->IsLobbyOwner(LocalUser, Held))
                    Final = TAV_Lobby_MemberUpdateOnly;
                PostLobbyIdAnswer(Call, Final, Held.GetLobbyId());
            });
        return;
    }
    // The user may have lost ownership before the answer came. A success that touched settings or
    // lobby attributes is then reported as TAV_Lobby_MemberUpdateOnly, while a pure member update
    // keeps TAV_Success.
    if (Result == TAV_Success && bLobbyPart && !IsLobbyOwner(LocalUser, *Record))
        Result = TAV_Lobby_MemberUpdateOnly;
    PostLobbyIdAnswer(Call, Result, LobbyId);
    // Just a changed member limit needs announcing. Example: 8 before and 12 now publishes the
    // lobby again with 12, while a changed attribute with 8 still in place publishes nothing.
    if (Record->IsPresenceEnabled() && Record->GetSettings().MaxMembers != MaxMembersBefore)
        PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateActive,
                                Record->GetSettings().MaxMembers);
}
// ---- Promote and kick -----------------------------------------------------------------------------------------------

bool FLobbyClient::CheckMemberTargetOptions(FLobbyIdCall& Call, const char16_t* OptionsName, int32 ApiVersion,
                                            const char* LobbyId, TAV_ProductUserId LocalUser, TAV_ProductUserId Target)
{
    // The opening checks shared by promote and kick. A false return means the game has been
    // answered, so the caller must simply return.
    if (!Call.CheckVersion(ApiVersion, 1, 1, LogTAVLobby))
        return false;
    if (LobbyId == nullptr || *LobbyId == '\0')
    {
        Call.Refuse(TAV_InvalidParameters);
        return false;
    }
    // Set once the text is known to be usable, so the two refusals above it go out without a lobby
    // id and the later ones with it.
    SetAnswerLobbyId(Call, FromUtf8(LobbyId));
    // The target must be an id the registry knows. Whether it belongs to a member of this lobby is
    // tested later, in SendMemberTargetRequest.
    if (!FAccountIdRegistry::ContainsProductUserId(Target))
    {
        Call.Refuse(TAV_InvalidParameters);
        return false;
    }
    return CheckLobbyUserLoggedIn(Call, OptionsName, FProductUserId{LocalUser});
}

void FLobbyClient::PromoteMember(const TAV_Lobby_PromoteMemberOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Lobby_OnPromoteMemberCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, PromoteApi, ClientData, Callback);
    if (!CheckMemberTargetOptions(Call, u"TAV_Lobby_PromoteMemberOptions", Options->ApiVersion, Options->LobbyId,
                                  Options->LocalUserId, Options->TargetUserId))
        return;
    PromoteMemberInternal(FromUtf8(Options->LobbyId), FProductUserId{Options->LocalUserId},
                          FProductUserId{Options->TargetUserId},
                          [Weak = GetWeakSelf(), Call](TAV_EResult Result, const FWideString& LobbyId)
                          {
                              // No usage is recorded here, because SendMemberTargetRequest does
                              // that with its own usage call. Recording here as well would count
                              // each promotion twice.
                              if (Weak.Pin())
                                  PostLobbyIdAnswer(Call, Result, LobbyId);
                          });
}

void FLobbyClient::KickMember(const TAV_Lobby_KickMemberOptions* Options, void* ClientData,
                              TGameFunction<TAV_Lobby_OnKickMemberCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, KickApi, ClientData, Callback);
    if (!CheckMemberTargetOptions(Call, u"TAV_Lobby_KickMemberOptions", Options->ApiVersion, Options->LobbyId,
                                  Options->LocalUserId, Options->TargetUserId))
        return;
    KickMemberInternal(FromUtf8(Options->LobbyId), FProductUserId{Options->LocalUserId},
                       FProductUserId{Options->TargetUserId},
                       [Weak = GetWeakSelf(), Call](TAV_EResult Result, const FWideString& LobbyId)
                       {
                           // As for a promotion, the usage has already been recorded further down
                           // and this just answers the game.
                           if (Weak.Pin())
                               PostLobbyIdAnswer(Call, Result, LobbyId);
                       });
}

// A thin entry that takes plain values, so the promotion can be started without the game's option
// record. The false selects the promote branch.
void FLobbyClient::PromoteMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                         FLobbyIdCompletion&& Completion)
{
    SendMemberTargetRequest(false, LobbyId, LocalUser, Target, std::move(Completion));
}

void FLobbyClient::KickMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                      FLobbyIdCompletion&& Completion)
{
    SendMemberTargetRequest(true, LobbyId, LocalUser, Target, std::move(Completion));
}

// Does the work of both kick and promote: checks against the stored lobby, the marks against
// doubles, the request and its answer. bKick picks the usage name, rate limit, mark and request.
// Completion runs once, either from a refusal here or from the answer.
void FLobbyClient::SendMemberTargetRequest(bool bKick, const FWideString& LobbyId, FProductUserId LocalUser,
                                           FProductUserId Target, FLobbyIdCompletion&& Completion)
{
    const TUsageCall<FLobbyUsageMetrics> Usage(Platform, LobbyUsageComponent, bKick ? KickApi : PromoteApi);
    // Captures by reference, so it may be used just within this function and before Completion is
    // moved into the request's lambda.
    auto Refuse = [&](EUsageOutcome Outcome, TAV_EResult Result)
    {
        Usage.Record(Outcome);
        Completion(Result, FWideString(LobbyId));
    };
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Refuse(EUsageOutcome::InvalidUsage, TAV_NotFound);
    // Both actions are reserved to the owner. A record without a valid owner is refused as well,
    // even if both ids should compare equal.
    if (!Record->GetOwnerUserId().IsValid() || Record->GetOwnerUserId() != LocalUser)
        return Refuse(EUsageOutcome::InvalidUsage, TAV_Lobby_NotOwner);
    if (!Record->IsMember(Target))
        return Refuse(EUsageOutcome::InvalidUsage, TAV_NotFound);
    const THashSet<TAV_ProductUserId>* Kicks = PendingKicksByLocalUser.Find(LocalUser.Handle);
    // The two guards differ in reach. A kick is refused if this user already has one pending for
    // the same target, so kicking A and B side by side works. A promotion is refused while another
    // is in flight on this client, whatever the lobby or target.
    if (bKick ? (Kicks && Kicks->Contains(Target.Handle)) : bPromotionInFlight)
        return Refuse(EUsageOutcome::Failure, TAV_AlreadyPending);
    if (!FSdkComponent::CheckRateLimit(Platform, bKick ? u"KickLobbyMember" : u"PromoteMember", 1))
        return Refuse(EUsageOutcome::Throttled, TAV_TooManyRequests);
    ++Record->HeartbeatTracker.PendingRequestCount;
    // The mark is set after the last refusal and before sending, so it can't stay behind from a
    // call that sent nothing.
    if (bKick)
        PendingKicksByLocalUser.FindOrInsert(LocalUser.Handle).Add(Target.Handle);
    else
        bPromotionInFlight = true;
    FLobbyRequestPtr Request = bKick
                                   ? LobbyRequests::Kick(MakeLobbyRequestId(), LobbyId, Record->Lock, Target)
                                   : LobbyRequests::PromoteToOwner(MakeLobbyRequestId(), LobbyId, Record->Lock, Target);
    SendLobbyRequest(
        LocalUser, Request,
        [Weak = GetWeakSelf(), bKick, Usage, LobbyId, LocalUser, Target,
         Completion = std::move(Completion)](const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
        {
            // With the client gone the marks are gone too, so there is nothing to clear and no
            // completion to run.
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = LobbyAnswerCode(Result);
            // The lobby may have been left before the answer. The marks below must be cleared even
            // then, so they stand outside this block.
            if (const TSharedPointer<FLobbyDetails> Held = Self->FindLobby(LocalUser, LobbyId))
            {
                Held->RecordRequestResult(Code);
                if (Code == TAV_Success)
                    Held->ConsecutiveFailureCount = 0;
            }
            if (bKick)
            {
                if (THashSet<TAV_ProductUserId>* Pending = Self->PendingKicksByLocalUser.Find(LocalUser.Handle))
                {
                    // The target is released whatever the result, so a failed kick can be tried
                    // again. The last one takes the user's set with it.
                    Pending->Remove(Target.Handle);
                    if (Pending->Num() == 0)
                        Self->PendingKicksByLocalUser.Remove(LocalUser.Handle);
                }
            }
            else
            {
                // Cleared on failure too, and before Completion runs. Otherwise a promotion
                // started from the completion would be refused as pending.
                Self->bPromotionInFlight = false;
            }
            // The one place where a request that was sent is counted; refusals were counted in
            // Refuse.
            Usage.RecordResult(Code);
            Completion(Code, FWideString(LobbyId));
        });
}
} // namespace Vell::Tarnwick
