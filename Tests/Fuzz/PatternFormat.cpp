/// \file Fuzzes the pattern formatter: any pattern formats or fails cleanly, text without braces or
/// backquotes comes back unchanged, and the or-pattern forms never lose the pattern.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/Text/PatternFormat.h"
#include "Core/Text/WideCStr.h"
#include "FuzzText.h"

// Turns the input into one null-terminated pattern and runs it through the ordered, named and
// or-pattern forms of the shared formatter with fixed arguments. A broken rule aborts the process,
// which the fuzzer reports as a crash; a failed format is accepted unless the pattern was plain.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    bool bPlain = true;
    for (char16_t& Unit : Units)
    {
        // An embedded zero would end the pattern early, and the length check against Units.size()
        // - 1 would then fail for plain text.
        if (Unit == 0)
            Unit = u' ';
        // A closing brace alone still counts as plain, so "a}b" must come back unchanged.
        bPlain = bPlain && Unit != u'{' && Unit != u'`';
    }
    Units.push_back(0);
    // Taken after the push_back, which may move the buffer.
    const char16_t* Pattern = Units.data();

    const FStringFormatter* Formatter = FStringFormatter::Get();
    TArray<FFormatArgValue> Ordered;
    Ordered.Add(FFormatArgValue::FromString(FWideString(u"first")));
    Ordered.Add(FFormatArgValue::FromInt(-7));
    Ordered.Add(FFormatArgValue::FromDouble(2.5));
    FFormatNamedArgs Named;
    Named.Add(FWideString(u"name"), FFormatArgValue::FromText(u"value"));
    Named.Add(FWideString(u"0"), FFormatArgValue::FromUInt(9));

    const TFormatResult OrderedResult = Formatter->FormatOrdered(Pattern, Ordered);
    const TFormatResult NamedResult = Formatter->FormatNamed(Pattern, Named);
    if (bPlain && (!OrderedResult.IsValid() || !NamedResult.IsValid() ||
                   FWideCStr::Strlen(*OrderedResult.Text) != Units.size() - 1 || !(OrderedResult.Text == Pattern) ||
                   !(NamedResult.Text == Pattern)))
        std::abort();
    const FWideString OrPattern = Formatter->FormatOrderedOrPattern(Pattern, Ordered);
    if (!OrderedResult.IsValid() && !(OrPattern == Pattern))
        std::abort();
    // Run only for crashes; its result is not compared.
    Formatter->FormatNamedOrPattern(Pattern, Named);
    return 0;
}
