/// \file Class-level new and delete on the library allocator, for objects their owners make with new and delete.
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <cstddef>
#include <new>

// Put in a class body: new and delete of that class (and of classes derived from it) take the memory from the
// library allocator. Plain new treats a failed allocation as fatal; new (std::nothrow) gives null.
#define TAV_SDK_HEAP_OBJECT                                                                                            \
    static void* operator new(size_t Size)                                                                             \
    {                                                                                                                  \
        void* Block = GetSdkAllocator().Allocate(Size, 0);                                                             \
        if (!Block)                                                                                                    \
            SdkOutOfMemory(Size);                                                                                      \
        return Block;                                                                                                  \
    }                                                                                                                  \
    static void* operator new(size_t Size, const std::nothrow_t&) noexcept                                             \
    {                                                                                                                  \
        return GetSdkAllocator().Allocate(Size, 0);                                                                    \
    }                                                                                                                  \
    static void operator delete(void* Block) noexcept                                                                  \
    {                                                                                                                  \
        if (Block)                                                                                                     \
            GetSdkAllocator().Free(Block);                                                                             \
    }
