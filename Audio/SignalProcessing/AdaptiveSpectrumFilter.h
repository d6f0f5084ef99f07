/// \file The adaptive spectrum filter: block-wise FFT-domain filtering whose spectrum is steered towards the
/// cross-spectrum of a reference signal (from its tap mixer) and the incoming signal.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Audio/SignalProcessing/AudioTap.h"

// Split real and imaginary parts.
struct FComplexSpectrum
{
    FAlignedFloatArray Re;
    FAlignedFloatArray Im;

    // n zero bins.
    void Resize(int32 Bins);
    int32 Num() const { return Re.Num(); }
};

class FCrossSpectrum
{
public:
    // Out = FFT(X) * conj(FFT(Y)) on the smallest power of two (at least 2) not below XCount + YCount - 1.
    // Allocates only when the length grows.
    void Compute(const float* X, int32 XCount, const float* Y, int32 YCount, FComplexSpectrum& Out);

private:
    FComplexSpectrum A;
    FComplexSpectrum B;
    FAlignedFloatArray PaddedX;
    FAlignedFloatArray PaddedY;
};

// Overlap-add filtering of pieces of at most BlockSize samples with a spectrum of N bins.
class FBlockSpectrumFilter
{
public:
    // Copies the spectrum and clears the overlap tail.
    void SetFilter(const FComplexSpectrum& Spectrum, int32 InBlockSize);
    void Process(float* Samples, int32 Count);

private:
    void ProcessPiece(float* Samples, int32 Count);

    FComplexSpectrum Filter;
    FComplexSpectrum Work;
    int32 BlockSize = 0;
    FAlignedFloatArray Padded;
    FAlignedFloatArray Tail;
};

// Runs on the owning stream's capture thread; the reference arrives through the tap mixer's locks.
class FAdaptiveSpectrumFilter
{
public:
    TAV_SDK_HEAP_OBJECT

    FAdaptiveSpectrumFilter(float InStepFactor, int32 InBlockSize);

    // Filters the first (Count / B) * B samples in place; the rest stay as they are.
    void Process(float* Samples, int32 Count);

    FAudioTapMixer& GetReference() { return Reference; }
    int32 GetStepsLeft() const { return StepsLeft; }
    const FComplexSpectrum& GetCurrent() const { return Current; }
    const FComplexSpectrum& GetTarget() const { return Target; }

private:
    void Step(float* Block);

    FAudioTapMixer Reference;
    FCrossSpectrum Cross;
    FComplexSpectrum Delta;
    FComplexSpectrum Current;
    int32 BlockSize;
    int32 StepsLeft = 0;
    FBlockSpectrumFilter BlockFilter;
    FAlignedFloatArray ReferenceBlock;
    FComplexSpectrum Target;
    float StepFactor;
    int32 UpdatePeriod = 1;
    int32 UpdateCounter = 1;
};
