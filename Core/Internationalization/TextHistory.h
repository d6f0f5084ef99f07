/// \file Text histories: how a text's display string was made, so it can be made again, compared and stored.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Internationalization/DecimalFormat.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Internationalization/LocalizedText.h"
#include "Core/Names/InternedName.h"

#include <atomic>
#include <mutex>

// A number a history stands for (number and percent texts); kind 1 is a percent.
struct FNumericSource
{
    int32 NumericKind = 0;
    FTextFormatArgument Value;
    TOptionalValue<FNumberStyle> Style;
};

// What GatherFormatData collects: a pattern and its arguments by name (names caseless).
struct FFormatDataRecord
{
    TAV_BITWISE_RELOCATABLE;
    TSharedPointer<FCompiledTextPattern> Pattern;
    THashMap<FWideString, FTextFormatArgument> Arguments;
};

class FLocalizedTextHistory
{
public:
    FLocalizedTextHistory();
    virtual ~FLocalizedTextHistory() = default;
    FLocalizedTextHistory(const FLocalizedTextHistory&) = delete;
    FLocalizedTextHistory& operator=(const FLocalizedTextHistory&) = delete;

    virtual ELocalizedTextHistoryKind GetKind() const = 0;
    // Other is of the same kind.
    virtual bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const = 0;
    virtual FWideString BuildDisplayString() const = 0;
    virtual FWideString MakeSourceString() const = 0;
    // The kind's archive body; saving writes the kind byte first.
    virtual void Serialize(FArchive& Archive) = 0;
    virtual void ArchiveDisplayString(FArchive& Archive, FDisplayStringRef& Slot);
    virtual bool MatchesExportMarker(const char16_t* Text) const;
    virtual const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                         FDisplayStringRef& Slot);
    virtual bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const;
    virtual bool NeedsRebuild() const;
    virtual const FWideString* SourceText() const { return nullptr; }
    virtual void GatherFormatData(TArray<FFormatDataRecord>& /*Out*/) const {}
    virtual bool GetNumericSource(FNumericSource& /*Out*/) const { return false; }
    virtual bool SupportsRebuild() const { return true; }

    uint16 GetRevision() const { return Revision.load(std::memory_order_relaxed); }
    // Stamps the history; a pending rebuild is then done.
    void SetRevision(uint16 Value)
    {
        Revision.store(Value, std::memory_order_relaxed);
        bRebuildPending.store(false, std::memory_order_relaxed);
    }
    // Stamp 0 and a new empty display string in the slot, so the next refresh rebuilds.
    void PrepareForRebuild(FDisplayStringRef& Slot);

private:
    std::atomic<uint16> Revision;
    // Set by PrepareForRebuild: the global revision stays 0 in this library, so a stamp of 0 alone would never
    // look out of date and a loaded or imported text would keep its empty display string.
    std::atomic<bool> bRebuildPending{false};
};

// NSLOCTEXT and LOCTEXT texts: the source string; the display string lives in the registry.
class FLocalizedHistory final : public FLocalizedTextHistory
{
public:
    FLocalizedHistory() = default;
    explicit FLocalizedHistory(FWideString InSource) : Source(std::move(InSource)) {}

    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Localized; }
    bool IsEquivalent(const FLocalizedTextHistory&, uint32) const override { return false; }
    FWideString BuildDisplayString() const override { return FWideString(); }
    FWideString MakeSourceString() const override { return Source; }
    void Serialize(FArchive& Archive) override;
    void ArchiveDisplayString(FArchive& Archive, FDisplayStringRef& Slot) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    const FWideString* SourceText() const override { return &Source; }
    bool SupportsRebuild() const override { return false; }

    FWideString Source;
};

// The common part of the three format kinds: the pattern.
class FFormatHistoryBase : public FLocalizedTextHistory
{
public:
    TSharedPointer<FCompiledTextPattern> Pattern;

protected:
    // Saving writes the kind byte first.
    void SerializePattern(FArchive& Archive, ELocalizedTextHistoryKind Kind);
    const char16_t* ReadPatternForm(const char16_t* Text, const char16_t* Marker);
};

class FFormatNamedHistory final : public FFormatHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::FormatNamed; }
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    void GatherFormatData(TArray<FFormatDataRecord>& Out) const override;

    THashMap<FWideString, FTextFormatArgument> Arguments;
};

class FFormatOrderedHistory final : public FFormatHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::FormatOrdered; }
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    void GatherFormatData(TArray<FFormatDataRecord>& Out) const override;

    TArray<FTextFormatArgument> Arguments;
};

class FFormatArgumentListHistory final : public FFormatHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::FormatArgumentList; }
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    void GatherFormatData(TArray<FFormatDataRecord>& Out) const override;

    TArray<FNamedArgumentRecord> Arguments;
};

// A generator object's operations; its payload framing is the history's.
class FTextGeneratorObject
{
public:
    virtual ~FTextGeneratorObject() = default;
    virtual FWideString BuildDisplayString() const = 0;
    virtual FWideString BuildSourceString() const = 0;
    virtual FInternedName GetTypeId() const = 0;
    virtual void SerializePayload(FArchive& Archive) = 0;
};
using FTextGeneratorPointer = TSharedPointer<FTextGeneratorObject, ESharedPointerMode::SingleThreaded>;

class FGeneratorHistory final : public FLocalizedTextHistory
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Generator; }
    bool IsEquivalent(const FLocalizedTextHistory&, uint32) const override { return false; }
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;

    FTextGeneratorPointer Generator;
};

// Generator factories by type id. An allow-list: the library registers none, so every lookup finds nothing.
class FGeneratorFactoryRegistry
{
public:
    using FFactory = TCallable<FTextGeneratorPointer(FArchive&)>;
    static FGeneratorFactoryRegistry& Get();
    // A copy of the factory stored under TypeId, or an empty callable.
    FFactory FindFactory(const FInternedName& TypeId);

private:
    std::recursive_mutex Lock;
    TArray<FInternedName> TypeIds;
    TArray<FFactory> Factories;
};

// A new empty history of Kind for an importer or an archive load; null for the string-table kind (whose history
// lives in its text data, MakeEmptyHistoryData) and for values without a kind.
FHistoryPtr MakeEmptyHistory(ELocalizedTextHistoryKind Kind);

// A namespace without its package part ("Menus [3F2A]" gives "Menus").
FWideString StripPackageNamespace(const FWideString& Namespace);

// Reads a quoted string, optionally wrapped in TEXT( ... ): the position after it, or null.
const char16_t* ReadQuotedTextString(const char16_t* Text, FWideString& Out);
