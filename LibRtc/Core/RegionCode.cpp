/// \file Region-code expansion.
#include "LibRtc/Core/RegionCode.h"

namespace LibRtc
{
FWideString ExpandRegionCode(const FWideString& Code)
{
    const int32 Length = Code.Len();
    if (Length <= 3)
        return FWideString();
    const FWideString Head(2, *Code);
    const FWideString Tail(1, *Code + Length - 1);
    FWideString Middle(Length - 3, *Code + 2);
    // The RTC layer's region names ignore the case of the direction letter.
    if (Middle.Len() == 1)
    {
        switch (FWideString::ToLowerAscii(Middle[0]))
        {
        case u'n':
            Middle = u"north";
            break;
        case u's':
            Middle = u"south";
            break;
        case u'e':
            Middle = u"east";
            break;
        case u'w':
            Middle = u"west";
            break;
        case u'c':
            Middle = u"central";
            break;
        default:
            break;
        }
    }
    return FWideString::Sprintf(u"%s-%s-%s", *Head, *Middle, *Tail);
}
} // namespace LibRtc
