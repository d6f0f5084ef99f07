/// \file Steam friend records and the mappings of Steam's relationship and persona-state values.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/ValueText.h"
#include "Sdk/Services/Accounts/AccountUtil.h"

namespace Vell::Tarnwick
{
namespace
{
const FWideString& SteamTypeText()
{
    static const TNeverDestroyed<FWideString> Text(u"STEAM");
    return Text.Get();
}

// Steam answers "" for an unset key; null is read the same way.
FWideString FriendRichPresence(SteamAbi::FInterface* Friends, uint64 SteamId, const char* Key)
{
    return WideFromUtf8(SteamAbi::Slot<SteamAbi::FFriendsGetFriendRichPresence>(
        Friends, SteamAbi::FriendsSlotGetFriendRichPresence)(Friends, SteamId, Key));
}
} // namespace

FIntegratedPlatformAccountId SteamAccountIdOf(uint64 SteamId)
{
    FIntegratedPlatformAccountId Id;
    Id.PlatformType = GetSteamPlatformType();
    Id.Value = FIntegratedPlatformAccountId::FValue(SteamId);
    return Id.IsValid() ? Id : FIntegratedPlatformAccountId::GetInvalid();
}

TOptionalValue<FSteamRelationshipInfo> MapSteamRelationship(int32 Relationship)
{
    switch (Relationship)
    {
    case 1:
    case 5:
        return FSteamRelationshipInfo{1, 0};
    case 2:
    case 3:
    case 4:
        return FSteamRelationshipInfo{0, 0};
    case 6:
        return FSteamRelationshipInfo{1, 1};
    default:
        return {};
    }
}

int32 MapSteamPersonaState(int32 PersonaState)
{
    switch (PersonaState)
    {
    case 1:
    case 5:
    case 6:
        return 1;
    case 2:
        return 4;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

const FWideString& FIntegratedSteamFriendInfo::GetAccountIdString() const
{
    if (AccountIdText.IsEmpty())
    {
        const uint64* Number = AccountId.Value.GetIf<1>();
        AccountIdText = FWideString::Sprintf(u"%llu", (unsigned long long)(Number ? *Number : SteamId));
    }
    return AccountIdText;
}

TOptionalValue<FSteamRelationshipInfo> MapFriendRelationship(SteamAbi::FInterface* Friends, uint64 SteamId)
{
    return MapSteamRelationship(SteamAbi::Slot<SteamAbi::FFriendsGetFriendRelationship>(
        Friends, SteamAbi::FriendsSlotGetFriendRelationship)(Friends, SteamId));
}

TSharedPointer<FIntegratedSteamFriendInfo> MakeMinimalFriendInfo(uint64 SteamId, uint8 bIsBlocked)
{
    TSharedPointer<FIntegratedSteamFriendInfo> Record = MakeShared<FIntegratedSteamFriendInfo>();
    Record->SteamId = SteamId;
    Record->AccountId = SteamAccountIdOf(SteamId);
    Record->PlatformTypeName = SteamTypeText();
    Record->bIsBlocked = bIsBlocked;
    return Record;
}

TSharedPointer<FIntegratedSteamFriendInfo> BuildFriendInfo(SteamAbi::FInterface* Friends, uint64 SteamId,
                                                           const FWideString& LocalProductId, bool bLocalUserOffline)
{
    const TOptionalValue<FSteamRelationshipInfo> Relationship = MapFriendRelationship(Friends, SteamId);
    if (!Relationship.IsSet())
        return MakeMinimalFriendInfo(SteamId, 0);
    if (Relationship.GetValue().bIsBlocked)
        return MakeMinimalFriendInfo(SteamId, 1);
    TSharedPointer<FIntegratedSteamFriendInfo> Record = MakeMinimalFriendInfo(SteamId, 0);
    Record->Platform = FriendRichPresence(Friends, SteamId, "TAV_SDK_PLATFORM");
    Record->ProductName = FriendRichPresence(Friends, SteamId, "TAV_SDK_PRODUCT_NAME");
    Record->ProductId = FriendRichPresence(Friends, SteamId, "TAV_SDK_PRODUCT_ID");
    Record->Connect = FriendRichPresence(Friends, SteamId, "connect");
    Record->StatusText = FriendRichPresence(Friends, SteamId, "status");
    Record->Status = bLocalUserOffline ? 0
                                       : MapSteamPersonaState(SteamAbi::Slot<SteamAbi::FFriendsGetFriendPersonaState>(
                                             Friends, SteamAbi::FriendsSlotGetFriendPersonaState)(Friends, SteamId));
    Record->DisplayName = WideFromUtf8(SteamAbi::Slot<SteamAbi::FFriendsGetFriendPersonaName>(
        Friends, SteamAbi::FriendsSlotGetFriendPersonaName)(Friends, SteamId));
    // Only a connect string that names a game counts; text without the invite key is not one.
    TOptionalValue<FConnectStringGameDesc> Parsed;
    if (!Record->Connect.GetValue().IsEmpty() && ParseConnectString(Record->Connect.GetValue(), Parsed) &&
        Parsed.IsSet())
    {
        Record->bIsPlayingSameProduct = Record->ProductId.GetValue().EqualsIgnoreCase(LocalProductId);
        Record->ParsedConnect = std::move(Parsed);
    }
    return Record;
}
} // namespace Vell::Tarnwick
