/// \file The media server's migration modes and the reader of their names.
#pragma once

#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
enum class EMigrationMode : int32
{
    Disabled = 0,
    Smooth = 1,
    Phased = 2,
};

// "Disabled", "Smooth" or "Phased" in any case; any other text (the empty one too) reads as Disabled.
EMigrationMode ParseMigrationMode(const FWideString& Text);
} // namespace Vell::Tarnwick
