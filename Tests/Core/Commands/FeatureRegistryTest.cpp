/// Feature registry: counts and order per name, duplicate pairs, events, and chains after table growth.
#include "Core/Commands/FeatureRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct FRecorder
{
    std::vector<std::pair<FInternedName, void*>> Registered;
    std::vector<std::pair<FInternedName, void*>> Unregistered;

    explicit FRecorder(FFeatureRegistry& Registry)
    {
        Registry.OnFeatureRegistered().AddLambda([this](FInternedName Type, void* Impl)
                                                 { Registered.emplace_back(Type, Impl); });
        Registry.OnFeatureUnregistered().AddLambda([this](FInternedName Type, void* Impl)
                                                   { Unregistered.emplace_back(Type, Impl); });
    }
};

TEST(FeatureRegistry, DuplicatePairsCountAndNewestComesFirst)
{
    FFeatureRegistry Registry;
    FRecorder Events(Registry);
    const FInternedName Capture = FInternedName::FromAnsiCString("AudioCaptureStream");
    const FInternedName Other = FInternedName::FromAnsiCString("AudioFFTAlgorithmFactory");
    int A = 0, B = 0;

    Registry.Register(Capture, &A);
    Registry.Register(Capture, &B);
    EXPECT_EQ(Registry.GetImplementation(Capture, 0), &B);
    EXPECT_EQ(Registry.GetImplementation(Capture, 1), &A);
    EXPECT_EQ(Registry.GetImplementation(Capture, 2), nullptr);
    EXPECT_EQ(Registry.GetImplementation(Capture, -1), nullptr);
    EXPECT_EQ(Registry.GetCount(Other), 0);
    EXPECT_EQ(Registry.GetImplementation(Other, 0), nullptr);

    Registry.Register(Capture, &A);
    EXPECT_EQ(Registry.GetCount(Capture), 3);
    Registry.Unregister(Capture, &A);
    EXPECT_EQ(Registry.GetCount(Capture), 2);

    // A pair never registered still raises the event and changes nothing.
    Registry.Unregister(Other, &A);
    EXPECT_EQ(Registry.GetCount(Capture), 2);
    ASSERT_EQ(Events.Registered.size(), 3u);
    ASSERT_EQ(Events.Unregistered.size(), 2u);
    EXPECT_EQ(Events.Unregistered[1], std::make_pair(Other, static_cast<void*>(&A)));
}

TEST(FeatureRegistry, ManyNamesSurviveTableGrowth)
{
    FFeatureRegistry Registry;
    std::vector<int> Impls(200);
    char Buffer[32];
    for (int Index = 0; Index < 200; ++Index)
    {
        std::snprintf(Buffer, sizeof(Buffer), "Feature_%d", Index % 50);
        Registry.Register(FInternedName::FromAnsiCString(Buffer), &Impls[Index]);
    }
    for (int Name = 0; Name < 50; ++Name)
    {
        std::snprintf(Buffer, sizeof(Buffer), "Feature_%d", Name);
        const FInternedName Type = FInternedName::FromAnsiCString(Buffer);
        ASSERT_EQ(Registry.GetCount(Type), 4);
        for (int Index = 0; Index < 4; ++Index)
        {
            void* Impl = Registry.GetImplementation(Type, Index);
            const int Which = int(static_cast<int*>(Impl) - Impls.data());
            EXPECT_EQ(Which % 50, Name);
        }
        Registry.Unregister(Type, &Impls[Name + 50]);
        EXPECT_EQ(Registry.GetCount(Type), 3);
    }
}
} // namespace
