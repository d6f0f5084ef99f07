/// \file The conference scenario harness: the core's services wired as the composition root will wire them, over
/// the real channel, task and client-event services (noting their calls), the scripted connection service, the
/// migration manager on session 1's ticker, a recorder of the caller's callbacks, and the session tick that runs the
/// conferences' tasks.
#pragma once

#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "LibRtc/Core/DataVideoChannelManagers.h"
#include "LibRtc/Core/MigrationManager.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Services/ConferenceTaskService.h"
#include "RtcCoreTesting.h"
#include "ServiceDoubles.h"
#include "Tests/Support/TestText.h"

#include <string>
#include <vector>

namespace TavTest
{
// Gives a test a working conference core in one object. The constructor shares one Pool and one
// set of link registries among the managers, so what one manager changes the others see. A test
// joins with Connected, adds remote participants with Joined, acts through the managers and runs
// queued work with Tick. Two logs record the outcome: Journal takes the calls noted by the channel
// and connection services, and Events takes the callbacks that reach the caller. The callbacks
// capture this, so the scenario must stay at its address and outlive every use of them.
struct FConferenceScenario
{
    // A service must be made before those that take it, since a member not yet assigned would be
    // passed as an empty pointer. This order differs from the declaration order, which decides
    // only the order of destruction.
    FConferenceScenario()
    {
        using namespace LibRtc;
        Journal = MakeShared<TavTest::FCallJournal>();
        Pool = MakeShared<FConferencePool>();
        ClientEvents = MakeShared<TavTest::FJournalClientEventSink>();
        // The publisher, the manager and the migration manager of a content type must get the same
        // registry, or a link registered by one would not be found by the others.
        AudioLinks = MakeShared<TChannelLinkRegistry<AudioContentType>>();
        VideoLinks = MakeShared<TChannelLinkRegistry<VideoContentType>>();
        DataLinks = MakeShared<TChannelLinkRegistry<DataContentType>>();
        ChannelService = MakeShared<TavTest::FJournalChannelService>();
        // The doubles take their collaborators by assignment, so these must be in place before the
        // first call. ConnectionService gets the same Journal, which keeps the calls of both
        // services in one list, in the order they were made.
        ChannelService->Journal = Journal;
        ChannelService->EventSink = ClientEvents;
        ChannelService->AudioLinks = AudioLinks;
        ConnectionService = MakeShared<TavTest::FScriptedConnectionService>();
        ConnectionService->Journal = Journal;
        // Made ahead of Migration and Connection, which both take it.
        ConnectionEvents = MakeShared<FConnectionEventSink>(ClientEvents, Pool, ChannelService);
        Ticks = MakeShared<FTickService>();
        // Only session 1 is opened on the ticker. A conference of another session can still be run
        // through Tick, which goes to Tasks and not to Ticks.
        Ticks->InitSession(1);
        // It is given no Journal, unlike the two doubles above, so its calls are not looked for in
        // TakeCalls.
        ConferenceService = MakeShared<TavTest::FScriptedConferenceService>();
        // Must precede Connection, which takes it. The link services are filled by position:
        // video, data, audio.
        Migration = MakeShared<FMigrationManager>(
            ConnectionService, Pool, FChannelLinkServices{VideoLinks, DataLinks, AudioLinks}, ConnectionEvents,
            ClientEvents, Ticks, ChannelService, ConferenceService);
        Connection = MakeShared<FConnectionManager>(Pool, ClientEvents, ConnectionService, ConnectionEvents, Migration);
        AudioPublisher = MakeShared<FAudioChannelPublisher>(Pool, ChannelService, ConnectionService, AudioLinks);
        VideoPublisher = MakeShared<FVideoChannelPublisher>(Pool, ChannelService, ConnectionService, VideoLinks);
        DataPublisher = MakeShared<FDataChannelPublisher>(Pool, ChannelService, ConnectionService, DataLinks);
        Audio = MakeShared<FAudioChannelManager>(Pool, ChannelService, AudioLinks);
        Frames = MakeShared<FVideoFrameFactory>();
        Video = MakeShared<FVideoChannelManager>(Pool, ChannelService, VideoLinks, Frames);
        Data = MakeShared<FDataChannelManager>(Pool, ChannelService, ConnectionService, ClientEvents, DataLinks);
        // Takes the Pool alone, so a tick reaches conferences through the pool, and one deleted
        // from it is no longer ticked.
        Tasks = MakeShared<FConferenceTaskService>(Pool);
    }

    // As a session's shutdown does: every conference leaves the pool, with the tasks it still holds.
    ~FConferenceScenario()
    {
        // The destructor body runs before any member is destroyed, so the services are still whole
        // while the conferences go.
        for (const TSharedPointer<LibRtc::FConference>& Conference : Pool->GetConferences())
            Pool->DeleteConference(Conference);
        // Completions never run hold the services that made them.
        ConnectionService->Held.Empty();
        // Pairs with InitSession(1) in the constructor, and comes last, once the conferences and
        // the held completions are gone.
        Ticks->ShutdownSession(1);
    }

    // The session's tick: its conferences' queued tasks.
    void Tick(uint64 Session = 1) { Tasks->ExecuteTasks(Session, 0.01f); }

    // Callbacks that note "Name" or "Name detail" in Events.
    LibRtc::FConnectEntrant Entrant(const char16_t* LocalId = u"me")
    {
        using namespace LibRtc;
        // A callback not set below keeps its default and leaves nothing in Events. Entrants can be
        // made repeatedly, and all of them append to the same log.
        FConnectEntrant Made;
        Made.LocalParticipantId = FWideString(LocalId);
        FConferenceEvents& E = Made.Events;
        // The context argument is ignored here and in the callbacks below, so with two conferences
        // the log does not tell whose event a line is.
        E.ConferenceEvents.ConferenceConnected = [this](FContextArg, const FConferenceConnectedInfo&)
        { Events.push_back("ConferenceConnected"); };
        E.ConferenceEvents.ConferenceDisconnected = [this](FContextArg) { Events.push_back("ConferenceDisconnected"); };
        // The message text is dropped: code 5 is noted as "ConferenceError 5".
        E.ConferenceEvents.ConferenceError = [this](FContextArg, int32 Code, const FWideString&)
        { Events.push_back("ConferenceError " + std::to_string(Code)); };
        E.ConferenceEvents.OnConferenceMigrationStarted =
            [this](FContextArg, const FWideString& Url, const FWideString& Room)
        { Events.push_back("MigrationStarted " + Narrow(Url) + " " + Narrow(Room)); };
        E.ConferenceEvents.OnConferenceMigrationFinished = [this](FContextArg, int32 Code)
        { Events.push_back("MigrationFinished " + std::to_string(Code)); };
        // The answer goes back through the bAccept reference. It is read from the scenario when
        // the callback fires, so a test can change it after connecting.
        E.ConferenceEvents.OnConferenceForceReconnectRequested = [this](FContextArg, bool& bAccept)
        {
            bAccept = bAcceptForceReconnect;
            Events.push_back("ForceReconnectRequested");
        };
        // Notes one line for each participant, so a batch of two gives two lines and an empty
        // batch none.
        E.ParticipantEvents.ParticipantsConnected = [this](FContextArg, const TArray<FParticipantDescription>& Joined)
        {
            for (const FParticipantDescription& One : Joined)
                Events.push_back("ParticipantsConnected " + Narrow(One.ParticipantId));
        };
        E.ParticipantEvents.ParticipantsDisconnected = [this](FContextArg, const TArray<FWideString>& Left)
        {
            for (const FWideString& One : Left)
                Events.push_back("ParticipantsDisconnected " + Narrow(One));
        };
        E.AudioChannelEvents.OwnAudioFailed = [this](FContextArg, int32 Reason)
        { Events.push_back("OwnAudioFailed " + std::to_string(Reason)); };
        // The chain starts with a std::string because a literal and the result of the conditional
        // are both character pointers, which cannot be added.
        E.AudioChannelEvents.OwnAudioMuteStateRemotelyChanged = [this](FContextArg, bool bMuted)
        { Events.push_back(std::string("OwnAudioRemotelyMuted ") + (bMuted ? "1" : "0")); };
        E.AudioChannelEvents.ParticipantAudioFailed = [this](FContextArg, FIdText Id, int32 Code)
        { Events.push_back("ParticipantAudioFailed " + Narrow(Id) + " " + std::to_string(Code)); };
        E.DataChannelEvents.ParticipantDataFailed = [this](FContextArg, FIdText Id, int32 Code)
        { Events.push_back("ParticipantDataFailed " + Narrow(Id) + " " + std::to_string(Code)); };
        E.VideoChannelEvents.ParticipantVideoFailed = [this](FContextArg, FIdText Id, int32 Code)
        { Events.push_back("ParticipantVideoFailed " + Narrow(Id) + " " + std::to_string(Code)); };
        E.AudioChannelEvents.ParticipantAudioOpened = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantAudioOpened " + Narrow(Id)); };
        E.AudioChannelEvents.ParticipantAudioClosed = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantAudioClosed " + Narrow(Id)); };
        // Id, mute flag and reason follow in that order: "bob" muted with reason 0 gives
        // "ParticipantAudioMute bob 1 0".
        E.AudioChannelEvents.ParticipantAudioMuteStateChanged = [this](FContextArg, FIdText Id, bool bMuted,
                                                                       int32 Reason) {
            Events.push_back("ParticipantAudioMute " + Narrow(Id) + " " + (bMuted ? "1" : "0") + " " +
                             std::to_string(Reason));
        };
        E.AudioChannelEvents.PushAudioStarted = [this](FContextArg) { Events.push_back("PushAudioStarted"); };
        E.AudioChannelEvents.PushAudioStopped = [this](FContextArg) { Events.push_back("PushAudioStopped"); };
        E.AudioChannelEvents.PopAudioStarted = [this](FContextArg) { Events.push_back("PopAudioStarted"); };
        E.AudioChannelEvents.PopAudioStopped = [this](FContextArg) { Events.push_back("PopAudioStopped"); };
        E.DataChannelEvents.ParticipantDataOpened = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantDataOpened " + Narrow(Id)); };
        E.DataChannelEvents.ParticipantDataClosed = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantDataClosed " + Narrow(Id)); };
        E.VideoChannelEvents.ParticipantVideoOpened = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantVideoOpened " + Narrow(Id)); };
        E.VideoChannelEvents.ParticipantVideoClosed = [this](FContextArg, FIdText Id)
        { Events.push_back("ParticipantVideoClosed " + Narrow(Id)); };
        E.VideoChannelEvents.ParticipantVideoMuteStateChanged = [this](FContextArg, FIdText Id, bool bMuted,
                                                                       int32 Reason) {
            Events.push_back("ParticipantVideoMute " + Narrow(Id) + " " + (bMuted ? "1" : "0") + " " +
                             std::to_string(Reason));
        };
        // No reason comes with this one, so the line ends at the flag: "ParticipantVideoScreencast
        // bob 1".
        E.VideoChannelEvents.ParticipantVideoScreencastChanged = [this](FContextArg, FIdText Id, bool bOn)
        { Events.push_back("ParticipantVideoScreencast " + Narrow(Id) + " " + (bOn ? "1" : "0")); };
        return Made;
    }

    // A conference joined through the connection manager and the first tick.
    TSharedPointer<LibRtc::FConference> Connected(LibRtc::FConferenceContext Context = {1, 1},
                                                  LibRtc::FConnectOptions Options = {})
    {
        // EXPECT is used because ASSERT needs a function returning void. A failed connect is
        // therefore reported and the steps below still run.
        EXPECT_EQ(Connection->Connect(Context, Entrant(), Options), LibRtc::EResultCode::Success);
        // The session comes from the context, so a conference of session 2 gets its own tick. The
        // status check must follow it, as the queued tasks run only here.
        Tick(Context.SessionId);
        TSharedPointer<LibRtc::FConference> Conference = Pool->GetConference(Context);
        // The pointer is tested first, so a failed join is reported without dereferencing null.
        // The caller then receives that null pointer.
        EXPECT_TRUE(Conference && Conference->Status == LibRtc::EConferenceStatus::Involved);
        // Both logs are emptied so that a test sees only what follows the join. To check the
        // join's own events, call Connect with an Entrant directly.
        Events.clear();
        Journal->Calls.Empty();
        return Conference;
    }

    // A remote participant joined through the sink, its channels published as asked.
    TSharedPointer<LibRtc::FParticipant> Joined(const TSharedPointer<LibRtc::FConference>& Conference,
                                                const char16_t* Id, bool bAudio = true, bool bVideo = false,
                                                bool bData = false)
    {
        // Nothing is cleared here, unlike in Connected: what joining and publishing log stays
        // until TakeEvents or TakeCalls.
        TSharedPointer<LibRtc::FParticipant> Participant = MakeShared<LibRtc::FParticipant>(FWideString(Id));
        ConnectionEvents->OnParticipantConnected(Conference, Participant);
        // The participant is announced before any channel opens, and the channels follow in the
        // order audio, video, data.
        if (bAudio)
            ConnectionEvents->OnParticipantAudioOpened(Conference, Participant);
        if (bVideo)
            ConnectionEvents->OnParticipantVideoOpened(Conference, Participant);
        if (bData)
            ConnectionEvents->OnParticipantDataOpened(Conference, Participant);
        return Participant;
    }

    // The completion callback that keeps each result.
    LibRtc::FResultCompletion Keep(std::vector<int32>& Results)
    {
        // Results is captured by reference and must outlive the completion, which may run much
        // later. Each run adds one entry, so the size also shows whether a completion ran twice or
        // not at all.
        return [&Results](LibRtc::EResultCode Code) { Results.push_back(static_cast<int32>(Code)); };
    }

    // Leaves Events empty, so each event is returned once and the next call starts from there.
    std::vector<std::string> TakeEvents() { return std::exchange(Events, {}); }
    std::vector<std::string> TakeCalls()
    {
        // The journal keeps wide strings. They are narrowed, in call order, so that tests can
        // compare them with plain literals.
        std::vector<std::string> Out;
        for (const FWideString& Call : Journal->Calls)
            Out.push_back(Narrow(Call));
        Journal->Calls.Empty();
        return Out;
    }

    // Declared first and so destroyed last: a callback fired while the other members go still
    // finds it. Lines are appended without a lock, so callbacks must not run on several threads at
    // once.
    std::vector<std::string> Events;
    bool bAcceptForceReconnect = false;
    TSharedPointer<TavTest::FCallJournal> Journal;
    // Members are destroyed in reverse order, so the scenario lets go of the managers before it
    // lets go of the pool.
    TSharedPointer<LibRtc::FConferencePool> Pool;
    TSharedPointer<TavTest::FJournalClientEventSink> ClientEvents;
    TSharedPointer<LibRtc::TChannelLinkRegistry<LibRtc::AudioContentType>> AudioLinks;
    TSharedPointer<LibRtc::TChannelLinkRegistry<LibRtc::VideoContentType>> VideoLinks;
    TSharedPointer<LibRtc::TChannelLinkRegistry<LibRtc::DataContentType>> DataLinks;
    TSharedPointer<TavTest::FJournalChannelService> ChannelService;
    TSharedPointer<TavTest::FScriptedConnectionService> ConnectionService;
    TSharedPointer<LibRtc::FTickService> Ticks;
    TSharedPointer<TavTest::FScriptedConferenceService> ConferenceService;
    TSharedPointer<LibRtc::FMigrationManager> Migration;
    TSharedPointer<LibRtc::FConnectionEventSink> ConnectionEvents;
    TSharedPointer<LibRtc::FConnectionManager> Connection;
    TSharedPointer<LibRtc::FAudioChannelPublisher> AudioPublisher;
    TSharedPointer<LibRtc::FVideoChannelPublisher> VideoPublisher;
    TSharedPointer<LibRtc::FDataChannelPublisher> DataPublisher;
    TSharedPointer<LibRtc::FAudioChannelManager> Audio;
    TSharedPointer<LibRtc::FVideoFrameFactory> Frames;
    TSharedPointer<LibRtc::FVideoChannelManager> Video;
    TSharedPointer<LibRtc::FDataChannelManager> Data;
    TSharedPointer<LibRtc::FConferenceTaskService> Tasks;
};
} // namespace TavTest
