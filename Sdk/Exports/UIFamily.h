/// \file The operations behind the UI handle, as its wrappers call them.
#pragma once

#include "Sdk/Overlay/UI/UIClient.h"
#include "tav_ui.h"

namespace TavExports
{
// The UI handle is a live handle of the UI client; every operation goes straight to the component's own.
using UIObject = Vell::Tarnwick::FUIClient;
inline Vell::Tarnwick::FUIClient& UIInterface(UIObject& Object)
{
    return Object;
}
} // namespace TavExports
