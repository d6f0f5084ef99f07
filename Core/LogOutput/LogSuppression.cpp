/// \file Log suppression: category registration by name, log commands and the boot configuration from "Core.Log".
#include "Core/LogOutput/LogSuppression.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/TeardownSingleton.h"
#include "Core/Text/WideCStr.h"

namespace
{
// Keeps the log categories by name and gives them the verbosity set in the configuration.
// Categories arriving before the boot configuration are parked, then ApplyBootConfiguration
// registers them, turns each "Core.Log" entry into a command and applies the results to every
// registered category. ProcessCommand only fills BootSettings and ToggleMemory; ApplyBootSetting
// is what carries a setting over to a category. Once booted, a new category is registered at once
// and takes either its namesake's values or the boot setting.
constinit TTeardownSingleton<FLogSuppressionRegistry> GRegistry;

bool IsWordBreak(char16_t Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\r' || Unit == u'\n';
}

bool WordIs(const char16_t* Word, int32 Length, const char16_t* Text)
{
    // Comparing lengths first rules out prefixes, so "One" does not match "On".
    return Length == WideTextLength(Text) && FWideString::EqualsIgnoreCase(Word, Length, Text, Length);
}

// The verbosity a command word sets (low four bits), 0 for "On", "Break", "Default" and unknown words.
uint8 WordVerbosity(const char16_t* Word, int32 Length)
{
    struct FWord
    {
        const char16_t* Text;
        EVerbosity Verbosity;
    };
    // "None" and "Off" give Fatal instead of 0, because 0 tells the caller that the word is no
    // verbosity.
    static const FWord Words[] = {
        {u"None", EVerbosity::Fatal},      {u"Fatal", EVerbosity::Fatal},     {u"Off", EVerbosity::Fatal},
        {u"Error", EVerbosity::Error},     {u"Warning", EVerbosity::Warning}, {u"Display", EVerbosity::Display},
        {u"Log", EVerbosity::Log},         {u"Verbose", EVerbosity::Verbose}, {u"VeryVerbose", EVerbosity::VeryVerbose},
        {u"All", EVerbosity::VeryVerbose},
    };
    for (const FWord& Entry : Words)
    {
        if (WordIs(Word, Length, Entry.Text))
            return static_cast<uint8>(Entry.Verbosity);
    }
    return 0;
}
} // namespace

FLogSuppressionRegistry* FLogSuppressionRegistry::Get()
{
    return GRegistry.Get();
}

FLogSuppressionRegistry* FLogSuppressionRegistry::Peek()
{
    return GRegistry.Peek();
}

void FLogSuppressionRegistry::Teardown()
{
    GRegistry.Teardown();
}

// The names are lazy until first needed: the registry is built while the library's statics are constructed.
FLogSuppressionRegistry::FLogSuppressionRegistry() = default;

FLogSuppressionRegistry::~FLogSuppressionRegistry() = default;

void FLogSuppressionRegistry::Associate(FLogChannel* Category)
{
    if (!bInitialized)
    {
        // Only the pointer is stored; the name stays unresolved until the boot configuration is
        // applied.
        PendingCategories.Add(Category);
        return;
    }
    AssociateNow(Category);
}

void FLogSuppressionRegistry::Disassociate(FLogChannel* Category)
{
    // A category destroyed before the boot configuration is still parked here, and leaving it
    // would hand AssociateNow a dangling pointer.
    for (int32 Index = PendingCategories.Num() - 1; Index >= 0; --Index)
    {
        if (PendingCategories[Index] == Category)
        {
            PendingCategories.RemoveAt(Index, 1, false);
            return;
        }
    }
    const FInternedName Name = Category->Name.Resolve();
    // Matching by pointer as well as by name leaves other categories of the same name registered.
    CategoriesByName.RemoveNewestMatching(Name, [Category](FLogChannel* Registered) { return Registered == Category; });
}

void FLogSuppressionRegistry::AssociateNow(FLogChannel* Category)
{
    const FInternedName Name = Category->Name.Resolve();
    bool bHadName = false;
    CategoriesByName.ForEachValueInAddOrder(
        Name,
        [&](FLogChannel* Existing)
        {
            bHadName = true;
            const FWideString NameText = FInternedName::ToWideString(Name);
            if (Existing == Category)
            {
                TAV_LOG(LogHAL, Fatal, u"Log suppression category %s was somehow declared twice with the same data.",
                        *NameText);
            }
            if (Existing->GetCompileTimeMax() != Category->GetCompileTimeMax())
            {
                TAV_LOG(LogHAL, Fatal,
                        u"Log suppression category %s is defined multiple times with different compile time verbosity.",
                        *NameText);
            }
            // A namesake takes over the existing default, verbosity and break flag, so that one
            // name behaves alike wherever it is declared. With several namesakes the last one
            // visited decides.
            Category->SetDefault(Existing->GetDefault());
            Category->SetVerbosity(
                uint8(Existing->GetVerbosity() | (Existing->GetDebugBreak() ? VerbosityBreakFlag : 0)));
        });
    CategoriesByName.AddPair(Name, Category);
    // Only the first category of a name needs the boot setting; later ones have just copied values
    // from a registered namesake.
    if (!bHadName)
        ApplyBootSetting(Category, Name);
}

void FLogSuppressionRegistry::EnsureSpecialNames()
{
    // Both names are made together, so testing one is enough. FindBootSetting is const and cannot
    // make them, so its callers do this first.
    if (BootGlobalName.IsNone())
    {
        BootGlobalName = FInternedName::FromWideCString(u"BootGlobal");
        ResetName = FInternedName::FromWideCString(u"Reset");
    }
}

const uint8* FLogSuppressionRegistry::FindBootSetting(FInternedName Name) const
{
    // A category's own setting wins over the global one; null means that neither exists.
    if (const uint8* Own = BootSettings.Find(Name))
        return Own;
    return BootSettings.Find(BootGlobalName);
}

void FLogSuppressionRegistry::ApplyBootSetting(FLogChannel* Category, FInternedName Name)
{
    EnsureSpecialNames();
    if (const uint8* Setting = FindBootSetting(Name))
    {
        Category->SetDefault(*Setting);
        Category->SetVerbosity(*Setting);
    }
    // Read back from the category, so the value remembered for "On" has already been capped at the
    // compile-time maximum. This happens even without a boot setting, while a verbosity of 0 is
    // not remembered.
    if (const uint8 Current = Category->GetVerbosity())
        ToggleMemory.Add(Name, Current);
}

void FLogSuppressionRegistry::ApplyBootConfiguration()
{
    // Parked categories are registered before any command is read, so that ToggleMemory already
    // holds their initial verbosity when a command says "On".
    EnsureSpecialNames();
    for (int32 Index = 0; Index < PendingCategories.Num(); ++Index)
        AssociateNow(PendingCategories[Index]);
    PendingCategories = TInlineArray<FLogChannel*, 256>();

    if (GConfig)
    {
        // Commands are collected first: processing runs outside the store's lock.
        TArray<FWideString> Commands;
        GConfig->ForEachEntry(
            [&Commands](const FWideString& Key, const FWideString& Value)
            {
                // The key and value form one command: key "LogA" with value "Verbose" becomes
                // "LogA Verbose".
                FWideString Command = Key;
                Command.AppendChar(u' ');
                Command += Value;
                Commands.Add(static_cast<FWideString&&>(Command));
            },
            u"Core.Log", GDefaultConfigFile);
        for (int32 Index = 0; Index < Commands.Num(); ++Index)
            ProcessCommand(Commands[Index]);
    }

    // Categories were registered before the commands were processed, so the settings are applied
    // again. The loop changes only categories and ToggleMemory, not the map it walks.
    for (auto& Pair : CategoriesByName)
        ApplyBootSetting(Pair.Value, Pair.Key);
    bInitialized = true;
}

// Parses comma-separated pieces, each a name followed by words that change its value from left to
// right. "Log LogA Error Break" drops the "Log " prefix, starts from LogA's present setting,
// replaces the verbosity with Error and flips the break flag. Live categories are not touched.
void FLogSuppressionRegistry::ProcessCommand(const FWideString& Command)
{
    EnsureSpecialNames();
    const char16_t* Begin = *Command;
    const char16_t* End = Begin + Command.Len();
    while (Begin < End && FWideCStr::IsSpace(*Begin))
        ++Begin;
    if (Begin < End && *Begin == u'"')
        ++Begin;
    if (End - Begin >= 2 && End[-1] == u'"')
        --End;
    while (Begin < End && FWideCStr::IsSpace(*Begin))
        ++Begin;

    const char16_t* Piece = Begin;
    while (Piece < End)
    {
        const char16_t* PieceEnd = Piece;
        while (PieceEnd < End && *PieceEnd != u',')
            ++PieceEnd;
        const char16_t* Cursor = Piece;
        // Moved on before the piece is parsed, so that the early continue below still reaches the
        // next one.
        Piece = PieceEnd < End ? PieceEnd + 1 : End;

        while (Cursor < PieceEnd && FWideCStr::IsSpace(*Cursor))
            ++Cursor;
        // The blank is part of the match, so a name such as "LogA" keeps its first three letters.
        if (PieceEnd - Cursor >= 4 && FWideString::EqualsIgnoreCase(Cursor, 4, u"Log ", 4))
            Cursor += 4;

        FInternedName Name;
        bool bHaveName = false;
        uint8 Value = 0;
        while (Cursor < PieceEnd)
        {
            while (Cursor < PieceEnd && IsWordBreak(*Cursor))
                ++Cursor;
            const char16_t* Word = Cursor;
            while (Cursor < PieceEnd && !IsWordBreak(*Cursor))
                ++Cursor;
            const int32 Length = int32(Cursor - Word);
            // Trailing blanks end in an empty word, which must not be taken for a name.
            if (Length == 0)
                continue;
            if (!bHaveName)
            {
                bHaveName = true;
                // The name is added if new, so a setting can be stored before its category exists.
                Name = FInternedName::FromWideView(FNameStringView(Word, Length), EFindName::Add);
                if (WordIs(Word, Length, u"Global"))
                    Name = BootGlobalName;
                if (const uint8* Start = FindBootSetting(Name))
                    Value = *Start;
                continue;
            }
            if (const uint8 Verbosity = WordVerbosity(Word, Length))
            {
                // Only the verbosity bits are replaced, so a break flag set earlier survives.
                Value = uint8((Value & ~VerbosityMask) | Verbosity);
            }
            else if (WordIs(Word, Length, u"On"))
            {
                const uint8* Remembered = ToggleMemory.Find(Name);
                // With nothing remembered for the name, "On" means VeryVerbose.
                const uint8 Restored =
                    Remembered && *Remembered ? *Remembered : static_cast<uint8>(EVerbosity::VeryVerbose);
                Value = uint8((Value & ~VerbosityMask) | (Restored & VerbosityMask));
            }
            else if (WordIs(Word, Length, u"Break"))
            {
                Value ^= VerbosityBreakFlag;
            }
        }
        if (!bHaveName || Name == ResetName)
            continue;
        // A global setting wipes the individual ones, so order matters: "LogA Verbose, Global
        // Error" leaves Error for every name, while "Global Error, LogA Verbose" keeps LogA at
        // Verbose.
        if (Name == BootGlobalName)
            BootSettings.Empty();
        BootSettings.Add(Name, Value);
        if (Value & VerbosityMask)
            ToggleMemory.Add(Name, uint8(Value & VerbosityMask));
    }
}
