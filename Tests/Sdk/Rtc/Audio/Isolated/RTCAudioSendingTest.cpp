// The RTCAudio sending, receiving and volume calls through the exported functions on a platform made with RTC
// options: the checks in order with their codes, lines and completions inside the call, the volume hand-over to the
// user's rooms, SendAudio's answers by the room's recorder kind, and the positional slot that no export reaches.
#include "Core/Logging/LogCategories.h"
#include "Tests/Sdk/Rtc/Audio/RTCAudioClientTesting.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::HasLine;

// Every completion's record, copied while it is valid.
struct FDone
{
    // The vectors grow together, one entry per completion, so the same index in each describes the
    // same call, and the size of Results is the number of completions so far.
    std::vector<TAV_EResult> Results;
    std::vector<std::string> Rooms;
    std::vector<TAV_ProductUserId> Users;
    // Holds a volume or an audio status converted to float, whichever the record carries: a status
    // of 2 is read back as 2.0f.
    std::vector<float> Values;

    // Serves as the completion for the sending, sending-volume and receiving-volume calls.
    // ClientData has to be the FDone given to the call; the tests keep it on their stack, which
    // works because they expect each completion before the call returns.
    template <typename InfoType> static void Note(const InfoType* Info)
    {
        FDone* Self = static_cast<FDone*>(Info->ClientData);
        Self->Results.push_back(Info->ResultCode);
        // A std::string cannot be built from a null pointer, so a null name is stored as "(null)".
        // That also keeps a null name distinct from an empty one in the assertions.
        Self->Rooms.emplace_back(Info->RoomName ? Info->RoomName : "(null)");
        Self->Users.push_back(Info->LocalUserId);
        // Chosen at compile time for each record type: one with a Volume member takes this branch,
        // any other must have an AudioStatus.
        if constexpr (requires { Info->Volume; })
            Self->Values.push_back(Info->Volume);
        else
            Self->Values.push_back(float(Info->AudioStatus));
    }
};

// The two call helpers below take an optional user, where null stands for the fixture's own User.
// A null user id therefore cannot be sent through them.
class RTCAudioSendingTest : public TavTest::FRTCAudioClientTest
{
protected:
    // A room of the user that is not joined, made by a registration.
    TSharedPointer<FRTCRoomParts> MakeRoom(const char* Room)
    {
        // The registration's id is only checked, not kept, so the helper leaves the registration
        // in place. The check is an EXPECT because ASSERT cannot be used in a function that
        // returns a value; callers assert on the returned pointer instead.
        const TAV_RTCAudio_AddNotifyAudioInputStateOptions Options{1, User, Room};
        EXPECT_NE(TAV_RTCAudio_AddNotifyAudioInputState(Audio, &Options, nullptr,
                                                        [](const TAV_RTCAudio_AudioInputStateCallbackInfo*) {}),
                  0u);
        return FindRoom(Room);
    }
    void UpdateSending(int32 Version, const char* Room, int32 Status, FDone& Done, TAV_ProductUserId Who = nullptr)
    {
        // The options live only for this call, while Done is handed over by address and must
        // outlive the completion.
        const TAV_RTCAudio_UpdateSendingOptions Options{Version, Who ? Who : User, Room, Status};
        TAV_RTCAudio_UpdateSending(Audio, &Options, &Done, &FDone::Note<TAV_RTCAudio_UpdateSendingCallbackInfo>);
    }
    // One helper for both directions, so that a test can run the same sequence against either
    // export. The two differ in the options type, the export and the record type given to Note.
    void Volume(bool bSending, const char* Room, float Value, FDone& Done, TAV_ProductUserId Who = nullptr)
    {
        if (bSending)
        {
            const TAV_RTCAudio_UpdateSendingVolumeOptions Options{1, Who ? Who : User, Room, Value};
            TAV_RTCAudio_UpdateSendingVolume(Audio, &Options, &Done,
                                             &FDone::Note<TAV_RTCAudio_UpdateSendingVolumeCallbackInfo>);
        }
        else
        {
            const TAV_RTCAudio_UpdateReceivingVolumeOptions Options{1, Who ? Who : User, Room, Value};
            TAV_RTCAudio_UpdateReceivingVolume(Audio, &Options, &Done,
                                               &FDone::Note<TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo>);
        }
    }
};

TEST_F(RTCAudioSendingTest, UpdateSendingRefusalsCompleteInsideTheCallWithTheGivenFields)
{
    FDone Done;
    UpdateSending(2, "room", 2, Done);
    // An ASSERT, because the lines after it index the first entry of each vector.
    ASSERT_EQ(Done.Results.size(), 1u);
    EXPECT_EQ(Done.Results[0], TAV_IncompatibleVersion);
    EXPECT_EQ(Done.Rooms[0], "room");
    EXPECT_EQ(Done.Users[0], User);
    EXPECT_EQ(Done.Values[0], 2.0f);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"Incompatible TAV_RTCAudio_UpdateSending version "
                                                        u"specified (2), expected range (1 to 1)"));
    // Joined before Done is read, so the two threads never touch it at once. No room "room" exists
    // yet, so getting TAV_InvalidRequest rather than TAV_NotFound shows that the thread is checked
    // before the room is looked up.
    std::thread([&] { UpdateSending(1, "room", 1, Done); }).join();
    EXPECT_EQ(Done.Results.back(), TAV_InvalidRequest);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"Attempted to call 'TAV_RTCAudio_UpdateSending' in a "
                                                        u"non-game thread context."));
    UpdateSending(1, nullptr, 1, Done);
    EXPECT_EQ(Done.Results.back(), TAV_InvalidParameters);
    EXPECT_EQ(Done.Rooms.back(), "(null)");
    UpdateSending(1, "", 1, Done);
    EXPECT_EQ(Done.Results.back(), TAV_InvalidParameters);
    // The four counted so far are the wrong version, the wrong thread, the null name and the empty
    // name.
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateSending"), 4u);
    // No local user, then no such room: TAV_NotFound, not counted.
    UpdateSending(1, "room", 1, Done);
    EXPECT_EQ(Done.Results.back(), TAV_NotFound);
    // The registration brings the local user into being along with "other", so the next call gets
    // past the user and fails on the room name.
    ASSERT_TRUE(MakeRoom("other"));
    UpdateSending(1, "room", 1, Done);
    EXPECT_EQ(Done.Results.back(), TAV_NotFound);
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateSending"), 4u);
    // Four refusals and two lookups that found nothing: each call has completed exactly once.
    EXPECT_EQ(Done.Results.size(), 6u);
    // A room not joined: the channel records the status and completes.
    UpdateSending(1, "other", 2, Done);
    ASSERT_EQ(Done.Results.size(), 7u);
    EXPECT_EQ(Done.Results.back(), TAV_Success);
    EXPECT_EQ(Done.Values.back(), 2.0f);
}

TEST_F(RTCAudioSendingTest, VolumesAreCheckedThenGoToTheNamedRoomOrEveryRoom)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // Each pass has its own FDone and its own room, so the totals at the end of the loop body hold
    // for one direction alone.
    for (const bool bSending : {true, false})
    {
        SCOPED_TRACE(bSending ? "sending" : "receiving");
        FDone Done;
        // A user without a local user: TAV_NotFound, and none is made.
        Volume(bSending, nullptr, 10.0f, Done, Stranger);
        EXPECT_EQ(Done.Results.back(), TAV_NotFound);
        EXPECT_FALSE(Client->FindLocalUser(FProductUserId{Stranger}));
        const TSharedPointer<FRTCRoomParts> Room = MakeRoom(bSending ? "a" : "b");
        ASSERT_TRUE(Room);
        // The accepted range is 0 to 100 with both ends included, as the later calls with 100 and
        // 0 show. NaN compares false with everything, so a check written only as "below 0 or above
        // 100" would let it through.
        for (const float Bad : {-0.1f, 100.5f, NaN, 150.0f})
        {
            Volume(bSending, "a", Bad, Done);
            EXPECT_EQ(Done.Results.back(), TAV_InvalidParameters) << Bad;
        }
        // An empty name is an error, whereas a null one, used further down, means no particular
        // room.
        Volume(bSending, "", 10.0f, Done);
        EXPECT_EQ(Done.Results.back(), TAV_InvalidParameters);
        Volume(bSending, "elsewhere", 10.0f, Done);
        EXPECT_EQ(Done.Results.back(), TAV_NotFound);
        // Reads the room's volume anew at each use, input for sending and output for receiving.
        const auto Current = [&] { return bSending ? Room->Audio->GetInputVolume() : Room->Audio->GetOutputVolume(); };
        // The room was made as "a" or "b", so finding it by the capital letter shows that the
        // lookup ignores case.
        Volume(bSending, bSending ? "A" : "B", 100.0f, Done);
        EXPECT_EQ(Done.Results.back(), TAV_Success);
        EXPECT_EQ(Current(), 100.0f);
        // No room name: the user's default and every current room.
        Volume(bSending, nullptr, 0.0f, Done);
        EXPECT_EQ(Done.Results.back(), TAV_Success);
        EXPECT_EQ(Done.Rooms.back(), "(null)");
        EXPECT_EQ(Done.Values.back(), 0.0f);
        // The room stood at 100 from the named call, so reading 0 here proves that the call
        // without a name reached it.
        EXPECT_EQ(Current(), 0.0f);
        // One for the stranger, four bad values, the empty name, the unknown room, and the two
        // that succeed.
        EXPECT_EQ(Done.Results.size(), 9u);
    }
    // Four bad values and the empty name in each direction; the TAV_NotFound answers add nothing.
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateSendingVolume"), 5u);
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateReceivingVolume"), 5u);
}

TEST_F(RTCAudioSendingTest, SendAudioAnswersByTheRoomsRecorderKind)
{
    // Room for 480 frames of two channels, 480 * 2 = 960 samples, which is 10 ms at 48 kHz.
    int16 Samples[960] = {};
    TAV_RTCAudio_AudioBuffer Buffer{1, Samples, 480, 48000, 2};
    // SendAudio has no completion: its answer is the return value. Unlike the fixture's helpers,
    // this passes the user on exactly as given.
    const auto Send = [&](int32 Version, TAV_ProductUserId Who, const char* Room, const TAV_RTCAudio_AudioBuffer* With)
    {
        const TAV_RTCAudio_SendAudioOptions Options{Version, Who, Room, With};
        return TAV_RTCAudio_SendAudio(Audio, &Options);
    };
    EXPECT_EQ(Send(1, User, "room", &Buffer), TAV_NotFound);
    const TSharedPointer<FRTCRoomParts> Room = MakeRoom("room");
    ASSERT_TRUE(Room);
    // Both copies still point at or derive from the valid buffer and differ from it in one field,
    // so each refusal can only come from that field.
    TAV_RTCAudio_AudioBuffer Version2 = Buffer;
    Version2.ApiVersion = 2;
    TAV_RTCAudio_AudioBuffer NoSamples = Buffer;
    NoSamples.Frames = nullptr;
    EXPECT_EQ(Send(2, User, "room", &Buffer), TAV_IncompatibleVersion);
    EXPECT_EQ(Send(1, User, nullptr, &Buffer), TAV_InvalidParameters);
    EXPECT_EQ(Send(1, User, "", &Buffer), TAV_InvalidParameters);
    EXPECT_EQ(Send(1, User, "room", nullptr), TAV_InvalidParameters);
    EXPECT_EQ(Send(1, User, "room", &NoSamples), TAV_InvalidParameters);
    // Drops the lines logged by the refusals above, so that the next check sees only what the
    // buffer's version causes.
    TakeCategoryTexts("LogTAVRTC");
    // The options' version is right here and the buffer's is wrong. The code is the same as for
    // wrong options, so the log line is what tells the two apart.
    EXPECT_EQ(Send(1, User, "room", &Version2), TAV_IncompatibleVersion);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"Incompatible TAV_RTCAudio_AudioBuffer version "
                                                        u"specified (2), expected range (1 to 1)"));
    EXPECT_EQ(Send(1, Stranger, "room", &Buffer), TAV_NotFound);
    EXPECT_EQ(Send(1, User, "elsewhere", &Buffer), TAV_NotFound);
    // Not joined with manual input: the recorder takes no frames.
    EXPECT_EQ(Send(1, User, "room", &Buffer), TAV_InvalidState);
    // Manual input, not sending: accepted and dropped, also from another thread.
    Room->Audio->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    // Starts as a code that is not expected, so the check fails unless the thread has stored its
    // answer.
    TAV_EResult OffThread = TAV_UnexpectedError;
    std::thread([&] { OffThread = Send(1, User, "room", &Buffer); }).join();
    EXPECT_EQ(OffThread, TAV_Success);
    // SendAudio counts no invalid usage.
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_SendAudio"), 0u);
}

// Calls the export first, then the client's own method behind it, where the individual checks give
// different codes.
TEST_F(RTCAudioSendingTest, ThePositionalSlotIsCheckedButTheExportRefusesEverything)
{
    ASSERT_TRUE(MakeRoom("room"));
    TakeCategoryTexts("LogTAVRTC");
    // Version, user, room and position are all acceptable, yet the export answers
    // TAV_InvalidParameters and logs nothing.
    const TAV_RTCAudio_SetPositionOptions Valid{1, User, "room", {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(TAV_RTCAudio_SetPosition(Audio, &Valid), TAV_InvalidParameters);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVRTC").empty());
    const float Position[3] = {1.0f, 2.0f, 3.0f};
    FRTCAudioClient& Slot = *Client->GetAudioClient();
    EXPECT_EQ(Slot.SetPosition(2, User, "room", Position), TAV_IncompatibleVersion);
    EXPECT_EQ(Slot.SetPosition(1, User, nullptr, Position), TAV_InvalidParameters);
    EXPECT_EQ(Slot.SetPosition(1, User, "elsewhere", Position), TAV_NotFound);
    TAV_EResult OffThread = TAV_Success;
    std::thread([&] { OffThread = Slot.SetPosition(1, User, "room", Position); }).join();
    EXPECT_EQ(OffThread, TAV_InvalidRequest);
    // The version, the null name and the wrong thread count; the unknown room and the export's own
    // refusal do not.
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_SetPosition"), 3u);
}
TEST_F(RTCAudioSendingTest, ReceivingAndParticipantVolumeAreCheckedInOrderWithTheGivenFields)
{
    struct FSeen
    {
        std::vector<TAV_EResult> Results;
        std::vector<TAV_ProductUserId> Participants;
        std::vector<std::string> Rooms;
    };
    // Asks for audio to be enabled in every call, and the completion checks that the flag comes
    // back unchanged, on refusals too.
    const auto Receiving = [&](int32 Version, const char* Room, TAV_ProductUserId Participant, FSeen& Seen)
    {
        const TAV_RTCAudio_UpdateReceivingOptions Options{Version, User, Room, Participant, TAV_TRUE};
        TAV_RTCAudio_UpdateReceiving(Audio, &Options, &Seen,
                                     [](const TAV_RTCAudio_UpdateReceivingCallbackInfo* Info)
                                     {
                                         FSeen& Self = *static_cast<FSeen*>(Info->ClientData);
                                         Self.Results.push_back(Info->ResultCode);
                                         Self.Participants.push_back(Info->ParticipantId);
                                         Self.Rooms.emplace_back(Info->RoomName ? Info->RoomName : "(null)");
                                         EXPECT_EQ(Info->bAudioEnabled, TAV_TRUE);
                                     });
    };
    // Hides the fixture's Volume within this test; this one sets a participant's volume, with a
    // null participant meaning everyone.
    const auto Volume = [&](const char* Room, TAV_ProductUserId Participant, float Value, FSeen& Seen)
    {
        const TAV_RTCAudio_UpdateParticipantVolumeOptions Options{1, User, Room, Participant, Value};
        TAV_RTCAudio_UpdateParticipantVolume(Audio, &Options, &Seen,
                                             [](const TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo* Info)
                                             {
                                                 FSeen& Self = *static_cast<FSeen*>(Info->ClientData);
                                                 Self.Results.push_back(Info->ResultCode);
                                                 Self.Participants.push_back(Info->ParticipantId);
                                                 Self.Rooms.emplace_back(Info->RoomName ? Info->RoomName : "(null)");
                                             });
    };
    int Foreign = 0;
    // A non-null handle that is no registered id, made from a local's address and only ever passed
    // along. It is refused as a bad parameter, while Stranger is a proper id and gets as far as
    // TAV_NotFound.
    const TAV_ProductUserId Unknown = reinterpret_cast<TAV_ProductUserId>(&Foreign);
    FSeen Seen;
    // Each refusal inside the call, the given fields in the record.
    Receiving(2, "room", Stranger, Seen);
    ASSERT_EQ(Seen.Results.size(), 1u);
    EXPECT_EQ(Seen.Results[0], TAV_IncompatibleVersion);
    EXPECT_EQ(Seen.Participants[0], Stranger);
    EXPECT_EQ(Seen.Rooms[0], "room");
    std::thread([&] { Receiving(1, "room", nullptr, Seen); }).join();
    ASSERT_EQ(Seen.Results.size(), 2u);
    EXPECT_EQ(Seen.Results[1], TAV_InvalidRequest);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"Attempted to call 'TAV_RTCAudio_UpdateReceiving' in a "
                                                        u"non-game thread context."));
    Receiving(1, "room", Unknown, Seen);
    Receiving(1, nullptr, nullptr, Seen);
    Receiving(1, "", nullptr, Seen);
    // The last three are the unknown handle, the null name and the empty name. All five entries
    // count as invalid uses.
    EXPECT_EQ(Seen.Results,
              (std::vector<TAV_EResult>{TAV_IncompatibleVersion, TAV_InvalidRequest, TAV_InvalidParameters,
                                        TAV_InvalidParameters, TAV_InvalidParameters}));
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateReceiving"), 5u);
    // No such room: not found, not counted. A room not joined holds no participant.
    Receiving(1, "room", nullptr, Seen);
    EXPECT_EQ(Seen.Results.back(), TAV_NotFound);
    ASSERT_TRUE(MakeRoom("room"));
    // A null participant means the whole room, so this succeeds even with nobody in it. The
    // capital letter again finds the room made as "room".
    Receiving(1, "Room", nullptr, Seen);
    EXPECT_EQ(Seen.Results.back(), TAV_Success);
    Receiving(1, "room", Stranger, Seen);
    EXPECT_EQ(Seen.Results.back(), TAV_NotFound);
    EXPECT_EQ(Seen.Results.size(), 8u);

    FSeen Volumes;
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    for (const float Bad : {-0.1f, 100.5f, NaN, 150.0f})
        Volume("room", nullptr, Bad, Volumes);
    Volume("room", Unknown, 10.0f, Volumes);
    Volume("", nullptr, 10.0f, Volumes);
    // Four values out of range, the unknown handle and the empty name, each completed once.
    EXPECT_EQ(Volumes.Results, std::vector<TAV_EResult>(6, TAV_InvalidParameters));
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_UpdateParticipantVolume"), 6u);
    Volume("elsewhere", nullptr, 10.0f, Volumes);
    EXPECT_EQ(Volumes.Results.back(), TAV_NotFound);
    // Every participant and the room's default; a participant the room does not hold is not found.
    Volume("room", nullptr, 0.0f, Volumes);
    EXPECT_EQ(Volumes.Results.back(), TAV_Success);
    // With no participant to apply it to, the volume is still kept as the room's default.
    EXPECT_EQ(FindRoom("room")->State->ParticipantVolumes.Default, 0.0f);
    Volume("room", Stranger, 100.0f, Volumes);
    EXPECT_EQ(Volumes.Results.back(), TAV_NotFound);
    EXPECT_EQ(Volumes.Participants.back(), Stranger);
}
} // namespace
