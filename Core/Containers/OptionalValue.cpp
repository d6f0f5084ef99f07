/// \file Equality of optional wide strings.
#include "Core/Containers/OptionalValue.h"

#include "Core/Containers/WideString.h"

namespace OptionalValueInternal
{
bool WideStringsEqual(const FWideString& A, const FWideString& B)
{
    // Counts include the terminator, so 0 and 1 both mean empty.
    const int32 CountA = A.GetCharArray().Num();
    const int32 CountB = B.GetCharArray().Num();
    if (CountA != CountB)
        return CountA + CountB == 1;
    if (CountA <= 1)
        return true;
    const char16_t* UnitsA = A.GetCharArray().GetData();
    const char16_t* UnitsB = B.GetCharArray().GetData();
    for (;; ++UnitsA, ++UnitsB)
    {
        const char16_t UnitA = *UnitsA;
        const char16_t UnitB = *UnitsB;
        if (UnitA == UnitB)
        {
            if (UnitA == 0)
                return true;
            continue;
        }
        if (UnitA > 127 || UnitB > 127 || ToLowerAscii(UnitA) != ToLowerAscii(UnitB))
            return false;
    }
}
} // namespace OptionalValueInternal
