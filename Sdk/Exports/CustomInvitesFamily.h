/// \file The operations behind the CustomInvites handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "tav_custominvites.h"

namespace TavExports
{
// The CustomInvites handle is the platform's slot of the custom invites client; every operation goes straight to
// the component's own.
inline Vell::Tarnwick::FCustomInvitesClient& CustomInvitesInterface(TAV_HCustomInvites Handle)
{
    return *static_cast<Vell::Tarnwick::FCustomInvitesClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
