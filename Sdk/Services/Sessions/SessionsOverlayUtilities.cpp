/// \file The account-id variant of the overlay's id pairs, its hash, and the member state names.
#include "Sdk/Services/Sessions/SessionsOverlayUtilities.h"

namespace Vell::Tarnwick
{
void ParseAccountIdVariant(FAccountIdVariant& Out, const FWideString& Kind, FWideString&& Id)
{
    Out = FAccountIdVariant::FromSourceAndId(Kind, Id);
}

uint32 HashVariantValue(const FAccountIdVariant& Variant)
{
    return Variant.Hash();
}

FWideString MemberStateName(int32 State)
{
    switch (State)
    {
    case 0:
        return FWideString(u"Joining");
    case 1:
        return FWideString(u"Joined");
    case 2:
        return FWideString(u"Leaving");
    case 3:
        return FWideString(u"Left");
    default:
        return FWideString(u"Unknown");
    }
}
} // namespace Vell::Tarnwick
