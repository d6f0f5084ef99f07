/// \file The account-id stand-in's integrated-platform id.
#include "Sdk/Platform/AccountIdStandIn.h"

#include "Core/Text/ValueText.h"

FIntegratedPlatformAccountId FIntegratedPlatformAccountId::FromString(FInternedName Type, const FWideString& Text)
{
    static FLazyName Steam(u"STEAM");
    FIntegratedPlatformAccountId Id;
    uint64 Number = 0;
    if (Type == Steam.Resolve() && FNumberParse::TryParseUInt64(&Number, *Text) && FSteamAccountId::IsValid(&Number))
    {
        Id.PlatformType = Type;
        Id.Number = Number;
        Id.bValid = true;
    }
    return Id;
}

FWideString FIntegratedPlatformAccountId::ToRedactedString() const
{
    return u"...";
}
