/// \file The audio channels' frame checks: the format and buffer tables with their Warning lines, quirks kept.
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Transport/RtcpAudioChannelImpl.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
class FrameChecks : public TavTest::FRtcCoreLogTest
{
};

TEST_F(FrameChecks, StreamFormatRunsEveryTest)
{
    struct FCase
    {
        int32 Rate;
        int32 Channels;
        EResultCode Result;
        int Lines;
    };
    // Lines is the number of warnings a case must log. 7900 divides into 79 samples per 10 ms but
    // is below the minimum, and 44101 does not divide: one line each. 7999 with no channels fails
    // all three tests and logs three, so the check does not stop at the first failure.
    const FCase Cases[] = {
        {48000, 2, EResultCode::Success, 0},           {8000, 1, EResultCode::Success, 0},
        {44100, 2, EResultCode::Success, 0},           {7900, 1, EResultCode::InvalidParameters, 1},
        {44101, 1, EResultCode::InvalidParameters, 1}, {48000, 0, EResultCode::InvalidParameters, 1},
        {48000, 3, EResultCode::InvalidParameters, 1}, {7999, 0, EResultCode::InvalidParameters, 3},
    };
    // Reading the lines also empties them: this drops what was logged earlier, and each count
    // below covers its own case alone.
    RtcLines();
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(RtcpAudioChannelImpl::CheckStreamFormat({Case.Rate, Case.Channels}), Case.Result) << Case.Rate;
        EXPECT_EQ(RtcLines().size(), size_t(Case.Lines)) << Case.Rate << " " << Case.Channels;
    }
    RtcpAudioChannelImpl::CheckStreamFormat({7999, 5});
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCAudio: LibRtc::RtcpAudioChannelImpl::CheckStreamFormat. The amount of samples is "
                              u"not an integer. Sample rate: 7999",
                              u"LibRTCAudio: LibRtc::RtcpAudioChannelImpl::CheckStreamFormat. The sample rate 7999 is "
                              u"below the minimum of 8000",
                              u"LibRTCAudio: LibRtc::RtcpAudioChannelImpl::CheckStreamFormat. The number of channels "
                              u"is 5, while the supported amount is either 1 or 2"}));
}

TEST_F(FrameChecks, BufferTableKeepsItsRoundingAndCap)
{
    struct FCase
    {
        int32 Count;
        int32 Rate;
        int32 Channels;
        EResultCode Result;
    };
    // The count is divided by the channels in whole numbers and compared with 10 ms of the rate:
    // 961 / 2 is 480 and passes, while 959 gives 479 and 962 gives 481. 7681 matches its rate of
    // 768100 but is over the cap of 7680.
    const FCase Cases[] = {
        {960, 48000, 2, EResultCode::Success},
        {959, 48000, 2, EResultCode::InvalidParameters},
        {961, 48000, 2, EResultCode::Success},
        {962, 48000, 2, EResultCode::InvalidParameters},
        {480, 48000, 1, EResultCode::Success},
        {160, 16000, 1, EResultCode::Success},
        {3840, 384000, 1, EResultCode::Success},
        {7680, 768000, 1, EResultCode::Success},
        {7681, 768100, 1, EResultCode::InvalidParameters},
        {0, 48000, 2, EResultCode::InvalidParameters},
        // No channels: a format the stream check refuses, which must not divide by zero here.
        {960, 48000, 0, EResultCode::InvalidParameters},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(RtcpAudioChannelImpl::CheckAudioBuffer(Case.Count, {Case.Rate, Case.Channels}), Case.Result)
            << Case.Count << " at " << Case.Rate << "/" << Case.Channels;
    RtcLines();
    // Both views claim far more samples than the arrays hold, which works because only the counts
    // matter here; a check that read the samples would run past the end.
    const int16 Samples[4] = {};
    // 3841 * 2 is 7682, over the cap. 3841 / 2 is not 480 either, yet one line is expected, so the
    // cap is tested first and ends the check.
    EXPECT_EQ(RtcpAudioChannelImpl::CheckAudioBuffer(FAudioFrame{Samples, 3841, 48000, 2}),
              EResultCode::InvalidParameters);
    int16 Room[4];
    // 958 / 2 is 479, one short of the 480 that 10 ms needs.
    EXPECT_EQ(RtcpAudioChannelImpl::CheckAudioBuffer(FSampleView{Room, 958}, FAudioFormat{48000, 2}),
              EResultCode::InvalidParameters);
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCAudio: LibRtc::RtcpAudioChannelImpl::CheckAudioBuffer. The count of samples 3841 "
                              u"multiplied by all channels 2 is under the maximum of 7680",
                              u"LibRTCAudio: LibRtc::RtcpAudioChannelImpl::CheckAudioBuffer. The count of samples 958 "
                              u"is not equal to samples for 10 ms 48000"}));
}
} // namespace
} // namespace LibRtc
