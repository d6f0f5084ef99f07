/// \file The C-heap allocator with its size-and-address header, the bounded prints and the conversion reporters.
#include "Core/Platform/AnsiAllocator.h"

#include "Core/Containers/WideString.h"
#include "Core/Platform/OutOfMemory.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/WidePrintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct FAnsiHeader
{
    size_t Size;
    void* Raw;
};
static_assert(sizeof(FAnsiHeader) == 16, "the header is 16 bytes");

FAnsiHeader* HeaderOf(void* Block)
{
    return static_cast<FAnsiHeader*>(Block) - 1;
}

uint32 EffectiveAlignment(size_t Size, uint32 Alignment)
{
    const uint32 Minimum = Size < 16 ? 8 : 16;
    return Alignment > Minimum ? Alignment : Minimum;
}

void* AllocateAligned(size_t Size, uint32 Alignment)
{
    Alignment = EffectiveAlignment(Size, Alignment);
    if ((Alignment & (Alignment - 1)) != 0 || Size > SIZE_MAX - Alignment - 16)
        return nullptr;
    void* Raw = std::malloc(Size + Alignment + 16);
    if (Raw == nullptr)
        return nullptr;
    void* Block =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(Raw) + Alignment + 15) & ~uintptr_t(Alignment - 1));
    *HeaderOf(Block) = FAnsiHeader{Size, Raw};
    return Block;
}

void* ReallocateAligned(void* Ptr, size_t Size, uint32 Alignment, bool bReport)
{
    if (Ptr == nullptr)
    {
        void* Block = AllocateAligned(Size, Alignment);
        if (Block == nullptr && Size != 0 && bReport)
            FPlatformMemory::OnOutOfMemory(Size, Alignment);
        return Block;
    }
    if (Size == 0)
    {
        std::free(HeaderOf(Ptr)->Raw);
        return nullptr;
    }
    void* Block = AllocateAligned(Size, Alignment);
    if (Block == nullptr)
    {
        if (bReport)
            FPlatformMemory::OnOutOfMemory(Size, Alignment);
        return nullptr;
    }
    const size_t OldSize = HeaderOf(Ptr)->Size;
    std::memcpy(Block, Ptr, OldSize < Size ? OldSize : Size);
    std::free(HeaderOf(Ptr)->Raw);
    return Block;
}

constinit FAnsiAllocator AnsiAllocatorInstance;
} // namespace

FAnsiAllocator& FAnsiAllocator::Get()
{
    return AnsiAllocatorInstance;
}

void* FAnsiAllocator::Allocate(size_t Size, uint32 Alignment)
{
    void* Block = AllocateAligned(Size, Alignment);
    if (Block == nullptr && Size != 0)
        FPlatformMemory::OnOutOfMemory(Size, Alignment);
    return Block;
}

void* FAnsiAllocator::TryAllocate(size_t Size, uint32 Alignment)
{
    return AllocateAligned(Size, Alignment);
}

void* FAnsiAllocator::Reallocate(void* Ptr, size_t Size, uint32 Alignment)
{
    return ReallocateAligned(Ptr, Size, Alignment, true);
}

void* FAnsiAllocator::TryReallocate(void* Ptr, size_t Size, uint32 Alignment)
{
    return ReallocateAligned(Ptr, Size, Alignment, false);
}

void FAnsiAllocator::Free(void* Ptr)
{
    if (Ptr != nullptr)
        std::free(HeaderOf(Ptr)->Raw);
}

bool FAnsiAllocator::GetAllocationSize(void* Block, size_t& OutSize)
{
    if (Block == nullptr)
        return false;
    OutSize = HeaderOf(Block)->Size;
    return true;
}

int32 BoundedPrintAnsi(char* Buffer, int32 Size, const char* Format, ...)
{
    if (Buffer == nullptr || Size <= 0 || Format == nullptr)
        return -1;
    va_list Args;
    va_start(Args, Format);
    const int Count = std::vsnprintf(Buffer, size_t(Size), Format, Args);
    va_end(Args);
    return Count < 0 || Count >= Size ? -1 : Count;
}

int32 BoundedPrintWide(char16_t* Buffer, int32 Size, const char16_t* Format, ...)
{
    if (Buffer == nullptr || Size <= 0 || Format == nullptr)
        return -1;
    va_list Args;
    va_start(Args, Format);
    const FWideFormatResult Result = FWidePrintf::FormatV(Buffer, Size, Format, Args);
    va_end(Args);
    return Result.Status == EWideFormatStatus::Ok ? int32(Result.Length) : -1;
}

int32 PrintToStandardOutput(const char16_t* Format, ...)
{
    if (Format == nullptr)
        return -1;
    va_list Args;
    va_start(Args, Format);
    FWideString Text;
    Text.AppendFormattedV(Format, Args);
    va_end(Args);
    TArray<char> Utf8;
    Utf8FromWide(Text, Utf8);
    const size_t Bytes = std::strlen(Utf8.Num() > 0 ? Utf8.GetData() : "");
    if (Bytes != 0 && std::fwrite(Utf8.GetData(), 1, Bytes, stdout) != Bytes)
        return -1;
    return Text.Len();
}

namespace
{
template <typename UnitType> bool EndsDisplayLine(UnitType Unit)
{
    if (Unit == '\n' || Unit == '\v' || Unit == '\f' || Unit == '\r')
        return true;
    if constexpr (sizeof(UnitType) == 2)
        return Unit == 0x0085 || Unit == 0x2028 || Unit == 0x2029;
    return false;
}

template <typename UnitType> void BuildInvalidCharLines(const UnitType* Text, int32 Length)
{
    if (Text == nullptr)
        return;
    // The lines exist for a diagnostic that this library never emits; they are built and dropped.
    FWideString Line;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const uint32 Unit = uint32(std::make_unsigned_t<UnitType>(Text[Index]));
        if (EndsDisplayLine(Text[Index]))
        {
            Line = FWideString();
            continue;
        }
        if (Unit > 127)
            Line.AppendFormatted(u"[0x%X]", Unit);
        else
            Line.AppendChar(char16_t(Unit));
    }
}
} // namespace

void FCharConv::ReportInvalidChars(const char* Text, int32 Length)
{
    BuildInvalidCharLines(Text, Length);
}

void FCharConv::ReportInvalidChars(const char16_t* Text, int32 Length)
{
    BuildInvalidCharLines(Text, Length);
}
