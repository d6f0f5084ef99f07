/// \file Text values: FLocalizedText, the shared text data behind it, format arguments and the text enumerations.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Text/LocalizedTextHook.h"

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>

class FArchive;
class FLocalizedTextHistory;
class FCompiledTextPattern;
struct FTextFormatArgument;

// The display string that every text of one identity shares. Its text is an immutable string swapped in whole, so
// a replacement never tears a read on another thread; the cell object itself stays the same, so maps keyed by it
// keep their keys.
class FDisplayStringCell
{
public:
    FDisplayStringCell();
    explicit FDisplayStringCell(const FWideString& Initial);

    // A copy of the current text.
    FWideString Read() const;
    // The current immutable text (shared, never null).
    TSharedPointer<FWideString> Current() const;
    bool IsEmpty() const;
    // Swaps in a new immutable copy of Text.
    void Replace(const FWideString& Text);

private:
    mutable std::mutex Lock;
    TSharedPointer<FWideString> Value;
};
using FDisplayStringRef = TSharedPointer<FDisplayStringCell>;
FDisplayStringRef MakeDisplayString(const FWideString& Text);

enum class ELocalizedTextFlags : int32
{
    Generated = 0x1,
    Invariant = 0x2,
    Reserved = 0x4,
    FromLiteral = 0x8,
    FromWideString = 0x10,
};

enum class ELocalizedTextHistoryKind : uint8
{
    Localized = 0,
    FormatNamed = 1,
    FormatOrdered = 2,
    FormatArgumentList = 3,
    Number = 4,
    Percent = 5,
    Currency = 6,
    Date = 7,
    Time = 8,
    DateTime = 9,
    CaseTransform = 10,
    StringTableReference = 11,
    Generator = 12,
    None = 255,
};

// The shared data of texts: how the display string is held, and the history that made it.
class FLocalizedTextData
{
public:
    virtual ~FLocalizedTextData();
    virtual bool HasDisplayStringSlot() const { return true; }
    // The display string; while no display-string object exists, the stored source.
    virtual FWideString CurrentDisplayString() const;
    // Its length, without a copy.
    virtual int32 CurrentDisplayLength() const;
    virtual FDisplayStringRef GetDisplayStringPointer() const;
    virtual FDisplayStringRef* GetDisplayStringSlot() { return nullptr; }
    virtual FLocalizedTextHistory& GetHistory() = 0;
    const FLocalizedTextHistory& GetHistory() const { return const_cast<FLocalizedTextData*>(this)->GetHistory(); }
    // Makes the display-string object when it is missing.
    virtual void PrepareDisplayString() {}
    uint16 GetHistoryRevision() const;
    // The display-string object's local revision; 0 without one.
    uint16 GetDisplayStringRevision() const;
};

struct FHistoryDeleter
{
    void operator()(FLocalizedTextHistory* History) const;
};
using FHistoryPtr = std::unique_ptr<FLocalizedTextHistory, FHistoryDeleter>;

// Data around a display-string object that exists from the start (registry texts, the empty text) or that an
// importer fills through the slot (history data).
class FCellTextData final : public FLocalizedTextData
{
public:
    FCellTextData(FDisplayStringRef InCell, FHistoryPtr InHistory);
    FDisplayStringRef GetDisplayStringPointer() const override { return Cell; }
    FDisplayStringRef* GetDisplayStringSlot() override { return &Cell; }
    FLocalizedTextHistory& GetHistory() override { return *History; }
    FWideString CurrentDisplayString() const override;
    int32 CurrentDisplayLength() const override;

private:
    FDisplayStringRef Cell;
    FHistoryPtr History;
};

// Data around a stored string (source-string and generated texts): the display-string object is made on first
// need, once, under the data's lock.
class FStoredTextData final : public FLocalizedTextData
{
public:
    FStoredTextData(FWideString InStored, FHistoryPtr InHistory);
    FWideString CurrentDisplayString() const override;
    int32 CurrentDisplayLength() const override;
    FDisplayStringRef GetDisplayStringPointer() const override;
    FDisplayStringRef* GetDisplayStringSlot() override;
    FLocalizedTextHistory& GetHistory() override { return *History; }
    void PrepareDisplayString() override;

private:
    FWideString Stored;
    FHistoryPtr History;
    std::recursive_mutex Lock;
    std::atomic<bool> bPrepared{false};
    FDisplayStringRef Cell;
};

// A text value: shared data and flags. Copies share the data.
class FLocalizedText
{
public:
    TAV_BITWISE_RELOCATABLE;

    TSharedPointer<FLocalizedTextData> Data;
    int32 Flags = 0;

    // A copy of the empty text.
    FLocalizedText();
    explicit FLocalizedText(TSharedPointer<FLocalizedTextData> InData, int32 InFlags = 0)
        : Data(std::move(InData)), Flags(InFlags)
    {
    }

    static FLocalizedText EmptyText();
    // A text of new source-string data around Text, flags 0.
    static FLocalizedText MakeFromString(FWideString&& Text);
    // An invariant text (flags 0x12) of a copy of Text; the empty string gives the empty text's data.
    static FLocalizedText FromWideString(const FWideString& Text);
    static FLocalizedText FromStringMoved(FWideString&& Text);
    static FLocalizedText FromSharedData(TSharedPointer<FLocalizedTextData> InData)
    {
        return FLocalizedText(std::move(InData));
    }
    // Between the core's handles and texts.
    static FLocalizedText FromHandle(const FTextHandle& Handle);
    FTextHandle ToHandle() const { return FTextHandle{Data, Flags}; }

    // Brings the display string up to date (every reader calls it first).
    static void RefreshDisplayString(const FLocalizedText& Text);
    // The display string as it stands.
    FWideString DisplayString() const { return Data->CurrentDisplayString(); }
    // Refreshed, then the display string.
    FWideString ToString() const;
    // The history's source string when it keeps one, else the display string.
    FWideString SourceText() const;
    bool IsEmpty() const { return Data->CurrentDisplayLength() == 0; }
    bool HasFlag(ELocalizedTextFlags Flag) const { return (Flags & int32(Flag)) != 0; }
    bool SharesDataWith(const FLocalizedText& Other) const { return Data.Get() == Other.Data.Get(); }
    // Mode bit 0 compares histories, bit 1 invariant texts by content.
    bool IsEquivalent(const FLocalizedText& Other, uint32 Mode) const;
    bool IsGatherable() const;
    // The archive form; returns IsGatherable.
    static bool Serialize(FArchive& Archive, FLocalizedText& Text);

    // The formatter's entry points (Core/Internationalization/TextFormatter.cpp): a generated text of the pattern
    // filled with the ordered arguments.
    static FLocalizedText FormatOrderedCore(const TSharedPointer<FCompiledTextPattern>& Pattern,
                                            TArray<FTextFormatArgument>&& Arguments);
    static FLocalizedText FormatByIndex(const TSharedPointer<FCompiledTextPattern>& Pattern,
                                        TArray<FTextFormatArgument>&& Arguments);
    static FLocalizedText FormatByIndexList(const TSharedPointer<FCompiledTextPattern>& Pattern,
                                            std::initializer_list<FTextFormatArgument> Arguments);

    // The string forms of a whole text (Core/Internationalization/TextStringForms.cpp). The readers give the
    // position after the form, or null with Out unchanged.
    static void WriteTextForm(FWideString& Out, const FLocalizedText& Text, bool bStripPackageNamespace);
    static const char16_t* ReadTextForm(const char16_t* Text, FLocalizedText& Out);
    // The INVTEXT and marker forms only.
    static const char16_t* ImportHistoryOrInvariant(const char16_t* Text, FLocalizedText& Out);
};

enum class ETextArgumentKind : int32
{
    Int64 = 0,
    UInt64 = 1,
    Float = 2,
    Double = 3,
    Text = 4,
    Gender = 5,
};

enum class ETextGender : uint8
{
    Masculine = 0,
    Feminine = 1,
    Neuter = 2,
};

// One argument value of the formatter.
struct FTextFormatArgument
{
    TAV_BITWISE_RELOCATABLE;

    int32 Kind = int32(ETextArgumentKind::Text);
    union
    {
        int64 Int64Value;
        uint64 UInt64Value;
        float FloatValue;
        double DoubleValue;
        uint8 GenderValue;
        uint64 Bits = 0;
    };
    FLocalizedText Text;
    uint8 HasText = 1;

    FTextFormatArgument() = default;
    static FTextFormatArgument FromInt64(int64 Value);
    static FTextFormatArgument FromUInt64(uint64 Value);
    static FTextFormatArgument FromFloat(float Value);
    static FTextFormatArgument FromDouble(double Value);
    static FTextFormatArgument FromText(FLocalizedText Value);
    static FTextFormatArgument FromGender(ETextGender Value);

    ETextArgumentKind GetKind() const { return ETextArgumentKind(Kind); }
    bool IsNumeric() const { return Kind >= 0 && Kind <= 3; }
    void AppendDisplayText(bool bRebuildTexts, bool bSourceMode, FWideString& Out) const;
    void WriteTextForm(FWideString& Out, bool bStripPackageNamespace) const;
    // The position after the value, or null (the argument unchanged).
    const char16_t* ReadTextForm(const char16_t* Text);
    bool IsEquivalent(const FTextFormatArgument& Other, uint32 Mode) const;
    void Serialize(FArchive& Archive);
};

// A stored named argument (kinds 0 integer, 2 float, 4 text, 5 gender).
struct FNamedArgumentRecord
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Name;
    uint8 Kind = 4;
    FLocalizedText Text;
    int32 IntValue = 0;
    float FloatValue = 0.0f;
    uint8 Gender = 0;

    FTextFormatArgument ToArgument() const;
    void Serialize(FArchive& Archive);
};

// A text as of one moment: data, both revisions and flags.
struct FLocalizedTextSnapshot
{
    TSharedPointer<FLocalizedTextData> Data;
    uint16 HistoryRevision = 0;
    uint16 DisplayStringRevision = 0;
    uint32 Flags = 0;

    static FLocalizedTextSnapshot Take(const FLocalizedText& Text);
    bool Matches(const FLocalizedTextSnapshot& Other) const
    {
        return Data.Get() == Other.Data.Get() && HistoryRevision == Other.HistoryRevision &&
               DisplayStringRevision == Other.DisplayStringRevision && Flags == Other.Flags;
    }
};

// Enumeration names, matched ignoring ASCII case.
bool ParseTextGenderName(const FWideString& Name, uint8& Out);
bool ParseDateTimeStyleName(const FWideString& Name, int32& Out);
bool ParseRoundingModeName(const FWideString& Name, int32& Out);
// The prefixed forms ("ETextGender::Feminine"): the position after the name, or null.
const char16_t* ReadPrefixedTextGender(const char16_t* Text, uint8& Out);
const char16_t* ReadPrefixedDateTimeStyle(const char16_t* Text, int32& Out);
const char16_t* ReadPrefixedRoundingMode(const char16_t* Text, int32& Out);
const char16_t* TextGenderName(uint8 Value);
const char16_t* RoundingModeName(int32 Value);
const char16_t* DateTimeStyleName(int32 Value);
