/// \file The signal-processing module's registrations and the FFT factory lookup.
#include "SignalProcessingTestSupport.h"

#include "Audio/SignalProcessing/Radix2FFT.h"
#include "Audio/SignalProcessing/VectorFFT.h"

namespace
{
using TavTest::FSignalProcessingTest;

// Checks which factories the module registers, how a lookup filters and orders them, and what is
// logged when nothing fits. Searches go through FindFFTFactories and creation through
// CreateFFTAlgorithm, and the two are compared on the same settings. The registries are
// process-wide, so a test that changes them must undo the change or rely on SetUp loading the
// module again. Lines empties the captured log on each call, so its position decides which calls a
// message is attributed to.
class FFTRegistry : public FSignalProcessingTest
{
};

// Stands for the factory that must come first, not for the only one found: with aligned arrays at
// size 10 both fit and Vector leads.
enum class EExpect
{
    Radix,
    Vector,
    None,
};

TEST_F(FFTRegistry, ChoosesBySizeAlignmentAndName)
{
    struct FCase
    {
        int32 SizeLog2;
        bool bAligned;
        const char16_t* Name; // null: any factory
        EExpect Expect;
        std::u16string Warning; // the first line logged, if any
    };
    const std::u16string NoneCan = u"No IFFTAlgorithmFactories can create IFFTAlgorithm for given settings.";
    const std::u16string Unknown = u"No IFFTAlgorithmFactories named \"NoSuchFactory\" found.";
    // The rows sit on both sides of each limit. Vector takes aligned arrays at sizes 5 to 17;
    // Radix ignores alignment and still serves 29 but not 30. Where Vector drops out, as at 18 or
    // without alignment, an unnamed request falls back to Radix, while a request naming Vector
    // gets nothing. Names match regardless of case.
    const FCase Cases[] = {
        {1, true, nullptr, EExpect::None, NoneCan},
        {1, false, nullptr, EExpect::None, NoneCan},
        {4, true, nullptr, EExpect::Radix, u""},
        {5, true, nullptr, EExpect::Vector, u""},
        {5, false, nullptr, EExpect::Radix, u""},
        {10, true, nullptr, EExpect::Vector, u""},
        {10, false, nullptr, EExpect::Radix, u""},
        {17, true, nullptr, EExpect::Vector, u""},
        {18, true, nullptr, EExpect::Radix, u""},
        {29, true, nullptr, EExpect::Radix, u""},
        {30, true, nullptr, EExpect::None, NoneCan},
        {30, false, nullptr, EExpect::None, NoneCan},
        {10, true, u"OriginalFFT_Deprecated", EExpect::Radix, u""},
        {10, false, u"OriginalFFT_Deprecated", EExpect::Radix, u""},
        {4, true, u"fvectorfftfactory", EExpect::None, NoneCan},
        {10, true, u"fvectorfftfactory", EExpect::Vector, u""},
        {17, true, u"FVECTORFFTFACTORY", EExpect::Vector, u""},
        {10, false, u"fvectorfftfactory", EExpect::None, NoneCan},
        {18, true, u"FVectorFFTFactory", EExpect::None, NoneCan},
        {10, true, u"NoSuchFactory", EExpect::None, Unknown},
        {1, false, u"NoSuchFactory", EExpect::None, Unknown},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "SizeLog2 " << Case.SizeLog2 << " aligned " << Case.bAligned << " named "
                                        << (Case.Name != nullptr));
        const FFFTSettings Settings{Case.SizeLog2, Case.bAligned, false};
        const FInternedName Wanted = Case.Name ? Name(Case.Name) : AnyName();
        const TArray<IFFTAlgorithmFactory*> Found = FindFFTFactories(Settings, Wanted);
        // The search itself reports only an unknown name. NoneCan is logged by the creation call
        // further down, so rows expecting it must still have an empty log here. The call also
        // clears the log for that later check.
        EXPECT_EQ(Lines(),
                  Case.Warning == Unknown ? std::vector<std::u16string>{Unknown} : std::vector<std::u16string>{});
        if (Case.Expect == EExpect::None)
        {
            EXPECT_EQ(Found.Num(), 0);
            EXPECT_EQ(CreateFFTAlgorithm(Settings, Wanted), nullptr);
            // Only the last line is compared, since creation searches first and the search may log
            // a line of its own, as it does for an unknown name.
            const std::vector<std::u16string> Logged = Lines();
            ASSERT_FALSE(Logged.empty());
            EXPECT_EQ(Logged.back(), NoneCan);
            continue;
        }
        // Stops the test before Found[0] is read from an empty array.
        ASSERT_GT(Found.Num(), 0);
        const bool bVector = Case.Expect == EExpect::Vector;
        EXPECT_EQ(Found[0]->GetName(), Name(bVector ? u"FVectorFFTFactory" : u"OriginalFFT_Deprecated"));
        EXPECT_EQ(Found[0]->RequiresAlignedArrays(), bVector);
        // 2^29 points would take gigabytes; the lookup above tells what would be made.
        if (Case.SizeLog2 <= 20)
        {
            FFFTAlgorithmPtr Made = CreateFFTAlgorithm(Settings, Wanted);
            ASSERT_NE(Made, nullptr);
            EXPECT_EQ(Made->GetSize(), 1 << Case.SizeLog2);
            EXPECT_EQ(Made->GetForwardScaling(), 2);
            EXPECT_EQ(Made->GetInverseScaling(), 4);
            // Both casts are checked, so the object must be of the expected class and not of the
            // other one, whatever the factory calls itself.
            EXPECT_EQ(dynamic_cast<FVectorFFT*>(Made.get()) != nullptr, bVector);
            EXPECT_EQ(dynamic_cast<FRadix2FFT*>(Made.get()) != nullptr, !bVector);
            EXPECT_TRUE(Lines().empty());
        }
    }
}

TEST_F(FFTRegistry, VectorComesFirstWhateverTheRegistrationOrder)
{
    // 1024 aligned points suit both factories, so the order of the result is decided by preference
    // alone.
    const FFFTSettings Settings{10, true, false};
    const TArray<IFFTAlgorithmFactory*> Found = FindFFTFactories(Settings, AnyName());
    ASSERT_EQ(Found.Num(), 2);
    EXPECT_EQ(Found[0]->GetName(), Name(u"FVectorFFTFactory"));
    EXPECT_EQ(Found[1]->GetName(), Name(u"OriginalFFT_Deprecated"));
    // The registry lists the newest registration first: register the radix-2 factory again so that it leads.
    FModularFeatureRegistry* Registry = FModularFeatureRegistry::Get();
    // Index 1 is the older of the two registrations, here the radix-2 factory. The registry works
    // with untyped pointers, so the same pointer is handed back to Register and Unregister.
    void* Radix = Registry->GetImplementation(GetFFTFactoryFeatureName(), 1);
    Registry->Register(GetFFTFactoryFeatureName(), Radix);
    const TArray<IFFTAlgorithmFactory*> Again = FindFFTFactories(Settings, AnyName());
    // Undone before the assertions: a failed ASSERT leaves the test at once, and the extra entry
    // would stay in the process-wide registry for later tests.
    Registry->Unregister(GetFFTFactoryFeatureName(), Radix);
    // The duplicate is kept, so the result holds Vector once and Radix twice.
    ASSERT_EQ(Again.Num(), 3);
    EXPECT_EQ(Again[0]->GetName(), Name(u"FVectorFFTFactory"));
}

TEST_F(FFTRegistry, NothingBeforeTheModuleLoadsOrAfterItShutsDown)
{
    const std::u16string NoneRegistered = u"No registered IFFTAlgorithmFactories exist.";
    const FFFTSettings Settings{10, true, false};
    ASSERT_TRUE(FModuleRegistry::Get().UnloadModule(Name(u"SignalProcessing"), false));
    // Unloading must take back the registrations, or the registry would keep pointers to factories
    // of a module that has shut down.
    EXPECT_EQ(FModularFeatureRegistry::Get()->GetCount(GetFFTFactoryFeatureName()), 0);
    EXPECT_EQ(FModularFeatureRegistry::Get()->GetCount(GetConvolutionFactoryFeatureName()), 0);
    EXPECT_EQ(FindFFTFactories(Settings, AnyName()).Num(), 0);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{NoneRegistered});
    EXPECT_EQ(CreateFFTAlgorithm(Settings, AnyName()), nullptr);
    // Creation runs the search again, so its line appears a second time, followed by the line of
    // the failed creation.
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                           NoneRegistered, u"No IFFTAlgorithmFactories can create IFFTAlgorithm for given settings."}));

    // Loaded again: the three factories are back, and an algorithm made before unloading outlives its factory.
    ASSERT_NE(FModuleRegistry::Get().LoadModule(u"SignalProcessing"), nullptr);
    EXPECT_EQ(FModularFeatureRegistry::Get()->GetCount(GetFFTFactoryFeatureName()), 2);
    EXPECT_EQ(FModularFeatureRegistry::Get()->GetCount(GetConvolutionFactoryFeatureName()), 1);
    FFFTAlgorithmPtr Kept = CreateFFTAlgorithm(Settings, AnyName());
    ASSERT_NE(Kept, nullptr);
    // Kept must own all it needs, since its factory is gone from here on. The module stays
    // unloaded at the end of the test; the next SetUp loads it again.
    ASSERT_TRUE(FModuleRegistry::Get().UnloadModule(Name(u"SignalProcessing"), false));
    std::vector<float> In(1024, 1.0f), Out(1026);
    auto AlignedIn = TavTest::MakeAlignedFloats(1024), AlignedOut = TavTest::MakeAlignedFloats(1026);
    std::copy(In.begin(), In.end(), AlignedIn.get());
    Kept->RealToComplex(AlignedIn.get(), AlignedOut.get());
    // Bin 0 of 1024 ones is their sum, which shows that the transform still computes after the
    // unload.
    EXPECT_FLOAT_EQ(AlignedOut[0], 1024.0f);
    Lines();
}

TEST_F(FFTRegistry, SampleRateModuleIsRegisteredAndDoesNothing)
{
    FModuleInterface* Module = FModuleRegistry::Get().LoadModule(u"ZRLibSampleRate");
    ASSERT_NE(Module, nullptr);
    EXPECT_TRUE(Module->CanReload());
    EXPECT_TRUE(Module->ShutsDownAutomatically());
    EXPECT_FALSE(Module->IsProjectModule());
    // Still the two FFT factories of the other module: loading this one adds none.
    EXPECT_EQ(FModularFeatureRegistry::Get()->GetCount(GetFFTFactoryFeatureName()), 2);
}
} // namespace
