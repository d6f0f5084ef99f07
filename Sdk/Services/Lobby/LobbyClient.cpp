/*
 * Keeps, for each local user, the lobby records, one lobby connection and the counts of lobby work
 * still under way, and turns backend messages into record changes and game notifications. Requests
 * leave through SendLobbyRequest, which opens the user's connection on demand; messages come back
 * through handlers bound when that connection is made, pass a completeness check and find their
 * record by user and lobby id. For a lobby the local user owns, the record is the truth and
 * differences are only logged; for other lobbies the backend's statement replaces it. Deferred
 * callbacks hold the client weakly and look the record up again, because either may be gone by
 * then. PreShutdown sends the leave requests and needs the connections that Shutdown then closes.
 */
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyRTCRoom.h"
#include "Sdk/Services/Lobby/LobbyRTCRoomToken.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"

namespace Vell::Tarnwick
{
namespace
{
// False when there is no config cache or no such key, so callers read Out only after a true answer
// and otherwise keep the value they already had.
bool ReadSettingText(const FWideString& Section, const char16_t* Key, FWideString& Out)
{
    return GConfig && GConfig->GetString(*Section, Key, Out, GDefaultConfigFile);
}

// Default stands in for an absent key only. Text that is present is converted as it is, whatever
// it says, so the caller still has to check the range.
float ReadSettingFloat(const FWideString& Section, const char16_t* Key, float Default)
{
    FWideString Text;
    return ReadSettingText(Section, Key, Text) ? float(FWideCStr::Atof(*Text)) : Default;
}

// A kind's handler gets only what passed the check, and only while the client lives.
template <typename MessageType>
void BindLobbyNotification(const TWeakPointer<FLobbyClient>& Weak, FProductUserId LocalUser,
                           FLobbyConnection& Connection, const FLobbyNotificationKind& Kind,
                           void (FLobbyClient::*Handler)(FProductUserId, const MessageType&))
{
    // The lambda carries LocalUser because one client serves several users, each with an own
    // connection, and the message itself does not say whose connection it came in on.
    Connection.AddNotificationHandler(
        Kind.Name, Kind.Parser,
        [Weak, LocalUser, Handler](const FLobbyNotificationResult& Result)
        {
            // The strong pointer is held until the handler returns, so a game callback that drops
            // the last other reference cannot destroy the client in the middle of the call.
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self || !Result.IsValue() || !Result.GetValue())
                return;
            // A parsed message of another type ends here without a log line; only a message of the
            // right type with fields missing is reported below.
            const auto* Message = dynamic_cast<const MessageType*>(Result.GetValue().Get());
            if (!Message)
                return;
            if (ValidateLobbyMessage(*Message) != TAV_Success)
            {
                TAV_LOG(LogTAVLobby, Warning, u"Dropped an incomplete \"%s\" lobby message", *Message->Name);
                return;
            }
            ((*Self).*Handler)(LocalUser, *Message);
        });
}

// The order here has to follow LobbyNotificationKinds: MessageType is deduced from the handler,
// and the parser comes from the table entry. Pairing an entry with the wrong handler still
// compiles, but the cast in BindLobbyNotification then fails and every such message is dropped
// silently.
void BindLobbyNotifications(const TWeakPointer<FLobbyClient>& Weak, FProductUserId LocalUser,
                            FLobbyConnection& Connection)
{
    const FLobbyNotificationKind* Kinds = LobbyNotificationKinds;
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[0], &FLobbyClient::HandleLobbyDataChange);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[1], &FLobbyClient::HandleLobbySettingsChange);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[2], &FLobbyClient::HandleMemberDataChange);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[3], &FLobbyClient::HandleMemberJoined);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[4], &FLobbyClient::HandleMemberLeft);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[5], &FLobbyClient::HandleProposeOwnership);
    BindLobbyNotification(Weak, LocalUser, Connection, Kinds[6], &FLobbyClient::HandleOwnershipChange);
}
} // namespace

// Every message needs a name and a lobby id; five kinds need one more text, the new lock, the
// owner or the member. Lobby data and settings changes need nothing further. Only emptiness is
// tested, so a member-left message without a reason is complete and an id that does not parse
// still passes.
TAV_EResult ValidateLobbyMessage(const FLobbyNotification& Message)
{
    bool bComplete = !Message.Name.IsEmpty() && !Message.LobbyId.IsEmpty();
    if (const auto* Propose = dynamic_cast<const FProposeOwnershipNotification*>(&Message))
        bComplete = bComplete && !Propose->NewLock.IsEmpty();
    else if (const auto* Owner = dynamic_cast<const FOwnershipChangeNotification*>(&Message))
        bComplete = bComplete && !Owner->OwnerId.IsEmpty();
    else if (const auto* Joined = dynamic_cast<const FMemberJoinedNotification*>(&Message))
        bComplete = bComplete && !Joined->MemberId.IsEmpty();
    else if (const auto* Left = dynamic_cast<const FMemberLeftNotification*>(&Message))
        bComplete = bComplete && !Left->MemberId.IsEmpty();
    else if (const auto* Data = dynamic_cast<const FMemberDataChangeNotification*>(&Message))
        bComplete = bComplete && !Data->MemberId.IsEmpty();
    return bComplete ? TAV_Success : TAV_UnexpectedError;
}

// Folds three outcomes into one code: a failed request gives its own code, an answer gives the
// code it carries, and a success without an answer object gives TAV_UnexpectedError. Callers can
// therefore take TAV_Success as proof that an answer object exists, though not of its type.
TAV_EResult LobbyAnswerCode(const FLobbyRequestResult& Result)
{
    if (!Result.IsValue())
        return Result.GetResultCode();
    return Result.GetValue() ? Result.GetValue()->GetResultCode() : TAV_UnexpectedError;
}

// Gives the position of the word in the reason, unset when it is absent. Position 0 is a hit, as
// with the reason "LobbyShutdown", so callers test IsSet and not the number.
TOptionalValue<int32> ContainsLobbyShutdown(const FMemberLeftNotification& Message)
{
    const int32 At = Message.Reason.IndexOf(u"lobbyshutdown", ESearchCase::IgnoreCase);
    return At >= 0 ? TOptionalValue<int32>(At) : TOptionalValue<int32>();
}

// The clock is a member so that every record made by MakeLobbyDetails gets a copy of the same time
// source that RefreshRTCToken subtracts from a room's refresh time.
FLobbyClient::FLobbyClient() : FHttpCompomentCommon(u"Lobby"), Clock(MakeDefaultMonotonicClock()) {}

// Releases the members and nothing more: no leave is sent and no listener is removed here.
// PreShutdown and Shutdown do that work and have to run while the platform is still there.
FLobbyClient::~FLobbyClient() = default;

// InPlatform must not be null, as it is used without a check. Settings are read before the
// listeners are added, so the first status change already meets configured values. The listeners
// capture the client weakly, and their ids are kept for Shutdown to remove them.
bool FLobbyClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FLobbyClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadSettings();
    ReadStartupInvite();
    const TWeakPointer<FLobbyClient> Weak = GetWeakSelf();
    ApplicationStatusListenerId = InPlatform->AddApplicationStatusListener(
        [Weak](int32 Old, int32 New, double SecondsInBackground)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
            {
                // A copied table, because a connection reacting to the status may open or close
                // connections and so change LobbyConnections during the loop. The copied pointers
                // also keep each connection alive until its call returns.
                THashMap<TAV_ProductUserId, FLobbyConnectionPtr> Connections = Self->LobbyConnections;
                for (auto& Pair : Connections)
                    Pair.Value->OnApplicationStatusChanged(Old, New, SecondsInBackground);
                Self->ForwardStatusToRooms(true, New);
            }
        });
    NetworkStatusListenerId = InPlatform->AddNetworkStatusListener(
        [Weak](int32 Old, int32 New)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
            {
                THashMap<TAV_ProductUserId, FLobbyConnectionPtr> Connections = Self->LobbyConnections;
                for (auto& Pair : Connections)
                    Pair.Value->OnNetworkStatusChanged(Old, New);
                Self->ForwardStatusToRooms(false, New);
            }
        });
    return true;
}

// Reads the client's own section and its ".RTCJoinRetryConfig" companion, then hands the result to
// the connections and rooms that already exist, so it can run again later as well as from Init. An
// absent failure count, recovery wait or heartbeat interval keeps its current value; the remaining
// settings return to their defaults.
void FLobbyClient::ReadSettings()
{
    const FWideString Section = GetName();
    FWideString Text;
    if (ReadSettingText(Section, u"NumConsecutiveFailuresAllowed", Text))
        RecordSettings.NumConsecutiveFailuresAllowed = FWideCStr::Atoi(*Text);
    if (ReadSettingText(Section, u"RecoveryWaitTimeSecs", Text))
        RecordSettings.RecoveryWaitTimeSecs = double(FWideCStr::Atoi(*Text));
    if (ReadSettingText(Section, u"HeartbeatIntervalSecs", Text))
    {
        // An interval of 0 or less (or no number) would make a heartbeat due after every completion: kept.
        const int32 Seconds = FWideCStr::Atoi(*Text);
        if (Seconds > 0)
            RecordSettings.HeartbeatIntervalSecs = double(Seconds);
        else
            TAV_LOG(LogTAVLobby, Warning, u"LobbyClient HeartbeatIntervalSecs \"%s\" is not a positive number; kept %d",
                    *Text, int32(RecordSettings.HeartbeatIntervalSecs));
    }
    bool bRefresh = true;
    // Token refresh is on unless the config holds a readable value that turns it off; a missing
    // cache or key gives true.
    bEnableRTCTokenRefresh =
        GConfig && GConfig->GetBool(*Section, u"bEnableRTCTokenRefresh", bRefresh, GDefaultConfigFile) ? bRefresh
                                                                                                       : true;
    // Set to 1 before the read so that a key taken out of the config does not leave the old
    // minimum behind. The value is floored at 1 as well: "0" or "-3" gives 1, "4" gives 4.
    RecordSettings.MinLobbyMemberCountToJoinRTCRoom = 1;
    if (ReadSettingText(Section, u"MinLobbyMemberCountToJoinRTCRoom", Text))
        RecordSettings.MinLobbyMemberCountToJoinRTCRoom = std::max(1, FWideCStr::Atoi(*Text));

    for (auto& Pair : LobbyConnections)
        Pair.Value->LoadConfig();

    const FWideString Retry = Section + u".RTCJoinRetryConfig";
    FLobbyRTCJoinRetryConfig& Policy = RTCJoinRetryConfig;
    Policy.MaxSeconds = std::max(1.0f, ReadSettingFloat(Retry, u"MaxSeconds", 30.0f));
    Policy.MaxRetries = TOptionalValue<int32>(5);
    // A negative count becomes an unset optional, which differs from a set 0. With no key the
    // value is 5, "-1" gives unset, and "0" gives a set 0.
    if (ReadSettingText(Retry, u"MaxRetries", Text))
    {
        const int32 Value = FWideCStr::Atoi(*Text);
        Policy.MaxRetries = Value < 0 ? TOptionalValue<int32>() : TOptionalValue<int32>(Value);
    }
    Policy.ExponentialBase = ReadSettingFloat(Retry, u"ExponentialBase", 2.0f);
    Policy.ExponentialExponentBias = ReadSettingFloat(Retry, u"ExponentialExponentBias", 1.0f);
    // Written as a negated test so that a NaN fails it too. The base must be above 1 and the bias
    // at least 0, and both are replaced when either is bad: base 3 with bias -1 becomes 2 and 1,
    // not 3 and 1, since the two describe one curve.
    if (!(Policy.ExponentialBase > 1.0f && Policy.ExponentialExponentBias >= 0.0f))
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"UpdateRTCJoinRetryConfig: Invalid ExponentCurve config passed. Using default values");
        Policy.ExponentialBase = 2.0f;
        Policy.ExponentialExponentBias = 1.0f;
    }
    Policy.JitterCoefficientMin = ReadSettingFloat(Retry, u"JitterCoefficientMin", 0.5f);
    Policy.JitterCoefficientMax = ReadSettingFloat(Retry, u"JitterCoefficientMax", 1.0f);
    // The two coefficients are accepted or replaced as a pair, so the minimum cannot end up above
    // the maximum. With 0.8 and 0.6 both fall back, to 0.5 and 1.0; with 0 and 0.6 both stay,
    // since a minimum of 0 is allowed.
    if (Policy.JitterCoefficientMin > Policy.JitterCoefficientMax || !(Policy.JitterCoefficientMax > 0.001f) ||
        Policy.JitterCoefficientMin < 0.0f)
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"UpdateRTCJoinRetryConfig: Invalid JitterCoefficient config passed. Using default values");
        Policy.JitterCoefficientMin = 0.5f;
        Policy.JitterCoefficientMax = 1.0f;
    }
    // Rooms received their policy when they were made, so a changed policy has to be pushed to
    // each one. Lobbies without a voice room are passed over.
    for (auto& UserPair : LobbiesByLocalUser)
    {
        for (auto& LobbyPair : UserPair.Value)
        {
            if (FLobbyRTCRoom* Room = LobbyPair.Value->RTCRoom.Get())
                Room->SetRetryConfig(Policy);
        }
    }
}

// Called by both platform listeners; bApplication chooses which of a room's two statuses Status
// belongs to. The table is walked directly and not through a copy, so nothing called here may add
// or remove lobbies.
void FLobbyClient::ForwardStatusToRooms(bool bApplication, int32 Status)
{
    for (auto& UserPair : LobbiesByLocalUser)
    {
        for (auto& LobbyPair : UserPair.Value)
        {
            if (FLobbyRTCRoom* Room = LobbyPair.Value->RTCRoom.Get())
            {
                if (bApplication)
                    Room->SetApplicationStatus(Status);
                else
                    Room->SetNetworkStatus(Status);
                // The new status may have been what kept a room from connecting, so a retry held
                // back by it is started now. The timer test keeps a second status change from
                // starting another timer, and a room that still cannot connect waits for the next
                // change.
                if (Room->IsWaitingToRetry() && !Room->IsRetryTimerSet() && Room->CanConnect())
                    Room->StartRetryTimer();
            }
        }
    }
}

// The record must already hold its room info, since GetValue is called without a test. The room
// gets the name, address and token from that info and the audio choices from the join options.
void FLobbyClient::SetUpRTCRoom(FLobbyDetails& Record, FProductUserId LocalUser, const FLobbyJoinRTCOptions& Options)
{
    const FLobbyRTCRoomInfo& Info = Record.GetRTCRoomInfo().GetValue();
    const FLobbyRTCRoomParameters Parameters{Info.RoomName,
                                             Info.ClientBaseUrl,
                                             Info.Token,
                                             Options.RTCFlags,
                                             Options.bManualAudioInput,
                                             Options.bManualAudioOutput,
                                             Options.bLocalAudioDeviceInputStartsMuted};
    const FWideString LobbyId = Record.GetLobbyId();
    // Both callbacks carry the lobby id and user and not the record, because the room may report
    // after the record has left the table. They act only while the client lives.
    auto Room = MakeLobbyRTCRoom(
        Platform, LocalUser, Parameters,
        [Weak = GetWeakSelf(), LobbyId, LocalUser](bool bConnected, TAV_EResult Reason)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->BroadcastRTCRoomConnectionChanged(LobbyId, LocalUser, bConnected, Reason);
        },
        [Weak = GetWeakSelf(), LobbyId, LocalUser](const FWideString& Token, const FWideString& ClientBaseUrl)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->ApplyRTCRoomToken(LobbyId, LocalUser, Token, ClientBaseUrl);
        },
        RTCJoinRetryConfig);
    // The room goes into the record first, because the connection update that follows is given
    // only the record and can reach the room no other way.
    Record.SetRTCRoom(Room);
    Record.UpdateRTCRoomConnection();
}

// Connections run before the heartbeat pass, so answers delivered in this tick are already in the
// records when the pass looks at them.
void FLobbyClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FLobbyClient::Tick");
    // A copy: connections opened or closed by this pass do not disturb it.
    THashMap<TAV_ProductUserId, FLobbyConnectionPtr> Connections = LobbyConnections;
    for (auto& Pair : Connections)
        Pair.Value->Tick(DeltaSeconds);
    HeartbeatPass();
}

// Asks the backend to leave every lobby of every user, and removes each record when its answer
// arrives. It only starts the requests; Shutdown clears whatever is still held.
void FLobbyClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FLobbyClient::PreShutdown");
    const TWeakPointer<FLobbyClient> Weak = GetWeakSelf();
    // Collected first: a completion that runs at once changes the table.
    TArray<TSharedPointer<FLobbyDetails>> Records;
    for (auto& UserPair : LobbiesByLocalUser)
    {
        for (auto& LobbyPair : UserPair.Value)
            Records.Add(LobbyPair.Value);
    }
    for (const TSharedPointer<FLobbyDetails>& Held : Records)
    {
        FLobbyDetails& Record = *Held;
        // Counted before sending, since SendLobbyRequest may run the callback before it returns.
        ++Record.HeartbeatTracker.PendingRequestCount;
        // Has to precede the request: HandleMemberLeft reads this state to tell an expected leave
        // from one forced on the user, and returns early for the local user.
        Record.SetLobbyState(FLobbyDetails::StateLeaving);
        const FWideString LobbyId = Record.GetLobbyId();
        const FProductUserId User = Record.GetLocalUserId();
        // The callback looks at neither the request nor the result: the record goes whether the
        // leave succeeded, failed or could not be sent. The lobby id is captured by value because
        // the removal may drop the last reference to the record.
        SendLobbyRequest(User, LobbyRequests::Leave(MakeLobbyRequestId(), LobbyId),
                         [Weak, User, LobbyId](const FLobbyRequestPtr&, const FLobbyRequestResult&)
                         {
                             if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                                 Self->RemoveLobbyAndRelease(User, LobbyId, ELobbyConnectionCloseReason::LeavingLobby);
                         });
    }
}

// Connections are closed first, with their status callbacks unbound, so that closing them starts
// no handling on records about to go. Voice rooms are disconnected next, while the lobby table
// still leads to them, and only then are the tables emptied.
void FLobbyClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FLobbyClient::Shutdown");
    CloseAllLobbyConnections(ELobbyConnectionCloseReason::Shutdown);
    for (auto& UserPair : LobbiesByLocalUser)
    {
        for (auto& LobbyPair : UserPair.Value)
        {
            if (LobbyPair.Value->RTCRoom)
                LobbyPair.Value->RTCRoom->Disconnect(TAV_Success);
        }
    }
    LobbiesByLocalUser.Empty();
    InvitesByLocalUser.Empty();
    UiEventLobbiesByLocalUser.Empty();
    PendingStartupInvite.Reset();
    // An id of 0 means the listener was not added, as when Init never ran. With the platform
    // already gone there is no list left to remove the listeners from.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        if (ApplicationStatusListenerId != 0)
            Pinned->RemoveApplicationStatusListener(ApplicationStatusListenerId);
        if (NetworkStatusListenerId != 0)
            Pinned->RemoveNetworkStatusListener(NetworkStatusListenerId);
    }
}

// ---- Callbacks and usage ------------------------------------------------------------------------------------------

TAV_EResult CheckLobbyUserLogin(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* OptionsName,
                                FProductUserId LocalUser)
{
    const TAV_EResult Code = CheckConnectUserLoggedIn(Platform, LocalUser);
    if (Code != TAV_Success)
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter %s.LocalUserId reason: is not a valid Product User ID, Result: %s", OptionsName,
                *ResultCodeToWideString(Code));
    return Code;
}

void FLobbyClient::QueryLocalUserPermission(FProductUserId LocalUser, int32 Kind,
                                            TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        FTrustAndSafetyUtil::CreateInstance().QueryLocalPrivilegeHelper(Pinned, LocalUser, EIntegratedPrivilege(Kind),
                                                                        std::move(Completion));
}

void FLobbyClient::RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const
{
    RecordLobbyUsageOutcome(Platform, GetName(), ApiName, Outcome);
}

void FLobbyClient::RecordUsageForResult(const char16_t* ApiName, TAV_EResult Result) const
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordLobbyUsage(Pinned, GetName(), ApiName, Result);
}

// The lobby id is filled in only when joinability or the invite setting is given. With both unset,
// as RemoveLobby calls it, the message carries the user and an empty id, which is how a lobby's
// presence is taken back. The LobbyId argument is then unused.
int32 FLobbyClient::PublishLobbyPresence(FProductUserId LocalUser, const FWideString& LobbyId,
                                         TOptionalValue<int32> Joinability, TOptionalValue<bool> bInvitesAllowed) const
{
    FPresenceFeatureTypes::FUpdateLobbyMessageType Message{LocalUser, {}, Joinability, bInvitesAllowed};
    if (Joinability.IsSet() || bInvitesAllowed.IsSet())
        Message.LobbyId = LobbyId;
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
        Platform, Message));
}

int32 FLobbyClient::PublishActiveLobbyState(FProductUserId LocalUser, const FWideString& LobbyId,
                                            FActiveLobbyStateNotification::EState State, uint32 MaxMembers) const
{
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FActiveLobbyStateNotification>(
        Platform, FActiveLobbyStateNotification{LocalUser, LobbyId, State, int32(MaxMembers)}));
}

int32 FLobbyClient::PublishMemberState(FProductUserId LocalUser, FProductUserId Member,
                                       TOptionalValue<int32> MemberPlatform) const
{
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FLobbyMemberStateNotification>(
        Platform, FLobbyMemberStateNotification{LocalUser, Member, MemberPlatform}));
}

int32 FLobbyClient::PublishRemoveAllMembers(FProductUserId LocalUser) const
{
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FLobbyMembersRemovedNotification>(
        Platform, FLobbyMembersRemovedNotification{LocalUser}));
}

int32 FLobbyClient::PostLobbyOperationResult(const FWideString& LobbyId,
                                             FLobbyOperationFinishedNotification::EOperation Operation,
                                             TAV_EResult Result) const
{
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FLobbyOperationFinishedNotification>(
        Platform, FLobbyOperationFinishedNotification{LobbyId, Operation, Result}));
}

// ---- The lobby-record store -----------------------------------------------------------------------------------------

TSharedPointer<FLobbyDetails> FLobbyClient::MakeLobbyDetails(FProductUserId LocalUser) const
{
    // The record is not entered in any table: that is left to the caller, as AddLobby does. It
    // gets its own copy of the clock and the settings in force now.
    return FLobbyDetails::Make(Platform, LocalUser, RecordSettings, FMonotonicClock(Clock));
}

// The record is complete before it enters the table: connected state, user, id, and the local user
// as first member with platform 0. Code that finds it through FindLobby therefore never sees it
// half built.
TSharedPointer<FLobbyDetails> FLobbyClient::AddLobby(FProductUserId LocalUser, const FWideString& LobbyId)
{
    TSharedPointer<FLobbyDetails> Record = MakeLobbyDetails(LocalUser);
    Record->SetLobbyState(FLobbyDetails::StateConnected);
    Record->SetLocalUserId(LocalUser);
    Record->LobbyId = LobbyId;
    Record->AddMember(LocalUser, 0);
    LobbiesByLocalUser.FindOrInsert(LocalUser.Handle).Add(LobbyId, Record);
    return Record;
}

// Null for an empty id, an unknown user or an unknown lobby. The answer is a shared pointer, so a
// caller that keeps it can go on using the record after the table has dropped it, which several
// handlers depend on.
TSharedPointer<FLobbyDetails> FLobbyClient::FindLobby(FProductUserId LocalUser, const FWideString& LobbyId) const
{
    if (LobbyId.IsEmpty())
        return nullptr;
    const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    const TSharedPointer<FLobbyDetails>* Found = Lobbies ? Lobbies->Find(LobbyId) : nullptr;
    return Found ? *Found : nullptr;
}

namespace
{
// Every waiting operation completes: the removal reasons with a code of their own give it, every other reason
// TAV_NotFound, so that no deferred completion is lost with the record.
TAV_EResult ResultForRemoval(ELobbyConnectionCloseReason Reason)
{
    using R = ELobbyConnectionCloseReason;
    // RestoreFailure_LobbyFull, for instance, tells a waiting operation TAV_Lobby_TooManyPlayers,
    // while an ordinary leave ends in the default and gives TAV_NotFound. A new close reason takes
    // the default until it gets a case here.
    switch (Reason)
    {
    case R::ConnectionFailure:
    case R::NoWebSocket:
        return TAV_NoConnection;
    case R::RestoreFailure_Update:
        return TAV_Lobby_UpsertNotAllowed;
    case R::RestoreFailure_LobbyFull:
        return TAV_Lobby_TooManyPlayers;
    case R::RestoreFailure_NoPermission:
        return TAV_Lobby_NoPermission;
    case R::RestoreFailure_UnexpectedError:
        return TAV_UnexpectedError;
    default:
        return TAV_NotFound;
    }
}
} // namespace

// Completes waiting operations, disconnects voice, takes back presence and then drops the table
// entry. bOutLastLobby becomes true only when this call empties the user's table. For an unknown
// lobby it stays false, so a repeated removal does not release the connection a second time.
void FLobbyClient::RemoveLobby(FProductUserId LocalUser, const FWideString& LobbyId, ELobbyConnectionCloseReason Reason,
                               bool& bOutLastLobby)
{
    bOutLastLobby = false;
    FLobbyMap* Lobbies = LobbyId.IsEmpty() ? nullptr : LobbiesByLocalUser.Find(LocalUser.Handle);
    const TSharedPointer<FLobbyDetails>* Found = Lobbies ? Lobbies->Find(LobbyId) : nullptr;
    if (!Found)
        return;
    // This reference keeps the record alive through the callbacks below, which may remove the same
    // lobby and leave Found pointing at a freed entry.
    const TSharedPointer<FLobbyDetails> Record = *Found;
    // Runs while the record is still in the table, so a completion can still find the lobby. That
    // is also why the table has to be looked up afresh before the entry is removed.
    Record->FirePendingCompletions(ResultForRemoval(Reason));
    if (Record->RTCRoom)
        Record->RTCRoom->Disconnect(TAV_Success);
    if (Record->IsPresenceEnabled())
    {
        PublishLobbyPresence(LocalUser, LobbyId);
        PublishActiveLobbyState(LocalUser, LobbyId, FActiveLobbyStateNotification::StateRemoved,
                                Record->GetSettings().MaxMembers);
        PublishRemoveAllMembers(LocalUser);
    }
    // The completions may have changed the map.
    Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    // A completion that removed the user's last lobby has already dropped the whole inner map and
    // reported it as last, so this outer call leaves its own answer false.
    if (!Lobbies)
        return;
    Lobbies->Remove(LobbyId);
    if (Lobbies->Num() == 0)
    {
        LobbiesByLocalUser.Remove(LocalUser.Handle);
        bOutLastLobby = true;
    }
}

// Works in the opposite order to RemoveLobby: the user's whole table goes first, then the rooms
// are disconnected and the completions run, so a completion finds none of these lobbies. The
// pending-presence mark is cleared even for a user who has no lobby.
void FLobbyClient::RemoveAllLobbies(FProductUserId LocalUser)
{
    FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    if (Lobbies)
    {
        TArray<TSharedPointer<FLobbyDetails>> Records;
        Lobbies->CopyValuesTo(Records);
        LobbiesByLocalUser.Remove(LocalUser.Handle);
        // Presence is taken back once for the user however many records have it enabled, because
        // the message without joinability names no lobby.
        bool bPresencePublished = false;
        for (const TSharedPointer<FLobbyDetails>& Record : Records)
        {
            if (Record->RTCRoom)
                Record->RTCRoom->Disconnect(TAV_Success);
            if (Record->IsPresenceEnabled() && !bPresencePublished)
            {
                bPresencePublished = true;
                PublishLobbyPresence(LocalUser, Record->GetLobbyId());
            }
        }
        // As in RemoveLobby, nothing waiting on a record is lost with it.
        for (const TSharedPointer<FLobbyDetails>& Record : Records)
            Record->FirePendingCompletions(TAV_NotFound);
    }
    PresenceLobbyPendingUsers.Remove(LocalUser.Handle);
}

void FLobbyClient::RemoveLobbyAndRelease(FProductUserId LocalUser, const FWideString& LobbyId,
                                         ELobbyConnectionCloseReason Reason)
{
    bool bLast = false;
    RemoveLobby(LocalUser, LobbyId, Reason, bLast);
    if (bLast)
        ReleaseConnectionIfIdle(LocalUser, Reason);
}

// The connection is shared by all of the user's lobbies, so it closes only when nothing needs it.
// If the last lobby goes while one join is pending, the counts are 0, 1 and 0 and the connection
// stays for the join's answer.
void FLobbyClient::ReleaseConnectionIfIdle(FProductUserId LocalUser, ELobbyConnectionCloseReason Reason)
{
    if (GetInFlightLobbyCount(LocalUser) == 0 && GetPendingJoinCount(LocalUser) == 0 && GetLobbyCount(LocalUser) == 0)
        CloseLobbyConnection(LocalUser, Reason);
}

int32 FLobbyClient::GetLobbyCount(FProductUserId LocalUser) const
{
    const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    return Lobbies ? Lobbies->Num() : 0;
}

int32 FLobbyClient::GetInFlightLobbyCount(FProductUserId LocalUser) const
{
    const int32* Count = InFlightLobbyCountByLocalUser.Find(LocalUser.Handle);
    return Count ? *Count : 0;
}

int32 FLobbyClient::GetPendingJoinCount(FProductUserId LocalUser) const
{
    const THashSet<FWideString>* Joins = PendingJoinsByLocalUser.Find(LocalUser.Handle);
    return Joins ? Joins->Num() : 0;
}

// Calls come in pairs, up when the work starts and down when it ends, with the same bPresence both
// times; otherwise the connection is never seen as idle or the presence mark stays set. The entry
// remains with a count of 0 afterwards, which GetInFlightLobbyCount reads like a missing one. A
// decrement without an entry does nothing.
void FLobbyClient::TrackInFlightLobby(FProductUserId LocalUser, bool bIncrement, bool bPresence)
{
    if (bIncrement)
    {
        ++InFlightLobbyCountByLocalUser.FindOrInsert(LocalUser.Handle);
        if (bPresence)
            PresenceLobbyPendingUsers.Add(LocalUser.Handle);
        return;
    }
    if (int32* Count = InFlightLobbyCountByLocalUser.Find(LocalUser.Handle))
        --*Count;
    if (bPresence)
        PresenceLobbyPendingUsers.Remove(LocalUser.Handle);
}

// A presence lobby still in flight counts too. Its record may not exist yet, and without the
// pending mark a second presence lobby could be started in the meantime.
bool FLobbyClient::HasPresenceLobby(FProductUserId LocalUser) const
{
    if (PresenceLobbyPendingUsers.Contains(LocalUser.Handle))
        return true;
    if (const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle))
    {
        for (const auto& Pair : *Lobbies)
        {
            if (Pair.Value->IsPresenceEnabled())
                return true;
        }
    }
    return false;
}

// Needs both the lock and the owner id. A user named as owner whose record has no lock is not
// taken for the owner here, although the notification handlers compare the id alone.
bool FLobbyClient::IsLobbyOwner(FProductUserId LocalUser, const FLobbyDetails& Record) const
{
    return Record.HasLock() && Record.GetOwnerUserId() == LocalUser;
}

// Looks first among the members of the user's lobbies and then among the owners found by the
// registered search, so a live record wins over a search result. A user not logged in or an
// invalid target gives TAV_InvalidParameters, and a target known to neither gives TAV_NotFound.
TWebResult<int32> FLobbyClient::GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const
{
    if (CheckConnectUserLoggedIn(Platform.Pin(), LocalUser) != TAV_Success)
    {
        TAV_LOG(LogTAVLobby, Warning, u"FLobbyClient::GetTargetPlatformTypePrivate - LocalUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVLobby, Warning, u"FLobbyClient::GetTargetPlatformTypePrivate - TargetUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    if (const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle))
    {
        for (const auto& Pair : *Lobbies)
        {
            if (const TOptionalValue<int32> Found = Pair.Value->GetMemberPlatform(Target); Found.IsSet())
                return TWebResult<int32>(Found.GetValue());
        }
    }
    // The stored pointer is used without a null test, which holds because RegisterLobbySearch does
    // not store an empty one.
    if (const TSharedPointer<FLobbySearchOwnerPlatforms>* Search = LastLobbySearchByLocalUser.Find(LocalUser.Handle))
    {
        if (const TOptionalValue<int32> Found = (*Search)->FindOwnerPlatform(Target); Found.IsSet())
            return TWebResult<int32>(Found.GetValue());
    }
    return TWebResult<int32>::FromResultCode(TAV_NotFound);
}

// An empty search is ignored and leaves the earlier one in place, so target platforms can still be
// looked up in it.
void FLobbyClient::RegisterLobbySearch(FProductUserId LocalUser, TSharedPointer<FLobbySearchOwnerPlatforms> Search)
{
    if (Search)
        LastLobbySearchByLocalUser.Add(LocalUser.Handle, std::move(Search));
}

// ---- Connections --------------------------------------------------------------------------------------------------

FLobbyConnectionPtr FLobbyClient::OpenLobbyConnection(FProductUserId LocalUser)
{
    // A user has at most one connection, so an existing one is reused whatever its state. Null is
    // returned only when a new one is needed and the platform is gone, and callers have to test
    // for it.
    if (const FLobbyConnectionPtr* Found = LobbyConnections.Find(LocalUser.Handle))
        return *Found;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return nullptr;
    FLobbyConnectionPtr Connection =
        MakeShared<FLobbyConnection, ESharedPointerMode::SingleThreaded>(Pinned, LocalUser);
    BindLobbyConnection(LocalUser, Connection);
    return Connection;
}

// Handlers and status callback are set before the connection enters the table, so nobody can send
// on one that does not report back yet. The callbacks hold the client weakly, since the client
// owns the connection and a strong pointer would keep both alive in a circle.
void FLobbyClient::BindLobbyConnection(FProductUserId LocalUser, const FLobbyConnectionPtr& Connection)
{
    const TWeakPointer<FLobbyClient> Weak = GetWeakSelf();
    BindLobbyNotifications(Weak, LocalUser, *Connection);
    FLobbyConnection::FStatusCallback Status(
        [Weak, LocalUser](ELobbyConnectionStatus New, ELobbyConnectionStatus Old)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->HandleConnectionStatusChanged(LocalUser, New, Old);
        });
    Connection->SetStatusChangedCallback(Status);
    LobbyConnections.Add(LocalUser.Handle, Connection);
}

// Does nothing for a user without a connection, so callers need not test first. The restore line
// of the user goes with the connection.
void FLobbyClient::CloseLobbyConnection(FProductUserId LocalUser, ELobbyConnectionCloseReason Reason)
{
    const FLobbyConnectionPtr* Found = LobbyConnections.Find(LocalUser.Handle);
    if (!Found)
        return;
    const FLobbyConnectionPtr Connection = *Found;
    // Removed before Close: whatever Close calls back into must not find the closing connection in
    // the table and send on it. The local pointer keeps it alive until Close returns.
    LobbyConnections.Remove(LocalUser.Handle);
    RestoreUpdateLines.Remove(LocalUser.Handle);
    Connection->Close(Reason);
}

void FLobbyClient::CloseAllLobbyConnections(ELobbyConnectionCloseReason Reason)
{
    TArray<FLobbyConnectionPtr> Connections;
    LobbyConnections.CopyValuesTo(Connections);
    LobbyConnections.Empty();
    for (const FLobbyConnectionPtr& Connection : Connections)
    {
        // Unbound first: closing at shutdown is no lost connection to report.
        FLobbyConnection::FStatusCallback None;
        Connection->SetStatusChangedCallback(None);
        Connection->Close(Reason);
    }
}

// Opens the connection if the user has none. The callback may run before this returns, with
// TAV_NoConnection when no connection can be made, so callers bring counters and states up to date
// first and touch no record they do not hold afterwards.
void FLobbyClient::SendLobbyRequest(FProductUserId LocalUser, const FLobbyRequestPtr& Request,
                                    FLobbyRequestCallback&& Callback)
{
    const FLobbyConnectionPtr Connection = OpenLobbyConnection(LocalUser);
    if (!Connection)
    {
        Callback(Request, FLobbyRequestResult::FromResultCode(TAV_NoConnection));
        return;
    }
    Connection->SendMessage(Request, SerializeLobbyRequest(*Request), std::move(Callback));
}

// Every handler starts from the record, else a warning.
namespace
{
TSharedPointer<FLobbyDetails> FindNotifiedLobby(const FLobbyClient& Client, FProductUserId LocalUser,
                                                const FLobbyNotification& Message)
{
    TSharedPointer<FLobbyDetails> Record = Client.FindLobby(LocalUser, Message.LobbyId);
    if (!Record)
        TAV_LOG(LogTAVLobby, Warning, u"Lobby not found %s", *Message.LobbyId);
    return Record;
}
} // namespace

namespace
{
// Reports, never corrects: each of the record's attributes the backend states otherwise, then any the record lacks.
void CheckAttributesAgainstBackend(const FAttributeMap& Record, const FAttributeMap& Backend)
{
    // An attribute the backend does not state is passed over, since only a differing value is
    // reported. With a=1, b=2 in the record and a=1, b=3, c, d at the backend, this loop logs
    // once, for b.
    Record.ForEachInOrder(
        [&Backend](const FAttributeMap::FPair& Held)
        {
            const FAttributeEntry* Stated = Backend.Find(Held.Key);
            if (Stated && !AttributeValuesMatch(Held.Value.Value, Stated->Value))
                TAV_LOG(LogTAVLobby, Warning, u"Lobby attribute inconsistency");
        });
    // Stops at the first missing key, so the example above adds one line for either c or d and not
    // two.
    for (const FAttributeMap::FPair& Stated : Backend.Entries)
    {
        if (!Record.Find(Stated.Key))
        {
            TAV_LOG(LogTAVLobby, Warning, u"Lobby backend has attributes missing from client");
            break;
        }
    }
}
} // namespace

// The message states the complete attribute set, so for a lobby owned by someone else it replaces
// the record's set, and attributes it lacks disappear. The game is told in every case where the
// record exists, even when nothing was taken over.
void FLobbyClient::HandleLobbyDataChange(FProductUserId LocalUser, const FLobbyDataChangeNotification& Message)
{
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    if (!Record)
        return;
    const bool bSameLobby = Message.LobbyId.EqualsIgnoreCase(Record->GetLobbyId());
    if (Record->GetOwnerUserId() == LocalUser)
    {
        if (!bSameLobby)
            TAV_LOG(LogTAVLobby, Warning, u"Lobby Id inconsistency");
        CheckAttributesAgainstBackend(Record->GetSettings().Attributes, Message.Attributes);
    }
    else if (bSameLobby)
    {
        Record->GetSettings().Attributes.CopyAssign(Message.Attributes);
        Record->LastUpdated = FPlatformClockSeam::UtcNow();
    }
    else
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby id inconsistency");
    }
    BroadcastLobbyUpdateReceived(Record->GetLobbyId());
}

// An owner's record is compared and left unchanged; any other member's record takes the stated
// values. The backend sends three flags where the record has one permission level, so the owner
// branch turns the level into flags and the other branch turns flags into a level.
void FLobbyClient::HandleLobbySettingsChange(FProductUserId LocalUser, const FLobbySettingsChangeNotification& Message)
{
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    if (!Record)
        return;
    FLobbySettings& Settings = Record->GetSettings();
    const uint32 OldMaxMembers = Settings.MaxMembers;
    const uint32 Members = Record->CountMembers();
    if (Record->GetOwnerUserId() == LocalUser)
    {
        // The owner's record is the truth: differences are only reported.
        const int32 Level = Settings.PermissionLevel;
        // The level is translated only when it lies in the known range; outside it there are no
        // expected flags, and the four comparisons are skipped. Public expects all three flags
        // true. Invite-only expects no advertising and no read by id, with join via presence as
        // the record's own flag says.
        if (Level >= TAV_LPL_PUBLICADVERTISED && Level <= TAV_LPL_INVITEONLY)
        {
            const bool bAdvertise = Level == TAV_LPL_PUBLICADVERTISED;
            const bool bJoinViaPresence = Level == TAV_LPL_INVITEONLY ? Settings.bInviteOnlyAllowJoinViaPresence : true;
            const bool bReadById = Level != TAV_LPL_INVITEONLY;
            if (Settings.MaxMembers != Message.MaxPlayers)
                TAV_LOG(LogTAVLobby, Warning, u"Lobby backend max members out of sync");
            if (bAdvertise != Message.bShouldAdvertise)
                TAV_LOG(LogTAVLobby, Warning, u"Lobby backend advertise settings out of sync");
            if (bJoinViaPresence != Message.bAllowJoinViaPresence)
                TAV_LOG(LogTAVLobby, Warning, u"Lobby backend jvp settings out of sync");
            if (bReadById != Message.bAllowReadById)
                TAV_LOG(LogTAVLobby, Warning, u"Lobby backend read by id settings out of sync");
        }
        if (Settings.bAllowInvites != Message.bAllowInvites)
            TAV_LOG(LogTAVLobby, Warning, u"Lobby backend invite settings out of sync");
    }
    else
    {
        Settings.MaxMembers = Message.MaxPlayers;
        Settings.bAllowInvites = Message.bAllowInvites;
        // The order of the tests matters, since advertising alone means public whatever the other
        // flags say. Without it, join via presence counts as that level only together with read by
        // id. Flags of false, true, false therefore give invite-only with
        // bInviteOnlyAllowJoinViaPresence set.
        if (Message.bShouldAdvertise)
        {
            Settings.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        }
        else if (Message.bAllowJoinViaPresence && Message.bAllowReadById)
        {
            Settings.PermissionLevel = TAV_LPL_JOINVIAPRESENCE;
        }
        else
        {
            Settings.PermissionLevel = TAV_LPL_INVITEONLY;
            Settings.bInviteOnlyAllowJoinViaPresence = Message.bAllowJoinViaPresence;
        }
        // The notification carries no bucket: the record keeps its own.
        Record->PublishPresence(Platform, LocalUser);
    }
    // Reached with a difference only for a lobby the user does not own, because the owner branch
    // does not write MaxMembers. Free slots depend on the limit, so they are derived again from
    // the new limit and the member count taken above.
    if (Settings.MaxMembers != OldMaxMembers)
    {
        Record->SetAvailableSlots(LobbyFreeSlots(Settings.MaxMembers, int64(Members)));
        if (Record->IsPresenceEnabled())
            PublishActiveLobbyState(LocalUser, Record->GetLobbyId(), FActiveLobbyStateNotification::StateActive,
                                    Settings.MaxMembers);
    }
    BroadcastLobbyUpdateReceived(Record->GetLobbyId());
}

// Needs the member to be in the record already; data for an unknown user is logged and dropped,
// and no member is made from it. The game is told about the local user's own data too, although
// only a comparison was done.
void FLobbyClient::HandleMemberDataChange(FProductUserId LocalUser, const FMemberDataChangeNotification& Message)
{
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    if (!Record)
        return;
    const FProductUserId MemberId = FProductUserId::FromString(Message.MemberId);
    const TSharedPointer<FLobbyMember> Member = Record->GetMember(MemberId);
    if (!Member)
    {
        TAV_LOG(LogTAVLobby, Warning, u"MemberData update failed on unknown user %s", *LobbyPuidText(MemberId));
        return;
    }
    // The local member's own data is the truth; another member's is taken as stated.
    if (MemberId == LocalUser)
    {
        // Scratch has to outlive the comparison, since OwnAttributesStated is given it as storage
        // and its answer is used by reference.
        FAttributeMap Scratch;
        CheckAttributesAgainstBackend(Member->GetAttributes(),
                                      OwnAttributesStated(Message.Attributes, *Member, Scratch));
    }
    else
    {
        // A message without a platform sets 0, so the earlier platform is not kept. The attributes
        // are likewise replaced as a whole, not merged.
        Member->SetPlatform(Message.PlatformId.IsSet() ? int32(Message.PlatformId.GetValue()) : 0);
        Member->CopyAttributes(Message.Attributes);
        Record->PublishMemberState(Platform, LocalUser, MemberId, false);
    }
    BroadcastLobbyMemberUpdateReceived(Record->GetLobbyId(), MemberId);
}

// A join of the local user or of a member already present is logged and ignored, so a repeated
// message neither adds the member twice nor tells the game twice.
void FLobbyClient::HandleMemberJoined(FProductUserId LocalUser, const FMemberJoinedNotification& Message)
{
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    if (!Record)
        return;
    const FProductUserId Member = FProductUserId::FromString(Message.MemberId);
    if (Member == LocalUser)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Local user already in lobby");
        return;
    }
    if (Record->IsMember(Member))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby Member joined already exists %s", *LobbyPuidText(Member));
        return;
    }
    const int32 MemberPlatform = Message.PlatformId.IsSet() ? int32(Message.PlatformId.GetValue()) : 0;
    // Crossplay counts as allowed when the message says nothing about it, and the platform is then
    // 0 in the same way. The member is added before the broadcast, so a game handler can already
    // find it in the lobby.
    Record->AddMember(Member, MemberPlatform)
        ->SetAllowsCrossplay(Message.bAllowCrossplay.IsSet() ? Message.bAllowCrossplay.GetValue() : true);
    BroadcastLobbyMemberStatusReceived(Record->GetLobbyId(), Member, TAV_LMS_JOINED);
    Record->PublishPresence(Platform, LocalUser);
    Record->PublishMemberState(Platform, LocalUser, Member, false);
    // The member count has changed, and a voice room may wait for a minimum number of members
    // before it connects, so the connection is considered again last.
    Record->UpdateRTCRoomConnection();
}

namespace
{
// First match wins; an unknown reason is a plain leave.
int32 MemberStatusOfReason(const FWideString& Reason)
{
    // The order decides when a reason holds several words: "kicked, then disconnected" is reported
    // as kicked. Case does not matter, and the words may stand anywhere in the text. An empty
    // reason gives TAV_LMS_LEFT.
    if (Reason.Contains(u"kicked", ESearchCase::IgnoreCase))
        return TAV_LMS_KICKED;
    if (Reason.Contains(u"disconnected", ESearchCase::IgnoreCase))
        return TAV_LMS_DISCONNECTED;
    if (Reason.Contains(u"lobbyclosed", ESearchCase::IgnoreCase))
        return TAV_LMS_CLOSED;
    return TAV_LMS_LEFT;
}
} // namespace

// Splits on who left. For the local user the whole lobby goes, or enters recovery after a lobby
// shutdown; for anyone else only that member goes. A message for somebody who is not a member is
// logged and ignored, which also covers a repeated one.
void FLobbyClient::HandleMemberLeft(FProductUserId LocalUser, const FMemberLeftNotification& Message)
{
    // Held: the removal below may drop the table's reference.
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    if (!Record)
        return;
    const FProductUserId Member = FProductUserId::FromString(Message.MemberId);
    if (!Record->IsMember(Member))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby Member leave doesn't exist %s", *LobbyPuidText(Member));
        return;
    }
    // Read before anything is removed, while the record still shows whether a leave or destroy was
    // already under way.
    const bool bClosing = Record->GetLobbyState() == FLobbyDetails::StateLeaving ||
                          Record->GetLobbyState() == FLobbyDetails::StateDestroying;
    const bool bShutdown = ContainsLobbyShutdown(Message).IsSet();
    const FWideString LobbyId = Record->GetLobbyId();
    if (Member == LocalUser)
    {
        // The user's own leave or destroy request removes the record when it is answered, as the
        // callback in PreShutdown does, so removing it here as well would do the work twice.
        if (bClosing)
            return;
        // The lobby went down under us: recovery brings it back.
        if (bShutdown)
            return Record->EnterRecovery();
        // Operations still waiting on the lobby complete with TAV_NotFound, and the user's
        // connection closes if this was the last thing using it.
        RemoveLobbyAndRelease(LocalUser, LobbyId, ELobbyConnectionCloseReason::MemberLeft);
        if (Record->RTCRoom && !Record->RTCRoom->IsIdle())
            Record->RTCRoom->Disconnect(TAV_Success);
        // The held record has left the table but is still used below; without its room, the
        // connection update at the end has nothing left to connect.
        Record->SetRTCRoom(nullptr);
    }
    else
    {
        // The member leaves the record even while the lobby is closing or shutting down, so the
        // member list stays right; only the news to the game is held back in those cases.
        Record->RemoveMember(Member);
        Record->PublishMemberState(Platform, LocalUser, Member, true);
        if (bClosing)
            return;
    }
    if (bShutdown)
        return;
    BroadcastLobbyMemberStatusReceived(LobbyId, Member, MemberStatusOfReason(Message.Reason));
    if (Record->IsPresenceEnabled())
    {
        // With the local user gone the presence is taken back by the message without joinability;
        // with another member gone it is published anew from the record, which now counts one
        // member fewer.
        if (Member == LocalUser)
            PublishLobbyPresence(LocalUser, LobbyId);
        else
            Record->PublishPresence(Platform, LocalUser);
    }
    Record->UpdateRTCRoomConnection();
}

// Ownership is not taken at once: the proposed lock is sent back in an accept request, and the
// record changes only when the backend agrees. A refused or failed request leaves owner and lock
// as they were.
void FLobbyClient::HandleProposeOwnership(FProductUserId LocalUser, const FProposeOwnershipNotification& Message)
{
    if (!FindNotifiedLobby(*this, LocalUser, Message))
        return;
    const FWideString LobbyId = Message.LobbyId;
    const FWideString NewLock = Message.NewLock;
    SendLobbyRequest(
        LocalUser, LobbyRequests::AcceptOwnership(MakeLobbyRequestId(), LobbyId, NewLock),
        [Weak = GetWeakSelf(), LocalUser, LobbyId, NewLock](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self || LobbyAnswerCode(Result) != TAV_Success)
                return;
            // Looked up again by id, because the lobby may have been left or removed while the
            // request was out.
            const TSharedPointer<FLobbyDetails> Record = Self->FindLobby(LocalUser, LobbyId);
            if (!Record)
            {
                TAV_LOG(LogTAVLobby, Warning, u"Lobby not found %s", *LobbyId);
                return;
            }
            // The owner and the accepted lock are stored together, as IsLobbyOwner needs both. The
            // promotion is announced here because HandleOwnershipChange ignores the local user's
            // own.
            Record->SetOwner(LocalUser, TOptionalValue<FWideString>(NewLock));
            Self->BroadcastLobbyMemberStatusReceived(Record->GetLobbyId(), LocalUser, TAV_LMS_PROMOTED);
        });
}

void FLobbyClient::HandleOwnershipChange(FProductUserId LocalUser, const FOwnershipChangeNotification& Message)
{
    const TSharedPointer<FLobbyDetails> Record = FindNotifiedLobby(*this, LocalUser, Message);
    const FProductUserId Owner = FProductUserId::FromString(Message.OwnerId);
    // The local user's own promotion was recorded when it accepted the ownership.
    if (!Record || Owner == LocalUser)
        return;
    // Passed without a lock: the message gives this client none for a lobby that now belongs to
    // somebody else.
    Record->SetOwner(Owner, TOptionalValue<FWideString>());
    BroadcastLobbyMemberStatusReceived(Record->GetLobbyId(), Owner, TAV_LMS_PROMOTED);
}

// ---- Voice rooms ----------------------------------------------------------------------------------------------------

uint64 FLobbyClient::AddRTCRoomConnectionChangedHandler(FRTCRoomConnectionChanged&& Handler)
{
    // The id is the handler's key in the table and the only means of removing it later, so the
    // caller has to keep it.
    const uint64 Id = DrawNotificationId();
    RTCRoomConnectionChangedHandlers.Add(Id, std::move(Handler));
    return Id;
}

void FLobbyClient::RemoveNotifyRTCRoomConnectionChanged(uint64 NotificationId)
{
    RTCRoomConnectionChangedHandlers.RemoveByHandle(NotificationId);
}

void FLobbyClient::BroadcastRTCRoomConnectionChanged(const FWideString& LobbyId, FProductUserId LocalUser,
                                                     bool bConnected, TAV_EResult DisconnectReason) const
{
    RTCRoomConnectionChangedHandlers.BroadcastSnapshot(LobbyId, LocalUser, bConnected, DisconnectReason);
}

// Reads the lobby again from the backend to get new voice credentials, stores them in the record
// and hands them to the room. Each failure is logged and leaves the old credentials in place,
// except that a refusal by ApplyLobbyRTCRoomInfo just ends the refresh.
void FLobbyClient::RefreshRTCToken(FProductUserId LocalUser, FLobbyDetails& Record)
{
    if (!Record.RTCRoom)
    {
        TAV_LOG(LogTAVLobby, Error, u"Attempted to refresh RTC Token for a lobby with no RTC Room");
        return;
    }
    // Tested before the pending count goes up, since a refused refresh sends nothing and no
    // callback would bring the count down again.
    if (!FSdkComponent::CheckRateLimit(Platform, u"RefreshRTCToken", 1))
        return;
    const FWideString LobbyId = Record.GetLobbyId();
    TAV_LOG(LogTAVLobby, Log, u"Refreshing RTC Token for %s to lobby %s", *LobbyPuidText(LocalUser), *LobbyId);
    // Raised before the send, which may fail at once and run the callback that lowers it.
    ++Record.HeartbeatTracker.PendingRequestCount;
    SendLobbyRequest(
        LocalUser, LobbyRequests::Read(MakeLobbyRequestId(), LobbyId, Record.Lock),
        [Weak = GetWeakSelf(), LocalUser, LobbyId](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            const FWideString UserText = LobbyPuidText(LocalUser);
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self)
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"RTC Room credential refresh failed; we went away. UserId=[%s] LobbyId=[%s]", *UserText,
                        *LobbyId);
                return;
            }
            const TSharedPointer<FLobbyDetails> Record = Self->FindLobby(LocalUser, LobbyId);
            if (!Record)
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"RTC Room credential refresh failed; the lobby went away. UserId=[%s] LobbyId=[%s]", *UserText,
                        *LobbyId);
                return;
            }
            // The record found now may be a newer one for the same lobby id whose count did not
            // include this request, so the count is not taken below zero.
            if (Record->HeartbeatTracker.PendingRequestCount > 0)
                --Record->HeartbeatTracker.PendingRequestCount;
            // The cast gives null for a failed request and for an answer of another type. In the
            // second case the code may still be TAV_Success, which the log line below reports as
            // TAV_UnexpectedError.
            const auto* Info =
                Result.IsValue() ? dynamic_cast<const FLobbyInfoResponse*>(Result.GetValue().Get()) : nullptr;
            const TAV_EResult Code = LobbyAnswerCode(Result);
            if (Code != TAV_Success || !Info)
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"RTC Room credential refresh failed. UserId=[%s] LobbyId=[%s] ResultCode=[%s]", *UserText,
                        *LobbyId, *ResultCodeToWideString(Code == TAV_Success ? TAV_UnexpectedError : Code));
                return;
            }
            if (!Info->Model.Room.IsSet())
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"Missing RTC Room information in RTC Room credential refresh. UserId=[%s] LobbyId=[%s]",
                        *UserText, *LobbyId);
                return;
            }
            if (!ApplyLobbyRTCRoomInfo(Info->Model.Room.GetValue(), *Record))
                return;
            const TOptionalValue<FLobbyRTCRoomInfo>& Room = Record->GetRTCRoomInfo();
            // Used for the log line only and floored at 0: a refresh time of 160 at clock 100 logs
            // 60, and one of 90 logs 0.
            const double Left = Room.IsSet() ? Room.GetValue().RefreshTime - Self->Clock() : 0.0;
            TAV_LOG(LogTAVLobby, Log,
                    u"Successfully refreshed RTC Room information for lobby. UserId=[%s] LobbyId=[%s] "
                    u"NewSecondsTillExpiration=[%lld]",
                    *UserText, *LobbyId, (long long)(Left > 0.0 ? Left : 0.0));
            if (FLobbyRTCRoom* VoiceRoom = Record->RTCRoom.Get())
            {
                // New credentials go in before Connect, so that a room that is down tries again
                // with the new token and not the old one. A connected room takes the update and is
                // not connected a second time.
                if (Room.IsSet())
                    VoiceRoom->UpdateCredentials(Room.GetValue().Token, Room.GetValue().ClientBaseUrl);
                if (!VoiceRoom->IsConnected())
                    VoiceRoom->Connect();
            }
        });
}
} // namespace Vell::Tarnwick
