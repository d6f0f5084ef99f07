/// \file The operations behind the ZIM handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/ZIM/ZIMClient.h"
#include "tav_zim.h"

namespace TavExports
{
// The ZIM handle is a live handle of the component; every operation goes straight to the component's.
using ZIMObject = Vell::Tarnwick::FZIMClient;
inline Vell::Tarnwick::FZIMClient& ZIMInterface(ZIMObject& Object)
{
    return Object;
}
} // namespace TavExports
