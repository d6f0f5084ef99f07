/// \file The release shared by every object handle kind.
#include "Sdk/Platform/ObjectHandle.h"

#include "tav_common.h"

void ReleaseObjectHandle(void* Handle)
{
    auto* Holder = static_cast<FObjectHandleHolder*>(Handle);
    if (Holder == nullptr || Holder->Object == nullptr)
    {
        return;
    }
    if (Holder->Controller != nullptr)
    {
        Holder->Controller->ReleaseShared<ESharedPointerMode::Atomic>();
    }
    GetSdkAllocator().Free(Holder);
}

TAV_API void TAV_ActiveSession_Release(TAV_HActiveSession ActiveSessionHandle)
{
    ReleaseObjectHandle(ActiveSessionHandle);
}
