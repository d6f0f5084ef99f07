/// \file Test support of the signal-processing tests: the module loaded per test, captured LogSignalProcessing
/// lines, aligned buffers and fixed random samples.
#pragma once

#include "Audio/SignalProcessing/SignalProcessingModule.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace TavTest
{
struct FAlignedFree
{
    void operator()(float* Block) const { std::free(Block); }
};
using FAlignedFloats = std::unique_ptr<float[], FAlignedFree>;

// Count floats, 16-byte aligned, zeroed.
inline FAlignedFloats MakeAlignedFloats(size_t Count)
{
    const size_t Bytes = ((Count * sizeof(float) + 15) / 16) * 16 + 16;
    float* Block = static_cast<float*>(std::aligned_alloc(16, Bytes));
    std::fill(Block, Block + Bytes / sizeof(float), 0.0f);
    return FAlignedFloats(Block);
}

inline std::vector<float> RandomSamples(size_t Count, uint32 Seed)
{
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Uniform(-1.0f, 1.0f);
    std::vector<float> Out(Count);
    for (float& Sample : Out)
        Sample = Uniform(Random);
    return Out;
}

// Loads "SignalProcessing" for each test (unless it is loaded) and captures what is logged.
class FSignalProcessingTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FModuleRegistry::Get().LoadModule(u"SignalProcessing");
        Lines();
    }
    // The texts logged to LogSignalProcessing since the last call.
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogSignalProcessing")
                Out.push_back(std::move(Line.Text));
        }
        return Out;
    }
    static FInternedName Name(const char16_t* Text) { return FInternedName::FromWideCString(Text); }
    static FInternedName AnyName() { return GetAnyAlgorithmFactoryName().Resolve(); }
};
} // namespace TavTest
