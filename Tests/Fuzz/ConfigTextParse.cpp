/// \file Fuzzes the configuration text parser in both modes: whatever it reads, every section must stay
/// consistent (each key's array holds its newest value, walks see every pair) and deep copies must match.
#include <cstdint>
#include <vector>

#include "Core/Config/ConfigCache.h"
#include "Core/Config/ConfigText.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

namespace
{
using TavFuzz::Check;

void CheckSection(const FConfigSection& Section)
{
    int32 Walked = 0;
    for (const auto& Pair : Section)
    {
        ++Walked;
        const FWideString* Newest = Section.FindValue(Pair.Key);
        Check(Newest != nullptr);
        TArray<FWideString> Values;
        const int32 Count = Section.GetValues(Pair.Key, Values);
        Check(Count >= 1 && Count == Values.Num());
        bool bNewestListed = false;
        for (int32 Index = 0; Index < Values.Num(); ++Index)
            bNewestListed = bNewestListed || Values[Index].Equals(*Newest);
        Check(bNewestListed);
    }
    Check(Walked == Section.Num());
}

void CheckFile(const FConfigFileData& File)
{
    const FConfigFileData Copy(File);
    Check(Copy.NumSections() == File.NumSections());
    File.ForEachSection(
        [&Copy](const FWideString& Name, const FConfigSection& Section)
        {
            CheckSection(Section);
            const FConfigSection* Copied = Copy.FindSection(Name);
            Check(Copied && Copied->Num() == Section.Num());
        });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    Units.push_back(0);

    FConfigFileData Plain;
    Plain.ParseTextPlain(Units.data());
    CheckFile(Plain);

    // With operators, and a second parse into the same file so registrations carry over.
    FConfigFileData WithOperators;
    WithOperators.ParseText(Units.data());
    WithOperators.ParseText(Units.data());
    CheckFile(WithOperators);

    FWideString Quoted;
    const char16_t* Stop = ParseQuotedConfigString(Units.data(), Quoted);
    Check(Stop >= Units.data() && Stop <= Units.data() + Units.size() - 1);
    return 0;
}
