/// \file The notification bridge over a real media-service client: each of its 36 events reaches its target between
/// Setup and Teardown, a transfer reaches the migration manager, and after Teardown nothing is called.
#include "LibRtc/Services/NotificationBridge.h"
#include "../Core/RtcCoreTesting.h"
#include "../Core/ServiceDoubles.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
using FNotes = std::vector<std::string>;

// The bridge's target, noting what it is asked to migrate.
class FNotingMigrationManager final : public FMigrationManager
{
public:
    // The collaborators are all null or empty because the one operation noted here is overridden
    // and never calls the base. A bridge call to any other base operation would run without its
    // collaborators.
    FNotingMigrationManager() : FMigrationManager(nullptr, nullptr, {}, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    void MigrateConference(const TSharedPointer<FConference>&, const FWideString& Url,
                           const FWideString& Ticket) override
    {
        Calls.push_back("MigrateConference " + TavTest::Narrow(Url) + " " + TavTest::Narrow(Ticket));
    }
    // Public so that RaiseAll can take the list and leave it empty after each event. Without that,
    // one transfer would show up under every later event too.
    FNotes Calls;
};

// Notes each operation's name; the transfer goes on to the real one, which tells the listeners.
class FNotingConnectionEvents final : public FConnectionEventSink
{
public:
    // InNotes is kept by reference, so the vector must outlive this sink. The other three
    // arguments go to the real base, which needs them for the transfer because that is the one
    // operation passed on to it.
    FNotingConnectionEvents(FNotes& InNotes, TSharedPointer<FClientEventSink> Events,
                            TSharedPointer<FConferencePool> Pool, TSharedPointer<FChannelService> Channels)
        : FConnectionEventSink(std::move(Events), std::move(Pool), std::move(Channels)), Notes(InNotes)
    {
    }
// The note is the stringised method name, so it cannot drift from the method it stands for, and
// "override" turns a changed base signature into a compile error. Parameters are unnamed and
// dropped: these notes prove which operation was reached, not with which arguments. The base is
// not called, so none of its effects follow.
#define TAV_NOTE(Name, Params)                                                                                         \
    void Name Params override                                                                                          \
    {                                                                                                                  \
        Notes.push_back(#Name);                                                                                        \
    }
    TAV_NOTE(FailConference, (FConferenceRef, int32, const FWideString&))
    TAV_NOTE(OnForceReconnectRequested, (FConferenceRef, int32, int32))
    TAV_NOTE(OnConnectionState, (FConferenceRef, bool, bool))
    TAV_NOTE(OnParticipantConnected, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantDisconnected, (FConferenceRef, const FWideString&))
    TAV_NOTE(OnOwnVideoRemotelyMuted, (FConferenceRef, int32))
    TAV_NOTE(OnOwnAudioRemotelyMuted, (FConferenceRef, int32))
    TAV_NOTE(OnOwnVideoRemotelyUnmuted, (FConferenceRef, int32))
    TAV_NOTE(OnOwnAudioRemotelyUnmuted, (FConferenceRef, int32))
    TAV_NOTE(OnParticipantVideoOpened, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantDataOpened, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantAudioOpened, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantVideoClosed, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantDataClosed, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantAudioClosed, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnUserSpeakingStarted, (FConferenceRef))
    TAV_NOTE(OnUserSpeakingStopped, (FConferenceRef))
    TAV_NOTE(OnParticipantVideoMuted, (FConferenceRef, FParticipantRef, int32))
    TAV_NOTE(OnParticipantAudioMuted, (FConferenceRef, FParticipantRef, int32))
    TAV_NOTE(OnParticipantVideoUnmuted, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantAudioUnmuted, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantScreencastChanged, (FConferenceRef, FParticipantRef, bool))
    TAV_NOTE(OnParticipantSpeakingStarted, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnParticipantSpeakingStopped, (FConferenceRef, FParticipantRef))
    TAV_NOTE(OnOwnVideoFailed, (FConferenceRef, FConnectionRef, int32))
    TAV_NOTE(OnOwnDataFailed, (FConferenceRef, FConnectionRef, int32))
    TAV_NOTE(OnOwnAudioFailed, (FConferenceRef, FConnectionRef, int32))
#undef TAV_NOTE
    void OnConferenceTransfer(FConferenceRef Conference, const FWideString& Url, const FWideString& Room) override
    {
        // Noted before the base runs, because the base call leads to further notes. The expected
        // order for a transfer is "OnConferenceTransfer" and then "MigrationStarted", and noting
        // after the call would reverse it.
        Notes.push_back("OnConferenceTransfer");
        FConnectionEventSink::OnConferenceTransfer(Conference, Url, Room);
    }

private:
    // Refers to the fixture's own list, which the conference callbacks write to as well, so the
    // notes from both sources keep the order in which they happened.
    FNotes& Notes;
};

// Puts the real client and the real bridge between recording targets. What an event reached is
// gathered from three places: Notes for the connection sink and the conference callbacks, Journal
// for the connection service, and Migration->Calls for the migration manager. A new target needs
// its own recorder, and RaiseAll must collect and empty it.
class NotificationBridge : public TavTest::FRtcCoreLogTest
{
protected:
    using C = FMediaServiceClient;

    void SetUp() override
    {
        TavTest::FRtcCoreLogTest::SetUp();
        // The journal is shared with the fixture so that RaiseAll can read it. It is the source of
        // "RecoverConferenceState", the only thing expected of the Reconnected event.
        ConnectionService->Journal = Journal;
        FConferenceCallbacks Callbacks;
        // Some events end in the conference's own callbacks and not in the connection sink, so
        // these handlers note them. Their texts differ from the sink's method names, which lets
        // the expected table tell the two routes apart.
        Callbacks.ReadySendData.Handler = [this](FContextArg) { Notes.push_back("ReadySendData"); };
        // Notes the sender and the byte count, not the bytes. RaiseAll sends a one-byte array from
        // bob, which gives "DataReady bob 1".
        Callbacks.DataReady.Handler = [this](FContextArg, FIdText Id, const TArray<uint8>& Data)
        { Notes.push_back("DataReady " + TavTest::Narrow(Id) + " " + std::to_string(Data.Num())); };
        Callbacks.OnConferenceReconnectionStarted.Handler = [this](FContextArg, int32 Code)
        { Notes.push_back("ReconnectionStarted " + std::to_string(Code)); };
        Callbacks.OnConferenceReconnectionFinished.Handler = [this](FContextArg, int32 Code)
        { Notes.push_back("ReconnectionFinished " + std::to_string(Code)); };
        Callbacks.OnConferenceSignalingConnectionEstablished.Handler =
            [this](FContextArg, const FConferenceSignalingInfo& Info)
        { Notes.push_back("SignalingEstablished " + TavTest::Narrow(Info.JoinText)); };
        // Both strings are ignored here because the migration manager's note already carries the
        // address and the ticket.
        Callbacks.OnConferenceMigrationStarted.Handler = [this](FContextArg, const FWideString&, const FWideString&)
        { Notes.push_back("MigrationStarted"); };
        // Made only after every handler is set, since the callbacks are handed over in this call.
        // RaiseAll passes this same conference with each event.
        Conference =
            FConferencePool::MakeConference(FConferenceContext{1, 5}, FWideString(u"me"), 0, FConferenceOptions(),
                                            FAudioSettings(), Callbacks, MakeShared<FMessageIdSource>());
    }
    void TearDown() override
    {
        // Also runs after a test that has already torn the bridge down, so Teardown has to accept
        // a second call. It comes before the base class's TearDown so that the bridge is unhooked
        // while the rest of the fixture still stands.
        Bridge.Teardown();
        TavTest::FRtcCoreLogTest::TearDown();
    }

    // Takes the event's callable out, calls it when bound and puts it back.
    template <typename Signature, typename... ArgTypes>
    void Raise(void (C::*Binder)(TCallable<Signature>&), ArgTypes&&... Args)
    {
        // Starts out empty, so the first Binder call swaps the client's callable for an empty one
        // and the second call swaps it back. Both calls are needed: without the second, an event
        // could be raised only once. Signature is deduced from the Binder, so each event brings
        // its own parameter list.
        TCallable<Signature> Taken;
        ((*Client).*Binder)(Taken);
        // An event with no handler is passed over, which lets the same RaiseAll run after Teardown
        // and report empty lists.
        if (Taken.IsBound())
            Taken(std::forward<ArgTypes>(Args)...);
        ((*Client).*Binder)(Taken);
    }
    // Every event once, with what each reached.
    std::vector<std::pair<std::string, FNotes>> RaiseAll()
    {
        // These values are captured by reference in the callables below. That holds because each
        // callable is run before RaiseAll returns and none of them is kept.
        const TSharedPointer<FParticipant> Bob = MakeShared<FParticipant>(FWideString(u"bob"));
        TArray<uint8> Data;
        Data.Add(9);
        FConferenceSignalingInfo Info;
        Info.JoinText = FWideString(u"srv");
        // A vector and not a map, because the result is compared with the expected table position
        // by position. A new event must be added at the same place in both. The names are only
        // labels for the comparison and for failure messages.
        const std::vector<std::pair<std::string, std::function<void()>>> Events = {
            {"ConferenceFailed", [&] { Raise(&C::BindConferenceFailedEvent, Conference, 7004, FWideString()); }},
            {"ParticipantVideoMuted", [&] { Raise(&C::BindParticipantVideoMutedEvent, Conference, Bob, 1); }},
            {"ParticipantAudioMuted", [&] { Raise(&C::BindParticipantAudioMutedEvent, Conference, Bob, 1); }},
            {"ParticipantVideoUnmuted", [&] { Raise(&C::BindParticipantVideoUnmutedEvent, Conference, Bob); }},
            {"ParticipantAudioUnmuted", [&] { Raise(&C::BindParticipantAudioUnmutedEvent, Conference, Bob); }},
            {"6", [&] { Raise(&C::BindUnraisedEvent6, Conference); }},
            {"LocalAudioMutedRemotely", [&] { Raise(&C::BindLocalAudioMutedRemotelyEvent, Conference); }},
            {"8", [&] { Raise(&C::BindUnraisedEvent8, Conference); }},
            {"LocalAudioUnmutedRemotely", [&] { Raise(&C::BindLocalAudioUnmutedRemotelyEvent, Conference); }},
            {"Screencast", [&] { Raise(&C::BindParticipantScreencastChangedEvent, Conference, Bob, true); }},
            {"11", [&] { Raise(&C::BindUnraisedEvent11, Conference); }},
            {"12", [&] { Raise(&C::BindUnraisedEvent12, Conference); }},
            {"13", [&] { Raise(&C::BindUnraisedEvent13, Conference); }},
            {"ServerUnavailable", [&] { Raise(&C::BindServerUnavailableEvent, Conference); }},
            {"15", [&] { Raise(&C::BindUnraisedEvent15, Conference); }},
            {"16", [&] { Raise(&C::BindUnraisedEvent16, Conference); }},
            {"Transfer", [&] { Raise(&C::BindTransferEvent, Conference, FWideString(u"wss://m"), FWideString(u"t")); }},
            {"SecondaryControl", [&] { Raise(&C::BindSecondaryControlEvent, Conference, true, false); }},
            {"DataOpened", [&] { Raise(&C::BindParticipantDataChannelOpenedEvent, Conference, Bob); }},
            {"VideoOpened", [&] { Raise(&C::BindParticipantVideoOpenedEvent, Conference, Bob); }},
            {"AudioOpened", [&] { Raise(&C::BindParticipantAudioOpenedEvent, Conference, Bob); }},
            {"DataClosed", [&] { Raise(&C::BindParticipantDataChannelClosedEvent, Conference, Bob); }},
            {"VideoClosed", [&] { Raise(&C::BindParticipantVideoClosedEvent, Conference, Bob); }},
            {"AudioClosed", [&] { Raise(&C::BindParticipantAudioClosedEvent, Conference, Bob); }},
            {"Joined", [&] { Raise(&C::BindParticipantJoinedEvent, Conference, Bob); }},
            {"Left", [&] { Raise(&C::BindParticipantLeftEvent, Conference, Bob); }},
            {"ReadyToSendData", [&] { Raise(&C::BindReadyToSendDataEvent, Conference); }},
            {"DataReceived", [&] { Raise(&C::BindDataReceivedEvent, Conference, FWideString(u"bob"), Data); }},
            {"Reconnected", [&] { Raise(&C::BindReconnectedEvent, Conference, TSharedPointer<FRtcpConnection>()); }},
            {"LocalSpeakingStarted", [&] { Raise(&C::BindLocalSpeakingStartedEvent, Conference); }},
            {"LocalSpeakingStopped", [&] { Raise(&C::BindLocalSpeakingStoppedEvent, Conference); }},
            {"SpeakingStarted", [&] { Raise(&C::BindParticipantSpeakingStartedEvent, Conference, Bob); }},
            {"SpeakingStopped", [&] { Raise(&C::BindParticipantSpeakingStoppedEvent, Conference, Bob); }},
            {"ReconnectionStarted", [&] { Raise(&C::BindReconnectionStartedEvent, Conference, 3001); }},
            {"ReconnectionFinished", [&] { Raise(&C::BindReconnectionFinishedEvent, Conference, 3005); }},
            {"SignalingEstablished", [&] { Raise(&C::BindSignalingConnectionEstablishedEvent, Conference, Info); }},
        };
        std::vector<std::pair<std::string, FNotes>> Reached;
        for (const auto& [Name, Fire] : Events)
        {
            Fire();
            // Taking the notes also empties the list, so the next event starts from nothing. The
            // three recorders are joined in a fixed order, Notes, Journal, Migration, so the
            // position of entries from different recorders says nothing about which call came
            // first. For a transfer, "MigrateConference" stands last for that reason alone.
            FNotes Got = std::exchange(Notes, {});
            for (const FWideString& Call : Journal->Calls)
                Got.push_back(TavTest::Narrow(Call));
            // Emptied in place and not replaced, because the connection service holds the same
            // journal and must go on writing to the one read here.
            Journal->Calls.Empty();
            // The exchanged list is a temporary that lives until the loop ends, so its strings can
            // be moved out.
            for (std::string& Call : std::exchange(Migration->Calls, {}))
                Got.push_back(std::move(Call));
            Reached.emplace_back(Name, std::move(Got));
        }
        return Reached;
    }

    // Declared ahead of ConnectionEvents, whose initialiser takes a reference to it. Members are
    // destroyed in reverse order, so the list also outlasts the conference whose handlers write to
    // it.
    FNotes Notes;
    TSharedPointer<TavTest::FCallJournal> Journal = MakeShared<TavTest::FCallJournal>();
    TSharedPointer<FClientEventSink> ClientEvents = MakeShared<FClientEventSink>();
    // Held as the base type, so the bridge reaches the noting overrides through virtual calls. It
    // shares ClientEvents with the bridge, while its pool and channel service are new ones made
    // just for it.
    TSharedPointer<FConnectionEventSink> ConnectionEvents = MakeShared<FNotingConnectionEvents>(
        Notes, ClientEvents, MakeShared<FConferencePool>(), MakeShared<FChannelService>());
    TSharedPointer<FNotingMigrationManager> Migration = MakeShared<FNotingMigrationManager>();
    TSharedPointer<TavTest::FScriptedConnectionService> ConnectionService =
        MakeShared<TavTest::FScriptedConnectionService>();
    TSharedPointer<FMediaServiceClient> Client = MakeShared<FMediaServiceClient>();
    // Uses the members above it, so it must stay below them. Constructing it is not enough for
    // events to arrive: the test calls Setup itself.
    FNotificationBridge Bridge{ClientEvents, Migration, ConnectionEvents, Client, ConnectionService};
    TSharedPointer<FConference> Conference;
};

// Runs the same set of events twice, once between Setup and Teardown and once after, so the second
// pass covers exactly the events that the first one proved to be connected.
TEST_F(NotificationBridge, EachEventReachesItsTargetUntilTeardown)
{
    Bridge.Setup();
    // One row for each event, in RaiseAll's order. An empty list, as for 15 and 16, is a claim
    // too: raising the event must leave no trace in any recorder. The rows with a number or text
    // after the name also check that arguments are passed through, such as 3001 for the start of a
    // reconnection.
    const std::vector<std::pair<std::string, FNotes>> Expected = {
        {"ConferenceFailed", {"FailConference"}},
        {"ParticipantVideoMuted", {"OnParticipantVideoMuted"}},
        {"ParticipantAudioMuted", {"OnParticipantAudioMuted"}},
        {"ParticipantVideoUnmuted", {"OnParticipantVideoUnmuted"}},
        {"ParticipantAudioUnmuted", {"OnParticipantAudioUnmuted"}},
        {"6", {"OnOwnVideoRemotelyMuted"}},
        {"LocalAudioMutedRemotely", {"OnOwnAudioRemotelyMuted"}},
        {"8", {"OnOwnVideoRemotelyUnmuted"}},
        {"LocalAudioUnmutedRemotely", {"OnOwnAudioRemotelyUnmuted"}},
        {"Screencast", {"OnParticipantScreencastChanged"}},
        {"11", {"OnOwnDataFailed"}},
        {"12", {"OnOwnVideoFailed"}},
        {"13", {"OnOwnAudioFailed"}},
        {"ServerUnavailable", {"OnForceReconnectRequested"}},
        {"15", {}},
        {"16", {}},
        {"Transfer", {"OnConferenceTransfer", "MigrationStarted", "MigrateConference wss://m t"}},
        {"SecondaryControl", {"OnConnectionState"}},
        {"DataOpened", {"OnParticipantDataOpened"}},
        {"VideoOpened", {"OnParticipantVideoOpened"}},
        {"AudioOpened", {"OnParticipantAudioOpened"}},
        {"DataClosed", {"OnParticipantDataClosed"}},
        {"VideoClosed", {"OnParticipantVideoClosed"}},
        {"AudioClosed", {"OnParticipantAudioClosed"}},
        {"Joined", {"OnParticipantConnected"}},
        {"Left", {"OnParticipantDisconnected"}},
        {"ReadyToSendData", {"ReadySendData"}},
        {"DataReceived", {"DataReady bob 1"}},
        {"Reconnected", {"RecoverConferenceState"}},
        {"LocalSpeakingStarted", {"OnUserSpeakingStarted"}},
        {"LocalSpeakingStopped", {"OnUserSpeakingStopped"}},
        {"SpeakingStarted", {"OnParticipantSpeakingStarted"}},
        {"SpeakingStopped", {"OnParticipantSpeakingStopped"}},
        {"ReconnectionStarted", {"ReconnectionStarted 3001"}},
        {"ReconnectionFinished", {"ReconnectionFinished 3005"}},
        {"SignalingEstablished", {"SignalingEstablished srv"}},
    };
    // Compares whole tables, so a missing call, an extra call, a changed order or an event
    // reaching the wrong target all fail here.
    EXPECT_EQ(RaiseAll(), Expected);

    Bridge.Teardown();
    AdmitAllRtcLines();
    // The event's name is added to the message because the check itself would only report that a
    // list was not empty.
    for (const auto& [Name, Reached] : RaiseAll())
        EXPECT_TRUE(Reached.empty()) << Name;
    // A transfer reaches the migration manager by way of this listener list, so a listener left
    // behind would outlive the bridge's work even with every client event unbound.
    EXPECT_EQ(ConnectionEvents->GetTransferListeners().Num(), 0);
    // The bound callables held the sinks; Teardown let them go.
    EXPECT_TRUE(RtcLines().empty());
}
} // namespace
} // namespace LibRtc
