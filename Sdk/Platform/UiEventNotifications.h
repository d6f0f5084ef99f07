/// \file The answer to an overlay UI event that a component gives in the game's place, on the platform's
/// notification registry.
#pragma once

#include "tav_common.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// Shared by every component that answers overlay events: (the event, its result).
struct FUiEventAcknowledgedInternal
{
    using FSignature = void(TAV_UI_EventId EventId, TAV_EResult Result);
};
} // namespace Vell::Tarnwick
