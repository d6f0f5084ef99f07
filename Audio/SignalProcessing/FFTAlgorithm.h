/// \file The real-input FFT interface, its request settings and its factory interface.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Commands/FeatureRegistry.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"

#include <memory>

struct FFFTSettings
{
    int32 SizeLog2 = 0;
    // The caller promises 16-byte-aligned arrays that may be processed four floats at a time.
    bool bAlignedArrays = false;
    bool bAllowHardwareAcceleration = false;
};

// A real FFT of N = GetSize() points. Time domain: N floats. Frequency domain: N/2 + 1 interleaved complex bins
// (N + 2 floats). Forward is unscaled with zero imaginary parts at bins 0 and N/2; inverse scales by 1/N, so the
// inverse of the forward gives back the input. One thread at a time: every transform writes the object's work
// arrays. No allocation after construction.
class IFFTAlgorithm
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~IFFTAlgorithm() = default;
    virtual int32 GetSize() const = 0;
    virtual uint8 GetForwardScaling() const = 0;
    virtual uint8 GetInverseScaling() const = 0;
    virtual void RealToComplex(const float* In, float* Out) = 0;
    virtual void ComplexToReal(const float* In, float* Out) = 0;
    virtual void RealToComplexBatch(int32 Count, const float* const* In, float* const* Out)
    {
        for (int32 Index = 0; Index < Count; ++Index)
            RealToComplex(In[Index], Out[Index]);
    }
    virtual void ComplexToRealBatch(int32 Count, const float* const* In, float* const* Out)
    {
        for (int32 Index = 0; Index < Count; ++Index)
            ComplexToReal(In[Index], Out[Index]);
    }
};

using FFFTAlgorithmPtr = std::unique_ptr<IFFTAlgorithm>;

// Registered under "AudioFFTAlgorithmFactory" by the signal-processing module, which owns it.
class IFFTAlgorithmFactory : public IModularFeature
{
public:
    virtual ~IFFTAlgorithmFactory() = default;
    virtual FInternedName GetName() const = 0;
    virtual bool UsesHardwareAcceleration() const = 0;
    virtual bool RequiresAlignedArrays() const = 0;
    virtual bool SupportsSettings(const FFFTSettings& Settings) const = 0;
    // Null on failure.
    virtual FFFTAlgorithmPtr CreateAlgorithm(const FFFTSettings& Settings) = 0;
};
