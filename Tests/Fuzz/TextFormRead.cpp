/// \file Fuzzes the string forms of texts over every marker: any text reads as a form or gives null without touching
/// the target, never reading past the terminator; a text that reads can be shown, written and saved again.
#include <cstdint>
#include <vector>

#include "Core/Internationalization/LocalizedText.h"
#include "Core/Serialization/MemoryArchive.h"
#include "FuzzInput.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<char16_t> Units = FuzzBytesToTerminatedText(Data, Size);
    const char16_t* Text = Units.data();
    FLocalizedText Read = FLocalizedText::FromWideString(u"before");
    const FLocalizedText Before = Read;
    const char16_t* After = FLocalizedText::ReadTextForm(Text, Read);
    if (After == nullptr)
    {
        TavFuzz::Check(Read.SharesDataWith(Before));
        return 0;
    }
    TavFuzz::Check(After > Text && After <= Text + Units.size() - 1);
    Read.ToString();
    FWideString Written;
    FLocalizedText::WriteTextForm(Written, Read, true);
    FLocalizedText Again;
    FLocalizedText::ReadTextForm(*Written, Again);
    TArray<uint8_t> Saved;
    FMemoryWriter Writer(Saved);
    FLocalizedText::Serialize(Writer, Read);
    TavFuzz::Check(!Writer.IsError());
    FMemoryReader Reader(Saved);
    FLocalizedText Loaded;
    FLocalizedText::Serialize(Reader, Loaded);
    TavFuzz::Check(!Reader.IsError());
    return 0;
}
