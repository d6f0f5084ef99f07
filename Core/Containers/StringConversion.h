/// \file UTF-8 / UTF-16 / narrow text converters and the scoped conversion buffers of the exported interface.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstddef>

// Every converter here is stateless and never fails on bad input: each sequence that cannot be decoded
// or encoded becomes one '?'. Only the bounded writers report that their room ran out.

/// Decodes Count bytes and writes at most Room units at *Cursor, advancing it. Writes no terminator of its
/// own (a 0 byte within Count converts like any other). Units past the final cursor, within Room, may be
/// overwritten.
void Utf8ToUtf16(char16_t** Cursor, int32 Room, const char* Bytes, int32 Count);

/// Adds to *Counter the number of units Utf8ToUtf16 writes for the same bytes with unlimited room.
void Utf8ToUtf16Length(int32* Counter, const char* Bytes, int32 Count);

/// Counts the UTF-8 bytes of Count units without writing: adds each code point's size to *Counter.
/// Returns the bytes counted, 0 for a count of 0 or less, -1 as soon as a code point exceeds Room.
int32 Utf16ToUtf8Size(int32* Counter, int32 Room, const char16_t* Units, int32 Count);

struct FUtf8Conv
{
    /// Encodes Count units at *Cursor (advancing it), at most Room bytes. Returns the bytes written, 0 for a
    /// count of 0 or less, -1 as soon as a code point does not fit (what was written before stays).
    static int32 FromWide(char** Cursor, int32 Room, const char16_t* Units, int32 Count);

    /// Writes one code point; returns 1 to 4, or 0 when Room is 0 or the sequence does not fit.
    static int32 WriteCodepoint(uint32 Codepoint, char* Out, uint32 Room);

    /// Adds the code point's size to *Counter and takes it from *Room; false (nothing changed) when it does
    /// not fit.
    static bool CodepointSize(uint32 Codepoint, int32* Counter, uint32* Room);
};

struct FCharConv
{
    /// Widens min(DestCount, SourceCount) narrow bytes; bytes above 0x7F become '?'. Returns Dest plus the
    /// units written, or null when the destination was shorter than the source (its units are written).
    static char16_t* AnsiToWide(char16_t* Dest, int32 DestCount, const char* Source, int32 SourceCount);

    /// Called by the 8-bit/UTF-16 copies when a unit above 127 was replaced by '?'. Builds a display line per text
    /// line (units above 127 as "[0x%X]") and drops it: nothing is logged or returned. Defined with the ANSI
    /// allocator's copies.
    static void ReportInvalidChars(const char* Text, int32 Length);
    static void ReportInvalidChars(const char16_t* Text, int32 Length);
};

/// Narrows min(DestCount, SourceCount) units to their low bytes, each unit of 0x80 or above as '?'; adds no
/// terminator. Returns Dest plus the bytes written, or null when the destination was shorter than the source (its
/// bytes are written all the same).
char* ConvertWideToAnsi(char* Dest, int32 DestCount, const char16_t* Source, int32 SourceCount);

/// A narrowed copy with 128 bytes inside the object; longer text takes a heap block from the library allocator,
/// freed when a later conversion fits inline again or the buffer goes. Neither copied nor moved.
class FWideToAnsiBuffer
{
public:
    FWideToAnsiBuffer() = default;
    FWideToAnsiBuffer(const FWideToAnsiBuffer&) = delete;
    FWideToAnsiBuffer& operator=(const FWideToAnsiBuffer&) = delete;
    ~FWideToAnsiBuffer();

    /// Converts SourceCount + ExtraCount units (callers pass 1 to take the source's terminator along).
    void Set(const char16_t* Source, int32 SourceCount, int32 ExtraCount);

    const char* GetData() const { return Data; }
    int32 GetLength() const { return Length; }
    bool UsesHeap() const { return Heap != nullptr; }

private:
    char Inline[128];
    char* Heap = nullptr;
    char* Data = Inline;
    int32 Length = 0;
};

/// Scoped UTF-16 buffer with room for InlineUnits units inside the object; longer text takes one exact-size
/// heap block. GetData() may point into the object, so buffers are neither copied nor moved.
/// GetData() is null when the buffer was made from a null pointer (or from text too large to convert).
template <int32 InlineUnits> class TInlineWideBuffer
{
public:
    TInlineWideBuffer(const TInlineWideBuffer&) = delete;
    TInlineWideBuffer& operator=(const TInlineWideBuffer&) = delete;
    ~TInlineWideBuffer();

    const char16_t* GetData() const { return Data; }
    int32 GetLength() const { return Length; }
    bool UsesHeap() const { return Heap != nullptr; }

    /// Moves storage between the inline units and the heap, keeping the first KeepUnits units.
    /// Does not change GetData().
    void Reallocate(int32 KeepUnits, int32 NewCapacity);

protected:
    TInlineWideBuffer() = default;
    char16_t* Storage() { return Heap != nullptr ? Heap : Inline; }

    char16_t Inline[InlineUnits];
    char16_t* Heap = nullptr;
    char16_t* Data = nullptr;
    int32 Length = 0;
};

extern template class TInlineWideBuffer<128>;

/// UTF-16 copy of NUL-terminated UTF-8 text, always terminated.
class TUtf8ToWideBuffer : public TInlineWideBuffer<128>
{
public:
    explicit TUtf8ToWideBuffer(const char* Text);
};

/// UTF-16 copy of narrow text; bytes above 0x7F become '?'.
class TAnsiToWideBuffer : public TInlineWideBuffer<128>
{
public:
    /// From NUL-terminated text; the result is terminated.
    explicit TAnsiToWideBuffer(const char* Text);
    /// From Count bytes; terminated only when the last of them is a 0 byte (which Length then excludes).
    TAnsiToWideBuffer(const char* Text, int32 Count);

private:
    void Convert(const char* Text, int32 Bytes, int32 InLength);
};

/// UTF-8 copy of Count units with room for 128 bytes inside the object. Extra 1 adds a 0 byte after the text
/// (for text handed to the game or to C functions); extra 0 gives a counted range. Neither copied nor moved.
class TWideToUtf8Buffer
{
public:
    TWideToUtf8Buffer(const char16_t* Units, int32 Count, int32 Extra);
    TWideToUtf8Buffer(const TWideToUtf8Buffer&) = delete;
    TWideToUtf8Buffer& operator=(const TWideToUtf8Buffer&) = delete;
    ~TWideToUtf8Buffer();

    const char* GetData() const { return Data; }
    int32 GetLength() const { return Length; }
    bool UsesHeap() const { return Heap != nullptr; }

private:
    char Inline[128];
    char* Heap = nullptr;
    char* Data = nullptr;
    int32 Length = 0;
};
