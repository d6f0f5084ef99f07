// The RTCAudio notifications through the exported functions on a platform made with RTC options: the checks of the
// six AddNotify/RemoveNotify pairs, registrations kept for a room not joined yet, the room's firing of participant
// updates (own and remote), capture and playback states and frames, the unmixed registrations and frames, and the
// device-change reports.
#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/Conference.h"
#include "Tests/Sdk/Rtc/Audio/RTCAudioClientTesting.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::HasLine;

// What one registration saw; frame kinds are called on other threads.
struct FSeen
{
    std::mutex Lock;
    std::vector<int32> Values;
    std::vector<std::string> Rooms;
    std::vector<TAV_ProductUserId> Users;
    std::vector<TAV_ProductUserId> Participants;

    void Note(const char* Room, TAV_ProductUserId User, int32 Value, TAV_ProductUserId Participant = nullptr)
    {
        const std::lock_guard Guard(Lock);
        Rooms.emplace_back(Room ? Room : "(null)");
        Users.push_back(User);
        Values.push_back(Value);
        Participants.push_back(Participant);
    }
    size_t Count()
    {
        const std::lock_guard Guard(Lock);
        return Values.size();
    }
};

class RTCAudioNotifyTest : public TavTest::FRTCAudioClientTest
{
protected:
    uint64 AddInputState(const char* Room, FSeen& Seen, int32 Version = 1, TAV_ProductUserId Who = nullptr)
    {
        const TAV_RTCAudio_AddNotifyAudioInputStateOptions Options{Version, Who ? Who : User, Room};
        return TAV_RTCAudio_AddNotifyAudioInputState(
            Audio, &Options, &Seen,
            [](const TAV_RTCAudio_AudioInputStateCallbackInfo* Info)
            { static_cast<FSeen*>(Info->ClientData)->Note(Info->RoomName, Info->LocalUserId, Info->Status); });
    }
    uint64 AddBeforeRender(const char* Room, FSeen& Seen, bool bUnmixed)
    {
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Options{1, User, Room, bUnmixed ? 1 : 0};
        return TAV_RTCAudio_AddNotifyAudioBeforeRender(
            Audio, &Options, &Seen,
            [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
            {
                Info->Buffer->Frames[0] = 7;
                static_cast<FSeen*>(Info->ClientData)
                    ->Note(Info->RoomName, Info->LocalUserId, int32(Info->Buffer->FramesCount), Info->ParticipantId);
                Info->Buffer->FramesCount = 1;
            });
    }
    // Every AddNotify of the six kinds with one options version and room name, in the order of the exports.
    std::vector<uint64> AddEveryKind(int32 Version, const char* Room, FSeen& Seen)
    {
        const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated{Version, User, Room};
        const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions Devices{Version};
        const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{Version, User, Room};
        const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions Send{Version, User, Room};
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Render{Version, User, Room, 0};
        return {
            TAV_RTCAudio_AddNotifyParticipantUpdated(Audio, &Updated, &Seen,
                                                     [](const TAV_RTCAudio_ParticipantUpdatedCallbackInfo*) {}),
            Room && *Room ? TAV_RTCAudio_AddNotifyAudioDevicesChanged(
                                Audio, &Devices, &Seen, [](const TAV_RTCAudio_AudioDevicesChangedCallbackInfo*) {})
                          : 0,
            AddInputState(Room, Seen, Version),
            TAV_RTCAudio_AddNotifyAudioOutputState(Audio, &Output, &Seen,
                                                   [](const TAV_RTCAudio_AudioOutputStateCallbackInfo*) {}),
            TAV_RTCAudio_AddNotifyAudioBeforeSend(Audio, &Send, &Seen,
                                                  [](const TAV_RTCAudio_AudioBeforeSendCallbackInfo*) {}),
            TAV_RTCAudio_AddNotifyAudioBeforeRender(Audio, &Render, &Seen,
                                                    [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo*) {}),
        };
    }
    // Ticks the platform until Done holds, at most 20 s.
    template <typename Predicate> bool TickUntil(Predicate&& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            (*Made)->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

const char* const AddNames[] = {"TAV_RTCAudio_AddNotifyParticipantUpdated", "TAV_RTCAudio_AddNotifyAudioDevicesChanged",
                                "TAV_RTCAudio_AddNotifyAudioInputState",    "TAV_RTCAudio_AddNotifyAudioOutputState",
                                "TAV_RTCAudio_AddNotifyAudioBeforeSend",    "TAV_RTCAudio_AddNotifyAudioBeforeRender"};

TEST_F(RTCAudioNotifyTest, EveryAddNotifyRefusesWithZeroAndAcceptsWithDistinctIds)
{
    FSeen Seen;
    // Version 2: 0 and the Error line naming the export.
    for (const uint64 Id : AddEveryKind(2, "room", Seen))
        EXPECT_EQ(Id, 0u);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    for (const char* Name : AddNames)
        EXPECT_TRUE(HasLine(Lines, u"Incompatible " + std::u16string(*WideFromUtf8(Name)) +
                                       u" version specified (2), expected range (1 to 1)"))
            << Name;
    // Null and empty room names, and an id the registry does not know: 0 without a line.
    for (const char* Room : {static_cast<const char*>(nullptr), ""})
    {
        const std::vector<uint64> Ids = AddEveryKind(1, Room, Seen);
        for (size_t Index = 0; Index < Ids.size(); ++Index)
        {
            if (Index != 1)
                EXPECT_EQ(Ids[Index], 0u) << AddNames[Index];
        }
    }
    int Foreign = 0;
    EXPECT_EQ(AddInputState("room", Seen, 1, reinterpret_cast<TAV_ProductUserId>(&Foreign)), 0u);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVRTC").empty());
    // Off the game thread: 0 and the thread Warning.
    uint64 OffThread = 1;
    std::thread([&] { OffThread = AddInputState("room", Seen); }).join();
    EXPECT_EQ(OffThread, 0u);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTCAudio_AddNotifyAudioInputState' in a non-game thread context."));
    // Accepted: six different non-zero ids, each room kind's added line naming its record.
    std::vector<uint64> Ids = AddEveryKind(1, "room", Seen);
    std::sort(Ids.begin(), Ids.end());
    EXPECT_NE(Ids.front(), 0u);
    EXPECT_EQ(std::unique(Ids.begin(), Ids.end()), Ids.end());
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCRoom Notification 'TAV_RTCAudio_AudioInputStateCallbackInfo' is added. NotificationId=["));
}

TEST_F(RTCAudioNotifyTest, RemoveNotifyWarnsForZeroAndForAnIdAlreadyRemoved)
{
    FSeen Seen;
    const uint64 Id = AddInputState("room", Seen);
    ASSERT_NE(Id, 0u);
    TakeCategoryTexts("LogTAVRTC");
    TAV_RTCAudio_RemoveNotifyParticipantUpdated(Audio, 0);
    std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    ASSERT_EQ(Lines.size(), 1u);
    // The room kinds' own line, without the client's prefix.
    EXPECT_EQ(Lines[0], u"Attempted to remove a handler with an invalid notification id.");
    // Off the game thread nothing is removed.
    std::thread([&] { TAV_RTCAudio_RemoveNotifyAudioInputState(Audio, Id); }).join();
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTCAudio_RemoveNotifyAudioInputState' in a non-game thread context."));
    // Another kind's remover does not find it.
    TAV_RTCAudio_RemoveNotifyAudioOutputState(Audio, Id);
    const std::u16string Failed = u"RTCClient Failed to remove notification. NotificationId=[" +
                                  std::u16string(*WideFromUtf8(std::to_string(Id).c_str())) + u"]";
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), Failed));
    TAV_RTCAudio_RemoveNotifyAudioInputState(Audio, Id);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCRoom Notification 'TAV_RTCAudio_AudioInputStateCallbackInfo' is removed."));
    // The room was never joined and holds nothing more: it is dropped.
    EXPECT_FALSE(FindRoom("room"));
    TAV_RTCAudio_RemoveNotifyAudioInputState(Audio, Id);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), Failed));
    // An unknown device-change id is ignored silently; 0 has the Warning.
    TAV_RTCAudio_RemoveNotifyAudioDevicesChanged(Audio, Id);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVRTC").empty());
    TAV_RTCAudio_RemoveNotifyAudioDevicesChanged(Audio, 0);
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"Attempted to remove a handler with an invalid notification id."));
}

TEST_F(RTCAudioNotifyTest, StatesAndParticipantUpdatesOfARoomNotJoinedYetReachTheGame)
{
    FSeen Inputs, Outputs, Updates;
    ASSERT_NE(AddInputState("Room", Inputs), 0u);
    const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{1, User, "room"};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioOutputState(
                  Audio, &Output, &Outputs,
                  [](const TAV_RTCAudio_AudioOutputStateCallbackInfo* Info)
                  { static_cast<FSeen*>(Info->ClientData)->Note(Info->RoomName, Info->LocalUserId, Info->Status); }),
              0u);
    const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated{1, User, "room"};
    ASSERT_NE(TAV_RTCAudio_AddNotifyParticipantUpdated(Audio, &Updated, &Updates,
                                                       [](const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Info)
                                                       {
                                                           static_cast<FSeen*>(Info->ClientData)
                                                               ->Note(Info->RoomName, Info->LocalUserId,
                                                                      Info->bSpeaking * 10 + Info->AudioStatus,
                                                                      Info->ParticipantId);
                                                       }),
              0u);
    const TSharedPointer<FRTCRoomParts> Parts = FindRoom("room");
    ASSERT_TRUE(Parts);
    Parts->Audio->NotifyInputState(ERecorderState::Recording);
    Parts->Audio->NotifyInputState(ERecorderState::Disconnected);
    Parts->Audio->NotifyOutputState(ERendererState::Failed);
    EXPECT_EQ(Inputs.Values, (std::vector<int32>{1, 3}));
    // The room name as the registration gave it, the registering user and the client data.
    EXPECT_EQ(Inputs.Rooms, (std::vector<std::string>{"Room", "Room"}));
    EXPECT_EQ(Inputs.Users[0], User);
    EXPECT_EQ(Outputs.Values, (std::vector<int32>{2}));

    // The local participant: speaking reported twice notifies once; a server mute reports status 3.
    LibRtc::FAudioChannelGroupEvents Events;
    Parts->Audio->BindConferenceEvents(Events);
    const LibRtc::FConferenceContext Key = Parts->State->ConferenceKey;
    Events.UserSpeaking(Key, true);
    Events.UserSpeaking(Key, true);
    Events.OwnAudioMuteStateRemotelyChanged(Key, true);
    Events.UserSpeaking(Key, false);
    EXPECT_EQ(Updates.Values, (std::vector<int32>{12, 13, 3}));
    EXPECT_EQ(Updates.Participants[0], Parts->State->LocalParticipant->Id.Handle);
}

TEST_F(RTCAudioNotifyTest, FramesReachTheListenersInPlaceAndTheirSizeChangesAreIgnored)
{
    FSeen Sent, Mixed, Unmixed;
    const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions Send{1, User, "room"};
    const uint64 SendId = TAV_RTCAudio_AddNotifyAudioBeforeSend(
        Audio, &Send, &Sent,
        [](const TAV_RTCAudio_AudioBeforeSendCallbackInfo* Info)
        {
            // Zeroing makes the user silent; the count is the stream's own.
            for (uint32 Index = 0; Index < Info->Buffer->FramesCount * Info->Buffer->Channels; ++Index)
                Info->Buffer->Frames[Index] = 0;
            static_cast<FSeen*>(Info->ClientData)
                ->Note(Info->RoomName, Info->LocalUserId, int32(Info->Buffer->SampleRate));
            Info->Buffer->FramesCount = 0;
            Info->Buffer->Frames = nullptr;
        });
    const uint64 MixedId = AddBeforeRender("room", Mixed, false);
    const uint64 UnmixedId = AddBeforeRender("room", Unmixed, true);
    ASSERT_NE(SendId, 0u);
    ASSERT_NE(MixedId, 0u);
    ASSERT_NE(UnmixedId, 0u);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCRoom Notification 'TAV_RTCAudio_AudioBeforeRenderCallbackInfo' [Unmixed] is added."));
    const TSharedPointer<FRTCRoomParts> Parts = FindRoom("room");
    ASSERT_TRUE(Parts);

    // As the capture and playback streams call them, on their own threads.
    int16 Samples[960];
    std::fill(std::begin(Samples), std::end(Samples), int16(1000));
    FRTCAudioBuffer Frame{1, Samples, 480, 48000, 2};
    std::thread(
        [&]
        {
            Parts->Audio->BeforeSendListeners.Call(Frame);
            Parts->Audio->BeforeRenderListeners.Call(Frame);
        })
        .join();
    EXPECT_EQ(Sent.Values, (std::vector<int32>{48000}));
    EXPECT_EQ(Samples[959], 0);
    EXPECT_EQ(Frame.Samples, Samples);
    EXPECT_EQ(Frame.Frames, 480u);
    // Mixed: no participant; the unmixed list is not fired by the mixed output.
    EXPECT_EQ(Mixed.Values, (std::vector<int32>{480}));
    EXPECT_EQ(Mixed.Participants[0], nullptr);
    EXPECT_EQ(Samples[0], 7);
    EXPECT_EQ(Unmixed.Count(), 0u);

    // One remover takes both kinds of AudioBeforeRender; removing the last drops the room never joined.
    TAV_RTCAudio_RemoveNotifyAudioBeforeRender(Audio, UnmixedId);
    TAV_RTCAudio_RemoveNotifyAudioBeforeRender(Audio, MixedId);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(
        HasLine(Lines, u"RTCRoom Notification 'TAV_RTCAudio_AudioBeforeRenderCallbackInfo' [Unmixed] is removed."));
    EXPECT_TRUE(HasLine(Lines, u"RTCRoom Notification 'TAV_RTCAudio_AudioBeforeRenderCallbackInfo' is removed."));
    Parts->Audio->BeforeRenderListeners.Call(Frame);
    EXPECT_EQ(Mixed.Count(), 1u);
    EXPECT_TRUE(FindRoom("room"));
    TAV_RTCAudio_RemoveNotifyAudioBeforeSend(Audio, SendId);
    EXPECT_FALSE(FindRoom("room"));
}

TEST_F(RTCAudioNotifyTest, DeviceChangesAreReportedOnceABurstSettles)
{
    const TSharedPointer<FRTCAudioClient> Client0 = Client->GetAudioClient();
    ASSERT_TRUE(Client0 && Client0->GetModule());
    EXPECT_FALSE(Client0->GetModule()->IsInitializeRequested() || Client0->GetModule()->HoldsEngine());
    int32 Reports = 0;
    const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions Options{1};
    const uint64 Id = TAV_RTCAudio_AddNotifyAudioDevicesChanged(
        Audio, &Options, &Reports,
        [](const TAV_RTCAudio_AudioDevicesChangedCallbackInfo* Info) { ++*static_cast<int32*>(Info->ClientData); });
    ASSERT_NE(Id, 0u);
    // The registration starts the engine's device watching, with no room joined.
    EXPECT_TRUE(Client0->GetModule()->IsInitializeRequested() || Client0->GetModule()->HoldsEngine());
    ASSERT_TRUE(TickUntil([&] { return Client0->GetModule()->HoldsEngine(); }));

    for (int32 Raise = 0; Raise < 3; ++Raise)
        Client0->GetObserver()->Raise();
    ASSERT_TRUE(TickUntil([&] { return Reports > 0; }));
    EXPECT_EQ(Reports, 1);
    const auto Quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < Quiet)
        (*Made)->Tick();
    EXPECT_EQ(Reports, 1);

    TAV_RTCAudio_RemoveNotifyAudioDevicesChanged(Audio, Id);
    Client0->GetObserver()->Raise();
    ASSERT_TRUE(TickUntil([&] { return !Client0->GetObserver()->IsPending(); }));
    EXPECT_EQ(Reports, 1);
}

TEST_F(RTCAudioNotifyTest, RemoteParticipantsNotifyOnceAndOnlyConnectedOnesReachTheUnmixedListeners)
{
    FSeen Updates, Unmixed;
    const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated{1, User, "room"};
    ASSERT_NE(TAV_RTCAudio_AddNotifyParticipantUpdated(Audio, &Updated, &Updates,
                                                       [](const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Info)
                                                       {
                                                           static_cast<FSeen*>(Info->ClientData)
                                                               ->Note(Info->RoomName, Info->LocalUserId,
                                                                      Info->bSpeaking * 10 + Info->AudioStatus,
                                                                      Info->ParticipantId);
                                                       }),
              0u);
    ASSERT_NE(AddBeforeRender("room", Unmixed, true), 0u);
    const TSharedPointer<FRTCRoomParts> Parts = FindRoom("room");
    ASSERT_TRUE(Parts);
    const FWideString Bob(u"00020aa1b2c3d4e5f60718293a4b5c70");
    TArray<LibRtc::FParticipantDescription> Joined;
    Joined.Add(LibRtc::FParticipantDescription{Bob, {}});
    Parts->Room->OnParticipantsConnected(Joined);
    const TAV_ProductUserId BobId = FProductUserId::FromString(Bob).Handle;
    const TSharedPointer<FRTCParticipant>* Record = Parts->State->Participants.Find(BobId);
    ASSERT_TRUE(Record);

    LibRtc::FAudioChannelGroupEvents Events;
    Parts->Audio->BindConferenceEvents(Events);
    const LibRtc::FConferenceContext Key = Parts->State->ConferenceKey;
    Events.ParticipantSpeaking(Key, Bob, true);
    Events.ParticipantSpeaking(Key, Bob, true);
    Events.ParticipantAudioMuteStateChanged(Key, Bob, false, 0);
    // While the server mutes him, his status reads 3 and his own mute changes are not notified.
    (*Record)->bAudioRemotelyMuted = true;
    Events.ParticipantAudioMuteStateChanged(Key, Bob, true, 2);
    Events.ParticipantSpeaking(Key, Bob, false);
    EXPECT_EQ(Updates.Values, (std::vector<int32>{12, 11, 3}));
    EXPECT_EQ(Updates.Participants[0], BobId);
    TakeCategoryTexts("LogTAVRTC");
    Events.ParticipantSpeaking(Key, FWideString(u"00020aa1b2c3d4e5f60718293a4b5c71"), true);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCAudio Participant not found for audio speaking."));
    EXPECT_EQ(Updates.Count(), 3u);

    // Separate frames, on the conference client's audio thread.
    int16 Samples[960] = {};
    const LibRtc::FAudioFrame Frame{Samples, 960, 48000, 2};
    std::thread(
        [&]
        {
            Events.ParticipantAudioFrame(Key, Bob, Frame);
            Events.ParticipantAudioFrame(Key, FWideString(u"00020aa1b2c3d4e5f60718293a4b5c71"), Frame);
        })
        .join();
    ASSERT_EQ(Unmixed.Count(), 1u);
    EXPECT_EQ(Unmixed.Participants[0], BobId);
    EXPECT_EQ(Unmixed.Values[0], 480);
    EXPECT_EQ(Unmixed.Rooms[0], "room");
}
} // namespace
