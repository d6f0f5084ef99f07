/// \file The operations behind the CustomInvites handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "tav_custominvites.h"

namespace TavExports
{
// The CustomInvites handle is a live handle of the custom invites client; every operation goes straight to
// the component's own.
using CustomInvitesObject = Vell::Tarnwick::FCustomInvitesClient;
inline Vell::Tarnwick::FCustomInvitesClient& CustomInvitesInterface(CustomInvitesObject& Object)
{
    return Object;
}
} // namespace TavExports
