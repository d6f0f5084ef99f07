/// \file The "SignalProcessing" engine module, which registers the FFT and convolution factories, and the FFT
/// lookup that chooses among registered factories.
#pragma once

#include "Audio/SignalProcessing/Convolution.h"
#include "Audio/SignalProcessing/FFTAlgorithm.h"
#include "Core/Containers/Array.h"
#include "Core/Platform/ModuleRegistry.h"

// Feature names of the registry.
FInternedName GetFFTFactoryFeatureName();
FInternedName GetConvolutionFactoryFeatureName();
// Name that lets every factory take part in a lookup.
const FLazyName& GetAnyAlgorithmFactoryName();

// Registered FFT factories that qualify for the settings (and the name, unless it is "AnyAlgorithmFactory"),
// best first. The factories stay owned by the module. Warnings under LogSignalProcessing when nothing is
// registered or nothing has the name. Any thread while the module stays loaded.
TArray<IFFTAlgorithmFactory*> FindFFTFactories(const FFFTSettings& Settings, FInternedName Name);
// The first algorithm a qualifying factory makes; null with a Warning when none does.
FFFTAlgorithmPtr CreateFFTAlgorithm(const FFFTSettings& Settings, FInternedName Name);

class FRadix2FFTFactory final : public IFFTAlgorithmFactory
{
public:
    FInternedName GetName() const override;
    bool UsesHardwareAcceleration() const override { return false; }
    bool RequiresAlignedArrays() const override { return false; }
    bool SupportsSettings(const FFFTSettings& Settings) const override;
    FFFTAlgorithmPtr CreateAlgorithm(const FFFTSettings& Settings) override;
};

class FVectorFFTFactory final : public IFFTAlgorithmFactory
{
public:
    FInternedName GetName() const override;
    bool UsesHardwareAcceleration() const override { return false; }
    bool RequiresAlignedArrays() const override { return true; }
    bool SupportsSettings(const FFFTSettings& Settings) const override;
    FFFTAlgorithmPtr CreateAlgorithm(const FFFTSettings& Settings) override;
};

// Holds the three factories; startup registers them, shutdown unregisters them, both on the loading thread.
class FSignalProcessingModule final : public FModuleInterface
{
public:
    void Startup() override;
    void Shutdown() override;

private:
    FRadix2FFTFactory Radix2Factory;
    FVectorFFTFactory VectorFactory;
    FUniformPartitionConvolutionFactory ConvolutionFactory;
};
