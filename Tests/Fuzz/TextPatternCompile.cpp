/// \file Fuzzes the text formatter: any pattern compiles, validates and formats with ordered and named arguments
/// without crashing, and a pattern without braces, bars or grave accents formats to itself.
#include <cstdint>
#include <vector>

#include "Core/Internationalization/TextFormatter.h"
#include "FuzzInput.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    bool bPlain = true;
    for (char16_t& Unit : Units)
    {
        if (Unit == 0)
            Unit = u' ';
        bPlain = bPlain && Unit != u'{' && Unit != u'`' && Unit != u'|';
    }
    const FWideString Text(int32(Units.size()), Units.data());
    const FCompiledTextPatternRef Pattern = FCompiledTextPattern::FromText(FLocalizedText::FromWideString(Text));
    TArray<FWideString> Errors;
    Pattern->Validate(nullptr, Errors);
    TArray<FWideString> Names;
    Pattern->GatherArgumentNames(Names);

    TArray<FTextFormatArgument> Ordered;
    Ordered.Add(FTextFormatArgument::FromInt64(-7));
    Ordered.Add(FTextFormatArgument::FromDouble(2.5));
    Ordered.Add(FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"\uCC45")));
    Ordered.Add(FTextFormatArgument::FromGender(ETextGender::Feminine));
    const FWideString OrderedResult = FormatPatternOrdered(Pattern, Ordered, true, false);
    THashMap<FWideString, FTextFormatArgument> Named;
    Named.Add(FWideString(u"name"), FTextFormatArgument::FromUInt64(9));
    FormatPatternNamed(Pattern, Named, false);
    FormatPatternOrdered(Pattern, Ordered, true, true);
    TavFuzz::Check(!bPlain || OrderedResult == Text);
    return 0;
}
