/// \file The JSON text writer's state machine, string escaping and the number text of doubles.
#include "Core/Json/JsonTextWriter.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/NumberText.h"

#include <rapidjson/reader.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
constexpr char16_t HexDigits[] = u"0123456789abcdef";

// Elements of a long array written before its remaining length is estimated from them, and the most room that
// estimate may make at once.
constexpr int32 SampledElements = 8;
constexpr int64 MaxEstimatedUnits = int64(1) << 24;
// How many elements ahead of the one being written an array's payloads are asked for.
constexpr int32 ArrayPrefetchDistance = 4;
// The most of a map's slot block asked for ahead of its writing.
constexpr size_t PrefetchedSlotBytes = 512;

// Exact doubles 10^0 .. 10^17.
constexpr double PowersOfTen[18] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

constexpr double TwoTo63 = 9223372036854775808.0;

uint64 TruncateToUInt64(double Magnitude)
{
    if (Magnitude >= TwoTo63)
        return static_cast<uint64>(Magnitude - TwoTo63) + (uint64(1) << 63);
    return static_cast<uint64>(Magnitude);
}

// The two digits of 0 .. 99, in order.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// Digits of Value written backwards from End, two per division; returns the new start.
char16_t* WriteDigitsBackwards(char16_t* End, uint64 Value)
{
    while (Value >= 100)
    {
        const uint32 Pair = static_cast<uint32>(Value % 100) * 2;
        Value /= 100;
        *--End = static_cast<char16_t>(DigitPairs[Pair + 1]);
        *--End = static_cast<char16_t>(DigitPairs[Pair]);
    }
    if (Value >= 10)
    {
        const uint32 Pair = static_cast<uint32>(Value) * 2;
        *--End = static_cast<char16_t>(DigitPairs[Pair + 1]);
        *--End = static_cast<char16_t>(DigitPairs[Pair]);
    }
    else
    {
        *--End = static_cast<char16_t>(u'0' + Value);
    }
    return End;
}

int32 CopyAscii(const char* Text, char16_t* Out)
{
    int32 Count = 0;
    for (; Text[Count] != 0; ++Count)
        Out[Count] = static_cast<char16_t>(Text[Count]);
    return Count;
}

// 10^K from a rational approximation of e^x; the scientific form takes its mantissa from it as it is.
double ApproximatePowerOfTen(int32 K)
{
    const double T = K * 2.302585092994046;
    const int32 D = static_cast<int32>(T * 1.4426950408889634 + 0.5);
    const double C = T - D * 0.6931471805599453;
    const double S = C * C;
    const double Exp = 1.0 + 2.0 * C / (2.0 - C + S / (6.0 + S / (10.0 + S / (14.0 + S / 18.0))));
    return std::ldexp(Exp, D);
}

// Number handler that keeps the double the library's parser would read.
struct FNumberProbe : rapidjson::BaseReaderHandler<rapidjson::UTF16<char16_t>, FNumberProbe>
{
    double Value = 0.0;
    bool Default() { return false; }
    bool Double(double D)
    {
        Value = D;
        return true;
    }
};

// Whether the library's own parser reads the text back as a finite number.
bool ParsesBackFinite(const char16_t* Text, int32 Length)
{
    char16_t Terminated[40];
    if (Length >= static_cast<int32>(sizeof(Terminated) / sizeof(Terminated[0])))
        return false;
    std::memcpy(Terminated, Text, static_cast<size_t>(Length) * sizeof(char16_t));
    Terminated[Length] = 0;
    FRapidJsonSdkAllocator StackAllocator;
    rapidjson::GenericReader<rapidjson::UTF16<char16_t>, rapidjson::UTF16<char16_t>, FRapidJsonSdkAllocator> Reader(
        &StackAllocator);
    rapidjson::GenericStringStream<rapidjson::UTF16<char16_t>> Stream(Terminated);
    FNumberProbe Probe;
    return !Reader.Parse(Stream, Probe).IsError() && std::isfinite(Probe.Value);
}

// Shortest round-trip digits for the doubles the approximation cannot carry (subnormals, and the largest values,
// whose approximate mantissa can read back as an overflow): "4.9406564584124654e-324". A value whose shortest
// text still overflows the parser's normal-precision reading is stepped toward zero until it does not.
bool FormatExactScientific(double Value, char16_t* Buffer, int32* Room)
{
    for (int32 Attempt = 0; Attempt < 16; ++Attempt)
    {
        char Digits[40];
        const std::to_chars_result Result =
            std::to_chars(Digits, Digits + sizeof(Digits) - 1, Value, std::chars_format::scientific);
        if (Result.ec != std::errc())
            return false;
        *Result.ptr = 0;
        char16_t Text[40];
        int32 Length = 0;
        const char* Cursor = Digits;
        for (; *Cursor != 0 && *Cursor != 'e'; ++Cursor)
            Text[Length++] = static_cast<char16_t>(*Cursor);
        if (*Cursor == 'e')
        {
            Text[Length++] = u'e';
            ++Cursor;
            if (*Cursor == '-')
                Text[Length++] = u'-';
            if (*Cursor == '-' || *Cursor == '+')
                ++Cursor;
            while (Cursor[0] == '0' && Cursor[1] != 0)
                ++Cursor;
            while (*Cursor != 0)
                Text[Length++] = static_cast<char16_t>(*Cursor++);
        }
        if (ParsesBackFinite(Text, Length))
        {
            if (Length > *Room)
                return false;
            std::memcpy(Buffer, Text, static_cast<size_t>(Length) * sizeof(char16_t));
            *Room = Length;
            return true;
        }
        Value = std::nextafter(Value, 0.0);
    }
    return false;
}
} // namespace

// ---- Number text ------------------------------------------------------------------------------------------------

int32 CountDecimalDigits(uint64 Value)
{
    // log10(2) is about 1233 / 4096: the guess from the bit width is the digit count or one below it (0 counts as
    // 1, its one digit).
    const uint64 Counted = Value | 1;
    const int32 Guess = (std::bit_width(Counted) * 1233) >> 12;
    return Guess + (Counted >= UInt64PowersOfTen[Guess] ? 1 : 0);
}

FDecimalParts FDecimalParts::FromDouble(double Value, int32 Room, int32 FractionLimit)
{
    FDecimalParts Parts;
    Parts.bNegative = !(Value >= 0.0);
    const double Magnitude = std::fabs(Value);
    uint64 IntegerPart = TruncateToUInt64(Magnitude);
    const int32 Sign = Parts.bNegative ? 1 : 0;
    int32 IntegerLength = CountDecimalDigits(IntegerPart) + Sign;

    int32 Digits = Room < IntegerLength + 1 ? 0 : Room - (IntegerLength + 1);
    Digits = Digits > 17 ? 17 : Digits;
    Digits = Digits > FractionLimit ? FractionLimit : Digits;
    const double Scale = PowersOfTen[Digits < 0 ? 0 : Digits];

    const uint64 Scaled = static_cast<uint64>(Scale * (Magnitude - std::trunc(Magnitude)) * 10.0);
    uint64 Fraction = Scaled / 10;
    if (Scaled % 10 >= 5)
        ++Fraction;

    if (static_cast<double>(Fraction) >= Scale)
    {
        // The fraction rounded up to a whole unit; the integer part may gain a digit (9.9999999999 gives 10).
        Fraction = 0;
        ++IntegerPart;
        IntegerLength = CountDecimalDigits(IntegerPart) + Sign;
    }
    else if (Fraction != 0)
    {
        while (Digits > 0 && Fraction % 10 == 0)
        {
            Fraction /= 10;
            --Digits;
        }
    }

    Parts.IntegerPart = IntegerPart;
    Parts.FractionValue = Fraction;
    if (Fraction == 0)
    {
        Parts.FractionDigits = 0;
        Parts.MinimumLength = IntegerLength;
        Parts.TotalLength = IntegerLength;
    }
    else
    {
        Parts.FractionDigits = Digits;
        Parts.MinimumLength = IntegerLength + 1;
        Parts.TotalLength = IntegerLength + 1 + Digits;
    }
    return Parts;
}

void FDecimalParts::Write(char16_t* Out) const
{
    char16_t* Cursor = Out + TotalLength;
    if (FractionValue != 0)
    {
        uint64 Fraction = FractionValue;
        for (int32 Index = 0; Index < FractionDigits; ++Index)
        {
            *--Cursor = static_cast<char16_t>(u'0' + Fraction % 10);
            Fraction /= 10;
        }
        *--Cursor = u'.';
    }
    Cursor = WriteDigitsBackwards(Cursor, IntegerPart);
    if (bNegative)
        *--Cursor = u'-';
}

bool FormatDoubleScientific(double Value, char16_t* Buffer, int32* Room)
{
    if (Buffer == nullptr || Room == nullptr)
        return false;
    const double Magnitude = std::fabs(Value);
    const uint64 Bits = std::bit_cast<uint64>(Magnitude);
    const int32 BiasedExponent = static_cast<int32>(Bits >> 52);
    if (BiasedExponent == 0)
        return FormatExactScientific(Value, Buffer, Room);

    const double Significand = std::bit_cast<double>((Bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    int32 Exponent = static_cast<int32>((BiasedExponent - 1023) * 0.30102999566398114 + 0.17609125905568124 +
                                        (Significand - 1.5) * 0.28952965460216784);
    double Power = ApproximatePowerOfTen(Exponent);
    if (Magnitude < Power)
    {
        Power *= 0.1;
        --Exponent;
    }
    const uint32 ExponentMagnitude = static_cast<uint32>(Exponent < 0 ? -Exponent : Exponent);
    const int32 ExponentLength = CountDecimalDigits(ExponentMagnitude) + (Exponent < 0 ? 1 : 0) + 1;

    const int32 Available = *Room;
    const FDecimalParts Mantissa = FDecimalParts::FromDouble(
        std::copysign(Magnitude / Power, Value), Available <= ExponentLength ? 0 : Available - ExponentLength, 17);
    if (Available < Mantissa.TotalLength + ExponentLength)
        return false;

    Mantissa.Write(Buffer);
    char16_t* Cursor = Buffer + Mantissa.TotalLength;
    *Cursor++ = u'e';
    if (Exponent < 0)
        *Cursor++ = u'-';
    Cursor += ExponentLength - 1 - (Exponent < 0 ? 1 : 0);
    WriteDigitsBackwards(Cursor, ExponentMagnitude);
    const int32 Length = Mantissa.TotalLength + ExponentLength;

    // Near the top of the range the approximate mantissa can read back as an overflow.
    if (Exponent >= 308 && !ParsesBackFinite(Buffer, Length))
        return FormatExactScientific(Value, Buffer, Room);
    *Room = Length;
    return true;
}

bool FormatDoubleText(double Value, char16_t* Buffer, int32* Room)
{
    if (Buffer == nullptr || Room == nullptr)
        return false;
    const int32 Available = *Room;
    if (std::isnan(Value))
    {
        if (Available < 3)
            return false;
        *Room = CopyAscii("NaN", Buffer);
        return true;
    }
    if (std::isinf(Value))
    {
        const char* Text = Value > 0 ? "Infinity" : "-Infinity";
        if (Available < static_cast<int32>(std::strlen(Text)))
            return false;
        *Room = CopyAscii(Text, Buffer);
        return true;
    }
    if (Value == 0.0)
    {
        if (Available < 1)
            return false;
        Buffer[0] = u'0';
        *Room = 1;
        return true;
    }
    if (Value >= 1e9 || Value <= -1e9 || (Value >= -1e-9 && Value <= 1e-9))
        return FormatDoubleScientific(Value, Buffer, Room);

    const FDecimalParts Parts = FDecimalParts::FromDouble(Value, Available, 9);
    if (Available < Parts.MinimumLength)
        return false;
    Parts.Write(Buffer);
    *Room = Parts.TotalLength;
    return true;
}

bool FormatDoubleShortest(double Value, char16_t* Buffer, int32* Room)
{
    const bool bScientific =
        std::isfinite(Value) && Value != 0.0 && (Value >= 1e9 || Value <= -1e9 || (Value >= -1e-9 && Value <= 1e-9));
    if (!bScientific || Buffer == nullptr || Room == nullptr)
        return FormatDoubleText(Value, Buffer, Room);
    return FormatExactScientific(Value, Buffer, Room);
}

// ---- Writer -----------------------------------------------------------------------------------------------------

FJsonTextWriter::FJsonTextWriter()
{
    States.Add(StateTopLevel);
    Output.Begin = InlineArea;
    Output.End = InlineArea;
    Output.CapacityEnd = InlineArea + InlineUnits;
    Output.OnHeap = false;
}

FJsonTextWriter::~FJsonTextWriter()
{
    Output.FreeStorage();
}

void FJsonTextWriter::GrowFor(int64 Units)
{
    int64 Shortfall = Units - (Output.CapacityEnd - Output.End);
    // Text that outgrows the inline area mostly goes on for a while: its first heap block has room for
    // FirstHeapUnits, which most request bodies and event texts fit, so they are not copied through every power of
    // two on the way (the string that takes the text gets the block trimmed to size).
    if (!Output.OnHeap && Output.Capacity() + Shortfall < FirstHeapUnits)
        Shortfall = FirstHeapUnits - Output.Capacity();
    Output.Grow(Shortfall);
}

FWideString FJsonTextWriter::TakeText()
{
    const int32 Length = GetLength();
    if (!Output.OnHeap)
    {
        FWideString Text(Length, Output.Begin);
        Output.End = Output.Begin;
        return Text;
    }
    char16_t* Block = Output.Begin;
    Output.Begin = InlineArea;
    Output.End = InlineArea;
    Output.CapacityEnd = InlineArea + InlineUnits;
    Output.OnHeap = false;
    return FWideString::AdoptBlock(Block, Length);
}

bool FJsonTextWriter::StartContainer(uint32 LevelKind, char16_t Bracket)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    Reserve(1);
    Put(Bracket);
    uint32& Word = States.Last();
    if (States.Num() == 1 && Word == StateTopLevel)
    {
        Word = LevelKind;
    }
    else
    {
        MarkValueWritten();
        States.Add(LevelKind);
    }
    return true;
}

bool FJsonTextWriter::EndContainer(char16_t Bracket)
{
    Reserve(1);
    Put(Bracket);
    if (States.Num() == 1)
        States[0] = StateComplete;
    else
        States.RemoveAt(States.Num() - 1, 1, false);
    return true;
}

bool FJsonTextWriter::StartObject()
{
    return StartContainer(StateObject, u'{');
}

bool FJsonTextWriter::EndObject()
{
    if ((States.Last() & 7) != StateObject)
        return false;
    return EndContainer(u'}');
}

bool FJsonTextWriter::StartArray()
{
    return StartContainer(StateArray, u'[');
}

bool FJsonTextWriter::EndArray()
{
    if ((States.Last() & 3) != StateArray)
        return false;
    return EndContainer(u']');
}

bool FJsonTextWriter::WriteKey(const char16_t* Key, int32 Length)
{
    if ((States.Last() & 7) != StateObject)
        return false;
    WriteSeparator();
    WriteEscapedString(Key, Length);
    Reserve(1);
    Put(u':');
    States.Last() |= StateKeyDue;
    return true;
}

bool FJsonTextWriter::WriteString(const char16_t* Text, int32 Length)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    WriteEscapedString(Text, Length);
    MarkValueWritten();
    return true;
}

void FJsonTextWriter::PutBool(bool Value)
{
    Reserve(5);
    if (Value)
    {
        std::memcpy(Output.End, u"true", 4 * sizeof(char16_t));
        Output.End += 4;
    }
    else
    {
        std::memcpy(Output.End, u"false", 5 * sizeof(char16_t));
        Output.End += 5;
    }
}

void FJsonTextWriter::PutNull()
{
    Reserve(4);
    std::memcpy(Output.End, u"null", 4 * sizeof(char16_t));
    Output.End += 4;
}

// The digits go straight into the reserved room, from their last one back.
void FJsonTextWriter::PutUInt64(uint64 Value)
{
    Reserve(32);
    Output.End += CountDecimalDigits(Value);
    WriteDigitsBackwards(Output.End, Value);
}

void FJsonTextWriter::PutInt64(int64 Value)
{
    Reserve(32);
    const uint64 Magnitude = Value < 0 ? uint64(0) - static_cast<uint64>(Value) : static_cast<uint64>(Value);
    if (Value < 0)
        Put(u'-');
    Output.End += CountDecimalDigits(Magnitude);
    WriteDigitsBackwards(Output.End, Magnitude);
}

void FJsonTextWriter::PutDouble(double Value)
{
    Reserve(32);
    int32 Room = 32;
    if (FormatDoubleText(Value, Output.End, &Room))
        Output.End += Room;
}

bool FJsonTextWriter::WriteBool(bool Value)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    PutBool(Value);
    MarkValueWritten();
    return true;
}

bool FJsonTextWriter::WriteUInt64(uint64 Value)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    PutUInt64(Value);
    MarkValueWritten();
    return true;
}

bool FJsonTextWriter::WriteInt64(int64 Value)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    PutInt64(Value);
    MarkValueWritten();
    return true;
}

bool FJsonTextWriter::WriteInt32(int32 Value)
{
    return WriteInt64(Value);
}

bool FJsonTextWriter::WriteUInt32(uint32 Value)
{
    return WriteUInt64(Value);
}

bool FJsonTextWriter::WriteDouble(double Value)
{
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    PutDouble(Value);
    MarkValueWritten();
    return true;
}

bool FJsonTextWriter::WriteFloat(const FWideString* Key, float Value)
{
    if (Key != nullptr)
        WriteKey(**Key, Key->Len());
    return WriteDouble(static_cast<double>(Value));
}

bool FJsonTextWriter::WriteNull(const FWideString* Key)
{
    if (Key != nullptr)
        WriteKey(**Key, Key->Len());
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    PutNull();
    MarkValueWritten();
    return true;
}

bool FJsonTextWriter::WriteRawValue(const FWideString* Key, const FWideString& Raw)
{
    if (Key != nullptr)
        WriteKey(**Key, Key->Len());
    if (!IsValueAllowed())
        return false;
    WriteSeparator();
    const int32 Length = Raw.Len();
    Reserve(Length);
    if (Length > 0)
        std::memcpy(Output.End, *Raw, static_cast<size_t>(Length) * sizeof(char16_t));
    Output.End += Length;
    MarkValueWritten();
    return true;
}

namespace
{
// Units written as they are: not a control unit, quote, backslash or surrogate (pairs are checked one by one).
inline bool IsPlainUnit(char16_t Unit)
{
    return Unit >= 0x20 && Unit != u'"' && Unit != u'\\' && (Unit < 0xD800 || Unit > 0xDFFF);
}

// Whether any of the eight units needs an escape: the mask has two bits per such unit.
inline unsigned SpecialUnitMask(__m128i Units)
{
    const __m128i Control = _mm_set1_epi16(0x1F);
    const __m128i Quote = _mm_set1_epi16(0x22);
    const __m128i Backslash = _mm_set1_epi16(0x5C);
    const __m128i SurrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i Surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i Special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(Units, Control), _mm_setzero_si128()),
                                  _mm_cmpeq_epi16(Units, Quote)),
                     _mm_or_si128(_mm_cmpeq_epi16(Units, Backslash),
                                  _mm_cmpeq_epi16(_mm_and_si128(Units, SurrogateBits), Surrogate)));
    return static_cast<unsigned>(_mm_movemask_epi8(Special));
}

// The second unit of the two-unit escape of each unit below U+0060 that has one; 0 for the \u form (or no escape).
constexpr auto ShortEscapes = []
{
    struct
    {
        char16_t Units[0x60] = {};
    } Table;
    Table.Units[0x08] = u'b';
    Table.Units[0x09] = u't';
    Table.Units[0x0A] = u'n';
    Table.Units[0x0C] = u'f';
    Table.Units[0x0D] = u'r';
    Table.Units[0x22] = u'"';
    Table.Units[0x5C] = u'\\';
    return Table;
}();
} // namespace

// The cursor stays in a register: held in the buffer, every store would wait for the one before it through memory.
// Plain runs are stored eight units at a time, past their end where the room allows (what follows overwrites it).
// A text with nothing to escape is written here with few registers and its end found from predicted branches; the
// first unit to escape hands the rest to WriteEscapesFrom. Growth asks for the text and both quotes first, then each
// escape's extra units and what is left.
void FJsonTextWriter::WriteEscapedString(const char16_t* Text, int32 Length)
{
    if (Length < 0 || Text == nullptr)
        Length = 0;
    Reserve(static_cast<int64>(Length) + 2);
    char16_t* Out = Output.End;
    *Out++ = u'"';
    const char16_t* In = Text;
    const char16_t* const InEnd = Text + Length;

    // Until the first escape the text written mirrors the text read, so the last block of a long text, or the two
    // halves of a short one, may be stored overlapping what is already written.
    if (Length >= 8)
    {
        for (; InEnd - In >= 8; In += 8, Out += 8)
        {
            const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Units);
            const unsigned Mask = SpecialUnitMask(Units);
            if (Mask != 0)
            {
                const int32 Plain = std::countr_zero(Mask) / 2;
                return WriteEscapesFrom(In + Plain, InEnd, Out + Plain, true);
            }
        }
        if (In != InEnd)
        {
            const int32 Skip = static_cast<int32>(8 - (InEnd - In));
            const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(InEnd - 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out - Skip), Units);
            const unsigned Mask = SpecialUnitMask(Units) >> (2 * Skip);
            if (Mask != 0)
            {
                const int32 Plain = std::countr_zero(Mask) / 2;
                return WriteEscapesFrom(In + Plain, InEnd, Out + Plain, true);
            }
            Out += 8 - Skip;
        }
    }
    else if (Length >= 4)
    {
        // Lanes 0-3 are the first four units, lanes 4-7 the last four.
        const __m128i Head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(In));
        const __m128i Tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(InEnd - 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), Head);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Length - 4), Tail);
        const unsigned Mask = SpecialUnitMask(_mm_unpacklo_epi64(Head, Tail));
        if (Mask != 0)
        {
            const int32 Lane = std::countr_zero(Mask) / 2;
            const int32 Plain = Lane < 4 ? Lane : Lane + Length - 8;
            return WriteEscapesFrom(In + Plain, InEnd, Out + Plain, false);
        }
        Out += Length;
    }
    else
    {
        for (; In != InEnd; ++In, ++Out)
        {
            if (!IsPlainUnit(*In))
                return WriteEscapesFrom(In, InEnd, Out, false);
            *Out = *In;
        }
    }
    *Out = u'"';
    Output.End = Out + 1;
}

void FJsonTextWriter::WriteEscapesFrom(const char16_t* In, const char16_t* InEnd, char16_t* Out, bool bLongText)
{
    char16_t* Limit = Output.CapacityEnd;
    // A text that ends plain is closed on its own path, so that where its end lands follows from a predicted branch
    // rather than waiting for the mask.
    const auto Close = [this](char16_t* Last)
    {
        *Last = u'"';
        Output.End = Last + 1;
    };

    // Each round starts at a unit to escape (or the first half of a surrogate pair) and ends after the plain run
    // behind it.
    while (In != InEnd)
    {
        const char16_t Unit = *In;
        const int64 Remaining = InEnd - In;
        const auto Room = [&](int64 Units)
        {
            if (Limit - Out < Units) [[unlikely]]
            {
                Output.End = Out;
                GrowFor(Units);
                Out = Output.End;
                Limit = Output.CapacityEnd;
            }
        };
        if (Unit < 0x60 && ShortEscapes.Units[Unit] != 0)
        {
            Room(2 + Remaining);
            Out[0] = u'\\';
            Out[1] = ShortEscapes.Units[Unit];
            Out += 2;
            ++In;
        }
        else if (Unit >= 0xD800 && Unit <= 0xDBFF && Remaining >= 2 && (In[1] & 0xFC00) == 0xDC00)
        {
            Out[0] = Unit;
            Out[1] = In[1];
            Out += 2;
            In += 2;
        }
        else
        {
            // Control units, and surrogates without their partner (which would not survive conversion to UTF-8).
            Room(6 + Remaining);
            Out[0] = u'\\';
            Out[1] = u'u';
            Out[2] = HexDigits[(Unit >> 12) & 15];
            Out[3] = HexDigits[(Unit >> 8) & 15];
            Out[4] = HexDigits[(Unit >> 4) & 15];
            Out[5] = HexDigits[Unit & 15];
            Out += 6;
            ++In;
        }

        for (;;)
        {
            const ptrdiff_t Rest = InEnd - In;
            if (Rest >= 8)
            {
                const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Units);
                const unsigned Mask = SpecialUnitMask(Units);
                if (Mask == 0)
                {
                    In += 8;
                    Out += 8;
                    continue;
                }
                const int32 Plain = std::countr_zero(Mask) / 2;
                In += Plain;
                Out += Plain;
                break;
            }
            if (Rest == 0)
                break;
            if (bLongText)
            {
                // The text's last block, its lanes before In dropped: the plain run is found at once, and stored
                // shifted down to In in one go when the room reaches eight units past Out.
                const int32 Skip = static_cast<int32>(8 - Rest);
                const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(InEnd - 8));
                const unsigned Mask = SpecialUnitMask(Units) >> (2 * Skip);
                const int32 Plain = Mask != 0 ? std::countr_zero(Mask) / 2 : static_cast<int32>(Rest);
                if (Limit - Out >= 8) [[likely]]
                {
                    const uint64 LowLanes = static_cast<uint64>(_mm_cvtsi128_si64(Units));
                    const uint64 HighLanes = static_cast<uint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(Units, Units)));
                    const unsigned __int128 Shifted =
                        ((static_cast<unsigned __int128>(HighLanes) << 64) | LowLanes) >> (16 * Skip);
                    const uint64 Low = static_cast<uint64>(Shifted);
                    const uint64 High = static_cast<uint64>(Shifted >> 64);
                    std::memcpy(Out, &Low, sizeof(Low));
                    std::memcpy(Out + 4, &High, sizeof(High));
                }
                else
                {
                    for (int32 Index = 0; Index < Plain; ++Index)
                        Out[Index] = In[Index];
                }
                if (Mask == 0)
                    return Close(Out + Rest);
                In += Plain;
                Out += Plain;
                break;
            }
            if (!IsPlainUnit(*In))
                break;
            *Out++ = *In++;
        }
    }
    Close(Out);
}

void FJsonTextWriter::WriteVariant(const FWideString* Key, const FJsonVariant& Value)
{
    FContainerPath Path;
    WriteVariantChecked(Key, Value, Path);
}

namespace
{
// The container Value holds, when it is an object or an array, and whether it is already open on the path (a
// container inside itself, which is refused with one warning).
const void* ContainerOf(const FJsonVariant& Value)
{
    return Value.IsObject() ? static_cast<const void*>(Value.GetObject()) : static_cast<const void*>(Value.GetArray());
}

// Asks for the memory a value's text will be read from: a tree of separate blocks is otherwise walked one cache
// miss at a time.
void JsonWriterPrefetchPayload(const FJsonVariant& Value)
{
    if (const FWideString* Text = Value.GetString())
        __builtin_prefetch(Text->GetCharArray().GetData());
    else if (Value.IsObject() || Value.IsArray())
        __builtin_prefetch(ContainerOf(Value));
}

// The same for the members or elements of a container whose own block has already been asked for: the whole slot
// block of a small map (the first lines of a larger one), the first elements of an array.
void JsonWriterPrefetchContents(const FJsonVariant& Value)
{
    if (const FJsonMemberMap* Members = Value.GetObject())
    {
        if (Members->Num() > 0)
        {
            const char* First = reinterpret_cast<const char*>(&*Members->begin());
            const size_t Bytes = size_t(Members->Num()) * (sizeof(FJsonMemberMap::FPair) + 8);
            for (size_t Offset = 0; Offset < Bytes && Offset < PrefetchedSlotBytes; Offset += 64)
                __builtin_prefetch(First + Offset);
        }
    }
    else if (const FJsonElementArray* Elements = Value.GetArray())
    {
        if (Elements->Num() > 0)
            __builtin_prefetch(Elements->GetData());
    }
}

// The payloads of the members or first elements of a container whose contents have already been asked for, so that
// the container's texts and nested blocks are on their way before it is written; with bNested, the contents of those
// nested containers instead, once their own blocks have been asked for.
void JsonWriterPrefetchMembers(const FJsonVariant& Value, bool bNested)
{
    if (const FJsonMemberMap* Members = Value.GetObject())
    {
        for (const auto& Member : *Members)
        {
            if (bNested)
            {
                JsonWriterPrefetchContents(Member.Value);
                continue;
            }
            __builtin_prefetch(Member.Key.GetCharArray().GetData());
            JsonWriterPrefetchPayload(Member.Value);
        }
    }
    else if (const FJsonElementArray* Elements = Value.GetArray())
    {
        const int32 Count = Elements->Num() < ArrayPrefetchDistance ? Elements->Num() : ArrayPrefetchDistance;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (bNested)
                JsonWriterPrefetchContents((*Elements)[Index]);
            else
                JsonWriterPrefetchPayload((*Elements)[Index]);
        }
    }
}

bool IsOpenOnPath(const TInlineArray<const void*, 32>& Path, const void* Container)
{
    for (const void* Open : Path)
    {
        if (Open == Container)
        {
            TAV_LOG(LogTAV, Warning, u"FJsonTextWriter::WriteVariant: refused a container that contains itself");
            return true;
        }
    }
    return false;
}
} // namespace

void FJsonTextWriter::PutScalar(const FJsonVariant& Value)
{
    switch (Value.GetKind())
    {
    case EJsonValueKind::Number:
    {
        const FJsonNumber& Number = *Value.GetNumber();
        if (Number.Kind == EJsonNumberKind::Int64)
            PutInt64(Number.Int64Value);
        else if (Number.Kind == EJsonNumberKind::UInt64)
            PutUInt64(Number.UInt64Value);
        else
            PutDouble(Number.DoubleValue);
        return;
    }
    case EJsonValueKind::Bool:
    {
        bool Flag = false;
        Value.TryGetBool(Flag);
        PutBool(Flag);
        return;
    }
    case EJsonValueKind::String:
    {
        const FWideString& Text = *Value.GetString();
        WriteEscapedString(*Text, Text.Len());
        return;
    }
    default:
        PutNull();
        return;
    }
}

bool FJsonTextWriter::WriteVariantChecked(const FWideString* Key, const FJsonVariant& Value, FContainerPath& Path)
{
    if (Key != nullptr)
        WriteKey(**Key, Key->Len());

    if (!Value.IsObject() && !Value.IsArray())
    {
        if (IsValueAllowed())
        {
            WriteSeparator();
            PutScalar(Value);
            MarkValueWritten();
        }
        return true;
    }
    const void* Container = ContainerOf(Value);
    if (IsOpenOnPath(Path, Container))
        return false;
    // A container where no value may stand is skipped whole, so that its members never land in the level around it.
    if (!(Value.IsObject() ? StartObject() : StartArray()))
        return true;
    Path.Add(Container);
    if (!WriteContents(Value, Path))
        return false;
    Path.RemoveAt(Path.Num() - 1, 1, false);
    if (Value.IsObject())
        EndObject();
    else
        EndArray();
    return true;
}

bool FJsonTextWriter::WriteContents(const FJsonVariant& Container, FContainerPath& Path)
{
    if (const FJsonMemberMap* Members = Container.GetObject())
    {
        // Every member's key and payload are asked for before the first is written, so their misses overlap.
        for (const auto& Member : *Members)
        {
            __builtin_prefetch(Member.Key.GetCharArray().GetData());
            JsonWriterPrefetchPayload(Member.Value);
        }
        uint32 HasValues = 0;
        for (const auto& Member : *Members)
        {
            if (HasValues != 0)
            {
                Reserve(1);
                Put(u',');
            }
            WriteEscapedString(*Member.Key, Member.Key.Len());
            Reserve(1);
            Put(u':');
            if (!WriteContainedValue(Member.Value, Path, StateObject | StateKeyDue | HasValues, false))
                return false;
            HasValues = StateHasValues;
        }
        States.Last() = StateObject | HasValues;
        return true;
    }
    const FJsonElementArray& Elements = *Container.GetArray();
    const int32 Count = Elements.Num();
    const int64 Start = Output.Length();
    for (int32 Index = 0; Index < Count && Index < ArrayPrefetchDistance; ++Index)
        JsonWriterPrefetchPayload(Elements[Index]);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // Four stages ahead of the element being written, each needing the blocks the one before asked for: the
        // element's own block, its contents, the texts and blocks its members refer to, and the contents of the
        // containers among them.
        if (Index + ArrayPrefetchDistance < Count)
            JsonWriterPrefetchPayload(Elements[Index + ArrayPrefetchDistance]);
        if (Index + 3 < Count)
            JsonWriterPrefetchContents(Elements[Index + 3]);
        if (Index + 2 < Count)
            JsonWriterPrefetchMembers(Elements[Index + 2], false);
        if (Index + 1 < Count)
            JsonWriterPrefetchMembers(Elements[Index + 1], true);
        // A long array is mostly alike: once its first elements are written, room for the rest at their length is
        // made at once (capped, so that first elements much longer than the rest cannot make a huge block),
        // instead of the text being copied through every power of two on the way.
        if (Index == SampledElements && Count >= 2 * SampledElements)
        {
            const int64 Estimate = (Output.Length() - Start) / SampledElements * (Count - Index) + 2;
            Reserve(Estimate < MaxEstimatedUnits ? Estimate : MaxEstimatedUnits);
        }
        if (!WriteContainedValue(Elements[Index], Path, Index != 0 ? StateArray | StateHasValues : StateArray,
                                 Index != 0))
            return false;
    }
    States.Last() = Count != 0 ? StateArray | StateHasValues : StateArray;
    return true;
}

bool FJsonTextWriter::WriteContainedValue(const FJsonVariant& Value, FContainerPath& Path, uint32 WordIfRefused,
                                          bool bComma)
{
    if (!Value.IsObject() && !Value.IsArray())
    {
        Reserve(1);
        if (bComma)
            Put(u',');
        PutScalar(Value);
        return true;
    }
    const void* Container = ContainerOf(Value);
    if (IsOpenOnPath(Path, Container))
    {
        // The level shows what the checked steps would have left: the key written, the value refused, and no
        // comma, which a checked start writes only once the container is accepted.
        States.Last() = WordIfRefused;
        return false;
    }
    Reserve(2);
    if (bComma)
        Put(u',');
    Put(Value.IsObject() ? u'{' : u'[');
    States.Last() = (WordIfRefused & 3) | StateHasValues;
    States.Add(Value.IsObject() ? StateObject : StateArray);
    Path.Add(Container);
    if (!WriteContents(Value, Path))
        return false;
    Path.RemoveAt(Path.Num() - 1, 1, false);
    Reserve(1);
    Put(Value.IsObject() ? u'}' : u']');
    States.RemoveAt(States.Num() - 1, 1, false);
    return true;
}
