/// \file FJsonTextWriter, the compact UTF-16 JSON writer, and the number text it writes for floating-point values.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Text/TextBuffer.h"

class FJsonVariant;
class FWideString;

// Writes compact JSON (no spaces, no line breaks) into its own growable UTF-16 buffer, keeping one state word per
// open level. A step that would make the text invalid (a value where a key is due, a key outside an object, a
// close that does not match, anything after the root value) is refused: it returns false and writes nothing.
// Small documents stay in a 64-unit area inside the writer, so the writer is neither copied nor moved. One
// thread at a time.
class FJsonTextWriter
{
public:
    // State word: the low two bits are the level kind, then two flags.
    static constexpr uint32 StateTopLevel = 0;
    static constexpr uint32 StateObject = 1;
    static constexpr uint32 StateArray = 2;
    static constexpr uint32 StateComplete = 3;
    static constexpr uint32 StateKeyDue = 4;
    static constexpr uint32 StateHasValues = 8;

    FJsonTextWriter();
    FJsonTextWriter(const FJsonTextWriter&) = delete;
    FJsonTextWriter& operator=(const FJsonTextWriter&) = delete;
    ~FJsonTextWriter();

    bool StartObject();
    bool EndObject();
    bool StartArray();
    bool EndArray();
    // Key text of Length units (need not be terminated), escaped, then ':'.
    bool WriteKey(const char16_t* Key, int32 Length);
    bool WriteString(const char16_t* Text, int32 Length);
    bool WriteBool(bool Value);
    bool WriteInt32(int32 Value);
    bool WriteUInt32(uint32 Value);
    bool WriteInt64(int64 Value);
    bool WriteUInt64(uint64 Value);
    bool WriteDouble(double Value);
    // The operations with an optional key write it first (its refusal is ignored); the value step is then checked
    // on its own, so inside an array the key is dropped and the value written as an element.
    bool WriteFloat(const FWideString* Key, float Value);
    bool WriteNull(const FWideString* Key = nullptr);
    // The string's units as they are (no quotes, no escaping).
    bool WriteRawValue(const FWideString* Key, const FWideString& Raw);
    // Writes the whole value. A container that contains itself is refused: the writing stops there, leaving the
    // levels open, so the document never reads as complete (and one warning is logged).
    void WriteVariant(const FWideString* Key, const FJsonVariant& Value);
    // Quoted, escaped text with no state check and no state change. Unpaired surrogates are written as \u
    // escapes so that the text stays valid when converted to UTF-8.
    void WriteEscapedString(const char16_t* Text, int32 Length);

    // Makes room for Units more units in one growth, for a caller that knows about how long its text will be.
    void ReserveUnits(int64 Units) { Reserve(Units); }

    // The top state word; StateComplete once the root value is written and closed.
    uint32 GetState() const { return States.Last(); }
    int32 GetDepth() const { return States.Num(); }
    bool IsComplete() const { return States.Num() == 1 && States[0] == StateComplete; }
    const char16_t* GetText() const { return Output.Begin; }
    // The text as a string; a heap buffer is handed to the string (trimmed to size, not copied) and the writer
    // is left with no text.
    FWideString TakeText();
    int32 GetLength() const { return static_cast<int32>(Output.Length()); }
    bool UsesHeap() const { return Output.OnHeap; }

private:
    static constexpr int32 InlineUnits = 64;
    // The least room of the first heap block (4 KiB).
    static constexpr int64 FirstHeapUnits = 2048;

    bool IsValueAllowed() const
    {
        const uint32 Word = States.Last();
        return Word == StateTopLevel || (Word & 7) == (StateObject | StateKeyDue) || (Word & 3) == StateArray;
    }
    void Reserve(int64 Units)
    {
        if (Output.CapacityEnd - Output.End < Units) [[unlikely]]
            GrowFor(Units);
    }
    void GrowFor(int64 Units);
    // The rest of a quoted text from its first unit to escape at In, written at Out (End not yet moved), and the
    // closing quote. bLongText: the text has at least eight units, so its last eight can be read at once.
    [[gnu::noinline]] void WriteEscapesFrom(const char16_t* In, const char16_t* InEnd, char16_t* Out, bool bLongText);
    void Put(char16_t Unit) { *Output.End++ = Unit; }
    // The comma before a value or key at a level that already holds a value.
    void WriteSeparator()
    {
        const uint32 Word = States.Last() & 15;
        if (Word == (StateObject | StateHasValues) || Word == (StateArray | StateHasValues))
        {
            Reserve(1);
            Put(u',');
        }
    }
    void MarkValueWritten()
    {
        uint32& Word = States.Last();
        Word = (Word & 3) == StateTopLevel ? StateComplete : ((Word & 3) | StateHasValues);
    }
    bool StartContainer(uint32 LevelKind, char16_t Bracket);
    bool EndContainer(char16_t Bracket);
    // Containers being written, outermost first: a container met again inside itself is a cycle.
    using FContainerPath = TInlineArray<const void*, 32>;
    bool WriteVariantChecked(const FWideString* Key, const FJsonVariant& Value, FContainerPath& Path);
    // The members or elements of a container this writer has just opened, and one value inside it: every step is
    // valid by construction, so they write without the checks and keep the state words only where a refusal could
    // leave them showing. False when a container contains itself.
    bool WriteContents(const FJsonVariant& Container, FContainerPath& Path);
    bool WriteContainedValue(const FJsonVariant& Value, FContainerPath& Path, uint32 WordIfRefused, bool bComma);
    // Value text without checks, separator or state change.
    void PutInt64(int64 Value);
    void PutUInt64(uint64 Value);
    void PutDouble(double Value);
    void PutBool(bool Value);
    void PutNull();
    // Any value that is not a container.
    void PutScalar(const FJsonVariant& Value);

    // Eight levels inline: small documents write without touching the heap.
    TInlineArray<uint32, 8> States;
    FTextBuffer Output;
    char16_t InlineArea[InlineUnits];
};

// The digits of a value: the number of decimal digits of an unsigned 64-bit value, at least 1.
int32 CountDecimalDigits(uint64 Value);

// A double split for fixed-form writing with a bounded number of fraction digits (rounded half up, trailing zeros
// dropped).
struct FDecimalParts
{
    uint64 IntegerPart = 0;
    uint64 FractionValue = 0;
    int32 FractionDigits = 0;
    int32 MinimumLength = 0;
    int32 TotalLength = 0;
    bool bNegative = false;

    static FDecimalParts FromDouble(double Value, int32 Room, int32 FractionLimit);
    // Writes TotalLength units.
    void Write(char16_t* Out) const;
};

// Number text of a double: "NaN", "Infinity", "-Infinity", "0", the fixed form with up to nine fraction digits
// for magnitudes in (1e-9, 1e9), else a scientific form whose mantissa comes from an approximate power of ten
// ("1e9" is written 9.99999999999996096e8). Writes into Buffer and sets Room to the units written; returns false,
// leaving Room unchanged, when Buffer or Room is missing or the text does not fit. Every result fits in 32 units,
// and every finite result parses back as a finite number.
bool FormatDoubleText(double Value, char16_t* Buffer, int32* Room);
// The overlay bridge's number text: FormatDoubleText's, except that the scientific form holds the shortest digits
// (at most 17) that read back as the same double, so a number reaches the page unchanged: 2^53 is
// "9.007199254740992e15", 1e9 is "1e9". The same result and budget rules.
bool FormatDoubleShortest(double Value, char16_t* Buffer, int32* Room);
bool FormatDoubleScientific(double Value, char16_t* Buffer, int32* Room);
