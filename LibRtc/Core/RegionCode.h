/// \file The expansion of a compact region code ("use1") into a region name ("us-east-1").
#pragma once

#include "Core/Containers/WideString.h"

namespace LibRtc
{
// Three characters or fewer give "". Otherwise the first two, the middle (a single n, s, e, w or c, of either case,
// becomes its direction word) and the last character, joined by "-".
FWideString ExpandRegionCode(const FWideString& Code);
} // namespace LibRtc
