/// \file Both real FFTs: closed forms, round trips, agreement bin by bin, unused inputs and allocation.
#include "SignalProcessingTestSupport.h"

#include "Support/CountingAllocator.h"

#include <cmath>

namespace
{
using TavTest::FAlignedFloats;
using TavTest::MakeAlignedFloats;

// Runs the two FFT implementations, looked up by factory name, against known spectra, against each
// other and back through the inverses. Tests get their transforms from Make and fill aligned
// buffers: N samples on the time side, N + 2 floats on the spectrum side, where bin k sits at 2k
// (real) and 2k + 1 (imaginary). The fixture base loads the module before each test, so the
// factories are registered when Make looks for them. Round-trip limits are wider where the radix
// transform takes part.
class FFTAlgorithms : public TavTest::FSignalProcessingTest
{
protected:
    FFFTAlgorithmPtr Make(const char16_t* Factory, int32 SizeLog2)
    {
        // The settings promise aligned arrays, which the Vector factory insists on, so buffers
        // passed to the result must come from MakeAlignedFloats. A null result is recorded but
        // does not stop the test; ask only for sizes the named factory supports.
        FFFTAlgorithmPtr Made = CreateFFTAlgorithm(FFFTSettings{SizeLog2, true, false}, Name(Factory));
        EXPECT_NE(Made, nullptr);
        return Made;
    }
    static constexpr const char16_t* Radix = u"OriginalFFT_Deprecated";
    static constexpr const char16_t* Vector = u"FVectorFFTFactory";
};

// Largest |a - b| relative to the largest |b|.
double RelativeMaxError(const float* A, const float* B, int32 Count)
{
    // The largest error is divided by the largest reference value, not element by element, so bins
    // close to zero don't inflate the result. Example: A = {0.1, 2}, B = {0, 2} gives 0.1 / 2 =
    // 0.05.
    double Error = 0, Scale = 0;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Error = std::max(Error, std::fabs(double(A[Index]) - B[Index]));
        Scale = std::max(Scale, std::fabs(double(B[Index])));
    }
    // With an all-zero reference there is nothing to divide by, so the absolute error is returned.
    return Scale > 0 ? Error / Scale : Error;
}

TEST_F(FFTAlgorithms, ClosedForms)
{
    // N = 4 impulse: three bins (1, 0), and back.
    FFFTAlgorithmPtr Four = Make(Radix, 2);
    FAlignedFloats In = MakeAlignedFloats(4), Bins = MakeAlignedFloats(6), Back = MakeAlignedFloats(4);
    In[0] = 1.0f;
    Four->RealToComplex(In.get(), Bins.get());
    for (int32 Index = 0; Index < 6; ++Index)
        EXPECT_FLOAT_EQ(Bins[Index], Index % 2 == 0 ? 1.0f : 0.0f) << Index;
    // The forward transform is unscaled and the inverse divides by N: the four bins of the full
    // spectrum sum to 4 at sample 0, and 4 / 4 gives the 1 back.
    Four->ComplexToReal(Bins.get(), Back.get());
    EXPECT_FLOAT_EQ(Back[0], 1.0f);
    for (int32 Index = 1; Index < 4; ++Index)
        EXPECT_NEAR(Back[Index], 0.0f, 1e-7f);

    // x = 1..8: 36, -4+9.65685i, -4+4i, -4+1.65685i, -4.
    FFFTAlgorithmPtr Eight = Make(Radix, 3);
    FAlignedFloats Ramp = MakeAlignedFloats(8), RampBins = MakeAlignedFloats(10);
    for (int32 Index = 0; Index < 8; ++Index)
        Ramp[Index] = float(Index + 1);
    Eight->RealToComplex(Ramp.get(), RampBins.get());
    // Bin 0 is the sum 1 + ... + 8 = 36 and bin 4 the alternating sum 1 - 2 + ... - 8 = -4. The
    // positive imaginary parts between them fix the sign convention: a forward transform with the
    // opposite exponent would give -9.65685 at index 3.
    const float Expected[10] = {36, 0, -4, 9.65685425f, -4, 4, -4, 1.65685425f, -4, 0};
    for (int32 Index = 0; Index < 10; ++Index)
        EXPECT_NEAR(RampBins[Index], Expected[Index], 1e-5f) << Index;

    // Both implementations: a constant gives N a at bin 0, a cosine at bin k gives N/2 there.
    for (const char16_t* Factory : {Radix, Vector})
    {
        // 5 is the smallest size the Vector factory accepts, so both implementations can run the
        // whole list.
        for (int32 SizeLog2 : {5, 10, 12})
        {
            const int32 N = 1 << SizeLog2;
            FFFTAlgorithmPtr Fft = Make(Factory, SizeLog2);
            FAlignedFloats Signal = MakeAlignedFloats(N), Spectrum = MakeAlignedFloats(N + 2);
            for (int32 Index = 0; Index < N; ++Index)
                Signal[Index] = 0.75f;
            Fft->RealToComplex(Signal.get(), Spectrum.get());
            EXPECT_NEAR(Spectrum[0], 0.75f * N, 1e-4f * N);
            for (int32 Index = 1; Index < N + 2; ++Index)
                ASSERT_NEAR(Spectrum[Index], 0.0f, 1e-4f * N) << Index;
            // K is odd and stays below N / 2 at these sizes. For N = 32 it is 5: the cosine's
            // energy splits between bins 5 and 27, only bins 0 to 16 are stored, and index 10 must
            // hold 16.
            const int32 K = N / 8 + 1;
            for (int32 Index = 0; Index < N; ++Index)
                Signal[Index] = float(std::cos(2 * M_PI * K * Index / N));
            Fft->RealToComplex(Signal.get(), Spectrum.get());
            for (int32 Bin = 0; Bin <= N / 2; ++Bin)
            {
                ASSERT_NEAR(Spectrum[2 * Bin], Bin == K ? N / 2.0f : 0.0f, 1e-3f * N) << Bin;
                ASSERT_NEAR(Spectrum[2 * Bin + 1], 0.0f, 1e-3f * N) << Bin;
            }
            // Bins 0 and N / 2 of a real signal have no imaginary part. The comparison is exact
            // because both implementations must store a true zero there, not a rounding residue.
            EXPECT_EQ(Spectrum[1], 0.0f);
            EXPECT_EQ(Spectrum[N + 1], 0.0f);
        }
    }
}

TEST_F(FFTAlgorithms, RoundTripsAndBothImplementationsAgree)
{
    for (int32 SizeLog2 = 2; SizeLog2 <= 17; ++SizeLog2)
    {
        SCOPED_TRACE(SizeLog2);
        const int32 N = 1 << SizeLog2;
        // The seed depends only on the size, so a failure at one size repeats with the same
        // samples.
        const std::vector<float> Samples = TavTest::RandomSamples(N, 11 + SizeLog2);
        FAlignedFloats In = MakeAlignedFloats(N), Back = MakeAlignedFloats(N);
        FAlignedFloats RadixBins = MakeAlignedFloats(N + 2), VectorBins = MakeAlignedFloats(N + 2);
        std::copy(Samples.begin(), Samples.end(), In.get());
        FFFTAlgorithmPtr RadixFft = Make(Radix, SizeLog2);
        RadixFft->RealToComplex(In.get(), RadixBins.get());
        RadixFft->ComplexToReal(RadixBins.get(), Back.get());
        // The radix-2 twiddles come from a running single-precision product and drift with N.
        EXPECT_LT(RelativeMaxError(Back.get(), In.get(), N), 1e-3);
        // Below 32 points the Vector factory creates nothing, so only the radix round trip is
        // checked.
        if (SizeLog2 < 5)
            continue;
        FFFTAlgorithmPtr VectorFft = Make(Vector, SizeLog2);
        VectorFft->RealToComplex(In.get(), VectorBins.get());
        EXPECT_LT(RelativeMaxError(VectorBins.get(), RadixBins.get(), N + 2), 1e-3);
        // The inverse must leave its input intact, because VectorBins is read again by the radix
        // inverse below.
        VectorFft->ComplexToReal(VectorBins.get(), Back.get());
        EXPECT_LT(RelativeMaxError(Back.get(), In.get(), N), 1e-5);
        // Any forward pairs with any inverse of the same size.
        RadixFft->ComplexToReal(VectorBins.get(), Back.get());
        EXPECT_LT(RelativeMaxError(Back.get(), In.get(), N), 1e-3);
        VectorFft->ComplexToReal(RadixBins.get(), Back.get());
        EXPECT_LT(RelativeMaxError(Back.get(), In.get(), N), 1e-3);
    }
}

TEST_F(FFTAlgorithms, BatchesRunEachTransformInOrder)
{
    FFFTAlgorithmPtr Fft = Make(Vector, 6);
    FAlignedFloats A = MakeAlignedFloats(64), B = MakeAlignedFloats(64), SA = MakeAlignedFloats(66),
                   SB = MakeAlignedFloats(66), Single = MakeAlignedFloats(66);
    // The impulses differ in position and height, so swapped or mixed batch entries would show in
    // the comparison.
    A[1] = 1.0f;
    B[2] = 2.0f;
    const float* Ins[2] = {A.get(), B.get()};
    float* Outs[2] = {SA.get(), SB.get()};
    Fft->RealToComplexBatch(2, Ins, Outs);
    Fft->RealToComplex(B.get(), Single.get());
    // Exact equality: a batch entry must give the same values as a single call on the same input.
    EXPECT_EQ(std::vector<float>(SB.get(), SB.get() + 66), std::vector<float>(Single.get(), Single.get() + 66));
    // The inverse batch writes over the original inputs, which are no longer needed once the
    // spectra are in SA and SB.
    float* Backs[2] = {A.get(), B.get()};
    const float* Specs[2] = {SA.get(), SB.get()};
    Fft->ComplexToRealBatch(2, Specs, Backs);
    EXPECT_NEAR(A[1], 1.0f, 1e-6f);
    EXPECT_NEAR(B[2], 2.0f, 1e-6f);
}

TEST_F(FFTAlgorithms, RadixInverseIgnoresImaginaryPartsOfTheEdgeBins)
{
    const int32 N = 256;
    FFFTAlgorithmPtr Fft = Make(Radix, 8);
    const std::vector<float> Samples = TavTest::RandomSamples(N, 5);
    FAlignedFloats In = MakeAlignedFloats(N), Bins = MakeAlignedFloats(N + 2), Clean = MakeAlignedFloats(N),
                   Dirty = MakeAlignedFloats(N);
    std::copy(Samples.begin(), Samples.end(), In.get());
    Fft->RealToComplex(In.get(), Bins.get());
    Fft->ComplexToReal(Bins.get(), Clean.get());
    // These are the imaginary parts of bins 0 and N / 2. The values are large so that even a small
    // use of them would change the output, which is compared exactly.
    Bins[1] = 123.0f;
    Bins[N + 1] = -77.0f;
    Fft->ComplexToReal(Bins.get(), Dirty.get());
    for (int32 Index = 0; Index < N; ++Index)
        ASSERT_EQ(Clean[Index], Dirty[Index]) << Index;
}

TEST_F(FFTAlgorithms, NoAllocationAfterConstruction)
{
    for (const char16_t* Factory : {Radix, Vector})
    {
        FFFTAlgorithmPtr Fft = Make(Factory, 12);
        FAlignedFloats In = MakeAlignedFloats(4096), Bins = MakeAlignedFloats(4098);
        // Declared after the transform and the buffers, so that their own allocations are not
        // counted.
        const TavTest::FAllocationDelta Delta;
        Fft->RealToComplex(In.get(), Bins.get());
        Fft->ComplexToReal(Bins.get(), In.get());
        EXPECT_EQ(Delta.Calls(), 0);
    }
}

TEST_F(FFTAlgorithms, NonFiniteSamplesPassThroughWithoutTrapping)
{
    for (const char16_t* Factory : {Radix, Vector})
    {
        FFFTAlgorithmPtr Fft = Make(Factory, 6);
        FAlignedFloats In = MakeAlignedFloats(64), Bins = MakeAlignedFloats(66);
        // Bin 0 is the sum of the samples, so a single NaN must reach it. Each output of the
        // inverse takes in bin 0, which carries the NaN on to In[0].
        In[3] = std::nanf("");
        In[4] = INFINITY;
        In[5] = 1e-40f; // denormal
        Fft->RealToComplex(In.get(), Bins.get());
        EXPECT_TRUE(std::isnan(Bins[0]));
        Fft->ComplexToReal(Bins.get(), In.get());
        EXPECT_TRUE(std::isnan(In[0]));
    }
}
} // namespace
