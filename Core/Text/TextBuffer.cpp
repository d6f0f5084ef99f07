/// \file Growth and formatted appends of the text buffer.
#include "Core/Text/TextBuffer.h"

#include "Core/Memory/SdkAllocator.h"
#include "Core/Text/WidePrintf.h"

#include <cstdarg>
#include <cstring>

void FTextBuffer::Grow(int64_t Extra)
{
    // An empty buffer asked for nothing still gets one unit: a zero-sized block would be no storage at all.
    const int64_t Wanted = Capacity() + Extra;
    uint64_t Units = static_cast<uint64_t>(Wanted > 1 ? Wanted - 1 : 0);
    Units |= Units >> 1;
    Units |= Units >> 2;
    Units |= Units >> 4;
    Units |= Units >> 8;
    Units |= Units >> 16;
    Units |= Units >> 32;
    const int64_t NewCapacity = static_cast<int64_t>(Units + 1);
    const int64_t TextLength = Length();

    const size_t Bytes = static_cast<size_t>(NewCapacity) * sizeof(char16_t);
    auto* Block = static_cast<char16_t*>(GetSdkAllocator().Allocate(Bytes, 0));
    if (!Block)
        SdkOutOfMemory(Bytes);
    if (TextLength > 0)
        std::memcpy(Block, Begin, static_cast<size_t>(TextLength) * sizeof(char16_t));
    if (OnHeap)
        GetSdkAllocator().Free(Begin);
    Begin = Block;
    End = Block + TextLength;
    CapacityEnd = Block + NewCapacity;
    OnHeap = true;
}

FTextBuffer& FTextBuffer::Appendf(const char16_t* Format, ...)
{
    for (;;)
    {
        const int64_t Room = CapacityEnd - End;
        constexpr int64_t MaxRoom = 0x7FFFFFFF;
        va_list Args;
        va_start(Args, Format);
        const FWideFormatResult Result =
            FWidePrintf::FormatV(End, static_cast<int32_t>(Room < MaxRoom ? Room : MaxRoom), Format, Args);
        va_end(Args);
        if (Result.Status == EWideFormatStatus::Ok)
        {
            End += Result.Length;
            return *this;
        }
        // A refused format would never fit, however much the buffer grew.
        if (Result.Status == EWideFormatStatus::BadFormat)
        {
            if (Room > 0)
                *End = 0;
            return *this;
        }
        Grow(64);
    }
}

void FTextBuffer::FreeStorage()
{
    if (OnHeap)
        GetSdkAllocator().Free(Begin);
    Begin = End = CapacityEnd = nullptr;
    OnHeap = false;
}
