/// \file The operations behind the ProgressionSnapshot handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/ProgressionSnapshot/ProgressionSnapshotClient.h"
#include "tav_progression_snapshot.h"

namespace TavExports
{
// The ProgressionSnapshot handle is a live handle of the ProgressionSnapshot component; every operation goes
// straight to the component's own.
using ProgressionSnapshotObject = Vell::Tarnwick::FProgressionSnapshotClient;
inline Vell::Tarnwick::FProgressionSnapshotClient& ProgressionSnapshotInterface(ProgressionSnapshotObject& Object)
{
    return Object;
}
} // namespace TavExports
