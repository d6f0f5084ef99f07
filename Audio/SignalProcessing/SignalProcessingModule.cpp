/// \file The signal-processing module's registrations, the FFT factories and the FFT lookup.
#include "Audio/SignalProcessing/SignalProcessingModule.h"

#include "Audio/SignalProcessing/Radix2FFT.h"
#include "Audio/SignalProcessing/VectorFFT.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"

namespace
{
FInternedName RadixFactoryName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"OriginalFFT_Deprecated");
    return Name;
}

FInternedName VectorFactoryName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"FVectorFFTFactory");
    return Name;
}

// Position in the preference list, or -1.
int32 PreferenceIndex(FInternedName Name)
{
    static const FInternedName Order[2] = {VectorFactoryName(), RadixFactoryName()};
    for (int32 Index = 0; Index < 2; ++Index)
    {
        if (Order[Index] == Name)
            return Index;
    }
    return -1;
}

bool CompareFFTFactoryPreference(const IFFTAlgorithmFactory* A, const IFFTAlgorithmFactory* B)
{
    if (A->UsesHardwareAcceleration() && !B->UsesHardwareAcceleration())
        return true;
    if (A->RequiresAlignedArrays() && !B->RequiresAlignedArrays())
        return true;
    const int32 IndexA = PreferenceIndex(A->GetName());
    const int32 IndexB = PreferenceIndex(B->GetName());
    return IndexA >= 0 && IndexB >= 0 && IndexA < IndexB;
}

template <typename Predicate> void RemoveIf(TArray<IFFTAlgorithmFactory*>& Factories, Predicate&& Drop)
{
    for (int32 Index = Factories.Num() - 1; Index >= 0; --Index)
    {
        if (Drop(Factories[Index]))
            Factories.RemoveAt(Index, 1, false);
    }
}

FModuleInterface* MakeDefaultModule()
{
    return new FModuleInterface();
}

FModuleInterface* MakeSignalProcessingModule()
{
    return new FSignalProcessingModule();
}

// The sample-rate converter's module does nothing of its own; only its name is registered.
const FStaticLinkedModuleRegistrant GSampleRateModuleRegistrant(u"ZRLibSampleRate", &MakeDefaultModule);
const FStaticLinkedModuleRegistrant GSignalProcessingModuleRegistrant(u"SignalProcessing", &MakeSignalProcessingModule);
} // namespace

FInternedName GetFFTFactoryFeatureName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"AudioFFTAlgorithmFactory");
    return Name;
}

FInternedName GetConvolutionFactoryFeatureName()
{
    static const FInternedName Name = FInternedName::FromWideCString(u"AudioConvolutionAlgorithmFactory");
    return Name;
}

const FLazyName& GetAnyAlgorithmFactoryName()
{
    static const FLazyName Name(u"AnyAlgorithmFactory");
    return Name;
}

TArray<IFFTAlgorithmFactory*> FindFFTFactories(const FFFTSettings& Settings, FInternedName Name)
{
    TArray<IFFTAlgorithmFactory*> Factories;
    if (FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get())
    {
        const FInternedName Feature = GetFFTFactoryFeatureName();
        const int32 Count = Registry->GetCount(Feature);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (void* Found = Registry->GetImplementation(Feature, Index))
                Factories.Add(static_cast<IFFTAlgorithmFactory*>(static_cast<IModularFeature*>(Found)));
        }
    }
    if (Factories.Num() == 0)
    {
        TAV_LOG(LogSignalProcessing, Warning, u"No registered IFFTAlgorithmFactories exist.");
        return Factories;
    }
    if (!FLazyName::Equals(Name, GetAnyAlgorithmFactoryName()))
    {
        RemoveIf(Factories, [Name](IFFTAlgorithmFactory* Factory) { return Factory->GetName() != Name; });
        if (Factories.Num() == 0)
        {
            TAV_LOG(LogSignalProcessing, Warning, u"No IFFTAlgorithmFactories named \"%s\" found.",
                    *FInternedName::ToWideString(Name));
            return Factories;
        }
    }
    if (!Settings.bAllowHardwareAcceleration)
        RemoveIf(Factories, [](IFFTAlgorithmFactory* Factory) { return Factory->UsesHardwareAcceleration(); });
    if (!Settings.bAlignedArrays)
        RemoveIf(Factories, [](IFFTAlgorithmFactory* Factory) { return Factory->RequiresAlignedArrays(); });
    RemoveIf(Factories, [&Settings](IFFTAlgorithmFactory* Factory) { return !Factory->SupportsSettings(Settings); });
    Factories.Sort(&CompareFFTFactoryPreference);
    return Factories;
}

FFFTAlgorithmPtr CreateFFTAlgorithm(const FFFTSettings& Settings, FInternedName Name)
{
    const TArray<IFFTAlgorithmFactory*> Factories = FindFFTFactories(Settings, Name);
    for (int32 Index = 0; Index < Factories.Num(); ++Index)
    {
        if (FFFTAlgorithmPtr Algorithm = Factories[Index]->CreateAlgorithm(Settings))
            return Algorithm;
        TAV_LOG(LogSignalProcessing, Warning,
                u"IFFTAlgorithmFactory \"%s\" failed to create IFFTAlgorithm despite supporting FFT Settings.",
                *FInternedName::ToWideString(Factories[Index]->GetName()));
    }
    TAV_LOG(LogSignalProcessing, Warning, u"No IFFTAlgorithmFactories can create IFFTAlgorithm for given settings.");
    return nullptr;
}

FInternedName FRadix2FFTFactory::GetName() const
{
    return RadixFactoryName();
}

bool FRadix2FFTFactory::SupportsSettings(const FFFTSettings& Settings) const
{
    return Settings.SizeLog2 >= 2 && Settings.SizeLog2 <= 29;
}

FFFTAlgorithmPtr FRadix2FFTFactory::CreateAlgorithm(const FFFTSettings& Settings)
{
    if (!SupportsSettings(Settings))
        return nullptr;
    return FFFTAlgorithmPtr(new FRadix2FFT(Settings.SizeLog2));
}

FInternedName FVectorFFTFactory::GetName() const
{
    return VectorFactoryName();
}

bool FVectorFFTFactory::SupportsSettings(const FFFTSettings& Settings) const
{
    return Settings.SizeLog2 >= 5 && Settings.SizeLog2 <= 17 && Settings.bAlignedArrays;
}

FFFTAlgorithmPtr FVectorFFTFactory::CreateAlgorithm(const FFFTSettings& Settings)
{
    if (!SupportsSettings(Settings))
        return nullptr;
    return FFFTAlgorithmPtr(new FVectorFFT(Settings.SizeLog2));
}

void FSignalProcessingModule::Startup()
{
    FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get();
    if (!Registry)
        return;
    Registry->Register(GetFFTFactoryFeatureName(), static_cast<IModularFeature*>(&Radix2Factory));
    Registry->Register(GetFFTFactoryFeatureName(), static_cast<IModularFeature*>(&VectorFactory));
    Registry->Register(GetConvolutionFactoryFeatureName(), static_cast<IModularFeature*>(&ConvolutionFactory));
}

void FSignalProcessingModule::Shutdown()
{
    FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get();
    if (!Registry)
        return;
    Registry->Unregister(GetFFTFactoryFeatureName(), static_cast<IModularFeature*>(&Radix2Factory));
    Registry->Unregister(GetFFTFactoryFeatureName(), static_cast<IModularFeature*>(&VectorFactory));
    Registry->Unregister(GetConvolutionFactoryFeatureName(), static_cast<IModularFeature*>(&ConvolutionFactory));
}
