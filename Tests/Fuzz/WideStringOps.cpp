/// \file Fuzzes FWideString search, replace, split, append, remove and assignment against a std::u16string model.
#include "Core/Containers/WideString.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
using TavFuzz::Check;
using FModel = std::u16string;

// Folding goes unit by unit and keeps the length, so an index found in folded text is also an
// index into the original.
FModel Fold(const FModel& Text)
{
    FModel Result = Text;
    for (char16_t& Unit : Result)
        Unit = ToUpperAscii(Unit);
    return Result;
}

FModel ToModel(const FWideString& Text)
{
    return FModel(*Text, size_t(Text.Len()));
}

// The reference for IndexOf: gives the index of the match or -1, with Start read differently in
// each direction.
int32 ModelIndexOf(const FModel& Text, const FModel& Pattern, bool bCaseless, bool bBackward, int32 Start)
{
    const FModel Haystack = bCaseless ? Fold(Text) : Text;
    const FModel Needle = bCaseless ? Fold(Pattern) : Pattern;
    const int32 Length = int32(Text.size());
    if (!bBackward)
    {
        // An empty pattern is never found forwards without case, but with case it is found at the
        // start position.
        if (bCaseless && Needle.empty())
            return -1;
        // A start past the end moves to the last unit: 10 in a text of 3 becomes 2. For an empty
        // text this gives -1, which the next line lifts to 0 before the cast to size_t.
        if (Start != -1)
            Start = Start > Length - 1 ? Length - 1 : Start;
        Start = Start < 0 ? 0 : Start;
        const size_t Found = Haystack.find(Needle, size_t(Start));
        return Found == FModel::npos ? -1 : int32(Found);
    }
    // Backwards, Start is the end of the searched part, and a match must lie wholly before it. For
    // "ab" in "abab" with Start 3, Last is 1, so the result is 0: the match at 2 would reach past
    // 3. An empty pattern counts as one unit long.
    const int32 From = (Start == -1 || Start >= Length) ? Length : Start;
    const int32 Last = From - (Needle.size() > 1 ? int32(Needle.size()) : 1);
    if (Last < 0)
        return -1;
    const size_t Found = Haystack.rfind(Needle, size_t(Last));
    return Found == FModel::npos ? -1 : int32(Found);
}

// Reads the input as a sequence of small pieces: a kind byte, then a length-prefixed run of 16-bit units.
struct FReader : TavFuzz::FInput
{
    FModel Units()
    {
        const size_t Count = Byte() % 12;
        FModel Result;
        for (size_t Index = 0; Index < Count && Size >= 1; ++Index)
        {
            // Mostly a small alphabet with mixed case so matches happen; sometimes any unit but NUL.
            const uint8_t Pick = Byte();
            // The index stays within the 8 listed units and never picks the literal's terminator.
            // With no NUL in a piece, its c_str() stands for all of it.
            char16_t Unit = char16_t(u"aAbB:=\u00E9\u00C9"[Pick % 8]);
            if (Pick >= 0xF0)
                Unit = char16_t(0x100 + Byte());
            Result.push_back(Unit);
        }
        return Result;
    }
};
} // namespace

// Applies up to 16 operations to the string and the model alike and compares the two after each
// one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FReader Reader{{Data, Size}};
    FModel Model = Reader.Units();
    FWideString Text(int32(Model.size()), Model.c_str());
    for (int Step = 0; Step < 16 && Reader.Size > 0; ++Step)
    {
        const uint8_t Kind = Reader.Byte();
        const bool bCaseless = (Kind & 0x10) != 0;
        const ESearchCase Case = bCaseless ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive;
        // Read for every kind, even removal, which has no use for it, so each step starts with the
        // same input layout.
        const FModel Piece = Reader.Units();
        switch (Kind % 6)
        {
        case 0:
        {
            const bool bBackward = (Kind & 0x20) != 0;
            // Gives -2 to 17: -1 for the default start, another negative value, and positions
            // beyond a short text.
            const int32 Start = int32(Reader.Byte() % 20) - 2;
            const int32 Got =
                Text.IndexOf(Piece.c_str(), Case, bBackward ? ESearchDir::FromEnd : ESearchDir::FromStart, Start);
            Check(Got == ModelIndexOf(Model, Piece, bCaseless, bBackward, Start));
            break;
        }
        case 1:
        {
            const FModel To = Reader.Units();
            const int32 Count = Text.ReplaceAllInPlace(Piece.c_str(), To.c_str(), Case);
            int32 Expected = 0;
            // With case, replacing a pattern by itself counts 0. Without case it still counts, as
            // it can change letters: "a" by "a" in "Aa" gives "aa" and 2.
            if (!Model.empty() && !Piece.empty() && (bCaseless || Piece != To))
            {
                FModel Rebuilt;
                size_t Copied = 0;
                for (size_t Found = ModelIndexOf(Model, Piece, bCaseless, false, -1); Found != size_t(-1);)
                {
                    Rebuilt += Model.substr(Copied, Found - Copied) + To;
                    Copied = Found + Piece.size();
                    ++Expected;
                    // The search goes on behind the match in the old text, so inserted text is
                    // never matched again: "a" by "aa" in "aba" gives "aabaa" and 2.
                    const int32 Next =
                        Copied < Model.size() ? ModelIndexOf(Model.substr(Copied), Piece, bCaseless, false, -1) : -1;
                    Found = Next < 0 ? size_t(-1) : Copied + size_t(Next);
                }
                Model = Rebuilt + Model.substr(Copied);
            }
            Check(Count == Expected);
            break;
        }
        case 2:
        {
            // Marker values show that a split without a match leaves both outputs alone.
            FWideString Left(u"L");
            FWideString Right(u"R");
            const bool bBackward = (Kind & 0x20) != 0;
            const bool bFound = Text.SplitAt(FWideString(int32(Piece.size()), Piece.c_str()), &Left, &Right, Case,
                                             bBackward ? ESearchDir::FromEnd : ESearchDir::FromStart);
            const int32 At = ModelIndexOf(Model, Piece, bCaseless, bBackward, -1);
            Check(bFound == (At >= 0));
            if (bFound)
            {
                const size_t RightStart = std::min(Model.size(), size_t(At) + Piece.size());
                Check(ToModel(Left) == Model.substr(0, size_t(At)));
                Check(ToModel(Right) == Model.substr(RightStart));
            }
            else
            {
                Check(Left == u"L" && Right == u"R");
            }
            break;
        }
        case 3:
            Text.AppendRange(Piece.c_str(), int32(Piece.size()));
            Model += Piece;
            if (Kind & 0x20)
            {
                // The source is the string's own buffer, which may have to grow during the append,
                // so the old units must survive until they are copied.
                Text.AppendRange(*Text, Text.Len());
                Model += Model;
            }
            break;
        case 4:
            if (!Model.empty())
            {
                const int32 Index = int32(Reader.Byte() % Model.size());
                // Keeps the range inside the text: with 5 units and Index 3, Count is 0 to 2.
                const int32 Count = int32(Reader.Byte() % (Model.size() - size_t(Index) + 1));
                Text.RemoveAt(Index, Count, (Kind & 0x20) != 0);
                Model.erase(size_t(Index), size_t(Count));
            }
            break;
        default:
        {
            const FWideString Source(int32(Piece.size()), Piece.c_str());
            if (Kind & 0x20)
                Text.AssignAndShrink(Source);
            else
                Text = Source;
            Model = Piece;
            break;
        }
        }
        Check(ToModel(Text) == Model);
        Check(Text.Len() == int32(Model.size()));
        if (Text.Len() > 0)
            Check((*Text)[Text.Len()] == 0);
        // Appending the text to itself doubles it, and 16 such steps could pass two million units.
        // Both sides are emptied together so they still match.
        if (Model.size() > 5000)
        {
            Model.clear();
            Text.Empty();
        }
    }
    return 0;
}
