// The RTCVideo interface through its exported functions on a platform made with RTC options: the checks of each
// call, the release of every sent frame, the room video channel's gated requests against a recording conference
// face, and the received frames.
#include "Sdk/Rtc/Client/RTCVideoClient.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Time/CalendarTime.h"
#include "LibRtc/Core/TransportTypes.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Sdk/Rtc/Video/RTCVideo.h"
#include "Sdk/Rtc/Video/RTCVideoConference.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"
#include "tav_rtc.h"
#include "tav_rtcvideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

// Matches Part anywhere in a line, so callers can leave out a prefix or a trailing value such as a
// result code.
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}

// Counts each frame handle's releases; any thread.
struct FReleases
{
    // Guards the list because frames are released on whichever thread drops or refuses them, while
    // the test thread counts. Tests that read Handles directly do so once the releasing calls have
    // returned.
    std::mutex Lock;
    std::vector<void*> Handles;
    std::vector<void*> ClientData;

    // The release callback is a plain function pointer, so the recorder to write to travels as the
    // client data given at registration.
    static void Note(const TAV_RTCVideo_VideoReleaseInfo* Info)
    {
        FReleases* Self = static_cast<FReleases*>(Info->ClientData);
        const std::lock_guard Guard(Self->Lock);
        Self->Handles.push_back(Info->FrameHandle);
    }
    size_t Count()
    {
        const std::lock_guard Guard(Lock);
        return Handles.size();
    }
};

// Records what the room video channel asks of the conference client; completions are answered with Answer at once
// unless Hold is set, and pushed frames are kept until dropped.
struct FRecordingConference final : IRTCVideoConference
{
    // One preferred-quality request as the conference client would receive it, kept so that a test
    // can compare its values after the call.
    struct FQuality
    {
        FWideString Id;
        int32 Width, Height, FrameRate;
    };
    std::vector<std::u16string> Calls;
    std::vector<FQuality> Qualities;
    // A frame kept here is still in flight for the video client. Clearing the list destroys the
    // buffers, and that is what releases the frames.
    std::vector<LibRtc::VideoBuffer> Frames;
    std::vector<FRTCVideoCompletion> Held;
    // A conference-client code, not a TAV_EResult: 0 is success, and the tests set Unsupported to
    // see how a refusal is converted on its way to the game.
    int32 Answer = 0;
    bool bHold = false;

    // Without bHold the completion runs inside the request itself, so a test can read the outcome
    // as soon as the exported function returns. With bHold the test runs it later, at a moment of
    // its choosing.
    void Finish(FRTCVideoCompletion&& Completion)
    {
        if (bHold)
            Held.push_back(std::move(Completion));
        else
            Completion(Answer);
    }
    void OpenOwnChannel(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext&, bool) override
    {
        Calls.push_back(u"OpenOwnChannel");
        Finish(std::move(Completion));
    }
    void ChangeVideoMuteState(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext&, bool bMute) override
    {
        Calls.push_back(bMute ? u"Mute" : u"Unmute");
        Finish(std::move(Completion));
    }
    void Subscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext&, const FWideString&) override
    {
        Calls.push_back(u"Subscribe");
        Finish(std::move(Completion));
    }
    void Unsubscribe(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext&, const FWideString&) override
    {
        Calls.push_back(u"Unsubscribe");
        Finish(std::move(Completion));
    }
    void UpdatePreferredQuality(FRTCVideoCompletion&& Completion, const LibRtc::FConferenceContext&,
                                const FWideString& Id, int32 Width, int32 Height, int32 FrameRate) override
    {
        Calls.push_back(u"UpdatePreferredQuality");
        // Recorded before Finish, because the completion may run at once and whatever it triggers
        // should find the request already listed.
        Qualities.push_back({Id, Width, Height, FrameRate});
        Finish(std::move(Completion));
    }
    // Takes the buffer over and reports success with 0. There is no completion: the sender learns
    // that the frame is done when the buffer is released.
    int32 PushVideo(const LibRtc::FConferenceContext&, LibRtc::VideoBuffer&& Buffer) override
    {
        Frames.push_back(std::move(Buffer));
        return 0;
    }
};

// Collects the outcomes of one kind of exported call in the order its callbacks run. It fits
// callback infos that have ClientData, ResultCode and RoomName.
template <typename InfoType> struct TSeen
{
    std::vector<TAV_EResult> Results;
    std::vector<std::string> Rooms;
    static void Note(const InfoType* Info)
    {
        auto* Self = static_cast<TSeen*>(Info->ClientData);
        Self->Results.push_back(Info->ResultCode);
        // A std::string must not be built from a null pointer, so a null room name is written as a
        // visible marker that tests can compare.
        Self->Rooms.push_back(Info->RoomName ? Info->RoomName : "(null)");
    }
};
using FSendingSeen = TSeen<TAV_RTCVideo_UpdateSendingCallbackInfo>;
using FReceivingSeen = TSeen<TAV_RTCVideo_UpdateReceivingCallbackInfo>;

class RTCVideoClientTest : public TavTest::FProcessLogTest
{
protected:
    // The registry belongs to the process and may already be there from another suite; the short
    // circuit creates it only when it is not ready.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.RTCOptions = TavTest::ValidRTCOptions();
        Made = std::make_unique<TavTest::FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        const TAV_HRTC Rtc = TavExports::PlatformInterface(*Made->Platform).GetRTCInterface();
        Video = TAV_RTC_GetVideoInterface(Rtc);
        ASSERT_NE(Video, nullptr);
        // User and Peer differ only in the last digit, 6d and 6e. Tests use the same text ending
        // in 6e to add Peer to a room, and one ending in 6f for someone who is not in it.
        User = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6d").Handle;
        Peer = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6e").Handle;
        Conference = MakeShared<FRecordingConference>();
        // From here on the requests of the room video channel land in Conference, where a test can
        // inspect, hold or refuse them.
        SetRTCVideoConferenceForTesting(Conference);
        // Each test starts with this callback in place, so any frame released during it is counted
        // in Released unless the test replaces the callback.
        const TAV_RTCVideo_SetVideoReleaseCallbackOptions Release{TAV_RTCVIDEO_SETVIDEORELEASECALLBACK_API_LATEST,
                                                                  &FReleases::Note};
        ASSERT_EQ(TAV_RTCVideo_SetVideoReleaseCallback(Video, &Release, &Released), TAV_Success);
        // Throws away what the setup logged, so later searches, above all those for a line that
        // must be absent, see the test's own lines.
        TakeCategoryTexts("LogTAVRTC");
    }
    void TearDown() override
    {
        // Buffers go first, while the platform and its release callback still exist. A frame left
        // out would make the video client's shutdown wait until it gives up.
        Conference->Frames.clear();
        Conference->Held.clear();
        SetRTCVideoConferenceForTesting(nullptr);
        // The fixture's own reference to the client is dropped before the platform is destroyed,
        // so that it does not keep the client alive past it.
        Client.Reset();
        Made.reset();
        FProcessLogTest::TearDown();
    }

    // A room of the user, made by a registration of its participant updates.
    TSharedPointer<FRTCRoomParts> MakeRoom(const char* Room)
    {
        // Registering for a room's updates is enough to create the room, with no join or
        // connection. The handler does nothing and stays registered, so it runs silently beside
        // those a test adds.
        const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions Options{
            TAV_RTCVIDEO_ADDNOTIFYPARTICIPANTUPDATED_API_LATEST, User, Room};
        const TAV_NotificationId Id = TAV_RTCVideo_AddNotifyParticipantUpdated(
            Video, &Options, this, [](const TAV_RTCVideo_ParticipantUpdatedCallbackInfo*) {});
        EXPECT_NE(Id, 0u);
        // The exported call returns just a notification id, so the room's parts are looked up
        // through the client's record of the local user. Null comes back when either step finds
        // nothing, and callers assert on it.
        const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
        if (!Local)
            return nullptr;
        for (const TSharedPointer<FRTCRoomParts>& Parts : Local->SnapshotRooms())
        {
            // Room names are compared without regard to letter case, after the UTF-8 name has been
            // widened.
            if (Parts->State->RoomName.EqualsIgnoreCase(WideFromUtf8(Room)))
                return Parts;
        }
        return nullptr;
    }
    // Adds the participant through the room's own connected event, so that its lookup finds the
    // participant afterwards. The second field of the description stays empty.
    static void AddParticipant(FRTCRoomParts& Parts, const char16_t* Id)
    {
        TArray<LibRtc::FParticipantDescription> List;
        List.Add(LibRtc::FParticipantDescription{FWideString(Id), {}});
        Parts.Room->OnParticipantsConnected(List);
    }
    // ApiVersion here is the version of the options; the buffer carries its own, which is checked
    // separately. Frames are sent as User, and Room may be null to test the refusal.
    TAV_EResult Send(const char* Room, const TAV_RTCVideo_VideoBuffer& Buffer, int32 ApiVersion = 1)
    {
        const TAV_RTCVideo_SendVideoOptions Options{ApiVersion, User, Room, &Buffer};
        return TAV_RTCVideo_SendVideo(Video, &Options);
    }

    // Reads how often an exported function was counted as wrongly used. A function without a
    // counter gives 0, the same as one with no invalid use.
    uint32 InvalidUses(const char16_t* Api) const
    {
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Made->Platform);
        if (!Metrics)
            return 0;
        // The keys are compared without regard to letter case, so the pairs are walked instead of
        // looked up.
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"RTCClient") && Pair.Key.Second.EqualsIgnoreCase(Api))
                return Pair.Value.Counts[int32(EUsageOutcome::InvalidUsage)];
        }
        return 0;
    }

    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FRTCClient> Client;
    TSharedPointer<FRecordingConference> Conference;
    TAV_HRTCVideo Video = nullptr;
    TAV_ProductUserId User = nullptr;
    TAV_ProductUserId Peer = nullptr;
    // Its address is the client data of the release callback, so it must outlive the platform;
    // TearDown destroys the platform before the members go.
    FReleases Released;
};

// Static storage, because a frame carries this pointer and not a copy: the tests compare the
// address itself, also on frames that outlive the sending call.
const uint8 Pixels[16] = {};

// A well-formed version 2 buffer of 4 by 1 with rotation 90. Handle is the frame's identity: it
// comes back in the release callback, so tests pass the address of a distinct tag.
TAV_RTCVideo_VideoBuffer Frame(void* Handle, int32 FrameType = 1, int64 Timestamp = 5)
{
    return TAV_RTCVideo_VideoBuffer{2, FrameType, Pixels, 4, 1, Timestamp, 90, Handle};
}

// Each refusal must still give the frame back, or the game could not reuse its memory. The cases
// fail at different checks, from the options version to the room lookup, and each must release
// exactly one frame.
TEST_F(RTCVideoClientTest, EveryRefusedFrameIsReleasedOnceBeforeSendVideoReturns)
{
    ASSERT_TRUE(MakeRoom("room"));
    // Nothing reads these integers; their addresses serve as distinct frame handles.
    int Tags[6];
    TAV_RTCVideo_VideoBuffer NoData = Frame(&Tags[2]);
    NoData.FrameData = nullptr;
    TAV_RTCVideo_VideoBuffer Version3 = Frame(&Tags[3]);
    Version3.ApiVersion = 3;
    struct FCase
    {
        const char* What;
        const char* Room;
        TAV_RTCVideo_VideoBuffer Buffer;
        int32 ApiVersion;
        TAV_EResult Expected;
        // Null when no log line is looked for.
        const char16_t* Line;
    } Cases[] = {
        {"options version", "room", Frame(&Tags[0]), 2, TAV_IncompatibleVersion,
         u"Incompatible TAV_RTCVideo_SendVideo version specified (2), expected range (1 to 1)"},
        {"null room", nullptr, Frame(&Tags[1]), 1, TAV_InvalidParameters, nullptr},
        {"no frame data", "room", NoData, 1, TAV_InvalidParameters, nullptr},
        {"buffer version 3", "room", Version3, 1, TAV_IncompatibleVersion,
         u"Incompatible TAV_RTCVideo_VideoBuffer version specified (3), expected range (1 to 2)"},
        {"room the user lacks", "elsewhere", Frame(&Tags[4]), 1, TAV_NotFound, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const size_t Before = Released.Count();
        EXPECT_EQ(Send(Case.Room, Case.Buffer, Case.ApiVersion), Case.Expected);
        // Counted right after the call with no waiting, so the release must have happened inside
        // it. One more than before rules out both a lost and a doubled release, and makes back()
        // below valid.
        ASSERT_EQ(Released.Count(), Before + 1);
        EXPECT_EQ(Released.Handles.back(), Case.Buffer.FrameHandle);
        if (Case.Line)
            EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), Case.Line));
    }
    // A refused frame must not have been handed on as well, since it would then be released a
    // second time when the conference drops it.
    EXPECT_TRUE(Conference->Frames.empty());
    // A null buffer makes no frame and releases nothing.
    const TAV_RTCVideo_SendVideoOptions NoBuffer{1, User, "room", nullptr};
    EXPECT_EQ(TAV_RTCVideo_SendVideo(Video, &NoBuffer), TAV_InvalidParameters);
    // Still the five releases of the table, so the call without a buffer added none.
    EXPECT_EQ(Released.Count(), std::size(Cases));
    // Refused frames have to leave the in-flight count balanced too, because a shutdown waits for
    // it.
    EXPECT_EQ(Client->GetVideoClient()->GetFramesInFlight(), 0);
}

// Follows three accepted frames through the conference: their values are fixed when they are
// pushed, and their release waits until the buffer is dropped, not until the send returns.
TEST_F(RTCVideoClientTest, AcceptedFramesCarryTheirValuesAndAreReleasedWhenTheConferenceDropsThem)
{
    ASSERT_TRUE(MakeRoom("room"));
    int Tags[3];
    // Ten ticks make a microsecond, so the division brings the clock to the unit of the frame
    // timestamps. A frame sent with timestamp 0 is stamped with the current time, which must lie
    // between the two readings.
    const int64 Before = FCalendarTime::UtcNow().TickCount / 10;
    ASSERT_EQ(Send("room", Frame(&Tags[0], 7, 0)), TAV_Success);
    const int64 After = FCalendarTime::UtcNow().TickCount / 10;
    ASSERT_EQ(Send("room", Frame(&Tags[1], 2, 1234)), TAV_Success);
    // Sent from another thread: no thread check.
    std::thread([&] { EXPECT_EQ(Send("room", Frame(&Tags[2], 3)), TAV_Success); }).join();
    ASSERT_EQ(Conference->Frames.size(), 3u);
    // An accepted frame's memory still belongs to the conference here, so telling the game it is
    // free would be too early.
    EXPECT_EQ(Released.Count(), 0u);

    const LibRtc::VideoBuffer& Stamped = Conference->Frames[0];
    // Frame type 7 was sent and arrives as 0, while 2 and 3 below pass through unchanged.
    EXPECT_EQ(Stamped.FrameType, 0);
    // Microseconds since 0001-01-01 UTC: past the Unix epoch's 62,135,596,800,000,000.
    EXPECT_GT(Stamped.Timestamp, 62'135'596'800'000'000);
    EXPECT_GE(Stamped.Timestamp, Before);
    EXPECT_LE(Stamped.Timestamp, After);
    const LibRtc::VideoBuffer& Kept = Conference->Frames[1];
    EXPECT_EQ(Kept.FrameType, 2);
    EXPECT_EQ(Kept.Timestamp, 1234);
    EXPECT_EQ(Kept.Data, Pixels);
    EXPECT_EQ(Kept.Width, 4);
    EXPECT_EQ(Kept.Height, 1);
    EXPECT_EQ(Kept.Rotation, 90);
    EXPECT_EQ(Conference->Frames[2].FrameType, 3);

    // Destroying the buffers gives each frame back through the release callback, on this thread
    // and before clear returns.
    Conference->Frames.clear();
    ASSERT_EQ(Released.Count(), 3u);
    EXPECT_EQ(Released.Handles, (std::vector<void*>{&Tags[0], &Tags[1], &Tags[2]}));
    EXPECT_EQ(Client->GetVideoClient()->GetFramesInFlight(), 0);
}

TEST_F(RTCVideoClientTest, ShutdownReturnsOnlyAfterEverySentFrameWasReleased)
{
    ASSERT_TRUE(MakeRoom("room"));
    int Tag = 0;
    ASSERT_EQ(Send("room", Frame(&Tag)), TAV_Success);
    ASSERT_EQ(Conference->Frames.size(), 1u);
    // Moving the buffer out makes Held the one owner of the frame, so clearing the emptied entry
    // below releases nothing.
    LibRtc::VideoBuffer Held = std::move(Conference->Frames[0]);
    Conference->Frames.clear();

    const TSharedPointer<FRTCVideoClient> VideoClient = Client->GetVideoClient();
    std::atomic<bool> bReturned{false};
    size_t ReleasedAtReturn = 0;
    // Shutdown blocks until the frame is back, so it needs a thread of its own. Called here it
    // would hold up the very release it waits for.
    std::thread Shutdown(
        [&]
        {
            VideoClient->Shutdown();
            ReleasedAtReturn = Released.Count();
            bReturned = true;
        });
    // The frame is still out: the shutdown cannot have returned.
    EXPECT_FALSE(bReturned.load());
    // Returns the frame and lets the shutdown finish. The order matters: the join would otherwise
    // last until the shutdown gave up waiting.
    Held.Release();
    Shutdown.join();
    // Taken on the other thread directly after Shutdown returned, and readable here without a lock
    // because of the join. A value of 1 means the callback had run before the wait ended.
    EXPECT_EQ(ReleasedAtReturn, 1u);
    EXPECT_EQ(VideoClient->GetFramesInFlight(), 0);
}

TEST_F(RTCVideoClientTest, ShutdownGivesUpOnAFrameNeverReleased)
{
    ASSERT_TRUE(MakeRoom("room"));
    int Tag = 0;
    ASSERT_EQ(Send("room", Frame(&Tag)), TAV_Success);
    // Nobody can release the frame while this thread is inside the call, so it returns when the
    // wait runs out. The test therefore takes at least that long.
    Client->GetVideoClient()->Shutdown();
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCVideo Shutdown gave up waiting for sent frames"));
    // Its late release reaches no callback (it was dropped) and settles the count.
    Conference->Frames.clear();
    EXPECT_EQ(Released.Count(), 0u);
    // The count must fall even when no callback is told, so that it stays a true number of frames
    // still out.
    EXPECT_EQ(Client->GetVideoClient()->GetFramesInFlight(), 0);
}

// One thread has frames refused while this one swaps the callback's client data, so releases and
// replacements overlap. Each release must reach one of the two recorders.
TEST_F(RTCVideoClientTest, ReplacingTheReleaseCallbackWhileFramesAreReleasedLosesNone)
{
    constexpr int Frames = 2000;
    FReleases Other;
    std::atomic<bool> bDone{false};
    std::thread Sender(
        [&]
        {
            int Tag = 0;
            // The room does not exist, so each frame is refused and released inside its own call,
            // and none reaches the conference.
            for (int Index = 0; Index < Frames; ++Index)
                EXPECT_EQ(Send("nowhere", Frame(&Tag)), TAV_NotFound);
            bDone = true;
        });
    // Replacing the callback is bound to the game thread while sending is not, which decides which
    // loop runs where. Round 0 installs Other, round 1 installs Released, and so on in turn.
    for (int Round = 0; !bDone.load(); ++Round)
    {
        const TAV_RTCVideo_SetVideoReleaseCallbackOptions Release{1, &FReleases::Note};
        ASSERT_EQ(TAV_RTCVideo_SetVideoReleaseCallback(Video, &Release, Round % 2 ? &Released : &Other), TAV_Success);
    }
    Sender.join();
    // Which recorder gets a frame depends on timing; the sum does not. It must be 2000, with no
    // frame dropped between two callbacks.
    EXPECT_EQ(Released.Count() + Other.Count(), size_t(Frames));
    EXPECT_EQ(Client->GetVideoClient()->GetFramesInFlight(), 0);
}

TEST_F(RTCVideoClientTest, FrameServiceAndReleaseCallbackCallsCheckVersionAndThread)
{
    const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions V1{1};
    const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions V2{2};
    // The conference client's frame service supports none of them.
    EXPECT_EQ(TAV_RTCVideo_CreateOutgoingVideoFrameFormat(Video, &V1), TAV_InvalidParameters);
    // Version 1 gets past the version check and fails because the format is not supported; version
    // 2 is stopped earlier with a result of its own.
    EXPECT_EQ(TAV_RTCVideo_CreateOutgoingVideoFrameFormat(Video, &V2), TAV_IncompatibleVersion);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCVideo_CreateOutgoingVideoFrameFormat version specified (2), expected "
                        u"range (1 to 1)"));
    const TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions Adapt{1, nullptr};
    EXPECT_EQ(TAV_RTCVideo_SetAdaptVideoFrameCallback(Video, &Adapt), TAV_InvalidParameters);
    const TAV_RTCVideo_SetVideoAllocationCallbackOptions Allocation{1, nullptr};
    EXPECT_EQ(TAV_RTCVideo_SetVideoAllocationCallback(Video, &Allocation, nullptr), TAV_InvalidParameters);

    // Both start as success, so a call that was not refused cannot look like one that was. The
    // immediate join makes them readable here.
    TAV_EResult OffThread = TAV_Success;
    TAV_EResult ReleaseOffThread = TAV_Success;
    std::thread(
        [&]
        {
            OffThread = TAV_RTCVideo_CreateOutgoingVideoFrameFormat(Video, &V1);
            const TAV_RTCVideo_SetVideoReleaseCallbackOptions None{1, nullptr};
            ReleaseOffThread = TAV_RTCVideo_SetVideoReleaseCallback(Video, &None, nullptr);
        })
        .join();
    EXPECT_EQ(OffThread, TAV_InvalidRequest);
    EXPECT_EQ(ReleaseOffThread, TAV_InvalidRequest);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTCVideo_SetVideoReleaseCallback' in a non-game thread context."));
    // The refused replacement left the callback in place: a refused frame still reaches it.
    int Tag = 0;
    EXPECT_EQ(Send("nowhere", Frame(&Tag)), TAV_NotFound);
    EXPECT_EQ(Released.Count(), 1u);
}

TEST_F(RTCVideoClientTest, UpdateSendingRecordsTheWishWhileNoVideoIsAvailable)
{
    // Available is left as the room was made, so a valid request can do no more than store the
    // wanted state and report success.
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    FSendingSeen Seen;
    const TAV_RTCVideo_UpdateSendingOptions NullRoom{1, User, nullptr, TAV_RTCVS_VideoDisabled};
    TAV_RTCVideo_UpdateSending(Video, &NullRoom, &Seen, &FSendingSeen::Note);
    const TAV_RTCVideo_UpdateSendingOptions Missing{1, User, "elsewhere", TAV_RTCVS_VideoDisabled};
    TAV_RTCVideo_UpdateSending(Video, &Missing, &Seen, &FSendingSeen::Note);
    const TAV_RTCVideo_UpdateSendingOptions Version2{2, User, "room", TAV_RTCVS_VideoDisabled};
    TAV_RTCVideo_UpdateSending(Video, &Version2, &Seen, &FSendingSeen::Note);
    const TAV_RTCVideo_UpdateSendingOptions Disable{1, User, "room", TAV_RTCVS_VideoDisabled};
    TAV_RTCVideo_UpdateSending(Video, &Disable, &Seen, &FSendingSeen::Note);
    // The results stand in call order: a null room, a room the user lacks, a wrong options
    // version, then the valid request. Each callback ran once, also for the calls that were
    // refused.
    EXPECT_EQ(Seen.Results,
              (std::vector<TAV_EResult>{TAV_InvalidParameters, TAV_NotFound, TAV_IncompatibleVersion, TAV_Success}));
    // The callback repeats the room name as it was passed, even when the call failed, so the game
    // can tell which request was answered.
    EXPECT_EQ(Seen.Rooms, (std::vector<std::string>{"(null)", "elsewhere", "room", "room"}));
    EXPECT_EQ(Parts->Video->GetSendingState(), int32(TAV_RTCVS_VideoDisabled));
    // The version and the null room were invalid uses; the room the user lacks was not.
    EXPECT_EQ(InvalidUses(u"TAV_RTCVideo_UpdateSending"), 2u);
    // Nothing was asked of the conference client, and no mute or publish was logged.
    EXPECT_TRUE(Conference->Calls.empty());
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCVideo UpdateSending. State=[VideoDisabled]"));
    EXPECT_FALSE(HasLine(Lines, u"mute state"));
    EXPECT_FALSE(HasLine(Lines, u"Publish"));
}

// Walks one own channel through open, mute, failed unmute, failure and a second open. The order of
// the steps matters, since each relies on the channel state and the conference answer left by the
// one before.
TEST_F(RTCVideoClientTest, WithVideoAllowedSendingPublishesThenMutesAndUnmutesTheOwnChannel)
{
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    std::vector<int32> Statuses;
    const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions Options{1, User, "room"};
    ASSERT_NE(TAV_RTCVideo_AddNotifyParticipantUpdated(
                  Video, &Options, &Statuses,
                  [](const TAV_RTCVideo_ParticipantUpdatedCallbackInfo* Info)
                  { static_cast<std::vector<int32>*>(Info->ClientData)->push_back(Info->VideoStatus); }),
              0u);
    // Set by hand in place of a real connection. Without Available the request would stop at
    // recording the wish, as in the test before.
    Parts->Video->Available = true;
    Parts->State->bConnected = true;
    // The conference answers at once here, so exactly one result is expected by the time the call
    // returns. The empty check keeps a failed expectation from turning into an invalid read.
    auto Sending = [&](int32 Status)
    {
        FSendingSeen Seen;
        const TAV_RTCVideo_UpdateSendingOptions Send{1, User, "room", Status};
        TAV_RTCVideo_UpdateSending(Video, &Send, &Seen, &FSendingSeen::Note);
        EXPECT_EQ(Seen.Results.size(), 1u);
        return Seen.Results.empty() ? TAV_UnexpectedError : Seen.Results[0];
    };
    // The own channel opens unmuted and the local participant becomes VideoEnabled.
    EXPECT_EQ(Sending(TAV_RTCVS_VideoEnabled), TAV_Success);
    // Opening is the whole request: no separate unmute follows it.
    EXPECT_EQ(Conference->Calls, std::vector<std::u16string>{u"OpenOwnChannel"});
    EXPECT_TRUE(Parts->State->LocalParticipant->bVideoChannelOpen);
    EXPECT_EQ(Statuses, std::vector<int32>{TAV_RTCVS_VideoEnabled});
    // Once open, other states mute it and carry the requested status; a failed unmute keeps it.
    EXPECT_EQ(Sending(TAV_RTCVS_VideoBackgroundDisabled), TAV_Success);
    // Stays in force to the end of the test, so the unmute here and the later reopening are both
    // refused.
    Conference->Answer = int32(LibRtc::EResultCode::Unsupported);
    EXPECT_NE(Sending(TAV_RTCVS_VideoEnabled), TAV_Success);
    EXPECT_EQ(Conference->Calls, (std::vector<std::u16string>{u"OpenOwnChannel", u"Mute", u"Unmute"}));
    // The failed unmute added no entry, so listeners keep the last status that really took effect.
    EXPECT_EQ(Statuses, (std::vector<int32>{TAV_RTCVS_VideoEnabled, TAV_RTCVS_VideoBackgroundDisabled}));
    // A failed channel closes it: the next enable publishes again, and a failed open reaches the game.
    Parts->Video->OnOwnChannelFailed(int32(LibRtc::EResultCode::Unsupported));
    EXPECT_FALSE(Parts->State->LocalParticipant->bVideoChannelOpen);
    EXPECT_NE(Sending(TAV_RTCVS_VideoEnabled), TAV_Success);
    EXPECT_EQ(Conference->Calls.back(), u"OpenOwnChannel");
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCVideo Failed to open own video channel. Result=["));
    // A failed open must not leave a publish marked as active.
    EXPECT_FALSE(Parts->Video->PublishActive.load());
}

TEST_F(RTCVideoClientTest, UpdateReceivingAsksForAPreferredQualityOnlyWithBothDimensionsOrAFrameRate)
{
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    AddParticipant(*Parts, u"00020aa1b2c3d4e5f60718293a4b5c6e");
    // Who selects one participant, and null addresses the whole room. The remaining values go into
    // the options unchanged.
    auto Receive = [&](TAV_ProductUserId Who, int32 On, int32 Width, int32 Height, int32 Rate)
    {
        FReceivingSeen Seen;
        const TAV_RTCVideo_UpdateReceivingOptions Options{1, User, "room", Who, On, Width, Height, Rate};
        TAV_RTCVideo_UpdateReceiving(Video, &Options, &Seen, &FReceivingSeen::Note);
        EXPECT_EQ(Seen.Results.size(), 1u);
        return Seen.Results.empty() ? TAV_UnexpectedError : Seen.Results[0];
    };
    // Without video nothing is asked, whatever the values.
    EXPECT_EQ(Receive(Peer, 1, 640, 360, 0), TAV_Success);
    EXPECT_TRUE(Conference->Calls.empty());

    Parts->Video->Available = true;
    // A request needs both dimensions or a frame rate: 640 by 0 at rate 0 asks for nothing, while
    // 0 by 0 at rate 30 does. The call succeeds either way.
    const struct
    {
        int32 Width, Height, Rate;
        bool bAsked;
    } Cases[] = {{640, 360, 0, true}, {640, 0, 0, false}, {0, 0, 30, true}, {0, 360, 0, false}, {0, 0, 0, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Width << "x" << Case.Height << "@" << Case.Rate);
        // Emptied for each case so that the count is 0 or 1. Calls is left to grow, because the
        // whole list is checked further down.
        Conference->Qualities.clear();
        EXPECT_EQ(Receive(Peer, 1, Case.Width, Case.Height, Case.Rate), TAV_Success);
        // An assertion, not an expectation, because the checks below index the first entry.
        ASSERT_EQ(Conference->Qualities.size(), Case.bAsked ? 1u : 0u);
        if (Case.bAsked)
        {
            EXPECT_EQ(Conference->Qualities[0].Width, Case.Width);
            EXPECT_EQ(Conference->Qualities[0].Height, Case.Height);
            EXPECT_EQ(Conference->Qualities[0].FrameRate, Case.Rate);
            EXPECT_TRUE(Conference->Qualities[0].Id == FWideString(u"00020aa1b2c3d4e5f60718293a4b5c6e"));
        }
    }
    // A refused request reaches the game as its converted code.
    Conference->Answer = int32(LibRtc::EResultCode::Unsupported);
    EXPECT_NE(Receive(Peer, 1, 640, 360, 0), TAV_Success);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCVideo Failed to set preferred resolution."));
    Conference->Answer = 0;

    // The participant's channel is not open: no subscription request, only the wish.
    EXPECT_EQ(Conference->Calls, std::vector<std::u16string>(Conference->Calls.size(), u"UpdatePreferredQuality"));
    // Someone not in the room is not found; a global off clears every participant's wish.
    const TAV_ProductUserId Stranger = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6f").Handle;
    // The 6f user was not added to the room, so the single-participant form has nobody to apply
    // to.
    EXPECT_EQ(Receive(Stranger, 1, 0, 0, 0), TAV_NotFound);
    EXPECT_EQ(Receive(nullptr, 0, 0, 0, 0), TAV_Success);
    // The successful requests above had turned this wish on for Peer, so a false value here comes
    // from the room-wide call.
    EXPECT_FALSE(Parts->Room->FindParticipant(FProductUserId{Peer})->bVideoReceive);
    // The room-wide call changes the room's default as well as the participants already there.
    EXPECT_FALSE(Parts->Video->ReceiveByDefault());
}

TEST_F(RTCVideoClientTest, ASubscriptionStillInFlightWhenTheChannelGoesCompletesCanceled)
{
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    AddParticipant(*Parts, u"00020aa1b2c3d4e5f60718293a4b5c6e");
    TSharedPointer<FRTCVideo> Channel = Parts->Video;
    Channel->Available = true;
    // Set by hand so that turning reception off has a subscription to end. With the channel
    // closed, as in the test before, no request would be made.
    Parts->Room->FindParticipant(FProductUserId{Peer})->bVideoChannelOpen = true;
    Conference->bHold = true;
    FReceivingSeen Seen;
    const TAV_RTCVideo_UpdateReceivingOptions Off{1, User, "room", Peer, 0, 0, 0, 0};
    TAV_RTCVideo_UpdateReceiving(Video, &Off, &Seen, &FReceivingSeen::Note);
    ASSERT_EQ(Conference->Calls, std::vector<std::u16string>{u"Unsubscribe"});
    // The game's callback must wait for the conference's answer and not run when the request is
    // merely sent.
    EXPECT_TRUE(Seen.Results.empty());
    // The room's channel goes before the conference client answers.
    Parts->State->Video.Reset();
    // The room state, the parts and the local variable each refer to the channel, and all three
    // are reset before the answer comes, so the held completion outlives what it was made for.
    Parts->Video.Reset();
    Channel.Reset();
    ASSERT_EQ(Conference->Held.size(), 1u);
    // The conference reports success with 0, yet the game must get TAV_Canceled, because the
    // channel that would have applied the change is gone. The callback still runs exactly once.
    Conference->Held[0](0);
    Conference->Held.clear();
    EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_Canceled});
}

// Sends frames in by two ways, the channel's own entry point and the conference event. The game
// sees them only from people in the room, but every frame goes back to its owner.
TEST_F(RTCVideoClientTest, ReceivedFramesReachTheGameOnlyFromParticipantsAndAreAlwaysReturned)
{
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    AddParticipant(*Parts, u"00020aa1b2c3d4e5f60718293a4b5c6e");
    struct FGot
    {
        std::vector<TAV_ProductUserId> From;
        // Copies of the buffer structure, taken during the callback. The pixel pointer in them
        // stays valid afterwards because it points to Pixels and not to memory of the frame.
        std::vector<TAV_RTCVideo_VideoBuffer> Buffers;
    } Got;
    const TAV_RTCVideo_AddNotifyVideoReceivedOptions Options{1, User, "room"};
    ASSERT_NE(TAV_RTCVideo_AddNotifyVideoReceived(Video, &Options, &Got,
                                                  [](const TAV_RTCVideo_VideoReceivedCallbackInfo* Info)
                                                  {
                                                      auto* Self = static_cast<FGot*>(Info->ClientData);
                                                      Self->From.push_back(Info->ParticipantId);
                                                      Self->Buffers.push_back(*Info->FrameBuffer);
                                                  }),
              0u);
    std::vector<uint64> Returned;
    // Builds an incoming frame whose Argument is handed to the release function, so Returned lists
    // which frames came back and in what order.
    auto Incoming = [&](uint64 Argument)
    {
        LibRtc::VideoBuffer Buffer;
        Buffer.FrameType = 2;
        Buffer.Data = Pixels;
        Buffer.Width = 8;
        Buffer.Height = 2;
        Buffer.Timestamp = 77;
        Buffer.Rotation = 3;
        Buffer.ReleaseArgument = Argument;
        Buffer.ReleaseCallable = [&Returned](uint64 Value) { Returned.push_back(Value); };
        return Buffer;
    };
    // Media threads deliver them.
    std::thread(
        [&]
        {
            // The sender ending in 6f is not in the room, so the game must not see this frame, yet
            // its memory still has to be returned.
            Parts->Video->OnVideoReceived(FWideString(u"00020aa1b2c3d4e5f60718293a4b5c6f"), Incoming(1));
            Parts->Video->OnVideoReceived(FWideString(u"00020aa1b2c3d4e5f60718293a4b5c6e"), Incoming(2));
        })
        .join();
    // Both frames were back by the time the thread ended, so delivery lasts no longer than the
    // callback. The join also makes the unlocked lists readable here.
    EXPECT_EQ(Returned, (std::vector<uint64>{1, 2}));
    ASSERT_EQ(Got.From.size(), 1u);
    EXPECT_EQ(Got.From[0], Peer);
    const TAV_RTCVideo_VideoBuffer& Buffer = Got.Buffers[0];
    EXPECT_EQ(Buffer.ApiVersion, 2);
    EXPECT_EQ(Buffer.FrameType, 2);
    EXPECT_EQ(Buffer.FrameData, Pixels);
    EXPECT_EQ(Buffer.Width, 8u);
    EXPECT_EQ(Buffer.Height, 2u);
    EXPECT_EQ(Buffer.TimestampUs, 77);
    // The rotation of the incoming frame arrives in this field, just as the 90 of a sent buffer
    // becomes its rotation.
    EXPECT_EQ(Buffer.AuxValue, 3);
    // The handle shown to the game is the frame's release argument, 2, turned into a pointer
    // value; it is an identity and must not be dereferenced.
    EXPECT_EQ(Buffer.FrameHandle, reinterpret_cast<void*>(uintptr_t(2)));

    // The conference client's frame event reaches the same path and gets its frame back once.
    LibRtc::FConferenceEvents Events = Parts->Room->BindConferenceEvents();
    int Completions = 0;
    LibRtc::FVideoFrameRecord Record;
    Record.Width = 6;
    Record.Height = 3;
    Record.FrameKind = 1;
    Record.Data = Pixels;
    // Here the frame is shared and comes with a function to call when it has been handled, in
    // place of a release argument.
    LibRtc::FParticipantVideoFrame Delivered{MakeShared<LibRtc::FVideoFrame>(std::move(Record)),
                                             [&Completions] { ++Completions; }};
    Events.VideoChannelEvents.ParticipantVideoFrame(Parts->State->ConferenceKey,
                                                    FWideString(u"00020aa1b2c3d4e5f60718293a4b5c6e"), Delivered);
    // Exactly one call: none would keep the conference client waiting for its frame, and two would
    // return it twice.
    EXPECT_EQ(Completions, 1);
    ASSERT_EQ(Got.Buffers.size(), 2u);
    EXPECT_EQ(Got.Buffers[1].Width, 6u);
    // The conference client's frame kind is converted to a frame type and not copied as it is.
    EXPECT_EQ(Got.Buffers[1].FrameType, LibRtc::FrameTypeOfKind(1));
}

TEST_F(RTCVideoClientTest, ParticipantEventsNotifyOnlyOnChange)
{
    const TSharedPointer<FRTCRoomParts> Parts = MakeRoom("room");
    ASSERT_TRUE(Parts);
    AddParticipant(*Parts, u"00020aa1b2c3d4e5f60718293a4b5c6e");
    std::vector<std::pair<int32, int32>> Seen;
    const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions Options{1, User, "room"};
    const TAV_NotificationId Id = TAV_RTCVideo_AddNotifyParticipantUpdated(
        Video, &Options, &Seen,
        [](const TAV_RTCVideo_ParticipantUpdatedCallbackInfo* Info)
        {
            static_cast<std::vector<std::pair<int32, int32>>*>(Info->ClientData)
                ->emplace_back(Info->VideoStatus, Info->VideoScreencast);
        });
    ASSERT_NE(Id, 0u);
    const FWideString PeerText(u"00020aa1b2c3d4e5f60718293a4b5c6e");
    FRTCVideo& Channel = *Parts->Video;
    // The first mute takes the status to 2 and notifies; the identical second one changes nothing
    // and stays silent.
    Channel.OnParticipantMuteChanged(PeerText, true, TAV_RTCVS_VideoDisabled);
    Channel.OnParticipantMuteChanged(PeerText, true, TAV_RTCVS_VideoDisabled);
    // Unmuted is VideoEnabled whatever status comes with it.
    Channel.OnParticipantMuteChanged(PeerText, false, TAV_RTCVS_VideoNetworkDisabled);
    Channel.OnParticipantScreencastChanged(PeerText, true);
    // Four events gave three notifications: disabled, enabled, then enabled with screencast. Each
    // one carries both values, so the screencast change repeats the current status 1.
    EXPECT_EQ(Seen, (std::vector<std::pair<int32, int32>>{{2, 0}, {1, 0}, {1, 1}}));
    // An event for someone outside the room is logged and otherwise ignored; the count of three at
    // the end shows that it notified nobody.
    Channel.OnParticipantScreencastChanged(FWideString(u"00020aa1b2c3d4e5f60718293a4b5c6f"), false);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCVideo Participant not found for video screencast changed to default. ParticipantId=["));

    // Notification id 0 marks a failed registration, so removing it is reported as invalid.
    TAV_RTCVideo_RemoveNotifyParticipantUpdated(Video, 0);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"invalid notification id."));
    // The id belongs to the participant updates, so removal through the received-video function
    // must fail and leave the registration alone.
    TAV_RTCVideo_RemoveNotifyVideoReceived(Video, Id);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCClient Failed to remove notification. NotificationId=["));
    TAV_RTCVideo_RemoveNotifyParticipantUpdated(Video, Id);
    // Turns the screencast off again, a real change that would notify a listener still registered.
    // The unchanged count proves the removal.
    Channel.OnParticipantScreencastChanged(PeerText, false);
    EXPECT_EQ(Seen.size(), 3u);
}

TEST_F(RTCVideoClientTest, TheVideoHandleIsNullForANullRtcHandleAndDiesWithThePlatform)
{
    EXPECT_EQ(TAV_RTC_GetVideoInterface(nullptr), nullptr);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAV"), u"TAV_RTC_GetVideoInterface - One or more parameters are null"));
    const TAV_HRTC Rtc = TavExports::PlatformInterface(*Made->Platform).GetRTCInterface();
    // Asking again gives the same handle, so a game may fetch it as often as it likes.
    EXPECT_EQ(TAV_RTC_GetVideoInterface(Rtc), Video);
    (*Made)->Shutdown();
    const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions V1{1};
    // A live handle also answers version 1 with TAV_InvalidParameters, because the format is
    // unsupported. The log line below is what shows that here the handle itself was refused.
    EXPECT_EQ(TAV_RTCVideo_CreateOutgoingVideoFrameFormat(Video, &V1), TAV_InvalidParameters);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAV"),
                        u"TAV_RTCVideo_CreateOutgoingVideoFrameFormat - One or more parameters are null"));
}
} // namespace
