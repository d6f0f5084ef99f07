/// \file Multi-channel convolution: the algorithm and factory interfaces and the uniform-partition implementation,
/// which convolves block by block in the frequency domain (overlap-save).
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Audio/SignalProcessing/FFTAlgorithm.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"

struct FConvolutionSettings
{
    bool bAllowHardwareAcceleration = false;
    // Samples per block, a power of two.
    int32 BlockSize = 0;
    int32 InputCount = 0;
    int32 OutputCount = 0;
    int32 ImpulseResponseCount = 0;
    int32 MaxImpulseResponseLength = 0;
};

// One thread configures and runs an algorithm, or the caller serialises the calls. Indices outside the counts are
// ignored (getters answer 0).
class IConvolutionAlgorithm
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~IConvolutionAlgorithm() = default;
    virtual int32 GetBlockSize() const = 0;
    virtual int32 GetInputCount() const = 0;
    virtual int32 GetOutputCount() const = 0;
    // InputCount pointers to B samples in, OutputCount pointers to B samples out.
    virtual void ProcessBlock(const float* const* Inputs, float* const* Outputs) = 0;
    virtual void ResetHistory() = 0;
    virtual int32 GetMaxImpulseResponseLength() const = 0;
    virtual int32 GetImpulseResponseCount() const = 0;
    virtual int32 GetImpulseResponseLength(int32 Index) const = 0;
    virtual void SetImpulseResponse(int32 Index, const float* Samples, int32 Count) = 0;
    virtual void SetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output, float Gain) = 0;
    virtual float GetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output) const = 0;
};

using FConvolutionAlgorithmPtr = std::unique_ptr<IConvolutionAlgorithm>;

// Registered under "AudioConvolutionAlgorithmFactory" by the signal-processing module, which owns it.
class IConvolutionAlgorithmFactory : public IModularFeature
{
public:
    virtual ~IConvolutionAlgorithmFactory() = default;
    virtual FInternedName GetName() const = 0;
    virtual bool UsesHardwareAcceleration() const = 0;
    virtual bool SupportsSettings(const FConvolutionSettings& Settings) const = 0;
    virtual FConvolutionAlgorithmPtr CreateAlgorithm(const FConvolutionSettings& Settings) = 0;
};

class FUniformPartitionConvolutionFactory final : public IConvolutionAlgorithmFactory
{
public:
    FInternedName GetName() const override;
    bool UsesHardwareAcceleration() const override { return false; }
    bool SupportsSettings(const FConvolutionSettings& Settings) const override;
    // A block size that is not a power of two gives the largest power of two dividing it. Null with an Error line
    // when no FFT can be made or a count or the maximum length is not above 0.
    FConvolutionAlgorithmPtr CreateAlgorithm(const FConvolutionSettings& Settings) override;
};

class FUniformPartitionConvolution final : public IConvolutionAlgorithm
{
public:
    // Fft of 2B points; the counts above 0.
    FUniformPartitionConvolution(const FConvolutionSettings& Settings, TSharedPointer<IFFTAlgorithm> Fft);

    int32 GetBlockSize() const override { return BlockSize; }
    int32 GetInputCount() const override { return InputCount; }
    int32 GetOutputCount() const override { return OutputCount; }
    // Allocates nothing.
    void ProcessBlock(const float* const* Inputs, float* const* Outputs) override;
    void ResetHistory() override;
    int32 GetMaxImpulseResponseLength() const override { return MaxImpulseResponseLength; }
    int32 GetImpulseResponseCount() const override { return ImpulseResponseCount; }
    int32 GetImpulseResponseLength(int32 Index) const override;
    // Longer than K * B: truncated with a Warning. Takes effect from the next block.
    void SetImpulseResponse(int32 Index, const float* Samples, int32 Count) override;
    // 0 or NaN removes the route.
    void SetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output, float Gain) override;
    float GetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output) const override;

private:
    struct FInputState
    {
        TAV_BITWISE_RELOCATABLE;
        // Previous block, then the current block.
        FAlignedFloatArray Window;
        FAlignedFloatArray Spectrum;
    };
    struct FImpulseResponseState
    {
        TAV_BITWISE_RELOCATABLE;
        int32 ActivePartitions = 0;
        int32 Length = 0;
        TArray<FAlignedFloatArray> Partitions;
    };
    struct FOutputState
    {
        TAV_BITWISE_RELOCATABLE;
        FAlignedFloatArray TimeBuffer;
        int32 RingPosition = 0;
        // Accumulator (position + j) mod K collects the block j blocks ahead.
        TArray<FAlignedFloatArray> Accumulators;
    };
    struct FRouteKey
    {
        int32 Input;
        int32 ImpulseResponse;
        int32 Output;
        friend bool operator==(const FRouteKey& A, const FRouteKey& B)
        {
            return A.Input == B.Input && A.ImpulseResponse == B.ImpulseResponse && A.Output == B.Output;
        }
    };
    struct FRouteKeyTraits
    {
        static uint32 Hash(const FRouteKey& Key)
        {
            return MixHash32(MixHash32(uint32(Key.Input), uint32(Key.ImpulseResponse)), uint32(Key.Output));
        }
        static bool Equals(const FRouteKey& A, const FRouteKey& B) { return A == B; }
    };

    bool IsOutputRouted(int32 Output) const;

    int32 InputCount;
    int32 OutputCount;
    int32 ImpulseResponseCount;
    int32 MaxImpulseResponseLength;
    int32 BlockSize;
    int32 SpectrumLength;
    int32 PartitionCount;
    FAlignedFloatArray Scratch;
    // Padded partition (first half one partition, second half zero) for transforming responses.
    FAlignedFloatArray PaddedPartition;
    TSharedPointer<IFFTAlgorithm> Fft;
    TArray<FInputState> Inputs;
    TArray<FOutputState> Outputs;
    TArray<FImpulseResponseState> ImpulseResponses;
    THashMap<FRouteKey, float, FRouteKeyTraits> Routes;
    TArray<bool> OutputHasNoRoute;
};
