/// \file FWideString construction, assignment, comparison, search, append, replace and split.
#include "Core/Containers/WideString.h"

namespace
{
inline bool UnitsEqual(char16_t A, char16_t B, ESearchCase Case)
{
    return A == B || (Case == ESearchCase::IgnoreCase && ToLowerAscii(A) == ToLowerAscii(B));
}

bool MatchesAt(const char16_t* Text, const char16_t* Pattern, int32 PatternLength, ESearchCase Case)
{
    if (Case != ESearchCase::IgnoreCase)
        return std::memcmp(Text, Pattern, sizeof(char16_t) * size_t(PatternLength)) == 0;
    for (int32 Index = 0; Index < PatternLength; ++Index)
    {
        if (!UnitsEqual(Text[Index], Pattern[Index], Case))
            return false;
    }
    return true;
}

// Any value other than 1 is an exact search, as callers pass raw modes through.
inline ESearchCase Normalize(ESearchCase Case)
{
    return Case == ESearchCase::IgnoreCase ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive;
}

int32 FindForward(const char16_t* Text, int32 Length, const char16_t* Pattern, int32 PatternLength, int32 Start,
                  ESearchCase Case)
{
    for (int32 Index = Start; Index + PatternLength <= Length; ++Index)
    {
        if (MatchesAt(Text + Index, Pattern, PatternLength, Case))
            return Index;
    }
    return IndexNone;
}
} // namespace

int32 WideTextLength(const char16_t* Text)
{
    if (Text == nullptr)
        return 0;
    const char16_t* End = Text;
    while (*End != 0)
        ++End;
    return static_cast<int32>(End - Text);
}

FWideString::FWideString(const char16_t* Text) : FWideString(WideTextLength(Text), Text) {}

FWideString::FWideString(int32 Count, const char16_t* Text)
{
    if (Text == nullptr || Count < 1 || *Text == 0)
        return;
    // Every parsed key and string with an escape or a unit above U+007F is made here.
    char16_t* Block = TakeExactBlock(Count);
    std::memcpy(Block, Text, sizeof(char16_t) * size_t(Count));
    Block[Count] = 0;
}

FWideString FWideString::AdoptBlock(char16_t* Block, int32 Count)
{
    FWideString Out;
    if (Block == nullptr || Count < 1 || *Block == 0)
    {
        if (Block != nullptr)
            ArrayStorage::Release(Block);
        return Out;
    }
    if (Count == MaxInt32)
        ArrayStorage::CountOverflow();
    const int32 Capacity = ArrayStorage::RoundCapacity(Count + 1, sizeof(char16_t));
    Out.Chars.Data = static_cast<char16_t*>(ArrayStorage::Resize(Block, Capacity, sizeof(char16_t), 0));
    Out.Chars.ArrayMax = Capacity;
    Out.Chars.ArrayNum = Count + 1;
    Out.Chars.Data[Count] = 0;
    return Out;
}

FWideString::FWideString(const FWideString& Other) : Chars(Other.Chars) {}

FWideString& FWideString::operator=(const FWideString& Other)
{
    if (this == &Other)
        return *this;
    const int32 Count = Other.Chars.ArrayNum;
    Chars.ArrayNum = Count;
    if (Count != 0 || Chars.ArrayMax != 0)
    {
        Chars.ReserveForCopy(Count, Chars.ArrayMax);
        if (Count > 0)
            std::memcpy(Chars.Data, Other.Chars.Data, sizeof(char16_t) * size_t(Count));
    }
    return *this;
}

FWideString& FWideString::operator=(const char16_t* Text)
{
    if (Text == Chars.Data && Text != nullptr)
        return *this;
    const int32 Length = WideTextLength(Text);
    const int32 Count = Length != 0 ? Length + 1 : 0;
    if (Count > Chars.ArrayMax && ArrayStorage::PointsInto(Text, Chars.Data, Chars.ArrayMax))
    {
        // Cannot happen for a tail of this string, but keep the source alive across a reallocation anyway.
        FWideString Copy(Text);
        *this = std::move(Copy);
        return *this;
    }
    if (Count == 0)
    {
        Chars.ArrayNum = 0;
        return *this;
    }
    Chars.ReserveForCopy(Count, Chars.ArrayMax);
    std::memmove(Chars.Data, Text, sizeof(char16_t) * size_t(Count));
    Chars.ArrayNum = Count;
    return *this;
}

FWideString FWideString::CopyConstructAppend(const FWideString& Source)
{
    FWideString Result;
    if (Source.Chars.ArrayNum > 1)
    {
        Result.Chars.SetCapacity(Source.Chars.ArrayNum);
        Result.AppendRange(Source.Chars.Data, Source.Len());
    }
    return Result;
}

void FWideString::AssignAndShrink(const FWideString& Source)
{
    if (Source.Chars.ArrayNum <= 1)
    {
        Chars.ArrayNum = 0;
        if (Chars.ArrayMax != 0)
            Chars.SetCapacity(0);
        return;
    }
    const int32 SourceLength = Source.Len();
    const int32 CurrentLength = Len();
    if (CurrentLength < SourceLength)
    {
        Chars.ArrayNum = 0;
        if (Chars.ArrayMax != SourceLength + 1)
            Chars.SetCapacity(SourceLength + 1);
        Chars.AddUnconstructed(SourceLength + 1);
        std::memcpy(Chars.Data, Source.Chars.Data, sizeof(char16_t) * size_t(SourceLength));
        Chars.Data[SourceLength] = 0;
        return;
    }
    std::memmove(Chars.Data, Source.Chars.Data, sizeof(char16_t) * size_t(SourceLength));
    Chars.Data[SourceLength] = 0;
    if (CurrentLength > SourceLength)
        Chars.RemoveAt(SourceLength + 1, CurrentLength - SourceLength, true);
}

void FWideString::CopyFromChars(const char16_t* Units, int32 Count, int32 PreviousMax, int32 ExtraSlack)
{
    Chars.ArrayNum = Count;
    if (Count != 0 || ExtraSlack != 0 || PreviousMax != 0)
    {
        Chars.ReserveForCopy(Count + ExtraSlack, PreviousMax);
        if (Count > 0)
            std::memmove(Chars.Data, Units, sizeof(char16_t) * size_t(Count));
    }
    else
    {
        Chars.ArrayMax = PreviousMax;
    }
}

bool FWideString::Equals(const FWideString& Other, ESearchCase Case) const
{
    return Compare(Chars.Data, Len(), Other.Chars.Data, Other.Len(), Case) == 0;
}

bool FWideString::EqualsIgnoreCase(const char16_t* Text) const
{
    return EqualsIgnoreCase(Chars.Data, Len(), Text, WideTextLength(Text));
}

bool FWideString::operator==(const char16_t* Text) const
{
    return EqualsCaseSensitive(Chars.Data, Len(), Text, WideTextLength(Text));
}

int32 FWideString::Compare(const FWideString& Other, ESearchCase Case) const
{
    return Compare(Chars.Data, Len(), Other.Chars.Data, Other.Len(), Case);
}

int32 FWideString::Compare(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB, ESearchCase Case)
{
    const int32 Common = LenA < LenB ? LenA : LenB;
    const bool bCaseless = Normalize(Case) == ESearchCase::IgnoreCase;
    for (int32 Index = 0; Index < Common; ++Index)
    {
        const char16_t UnitA = bCaseless ? ToLowerAscii(A[Index]) : A[Index];
        const char16_t UnitB = bCaseless ? ToLowerAscii(B[Index]) : B[Index];
        if (UnitA != UnitB)
            return UnitA < UnitB ? -1 : 1;
    }
    return LenA == LenB ? 0 : (LenA < LenB ? -1 : 1);
}

bool FWideString::EqualsIgnoreCase(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB)
{
    return LenA == LenB && (LenA == 0 || MatchesAt(A, B, LenA, ESearchCase::IgnoreCase));
}

bool FWideString::EqualsCaseSensitive(const char16_t* A, int32 LenA, const char16_t* B, int32 LenB)
{
    return LenA == LenB && (LenA == 0 || std::memcmp(A, B, sizeof(char16_t) * size_t(LenA)) == 0);
}

int32 FWideString::IndexOf(const char16_t* Pattern, ESearchCase Case, ESearchDir Direction, int32 StartIndex) const
{
    if (Pattern == nullptr)
        return IndexNone;
    Case = Normalize(Case);
    const char16_t* Text = **this;
    const int32 Length = Len();
    const int32 PatternLength = WideTextLength(Pattern);
    if (Direction == ESearchDir::FromStart)
    {
        int32 Start = StartIndex;
        if (Start != -1)
        {
            if (Start > Length - 1)
                Start = Length - 1;
            if (Start < 0)
                Start = 0;
        }
        else
        {
            Start = 0;
        }
        // The caseless forward search never finds an empty pattern.
        if (PatternLength == 0 && Case == ESearchCase::IgnoreCase)
            return IndexNone;
        return FindForward(Text, Length, Pattern, PatternLength, Start, Case);
    }
    const int32 From = (StartIndex == -1 || StartIndex >= Length) ? Length : StartIndex;
    for (int32 Index = From - (PatternLength > 1 ? PatternLength : 1); Index >= 0; --Index)
    {
        if (Index + PatternLength <= Length && MatchesAt(Text + Index, Pattern, PatternLength, Case))
            return Index;
    }
    return IndexNone;
}

int32 FWideString::FindChar(char16_t Unit) const
{
    for (int32 Index = 0; Index < Len(); ++Index)
    {
        if (Chars.Data[Index] == Unit)
            return Index;
    }
    return IndexNone;
}

int32 FWideString::FindLastChar(char16_t Unit) const
{
    for (int32 Index = Len() - 1; Index >= 0; --Index)
    {
        if (Chars.Data[Index] == Unit)
            return Index;
    }
    return IndexNone;
}

void FWideString::AppendRange(const char16_t* Units, int32 Count)
{
    if (Count <= 0 || Units == nullptr)
        return;
    // The units may be part of this string; find them again if the buffer moves.
    const bool bOwn = ArrayStorage::PointsInto(Units, Chars.Data, Chars.ArrayMax);
    const ptrdiff_t Offset = bOwn ? Units - Chars.Data : 0;
    const int32 OldNum = Chars.ArrayNum;
    const int32 WriteAt = OldNum != 0 ? OldNum - 1 : 0;
    Chars.AddUnconstructed(OldNum != 0 ? Count : Count + 1);
    std::memmove(Chars.Data + WriteAt, bOwn ? Chars.Data + Offset : Units, sizeof(char16_t) * size_t(Count));
    Chars.Data[WriteAt + Count] = 0;
}

FWideString operator+(const FWideString& A, const FWideString& B)
{
    FWideString Result;
    Result.Reserve(A.Len() + B.Len());
    Result.AppendRange(*A, A.Len());
    Result.AppendRange(*B, B.Len());
    return Result;
}

FWideString operator+(const FWideString& A, const char16_t* B)
{
    const int32 LengthB = WideTextLength(B);
    FWideString Result;
    Result.Reserve(A.Len() + LengthB);
    Result.AppendRange(*A, A.Len());
    Result.AppendRange(B, LengthB);
    return Result;
}

FWideString operator+(const char16_t* A, const FWideString& B)
{
    const int32 LengthA = WideTextLength(A);
    FWideString Result;
    Result.Reserve(LengthA + B.Len());
    Result.AppendRange(A, LengthA);
    Result.AppendRange(*B, B.Len());
    return Result;
}

int32 FWideString::ReplaceAllInPlace(const char16_t* From, const char16_t* To, ESearchCase Case)
{
    if (IsEmpty() || From == nullptr || *From == 0 || To == nullptr)
        return 0;
    Case = Normalize(Case);
    // Either text may point into this string; work from copies then.
    if (ArrayStorage::PointsInto(From, Chars.Data, Chars.ArrayMax) ||
        ArrayStorage::PointsInto(To, Chars.Data, Chars.ArrayMax))
    {
        const FWideString FromCopy(From);
        const FWideString ToCopy(To);
        return ReplaceAllInPlace(*FromCopy, *ToCopy, Case);
    }
    const int32 FromLength = WideTextLength(From);
    const int32 ToLength = WideTextLength(To);
    if (Case == ESearchCase::CaseSensitive && FromLength == ToLength &&
        std::memcmp(From, To, sizeof(char16_t) * size_t(FromLength)) == 0)
        return 0;

    const int32 Length = Len();
    int32 Found = FindForward(Chars.Data, Length, From, FromLength, 0, Case);
    if (Found == IndexNone)
        return 0;
    int32 Replaced = 0;
    if (FromLength == ToLength)
    {
        while (Found != IndexNone)
        {
            std::memcpy(Chars.Data + Found, To, sizeof(char16_t) * size_t(ToLength));
            ++Replaced;
            Found = FindForward(Chars.Data, Length, From, FromLength, Found + FromLength, Case);
        }
        return Replaced;
    }
    FWideString Result;
    int32 Copied = 0;
    while (Found != IndexNone)
    {
        Result.AppendRange(Chars.Data + Copied, Found - Copied);
        Result.AppendRange(To, ToLength);
        ++Replaced;
        Copied = Found + FromLength;
        Found = FindForward(Chars.Data, Length, From, FromLength, Copied, Case);
    }
    Result.AppendRange(Chars.Data + Copied, Length - Copied);
    *this = std::move(Result);
    return Replaced;
}

bool FWideString::SplitAt(const FWideString& Delimiter, FWideString* Left, FWideString* Right, ESearchCase Case,
                          ESearchDir Direction) const
{
    const int32 Index = IndexOf(*Delimiter, Case, Direction, -1);
    if (Index < 0)
        return false;
    const int32 Length = Len();
    const char16_t* Text = **this;
    auto MakeLeft = [&]() { return FWideString(Index < Length ? Index : Length, Text); };
    auto MakeRight = [&]()
    {
        int32 Start = Index + Delimiter.Len();
        Start = Start < 0 ? 0 : (Start > Length ? Length : Start);
        return FWideString(Length - Start, Text + Start);
    };
    if (Left == nullptr)
    {
        if (Right != nullptr)
            *Right = MakeRight();
    }
    else if (Left == this)
    {
        if (Right != nullptr)
            *Right = MakeRight();
        *Left = MakeLeft();
    }
    else
    {
        *Left = MakeLeft();
        if (Right != nullptr)
            *Right = MakeRight();
    }
    return true;
}
