/// \file Fuzz target: the path filler on arbitrary placeholder values. Every filled segment holds only unreserved
/// characters and "%XX", and decodes back to the value's text (as the core's UTF-8 conversion writes it).
#include "Core/Containers/StringConversion.h"
#include "Sdk/WebApi/Common/WebPathTemplate.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>
#include <string>

namespace
{
int Hex(char16_t Unit)
{
    if (Unit >= u'0' && Unit <= u'9')
        return Unit - u'0';
    if (Unit >= u'A' && Unit <= u'F')
        return Unit - u'A' + 10;
    return -1;
}

bool IsUnreserved(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'0' && Unit <= u'9') ||
           Unit == u'-' || Unit == u'.' || Unit == u'_' || Unit == u'~';
}

// The bytes a segment stands for; traps on anything but unreserved units and "%XX".
std::string Decode(const char16_t* Units, int32 Count)
{
    std::string Bytes;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Units[Index] == u'%')
        {
            TavFuzz::Check(Index + 2 < Count);
            const int High = Hex(Units[Index + 1]);
            const int Low = Hex(Units[Index + 2]);
            TavFuzz::Check(High >= 0 && Low >= 0);
            Bytes.push_back(char(High * 16 + Low));
            Index += 2;
        }
        else
        {
            TavFuzz::Check(IsUnreserved(Units[Index]));
            Bytes.push_back(char(Units[Index]));
        }
    }
    return Bytes;
}

std::string Utf8(const char16_t* Units, int32 Count)
{
    const TWideToUtf8Buffer Buffer(Units, Count, 0);
    return std::string(Buffer.GetData(), size_t(Buffer.GetLength()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const bool bMulti = Size > 0 && (Data[0] & 2) != 0;
    const bool bRefuseEmpty = Size > 0 && (Data[0] & 4) != 0;
    const std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    const FWideString Value(int32(Units.size()), Units.data());
    const FWebPathValue Values[] = {{u"value", Value, bMulti}};
    FWideString Path;
    if (FillWebPath(u"/x/{VALUE}/y", Values, 1, bRefuseEmpty, Path) != EWebPathFill::Filled)
        return 0;
    TavFuzz::Check(Path.Len() >= 5);
    const char16_t* Inner = *Path + 3;
    const int32 InnerCount = Path.Len() - 5;
    TavFuzz::Check(Path[0] == u'/' && Path[1] == u'x' && Path[2] == u'/' && Path[Path.Len() - 2] == u'/' &&
                   Path[Path.Len() - 1] == u'y');
    // Segment by segment: a single-segment value is one segment; a multi-segment one keeps its "/" only.
    std::string Decoded;
    int32 Start = 0;
    for (int32 At = 0; At <= InnerCount; ++At)
    {
        if (At == InnerCount || Inner[At] == u'/')
        {
            TavFuzz::Check(At == InnerCount || bMulti);
            const std::string Piece = Decode(Inner + Start, At - Start);
            TavFuzz::Check(Piece != "." && Piece != "..");
            TavFuzz::Check(!bRefuseEmpty || !Piece.empty());
            Decoded += (Start > 0 ? "/" : "") + Piece;
            Start = At + 1;
        }
    }
    // A multi-segment value is split on "/" before its pieces are converted, so each piece is converted alone
    // (a lone surrogate at a piece's end converts as at the end of a text).
    std::string Expected;
    int32 PieceStart = 0;
    for (int32 At = 0; At <= Value.Len(); ++At)
    {
        if (At == Value.Len() || (bMulti && Value[At] == u'/'))
        {
            Expected += (PieceStart > 0 ? "/" : "") + Utf8(*Value + PieceStart, At - PieceStart);
            PieceStart = At + 1;
        }
    }
    TavFuzz::Check(Decoded == Expected);
    return 0;
}
