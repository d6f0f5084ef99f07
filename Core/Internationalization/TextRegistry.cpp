/// The display-string registry, the literal-text cache and their teardown.
#include "Core/Internationalization/TextRegistry.h"

#include "Core/Hash/Crc.h"
#include "Core/Internationalization/RuntimeTextSource.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/TeardownSingleton.h"

namespace
{
TTeardownSingleton<FDisplayStringRegistry> GDisplayStringRegistry;
TTeardownSingleton<FLocalizedTextRegistry> GLocalizedTextRegistry;

uint32 SourceHashOf(const FWideString* Source)
{
    return Source != nullptr ? WideStringCrc32(**Source) : 0;
}
} // namespace

FDisplayStringRegistry* FDisplayStringRegistry::Get()
{
    return GDisplayStringRegistry.Get();
}

uint16 FDisplayStringRegistry::GetGlobalRevision()
{
    const FDisplayStringRegistry* Registry = GDisplayStringRegistry.Get();
    return Registry != nullptr ? Registry->GlobalRevision : 0;
}

FDisplayStringRegistry::FDisplayStringRegistry()
{
    Sources.Add(MakeShared<FLocResTextSource>());
    SortSources(Sources);
    Sources.Add(MakeShared<FRuntimeTextSource>());
    SortSources(Sources);
}

FDisplayStringRegistry::~FDisplayStringRegistry() = default;

void FDisplayStringRegistry::SortSources(TArray<TSharedPointer<FLocalizedTextSource>>& List)
{
    List.StableSort([](const TSharedPointer<FLocalizedTextSource>& A, const TSharedPointer<FLocalizedTextSource>& B)
                    { return A->GetPriority() > B->GetPriority(); });
}

TArray<int32> FDisplayStringRegistry::SourcePriorities()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    TArray<int32> Out;
    for (const TSharedPointer<FLocalizedTextSource>& Source : Sources)
        Out.Add(Source->GetPriority());
    return Out;
}

FDisplayStringRef FDisplayStringRegistry::ResolveDisplayString(const FTextIdentity& Identity, const FWideString* Source)
{
    if (Identity.IsEmpty())
        return MakeDisplayString(Source != nullptr ? *Source : FWideString());
    // Hashed before the lock: the hash depends on the source alone.
    const uint32 SourceHash = SourceHashOf(Source);
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (FEntry* Entry = Entries.Find(Identity))
    {
        if (Source != nullptr && SourceHash != Entry->SourceHash)
        {
            Entry->SourceHash = SourceHash;
            Entry->DisplayString->Replace(*Source);
            BumpLocked(Entry->DisplayString);
            TAV_LOG(LogTextLocalizationManager, Verbose,
                    u"An attempt was made to get a localized string (Namespace:%s, Key:%s), but the source string hash "
                    u"does not match - the source string (%s) will be used.",
                    Identity.Namespace.Text, Identity.Key.Text, **Source);
            Entry->bLocalized = false;
        }
        return Entry->DisplayString;
    }
    if (bResourcesLoaded)
        TAV_LOG(
            LogTextLocalizationManager, Verbose,
            u"An attempt was made to get a localized string (Namespace:%s, Key:%s, Source:%s), but it did not exist.",
            Identity.Namespace.Text, Identity.Key.Text, Source != nullptr ? **Source : u"");
    FDisplayStringRef DisplayString = MakeDisplayString(Source != nullptr ? *Source : FWideString());
    FEntry Entry;
    Entry.DisplayString = DisplayString;
    Entry.SourceHash = SourceHash;
    Entries.Add(Identity, std::move(Entry));
    Reverse.Add(DisplayString, Identity);
    return DisplayString;
}

bool FDisplayStringRegistry::ReverseLookupKeyTexts(const FDisplayStringRef& DisplayString, FTextIdentity& Out)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (const FTextIdentity* Found = Reverse.Find(DisplayString))
    {
        Out = *Found;
        return true;
    }
    return false;
}

bool FDisplayStringRegistry::ReverseLookupIdentity(const FDisplayStringRef& DisplayString, FWideString& OutNamespace,
                                                   FWideString& OutKey)
{
    FTextIdentity Identity;
    if (!ReverseLookupKeyTexts(DisplayString, Identity))
        return false;
    OutNamespace = FWideString(Identity.Namespace.Text);
    OutKey = FWideString(Identity.Key.Text);
    return true;
}

uint16 FDisplayStringRegistry::LocalRevisionOf(const FDisplayStringRef& DisplayString)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const uint16* Found = LocalRevisions.Find(DisplayString);
    return Found != nullptr ? *Found : 0;
}

void FDisplayStringRegistry::BumpLocalRevision(const FDisplayStringRef& DisplayString)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    BumpLocked(DisplayString);
}

void FDisplayStringRegistry::BumpLocked(const FDisplayStringRef& DisplayString)
{
    if (uint16* Found = LocalRevisions.Find(DisplayString))
    {
        ++*Found;
        if (*Found == 0)
            *Found = 1;
        return;
    }
    LocalRevisions.Add(DisplayString, uint16(1));
}

FLocalizedTextRegistry* FLocalizedTextRegistry::Get()
{
    return GLocalizedTextRegistry.Get();
}

void FLocalizedTextRegistry::Teardown()
{
    GLocalizedTextRegistry.Teardown();
}

void FLocalizedTextRegistry::FindOrAddDisplayString(FLocalizedText& Out, const char16_t* Source,
                                                    const char16_t* Namespace, const char16_t* Key)
{
    FTextIdentity Identity;
    Identity.Key = InternKeyText(Key);
    Identity.Namespace = InternKeyText(Namespace);
    const char16_t* SourceText = Source != nullptr ? Source : u"";
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (const FLocalizedText* Cached = Cache.Find(Identity))
        {
            if (Cached->SourceText() == SourceText)
            {
                Out = *Cached;
                return;
            }
        }
    }
    FWideString SourceCopy(SourceText);
    FDisplayStringRegistry* Registry = FDisplayStringRegistry::Get();
    FDisplayStringRef DisplayString =
        Registry != nullptr ? Registry->ResolveDisplayString(Identity, &SourceCopy) : MakeDisplayString(SourceCopy);
    FHistoryPtr History(SdkNewObject<FLocalizedHistory>(std::move(SourceCopy)));
    FLocalizedText Text(MakeShared<FCellTextData>(std::move(DisplayString), std::move(History)),
                        int32(ELocalizedTextFlags::FromLiteral));
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        Cache.Add(Identity, Text);
    }
    Out = std::move(Text);
}

FLocalizedText MakeLocalizedText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key)
{
    FLocalizedText Text;
    if (FLocalizedTextRegistry* Registry = FLocalizedTextRegistry::Get())
        Registry->FindOrAddDisplayString(Text, Source, Namespace, Key);
    return Text;
}

void ShutdownTextRegistries()
{
    GDisplayStringRegistry.Teardown();
    FKeyTextPool::Teardown();
}
