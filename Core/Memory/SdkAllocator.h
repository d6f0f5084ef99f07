/// \file The library-wide allocator: the allocator interface, FSdkAllocator, its one-time installation, the C-runtime
/// defaults and the adaptor through which standard-library containers inside the library take memory.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>
#include <cstddef>
#include <limits>

class FOutputDevice;

// Base of every allocator object of the library. Slots keep the logical order of the interface; the defaults here
// are the interface's own (size quantizing returns the size unchanged, statistics are not implemented).
class FAllocatorInterface
{
public:
    virtual ~FAllocatorInterface() = default;
    // The console-command slot; allocators consume no command.
    virtual bool Exec(const char16_t* Command, FOutputDevice& Output);

    virtual void* Allocate(size_t Size, uint32 Alignment) = 0;
    virtual void* TryAllocate(size_t Size, uint32 Alignment) { return Allocate(Size, Alignment); }
    // Null Ptr means a fresh block; Size 0 frees Ptr and returns null.
    virtual void* Reallocate(void* Ptr, size_t Size, uint32 Alignment) = 0;
    virtual void* TryReallocate(void* Ptr, size_t Size, uint32 Alignment) { return Reallocate(Ptr, Size, Alignment); }
    virtual void Free(void* Ptr) = 0;
    // The size an allocation of Size really provides.
    virtual size_t RoundUpSize(size_t Size, uint32 /*Alignment*/) { return Size; }
    virtual bool GetAllocationSize(void* /*Block*/, size_t& /*OutSize*/) { return false; }

    // Housekeeping hooks; the library's allocators have nothing to do in them.
    virtual void Trim() {}
    virtual void SetupThreadCaches() {}
    virtual void ClearThreadCaches() {}
    virtual void InitializeStats() {}
    virtual void UpdateStats() {}
    virtual void OnInstalled() {}

    // Writes "Allocator Stats for %s: (not implemented)" with the descriptive name.
    virtual void DumpAllocatorStats(FOutputDevice& Output);
    virtual bool IsThreadSafe() const { return false; }
    virtual bool CheckHeap() { return true; }
    virtual const char16_t* GetDescriptiveName() const { return u"Unspecified allocator"; }
};

// The game's memory callbacks (or the C-runtime defaults). All three must be thread-safe.
using FSdkAllocateFunction = void* (*)(size_t Size, size_t Alignment);
using FSdkReallocateFunction = void* (*)(void* Ptr, size_t Size, size_t Alignment);
using FSdkReleaseFunction = void (*)(void* Ptr);

// Alignment and size rounding shared by the allocator object and the C runtime defaults.
namespace SdkAllocatorAlignment
{
constexpr size_t MinAlignment = 16;

// Alignment below 16 (0 included) becomes 16.
inline size_t EffectiveAlignment(size_t Alignment)
{
    return Alignment < MinAlignment ? MinAlignment : Alignment;
}

// Value modulo Alignment; every allocation asks this, and a power of two (the usual alignment) needs no division.
inline size_t AlignmentRemainder(size_t Value, size_t Alignment)
{
    return (Alignment & (Alignment - 1)) == 0 ? Value & (Alignment - 1) : Value % Alignment;
}

// Size rounded up to a multiple of Alignment; false when that does not fit in size_t.
inline bool RoundUpToAlignment(size_t Size, size_t Alignment, size_t& OutSize)
{
    const size_t Remainder = AlignmentRemainder(Size, Alignment);
    if (Remainder == 0)
    {
        OutSize = Size;
        return true;
    }
    if (Size > std::numeric_limits<size_t>::max() - (Alignment - Remainder))
        return false;
    OutSize = Size + (Alignment - Remainder);
    return true;
}
} // namespace SdkAllocatorAlignment

// The one allocator object of the library. Made once per process by InstallSdkAllocator and never replaced or
// destroyed afterwards; every container takes its memory through it from any thread. It adds no locking: the
// callbacks must be thread-safe. Allocate and Reallocate return null when the callback fails; the engine
// containers treat that as fatal (SdkOutOfMemory) because they have no recovery path.
class FSdkAllocator final : public FAllocatorInterface
{
public:
    FSdkAllocator(FSdkAllocateFunction InAllocate, FSdkReallocateFunction InReallocate, FSdkReleaseFunction InRelease);

    bool Exec(const char16_t* Command, FOutputDevice& Output) override;
    // Alignment below 16 (0 included) becomes 16; the size is rounded up to a multiple of the alignment. Inline:
    // every container block passes here, and the callback is then the only call.
    void* Allocate(size_t Size, uint32 Alignment) override
    {
        const size_t Align = SdkAllocatorAlignment::EffectiveAlignment(Alignment);
        size_t Rounded = 0;
        if (!SdkAllocatorAlignment::RoundUpToAlignment(Size, Align, Rounded)) [[unlikely]]
            return nullptr;
        return AllocateCallback(Rounded, Align);
    }
    void* TryAllocate(size_t Size, uint32 Alignment) override { return Allocate(Size, Alignment); }
    void* Reallocate(void* Ptr, size_t Size, uint32 Alignment) override
    {
        if (Size == 0)
        {
            if (Ptr != nullptr)
                Free(Ptr);
            return nullptr;
        }
        const size_t Align = SdkAllocatorAlignment::EffectiveAlignment(Alignment);
        size_t Rounded = 0;
        if (!SdkAllocatorAlignment::RoundUpToAlignment(Size, Align, Rounded)) [[unlikely]]
            return nullptr;
        return ReallocateCallback(Ptr, Rounded, Align);
    }
    void* TryReallocate(void* Ptr, size_t Size, uint32 Alignment) override { return Reallocate(Ptr, Size, Alignment); }
    // Passes every pointer to the release callback, null included.
    void Free(void* Ptr) override { ReleaseCallback(Ptr); }
    size_t RoundUpSize(size_t Size, uint32 /*Alignment*/) override { return QuantizeSize(Size); }
    // RoundUpSize of the one allocator object, known without it: the callbacks give exactly what is asked, so the
    // containers' capacity rounding folds away where they call this.
    static constexpr size_t QuantizeSize(size_t Size) { return Size; }
    bool GetAllocationSize(void* /*Block*/, size_t& /*OutSize*/) override { return false; }
    bool IsThreadSafe() const override { return true; }
    bool CheckHeap() override { return true; }
    const char16_t* GetDescriptiveName() const override { return u"TAV allocator"; }

private:
    FSdkAllocateFunction AllocateCallback;
    FSdkReallocateFunction ReallocateCallback;
    FSdkReleaseFunction ReleaseCallback;
};

// Installs the library allocator once per process. Give all three callbacks or none (none: the C-runtime defaults
// below). Returns false, changing nothing, when only one or two are given or when an allocator is already installed
// (the first one stays for the life of the process).
bool InstallSdkAllocator(FSdkAllocateFunction Allocate, FSdkReallocateFunction Reallocate, FSdkReleaseFunction Release);
bool IsSdkAllocatorInstalled();

namespace SdkAllocatorPrivate
{
extern std::atomic<FSdkAllocator*> Installed;
// Memory asked for before installation (only a static or test context can do that) gets the C-runtime defaults,
// installed here for good; a later InstallSdkAllocator then returns false.
FSdkAllocator* InstallDefaultOnFirstUse();
} // namespace SdkAllocatorPrivate

// The global accessor every container uses.
inline FSdkAllocator& GetSdkAllocator()
{
    FSdkAllocator* Allocator = SdkAllocatorPrivate::Installed.load(std::memory_order_acquire);
    if (Allocator == nullptr) [[unlikely]]
        Allocator = SdkAllocatorPrivate::InstallDefaultOnFirstUse();
    return *Allocator;
}

// Fatal: the allocator could not deliver a block that a container needs. Writes one line to stderr and aborts.
[[noreturn]] void SdkOutOfMemory(size_t Size);

// Aligned C-runtime blocks with a 16-byte header in front of the returned pointer: the requested size, then the raw
// C-runtime pointer. Alignment below 16 is treated as 16.
void* CrtAlignedAllocate(size_t Size, size_t Alignment);
// Null Ptr allocates; Size 0 releases and returns null; else a block of Size bytes holding the first min(old, new)
// bytes (grown in place by the C runtime where it can). When the memory cannot be had, returns null and leaves the
// old block untouched.
void* CrtAlignedReallocate(void* Ptr, size_t Size, size_t Alignment);
void CrtAlignedRelease(void* Ptr);

// Memory for standard-library containers inside the library: 0 bytes gives null, else FSdkAllocator::Allocate.
void* StdAllocateBytes(size_t Size, size_t Alignment = 0);
// Null is not passed on.
void StdReleaseBytes(void* Ptr);

// Allocator adaptor for std containers inside the library (the library never replaces global operator new).
// A failed allocation is fatal, as std containers have no null path without exceptions.
template <typename T> struct TSdkStlAllocator
{
    using value_type = T;

    TSdkStlAllocator() noexcept = default;
    template <typename U> TSdkStlAllocator(const TSdkStlAllocator<U>&) noexcept {}

    T* allocate(size_t Count)
    {
        if (Count > std::numeric_limits<size_t>::max() / sizeof(T))
            SdkOutOfMemory(std::numeric_limits<size_t>::max());
        if (Count == 0)
            return nullptr;
        void* Block = StdAllocateBytes(Count * sizeof(T), alignof(T) > 16 ? alignof(T) : 0);
        if (Block == nullptr)
            SdkOutOfMemory(Count * sizeof(T));
        return static_cast<T*>(Block);
    }
    void deallocate(T* Ptr, size_t /*Count*/) noexcept { StdReleaseBytes(Ptr); }

    template <typename U> bool operator==(const TSdkStlAllocator<U>&) const noexcept { return true; }
};
