/// \file FWideString, the library's UTF-16 text: a TArray of char16_t code units with a terminating NUL.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"

#include <cstdarg>

// Case mode of searches and comparisons: IgnoreCase folds ASCII letters only; every other unit compares by value.
enum class ESearchCase : int32
{
    CaseSensitive = 0,
    IgnoreCase = 1,
};

// Search direction: FromStart finds the first occurrence, FromEnd the last.
enum class ESearchDir : int32
{
    FromStart = 0,
    FromEnd = 1,
};

// ASCII-only case folding, the rule for every caseless comparison and hash in the library.
inline constexpr char16_t ToLowerAscii(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') ? char16_t(Unit + (u'a' - u'A')) : Unit;
}
inline constexpr char16_t ToUpperAscii(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') ? char16_t(Unit - (u'a' - u'A')) : Unit;
}

// Length of NUL-terminated UTF-16 text; null counts as empty.
int32 WideTextLength(const char16_t* Text);

// UTF-16 text: Data, Num (code units including the terminating NUL; 0 for a string without storage) and Max, with
// the TArray capacity rules. A string of length L has Num = L + 1; Num 0 or 1 is empty. The empty string is all
// zero and needs no allocator; an emptied string may keep storage. Units are stored as they are (no normalisation,
// surrogates unchecked). Copies and constructions from text take exactly the needed capacity; only appends grow
// with slack. Not thread-safe; strings move between threads by copy or move under the owner's lock.
// operator== compares exactly; use EqualsIgnoreCase or Compare(..., IgnoreCase) for caseless comparison.
class FWideString
{
public:
    TAV_BITWISE_RELOCATABLE;

    FWideString() = default;
    // Exact-size string of NUL-terminated text; null or "" gives the empty string without storage.
    FWideString(const char16_t* Text);
    // Exact-size string of Count units; a null pointer, Count < 1 or a first unit of NUL give the empty string.
    FWideString(int32 Count, const char16_t* Text);
    FWideString(const FWideString& Other);
    FWideString(FWideString&& Other) noexcept : Chars(std::move(Other.Chars)) {}
    ~FWideString() = default;

    // Copy assignment that reuses a large-enough buffer and never shrinks.
    FWideString& operator=(const FWideString& Other);
    // Inline: a value moved into a slot that holds no text (an attribute or member just added) then pays no call.
    FWideString& operator=(FWideString&& Other) noexcept
    {
        Chars = std::move(Other.Chars);
        return *this;
    }
    // Copies the text and its terminator into the buffer; assigning the pointer the string already holds does nothing.
    FWideString& operator=(const char16_t* Text);

    // ---- Life-cycle operations with their own capacity rules --------------------------------------------------
    // Exact-size copy of NUL-terminated text.
    static FWideString ConstructFromText(const char16_t* Text) { return FWideString(Text); }
    // Exact-size copy of Count units.
    static FWideString ConstructFromRange(int32 Count, const char16_t* Text) { return FWideString(Count, Text); }
    // The string FWideString(Count, Text) makes, its block taken the same way, with Fill(char16_t* Units) writing
    // the Count units straight into it instead of a copy from text the caller made first. A first unit of NUL
    // still gives the empty string (the block is freed again).
    template <typename FillType> static FWideString ConstructFilled(int32 Count, FillType&& Fill)
    {
        FWideString Out;
        if (Count < 1)
            return Out;
        char16_t* Units = Out.TakeExactBlock(Count);
        Fill(Units);
        // One object returned on every path, so that it is built where the caller wants it and its freshly written
        // count and capacity are never copied (the copy's wide load would wait for both narrow stores).
        if (Units[0] == 0) [[unlikely]]
            Out = FWideString();
        else
            Units[Count] = 0;
        return Out;
    }
    // The string FWideString(Count, Block) would give, made by taking over Block (a library-allocator block
    // holding Count units) and resizing it in place to the exact size instead of copying; the block is always
    // taken (freed when the result is empty).
    static FWideString AdoptBlock(char16_t* Block, int32 Count);
    // Copy that never keeps slack and never allocates for an empty text.
    static FWideString CopyConstructAppend(const FWideString& Source);
    // Assignment that also releases slack.
    void AssignAndShrink(const FWideString& Source);
    // Replaces the contents with Count units copied as they are (a terminator, when wanted, is one of them),
    // keeping storage of PreviousMax when large enough; ExtraSlack more units are reserved.
    void CopyFromChars(const char16_t* Units, int32 Count, int32 PreviousMax, int32 ExtraSlack);
    void ReserveForCopy(int32 Count, int32 PreviousMax) { Chars.ReserveForCopy(Count, PreviousMax); }
    // Removes Count code units at Index (the terminator stays). Inline, as the move: cutting a suffix without
    // shrinking (a document key's type) only moves the terminator down, with no call.
    void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
    {
        if (Count == 0)
            return;
        assert(Index >= 0 && Count > 0 && Index + Count <= Len());
        if (!bAllowShrinking && Index + Count == Len())
        {
            Chars.GetData()[Index] = 0;
            Chars.SetNumUnconstructed(Index + 1, false);
            return;
        }
        Chars.RemoveAt(Index, Count, bAllowShrinking);
    }
    void ShrinkSlack() { Chars.ShrinkSlack(); }
    // Empties the string; the capacity becomes Slack (0 frees the buffer).
    void Empty(int32 Slack = 0) { Chars.Empty(Slack); }
    // Empties the string and keeps the buffer.
    void Reset() { Chars.Reset(Chars.Max()); }
    // Makes room for Length units of text plus the terminator; 0 allocates nothing.
    void Reserve(int32 Length)
    {
        if (Length > 0)
            Chars.Reserve(Length + 1);
    }

    // ---- Access -----------------------------------------------------------------------------------------------
    int32 Len() const { return Chars.ArrayNum != 0 ? Chars.ArrayNum - 1 : 0; }
    bool IsEmpty() const { return Chars.ArrayNum <= 1; }
    // The text; never null (an empty string reads as a shared constant "").
    const char16_t* operator*() const { return Chars.ArrayNum != 0 ? Chars.Data : u""; }
    const char16_t* GetText() const { return **this; }
    char16_t& operator[](int32 Index)
    {
        assert(Index >= 0 && Index < Len());
        return Chars.Data[Index];
    }
    char16_t operator[](int32 Index) const
    {
        assert(Index >= 0 && Index < Len());
        return Chars.Data[Index];
    }
    TArray<char16_t>& GetCharArray() { return Chars; }
    const TArray<char16_t>& GetCharArray() const { return Chars; }

    // ---- Comparison ---------------------------------------------------------------------------------------------
    bool Equals(const FWideString& Other, ESearchCase Case = ESearchCase::CaseSensitive) const;
    bool EqualsIgnoreCase(const FWideString& Other) const { return Equals(Other, ESearchCase::IgnoreCase); }
    bool EqualsIgnoreCase(const char16_t* Text) const;
    // Negative, 0 or positive; caseless ordering folds A-Z to a-z, other units compare by value.
    int32 Compare(const FWideString& Other, ESearchCase Case = ESearchCase::CaseSensitive) const;
    static int32 Compare(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB, ESearchCase Case);
    // String views: equal lengths and equal units with ASCII letters folded.
    static bool EqualsIgnoreCase(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB);
    static bool EqualsCaseSensitive(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB);
    bool operator==(const FWideString& Other) const { return Equals(Other); }
    bool operator==(const char16_t* Text) const;
    bool operator<(const FWideString& Other) const { return Compare(Other) < 0; }

    // ---- Searching ----------------------------------------------------------------------------------------------
    // Position of Pattern or -1. FromStart: first occurrence at or after StartIndex (-1 = from the beginning, else
    // clamped to 0..Len-1). FromEnd: last occurrence starting before StartIndex (-1 or >= Len = the whole string).
    int32 IndexOf(const char16_t* Pattern, ESearchCase Case = ESearchCase::CaseSensitive,
                  ESearchDir Direction = ESearchDir::FromStart, int32 StartIndex = -1) const;
    int32 IndexOf(const FWideString& Pattern, ESearchCase Case = ESearchCase::CaseSensitive,
                  ESearchDir Direction = ESearchDir::FromStart, int32 StartIndex = -1) const
    {
        return IndexOf(*Pattern, Case, Direction, StartIndex);
    }
    bool Contains(const char16_t* Pattern, ESearchCase Case = ESearchCase::CaseSensitive) const
    {
        return IndexOf(Pattern, Case) != IndexNone;
    }
    // Index of the first/last unit equal to Unit, or -1.
    int32 FindChar(char16_t Unit) const;
    int32 FindLastChar(char16_t Unit) const;

    // ---- Appending ----------------------------------------------------------------------------------------------
    // Appends Count units and re-terminates; Count 0 does nothing. Units may lie inside this string.
    void AppendRange(const char16_t* Units, int32 Count);
    void AppendChar(char16_t Unit) { AppendRange(&Unit, 1); }
    FWideString& operator+=(const FWideString& Other)
    {
        AppendRange(Other.Chars.Data, Other.Len());
        return *this;
    }
    FWideString& operator+=(const char16_t* Text)
    {
        AppendRange(Text, WideTextLength(Text));
        return *this;
    }
    FWideString& operator+=(char16_t Unit)
    {
        AppendChar(Unit);
        return *this;
    }
    friend FWideString operator+(const FWideString& A, const FWideString& B);
    friend FWideString operator+(const FWideString& A, const char16_t* B);
    friend FWideString operator+(const char16_t* A, const FWideString& B);

    // ---- Replacing and splitting --------------------------------------------------------------------------------
    // Replaces every occurrence of From by To; returns the number of replacements. Equal lengths overwrite in
    // place; otherwise the string is rebuilt in one pass.
    int32 ReplaceAllInPlace(const char16_t* From, const char16_t* To, ESearchCase Case = ESearchCase::CaseSensitive);
    // Finds Delimiter and stores the text before it in Left and after it in Right (either may be null, and either
    // may be this string). Returns false, changing nothing, when the delimiter is absent.
    bool SplitAt(const FWideString& Delimiter, FWideString* Left, FWideString* Right,
                 ESearchCase Case = ESearchCase::CaseSensitive, ESearchDir Direction = ESearchDir::FromStart) const;

    // ---- Utilities (Core/Text/StringUtilities.cpp) -----------------------------------------------------------
    // True when the string ends with Suffix; an empty suffix gives false.
    bool EndsWith(const FWideString& Suffix, ESearchCase Case = ESearchCase::CaseSensitive) const;
    // a-z to A-Z (resp. A-Z to a-z). The rvalue forms convert in place and hand the storage on.
    FWideString ToUpperAscii() &&;
    FWideString ToLowerAscii() &&;
    FWideString ToUpperAscii() const&;
    FWideString ToLowerAscii() const&;
    // The unit forms, so that member code still finds the folding of single units.
    static char16_t ToUpperAscii(char16_t Unit) { return ::ToUpperAscii(Unit); }
    static char16_t ToLowerAscii(char16_t Unit) { return ::ToLowerAscii(Unit); }
    // Joins a path part with '/', unless the string is empty or ends in '/' or '\\' or the part starts with '/';
    // Count 0 only ends a non-empty string with a separator.
    void AppendPath(const char16_t* Units, int32 Count);
    // White space is FWideCStr::IsSpace; an all-space string keeps only its terminator.
    void TrimLeadingWhitespace();
    void TrimTrailingWhitespace();
    FWideString TrimWhitespace() &&;
    FWideString TrimWhitespace() const&;
    // Removes one trailing (length 2 or more) and one leading double quote, each when present.
    void StripQuotes();
    // The items with Separator between every two of them; an empty item still receives its separator.
    static FWideString Join(const TArray<FWideString>& Items, const char16_t* Separator);
    // Count copies of Unit; 0 (or less) gives an allocated empty string.
    static FWideString MakeFilled(int32 Count, char16_t Unit);
    // An optional sign, then only digits and at most one '.'; the empty string is not numeric.
    bool LooksNumeric() const;
    // Parts between exact occurrences of Delimiter (Out is emptied first, capacity kept); returns Out.Num().
    int32 SplitToArray(TArray<FWideString>& Out, const char16_t* Delimiter, bool bCullEmpty = true) const;
    // Parts between occurrences of any delimiter, tried in order at each position; never empty parts.
    // Null or empty delimiters are skipped.
    int32 SplitOnAnyDelimiter(TArray<FWideString>& Out, const char16_t* const* Delimiters, int32 Count) const;
    // A copy with every occurrence of From replaced by To, left to right, never rescanning a replacement.
    FWideString ReplaceAll(const char16_t* From, const char16_t* To,
                           ESearchCase Case = ESearchCase::CaseSensitive) const;
    // Backslash, line feed, carriage return, tab and both quotes become two-unit backslash escapes.
    void EscapeControlCharacters();
    // Sets Num (terminator included): growing zero-fills, shrinking re-terminates and may release slack.
    void SetLength(int32 NewNum);
    // For a string being built from scratch: capacity of exactly Count units (0 or less: Max 0).
    void AllocateCapacity(int32 Count);

    // ---- Formatting (Core/Text/NumberText.cpp) ----------------------------------------------------------------
    // The library's wide printf (FWidePrintf in Core/Text/WidePrintf.h: %s is UTF-16 text, %S and %hs 8-bit).
    // The result has exactly the needed capacity; an empty text gives a string without storage. A format the
    // formatter refuses, or text beyond 2^30 units, gives the empty string.
    static FWideString Sprintf(const char16_t* Format, ...);
    static FWideString SprintfV(const char16_t* Format, va_list Args);
    // Appends the formatted text (nothing when it is empty or refused).
    void AppendFormatted(const char16_t* Format, ...);
    void AppendFormattedV(const char16_t* Format, va_list Args);
    // Decimal digits of Value, without printf.
    void AppendDecimal(int32 Value);
    // "%f" of Value + 0.0 with trailing zeros cut, one digit kept after the point: 1.5, 2.0, 123.456.
    static FWideString FromDoubleTrimmed(double Value);
    // "true" or "false" (Core/Text/ValueText.cpp).
    static FWideString FromBool(bool Value);

private:
    // What SetCapacity and AddUnconstructed do for a string without storage, in one step: the exact block for
    // Count units and the terminator, with Num Count + 1; the units are left for the caller to write. Inline: most
    // parsed strings are made here, and the call would cost a short one as much as its own work.
    char16_t* TakeExactBlock(int32 Count)
    {
        if (Count == MaxInt32) [[unlikely]]
            ArrayStorage::CountOverflow();
        FSdkAllocator& Allocator = GetSdkAllocator();
        const size_t Rounded = Allocator.RoundUpSize(sizeof(char16_t) * (size_t(Count) + 1), 0);
        const int32 Capacity = static_cast<int32>(static_cast<uint32>(Rounded / sizeof(char16_t)));
        const size_t Bytes = sizeof(char16_t) * size_t(Capacity);
        auto* Block = static_cast<char16_t*>(Allocator.Reallocate(nullptr, Bytes, 0));
        if (Block == nullptr) [[unlikely]]
            SdkOutOfMemory(Bytes);
        Chars.Data = Block;
        Chars.ArrayNum = Count + 1;
        Chars.ArrayMax = Capacity;
        return Block;
    }

    TArray<char16_t> Chars;
};

static_assert(sizeof(FWideString) == sizeof(TArray<char16_t>), "FWideString is the TArray record");
