/// \file FAnsiAllocator (aligned blocks over the C runtime heap) and the platform unit's bounded prints.
#pragma once

#include "Core/Containers/StringConversion.h"
#include "Core/Memory/SdkAllocator.h"

// Aligned blocks over malloc with a 16-byte header just below each block: the requested size, then the raw
// address. The library never installs it (its global allocator is FSdkAllocator). Allocate and Reallocate report
// a failure of a non-zero size to the out-of-memory handler and return null; the Try forms only return null.
// Alignments must be powers of two. As thread-safe as the C heap.
class FAnsiAllocator final : public FAllocatorInterface
{
public:
    constexpr FAnsiAllocator() = default;

    void* Allocate(size_t Size, uint32 Alignment) override;
    void* TryAllocate(size_t Size, uint32 Alignment) override;
    void* Reallocate(void* Ptr, size_t Size, uint32 Alignment) override;
    void* TryReallocate(void* Ptr, size_t Size, uint32 Alignment) override;
    void Free(void* Ptr) override;
    bool GetAllocationSize(void* Block, size_t& OutSize) override;
    bool IsThreadSafe() const override { return true; }
    bool CheckHeap() override { return true; }
    const char16_t* GetDescriptiveName() const override { return u"ANSI"; }

    static FAnsiAllocator& Get();
};

// printf into Buffer (C runtime for 8-bit text, the library's wide formatter for UTF-16 text, where %s takes UTF-16
// text). The count written, or -1 when the format is refused or the text with its terminator does not fit.
int32 BoundedPrintAnsi(char* Buffer, int32 Size, const char* Format, ...) __attribute__((format(printf, 3, 4)));
int32 BoundedPrintWide(char16_t* Buffer, int32 Size, const char16_t* Format, ...);
// Formats wide text and writes it to standard output as UTF-8: the units written, or -1.
int32 PrintToStandardOutput(const char16_t* Format, ...);

// FCharConv::ReportInvalidChars, which the 8-bit/UTF-16 copies call, is declared with the rest of FCharConv in
// Core/Containers/StringConversion.h.
