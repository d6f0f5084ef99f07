/// \file The stream-id translators: Base64 stream ids, the reserved audio stream pool and its mapping, video off.
#include "LibRtc/Transport/StreamIdTranslator.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
// Checks how participant ids and stream ids turn into each other and which stream lists result,
// for the Base64 translators, the one with video off and the reserved pool. The translators are
// called directly, with no connection. Entries carry different numbers for audio, video and Rtx,
// so a list shows which of them it took. The pool keeps its mapping between calls, so the order of
// the steps in its test matters: before a mapping, with one, and after its replacement.
FParticipantStreamEntry MakeTranslatorEntry(const char16_t* Id, uint32 Audio, uint32 Video, uint32 Rtx)
{
    FParticipantStreamEntry Entry;
    Entry.Participant = MakeShared<FParticipant>(FWideString(Id));
    Entry.AudioSsrc = Audio;
    Entry.VideoSsrc = Video;
    Entry.RtxSsrc = Rtx;
    return Entry;
}
} // namespace

TEST(StreamIdTranslators, Base64StreamIdsBothWaysAndStreamLists)
{
    FBase64AudioStreamIdTranslator Audio;
    FBase64VideoStreamIdTranslator Video;
    // Three bytes fill exactly four Base64 characters, so there is no padding; the two bytes of
    // "u1" below end in one "=".
    EXPECT_EQ(Audio.ParticipantIdToStreamId(u"abc"), FWideString(u"YWJj"));
    EXPECT_EQ(Audio.StreamIdToParticipantId(u"YWJj"), FWideString(u"abc"));
    EXPECT_EQ(Video.ParticipantIdToStreamId(u"abc"), FWideString(u"YWJj"));
    EXPECT_EQ(Video.StreamIdToParticipantId(u"YWJj"), FWideString(u"abc"));
    // UTF-8 before Base64: "é" is C3 A9.
    EXPECT_EQ(Audio.ParticipantIdToStreamId(u"\u00e9"), FWideString(u"w6k="));

    TArray<FParticipantStreamEntry> Participants;
    Participants.Add(MakeTranslatorEntry(u"abc", 11, 21, 31));
    Participants.Add(MakeTranslatorEntry(u"u1", 12, 22, 32));
    const TArray<FStreamSsrcEntry> AudioList = Audio.MakeStreamList(Participants);
    const TArray<FStreamSsrcEntry> VideoList = Video.MakeStreamList(Participants);
    ASSERT_EQ(AudioList.Num(), 2);
    ASSERT_EQ(VideoList.Num(), 2);
    EXPECT_EQ(AudioList[0].StreamId, FWideString(u"YWJj"));
    EXPECT_EQ(AudioList[1].StreamId, FWideString(u"dTE="));
    EXPECT_EQ(AudioList[1].Ssrc, 12u);
    // Audio has no second stream, so its entry stays 0 although the participant has an Rtx number;
    // the video list carries it, here 32.
    EXPECT_EQ(AudioList[1].SecondSsrc, 0u);
    EXPECT_EQ(VideoList[1].Ssrc, 22u);
    EXPECT_EQ(VideoList[1].SecondSsrc, 32u);
}

TEST(StreamIdTranslators, VideoOffGivesNothing)
{
    FNullVideoStreamIdTranslator Video;
    TArray<FParticipantStreamEntry> Participants;
    Participants.Add(MakeTranslatorEntry(u"abc", 11, 21, 31));
    EXPECT_TRUE(Video.ParticipantIdToStreamId(u"abc").IsEmpty());
    EXPECT_TRUE(Video.StreamIdToParticipantId(u"YWJj").IsEmpty());
    EXPECT_EQ(Video.MakeStreamList(Participants).Num(), 0);
}

TEST(ReservedAudioStreamPool, NamesListAndMapping)
{
    EXPECT_EQ(FReservedAudioStreamPool::MakeReservedStreamName(1234), FWideString(u"UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ="));

    TArray<uint32> Ssrcs;
    Ssrcs.Add(1234);
    // The largest 32-bit value, which a signed number on the way would turn into -1.
    Ssrcs.Add(4294967295u);
    FReservedAudioStreamPool Pool(Ssrcs);
    const FWideString Name1234(u"UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ=");

    // Before any mapping: no look-up answers, yet every reserved stream is listed, the participants ignored.
    TArray<FParticipantStreamEntry> Participants;
    Participants.Add(MakeTranslatorEntry(u"abc", 11, 0, 0));
    EXPECT_TRUE(Pool.StreamIdToParticipantId(Name1234).IsEmpty());
    EXPECT_TRUE(Pool.ParticipantIdToStreamId(u"abc").IsEmpty());
    const TArray<FStreamSsrcEntry> List = Pool.MakeStreamList(Participants);
    ASSERT_EQ(List.Num(), 2);
    EXPECT_EQ(List[0].StreamId, Name1234);
    EXPECT_EQ(List[0].Ssrc, 1234u);
    EXPECT_EQ(List[0].SecondSsrc, 0u);
    EXPECT_EQ(List[1].Ssrc, 4294967295u);

    FReservedStreamMapping Mapping;
    Mapping.Add(1234u, FReservedStreamOwner{FWideString(u"abc"), -1});
    // Number 99 is not among the reserved streams, so its owner must not be found below, even
    // though the mapping names one.
    Mapping.Add(99u, FReservedStreamOwner{FWideString(u"ghost"), -1});
    Pool.UpdateMapping(Mapping);
    EXPECT_EQ(Pool.StreamIdToParticipantId(Name1234), FWideString(u"abc"));
    // Keys compare without regard to case.
    EXPECT_EQ(Pool.ParticipantIdToStreamId(u"ABC"), Name1234);
    EXPECT_TRUE(Pool.ParticipantIdToStreamId(u"ghost").IsEmpty());

    // A new mapping replaces the old one whole.
    FReservedStreamMapping Next;
    Next.Add(4294967295u, FReservedStreamOwner{FWideString(u"u2"), -1});
    Pool.UpdateMapping(Next);
    EXPECT_TRUE(Pool.StreamIdToParticipantId(Name1234).IsEmpty());
    EXPECT_TRUE(Pool.ParticipantIdToStreamId(u"abc").IsEmpty());
    // The id comes from the list made before any mapping: a stream's name depends on its number
    // alone, so it stays valid while owners change.
    EXPECT_EQ(Pool.StreamIdToParticipantId(List[1].StreamId), FWideString(u"u2"));
}

TEST(ReservedAudioStreamPool, StreamNumberKeys)
{
    struct FCase
    {
        const char16_t* Key;
        uint32 Expected;
    };
    // Reading stops at the first character that is no digit, and no digits at all give 0. Larger
    // values keep their low 32 bits: 4294967296 is 2^32 and leaves 0, and the 23 nines leave
    // 4135583743, where a parser that stops at its maximum would give 4294967295.
    const FCase Cases[] = {{u"1234", 1234u},
                           {u"+7x", 7u},
                           {u"abc", 0u},
                           {u"", 0u},
                           {u"-1", 4294967295u},
                           {u"4294967296", 0u},
                           {u"99999999999999999999999", 4135583743u}};
    for (const FCase& Case : Cases)
        EXPECT_EQ(ParseReservedStreamNumber(FWideString(Case.Key)), Case.Expected) << ToUtf8(FWideString(Case.Key));
}
} // namespace LibRtc
