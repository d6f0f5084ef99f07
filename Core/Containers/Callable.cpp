/// Heap blocks for callable storage objects.
#include "Core/Containers/Callable.h"

#include <cstdlib>

namespace CallableDetail
{
// Stand-in until the library allocator lands: same size and alignment contract.
void* AllocateBlock(std::size_t Size, std::size_t Alignment)
{
    if (Alignment < 16)
    {
        Alignment = 16;
    }
    const std::size_t Rounded = (Size + Alignment - 1) & ~(Alignment - 1);
    return std::aligned_alloc(Alignment, Rounded);
}

void FreeBlock(void* Block)
{
    std::free(Block);
}
} // namespace CallableDetail
