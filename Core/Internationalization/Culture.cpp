/// The invariant culture's data, culture records, display-name substitutes and the culture registry.
#include "Core/Internationalization/Culture.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Memory/TeardownSingleton.h"
#include "Core/Platform/PlatformHooks.h"

#include <atomic>
#include <thread>

namespace
{
// Builds one culture in code, wraps it in a record that caches its names, and hands it out through
// a shared registry. FCultureRegistry::Get() initialises the registry on first use by making the
// invariant culture and pointing the default and current language and locale at it. Constructing
// an FTextCulture copies the names out of its FTextCultureData and passes the display, English and
// native ones through the configured substitutes, so a list loaded later doesn't reach an existing
// record. The substitute list, the currency cache and the registry's start each have their own
// lock.
const char16_t* const InvariantName = u"Invariant Language (Invariant Country)";

// Takes the affixes that tell the decimal, percent and currency records apart; the NaN, plus and
// minus strings are the same in all three.
FNumberFormatRules MakeRules(const char16_t* NegativePrefix, const char16_t* NegativeSuffix,
                             const char16_t* PositivePrefix, const char16_t* PositiveSuffix)
{
    FNumberFormatRules Rules;
    Rules.NaNString = u"NaN";
    Rules.NegativePrefix = NegativePrefix;
    Rules.NegativeSuffix = NegativeSuffix;
    Rules.PositivePrefix = PositivePrefix;
    Rules.PositiveSuffix = PositiveSuffix;
    Rules.PlusString = u"+";
    Rules.MinusString = u"-";
    return Rules;
}

EPluralForm CardinalForm(int64 Value)
{
    return Value == 1 ? EPluralForm::One : EPluralForm::Other;
}

// Follows the English endings: 1, 21 and 101 give One, 2 and 22 Two, 3 and 23 Few. The test on the
// last two digits keeps 11, 12 and 13 out: 111 has Tens 1 but Hundreds 11, so it ends as Other.
EPluralForm OrdinalForm(int64 Value)
{
    const int64 Tens = Value % 10;
    const int64 Hundreds = Value % 100;
    if (Tens == 1 && Hundreds != 11)
        return EPluralForm::One;
    if (Tens == 2 && Hundreds != 12)
        return EPluralForm::Two;
    if (Tens == 3 && Hundreds != 13)
        return EPluralForm::Few;
    return EPluralForm::Other;
}

// Saturates first, because casting a NaN or a double outside the int64 range is undefined
// behaviour.
int64 TruncateToInt64(double Value)
{
    // NaN is the one value that doesn't equal itself.
    if (!(Value == Value))
        return 0;
    // The literal rounds up to 2^63 as a double, one past INT64_MAX, so >= stops the first value
    // that would not fit.
    if (Value >= 9223372036854775807.0)
        return INT64_MAX;
    if (Value <= -9223372036854775808.0)
        return INT64_MIN;
    return int64(Value);
}

// The text before the "(" (less the blank in front of it) and the text between it and the last ")".
void CutNativeName(const FWideString& NativeName, FWideString* OutLanguage, FWideString* OutRegion)
{
    // In "Invariant Language (Invariant Country)" Open is 19 and Close 37: the language is the
    // first 18 characters, the region the 17 between the parentheses.
    const int32 Close = NativeName.FindLastChar(u')');
    const int32 Open = NativeName.FindChar(u'(');
    // Without both parentheses the name can't be split, and each requested part gets the whole of
    // it.
    if (Close < 0 || Open < 0)
    {
        if (OutLanguage != nullptr)
            *OutLanguage = NativeName;
        if (OutRegion != nullptr)
            *OutRegion = NativeName;
        return;
    }
    // A "(" at index 0 gives an empty language; Open - 1 would be a length of -1.
    if (OutLanguage != nullptr)
        *OutLanguage = FWideString(Open > 0 ? Open - 1 : 0, *NativeName);
    if (OutRegion != nullptr)
        *OutRegion = Close > Open ? FWideString(Close - Open - 1, *NativeName + Open + 1) : FWideString();
}

// The currency cache is the only member that changes after construction, hence the only one with a
// lock. The three rule records are copies of the shared static ones.
class FInvariantCultureData final : public FTextCultureData
{
public:
    FInvariantCultureData()
        : DisplayNameText(MakeLocalizedText(InvariantName, u"Internationalization", u"InvariantCultureDisplayName")),
          DecimalRules(InvariantDecimalRules()), PercentRules(InvariantPercentRules()),
          BaseCurrencyRules(InvariantCurrencyRules())
    {
    }

    FWideString GetDisplayName() const override { return DisplayNameText.ToString(); }
    FWideString GetEnglishName() const override { return InvariantName; }
    int32 GetKeyboardLayoutId() const override { return 1033; }
    int32 GetLCID() const override { return 1033; }
    FWideString GetName() const override { return FWideString(); }
    FWideString GetNativeName() const override { return InvariantName; }
    FWideString GetLegacyThreeLetterName() const override { return u"INT"; }
    FWideString GetThreeLetterIsoName() const override { return u"ivl"; }
    FWideString GetTwoLetterIsoName() const override { return u"iv"; }
    FWideString GetNativeLanguage() const override
    {
        FWideString Language;
        CutNativeName(GetNativeName(), &Language, nullptr);
        return Language;
    }
    // Gives "Invariant Country", cut from the native name, while GetRegion() is empty. Culture
    // names are built from GetRegion(), so this text never ends up in them.
    FWideString GetNativeRegion() const override
    {
        FWideString Region;
        CutNativeName(GetNativeName(), nullptr, &Region);
        return Region;
    }
    FWideString GetRegion() const override { return FWideString(); }
    FWideString GetScript() const override { return FWideString(); }
    FWideString GetVariant() const override { return FWideString(); }
    bool IsRightToLeft() const override { return false; }
    const FNumberFormatRules& GetDecimalRules() const override { return DecimalRules; }
    const FNumberFormatRules& GetPercentRules() const override { return PercentRules; }

    const FNumberFormatRules& GetCurrencyRules(const FWideString& Code) override
    {
        // BaseCurrencyRules doesn't change after construction, so this path needs no lock.
        if (Code.IsEmpty())
            return BaseCurrencyRules;
        {
            std::lock_guard<std::recursive_mutex> Guard(CurrencyLock);
            if (const TSharedPointer<FNumberFormatRules>* Found = CurrencyCache.Find(Code))
                return **Found;
        }
        // Built outside the lock, so two threads may both prepare rules for the same new code.
        TSharedPointer<FNumberFormatRules> Rules = MakeShared<FNumberFormatRules>(BaseCurrencyRules);
        // The "$" in the base affixes acts as a placeholder: for "EUR" the prefixes "-$" and "$"
        // become "-EUR" and "EUR", and the empty suffixes stay empty.
        for (FWideString* Affix :
             {&Rules->NegativePrefix, &Rules->NegativeSuffix, &Rules->PositivePrefix, &Rules->PositiveSuffix})
            Affix->ReplaceAllInPlace(u"$", *Code, ESearchCase::CaseSensitive);
        std::lock_guard<std::recursive_mutex> Guard(CurrencyLock);
        // Another thread may have added the code in the meantime; its record is kept, since
        // references to it may already be in use.
        if (const TSharedPointer<FNumberFormatRules>* Found = CurrencyCache.Find(Code))
            return **Found;
        // Taken before the move empties Rules. The record sits behind the shared pointer and
        // entries are never removed, so the reference outlasts growth of the map and holds as long
        // as this object.
        const FNumberFormatRules& Stored = *Rules;
        CurrencyCache.Add(Code, std::move(Rules));
        return Stored;
    }

    EPluralForm GetPluralForm(double Value, EPluralRuleKind Kind) const override
    {
        // The fraction is dropped before the rule applies: 1.9 counts as 1 and gives One as a
        // cardinal, 0.5 counts as 0 and gives Other.
        const int64 Whole = TruncateToInt64(Value);
        return Kind == EPluralRuleKind::Cardinal ? CardinalForm(Whole) : OrdinalForm(Whole);
    }
    EPluralForm GetPluralForm(int32 Value, EPluralRuleKind Kind) const override
    {
        return Kind == EPluralRuleKind::Cardinal ? CardinalForm(Value) : OrdinalForm(Value);
    }
    // The lists have to match what CardinalForm and OrdinalForm can return; a form added there
    // must be added here too. Both arrays are built once, on the first call.
    const TArray<EPluralForm>& GetValidPluralForms(EPluralRuleKind Kind) const override
    {
        static const TNeverDestroyed<TArray<EPluralForm>> Cardinal(
            []
            {
                TArray<EPluralForm> Forms;
                Forms.Add(EPluralForm::One);
                Forms.Add(EPluralForm::Other);
                return Forms;
            }());
        static const TNeverDestroyed<TArray<EPluralForm>> Ordinal(
            []
            {
                TArray<EPluralForm> Forms;
                Forms.Add(EPluralForm::One);
                Forms.Add(EPluralForm::Two);
                Forms.Add(EPluralForm::Few);
                Forms.Add(EPluralForm::Other);
                return Forms;
            }());
        return Kind == EPluralRuleKind::Cardinal ? Cardinal.Get() : Ordinal.Get();
    }

private:
    FLocalizedText DisplayNameText;
    FNumberFormatRules DecimalRules;
    FNumberFormatRules PercentRules;
    FNumberFormatRules BaseCurrencyRules;
    THashMap<FWideString, TSharedPointer<FNumberFormatRules>> CurrencyCache;
    std::recursive_mutex CurrencyLock;
};

// ---- Display-name substitutes -------------------------------------------------------------------------------------

struct FCultureDisplayNameSubstitute
{
    TAV_BITWISE_RELOCATABLE;
    // Empty when the entry applies to every culture.
    FWideString CultureName;
    FWideString Search;
    FWideString Replacement;
};

struct FSubstitutes
{
    std::mutex Lock;
    // Guarded by Lock, as is Entries. It stays false until the configuration could be read, so
    // each later use tries again.
    bool bLoaded = false;
    TArray<FCultureDisplayNameSubstitute> Entries;
};

FSubstitutes& Substitutes()
{
    static TNeverDestroyed<FSubstitutes> Instance;
    return Instance.Get();
}

// Loads the list once the configuration is ready; false while it is not.
bool LoadSubstitutes(FSubstitutes& List)
{
    // The caller must hold List.Lock, because Entries is rebuilt in place below.
    if (List.bLoaded)
        return true;
    TArray<FWideString> Values;
    if (!ReadConfigArray(u"Internationalization", u"CultureDisplayNameSubstitutes", Values))
        return false;
    List.Entries.Empty(Values.Num());
    for (const FWideString& Value : Values)
    {
        TArray<FWideString> Parts;
        Value.SplitToArray(Parts, u";", true);
        FCultureDisplayNameSubstitute Entry;
        // Two parts are search and replacement for every culture; three put a culture name in
        // front, so "en;Foo;Bar" turns Foo into Bar for "en" only. Values with another number of
        // parts are skipped without failing the load.
        if (Parts.Num() == 2)
        {
            Entry.Search = Parts[0];
            Entry.Replacement = Parts[1];
        }
        else if (Parts.Num() == 3)
        {
            Entry.CultureName = Parts[0];
            Entry.Search = Parts[1];
            Entry.Replacement = Parts[2];
        }
        else
        {
            continue;
        }
        List.Entries.Add(std::move(Entry));
    }
    // Longer culture names go first: "en-US" (5) is applied before "en" (2), and entries for every
    // culture (0) come last. The stable sort keeps the configured order among equal lengths.
    List.Entries.StableSort([](const FCultureDisplayNameSubstitute& A, const FCultureDisplayNameSubstitute& B)
                            { return A.CultureName.Len() > B.CultureName.Len(); });
    List.bLoaded = true;
    return true;
}

// ---- Registry storage ---------------------------------------------------------------------------------------------

TTeardownSingleton<FCultureRegistry> GCultureRegistry;
std::mutex GInitializeLock;
// The thread now inside Initialize(); a default-constructed id, which no running thread has, means
// none.
std::atomic<std::thread::id> GInitializingThread{};
} // namespace

const FNumberFormatRules& InvariantDecimalRules()
{
    static const TNeverDestroyed<FNumberFormatRules> Rules(MakeRules(u"-", u"", u"", u""));
    return Rules.Get();
}

const FNumberFormatRules& InvariantPercentRules()
{
    static const TNeverDestroyed<FNumberFormatRules> Rules(MakeRules(u"-", u"%", u"", u"%"));
    return Rules.Get();
}

// A negative 5 reads "-$5". GetCurrencyRules swaps the "$" for a currency code, so it has to stay
// in these prefixes.
const FNumberFormatRules& InvariantCurrencyRules()
{
    static const TNeverDestroyed<FNumberFormatRules> Rules(MakeRules(u"-$", u"", u"$", u""));
    return Rules.Get();
}

void ApplyDisplayNameSubstitutes(const TArray<FWideString>& CultureNames, FWideString& DisplayName)
{
    FSubstitutes& List = Substitutes();
    std::lock_guard<std::mutex> Guard(List.Lock);
    // Until the configuration is ready the name is left as it came.
    if (!LoadSubstitutes(List))
        return;
    for (const FCultureDisplayNameSubstitute& Entry : List.Entries)
    {
        if (!Entry.CultureName.IsEmpty())
        {
            bool bListed = false;
            for (const FWideString& Name : CultureNames)
                bListed = bListed || Name.EqualsIgnoreCase(Entry.CultureName);
            if (!bListed)
                continue;
        }
        // Works on the result of the entries before it, so a general entry can still change text
        // that a more specific one has just put in.
        DisplayName.ReplaceAllInPlace(*Entry.Search, *Entry.Replacement, ESearchCase::CaseSensitive);
    }
}

#if TAV_TEST_SEAMS
void ResetDisplayNameSubstitutesForTesting()
{
    FSubstitutes& List = Substitutes();
    std::lock_guard<std::mutex> Guard(List.Lock);
    List.bLoaded = false;
    List.Entries.Empty();
}
#endif

// Empty parts add no hyphen: "zh", "Hans", "CN" give "zh-Hans-CN", and with an empty script
// "zh-CN".
FWideString JoinCultureName(const FWideString& Language, const FWideString& Script, const FWideString& Region)
{
    FWideString Name = Language;
    for (const FWideString* Part : {&Script, &Region})
    {
        if (!Part->IsEmpty())
        {
            Name += u"-";
            Name += *Part;
        }
    }
    return Name;
}

// Lists the most specific name first: "zh", "Hans", "CN" give "zh-Hans-CN", "zh-CN", "zh-Hans",
// "zh". With script and region empty only the language remains.
TArray<FWideString> BuildPrioritizedCultureNames(const FWideString& Language, const FWideString& Script,
                                                 const FWideString& Region)
{
    TArray<FWideString> Names;
    if (!Script.IsEmpty() && !Region.IsEmpty())
        Names.Add(JoinCultureName(Language, Script, Region));
    if (!Region.IsEmpty())
        Names.Add(JoinCultureName(Language, FWideString(), Region));
    if (!Script.IsEmpty())
        Names.Add(JoinCultureName(Language, Script, FWideString()));
    Names.Add(Language);
    return Names;
}

// Takes ownership of InData, which must not be null; the destructor deletes it.
FTextCulture::FTextCulture(FTextCultureData* InData) : Data(InData)
{
    Name = Data->GetName();
    LegacyThreeLetterName = Data->GetLegacyThreeLetterName();
    ThreeLetterIsoName = Data->GetThreeLetterIsoName();
    TwoLetterIsoName = Data->GetTwoLetterIsoName();
    Region = Data->GetRegion();
    Script = Data->GetScript();
    Variant = Data->GetVariant();
    bRightToLeft = Data->IsRightToLeft() ? 1 : 0;

    DisplayName = Data->GetDisplayName();
    // The empty list matches no culture name, so only entries for every culture touch the display
    // name.
    ApplyDisplayNameSubstitutes(TArray<FWideString>(), DisplayName);
    static const TNeverDestroyed<TArray<FWideString>> English(
        []
        {
            TArray<FWideString> Names;
            Names.Add(FWideString(u"en"));
            return Names;
        }());
    EnglishName = Data->GetEnglishName();
    // The English name is English text whatever the culture, so it gets the entries for "en".
    ApplyDisplayNameSubstitutes(English.Get(), EnglishName);
    // Native names get the entries for this culture at each level, from the full name down to the
    // bare language.
    const TArray<FWideString> Prioritized = BuildPrioritizedCultureNames(TwoLetterIsoName, Script, Region);
    NativeName = Data->GetNativeName();
    NativeLanguage = Data->GetNativeLanguage();
    NativeRegion = Data->GetNativeRegion();
    ApplyDisplayNameSubstitutes(Prioritized, NativeName);
    ApplyDisplayNameSubstitutes(Prioritized, NativeLanguage);
    ApplyDisplayNameSubstitutes(Prioritized, NativeRegion);
}

FTextCulture::~FTextCulture()
{
    SharedPointerInternal::DeleteObject(Data);
}

FCulturePtr MakeInvariantCulture()
{
    return MakeShared<FTextCulture>(SdkNewObject<FInvariantCultureData>());
}

FWideString ToLowerAscii(const FWideString& Text)
{
    return Text.ToLowerAscii();
}

FWideString ToUpperAscii(const FWideString& Text)
{
    return Text.ToUpperAscii();
}

FCultureRegistry::FCultureRegistry() = default;

// Terminate() is skipped when initialisation never happened or was already undone.
FCultureRegistry::~FCultureRegistry()
{
    if (IsInitialized())
        Terminate();
    CultureChanged.Clear();
}

FCultureRegistry* FCultureRegistry::Get()
{
    FCultureRegistry* Registry = GCultureRegistry.Get();
    if (Registry == nullptr || Registry->IsInitialized())
        return Registry;
    // Initialised under a guard: the initialising thread re-entering gets the registry uninitialised, others wait.
    if (GInitializingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return Registry;
    // The lock isn't recursive, so the initialising thread must have returned above; locking again
    // would hang it. A thread that waited here finds the registry initialised and skips the block.
    std::lock_guard<std::mutex> Guard(GInitializeLock);
    if (!Registry->IsInitialized() && GCultureRegistry.Peek() == Registry)
    {
        GInitializingThread.store(std::this_thread::get_id(), std::memory_order_release);
        // Initialize() doesn't set the flag itself. The release store pairs with the acquire load
        // in IsInitialized(), so a thread that sees true also sees the culture fields filled in.
        Registry->bInitialized.store(Registry->Initialize(), std::memory_order_release);
        GInitializingThread.store(std::thread::id(), std::memory_order_release);
    }
    return Registry;
}

bool FCultureRegistry::IsReady()
{
    // Asks the singleton directly, since FCultureRegistry::Get() would start the initialisation.
    FCultureRegistry* Registry = GCultureRegistry.Get();
    return Registry != nullptr && Registry->IsInitialized();
}

void FCultureRegistry::Teardown()
{
    // Waits for a running initialisation to finish. It must not be called from within
    // Initialize(), whose thread already holds this lock.
    std::lock_guard<std::mutex> Guard(GInitializeLock);
    GCultureRegistry.Teardown();
}

bool FCultureRegistry::Initialize()
{
    // All five handles share one record, so language and locale compare equal by pointer until one
    // is changed.
    InvariantCulture = MakeInvariantCulture();
    DefaultLanguage = InvariantCulture;
    DefaultLocale = InvariantCulture;
    CurrentLanguage = InvariantCulture;
    CurrentLocale = InvariantCulture;
    return true;
}

// Drops only the registry's own references; a culture lives on while someone else holds an
// FCulturePtr to it. CultureChanged keeps its listeners until the destructor.
void FCultureRegistry::Terminate()
{
    CurrentLanguage.Reset();
    CurrentLocale.Reset();
    NamedCultures.Empty();
    DefaultLanguage.Reset();
    DefaultLocale.Reset();
    AllCultures.Empty();
    InvariantCulture.Reset();
    bInitialized.store(false, std::memory_order_release);
}

FCulturePtr FCultureRegistry::FindCulture(const FWideString& CultureName) const
{
    for (const FCulturePtr& Culture : AllCultures)
    {
        if (Culture->GetName().EqualsIgnoreCase(CultureName))
            return Culture;
    }
    // Initialize() doesn't put the invariant culture in AllCultures, so this fallback is what
    // finds it by its empty name. An unknown name gives null.
    return CultureName.IsEmpty() ? InvariantCulture : FCulturePtr();
}

FCulturePtr CurrentLocaleCulture()
{
    FCultureRegistry* Registry = FCultureRegistry::Get();
    // Get() can return an uninitialised registry to the thread that is initialising it, so a null
    // check alone isn't enough.
    return Registry != nullptr && Registry->IsInitialized() ? Registry->GetCurrentLocale() : FCulturePtr();
}

FCulturePtr RegistryInvariantCulture()
{
    FCultureRegistry* Registry = FCultureRegistry::Get();
    return Registry != nullptr && Registry->IsInitialized() ? Registry->GetInvariantCulture() : FCulturePtr();
}

const FNumberFormatRules& CurrentLocaleDecimalRules()
{
    FCultureRegistry* Registry = FCultureRegistry::Get();
    if (Registry != nullptr && Registry->IsInitialized())
    {
        const FCulturePtr Locale = Registry->GetCurrentLocale();
        if (Locale.IsValid())
            return Locale->GetData().GetDecimalRules();
    }
    // Lets numbers be formatted even while the registry is starting or after its shutdown.
    return InvariantDecimalRules();
}
