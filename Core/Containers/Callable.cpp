/// \file Heap blocks for callable storage objects.
#include "Core/Containers/Callable.h"

#include "Core/Memory/SdkAllocator.h"

namespace CallableDetail
{
void* AllocateBlock(size_t Size, size_t Alignment)
{
    void* Block = GetSdkAllocator().Allocate(Size, static_cast<uint32>(Alignment));
    if (Block == nullptr)
        SdkOutOfMemory(Size);
    return Block;
}

void FreeBlock(void* Block)
{
    GetSdkAllocator().Free(Block);
}
} // namespace CallableDetail
