/// \file UTF-8 decoding with '?' for bad sequences, UTF-16 encoding, narrow widening and the conversion buffers.
#include "Core/Containers/StringConversion.h"

#include "Core/Memory/SdkAllocator.h"

#include <cstring>
#include <limits>

#include <emmintrin.h>

namespace
{
// Stands in for whatever cannot be converted, in both directions. It is below 0x80, so it takes
// one unit in UTF-16 and one byte in UTF-8 and narrow text.
constexpr char16_t Replacement = u'?';
// Lies above 0x10FFFF, so it cannot equal a real surrogate; if it is emitted as a code point,
// CodepointBytes sizes it as 1 and WriteCodepoint turns it into '?'.
constexpr uint32 NoPending = 0xFFFFFFFFu;

// Size 0 frees.
void* ReallocateBytes(void* Block, std::size_t Size)
{
    // Freeing a null block ends here without reaching the allocator, so destructors may pass a
    // Heap that was never allocated.
    if (Size == 0 && Block == nullptr)
        return nullptr;
    void* Result = GetSdkAllocator().Reallocate(Block, Size, 0);
    // A null result is expected when Size is 0, as that call is a free; only a failed request for
    // real bytes counts as out of memory.
    if (Result == nullptr && Size != 0)
        SdkOutOfMemory(Size);
    return Result;
}

bool IsContinuation(unsigned char Byte)
{
    return (Byte & 0xC0) == 0x80;
}

bool AllContinuation(const unsigned char* Bytes, int32 Count)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (!IsContinuation(Bytes[Index]))
            return false;
    }
    return true;
}

// Decodes the sequence at Bytes (Left bytes remain, Left >= 1). Returns the value ('?' when rejected) and
// sets Consumed by the lead-byte table.
uint32 DecodeOne(const unsigned char* Bytes, int32 Left, int32& Consumed)
{
    const unsigned char Lead = Bytes[0];
    // The default for every rejection below that does not set it again: only the lead byte is
    // taken, and the bytes after it are decoded afresh. E2 28 A1 followed by more text gives '?',
    // then '(', then '?' for the stray A1.
    Consumed = 1;
    if (Lead < 0x80)
        return Lead;
    // 0x80 to 0xBF are continuation bytes with no lead before them; each becomes its own '?'.
    if (Lead < 0xC0)
        return Replacement;
    int32 Needed;
    uint32 Value;
    uint32 Low;
    uint32 High;
    if (Lead < 0xE0)
    {
        // Low is the smallest value that needs this length, which rejects overlong forms: C1 81
        // decodes to 0x41, below 0x80. The three-byte High of 0xFFFD also shuts out 0xFFFE and
        // 0xFFFF, the same two values CodepointBytes refuses when encoding.
        Needed = 2, Value = Lead & 0x1Fu, Low = 0x80, High = 0x7FF;
    }
    else if (Lead < 0xF0)
    {
        Needed = 3, Value = Lead & 0x0Fu, Low = 0x800, High = 0xFFFD;
    }
    else if (Lead < 0xF8)
    {
        Needed = 4, Value = Lead & 0x07u, Low = 0x10000, High = 0x10FFFF;
    }
    else
    {
        // Five- and six-byte forms are never accepted, but a complete one is swallowed whole.
        Needed = Lead < 0xFC ? 5 : 6;
        if (Left < Needed)
            Consumed = Left;
        else if (AllContinuation(Bytes + 1, Needed - 1))
            Consumed = Needed;
        return Replacement;
    }
    // A sequence cut off by the end of input takes all that remains as a single '?', so a final E2
    // 82 yields one unit, not two.
    if (Left < Needed)
    {
        Consumed = Left;
        return Replacement;
    }
    for (int32 Index = 1; Index < Needed; ++Index)
    {
        if (!IsContinuation(Bytes[Index]))
            return Replacement;
        Value = (Value << 6) | (Bytes[Index] & 0x3Fu);
    }
    // Consumed is still 1 here, so a complete but forbidden form gives one '?' per byte: ED A0 80
    // decodes to the surrogate 0xD800 and comes out as three.
    if (Value < Low || Value > High || (Value >= 0xD800 && Value <= 0xDFFF))
        return Replacement;
    Consumed = Needed;
    return Value;
}

// Widens leading ASCII bytes, 16 at a time while input and room allow; returns how many it took (at least
// the first byte, which the caller has seen to be ASCII).
template <bool bWrite> int32 WidenAscii(const unsigned char* Bytes, int32 Left, char16_t* Out, int32 Room)
{
    int32 Done = 0;
    const __m128i Zero = _mm_setzero_si128();
    while (Left - Done >= 16 && Room - Done >= 16)
    {
        const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + Done));
        // One bit per byte, set where the byte is 0x80 or above, so the lowest set bit is the
        // length of the ASCII run. Bytes 0 to 4 ASCII and byte 5 not gives a count of 5.
        const int HighBits = _mm_movemask_epi8(Block);
        if constexpr (bWrite)
        {
            // All 16 units fit the room; those past an ASCII run are rewritten by what follows.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Done), _mm_unpacklo_epi8(Block, Zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Done + 8), _mm_unpackhi_epi8(Block, Zero));
        }
        if (HighBits != 0)
            return Done + __builtin_ctz(static_cast<unsigned>(HighBits));
        Done += 16;
    }
    // Fewer than 16 bytes or units were left at the start, so a single byte is taken. Returning at
    // least 1 is what keeps the loop in DecodeUtf8 moving; a 20-byte ASCII text takes one block,
    // then four single steps.
    if (Done == 0)
    {
        if constexpr (bWrite)
            Out[0] = Bytes[0];
        return 1;
    }
    return Done;
}

// One walk for converting and counting, so that the two can never disagree.
template <bool bWrite> int32 DecodeUtf8(char16_t* Out, int32 Room, const char* Text, int32 Count)
{
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
    int32 Position = 0;
    int32 Written = 0;
    // Running out of Room ends the walk silently; the caller sees it only through how far the
    // cursor moved.
    while (Position < Count && Room > 0)
    {
        const unsigned char Lead = Bytes[Position];
        if (Lead < 0x80)
        {
            // A lone ASCII byte between multi-byte forms is cheaper without the block path.
            if (Position + 1 < Count && Bytes[Position + 1] >= 0x80)
            {
                if constexpr (bWrite)
                    Out[Written] = Lead;
                ++Position;
                ++Written;
                --Room;
                continue;
            }
            char16_t* const Target = bWrite ? Out + Written : nullptr;
            const int32 Run = WidenAscii<bWrite>(Bytes + Position, Count - Position, Target, Room);
            Position += Run;
            Written += Run;
            Room -= Run;
            continue;
        }
        const int32 Left = Count - Position;
        uint32 Value;
        // Well-formed two- and three-byte forms inline; everything else through the full table.
        if (Lead >= 0xC2 && Lead < 0xE0 && Left >= 2 && IsContinuation(Bytes[Position + 1]))
        {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9. Leads C0 and C1 are kept out of this branch
            // because they can only start overlong forms, which DecodeOne rejects.
            Value = ((Lead & 0x1Fu) << 6) | (Bytes[Position + 1] & 0x3Fu);
            Position += 2;
        }
        else if (Lead >= 0xE0 && Lead < 0xF0 && Left >= 3 && IsContinuation(Bytes[Position + 1]) &&
                 IsContinuation(Bytes[Position + 2]) &&
                 (Value = ((Lead & 0x0Fu) << 12) | ((Bytes[Position + 1] & 0x3Fu) << 6) |
                          (Bytes[Position + 2] & 0x3Fu)) >= 0x800 &&
                 Value <= 0xFFFD && (Value < 0xD800 || Value > 0xDFFF))
        {
            // Value was assigned inside the condition: E2 82 AC gives 0x2000 | 0x80 | 0x2C =
            // 0x20AC. If a range test there fails, the branch below overwrites it.
            Position += 3;
        }
        else
        {
            int32 Consumed;
            Value = DecodeOne(Bytes + Position, Left, Consumed);
            Position += Consumed;
        }
        if (Value >= 0x10000)
        {
            // A surrogate pair is never split. With one unit of room left, the code point becomes
            // a single '?' that fills it.
            if (Room >= 2)
            {
                if constexpr (bWrite)
                {
                    // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its
                    // low ten bits 0x200 give 0xDE00.
                    Out[Written] = static_cast<char16_t>(0xD800 + ((Value - 0x10000) >> 10));
                    Out[Written + 1] = static_cast<char16_t>(0xDC00 + ((Value - 0x10000) & 0x3FF));
                }
                Written += 2;
                Room -= 2;
                continue;
            }
            Value = Replacement;
        }
        if constexpr (bWrite)
            Out[Written] = static_cast<char16_t>(Value);
        ++Written;
        --Room;
    }
    return Written;
}

// Returns 1 both for ASCII and for values that cannot be encoded, which WriteCodepoint later tells
// apart. The surrogate and 0xFFFE/0xFFFF tests must come before the range tests, or those values
// would be sized as three bytes.
int32 CodepointBytes(uint32 Codepoint)
{
    if (Codepoint > 0x10FFFF || Codepoint == 0xFFFE || Codepoint == 0xFFFF ||
        (Codepoint >= 0xD800 && Codepoint <= 0xDFFF) || Codepoint < 0x80)
        return 1;
    if (Codepoint < 0x800)
        return 2;
    return Codepoint < 0x10000 ? 3 : 4;
}

// The walk of UTF-16 with a pending high surrogate; Emit(code point) returns false when it does not fit.
template <typename EmitType> bool WalkUtf16(const char16_t* Units, int32 Count, EmitType&& Emit)
{
    uint32 Pending = NoPending;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        uint32 Unit = Units[Index];
        if (Unit >= 0xD800 && Unit <= 0xDBFF)
        {
            // A high surrogate is held back until the next unit shows whether it forms a pair. If
            // it is the last unit and nothing is pending, NoPending is emitted in its place and
            // becomes '?'.
            if ((Pending != NoPending || Index == Count - 1) && !Emit(Pending))
                return false;
            Pending = Unit;
            continue;
        }
        if (Pending != NoPending)
        {
            // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit first
            // emits the unpaired high surrogate, then itself below. A low surrogate with nothing
            // pending goes to Emit unchanged and ends up as '?'.
            if (Unit >= 0xDC00 && Unit <= 0xDFFF)
                Unit = 0x10000 + ((Pending - 0xD800) << 10) + (Unit - 0xDC00);
            else if (!Emit(Pending))
                return false;
            Pending = NoPending;
        }
        if (!Emit(Unit))
            return false;
    }
    return true;
}
} // namespace

void Utf8ToUtf16(char16_t** Cursor, int32 Room, const char* Bytes, int32 Count)
{
    *Cursor += DecodeUtf8<true>(*Cursor, Room, Bytes, Count);
}

// Unlimited room is MaxInt32, which cannot run out: no form yields more units than it has bytes,
// and Count is itself an int32.
void Utf8ToUtf16Length(int32* Counter, const char* Bytes, int32 Count)
{
    *Counter += DecodeUtf8<false>(nullptr, MaxInt32, Bytes, Count);
}

int32 FUtf8Conv::WriteCodepoint(uint32 Codepoint, char* Out, uint32 Room)
{
    if (Room == 0)
        return 0;
    const int32 Size = CodepointBytes(Codepoint);
    if (static_cast<uint32>(Size) > Room)
        return 0;
    auto* Bytes = reinterpret_cast<unsigned char*>(Out);
    switch (Size)
    {
    // Size 1 also covers surrogates and out-of-range values, so anything not ASCII is written as
    // '?'.
    case 1:
        Bytes[0] = Codepoint < 0x80 ? static_cast<unsigned char>(Codepoint) : static_cast<unsigned char>('?');
        break;
    case 2:
        Bytes[0] = static_cast<unsigned char>(0xC0 | (Codepoint >> 6));
        Bytes[1] = static_cast<unsigned char>(0x80 | (Codepoint & 0x3F));
        break;
    case 3:
        // U+20AC becomes E2 82 AC: the top four bits go into the lead, then six bits into each
        // following byte.
        Bytes[0] = static_cast<unsigned char>(0xE0 | (Codepoint >> 12));
        Bytes[1] = static_cast<unsigned char>(0x80 | ((Codepoint >> 6) & 0x3F));
        Bytes[2] = static_cast<unsigned char>(0x80 | (Codepoint & 0x3F));
        break;
    default:
        Bytes[0] = static_cast<unsigned char>(0xF0 | (Codepoint >> 18));
        Bytes[1] = static_cast<unsigned char>(0x80 | ((Codepoint >> 12) & 0x3F));
        Bytes[2] = static_cast<unsigned char>(0x80 | ((Codepoint >> 6) & 0x3F));
        Bytes[3] = static_cast<unsigned char>(0x80 | (Codepoint & 0x3F));
        break;
    }
    return Size;
}

bool FUtf8Conv::CodepointSize(uint32 Codepoint, int32* Counter, uint32* Room)
{
    const int32 Size = CodepointBytes(Codepoint);
    if (*Room == 0 || static_cast<uint32>(Size) > *Room)
        return false;
    *Counter += Size;
    *Room -= static_cast<uint32>(Size);
    return true;
}

int32 FUtf8Conv::FromWide(char** Cursor, int32 Room, const char16_t* Units, int32 Count)
{
    if (Count <= 0)
        return 0;
    char* const Start = *Cursor;
    // A negative Room is treated as 0; cast directly, it would become a huge unsigned room.
    uint32 Left = Room > 0 ? static_cast<uint32>(Room) : 0;
    const bool bFitted = WalkUtf16(Units, Count,
                                   [&](uint32 Codepoint)
                                   {
                                       const int32 Size = WriteCodepoint(Codepoint, *Cursor, Left);
                                       *Cursor += Size;
                                       Left -= static_cast<uint32>(Size);
                                       // WriteCodepoint returns 0 only when the code point does
                                       // not fit, and that stops the walk with the cursor after
                                       // the last complete sequence.
                                       return Size != 0;
                                   });
    return bFitted ? static_cast<int32>(*Cursor - Start) : -1;
}

int32 Utf16ToUtf8Size(int32* Counter, int32 Room, const char16_t* Units, int32 Count)
{
    if (Count <= 0)
        return 0;
    // Counted is kept apart from *Counter so that the return value covers this text alone, even
    // when the caller accumulates several. *Counter still receives the partial count when the
    // result is -1.
    int32 Counted = 0;
    uint32 Left = Room > 0 ? static_cast<uint32>(Room) : 0;
    const bool bFitted =
        WalkUtf16(Units, Count, [&](uint32 Codepoint) { return FUtf8Conv::CodepointSize(Codepoint, &Counted, &Left); });
    *Counter += Counted;
    return bFitted ? Counted : -1;
}

char16_t* FCharConv::AnsiToWide(char16_t* Dest, int32 DestCount, const char* Source, int32 SourceCount)
{
    const int32 Count = DestCount < SourceCount ? DestCount : SourceCount;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const auto Byte = static_cast<unsigned char>(Source[Index]);
        Dest[Index] = Byte < 0x80 ? static_cast<char16_t>(Byte) : Replacement;
    }
    if (DestCount < SourceCount)
        return nullptr;
    // With a negative count the loop writes nothing, and the guard keeps the result from pointing
    // before Dest.
    return Dest + (Count > 0 ? Count : 0);
}

template <int32 InlineUnits> TInlineWideBuffer<InlineUnits>::~TInlineWideBuffer()
{
    if (Heap != nullptr)
        ReallocateBytes(Heap, 0);
}

// Data is not updated, so after storage moves it may still point at the old place; a caller must
// take Storage() again, as Convert does. With 128 inline units, a capacity of 128 stays inside the
// object and 129 takes a 258-byte block.
template <int32 InlineUnits> void TInlineWideBuffer<InlineUnits>::Reallocate(int32 KeepUnits, int32 NewCapacity)
{
    // Compared unsigned: a negative capacity counts as large, as the allocation then refuses it.
    const auto Capacity = static_cast<uint32>(NewCapacity);
    const std::size_t Keep = KeepUnits > 0 ? static_cast<std::size_t>(KeepUnits) : 0;
    if (Capacity > static_cast<uint32>(InlineUnits))
    {
        const std::size_t Bytes = static_cast<std::size_t>(Capacity) * sizeof(char16_t);
        if (Heap == nullptr)
        {
            Heap = static_cast<char16_t*>(ReallocateBytes(nullptr, Bytes));
            // The inline array holds no more than InlineUnits, so a larger KeepUnits is cut to
            // that before copying.
            std::memcpy(Heap, Inline, (Keep < InlineUnits ? Keep : InlineUnits) * sizeof(char16_t));
        }
        else
        {
            Heap = static_cast<char16_t*>(ReallocateBytes(Heap, Bytes));
        }
    }
    else if (Heap != nullptr)
    {
        // The copy has to come before the free, since the units to keep exist only in the heap
        // block.
        std::memcpy(Inline, Heap, (Keep < Capacity ? Keep : Capacity) * sizeof(char16_t));
        ReallocateBytes(Heap, 0);
        Heap = nullptr;
    }
}

// The destructor and Reallocate are defined in this source file only, so a buffer of another
// inline size needs its own instantiation here.
template class TInlineWideBuffer<128>;

TUtf8ToWideBuffer::TUtf8ToWideBuffer(const char* Text)
{
    if (Text == nullptr)
        return;
    const std::size_t Bytes = std::strlen(Text);
    if (Bytes >= static_cast<std::size_t>(MaxInt32))
    {
        // Refused: the unit count and its terminator must fit a signed 32-bit length.
        return;
    }
    const auto Count = static_cast<int32>(Bytes);
    int32 Units = 0;
    // First pass: count only, so that the storage can be sized exactly before anything is written.
    // Units never exceeds the byte count, which is below MaxInt32, so adding the terminator cannot
    // overflow.
    Utf8ToUtf16Length(&Units, Text, Count);
    if (Units + 1 > 128)
        Heap = static_cast<char16_t*>(ReallocateBytes(nullptr, (static_cast<std::size_t>(Units) + 1) * 2));
    Data = Storage();
    Length = Units;
    char16_t* Cursor = Data;
    // Room is exactly Units, which leaves the terminator's slot outside anything the decoder may
    // write.
    Utf8ToUtf16(&Cursor, Units, Text, Count);
    Data[Units] = 0;
}

TAnsiToWideBuffer::TAnsiToWideBuffer(const char* Text)
{
    if (Text == nullptr)
        return;
    const std::size_t Bytes = std::strlen(Text);
    if (Bytes >= static_cast<std::size_t>(MaxInt32))
        return;
    // The terminator is converted as one more byte but left out of Length. The check above keeps
    // Bytes + 1 within int32.
    Convert(Text, static_cast<int32>(Bytes) + 1, static_cast<int32>(Bytes));
}

TAnsiToWideBuffer::TAnsiToWideBuffer(const char* Text, int32 Count)
{
    if (Text == nullptr)
        return;
    if (Count < 0)
        Count = 0;
    // "abc" with its 0 byte and Count 4 gives Length 3; the same text with Count 3 also gives
    // Length 3, but without a terminator.
    const bool bTerminated = Count >= 1 && Text[Count - 1] == 0;
    Convert(Text, Count, bTerminated ? Count - 1 : Count);
}

void TAnsiToWideBuffer::Convert(const char* Text, int32 Bytes, int32 InLength)
{
    Reallocate(0, Bytes);
    // Must follow Reallocate, which decides whether the text lives in the object or on the heap.
    Data = Storage();
    Length = InLength;
    FCharConv::AnsiToWide(Data, Bytes, Text, Bytes);
}

TWideToUtf8Buffer::TWideToUtf8Buffer(const char16_t* Units, int32 Count, int32 Extra)
{
    if (Units == nullptr)
        return;
    Extra = Extra != 0 ? 1 : 0;
    // Three bytes per unit is the most any text needs; beyond 32 bits the text is refused.
    const int64 Bound = Count > 0 ? static_cast<int64>(Count) * 3 + Extra : Extra;
    // Clamping only limits the worst-case estimate. A text whose bound exceeds MaxInt32 is still
    // converted if its counted size fits, and is refused by the count below if not.
    const int32 Room = Bound > MaxInt32 ? MaxInt32 : static_cast<int32>(Bound);
    int32 Size = 0;
    if (Utf16ToUtf8Size(&Size, Room - Extra, Units, Count) < 0)
        return;
    // 100 units of U+20AC count 300 bytes, so with Extra the capacity is 301 and goes to the heap;
    // 127 bytes plus a terminator still fit inline.
    const int32 Capacity = Size + Extra;
    if (Capacity > 128)
        Heap = static_cast<char*>(ReallocateBytes(nullptr, static_cast<std::size_t>(Capacity)));
    Data = Heap != nullptr ? Heap : Inline;
    Length = Size;
    char* Cursor = Data;
    // Size comes from the same walk over the same units, so this room is exactly enough.
    FUtf8Conv::FromWide(&Cursor, Size, Units, Count);
    if (Extra != 0)
        Data[Size] = 0;
}

TWideToUtf8Buffer::~TWideToUtf8Buffer()
{
    if (Heap != nullptr)
        ReallocateBytes(Heap, 0);
}

char* ConvertWideToAnsi(char* Dest, int32 DestCount, const char16_t* Source, int32 SourceCount)
{
    const int32 Count = SourceCount < DestCount ? SourceCount : DestCount;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Source[Index];
        Dest[Index] = Unit >= 0x80 ? '?' : char(Unit);
    }
    return DestCount < SourceCount ? nullptr : Dest + Count;
}

FWideToAnsiBuffer::~FWideToAnsiBuffer()
{
    ReallocateBytes(Heap, 0);
}

void FWideToAnsiBuffer::Set(const char16_t* Source, int32 SourceCount, int32 ExtraCount)
{
    // Length leaves out the extra units, though they are converted as well.
    Length = SourceCount;
    const int32 Total = SourceCount + ExtraCount;
    if (Total > int32(sizeof(Inline)))
    {
        // Passing the current block, null or not, lets a repeated Set reuse or resize it rather
        // than leak it.
        Heap = static_cast<char*>(ReallocateBytes(Heap, std::size_t(Total)));
    }
    else if (Heap != nullptr)
    {
        ReallocateBytes(Heap, 0);
        Heap = nullptr;
    }
    Data = Heap != nullptr ? Heap : Inline;
    // Reads Total units, so Source must be readable for SourceCount + ExtraCount. No terminator is
    // added; one is present only if the source range includes it.
    ConvertWideToAnsi(Data, Total, Source, Total);
}
