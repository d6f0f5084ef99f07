/// \file Delegate-handle counter and delegate blocks.
#include "Core/Containers/Delegate.h"

#include "Core/Memory/SdkAllocator.h"

namespace DelegateDetail
{
constinit FIdCounter GDelegateHandles;

void* ReallocateBlock(void* Block, size_t Size)
{
    if (Size == 0 && Block == nullptr)
        return nullptr;
    void* Result = GetSdkAllocator().Reallocate(Block, Size, 16);
    if (Result == nullptr && Size != 0)
        SdkOutOfMemory(Size);
    return Result;
}
} // namespace DelegateDetail
