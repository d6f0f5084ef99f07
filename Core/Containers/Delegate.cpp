/// Delegate-handle counter and delegate blocks.
#include "Core/Containers/Delegate.h"

#include <cstdlib>

namespace DelegateDetail
{
constinit FIdCounter GDelegateHandles;

// Stand-in until the library allocator lands. The old contents never need keeping: the instance was
// destroyed before its storage is resized.
void* ReallocateBlock(void* Block, std::size_t Size)
{
    std::free(Block);
    if (Size == 0)
    {
        return nullptr;
    }
    return std::aligned_alloc(16, (Size + 15) & ~std::size_t{15});
}
} // namespace DelegateDetail
