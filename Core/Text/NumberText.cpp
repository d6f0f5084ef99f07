/// \file FWideString's printf-style builders over the library's wide printf, decimal and trimmed-double
/// text, and the duration pattern formatter.
#include "Core/Text/NumberText.h"

#include "Core/Memory/SdkAllocator.h"
#include "Core/Text/WidePrintf.h"

namespace
{
constexpr int32 StackUnits = 512;
// Text beyond this is refused rather than doubled toward the int32 limit of a string.
constexpr int32 MaxFormattedUnits = 1 << 30;

// One formatting: the 512-unit stack buffer first, then heap buffers of doubling size while the text does
// not fit. A refused format or an oversize text ends the retries at once.
class FFormatScratch
{
public:
    FFormatScratch() = default;
    // Text may point into this object's own Stack, and Heap is freed by the destructor. A copy
    // would point into the other object's buffer and free the same block twice.
    FFormatScratch(const FFormatScratch&) = delete;
    FFormatScratch& operator=(const FFormatScratch&) = delete;
    ~FFormatScratch()
    {
        if (Heap)
            GetSdkAllocator().Free(Heap);
    }

    // False when the text cannot be made; else Units()/Length() hold it, terminated.
    bool Format(const char16_t* FormatText, va_list Args)
    {
        FWideFormatResult Result = FWidePrintf::FormatV(Stack, StackUnits, FormatText, Args);
        Text = Stack;
        // Sizes run 1024, 2048 and so on up to 2^30. Size is 64-bit, so the doubling that passes
        // the limit cannot overflow before the check below refuses it, and the int32 cast further
        // down stays in range.
        for (int64 Size = StackUnits * 2; Result.Status == EWideFormatStatus::NoRoom; Size *= 2)
        {
            if (Result.Length >= MaxFormattedUnits || Size > MaxFormattedUnits)
                return false;
            // Each retry formats the whole text again, so the old block holds nothing worth
            // keeping and is freed before the larger one is requested.
            if (Heap)
                GetSdkAllocator().Free(Heap);
            Heap = static_cast<char16_t*>(GetSdkAllocator().Allocate(sizeof(char16_t) * size_t(Size), 0));
            if (!Heap)
                SdkOutOfMemory(sizeof(char16_t) * size_t(Size));
            Text = Heap;
            Result = FWidePrintf::FormatV(Heap, int32(Size), FormatText, Args);
        }
        TextLength = int32(Result.Length);
        return Result.Status == EWideFormatStatus::Ok;
    }

    // Valid only while this object lives and until the next Format call; callers copy the units
    // out.
    const char16_t* Units() const { return Text; }
    int32 Length() const { return TextLength; }

private:
    char16_t Stack[StackUnits];
    char16_t* Heap = nullptr;
    const char16_t* Text = nullptr;
    int32 TextLength = 0;
};

// Accepts an optional sign, digits and at most one stop. Letters fail it, which keeps the text of
// an infinity or a NaN away from the zero trimming in FromDoubleTrimmed.
bool LooksNumericUnits(const char16_t* Units, int32 Length)
{
    if (Length == 0)
        return false;
    int32 Index = (Units[0] == u'+' || Units[0] == u'-') ? 1 : 0;
    bool bSeenStop = false;
    for (; Index < Length; ++Index)
    {
        if (Units[Index] == u'.' && !bSeenStop)
            bSeenStop = true;
        else if (Units[Index] < u'0' || Units[Index] > u'9')
            return false;
    }
    return true;
}

} // namespace

void AppendFormattedNumber(FWideString& Out, const char16_t* Format, int32 Value)
{
    char16_t Digits[32];
    const FWideFormatResult Result = FWidePrintf::Format(Digits, 32, Format, Value);
    // A number that does not fit the buffer, or a refused format, appends nothing.
    if (Result.Status == EWideFormatStatus::Ok)
        Out.AppendRange(Digits, int32(Result.Length));
}

FWideString FWideString::SprintfV(const char16_t* Format, va_list Args)
{
    FWideString Result;
    FFormatScratch Scratch;
    // A refused format and an empty text both return the empty string, so the caller cannot tell
    // them apart.
    if (Scratch.Format(Format, Args) && Scratch.Length() > 0)
    {
        // One exact-size block: the units and their terminator.
        Result.CopyFromChars(Scratch.Units(), Scratch.Length() + 1, 0, 0);
    }
    return Result;
}

FWideString FWideString::Sprintf(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FWideString Result = SprintfV(Format, Args);
    va_end(Args);
    return Result;
}

void FWideString::AppendFormattedV(const char16_t* Format, va_list Args)
{
    FFormatScratch Scratch;
    // The text is complete in the scratch before this string changes, so an argument may point at
    // this string's own units. On a refusal the string stays as it was.
    if (Scratch.Format(Format, Args))
        AppendRange(Scratch.Units(), Scratch.Length());
}

void FWideString::AppendFormatted(const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    AppendFormattedV(Format, Args);
    va_end(Args);
}

void FWideString::AppendDecimal(int32 Value)
{
    // Remainders of a negative value are negative: the table is indexed at remainder + 9, so the most
    // negative int32 needs no negation.
    static constexpr char16_t DigitTable[] = u"9876543210123456789";
    // The longest result, "-2147483648", takes 11 units. Digits are written from the back, lowest
    // first, and no terminator is needed because the append is given a length.
    char16_t Scratch[16];
    char16_t* Cursor = Scratch + 16;
    const bool bNegative = Value < 0;
    // For -120 the remainders 0, -2 and -1 pick table entries 9, 7 and 8, giving "0", "2" and "1"
    // from right to left; the sign goes in front. Testing after the body makes zero print one
    // digit.
    do
    {
        *--Cursor = DigitTable[Value % 10 + 9];
        Value /= 10;
    } while (Value != 0);
    if (bNegative)
        *--Cursor = u'-';
    AppendRange(Cursor, int32(Scratch + 16 - Cursor));
}

FWideString FWideString::FromDoubleTrimmed(double Value)
{
    NormalizeNegativeZero(Value);
    // "%f" of any double fits the stack buffer (at most 309 integer digits).
    char16_t Text[StackUnits];
    const FWideFormatResult Result = FWidePrintf::Format(Text, StackUnits, u"%f", Value);
    int32 Length = Result.Status == EWideFormatStatus::Ok ? int32(Result.Length) : 0;
    // Text that is not numeric skips the trimming and is returned as printed.
    if (LooksNumericUnits(Text, Length))
    {
        int32 Stop = Length - 1;
        while (Stop >= 0 && Text[Stop] != u'.')
            --Stop;
        if (Stop >= 0)
        {
            // "2.500000" shrinks to "2.5", while "3.000000" shrinks to "3." and gets one zero back
            // below, giving "3.0". That zero lands where a trimmed one stood, so the buffer cannot
            // overrun.
            while (Length - 1 > Stop && Text[Length - 1] == u'0')
                --Length;
            if (Length - 1 == Stop)
                Text[Length++] = u'0';
        }
    }
    // The length must be passed, because the trimmed zeros still stand in the buffer before the
    // old terminator.
    return FWideString(Length, Text);
}

FWideString FormatDuration(FDuration Span, const char16_t* Pattern)
{
    const int64 Ticks = Span.Ticks;
    FWideString Result;
    Result.AppendChar(Ticks < 0 ? u'-' : u'+');
    // The remainder keeps the sign of Ticks; Append drops it, as the sign has already been written
    // once in front.
    const int64 WithinSecond = Ticks % FDuration::TicksPerSecond;
    // The absolute value is taken after the division or remainder, so even the most negative tick
    // count is never negated itself. The results fit an int32: a span has at most 10675199 days,
    // and the largest nanosecond value is 999999900.
    const auto Append = [&Result](const char16_t* Format, int64 Value)
    { AppendFormattedNumber(Result, Format, int32(Value < 0 ? -Value : Value)); };
    ExpandPercentCodes(Result, Pattern,
                       [&](char16_t Code)
                       {
                           switch (Code)
                           {
                           case u'd':
                               Append(u"%i", Ticks / FDuration::TicksPerDay);
                               return true;
                           case u'D':
                               Append(u"%08i", Ticks / FDuration::TicksPerDay);
                               return true;
                           case u'h':
                               // Hours, minutes and seconds wrap at their next larger unit,
                               // whether or not the pattern shows that unit. A span of
                               // -54000000000 ticks, minus one and a half hours, gives "-01:30"
                               // for "%h:%m".
                               Append(u"%02i", (Ticks / FDuration::TicksPerHour) % 24);
                               return true;
                           case u'm':
                               Append(u"%02i", (Ticks / FDuration::TicksPerMinute) % 60);
                               return true;
                           case u's':
                               Append(u"%02i", (Ticks / FDuration::TicksPerSecond) % 60);
                               return true;
                           case u'f':
                               // The codes f, u, t and n each express the whole part below a
                               // second at their own precision, rather than successive pieces of
                               // it. For 1234567 ticks they give 123, 123456, 1234567 and
                               // 123456700, cut off and not rounded.
                               Append(u"%03i", WithinSecond / FDuration::TicksPerMillisecond);
                               return true;
                           case u'u':
                               Append(u"%06i", WithinSecond / 10);
                               return true;
                           case u't':
                               Append(u"%07i", WithinSecond);
                               return true;
                           case u'n':
                               Append(u"%09i", WithinSecond * 100);
                               return true;
                           default:
                               // Makes ExpandPercentCodes copy the unit itself, which is how "%%"
                               // yields a single percent sign.
                               return false;
                           }
                       });
    return Result;
}
