/// \file The memory of the anti-cheat layer's FlatBuffers builders, taken from the library's allocator.
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <flatbuffers/flatbuffers.h>

namespace Vell::Tarnwick
{
// Stateless, so one instance serves every builder on any thread.
class FSdkFlatBufferAllocator final : public flatbuffers::Allocator
{
public:
    uint8_t* allocate(size_t Size) override { return static_cast<uint8_t*>(StdAllocateBytes(Size, 8)); }
    void deallocate(uint8_t* Pointer, size_t) override { StdReleaseBytes(Pointer); }
};
inline FSdkFlatBufferAllocator GSdkFlatBufferAllocator;
} // namespace Vell::Tarnwick
