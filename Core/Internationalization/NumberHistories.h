/// \file Texts made from a number (LOCGEN_NUMBER, LOCGEN_PERCENT, LOCGEN_CURRENCY) or from another text in upper or
/// lower case (LOCGEN_TOUPPER, LOCGEN_TOLOWER): they keep the number or the text, so the display string is rebuilt
/// whenever the culture changes.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/TextHistory.h"

// What the three numeric kinds share. A new one holds the empty text as its value, no style and no culture.
class FNumericHistoryBase : public FLocalizedTextHistory
{
public:
    // Currency codes are not compared.
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    // Kind byte, the currency code where the kind has one, value, style and culture.
    void Serialize(FArchive& Archive) override;
    bool MatchesExportMarker(const char16_t* Text) const override;

    FTextFormatArgument Value;
    // Absent: the rules' default style.
    TOptionalValue<FNumberStyle> Style;
    // Null: the current locale culture when building.
    FCulturePtr Culture;

protected:
    virtual const char16_t* Marker() const = 0;
    virtual const FNumberFormatRules& RulesOf(FTextCulture& Of) const = 0;
    virtual int32 Multiplier() const { return 1; }
    // The rules while no culture answers (the invariant culture's).
    virtual const FNumberFormatRules& FallbackRules() const = 0;
    virtual void SerializeCurrencyCode(FArchive&) {}
    // The own culture, else the current locale culture (null only while no registry answers).
    FCulturePtr EffectiveCulture() const;
    const FNumberFormatRules& EffectiveRules(const FCulturePtr& Of) const;
};

// Number and percent share the numeric value form.
class FNumberValueHistoryBase : public FNumericHistoryBase
{
public:
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    bool GetNumericSource(FNumericSource& Out) const override;
};

class FNumberHistory final : public FNumberValueHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Number; }

protected:
    const char16_t* Marker() const override { return u"LOCGEN_NUMBER"; }
    const FNumberFormatRules& RulesOf(FTextCulture& Of) const override { return Of.GetData().GetDecimalRules(); }
    const FNumberFormatRules& FallbackRules() const override { return InvariantDecimalRules(); }
};

class FPercentHistory final : public FNumberValueHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Percent; }

protected:
    const char16_t* Marker() const override { return u"LOCGEN_PERCENT"; }
    const FNumberFormatRules& RulesOf(FTextCulture& Of) const override { return Of.GetData().GetPercentRules(); }
    const FNumberFormatRules& FallbackRules() const override { return InvariantPercentRules(); }
    int32 Multiplier() const override { return 100; }
};

// The amount is written in minor units of the code's currency rules (12.5 with two digits as 1250).
class FCurrencyHistory final : public FNumericHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Currency; }
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;

    FWideString CurrencyCode;

protected:
    const char16_t* Marker() const override { return u"LOCGEN_CURRENCY"; }
    const FNumberFormatRules& RulesOf(FTextCulture& Of) const override
    {
        return Of.GetData().GetCurrencyRules(CurrencyCode);
    }
    const FNumberFormatRules& FallbackRules() const override { return InvariantCurrencyRules(); }
    // Only above file version 388.
    void SerializeCurrencyCode(FArchive& Archive) override;

private:
    // 10 to the power of the code's fractional digits in Of's currency rules (at most 18).
    double MinorUnitScale(const FCulturePtr& Of) const;
};

// Transform 0 lower case, 1 upper case; only the ASCII letters change.
class FCaseTransformHistory final : public FLocalizedTextHistory
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::CaseTransform; }
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override;
    void Serialize(FArchive& Archive) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;
    void GatherFormatData(TArray<FFormatDataRecord>& Out) const override;
    bool GetNumericSource(FNumericSource& Out) const override;

    FLocalizedText Source;
    uint8 Transform = 0;
};
