/// \file Cultures: the invariant culture built in code, its number and plural rules, and the culture registry.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Internationalization/DecimalFormat.h"
#include "Core/Internationalization/LocalizedText.h"
#include "Core/Names/InternedName.h"

#include <atomic>
#include <mutex>

enum class EPluralForm : uint8
{
    Zero = 0,
    One = 1,
    Two = 2,
    Few = 3,
    Many = 4,
    Other = 5,
};

enum class EPluralRuleKind : uint8
{
    Cardinal = 0,
    Ordinal = 1,
};

// The data behind one culture.
class FTextCultureData
{
public:
    virtual ~FTextCultureData() = default;
    virtual FWideString GetDisplayName() const = 0;
    virtual FWideString GetEnglishName() const = 0;
    virtual int32 GetKeyboardLayoutId() const = 0;
    virtual int32 GetLCID() const = 0;
    virtual FWideString GetName() const = 0;
    virtual FWideString GetNativeName() const = 0;
    virtual FWideString GetLegacyThreeLetterName() const = 0;
    virtual FWideString GetThreeLetterIsoName() const = 0;
    virtual FWideString GetTwoLetterIsoName() const = 0;
    virtual FWideString GetNativeLanguage() const = 0;
    virtual FWideString GetNativeRegion() const = 0;
    virtual FWideString GetRegion() const = 0;
    virtual FWideString GetScript() const = 0;
    virtual FWideString GetVariant() const = 0;
    virtual bool IsRightToLeft() const = 0;
    virtual const FNumberFormatRules& GetDecimalRules() const = 0;
    virtual const FNumberFormatRules& GetPercentRules() const = 0;
    virtual const FNumberFormatRules& GetCurrencyRules(const FWideString& Code) = 0;
    virtual EPluralForm GetPluralForm(double Value, EPluralRuleKind Kind) const = 0;
    virtual EPluralForm GetPluralForm(int32 Value, EPluralRuleKind Kind) const = 0;
    virtual const TArray<EPluralForm>& GetValidPluralForms(EPluralRuleKind Kind) const = 0;
};

// A culture record: the data source and the names cached from it (display-name substitutes applied).
class FTextCulture
{
public:
    explicit FTextCulture(FTextCultureData* InData);
    ~FTextCulture();
    FTextCulture(const FTextCulture&) = delete;
    FTextCulture& operator=(const FTextCulture&) = delete;

    FTextCultureData& GetData() const { return *Data; }
    const FWideString& GetDisplayName() const { return DisplayName; }
    const FWideString& GetEnglishName() const { return EnglishName; }
    const FWideString& GetName() const { return Name; }
    const FWideString& GetNativeName() const { return NativeName; }
    const FWideString& GetLegacyThreeLetterName() const { return LegacyThreeLetterName; }
    const FWideString& GetThreeLetterIsoName() const { return ThreeLetterIsoName; }
    const FWideString& GetTwoLetterIsoName() const { return TwoLetterIsoName; }
    const FWideString& GetNativeLanguage() const { return NativeLanguage; }
    const FWideString& GetRegion() const { return Region; }
    const FWideString& GetNativeRegion() const { return NativeRegion; }
    const FWideString& GetScript() const { return Script; }
    const FWideString& GetVariant() const { return Variant; }
    bool IsRightToLeft() const { return bRightToLeft != 0; }

private:
    FTextCultureData* Data;
    FWideString DisplayName;
    FWideString EnglishName;
    FWideString Name;
    FWideString NativeName;
    FWideString LegacyThreeLetterName;
    FWideString ThreeLetterIsoName;
    FWideString TwoLetterIsoName;
    FWideString NativeLanguage;
    FWideString Region;
    FWideString NativeRegion;
    FWideString Script;
    FWideString Variant;
    uint8 bRightToLeft = 0;
};
using FCulturePtr = TSharedPointer<FTextCulture>;

class FCultureRegistry
{
public:
    // The registry, initialised on first use; null after the library's shutdown. A call from the thread that is
    // initialising it gets it back uninitialised; other threads wait for the initialisation.
    static FCultureRegistry* Get();
    // Whether it is initialised, without initialising it.
    static bool IsReady();
    // Terminates and destroys the registry (or marks it done when never made); nothing is made afterwards.
    static void Teardown();

    bool Initialize();
    void Terminate();
    bool IsInitialized() const { return bInitialized.load(std::memory_order_acquire); }
    // The culture whose name equals Name ignoring ASCII case; the empty name gives the invariant culture.
    FCulturePtr FindCulture(const FWideString& Name) const;

    FCulturePtr GetCurrentLanguage() const { return CurrentLanguage; }
    FCulturePtr GetCurrentLocale() const { return CurrentLocale; }
    FCulturePtr GetDefaultLanguage() const { return DefaultLanguage; }
    FCulturePtr GetDefaultLocale() const { return DefaultLocale; }
    FCulturePtr GetInvariantCulture() const { return InvariantCulture; }

    FCultureRegistry();
    ~FCultureRegistry();

private:
    struct FNamedCulture
    {
        TAV_BITWISE_RELOCATABLE;
        FInternedName Name;
        FCulturePtr Culture;
    };

    std::atomic<bool> bInitialized{false};
    TMultiDelegate<void()> CultureChanged;
    FCulturePtr CurrentLanguage;
    FCulturePtr CurrentLocale;
    TArray<FNamedCulture> NamedCultures;
    FCulturePtr DefaultLanguage;
    FCulturePtr DefaultLocale;
    FCulturePtr InvariantCulture;
    TArray<FCulturePtr> AllCultures;
};

FCulturePtr MakeInvariantCulture();
// Replaces the configured search texts in DisplayName (entries for a culture only when it is in CultureNames).
void ApplyDisplayNameSubstitutes(const TArray<FWideString>& CultureNames, FWideString& DisplayName);
#if TAV_TEST_SEAMS
// Forgets the loaded substitutes so the next call loads them again.
void ResetDisplayNameSubstitutesForTesting();
#endif
TArray<FWideString> BuildPrioritizedCultureNames(const FWideString& Language, const FWideString& Script,
                                                 const FWideString& Region);
FWideString JoinCultureName(const FWideString& Language, const FWideString& Script, const FWideString& Region);

// The culture-independent case transforms: only the 26 ASCII letters change.
FWideString ToLowerAscii(const FWideString& Text);
FWideString ToUpperAscii(const FWideString& Text);

// The registry's current locale (resp. invariant) culture; null while the registry is not ready.
FCulturePtr CurrentLocaleCulture();
FCulturePtr RegistryInvariantCulture();
// The current locale's decimal rules (the invariant culture's while the registry is not ready).
const FNumberFormatRules& CurrentLocaleDecimalRules();
// The invariant culture's three rule records, built in code.
const FNumberFormatRules& InvariantDecimalRules();
const FNumberFormatRules& InvariantPercentRules();
const FNumberFormatRules& InvariantCurrencyRules();
