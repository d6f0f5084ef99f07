/// \file The char16_t printf engine: literal runs, integer and text conversions of its own, floating
/// conversions through the C library's narrow snprintf.
#include "Core/Text/WidePrintf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Writes what fits and counts everything, so one pass also measures the text.
struct FSink
{
    char16_t* Buffer;
    int64 Capacity;
    int64 Pos = 0;

    void Put(char16_t Unit)
    {
        if (Pos < Capacity)
            Buffer[Pos] = Unit;
        ++Pos;
    }

    int64 Room(int64 Count) const
    {
        const int64 Left = Capacity - Pos;
        return Left <= 0 ? 0 : (Count < Left ? Count : Left);
    }

    void PutUnits(const char16_t* Units, int64 Count)
    {
        const int64 Fit = Room(Count);
        if (Fit > 0)
            std::memcpy(Buffer + Pos, Units, size_t(Fit) * sizeof(char16_t));
        Pos += Count;
    }

    void PutBytes(const char* Bytes, int64 Count)
    {
        const int64 Fit = Room(Count);
        // Measuring runs without a buffer: no pointer is formed then.
        for (int64 Index = 0; Index < Fit; ++Index)
            Buffer[Pos + Index] = char16_t(static_cast<unsigned char>(Bytes[Index]));
        Pos += Count;
    }

    void PutFill(char16_t Unit, int64 Count)
    {
        if (Count <= 0)
            return;
        const int64 Fit = Room(Count);
        char16_t* Out = Buffer + Pos;
        for (int64 Index = 0; Index < Fit; ++Index)
            Out[Index] = Unit;
        Pos += Count;
    }
};

// va_list is an array type on x86-64; a struct passes it by reference without decaying.
struct FArgs
{
    va_list List;
};

enum FlagBits : unsigned
{
    FlagLeft = 1,
    FlagPlus = 2,
    FlagSpace = 4,
    FlagAlt = 8,
    FlagZero = 16,
};

enum class ESize : uint8
{
    Default,
    Char,  // hh
    Short, // h
    Long,  // l: 32 bits on Windows; wide for text
    Wide64,
    Int32, // I32
};

struct FSpec
{
    unsigned Flags = 0;
    int Width = 0;
    int Precision = -1; // -1: none
    ESize Size = ESize::Default;
    bool bNarrowText = false; // h on text
    bool bWideText = false;   // l or w on text
};

constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// Digits of Value in Base into the end of Scratch; returns the first digit.
char* FormatDigits(uint64 Value, unsigned Base, bool bUpper, char* End)
{
    char* Cursor = End;
    if (Base == 10)
    {
        while (Value >= 100)
        {
            const unsigned Pair = unsigned(Value % 100) * 2;
            Value /= 100;
            *--Cursor = DigitPairs[Pair + 1];
            *--Cursor = DigitPairs[Pair];
        }
        if (Value >= 10)
        {
            const unsigned Pair = unsigned(Value) * 2;
            *--Cursor = DigitPairs[Pair + 1];
            *--Cursor = DigitPairs[Pair];
        }
        else
        {
            *--Cursor = char('0' + Value);
        }
        return Cursor;
    }
    const char* Alphabet = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned Shift = (Base == 16) ? 4 : 3;
    const unsigned Mask = Base - 1;
    do
    {
        *--Cursor = Alphabet[Value & Mask];
        Value >>= Shift;
    } while (Value != 0);
    return Cursor;
}

void PadBefore(FSink& Sink, const FSpec& Spec, int64 Length)
{
    if (!(Spec.Flags & FlagLeft) && Spec.Width > Length)
        Sink.PutFill((Spec.Flags & FlagZero) ? u'0' : u' ', Spec.Width - Length);
}

void PadAfter(FSink& Sink, const FSpec& Spec, int64 Length)
{
    if ((Spec.Flags & FlagLeft) && Spec.Width > Length)
        Sink.PutFill(u' ', Spec.Width - Length);
}

void EmitInteger(FSink& Sink, const FSpec& Spec, uint64 Magnitude, bool bNegative, bool bSigned, unsigned Base,
                 bool bUpper)
{
    char Scratch[24];
    char* const End = Scratch + sizeof(Scratch);
    char* First = End;
    if (!(Magnitude == 0 && Spec.Precision == 0))
        First = FormatDigits(Magnitude, Base, bUpper, End);
    int64 DigitCount = End - First;

    char Prefix[2];
    int PrefixCount = 0;
    if (bSigned)
    {
        if (bNegative)
            Prefix[PrefixCount++] = '-';
        else if (Spec.Flags & FlagPlus)
            Prefix[PrefixCount++] = '+';
        else if (Spec.Flags & FlagSpace)
            Prefix[PrefixCount++] = ' ';
    }
    else if ((Spec.Flags & FlagAlt) && Base == 16 && Magnitude != 0)
    {
        Prefix[PrefixCount++] = '0';
        Prefix[PrefixCount++] = bUpper ? 'X' : 'x';
    }

    int64 Zeros = (Spec.Precision > DigitCount) ? Spec.Precision - DigitCount : 0;
    if ((Spec.Flags & FlagAlt) && Base == 8 && Zeros == 0 && (DigitCount == 0 || *First != '0'))
        Zeros = 1;
    int64 Length = PrefixCount + Zeros + DigitCount;
    // The zero flag pads between the sign or prefix and the digits, and only without a precision.
    if (!(Spec.Flags & FlagLeft) && (Spec.Flags & FlagZero) && Spec.Precision < 0 && Spec.Width > Length)
    {
        Zeros += Spec.Width - Length;
        Length = Spec.Width;
    }
    if (!(Spec.Flags & FlagLeft) && Spec.Width > Length)
        Sink.PutFill(u' ', Spec.Width - Length);
    Sink.PutBytes(Prefix, PrefixCount);
    Sink.PutFill(u'0', Zeros);
    Sink.PutBytes(First, DigitCount);
    PadAfter(Sink, Spec, Length);
}

void EmitWideText(FSink& Sink, const FSpec& Spec, const char16_t* Text)
{
    static const char16_t NullText[] = u"(null)";
    if (!Text)
        Text = NullText;
    int64 Length = 0;
    if (Spec.Precision < 0)
    {
        while (Text[Length])
            ++Length;
    }
    else
    {
        while (Length < Spec.Precision && Text[Length])
            ++Length;
    }
    PadBefore(Sink, Spec, Length);
    Sink.PutUnits(Text, Length);
    PadAfter(Sink, Spec, Length);
}

void EmitNarrowText(FSink& Sink, const FSpec& Spec, const char* Text)
{
    if (!Text)
        Text = "(null)";
    const int64 Length = int64(Spec.Precision < 0 ? std::strlen(Text) : strnlen(Text, size_t(Spec.Precision)));
    PadBefore(Sink, Spec, Length);
    Sink.PutBytes(Text, Length);
    PadAfter(Sink, Spec, Length);
}

void EmitUnit(FSink& Sink, const FSpec& Spec, char16_t Unit)
{
    PadBefore(Sink, Spec, 1);
    Sink.Put(Unit);
    PadAfter(Sink, Spec, 1);
}

// Hands one floating conversion to the C library and widens its text.
void EmitFloat(FSink& Sink, const FSpec& Spec, char Conversion, double Value)
{
    char Narrow[16];
    int Count = 0;
    Narrow[Count++] = '%';
    if (Spec.Flags & FlagLeft)
        Narrow[Count++] = '-';
    if (Spec.Flags & FlagPlus)
        Narrow[Count++] = '+';
    if (Spec.Flags & FlagSpace)
        Narrow[Count++] = ' ';
    if (Spec.Flags & FlagAlt)
        Narrow[Count++] = '#';
    if (Spec.Flags & FlagZero)
        Narrow[Count++] = '0';
    Narrow[Count++] = '*';
    Narrow[Count++] = '.';
    Narrow[Count++] = '*';
    Narrow[Count++] = Conversion;
    Narrow[Count] = 0;

    char Local[320];
    const int Needed = std::snprintf(Local, sizeof(Local), Narrow, Spec.Width, Spec.Precision, Value);
    if (Needed < 0)
        return;
    if (size_t(Needed) < sizeof(Local))
    {
        Sink.PutBytes(Local, Needed);
        return;
    }
    // Wide fields and long precisions only: scratch of the exact size, released at once.
    char* Heap = static_cast<char*>(std::malloc(size_t(Needed) + 1));
    if (!Heap)
        return;
    std::snprintf(Heap, size_t(Needed) + 1, Narrow, Spec.Width, Spec.Precision, Value);
    Sink.PutBytes(Heap, Needed);
    std::free(Heap);
}

// Reads a decimal field of the format; false when it exceeds int32.
bool ReadNumber(const char16_t*& Cursor, int& Out)
{
    int64 Value = 0;
    while (*Cursor >= u'0' && *Cursor <= u'9')
    {
        Value = Value * 10 + (*Cursor - u'0');
        if (Value > INT32_MAX)
            return false;
        ++Cursor;
    }
    Out = int(Value);
    return true;
}

uint64 ReadUnsigned(FArgs& Args, ESize Size)
{
    switch (Size)
    {
    case ESize::Char:
        return static_cast<unsigned char>(va_arg(Args.List, unsigned int));
    case ESize::Short:
        return static_cast<unsigned short>(va_arg(Args.List, unsigned int));
    case ESize::Wide64:
        return va_arg(Args.List, unsigned long long);
    default:
        return va_arg(Args.List, unsigned int);
    }
}

int64 ReadSigned(FArgs& Args, ESize Size)
{
    switch (Size)
    {
    case ESize::Char:
        return static_cast<signed char>(va_arg(Args.List, int));
    case ESize::Short:
        return static_cast<short>(va_arg(Args.List, int));
    case ESize::Wide64:
        return va_arg(Args.List, long long);
    default:
        return va_arg(Args.List, int);
    }
}

// One conversion after its '%'; false refuses the format.
bool FormatOne(FSink& Sink, const char16_t*& Cursor, FArgs& Args)
{
    FSpec Spec;
    for (;; ++Cursor)
    {
        switch (*Cursor)
        {
        case u'-':
            Spec.Flags |= FlagLeft;
            continue;
        case u'+':
            Spec.Flags |= FlagPlus;
            continue;
        case u' ':
            Spec.Flags |= FlagSpace;
            continue;
        case u'#':
            Spec.Flags |= FlagAlt;
            continue;
        case u'0':
            Spec.Flags |= FlagZero;
            continue;
        default:
            break;
        }
        break;
    }

    if (*Cursor == u'*')
    {
        ++Cursor;
        const int Width = va_arg(Args.List, int);
        if (Width < 0)
        {
            if (Width == INT32_MIN)
                return false;
            Spec.Flags |= FlagLeft;
            Spec.Width = -Width;
        }
        else
        {
            Spec.Width = Width;
        }
    }
    else if (!ReadNumber(Cursor, Spec.Width))
    {
        return false;
    }

    if (*Cursor == u'.')
    {
        ++Cursor;
        if (*Cursor == u'*')
        {
            ++Cursor;
            const int Precision = va_arg(Args.List, int);
            Spec.Precision = Precision < 0 ? -1 : Precision;
        }
        else if (!ReadNumber(Cursor, Spec.Precision))
        {
            return false;
        }
    }

    switch (*Cursor)
    {
    case u'h':
        ++Cursor;
        Spec.bNarrowText = true;
        Spec.Size = ESize::Short;
        if (*Cursor == u'h')
        {
            ++Cursor;
            Spec.Size = ESize::Char;
        }
        break;
    case u'l':
        ++Cursor;
        Spec.bWideText = true;
        Spec.Size = ESize::Long;
        if (*Cursor == u'l')
        {
            ++Cursor;
            Spec.Size = ESize::Wide64;
        }
        break;
    case u'w':
        ++Cursor;
        Spec.bWideText = true;
        break;
    case u'L':
    case u'j':
    case u'z':
    case u't':
        ++Cursor;
        Spec.Size = ESize::Wide64;
        break;
    case u'I':
        ++Cursor;
        if (Cursor[0] == u'6' && Cursor[1] == u'4')
        {
            Cursor += 2;
            Spec.Size = ESize::Wide64;
        }
        else if (Cursor[0] == u'3' && Cursor[1] == u'2')
        {
            Cursor += 2;
            Spec.Size = ESize::Int32;
        }
        else
        {
            Spec.Size = ESize::Wide64; // pointer-sized
        }
        break;
    default:
        break;
    }

    const char16_t Conversion = *Cursor;
    if (Conversion == 0)
        return false;
    ++Cursor;
    switch (Conversion)
    {
    case u'd':
    case u'i':
    {
        const int64 Value = ReadSigned(Args, Spec.Size);
        const uint64 Magnitude = Value < 0 ? 0 - uint64(Value) : uint64(Value);
        EmitInteger(Sink, Spec, Magnitude, Value < 0, true, 10, false);
        return true;
    }
    case u'u':
        EmitInteger(Sink, Spec, ReadUnsigned(Args, Spec.Size), false, false, 10, false);
        return true;
    case u'o':
        EmitInteger(Sink, Spec, ReadUnsigned(Args, Spec.Size), false, false, 8, false);
        return true;
    case u'x':
    case u'X':
        EmitInteger(Sink, Spec, ReadUnsigned(Args, Spec.Size), false, false, 16, Conversion == u'X');
        return true;
    case u'p':
    {
        const uint64 Address = uint64(reinterpret_cast<uintptr_t>(va_arg(Args.List, void*)));
        Spec.Flags &= ~unsigned(FlagAlt | FlagPlus | FlagSpace);
        Spec.Precision = 16;
        EmitInteger(Sink, Spec, Address, false, false, 16, true);
        return true;
    }
    case u's':
        if (Spec.bNarrowText)
            EmitNarrowText(Sink, Spec, va_arg(Args.List, const char*));
        else
            EmitWideText(Sink, Spec, va_arg(Args.List, const char16_t*));
        return true;
    case u'S':
        if (Spec.bWideText)
            EmitWideText(Sink, Spec, va_arg(Args.List, const char16_t*));
        else
            EmitNarrowText(Sink, Spec, va_arg(Args.List, const char*));
        return true;
    case u'c':
    case u'C':
    {
        const int Value = va_arg(Args.List, int);
        const bool bNarrow = Spec.bNarrowText || (Conversion == u'C' && !Spec.bWideText);
        EmitUnit(Sink, Spec, bNarrow ? char16_t(static_cast<unsigned char>(Value)) : char16_t(Value));
        return true;
    }
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        EmitFloat(Sink, Spec, char(Conversion), va_arg(Args.List, double));
        return true;
    case u'%':
        Sink.Put(u'%');
        return true;
    default:
        // %n, %Z and unknown letters: the argument list can no longer be trusted.
        return false;
    }
}
} // namespace

FWideFormatResult FWidePrintf::FormatV(char16_t* Buffer, int32 Capacity, const char16_t* Format, va_list Args)
{
    if (Capacity < 0 || (Capacity > 0 && !Buffer))
        return {EWideFormatStatus::BadFormat, 0};
    FSink Sink{Buffer, Capacity};
    bool bValid = (Format != nullptr);
    if (bValid)
    {
        FArgs Copy;
        va_copy(Copy.List, Args);
        const char16_t* Cursor = Format;
        for (;;)
        {
            const char16_t* Run = Cursor;
            while (*Cursor && *Cursor != u'%')
                ++Cursor;
            Sink.PutUnits(Run, Cursor - Run);
            if (*Cursor == 0)
                break;
            ++Cursor;
            if (!FormatOne(Sink, Cursor, Copy))
            {
                bValid = false;
                break;
            }
        }
        va_end(Copy.List);
    }
    if (!bValid)
    {
        if (Capacity > 0)
            Buffer[0] = 0;
        return {EWideFormatStatus::BadFormat, 0};
    }
    if (Sink.Pos < Capacity)
    {
        Buffer[Sink.Pos] = 0;
        return {EWideFormatStatus::Ok, Sink.Pos};
    }
    if (Capacity > 0)
        Buffer[Capacity - 1] = 0;
    return {EWideFormatStatus::NoRoom, Sink.Pos};
}

FWideFormatResult FWidePrintf::Format(char16_t* Buffer, int32 Capacity, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const FWideFormatResult Result = FormatV(Buffer, Capacity, Format, Args);
    va_end(Args);
    return Result;
}
