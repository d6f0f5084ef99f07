/// \file Fuzzes making names from text: every text interns without fault, reads back equal ignoring ASCII
/// case, and finding it afterwards gives the same name.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"
#include "Core/Text/WideCStr.h"
#include "FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    for (char16_t& Unit : Units)
    {
        if (Unit == 0)
            Unit = u'_';
    }
    Units.push_back(0);
    const char16_t* Text = Units.data();
    const int32_t Length = int32_t(Units.size() - 1);

    // Finding first never adds: the text stays absent unless an earlier input made it.
    FInternedName::FromWideView(FNameStringView(Text, Length), EFindName::Find);
    const FInternedName Name = FInternedName::FromWideCString(Text);
    if (Length >= 1024 || Name.IsNone())
        return 0;
    if (!FInternedName::EqualsWide(Name, Text))
        std::abort();
    if (FWideCStr::CompareNoCase(*FInternedName::ToWideString(Name), Text) != 0)
        std::abort();
    if (FInternedName::FromWideCString(Text, EFindName::Find) != Name)
        std::abort();
    return 0;
}
