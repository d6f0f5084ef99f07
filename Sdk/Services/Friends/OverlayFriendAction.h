/// \file EOverlayFriendAction: the friend operations the overlay page carries out for the library, with their texts
/// in both directions.
#pragma once

#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
namespace EOverlayFriendAction
{
// One byte; a value outside the table is representable and writes as "".
enum Type : uint8
{
    SendInvite = 0,
    AcceptInvite = 1,
    RejectInvite = 2,
    DeleteFriend = 3,
    BlockUser = 4,
    ReportUser = 5,
};

// "sendInvite" ... "reportUser"; the empty text for a value outside the table.
FWideString ToText(uint8 Value);
// Page text, compared with the six texts in table order, ASCII letters folded (units from 128 up exact). True and
// Out set on the first full match; false with Out untouched otherwise (the empty text matches nothing).
bool FromText(const FWideString& Text, Type& Out);
} // namespace EOverlayFriendAction
} // namespace Vell::Tarnwick
