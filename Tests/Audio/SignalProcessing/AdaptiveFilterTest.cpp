/// \file The adaptive spectrum filter: its flat start, its block bookkeeping and its reference path (a tap output
/// connected by the test, as nothing in the library connects one).
#include "Audio/SignalProcessing/AdaptiveSpectrumFilter.h"

#include "SignalProcessingTestSupport.h"

#include <cmath>
#include <complex>

namespace
{
TEST(AdaptiveSpectrumFilter, PassesFullBlocksThroughWithoutReference)
{
    for (int32 BlockSize : {128, 256, 512, 1024})
    {
        FAdaptiveSpectrumFilter Filter(0.3f, BlockSize);
        const std::vector<float> Input = TavTest::RandomSamples(size_t(BlockSize) * 3 + 96, uint32(BlockSize));
        std::vector<float> Samples = Input;
        Filter.Process(Samples.data(), int32(Samples.size()));
        for (size_t Index = 0; Index < Samples.size(); ++Index)
        {
            if (Index < size_t(BlockSize) * 3)
                ASSERT_NEAR(Samples[Index], Input[Index], 1e-5f) << BlockSize << " " << Index;
            else
                ASSERT_EQ(Samples[Index], Input[Index]) << Index; // the partial block is left as it was
        }
        EXPECT_EQ(Filter.GetStepsLeft(), 0);
    }
}

// Runs two blocks: the first always filters; the second reads the reference, equal to that block.
void RunWithReference(FAdaptiveSpectrumFilter& Filter, int32 BlockSize, const std::vector<float>& Block)
{
    TSharedPointer<FAudioTapOutput> Output(new FAudioTapOutput(7, 4096));
    FAudioTapInputList Inputs;
    Inputs.Add(Output);
    Filter.GetReference().AddPendingOutput(Output);
    std::vector<float> Samples(size_t(BlockSize) * 2);
    std::copy(Block.begin(), Block.end(), Samples.begin());
    std::copy(Block.begin(), Block.end(), Samples.begin() + BlockSize);
    Filter.Process(Samples.data(), BlockSize);
    Inputs[0].Push(Block.data(), BlockSize);
    Filter.Process(Samples.data() + BlockSize, BlockSize);
}

TEST(AdaptiveSpectrumFilter, ReferencePlansCeilOfOneOverMuSteps)
{
    for (const auto& [Mu, Steps] : {std::pair{0.3f, 4}, std::pair{1.0f, 1}, std::pair{0.25f, 4}})
    {
        FAdaptiveSpectrumFilter Filter(Mu, 128);
        RunWithReference(Filter, 128, TavTest::RandomSamples(128, 2));
        EXPECT_EQ(Filter.GetStepsLeft(), Steps) << Mu;
    }
}

TEST(AdaptiveSpectrumFilter, ReferenceEqualToTheBlockTargetsItsPowerSpectrum)
{
    const int32 B = 128, N = 256;
    FAdaptiveSpectrumFilter Filter(0.5f, B);
    const std::vector<float> Block = TavTest::RandomSamples(B, 3);
    RunWithReference(Filter, B, Block);
    const FComplexSpectrum& Target = Filter.GetTarget();
    ASSERT_EQ(Target.Num(), N);
    for (int32 Bin = 0; Bin < N; ++Bin)
    {
        std::complex<double> Sum = 0;
        for (int32 Index = 0; Index < B; ++Index)
            Sum += double(Block[Index]) * std::polar(1.0, -2 * M_PI * Bin * Index / N);
        ASSERT_NEAR(Target.Re[Bin], std::norm(Sum), 1e-3 * (1 + std::norm(Sum))) << Bin;
        ASSERT_EQ(Target.Im[Bin], 0.0f) << Bin;
    }
    // The next block takes the first step towards it: Current moved by mu of the way.
    std::vector<float> More = TavTest::RandomSamples(B, 4);
    Filter.Process(More.data(), B);
    EXPECT_EQ(Filter.GetStepsLeft(), 1);
    EXPECT_NEAR(Filter.GetCurrent().Re[0], 1.0f + (Target.Re[0] - 1.0f) * 0.5f, 1e-3f * Target.Re[0]);
}

TEST(AdaptiveSpectrumFilter, NonFiniteSamplesDoNotEscapeTheBlock)
{
    FAdaptiveSpectrumFilter Filter(0.3f, 128);
    std::vector<float> Samples = TavTest::RandomSamples(384, 5);
    Samples[200] = std::nanf("");
    Samples[300] = INFINITY;
    Filter.Process(Samples.data(), 384);
    EXPECT_TRUE(std::isfinite(Samples[0]));
}
} // namespace
