/// \file The friend action texts.
#include "Sdk/Overlay/Model/OverlayFriendAction.h"

#include "Sdk/Overlay/Model/OverlayEnumText.h"

namespace
{
constexpr const char16_t* GFriendActionTexts[] = {u"sendInvite",   u"acceptInvite", u"rejectInvite",
                                                  u"deleteFriend", u"blockUser",    u"reportUser"};
} // namespace

namespace EOverlayFriendAction
{
FWideString ToText(uint8 Value)
{
    return OverlayEnumText(GFriendActionTexts, Value);
}

bool FromText(const FWideString& Text, Type& Out)
{
    uint8 Found = 0;
    if (!OverlayEnumFromText(GFriendActionTexts, Text, Found))
    {
        return false;
    }
    Out = Type(Found);
    return true;
}
} // namespace EOverlayFriendAction
