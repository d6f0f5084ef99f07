/// \file Out-of-line parts of the shared pointers: their memory and the shared controller operations.
#include "Core/Containers/SharedPointer.h"

#include "Core/Memory/SdkAllocator.h"

namespace SharedPointerInternal
{
void* AllocateBlock(size_t Size, uint32 Alignment)
{
    return GetSdkAllocator().Allocate(Size, Alignment);
}

void FreeBlock(void* Block)
{
    if (Block)
        GetSdkAllocator().Free(Block);
}
} // namespace SharedPointerInternal

void FRefController::DeleteSelf()
{
    // Every controller kind is trivially destructible past its table; an inline one starts its block, so freeing
    // the header frees the object's memory too.
    SharedPointerInternal::FreeBlock(this);
}

FRefController* FRefController::TryAddShared(FRefController* Controller)
{
    return Controller && Controller->TryAddSharedReference<ESharedPointerMode::Atomic>() ? Controller : nullptr;
}
