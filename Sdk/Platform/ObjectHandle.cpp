/// \file The release shared by every object handle kind.
#include "Sdk/Platform/ObjectHandle.h"

#include "tav_common.h"

void ReleaseObjectHandle(void* Handle)
{
    const uint64 Value = HandleValue(Handle);
    FHandleTable* Table = FHandleTable::OfHandle(Value);
    FRefController* Controller = nullptr;
    if (Table == nullptr || !Table->IsReleasedByGame() || !Table->Remove(Value, &Controller))
        return;
    if (Controller != nullptr)
        Controller->ReleaseShared<ESharedPointerMode::Atomic>();
}

namespace TavHandWritten
{
void TAV_ActiveSession_Release(TAV_HActiveSession ActiveSessionHandle)
{
    ReleaseObjectHandle(ActiveSessionHandle);
}
} // namespace TavHandWritten
