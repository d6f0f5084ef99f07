/// \file An append-only UTF-16 output buffer that starts in its owner's inline area and grows on the heap.
#pragma once

#include <cstdint>

// The owner points Begin, End and CapacityEnd at its inline area (OnHeap false) and frees Begin with
// FTextBuffer::FreeStorage when OnHeap is true at the end of its use. Writers append at End after making sure that
// CapacityEnd - End covers what they write (calling Grow with the shortfall otherwise).
// Once on the heap, the capacity is a power of two. Not synchronised; one writer at a time.
struct FTextBuffer
{
    char16_t* Begin;
    char16_t* End;
    char16_t* CapacityEnd;
    bool OnHeap;

    // Moves the text to a new heap block of the smallest power of two not below capacity + Extra units.
    [[gnu::cold]] void Grow(int64_t Extra);
    // Appends printf-style text (the library's wide formatter); a terminator stays just past End.
    // A format the formatter refuses appends nothing.
    FTextBuffer& Appendf(const char16_t* Format, ...);

    int64_t Length() const { return End - Begin; }
    int64_t Capacity() const { return CapacityEnd - Begin; }
    // Frees the heap block, if any; the buffer must be pointed at storage again before further use.
    void FreeStorage();
};
