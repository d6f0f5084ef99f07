/// \file The channel-manager core: ensure operations in order with their refusals, and the push and pop
/// primitives with their result codes, lines and allocations.
#include "RtcCoreTesting.h"

#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "Tests/Support/CountingAllocator.h"

#include "ServiceDoubles.h"

#include <gtest/gtest.h>

namespace LibRtc::ChannelManagerImpl
{

namespace
{
// Tests the functions under the channel managers without a manager or a connection. The ensure
// functions create a channel in a participant's connection record or refuse with a code. The push
// and pop functions take a channel directly, check it step by step and pass the data to its
// transport or to the service. The tests call them in the order of those checks, mending one
// obstacle at a time, so that each code is seen for its own reason. The lines are usually compared
// as one list, which also proves that the calls between them logged nothing.
class ChannelManagerCore : public TavTest::FRtcCoreLogTest
{
protected:
    // The two options decide whether video and data channels may be made. Audio has no such switch
    // here.
    TSharedPointer<FConference> MakeConference(bool bVideo, bool bData)
    {
        FConferenceOptions Options;
        Options.bVideoEnabled = bVideo;
        Options.bDataEnabled = bData;
        return FConferencePool::MakeConference(FConferenceContext{1, 1}, FWideString(u"me"), 0, Options,
                                               FAudioSettings(), FConferenceCallbacks(),
                                               MakeShared<FMessageIdSource>());
    }
    // The ensure functions return a variant of a record or a code. This gives the record, or null
    // after a refusal, so a test can assert on it directly.
    template <typename T> static TSharedPointer<FParticipantConnection> RecordOf(const T& Result)
    {
        const TSharedPointer<FParticipantConnection>* Record =
            std::get_if<TSharedPointer<FParticipantConnection>>(&Result);
        return Record ? *Record : nullptr;
    }
    // The counterpart for refusals: a result that holds a record reads as Success.
    template <typename T> static EResultCode CodeOf(const T& Result)
    {
        const EResultCode* Code = std::get_if<EResultCode>(&Result);
        return Code ? *Code : EResultCode::Success;
    }

    static constexpr const char16_t* Outgoing = u"LibRTCCore: LibRtc::ChannelManagerImpl::EnsureOutgoingConnection";
    // Stands in for the service behind the data and video pushes. Tests set its answers and read
    // how many sends reached it.
    TavTest::FJournalChannelService Service;
};
} // namespace

TEST_F(ChannelManagerCore, OutgoingAudioTwiceKeepsTheFirstChannel)
{
    const TSharedPointer<FConference> Conference = MakeConference(false, false);
    AdmitAllRtcLines();
    // Discards the lines from making the conference, so the list at the end holds only those of
    // the two ensure calls.
    RtcLines();
    const auto First = EnsureOutgoingConnection<AudioContentType>(*Conference, true);
    const TSharedPointer<FParticipantConnection> Record = RecordOf(First);
    ASSERT_TRUE(Record);
    // The returned record is the one stored on the own participant, not a copy.
    EXPECT_EQ(Record.Get(), Conference->OwnParticipant->Connection.Get());
    const TSharedPointer<FAudioChannel> Channel = Record->AudioChannel;
    ASSERT_TRUE(Channel);
    // The true passed above is the initial mute state.
    EXPECT_EQ(Channel->bMuted.load(), 1);
    // The opposite mute flag makes this a different request, but an occupied slot is refused
    // whatever the arguments.
    const auto Second = EnsureOutgoingConnection<AudioContentType>(*Conference, false);
    EXPECT_EQ(CodeOf(Second), EResultCode::ChannelAlreadyApplied);
    // The same object as before, so whoever already holds the channel is not cut off by the second
    // call.
    EXPECT_EQ(Conference->OwnParticipant->Connection->AudioChannel.Get(), Channel.Get());
    EXPECT_EQ(RtcLines(),
              (std::vector<std::u16string>{
                  u"LibRTCCore: LibRtc::ChannelManagerImpl::CreateOutgoingAudioChannel. The outgoing audio channel "
                  u"has been initialized",
                  std::u16string(Outgoing) + u". OutgoingAudioChannel is already open for publishing."}));
}

TEST_F(ChannelManagerCore, RefusalsComeBeforeAnythingIsMade)
{
    const TSharedPointer<FConference> Off = MakeConference(false, false);
    EXPECT_EQ(CodeOf(EnsureOutgoingConnection<VideoContentType>(*Off, false)), EResultCode::Unsupported);
    EXPECT_EQ(CodeOf(EnsureOutgoingConnection<DataContentType>(*Off)), EResultCode::Unsupported);
    // The option is checked before the connection record is made, so a refusal leaves no empty
    // record behind.
    EXPECT_FALSE(Off->OwnParticipant->Connection);
    // A participant outside the conference is enough, as the function works on the object it is
    // given.
    FParticipant Remote(FWideString(u"remote"));
    EXPECT_EQ(CodeOf(EnsureIncomingConnection<VideoContentType>(*Off, Remote)), EResultCode::Unsupported);
    EXPECT_EQ(CodeOf(EnsureIncomingConnection<DataContentType>(*Off, Remote)), EResultCode::Unsupported);
    EXPECT_FALSE(Remote.Connection);
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              std::u16string(Outgoing) + u". VideoChannel is not supported.",
                              std::u16string(Outgoing) + u". DataChannel is not supported.",
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::EnsureIncomingConnection. VideoChannel is not "
                              u"supported.",
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::EnsureIncomingConnection. DataChannel is not "
                              u"supported."}));

    const TSharedPointer<FConference> On = MakeConference(true, true);
    const TSharedPointer<FParticipantConnection> Own = RecordOf(EnsureOutgoingConnection<VideoContentType>(*On, false));
    ASSERT_TRUE(Own);
    // The second kind of content joins the record made for the first, so one participant has one
    // connection.
    EXPECT_EQ(RecordOf(EnsureOutgoingConnection<DataContentType>(*On)).Get(), Own.Get());
    // Each ensure call fills its own slot only, and audio was not asked for.
    EXPECT_TRUE(Own->VideoChannel && Own->DataChannel && !Own->AudioChannel);
    // Occupied slots are judged by kind: data was accepted beside video above, but a second data
    // channel is not.
    EXPECT_EQ(CodeOf(EnsureOutgoingConnection<DataContentType>(*On)), EResultCode::ChannelAlreadyApplied);
}

TEST_F(ChannelManagerCore, IncomingChannelsTakeTheParticipantsMuteFlags)
{
    const TSharedPointer<FConference> Conference = MakeConference(true, true);
    FParticipant Remote(FWideString(u"remote"));
    Remote.bAudioMuted = true;
    Remote.bVideoMuted = false;
    // Audio needs only the participant. The video call below also takes the conference, whose
    // options say whether video is allowed.
    const TSharedPointer<FParticipantConnection> Record = RecordOf(EnsureIncomingConnection<AudioContentType>(Remote));
    ASSERT_TRUE(Record);
    EXPECT_EQ(Record->AudioChannel->bMuted.load(), 1);
    EXPECT_EQ(RecordOf(EnsureIncomingConnection<VideoContentType>(*Conference, Remote)).Get(), Record.Get());
    EXPECT_EQ(Record->VideoChannel->bMuted.load(), 0);
    // The cast relies on incoming video channels being made as this derived type. A new one
    // carries no quality preference.
    EXPECT_FALSE(static_cast<FIncomingVideoChannel&>(*Record->VideoChannel).PreferredQuality);
    // No test for an occupied slot here: the new channel replaces the old.
    const FAudioChannel* Previous = Record->AudioChannel.Get();
    Remote.bAudioMuted = false;
    EnsureIncomingConnection<AudioContentType>(Remote);
    EXPECT_NE(Record->AudioChannel.Get(), Previous);
    // The flag is read when the channel is made: the replacement starts unmuted because
    // bAudioMuted was cleared just before.
    EXPECT_EQ(Record->AudioChannel->bMuted.load(), 0);
}

TEST_F(ChannelManagerCore, PushAudioFrameResults)
{
    const int16 Samples[480] = {};
    const FAudioFrame Frame{Samples, 480, 48000, 1};
    // Has no transport, as for a channel that was opened but not yet connected.
    const TSharedPointer<FAudioChannel> Detached = CreateOutgoingAudioChannel(false);
    const TSharedPointer<FAudioChannel> Attached = CreateOutgoingAudioChannel(false);
    const TSharedPointer<TavTest::FScriptedRtcpAudioChannel> Scripted =
        MakeShared<TavTest::FScriptedRtcpAudioChannel>();
    Attached->RtcpChannel.Store(Scripted);
    // Making the two channels may log, and those lines are not part of the list checked below.
    RtcLines();

    // The last argument switches the log lines on. It does not affect the returned code, as the
    // second pass below shows.
    EXPECT_EQ(PushAudioFrame(nullptr, Frame, true), EResultCode::UnknownChannel);
    EXPECT_EQ(PushAudioFrame(Detached, Frame, true), EResultCode::BrokenStreaming);
    // Either of the two mute flags is enough to stop a frame, and the test sets one at a time to
    // show it.
    Attached->bRemoteMuted = 1;
    EXPECT_EQ(PushAudioFrame(Attached, Frame, true), EResultCode::AudioMuted);
    // The mute check comes before the transport, so nothing was sent.
    EXPECT_EQ(Scripted->Pushes.load(), 0);
    Attached->bRemoteMuted = 0;
    Attached->bMuted = 1;
    EXPECT_EQ(PushAudioFrame(Attached, Frame, true), EResultCode::AudioMuted);
    Attached->bMuted = 0;
    // Unmuted and attached, the frame now gets as far as the transport, whose refusal is reported
    // with the same code as a missing transport.
    Scripted->bPushAnswer = false;
    EXPECT_EQ(PushAudioFrame(Attached, Frame, true), EResultCode::BrokenStreaming);
    // Three lines for five failed pushes: the two muted ones are silent, as muting is a normal
    // state.
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCAudio: LibRtc::ChannelManagerImpl::PushAudioFrame. No audio channel on push "
                              u"callback. Frame ignored",
                              u"LibRTCAudio: LibRtc::ChannelManagerImpl::PushAudioFrame. No RTCP audio channel on push "
                              u"callback. Frame ignored",
                              u"LibRTCAudio: LibRtc::ChannelManagerImpl::PushAudioFrame. Pushing the audio frame "
                              u"failed"}));

    // The same three failures with logging off give the same codes and no lines.
    EXPECT_EQ(PushAudioFrame(nullptr, Frame, false), EResultCode::UnknownChannel);
    EXPECT_EQ(PushAudioFrame(Detached, Frame, false), EResultCode::BrokenStreaming);
    EXPECT_EQ(PushAudioFrame(Attached, Frame, false), EResultCode::BrokenStreaming);
    EXPECT_TRUE(RtcLines().empty());

    Scripted->bPushAnswer = true;
    // Started after the setup and the failing calls, so it covers the successful push alone.
    const TavTest::FAllocationDelta Allocations;
    EXPECT_EQ(PushAudioFrame(Attached, Frame, true), EResultCode::Success);
    EXPECT_EQ(Allocations.Allocations(), 0);
}

TEST_F(ChannelManagerCore, PopAudioFrameResults)
{
    // Room for 480 samples in each of two channels.
    int16 Buffer[960];
    const TSharedPointer<FAudioChannel> Channel = CreateIncomingAudioChannel(true);
    // A value that no pop would return, so it shows whether a failing call writes to the count.
    int32 Count = -5;
    EXPECT_EQ(PopAudioFrame(nullptr, {Buffer, 960}, {48000, 2}, Count, true), EResultCode::UnknownChannel);
    EXPECT_EQ(PopAudioFrame(Channel, {Buffer, 960}, {48000, 2}, Count, true), EResultCode::BrokenStreaming);
    const TSharedPointer<TavTest::FScriptedRtcpAudioChannel> Scripted =
        MakeShared<TavTest::FScriptedRtcpAudioChannel>();
    Channel->RtcpChannel.Store(Scripted);
    // The transport is attached but has no answer, which is a failure and not a frame of zero
    // samples.
    Scripted->PopAnswer.Reset();
    EXPECT_EQ(PopAudioFrame(Channel, {Buffer, 960}, {48000, 2}, Count, true), EResultCode::BrokenStreaming);
    // None of the three failures touched the count. A caller must look at the code before using
    // it.
    EXPECT_EQ(Count, -5);
    // Two lines for three failures: the pop without an answer logs at a level not admitted yet.
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCAudio: LibRtc::ChannelManagerImpl::PopAudioFrame. No audio channel on pop "
                              u"callback. Frame ignored",
                              u"LibRTCAudio: LibRtc::ChannelManagerImpl::PopAudioFrame. No RTCP audio channel on pop "
                              u"callback. Frame ignored"}));
    // Repeating the last failure with all levels admitted brings out its line.
    AdmitAllRtcLines();
    EXPECT_EQ(PopAudioFrame(Channel, {Buffer, 960}, {48000, 2}, Count, true), EResultCode::BrokenStreaming);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCAudio: Channel is not enabled for popping audio."});

    // A muted participant's channel is popped all the same. The transport counts samples per channel, the caller
    // int16 values.
    Scripted->PopAnswer = 480;
    const TavTest::FAllocationDelta Allocations;
    EXPECT_EQ(PopAudioFrame(Channel, {Buffer, 960}, {48000, 2}, Count, true), EResultCode::Success);
    EXPECT_EQ(Allocations.Allocations(), 0);
    // The transport's 480 samples for each channel times 2 channels make 960 values.
    EXPECT_EQ(Count, 960);
}

TEST_F(ChannelManagerCore, PushDataChunkResults)
{
    const uint8 Bytes[16] = {1, 2, 3};
    const FDataSendOptions Options;
    // The result is a variant: a code on failure or the number of bytes taken. Calling std::get
    // with the wrong type throws, so it also checks which of the two came back.
    EXPECT_EQ(std::get<EResultCode>(PushDataChunk(Service, nullptr, {Bytes, 16}, Options, true)),
              EResultCode::UnknownChannel);
    TSharedPointer<FConferenceDataChannel> Detached = CreateOutgoingDataChannel();
    EXPECT_EQ(std::get<EResultCode>(PushDataChunk(Service, std::move(Detached), {Bytes, 16}, Options, true)),
              EResultCode::BrokenStreaming);
    // The channel is passed by move and is taken over even when the push fails, so the caller's
    // pointer is null afterwards.
    EXPECT_FALSE(Detached);

    const TSharedPointer<FConferenceDataChannel> Attached = CreateOutgoingDataChannel();
    Attached->RtcpChannel.Store(MakeShared<FRtcpDataChannelBase>());
    // The service's own failure code is handed through unchanged instead of being folded into
    // BrokenStreaming.
    Service.SendResult = static_cast<int32>(EResultCode::BufferIsFull);
    // Passing a fresh copy leaves Attached valid for the calls that follow.
    EXPECT_EQ(std::get<EResultCode>(
                  PushDataChunk(Service, TSharedPointer<FConferenceDataChannel>(Attached), {Bytes, 16}, Options, true)),
              EResultCode::BufferIsFull);
    // The game's bad sizes never reach the send.
    const int32 SendsBefore = Service.DataSends;
    EXPECT_EQ(std::get<EResultCode>(
                  PushDataChunk(Service, TSharedPointer<FConferenceDataChannel>(Attached), {Bytes, -1}, Options, true)),
              EResultCode::InvalidParameters);
    // A null pointer with 4 bytes is invalid. Logging is off for this call, so it adds no fifth
    // line to the list below.
    EXPECT_EQ(std::get<EResultCode>(PushDataChunk(Service, TSharedPointer<FConferenceDataChannel>(Attached),
                                                  {nullptr, 4}, Options, false)),
              EResultCode::InvalidParameters);
    EXPECT_EQ(Service.DataSends, SendsBefore);
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::PushDataChunk. No data channel on push "
                              u"callback. Chunk ignored",
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::PushDataChunk. No RTCP data channel on push "
                              u"callback. Chunk ignored",
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::PushDataChunk. Pushing the data chunk failed. "
                              u"Reason: {9001 : \"The buffer for sending is full\"}",
                              u"LibRTCCore: LibRtc::ChannelManagerImpl::PushDataChunk. The data chunk is invalid (size "
                              u"-1). Chunk ignored"}));

    Service.SendResult = 0;
    // Fewer than the 16 bytes offered, to show that the returned number is what the service took
    // and not the size of the chunk.
    Service.SendTaken = 10;
    // The copy only adds a reference. Attached keeps the channel alive after Moved has been given
    // away.
    TSharedPointer<FConferenceDataChannel> Moved = Attached;
    const TavTest::FAllocationDelta Allocations;
    EXPECT_EQ(std::get<uint64>(PushDataChunk(Service, std::move(Moved), {Bytes, 16}, Options, true)), 10u);
    // A null pointer is accepted when the size is 0. The empty chunk still goes to the service,
    // which gives its scripted 10 again.
    EXPECT_EQ(std::get<uint64>(PushDataChunk(Service, TSharedPointer<FConferenceDataChannel>(Attached), {nullptr, 0},
                                             Options, true)),
              10u);
    EXPECT_EQ(Allocations.Allocations(), 0);
    EXPECT_FALSE(Moved);
}

TEST_F(ChannelManagerCore, PushVideoFrameResults)
{
    const TSharedPointer<FVideoFrame> Frame = MakeShared<FVideoFrame>();
    EXPECT_EQ(PushVideoFrame(Service, nullptr, Frame, true), EResultCode::UnknownChannel);
    // An unmuted channel without a transport, passed as a temporary that the call takes over.
    EXPECT_EQ(PushVideoFrame(Service, CreateOutgoingVideoChannel(false), Frame, true), EResultCode::BrokenStreaming);
    // Starts muted, so once a transport is attached the mute flag is the only thing left to stop
    // the frame.
    const TSharedPointer<FVideoChannel> Channel = CreateOutgoingVideoChannel(true);
    Channel->RtcpChannel.Store(MakeShared<FRtcpVideoChannel>());
    EXPECT_EQ(PushVideoFrame(Service, TSharedPointer<FVideoChannel>(Channel), Frame, true), EResultCode::VideoMuted);
    // Covers all three refusals so far: no channel, no transport and muted.
    EXPECT_EQ(Service.VideoSends, 0);
    Channel->bMuted = 0;
    // The frame now reaches the service, and its plain false becomes BrokenStreaming.
    Service.bVideoAnswer = false;
    EXPECT_EQ(PushVideoFrame(Service, TSharedPointer<FVideoChannel>(Channel), Frame, true),
              EResultCode::BrokenStreaming);
    Service.bVideoAnswer = true;
    TSharedPointer<FVideoChannel> Moved = Channel;
    EXPECT_EQ(PushVideoFrame(Service, std::move(Moved), Frame, false), EResultCode::Success);
    // The pointer is taken over on success as well, as with data chunks.
    EXPECT_FALSE(Moved);
    // The muted push and the successful one leave no line, so three remain.
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCVideo: LibRtc::ChannelManagerImpl::PushVideoFrame. No video channel on push "
                              u"callback. Frame ignored",
                              u"LibRTCVideo: LibRtc::ChannelManagerImpl::PushVideoFrame. No RTCP video channel on push "
                              u"callback. Frame ignored",
                              u"LibRTCVideo: LibRtc::ChannelManagerImpl::PushVideoFrame. Pushing the video frame "
                              u"failed"}));
}

TEST_F(ChannelManagerCore, ChannelStateAndLinkRelease)
{
    const TSharedPointer<FAudioChannel> Channel = CreateOutgoingAudioChannel(false);
    EXPECT_FALSE(Channel->IsActive());
    // Both calls return the state from before: 0 for the first activation and 1 for the repeated
    // one.
    EXPECT_EQ(Channel->Activate(), 0);
    EXPECT_EQ(Channel->Activate(), 1);
    EXPECT_TRUE(Channel->IsActive());
    // One call undoes both activations, so this is a flag and not a counter.
    EXPECT_EQ(Channel->Deactivate(), 1);
    EXPECT_FALSE(Channel->IsActive());

    const TSharedPointer<TChannelLinkRegistry<AudioContentType>> Registry =
        MakeShared<TChannelLinkRegistry<AudioContentType>>();
    TSharedPointer<FAudioChannel> Linked = CreateOutgoingAudioChannel(false);
    TChannelLinkRegistry<AudioContentType>::FLinkValue Value;
    // The link keeps a weak pointer, so Linked stays the only owner of the channel.
    Value[0] = TSharedPointer<FChannel>(Linked);
    // The channel holds the token of its own link, which ties the link's life to the channel. A
    // strong pointer in the link would close a cycle, and neither would ever be freed.
    Linked->LinkToken = Registry->Register(0, FConferenceContext{1, 1}, FWideString(), Value);
    ASSERT_TRUE(Linked->LinkToken);
    EXPECT_EQ(Registry->Num(), 1);
    // Destroying the channel destroys its token, and that removes the link: the count falls from 1
    // to 0 with no call to the registry.
    Linked.Reset();
    EXPECT_EQ(Registry->Num(), 0);
}
} // namespace LibRtc::ChannelManagerImpl
