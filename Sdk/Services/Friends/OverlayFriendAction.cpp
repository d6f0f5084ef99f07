/// \file The friend action texts.
#include "Sdk/Services/Friends/OverlayFriendAction.h"

#include "Core/Text/EnumText.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* GFriendActionTexts[] = {u"sendInvite",   u"acceptInvite", u"rejectInvite",
                                                  u"deleteFriend", u"blockUser",    u"reportUser"};
} // namespace

namespace EOverlayFriendAction
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GFriendActionTexts, Value);
}

bool FromText(const FWideString& Text, Type& Out)
{
    uint8 Found = 0;
    if (!TableEnumFromText(GFriendActionTexts, Text, Found))
        return false;
    Out = Type(Found);
    return true;
}
} // namespace EOverlayFriendAction
} // namespace Vell::Tarnwick
