/// \file Fuzzes the command-line and configuration parsers: bounded writes, progress on every read, termination.
#include "Core/Containers/WideString.h"
#include "Core/Platform/CommandLine.h"
#include "FuzzInput.h"
#include "FuzzText.h"

#include <cstring>

// Each reader gets only a pointer to the text, so the terminator is its one bound, and every loop
// checks that a call moved the cursor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 16))
        return 0;
    std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    Units.push_back(0);
    const char16_t* Text = Units.data();

    for (const char16_t* Name : {u"nothreading", u"a", u"-"})
        (void)FTokenParse::HasSwitch(Text, Name);

    // A small buffer with a guard behind it: the value is cut, never written past.
    constexpr int32_t Room = 8;
    char16_t Value[Room + 4];
    for (char16_t& Unit : Value)
        Unit = 0xBEEF;
    for (const char16_t* Match : {u"LOG=", u"=", u"X"})
    {
        for (bool bStop : {false, true})
        {
            // A found value must end inside the 8 units, so at most 7 of them are text.
            if (FTokenParse::FindValue(Text, Match, Value, Room, bStop))
                TavFuzz::Check(Value[Room - 1] == 0 || std::char_traits<char16_t>::length(Value) < Room);
            TavFuzz::Check(Value[Room] == 0xBEEF);
        }
    }
    FWideString Out;
    (void)FTokenParse::ReadValue(Text, u"=", Out);

    char16_t Token[FTokenParse::TokenBufferUnits];
    for (const char16_t* Cursor = Text; *Cursor;)
    {
        const char16_t* Before = Cursor;
        if (FTokenParse::ReadTokenToBuffer(Cursor, Token))
            TavFuzz::Check(std::char_traits<char16_t>::length(Token) < FTokenParse::TokenBufferUnits);
        // A call that returns false must move on as well: a cursor that stood still before the
        // terminator would keep this loop running for ever.
        TavFuzz::Check(Cursor > Before || *Cursor == 0);
    }
    for (bool bEscapes : {false, true})
    {
        for (const char16_t* Cursor = Text; *Cursor;)
        {
            const char16_t* Before = Cursor;
            (void)FTokenParse::ReadToken(Cursor, Out, bEscapes);
            TavFuzz::Check(Cursor > Before || *Cursor == 0);
        }
    }

    int32_t Lines = 0;
    int32_t TotalLines = 0;
    for (const char16_t* Cursor = Text;;)
    {
        const char16_t* Before = Cursor;
        // The loop has no condition of its own, so an empty text is tried once too. False is
        // allowed only at the terminator, and true only after the cursor has moved.
        if (!FTokenParse::ReadLogicalLine(Cursor, Out, Lines))
        {
            TavFuzz::Check(*Cursor == 0);
            break;
        }
        TavFuzz::Check(Cursor > Before && Lines >= 0);
        TotalLines += Lines;
        // Units counts the terminator, so a text of 2 units may report 3 lines in total, but no
        // more.
        TavFuzz::Check(TotalLines <= static_cast<int32_t>(Units.size()));
    }

    (void)FTokenParse::ParseHex(Text);
    (void)FTokenParse::ReadSchemeName(Text, Out);
    return 0;
}
