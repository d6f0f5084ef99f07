/// \file Fuzzes the number style readers: the setter chain and the numeric value form read or give null, never
/// beyond the terminator; a style that reads writes a chain that reads back to the same style.
#include <cstdint>
#include <vector>

#include "Core/Internationalization/NumberTextForms.h"
#include "FuzzInput.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<char16_t> Units = FuzzBytesToTerminatedText(Data, Size);
    const char16_t* End = Units.data() + Units.size() - 1;
    FNumberStyle Style;
    const char16_t* After = ReadStyleSetters(Units.data(), Style);
    if (After != nullptr)
    {
        TavFuzz::Check(After <= End);
        FWideString Chain;
        WriteStyleSetters(Style, Chain);
        FNumberStyle Again;
        TavFuzz::Check(ReadStyleSetters(*Chain, Again) == *Chain + Chain.Len());
        TavFuzz::Check(Again == Style);
    }
    FTextFormatArgument Value;
    TOptionalValue<FNumberStyle> Read;
    FCulturePtr Culture;
    const char16_t* Form = ReadNumericValueForm(Units.data(), u"LOCGEN_NUMBER", Value, Read, Culture);
    TavFuzz::Check(Form == nullptr || Form <= End);
    return 0;
}
