/// \file The library-wide allocator, its installation and the C-runtime defaults.
#include "Core/Memory/SdkAllocator.h"
#include "Core/Base/FatalHook.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

// Under a sanitizer the C runtime's own heap stays: the sanitizers watch only the blocks it hands out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAV_CRT_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAV_CRT_HEAP_SANITIZED 1
#endif
#endif

namespace
{
using SdkAllocatorAlignment::AlignmentRemainder;
using SdkAllocatorAlignment::EffectiveAlignment;

constexpr size_t HeaderBytes = 16;

struct FCrtHeader
{
    size_t Size;
    void* Raw;
};

FCrtHeader* HeaderOf(void* Block)
{
    return reinterpret_cast<FCrtHeader*>(static_cast<unsigned char*>(Block) - HeaderBytes);
}

// The heap under the C-runtime defaults, chosen once per process. Where Windows turns its C runtime heap into the
// low-fragmentation heap at load, here mimalloc serves the library's blocks when it loads: the C runtime's heap
// spends much of a parse in consolidating the many small blocks a JSON value frees. It is opened privately
// (RTLD_LOCAL), so the game's own malloc and operator new stay the C runtime's; without it the C runtime serves.
struct FCrtHeap
{
    void* (*Allocate)(size_t);
    void* (*Reallocate)(void*, size_t);
    void (*Release)(void*);
};

#if !defined(TAV_CRT_HEAP_SANITIZED)
// The heap's own region for its large blocks (address space; pages are touched only when used). Without it each
// block past the heap's largest size class is mapped anew and unmapped when freed, so every large text or buffer is
// zeroed and faulted in page by page again: a 10 MiB document's text wrote a quarter slower per byte than a 1 MiB
// one's. A freed block's pages now stay with the heap for the next.
constexpr size_t HeapRegionBytes = size_t(256) << 20;

void ReserveHeapRegion(void* Module)
{
    using FReserve = int (*)(size_t, bool, bool);
    // Only a preference: a heap without the call, or a refusal, maps its large blocks one by one as before.
    if (auto* Reserve = reinterpret_cast<FReserve>(dlsym(Module, "mi_reserve_os_memory")))
        (void)Reserve(HeapRegionBytes, true, true);
}
#endif

FCrtHeap LoadCrtHeap()
{
#if !defined(TAV_CRT_HEAP_SANITIZED)
    if (void* Module = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL))
    {
        FCrtHeap Heap{reinterpret_cast<void* (*)(size_t)>(dlsym(Module, "mi_malloc")),
                      reinterpret_cast<void* (*)(void*, size_t)>(dlsym(Module, "mi_realloc")),
                      reinterpret_cast<void (*)(void*)>(dlsym(Module, "mi_free"))};
        if (Heap.Allocate != nullptr && Heap.Reallocate != nullptr && Heap.Release != nullptr)
        {
            ReserveHeapRegion(Module);
            return Heap;
        }
        dlclose(Module);
    }
#endif
    return {&std::malloc, &std::realloc, &std::free};
}

std::atomic<const FCrtHeap*> GCrtHeap{nullptr};

// The first use loads the heap; out of line, so that every later allocation and free is a load and a call, with no
// registers saved for a load that already happened.
[[gnu::cold, gnu::noinline]] const FCrtHeap& LoadCrtHeapOnce()
{
    static const FCrtHeap Heap = LoadCrtHeap();
    GCrtHeap.store(&Heap, std::memory_order_release);
    return Heap;
}

inline const FCrtHeap& CrtHeap()
{
    const FCrtHeap* Heap = GCrtHeap.load(std::memory_order_acquire);
    return Heap != nullptr ? *Heap : LoadCrtHeapOnce();
}

// The heap hands a block this large back to the system when it is freed, so each new one is first touched page by
// page: a 20 MiB text took about 5,000 page faults, half of its writing time. Whole 2 MiB pages for its interior
// make that a handful; the system falls back to small pages when it has no large one free.
constexpr size_t LargePageBytes = size_t(2) << 20;
constexpr size_t LargeBlockBytes = size_t(4) << 20;

void AdviseLargeBlock(void* Raw, size_t Size)
{
    if (Size < LargeBlockBytes)
        return;
    const uintptr_t Start = (reinterpret_cast<uintptr_t>(Raw) + LargePageBytes - 1) & ~(LargePageBytes - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Raw) + Size) & ~(LargePageBytes - 1);
    // Only a hint: a refusal leaves the small pages.
    if (End > Start)
        madvise(reinterpret_cast<void*>(Start), End - Start, MADV_HUGEPAGE);
}
} // namespace

bool FAllocatorInterface::Exec(const char16_t* /*Command*/, FOutputDevice& /*Output*/)
{
    return false;
}

void FAllocatorInterface::DumpAllocatorStats(FOutputDevice& /*Output*/)
{
    // The line "Allocator Stats for %s: (not implemented)" goes to the output device once logging provides one.
}

FSdkAllocator::FSdkAllocator(FSdkAllocateFunction InAllocate, FSdkReallocateFunction InReallocate,
                             FSdkReleaseFunction InRelease)
    : AllocateCallback(InAllocate), ReallocateCallback(InReallocate), ReleaseCallback(InRelease)
{
}

bool FSdkAllocator::Exec(const char16_t* /*Command*/, FOutputDevice& /*Output*/)
{
    return false;
}

namespace SdkAllocatorPrivate
{
std::atomic<FSdkAllocator*> Installed{nullptr};

namespace
{
// The one allocator object lives in static storage and is never destroyed: it must outlive every block and every
// static destructor, and a library that is unloaded must leave no block of its own behind.
alignas(FSdkAllocator) unsigned char Storage[sizeof(FSdkAllocator)];
std::atomic<int> Claimed{0};

// Builds the allocator from the callbacks unless one is already made; the first caller wins and the others wait
// for it to publish.
FSdkAllocator* Publish(FSdkAllocateFunction Allocate, FSdkReallocateFunction Reallocate, FSdkReleaseFunction Release,
                       bool& bOutInstalled)
{
    int Expected = 0;
    if (Claimed.compare_exchange_strong(Expected, 1, std::memory_order_acq_rel))
    {
        FSdkAllocator* Made = ::new (static_cast<void*>(Storage)) FSdkAllocator(Allocate, Reallocate, Release);
        Installed.store(Made, std::memory_order_release);
        bOutInstalled = true;
        return Made;
    }
    bOutInstalled = false;
    FSdkAllocator* Existing = Installed.load(std::memory_order_acquire);
    while (Existing == nullptr)
    {
        std::this_thread::yield();
        Existing = Installed.load(std::memory_order_acquire);
    }
    return Existing;
}
} // namespace

FSdkAllocator* InstallDefaultOnFirstUse()
{
    bool bInstalled = false;
    return Publish(&CrtAlignedAllocate, &CrtAlignedReallocate, &CrtAlignedRelease, bInstalled);
}
} // namespace SdkAllocatorPrivate

bool InstallSdkAllocator(FSdkAllocateFunction Allocate, FSdkReallocateFunction Reallocate, FSdkReleaseFunction Release)
{
    const int Given = (Allocate != nullptr) + (Reallocate != nullptr) + (Release != nullptr);
    if (Given != 0 && Given != 3)
        return false;
    if (SdkAllocatorPrivate::Installed.load(std::memory_order_acquire) != nullptr)
        return false;
    if (Given == 0)
    {
        Allocate = &CrtAlignedAllocate;
        Reallocate = &CrtAlignedReallocate;
        Release = &CrtAlignedRelease;
    }
    bool bInstalled = false;
    SdkAllocatorPrivate::Publish(Allocate, Reallocate, Release, bInstalled);
    return bInstalled;
}

bool IsSdkAllocatorInstalled()
{
    return SdkAllocatorPrivate::Installed.load(std::memory_order_acquire) != nullptr;
}

void SdkOutOfMemory(size_t Size)
{
    char16_t Text[96];
    int32 Used = 0;
    AppendCoreReportText(Text, 96, Used, u"TAV allocator: out of memory allocating ");
    AppendCoreReportNumber(Text, 96, Used, int64(Size));
    AppendCoreReportText(Text, 96, Used, u" bytes");
    CoreAbort(__FILE__, __LINE__, Text);
}

void* CrtAlignedAllocate(size_t Size, size_t Alignment)
{
    const size_t Align = EffectiveAlignment(Alignment);
    if (Size > std::numeric_limits<size_t>::max() - Align - HeaderBytes)
        return nullptr;
    void* Raw = CrtHeap().Allocate(Size + Align + HeaderBytes);
    if (Raw == nullptr)
        return nullptr;
    AdviseLargeBlock(Raw, Size + Align + HeaderBytes);
    const uintptr_t Start = reinterpret_cast<uintptr_t>(Raw) + Align + HeaderBytes - 1;
    void* Block = reinterpret_cast<void*>(Start - AlignmentRemainder(Start, Align));
    FCrtHeader* Header = HeaderOf(Block);
    Header->Size = Size;
    Header->Raw = Raw;
    return Block;
}

// Not inlined into the reallocation: its size-0 case is then a call, and the reallocation saves no registers.
[[gnu::noinline]] void CrtAlignedRelease(void* Ptr)
{
    if (Ptr != nullptr)
        CrtHeap().Release(HeaderOf(Ptr)->Raw);
}

namespace
{
// A block that exists grown or shrunk: out of line, so that the reallocation's own tests before it save no registers
// (most calls are fresh blocks of the containers' growth).
[[gnu::noinline]] void* ResizeAlignedBlock(void* Ptr, size_t Size, size_t Alignment)
{
    const size_t Align = EffectiveAlignment(Alignment);
    if (Size > std::numeric_limits<size_t>::max() - Align - HeaderBytes)
        return nullptr;
    const FCrtHeader Old = *HeaderOf(Ptr);
    const size_t Kept = Old.Size < Size ? Old.Size : Size;
    const size_t OldOffset =
        static_cast<size_t>(static_cast<unsigned char*>(Ptr) - static_cast<unsigned char*>(Old.Raw));
    const size_t RawSize = Size + Align + HeaderBytes;
    if (OldOffset + Kept <= RawSize)
    {
        // The C runtime can often grow in place; the kept bytes survive its reallocation, then shift to the new
        // alignment if that moved.
        auto* Raw = static_cast<unsigned char*>(CrtHeap().Reallocate(Old.Raw, RawSize));
        if (Raw == nullptr)
            return nullptr;
        AdviseLargeBlock(Raw, RawSize);
        const uintptr_t Start = reinterpret_cast<uintptr_t>(Raw) + Align + HeaderBytes - 1;
        auto* Block = reinterpret_cast<unsigned char*>(Start - AlignmentRemainder(Start, Align));
        if (Block != Raw + OldOffset)
            std::memmove(Block, Raw + OldOffset, Kept);
        FCrtHeader* Header = HeaderOf(Block);
        Header->Size = Size;
        Header->Raw = Raw;
        return Block;
    }
    void* Block = CrtAlignedAllocate(Size, Alignment);
    if (Block == nullptr)
        return nullptr;
    std::memcpy(Block, Ptr, Kept);
    CrtAlignedRelease(Ptr);
    return Block;
}
} // namespace

void* CrtAlignedReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    if (Ptr == nullptr)
        return CrtAlignedAllocate(Size, Alignment);
    if (Size == 0)
    {
        CrtAlignedRelease(Ptr);
        return nullptr;
    }
    return ResizeAlignedBlock(Ptr, Size, Alignment);
}

void* StdAllocateBytes(size_t Size, size_t Alignment)
{
    if (Size == 0)
        return nullptr;
    return GetSdkAllocator().Allocate(Size, static_cast<uint32>(Alignment));
}

void StdReleaseBytes(void* Ptr)
{
    if (Ptr != nullptr)
        GetSdkAllocator().Free(Ptr);
}
