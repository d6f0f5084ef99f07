/// \file The uniform-partition convolution against direct time-domain convolution in double precision.
#include "SignalProcessingTestSupport.h"

#include "Support/CountingAllocator.h"

#include <cmath>
#include <limits>

namespace
{
// Checks the registered convolution factory and the algorithms it makes: accuracy, block history,
// route changes, limits, log lines and allocation. A typical test calls Make, sets responses and
// route gains, streams input through RunBlocks and compares the result with Direct by way of
// RelativeL2. The algorithm keeps its history between RunBlocks calls, so a second call on the
// same object continues the stream, although it reads its own input from the first sample again.
// Direct assumes silence before sample 0 and therefore matches only a new or reset algorithm.
class UniformPartitionConvolution : public TavTest::FSignalProcessingTest
{
protected:
    IConvolutionAlgorithmFactory* Factory()
    {
        // The registry returns an untyped pointer that is read back as IModularFeature first. The
        // second cast can then adjust from that base to the factory; going straight from void*
        // would skip the adjustment.
        void* Found = FModularFeatureRegistry::Get()->GetImplementation(GetConvolutionFactoryFeatureName(), 0);
        return Found ? static_cast<IConvolutionAlgorithmFactory*>(static_cast<IModularFeature*>(Found)) : nullptr;
    }
    FConvolutionAlgorithmPtr Make(int32 BlockSize, int32 Inputs, int32 Outputs, int32 Responses, int32 MaxLength)
    {
        return Factory()->CreateAlgorithm(
            FConvolutionSettings{false, BlockSize, Inputs, Outputs, Responses, MaxLength});
    }
};

// One path through the convolver: the input is convolved with the response, scaled by Gain and
// added to the output. Several routes may share an input, a response or an output.
struct FRoute
{
    int32 Input, Response, Output;
    float Gain;
};

// Runs Blocks blocks of the inputs through the algorithm and returns the outputs, one vector per output.
std::vector<std::vector<float>> RunBlocks(IConvolutionAlgorithm& Algorithm,
                                          const std::vector<std::vector<float>>& Inputs, int32 Blocks)
{
    // The size comes from the algorithm, not from the caller's request, because creation may
    // reduce it, as it does from 96 to 32. Each input must hold at least Blocks * B samples.
    const int32 B = Algorithm.GetBlockSize();
    std::vector<TavTest::FAlignedFloats> In, Out;
    std::vector<const float*> InPtrs;
    std::vector<float*> OutPtrs;
    // The stored pointers address the sample buffers and not the elements of In, so they stay
    // valid while the vector grows.
    for (size_t Index = 0; Index < Inputs.size(); ++Index)
        In.push_back(TavTest::MakeAlignedFloats(B)), InPtrs.push_back(In.back().get());
    std::vector<std::vector<float>> Result(Algorithm.GetOutputCount());
    for (int32 Index = 0; Index < Algorithm.GetOutputCount(); ++Index)
        Out.push_back(TavTest::MakeAlignedFloats(B)), OutPtrs.push_back(Out.back().get());
    for (int32 Block = 0; Block < Blocks; ++Block)
    {
        // Copies the next slice into the aligned buffer. With B = 16, block 2 takes samples 32 to
        // 47.
        for (size_t Index = 0; Index < Inputs.size(); ++Index)
            std::copy(Inputs[Index].begin() + Block * B, Inputs[Index].begin() + (Block + 1) * B, In[Index].get());
        Algorithm.ProcessBlock(InPtrs.data(), OutPtrs.data());
        // The outputs are appended before the next ProcessBlock call, which writes to the same
        // buffers.
        for (size_t Index = 0; Index < Result.size(); ++Index)
            Result[Index].insert(Result[Index].end(), Out[Index].get(), Out[Index].get() + B);
    }
    return Result;
}

// Sum over routes of gain times the direct convolution of input and response, first Count samples.
std::vector<double> Direct(const std::vector<std::vector<float>>& Inputs,
                           const std::vector<std::vector<float>>& Responses, const std::vector<FRoute>& Routes,
                           int32 Output, size_t Count)
{
    std::vector<double> Out(Count, 0.0);
    for (const FRoute& Route : Routes)
    {
        if (Route.Output != Output)
            continue;
        const std::vector<float>& X = Inputs[Route.Input];
        const std::vector<float>& H = Responses[Route.Response];
        for (size_t N = 0; N < Count; ++N)
        {
            // K <= N stops at the first input sample, so earlier input counts as silence.
            // Converting the gain to double first keeps the whole product in double precision.
            for (size_t K = 0; K < H.size() && K <= N; ++K)
                Out[N] += double(Route.Gain) * H[K] * X[N - K];
        }
    }
    return Out;
}

// Root of the error energy over the energy of Want, so one tolerance suits loud and quiet outputs.
// If Want is all zeros the divisor becomes 1 and the result is the absolute error. Got needs at
// least as many samples as Want.
double RelativeL2(const std::vector<float>& Got, const std::vector<double>& Want)
{
    double Error = 0, Scale = 0;
    for (size_t Index = 0; Index < Want.size(); ++Index)
    {
        Error += (Got[Index] - Want[Index]) * (Got[Index] - Want[Index]);
        Scale += Want[Index] * Want[Index];
    }
    return std::sqrt(Error / (Scale > 0 ? Scale : 1));
}

TEST_F(UniformPartitionConvolution, MatchesDirectConvolution)
{
    struct FCase
    {
        int32 BlockSize;
        std::vector<int32> ResponseLengths;
        int32 Inputs, Outputs;
        std::vector<FRoute> Routes;
    };
    // The lengths fall around block boundaries: 37 fills four blocks of 8 and part of a fifth, 63
    // is one short of a block of 64, and 129 is one more than two. The routes cover two inputs
    // summed into one output, one response fed by both inputs, and one input sent to two outputs
    // with different gains.
    const FCase Cases[] = {
        {8, {37}, 1, 1, {{0, 0, 0, 1.0f}}},
        {16, {1, 100}, 2, 1, {{0, 0, 0, 1.0f}, {1, 1, 0, -0.5f}}},
        {64, {200, 63, 129}, 2, 3, {{0, 0, 0, 1.0f}, {1, 1, 0, 0.3f}, {0, 2, 1, 2.0f}, {1, 0, 2, 0.7f}}},
        {256, {1000}, 1, 2, {{0, 0, 0, 1.0f}, {0, 0, 1, -1.25f}}},
        {1024, {3000, 1500}, 2, 1, {{0, 0, 0, 0.5f}, {1, 1, 0, 0.5f}}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.BlockSize);
        // The algorithm is created for the longest response, and the shorter ones must work within
        // the same limit.
        int32 MaxLength = 0;
        for (int32 Length : Case.ResponseLengths)
            MaxLength = std::max(MaxLength, Length);
        FConvolutionAlgorithmPtr Algorithm =
            Make(Case.BlockSize, Case.Inputs, Case.Outputs, int32(Case.ResponseLengths.size()), MaxLength);
        ASSERT_NE(Algorithm, nullptr);
        EXPECT_EQ(Algorithm->GetBlockSize(), Case.BlockSize);
        std::vector<std::vector<float>> Responses;
        for (size_t Index = 0; Index < Case.ResponseLengths.size(); ++Index)
        {
            // Responses are seeded from 100 and inputs from 7, so the two sets use different seeds
            // and every run repeats them.
            Responses.push_back(TavTest::RandomSamples(Case.ResponseLengths[Index], 100 + uint32(Index)));
            Algorithm->SetImpulseResponse(int32(Index), Responses.back().data(), int32(Responses.back().size()));
            EXPECT_EQ(Algorithm->GetImpulseResponseLength(int32(Index)), Case.ResponseLengths[Index]);
        }
        for (const FRoute& Route : Case.Routes)
        {
            Algorithm->SetRouteGain(Route.Input, Route.Response, Route.Output, Route.Gain);
            EXPECT_EQ(Algorithm->GetRouteGain(Route.Input, Route.Response, Route.Output), Route.Gain);
        }
        // Runs long enough for the longest response to overlap the input completely. For 37
        // samples in blocks of 8 that is 4 + 3 = 7 blocks, or 56 samples, so from sample 36 on
        // every tap contributes.
        const int32 Blocks = (MaxLength / Case.BlockSize) + 3;
        std::vector<std::vector<float>> Inputs;
        for (int32 Index = 0; Index < Case.Inputs; ++Index)
            Inputs.push_back(TavTest::RandomSamples(size_t(Blocks) * Case.BlockSize, 7 + uint32(Index)));
        const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, Inputs, Blocks);
        for (int32 Output = 0; Output < Case.Outputs; ++Output)
        {
            const std::vector<double> Want = Direct(Inputs, Responses, Case.Routes, Output, Got[Output].size());
            EXPECT_LT(RelativeL2(Got[Output], Want), 1e-5) << "output " << Output;
        }
    }
}

TEST_F(UniformPartitionConvolution, ProcessBlockAllocatesNothing)
{
    // A response of 1000 samples spans eight blocks of 128, so the 20 blocks below pass its full
    // length more than twice and also cover the steady state.
    FConvolutionAlgorithmPtr Algorithm = Make(128, 1, 2, 1, 1000);
    const std::vector<float> Response = TavTest::RandomSamples(1000, 3);
    Algorithm->SetImpulseResponse(0, Response.data(), 1000);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    Algorithm->SetRouteGain(0, 0, 1, 0.5f);
    TavTest::FAlignedFloats In = TavTest::MakeAlignedFloats(128), A = TavTest::MakeAlignedFloats(128),
                            B = TavTest::MakeAlignedFloats(128);
    const float* Ins[1] = {In.get()};
    float* Outs[2] = {A.get(), B.get()};
    // Counting starts here, after the algorithm, its responses, its routes and the buffers exist.
    // Anything allocated later in this test would be charged to ProcessBlock.
    const TavTest::FAllocationDelta Delta;
    for (int32 Block = 0; Block < 20; ++Block)
        Algorithm->ProcessBlock(Ins, Outs);
    EXPECT_EQ(Delta.Calls(), 0);
}

TEST_F(UniformPartitionConvolution, UnitAndDelayedImpulses)
{
    const int32 B = 32;
    // The maximum of B + 1 leaves room for an impulse at index B, the first sample past one whole
    // block.
    FConvolutionAlgorithmPtr Algorithm = Make(B, 1, 2, 2, B + 1);
    std::vector<float> Unit{1.0f};
    std::vector<float> Delay(B + 1, 0.0f);
    Delay[B] = 1.0f;
    Algorithm->SetImpulseResponse(0, Unit.data(), 1);
    Algorithm->SetImpulseResponse(1, Delay.data(), B + 1);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    Algorithm->SetRouteGain(0, 1, 1, 1.0f);
    const std::vector<float> Input = TavTest::RandomSamples(4 * B, 9);
    const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {Input}, 4);
    for (int32 Index = 0; Index < 4 * B; ++Index)
    {
        ASSERT_NEAR(Got[0][Index], Input[Index], 1e-5f) << Index;
        // The second output is the input one block late: sample 32 must equal input sample 0. The
        // first output must match the input at the same index, so the convolver may add no latency
        // of its own.
        ASSERT_NEAR(Got[1][Index], Index < B ? 0.0f : Input[Index - B], 1e-5f) << Index;
    }
}

TEST_F(UniformPartitionConvolution, GainsOfTwoSlotsAdd)
{
    const int32 B = 64;
    FConvolutionAlgorithmPtr Algorithm = Make(B, 1, 1, 2, 150);
    const std::vector<float> Response = TavTest::RandomSamples(150, 4);
    Algorithm->SetImpulseResponse(0, Response.data(), 150);
    Algorithm->SetImpulseResponse(1, Response.data(), 150);
    Algorithm->SetRouteGain(0, 0, 0, 0.5f);
    Algorithm->SetRouteGain(0, 1, 0, 0.25f);
    const std::vector<float> Input = TavTest::RandomSamples(6 * B, 5);
    const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {Input}, 6);
    // Both slots hold the same response, so by linearity the two routes equal a single one with
    // gain 0.5 + 0.25 = 0.75.
    const std::vector<double> Want = Direct({Input}, {Response}, {{0, 0, 0, 0.75f}}, 0, Got[0].size());
    EXPECT_LT(RelativeL2(Got[0], Want), 1e-5);
}

TEST_F(UniformPartitionConvolution, RemovingTheLastRouteSilencesTheNextBlock)
{
    const int32 B = 16;
    FConvolutionAlgorithmPtr Algorithm = Make(B, 1, 1, 1, 64);
    const std::vector<float> Response = TavTest::RandomSamples(64, 6);
    Algorithm->SetImpulseResponse(0, Response.data(), 64);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    const std::vector<float> Input = TavTest::RandomSamples(8 * B, 7);
    std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {Input}, 2);
    // A non-zero sample in the second block shows that the route was sounding, without which the
    // silence checked below would prove nothing.
    EXPECT_NE(Got[0][B], 0.0f);
    Algorithm->SetRouteGain(0, 0, 0, 0.0f);
    EXPECT_EQ(Algorithm->GetRouteGain(0, 0, 0), 0.0f);
    Got = RunBlocks(*Algorithm, {Input}, 1);
    // The response is four blocks long, so earlier input would still be ringing here. Exact zeros
    // mean that removing the last route drops that tail at once instead of letting it play out.
    EXPECT_EQ(Got[0], std::vector<float>(B, 0.0f));
    // NaN removes a route the same way.
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    // The route is switched on again first, so the zero read back must come from the NaN and not
    // from the earlier removal.
    Algorithm->SetRouteGain(0, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Algorithm->GetRouteGain(0, 0, 0), 0.0f);
    EXPECT_EQ(RunBlocks(*Algorithm, {Input}, 1)[0], std::vector<float>(B, 0.0f));
}

TEST_F(UniformPartitionConvolution, NewResponseLeavesFilledAccumulatorsPlayingOut)
{
    const int32 B = 16;
    FConvolutionAlgorithmPtr Algorithm = Make(B, 1, 1, 1, 3 * B);
    std::vector<float> Late(3 * B, 0.0f);
    Late[2 * B] = 1.0f; // two blocks of delay
    Algorithm->SetImpulseResponse(0, Late.data(), 3 * B);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    std::vector<float> Input(4 * B, 0.0f);
    for (int32 Index = 0; Index < B; ++Index)
        Input[Index] = float(Index + 1);
    // Only the first block, the ramp 1 to 16, is fed in; with 32 samples of delay it is due in the
    // third block of the stream.
    RunBlocks(*Algorithm, {Input}, 1);
    // The first block's contribution waits in an accumulator; a silent response does not take it back.
    const std::vector<float> Silent(1, 0.0f);
    Algorithm->SetImpulseResponse(0, Silent.data(), 1);
    const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {std::vector<float>(3 * B, 0.0f)}, 3);
    for (int32 Index = 0; Index < B; ++Index)
    {
        ASSERT_NEAR(Got[0][Index], 0.0f, 1e-5f);
        // Got starts at the stream's second block, so the third block lies at offset B. The ramp
        // must come out there at full level, though the response has been silent since before this
        // run.
        ASSERT_NEAR(Got[0][B + Index], float(Index + 1), 1e-4f) << Index;
        ASSERT_NEAR(Got[0][2 * B + Index], 0.0f, 1e-5f);
    }
}

TEST_F(UniformPartitionConvolution, ResetHistoryForgetsPastInput)
{
    const int32 B = 16;
    FConvolutionAlgorithmPtr Algorithm = Make(B, 1, 1, 1, 40);
    const std::vector<float> Response = TavTest::RandomSamples(40, 8);
    Algorithm->SetImpulseResponse(0, Response.data(), 40);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    // The response lasts two and a half blocks, so without the reset this noise would leak into
    // the first blocks of the next run.
    RunBlocks(*Algorithm, {TavTest::RandomSamples(3 * B, 9)}, 3);
    Algorithm->ResetHistory();
    const std::vector<float> Input = TavTest::RandomSamples(4 * B, 10);
    const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {Input}, 4);
    EXPECT_LT(RelativeL2(Got[0], Direct({Input}, {Response}, {{0, 0, 0, 1.0f}}, 0, 4 * B)), 1e-5);
    // The reset clears only the signal history; the response and the route gain must survive it.
    EXPECT_EQ(Algorithm->GetImpulseResponseLength(0), 40);
    EXPECT_EQ(Algorithm->GetRouteGain(0, 0, 0), 1.0f);
}

TEST_F(UniformPartitionConvolution, SettingsAndLimits)
{
    IConvolutionAlgorithmFactory* Made = Factory();
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->GetName(), Name(u"UniformPartitionConvolutionFactory"));
    EXPECT_FALSE(Made->UsesHardwareAcceleration());
    EXPECT_TRUE(Made->SupportsSettings(FConvolutionSettings{false, 8, 1, 1, 1, 10}));
    EXPECT_FALSE(Made->SupportsSettings(FConvolutionSettings{false, 96, 1, 1, 1, 10}));
    EXPECT_FALSE(Made->SupportsSettings(FConvolutionSettings{false, 0, 1, 1, 1, 10}));
    EXPECT_FALSE(Made->SupportsSettings(FConvolutionSettings{false, 64, 1, 1, 1, 0}));
    EXPECT_FALSE(Made->SupportsSettings(FConvolutionSettings{false, 64, 0, 1, 1, 10}));
    // Asking about unsupported settings must not log anything. That includes block size 1 below,
    // for which actual creation does log errors.
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Made->SupportsSettings(FConvolutionSettings{false, 1, 1, 1, 1, 10}));
    EXPECT_TRUE(Lines().empty());

    // 96 is not a power of two: the largest power of two dividing it.
    FConvolutionAlgorithmPtr From96 = Make(96, 1, 1, 1, 100);
    // Creation is more lenient than SupportsSettings, which refuses 96 above: it falls back to a
    // smaller block, so callers have to read the size back.
    ASSERT_NE(From96, nullptr);
    EXPECT_EQ(From96->GetBlockSize(), 32);
    // 8 needs 16-point transforms, which only the radix-2 FFT offers.
    FConvolutionAlgorithmPtr From8 = Make(8, 1, 1, 1, 20);
    ASSERT_NE(From8, nullptr);
    EXPECT_EQ(From8->GetBlockSize(), 8);

    // By the same doubling, block size 1 would need 2-point transforms. No FFT factory offers
    // them, so the result is null and both the FFT layer and the convolution factory log a line,
    // in that order.
    EXPECT_EQ(Make(1, 1, 1, 1, 10), nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                           u"No IFFTAlgorithmFactories can create IFFTAlgorithm for given settings.",
                           u"Failed to create uniform partition convolution algorithm due to failed FFT creation"}));
    // A ring of no partitions would turn modulo 0: refused.
    for (const FConvolutionSettings& Bad :
         {FConvolutionSettings{false, 64, 1, 1, 1, 0}, FConvolutionSettings{false, 64, 0, 1, 1, 10},
          FConvolutionSettings{false, 64, 1, 0, 1, 10}, FConvolutionSettings{false, 64, 1, 1, -1, 10}})
    {
        EXPECT_EQ(Made->CreateAlgorithm(Bad), nullptr);
        // Expecting exactly one line on each pass relies on Lines() handing over only what was
        // logged since its previous call.
        const std::vector<std::u16string> Logged = Lines();
        ASSERT_EQ(Logged.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(Logged[0].rfind(u"Failed to create uniform partition convolution algorithm: ", 0), 0u);
    }

    // Over-long response: truncated to K * B with both numbers.
    FConvolutionAlgorithmPtr Algorithm = Make(64, 1, 1, 1, 100);
    const std::vector<float> Long = TavTest::RandomSamples(300, 1);
    // The maximum of 100 takes two partitions of 64, so the cut falls at 128 samples and not at
    // 100. GetMaxImpulseResponseLength still reports the 100 that was asked for.
    Algorithm->SetImpulseResponse(0, Long.data(), 300);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{
                           u"Truncating impulse response of 300 samples to maximum length of 128 samples"});
    EXPECT_EQ(Algorithm->GetImpulseResponseLength(0), 128);
    EXPECT_EQ(Algorithm->GetMaxImpulseResponseLength(), 100);
    EXPECT_EQ(Algorithm->GetImpulseResponseCount(), 1);

    // Indices outside the counts do nothing.
    Algorithm->SetImpulseResponse(1, Long.data(), 10);
    // With one input, one response and one output, 0 is the only valid index. The setters must
    // ignore the others, and the getters must answer 0 for them.
    Algorithm->SetImpulseResponse(-1, Long.data(), 10);
    Algorithm->SetRouteGain(1, 0, 0, 1.0f);
    Algorithm->SetRouteGain(0, 0, 5, 1.0f);
    EXPECT_EQ(Algorithm->GetRouteGain(1, 0, 0), 0.0f);
    EXPECT_EQ(Algorithm->GetRouteGain(0, 0, 5), 0.0f);
    EXPECT_EQ(Algorithm->GetImpulseResponseLength(1), 0);
    EXPECT_EQ(Algorithm->GetImpulseResponseLength(-3), 0);
    // Response 0 is loaded, but the only routes set had bad indices. Silence shows that none of
    // them was redirected to a valid slot.
    const std::vector<std::vector<float>> Silent = RunBlocks(*Algorithm, {TavTest::RandomSamples(64, 2)}, 1);
    EXPECT_EQ(Silent[0], std::vector<float>(64, 0.0f));
}

TEST_F(UniformPartitionConvolution, NonFiniteSamplesStayInsideTheBuffers)
{
    FConvolutionAlgorithmPtr Algorithm = Make(32, 1, 1, 1, 64);
    std::vector<float> Response = TavTest::RandomSamples(64, 3);
    // An infinity in the response spreads through its transform, and the NaN in the input does the
    // same for its block. The output may therefore be non-finite, so no sample values are
    // compared.
    Response[5] = std::numeric_limits<float>::infinity();
    Algorithm->SetImpulseResponse(0, Response.data(), 64);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    std::vector<float> Input = TavTest::RandomSamples(4 * 32, 4);
    Input[3] = std::numeric_limits<float>::quiet_NaN();
    // This value lies below the smallest normal float, about 1.2e-38, and so puts a subnormal into
    // the input as well.
    Input[4] = 1e-42f;
    const std::vector<std::vector<float>> Got = RunBlocks(*Algorithm, {Input}, 4);
    EXPECT_EQ(Got[0].size(), 4u * 32u);
}
} // namespace
