/// \file The named-session record: names of states and levels, notifications, backend bookkeeping and the dump.
#include "Sdk/Services/Sessions/ActiveSession.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
// Both results are literals, so the pointer can go straight into a %s argument with no temporary
// string to keep alive.
const char16_t* BoolText(bool bValue)
{
    return bValue ? u"true" : u"false";
}

// From is an array or a set of player strings.
template <typename ContainerType> void ConvertPlayers(const ContainerType& From, TArray<FProductUserId>& To)
{
    // Sized once for the whole container. An array that names a player twice gives two entries, a
    // set gives one; nothing is filtered here.
    To.Reserve(From.Num());
    for (const FWideString& Player : From)
        To.Add(FProductUserId::FromString(Player));
}

// Gives the value followed by the name of its advertisement type, which is kept in the visibility
// word. An Int64 of 5 with visibility 1 becomes "5 TAV_SAAT_Advertise"; a Double of 1.5 with
// visibility 0 becomes "1.50 TAV_SAAT_DontAdvertise".
FWideString AttributeValueText(const FAttributeEntry& Entry)
{
    const FWideString Type = SessionAdvertisementTypeToString(Entry.Visibility);
    switch (Entry.Value.GetKind())
    {
    case EAttributeKind::Bool:
        return FWideString::Sprintf(u"%d %s", Entry.Value.BoolValue ? 1 : 0, *Type);
    case EAttributeKind::Int64:
        // The cast makes the argument match %lld whatever type int64 is built on.
        return FWideString::Sprintf(u"%lld %s", static_cast<long long>(Entry.Value.Int64Value), *Type);
    case EAttributeKind::Double:
        return FWideString::Sprintf(u"%0.2f %s", Entry.Value.DoubleValue, *Type);
    case EAttributeKind::String:
        return FWideString::Sprintf(u"%s %s", *Entry.Value.StringValue, *Type);
    }
    // Reached only when the kind is none of the four above; the switch has no default for it.
    return FWideString(u"Unknown attribute");
}

// Keeps LogTAVSessions at 7 for the dump and puts the previous verbosity back.
struct FRaisedSessionsVerbosity
{
    // This initializer runs before the constructor body, so it holds the level from before the
    // raise. Reading the level after SetVerbosity would make the destructor restore 7.
    uint8 Previous = LogTAVSessions.GetVerbosity();
    FRaisedSessionsVerbosity() { LogTAVSessions.SetVerbosity(uint8(7)); }
    ~FRaisedSessionsVerbosity() { LogTAVSessions.SetVerbosity(Previous); }
};
} // namespace

// The table is indexed by the value itself, so its order must stay that of ESessionState, and the
// bound 8 must grow with it. State 4 gives "TAV_OSS_InProgress"; -1 and 8 both give "Unknown".
FWideString SessionStateToString(int32 State)
{
    static const char16_t* const Names[] = {u"TAV_OSS_NoSession", u"TAV_OSS_Creating",   u"TAV_OSS_Pending",
                                            u"TAV_OSS_Starting",  u"TAV_OSS_InProgress", u"TAV_OSS_Ending",
                                            u"TAV_OSS_Ended",     u"TAV_OSS_Destroying"};
    return FWideString(State >= 0 && State < 8 ? Names[State] : u"Unknown");
}

// Follows the same pattern with three names: the level is the index, and the range test comes
// before the table is touched.
FWideString SessionPermissionLevelToString(int32 Level)
{
    static const char16_t* const Names[] = {u"TAV_OSPF_PublicAdvertised", u"TAV_OSPF_JoinViaPresence",
                                            u"TAV_OSPF_InviteOnly"};
    return FWideString(Level >= 0 && Level < 3 ? Names[Level] : u"Unknown");
}

FWideString SessionAdvertisementTypeToString(int32 Type)
{
    return FWideString(Type == 0 ? u"TAV_SAAT_DontAdvertise" : Type == 1 ? u"TAV_SAAT_Advertise" : u"Unknown");
}

// The copy constructor is built on this operator, and the default copies of FSessionDetails go
// through it too. A field added to the settings must therefore be added to this list, or each copy
// silently carries its default or former value.
FSessionSettings& FSessionSettings::operator=(const FSessionSettings& Other)
{
    if (this != &Other)
    {
        BucketId = Other.BucketId;
        NumPublicConnections = Other.NumPublicConnections;
        bAllowJoinInProgress = Other.bAllowJoinInProgress;
        bInvitesAllowed = Other.bInvitesAllowed;
        bOwnedByClient = Other.bOwnedByClient;
        PermissionLevel = Other.PermissionLevel;
        bSanctionsEnabled = Other.bSanctionsEnabled;
        AllowedPlatformIds = Other.AllowedPlatformIds;
        // The attribute map is copied by its own call, which has to bring over the order of the
        // entries as well as the entries, because the reads by index depend on that order.
        Attributes.CopyAssign(Other.Attributes);
    }
    return *this;
}

// Writes at Verbose and does not touch the category's level, so a direct call prints nothing
// unless LogTAVSessions already lets Verbose through. DumpNamedSession raises the level around its
// call.
void FSessionDetails::Dump() const
{
    TAV_LOG(LogTAVSessions, Verbose, u"dumping Session: ");
    TAV_LOG(LogTAVSessions, Verbose, u"\tSessionId: %s", *SessionId);
    TAV_LOG(LogTAVSessions, Verbose, u"\tHostAddr: %s", *HostAddress);
    TAV_LOG(LogTAVSessions, Verbose, u"\tLastUpdated: %s", *LastUpdated.Format(u"%Y.%m.%d-%H.%M.%S"));
    TAV_LOG(LogTAVSessions, Verbose, u"\tNumOpenPublicConnections: %u", NumOpenPublicConnections);
    // The three owner fields are optional and get a line only when set, so a missing line means
    // the value is unknown. The user id is printed in its redacted form.
    if (OwnerUserId.IsSet())
    {
        TAV_LOG(LogTAVSessions, Verbose, u"\tOwnerUserId: %s", *OwnerUserId.GetValue().ToRedactedString());
    }
    if (OwnerServerClientId.IsSet())
    {
        TAV_LOG(LogTAVSessions, Verbose, u"\tOwnerServerClientId: %s", *OwnerServerClientId.GetValue());
    }
    if (OwnerPlatform.IsSet())
    {
        TAV_LOG(LogTAVSessions, Verbose, u"\tOwnerPlatform: %i", OwnerPlatform.GetValue());
    }
    TAV_LOG(LogTAVSessions, Verbose, u"dumping SessionSettings: ");
    TAV_LOG(LogTAVSessions, Verbose, u"\tBucketId: %s", *Settings.BucketId);
    TAV_LOG(LogTAVSessions, Verbose, u"\tNumPublicConnections: %u", Settings.NumPublicConnections);
    TAV_LOG(LogTAVSessions, Verbose, u"\tbAllowJoinInProgress: %s", BoolText(Settings.bAllowJoinInProgress));
    TAV_LOG(LogTAVSessions, Verbose, u"\tbInvitesAllowed: %s", BoolText(Settings.bInvitesAllowed));
    TAV_LOG(LogTAVSessions, Verbose, u"\tbSanctionsEnabled: %s", BoolText(Settings.bSanctionsEnabled));
    TAV_LOG(LogTAVSessions, Verbose, u"\tPermissionLevel: %s",
            *SessionPermissionLevelToString(Settings.PermissionLevel));
    TAV_LOG(LogTAVSessions, Verbose, u"\tAttributes:");
    Settings.Attributes.ForEachInOrder(
        [](const FAttributeMap::FPair& Pair)
        { TAV_LOG(LogTAVSessions, Verbose, u"\t\t%s=%s", *Pair.Key, *AttributeValueText(Pair.Value)); });
}

// The arguments are matched to the lists by position, and all three have the same type, so swapped
// lists would compile without complaint. The set overload below does the same conversion in the
// set's iteration order.
FSessionPlayersResult::FSessionPlayersResult(const TArray<FWideString>& Added, const TArray<FWideString>& Removed,
                                             const TArray<FWideString>& Sanctioned)
{
    ConvertPlayers(Added, AddedPlayers);
    ConvertPlayers(Removed, RemovedPlayers);
    ConvertPlayers(Sanctioned, SanctionedPlayers);
}

FSessionPlayersResult::FSessionPlayersResult(const THashSet<FWideString>& Added, const THashSet<FWideString>& Removed,
                                             const THashSet<FWideString>& Sanctioned)
{
    ConvertPlayers(Added, AddedPlayers);
    ConvertPlayers(Removed, RemovedPlayers);
    ConvertPlayers(Sanctioned, SanctionedPlayers);
}

int32 BroadcastSessionsNotificationA(const TWeakPointer<FVaveRazidPlatform>& Platform, const FWideString& SessionId,
                                     int32 RequestKind, TAV_EResult Result)
{
    return static_cast<int32>(FNotificationRegistry::BroadcastFromWeakOwner<FSessionRequestResponseMessageType>(
        Platform, SessionId, RequestKind, Result));
}

// These lines go to LogTAV, not LogTAVSessions, so the raised verbosity of DumpNamedSession has no
// effect on them.
void DumpBackendSchedule(const FHeartbeatSchedule& Backend)
{
    // The clock is read once, so both time lines below are measured from the same instant.
    const double Now = Backend.Now();
    TAV_LOG(LogTAV, Verbose, u"Backend: ");
    TAV_LOG(LogTAV, Verbose, u"\tbUpdateInProgress: %s (%d)", BoolText(Backend.PendingRequestCount != 0),
            Backend.PendingRequestCount);
    TAV_LOG(LogTAV, Verbose, u"\tbFullUpdateRequired: %s", BoolText(Backend.bRetryPending));
    TAV_LOG(LogTAV, Verbose, u"\tLastBackendSuccess: %0.2fs ago", Now - Backend.LastSuccessTime);
    // The time left is the interval less the time since the reference point. With an interval of
    // 30, a reference of 100 and a clock at 110 it prints 20.00s; the number turns negative once
    // the attempt is overdue.
    TAV_LOG(LogTAV, Verbose, u"\tNextBackendAttempt: %0.2fs from now",
            Backend.Interval - (Now - Backend.ReferenceTime));
    TAV_LOG(LogTAV, Verbose, u"\tNumConsecutiveFailures: %d", Backend.ConsecutiveFailures);
    TAV_LOG(LogTAV, Verbose, u"\tNumTotalFailures: %d", Backend.TotalFailures);
    TAV_LOG(LogTAV, Verbose, u"\tNumConsecutiveConnectionFailures: %d", Backend.NumConsecutiveConnectionFailures);
    TAV_LOG(LogTAV, Verbose, u"\tNumTotalConnectionFailures: %d", Backend.NumTotalConnectionFailures);
    TAV_LOG(LogTAV, Verbose, u"\tNumPendingAddRegistrants: %d", Backend.NumPendingAddRegistrants);
    TAV_LOG(LogTAV, Verbose, u"\tNumPendingRemoveRegistrants: %d", Backend.NumPendingRemoveRegistrants);
}

// Backend is built from the members BackendInterval and Clock, not from the parameters, since
// InClock has been moved from by then. That needs both members declared before Backend in the
// class, as members are initialized in declaration order. An empty clock is replaced by the
// default one.
FActiveSession::FActiveSession(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName,
                               double InInterval, FMonotonicClock InClock)
    : Platform(std::move(InPlatform)), SessionName(std::move(InSessionName)), BackendInterval(InInterval),
      Clock(InClock ? std::move(InClock) : MakeDefaultMonotonicClock()), Backend(BackendInterval, Clock)
{
}

// Delegates first, so the clock and schedule are set up in one place, then copies the details over
// the empty ones. State stays SessionState_NoSession until a caller sets it.
FActiveSession::FActiveSession(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName,
                               const FSessionDetails& InDetails, double InInterval, FMonotonicClock InClock)
    : FActiveSession(std::move(InPlatform), std::move(InSessionName), InInterval, std::move(InClock))
{
    Details = InDetails;
}

// Walks the set from its start, so a lookup costs time in proportion to Index, and a loop over all
// players is quadratic. An index means the same player only while the set is left unchanged.
FProductUserId FActiveSession::GetRegisteredPlayerByIndex(uint32 Index) const
{
    if (Index >= GetRegisteredPlayerCount())
        return FProductUserId::GetInvalid();
    uint32 At = 0;
    for (const FWideString& Player : RegisteredPlayers)
    {
        if (At++ == Index)
            return FProductUserId::FromString(Player);
    }
    // The count test above already turns away each index the loop could miss; this return gives
    // the function a value on its last path.
    return FProductUserId::GetInvalid();
}

FProductUserId FActiveSession::GetLocalUserId() const
{
    return LocalUserId.IsSet() ? LocalUserId.GetValue() : FProductUserId::GetInvalid();
}

int32 FActiveSession::ComputeJoinability() const
{
    const FSessionSettings& Settings = Details.Settings;
    // Reasons for refusing come before the count of open slots. A session that is Starting with
    // bAllowJoinInProgress false gives 2 even with slots free; with it true, no open slots gives 3
    // and five give 1. Permission level 2 is invite only.
    if (Settings.PermissionLevel == 2 || (!Settings.bAllowJoinInProgress && IsStartingOrInProgress()) ||
        State == SessionState_Destroying || State == SessionState_NoSession)
        return 2;
    return Details.NumOpenPublicConnections == 0 ? 3 : 1;
}

// Takes the platform as a strong pointer from the caller instead of locking the member Platform.
// Without presence users, a platform or a registry there is nobody to tell, and it returns
// quietly.
void FActiveSession::BroadcastPresenceSession(const TSharedPointer<FVaveRazidPlatform>& Caller, bool bClear) const
{
    if (PresenceUsers.Num() == 0 || !Caller.IsValid())
        return;
    const TSharedPointer<FNotificationRegistry> Registry = Caller->GetSharedLookupObject();
    if (!Registry.IsValid())
        return;
    FPresenceFeatureTypes::FUpdateSessionMessageType Message;
    // When clearing, the message keeps its default values, and that is what tells the receivers
    // that the session is gone.
    if (!bClear)
    {
        Message.SessionId = Details.SessionId;
        Message.Joinability = ComputeJoinability();
        Message.bInvitesAllowed = Details.Settings.bInvitesAllowed;
    }
    // One message is reused for all users; only the user id changes between broadcasts.
    for (const TAV_ProductUserId User : PresenceUsers)
    {
        Message.LocalUserId = FProductUserId{User};
        Registry->Broadcast<FPresenceFeatureTypes::FUpdateSessionMessageType>(Message);
    }
}

// Goes out once per presence user through the weak Platform. With no presence users the loop does
// not run and nobody is told, whatever Kind is.
void FActiveSession::BroadcastSessionChanged(int32 Kind) const
{
    FSessionChangedMessageType Message;
    Message.SessionId = Details.SessionId;
    Message.Kind = Kind;
    Message.NumPublicConnections = Details.Settings.NumPublicConnections;
    for (const TAV_ProductUserId User : PresenceUsers)
    {
        Message.LocalUserId = FProductUserId{User};
        FNotificationRegistry::BroadcastFromWeakOwner<FSessionChangedMessageType>(Platform, Message);
    }
}

void FActiveSession::BroadcastSessionRemoved() const
{
    for (const TAV_ProductUserId User : PresenceUsers)
    {
        FSessionRemovedMessageType Message;
        Message.LocalUserId = FProductUserId{User};
        FNotificationRegistry::BroadcastFromWeakOwner<FSessionRemovedMessageType>(Platform, Message);
    }
}

// Sends one message for each pair of presence user and player: two users and three players make
// six broadcasts.
void FActiveSession::BroadcastPlayersChanged(const THashSet<FWideString>& Players, bool bAdded) const
{
    if (PresenceUsers.Num() == 0)
        return;
    FSessionPlayersChangedMessageType Message;
    // A fresh message has Status unset, which already means removed, so only the added case writes
    // it.
    if (bAdded)
        Message.Status = 0;
    for (const TAV_ProductUserId User : PresenceUsers)
    {
        Message.LocalUserId = FProductUserId{User};
        for (const FWideString& Player : Players)
        {
            Message.PlayerId = FProductUserId::FromString(Player);
            FNotificationRegistry::BroadcastFromWeakOwner<FSessionPlayersChangedMessageType>(Platform, Message);
        }
    }
}

// Must be called once for each request that was counted in PendingRequestCount. The count falls
// before Result is looked at, so the early returns below lower it too.
void FActiveSession::OnBackendResult(TAV_EResult Result)
{
    --Backend.PendingRequestCount;
    if (Result == TAV_Success)
    {
        Backend.NumConsecutiveConnectionFailures = 0;
        Backend.Restart(true, 0.0);
        return;
    }
    if (Result == TAV_OperationWillRetry)
        return;
    ++Backend.ConsecutiveFailures;
    ++Backend.TotalFailures;
    // Each failure has been counted by now, but only these four results move the next attempt. Any
    // other leaves the schedule as it was.
    if (Result != TAV_NoConnection && Result != TAV_TooManyRequests && Result != TAV_UnexpectedError &&
        Result != TAV_NotFound)
        return;
    const int32 Failures = ++Backend.NumConsecutiveConnectionFailures;
    ++Backend.NumTotalConnectionFailures;
    // The wait grows with the square of the failure streak, with 5 seconds as the floor and the
    // interval as the cap. For an interval of 30, one failure gives 3, raised to 5; two give 12,
    // three give 27, and four give 48, cut to 30.
    const double Squared = 3.0 * static_cast<double>(Failures * Failures);
    const double Delay = Squared >= 5.0 ? (Squared < BackendInterval ? Squared : BackendInterval) : 5.0;
    // A missing session is still an answer of the backend.
    const bool bAnswered = Result == TAV_NotFound;
    // The delay was worked out from the streak before this reset. Repeated TAV_NotFound results
    // therefore each start again at a streak of 1 and a delay of 5.
    if (bAnswered)
        Backend.NumConsecutiveConnectionFailures = 0;
    // The second argument is the delay relative to the normal interval: a delay of 12 with an
    // interval of 30 passes -18, where a success passes 0.0.
    Backend.Restart(bAnswered, Delay - BackendInterval);
}

void FActiveSession::DumpNamedSession() const
{
    {
        // Must be a named object: a temporary would restore the level at the end of this
        // statement. The surrounding block ends before the schedule is dumped, so the old level is
        // back by then.
        const FRaisedSessionsVerbosity Raised;
        TAV_LOG(LogTAVSessions, Verbose, u"dumping NamedSessionDetails: ");
        TAV_LOG(LogTAVSessions, Verbose, u"\tSessionName: %s", *SessionName);
        // The lock, like the registered players below, is logged only through MakeRedactedIdText.
        TAV_LOG(LogTAVSessions, Verbose, u"\tSessionLock: %s", *MakeRedactedIdText(SessionLock));
        TAV_LOG(LogTAVSessions, Verbose, u"\tSessionState: %s", *SessionStateToString(State));
        TAV_LOG(LogTAVSessions, Verbose, u"\tRegisteredPlayers: ");
        if (RegisteredPlayers.Num() == 0)
        {
            TAV_LOG(LogTAVSessions, Verbose, u"\t    0 registered players");
        }
        for (const FWideString& Player : RegisteredPlayers)
        {
            TAV_LOG(LogTAVSessions, Verbose, u"\t    %s", *MakeRedactedIdText(Player));
        }
        Details.Dump();
    }
    DumpBackendSchedule(Backend);
}
} // namespace Vell::Tarnwick
