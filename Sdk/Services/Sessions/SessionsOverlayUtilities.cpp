/// \file The account-id variant of the overlay's id pairs, its hash, and the member state names.
#include "Sdk/Services/Sessions/SessionsOverlayUtilities.h"

#include "Core/Names/InternedName.h"

namespace Vell::Tarnwick
{
void ParseAccountIdVariant(FAccountIdVariant& Out, const FWideString& Kind, FWideString&& Id)
{
    Out = FAccountIdVariant();
    if (Kind.EqualsIgnoreCase(u"VELL"))
    {
        const FVellAccountId Account = FVellAccountId::FromString(Id);
        if (Account.IsValid())
            Out.Value = Account;
        return;
    }
    if (Kind.EqualsIgnoreCase(u"PUID"))
    {
        const FProductUserId User = FProductUserId::FromString(Id);
        if (User.IsValid())
            Out.Value = User;
        return;
    }
    // FromString keeps only a number that is a valid account of the type; other types never parse.
    FIntegratedPlatformAccountId Platform = FIntegratedPlatformAccountId::FromString(
        FInternedName::FromWideCString(*Kind), Id);
    if (Platform.IsValid())
        Out.Value = std::move(Platform);
}

uint32 HashVariantValue(const FAccountIdVariant& Variant)
{
    uint32 Own = 0;
    switch (Variant.Value.GetIndex())
    {
    case 1:
        Own = HashPointerAddress(Variant.Value.Get<1>().Handle);
        break;
    case 2:
        Own = HashPointerAddress(Variant.Value.Get<2>().Handle);
        break;
    case 3:
    {
        const FIntegratedPlatformAccountId& Platform = Variant.Value.Get<3>();
        const uint64* Number = Platform.Value.GetIf<1>();
        Own = MixHash32(HashNameKey64(Platform.PlatformType.ToBits()), Number ? HashUInt64(*Number) : 0u);
        break;
    }
    default:
        break;
    }
    return MixHash32(static_cast<uint32>(Variant.Value.GetIndex()), Own);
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
