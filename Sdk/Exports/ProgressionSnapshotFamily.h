/// \file The operations behind the ProgressionSnapshot handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/ProgressionSnapshot/ProgressionSnapshotClient.h"
#include "tav_progression_snapshot.h"

namespace TavExports
{
// The ProgressionSnapshot handle is the platform's slot of the ProgressionSnapshot component; every operation goes
// straight to the component's own.
inline Vell::Tarnwick::FProgressionSnapshotClient& ProgressionSnapshotInterface(TAV_HProgressionSnapshot Handle)
{
    return *static_cast<Vell::Tarnwick::FProgressionSnapshotClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}
} // namespace TavExports
