/// \file Fuzzes the number literal reader: any text reads as a literal or gives null with the argument unchanged,
/// and a literal never ends beyond the text's terminator.
#include <cstdint>
#include <vector>

#include "Core/Internationalization/NumberTextForms.h"
#include "FuzzInput.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<char16_t> Units = FuzzBytesToTerminatedText(Data, Size);
    FTextFormatArgument Value = FTextFormatArgument::FromInt64(-99);
    const char16_t* After = ReadNumberLiteral(Units.data(), Value);
    if (After == nullptr)
        TavFuzz::Check(Value.GetKind() == ETextArgumentKind::Int64 && Value.Int64Value == -99);
    else
        TavFuzz::Check(Value.IsNumeric() && After > Units.data() && After <= Units.data() + Units.size() - 1);
    return 0;
}
