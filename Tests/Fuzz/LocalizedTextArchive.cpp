/// \file Fuzzes the archive form of texts: any bytes load as a text or fail the archive, never crash, hang or
/// allocate beyond what the data can hold; a text that loads can be saved again.
#include <cstdint>

#include "Core/Internationalization/LocalizedText.h"
#include "Core/Serialization/MemoryArchive.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TArray<uint8_t> Bytes;
    Bytes.Append(Data, int32(Size));
    FMemoryReader Reader(Bytes);
    FLocalizedText Text;
    FLocalizedText::Serialize(Reader, Text);
    const FWideString Shown = Text.ToString();
    if (!Reader.IsError())
    {
        TArray<uint8_t> Saved;
        FMemoryWriter Writer(Saved);
        FLocalizedText::Serialize(Writer, Text);
        TavFuzz::Check(!Writer.IsError());
    }
    return Shown.Len() >= 0 ? 0 : 1;
}
