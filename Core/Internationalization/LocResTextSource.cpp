/// Localization targets, their folder configuration and the LocRes text source's passes.
#include "Core/Internationalization/LocResTextSource.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Core/Text/MiscUtilities.h"

namespace
{
// The platform whose additions the tools write beside each culture.
constexpr const char16_t* PlatformFolder = u"Platforms/Windows/";

// A separator is inserted only when Folder is non-empty and does not already end in one: "A/B" and
// "C" give "A/B/C", "A/B/" and "C" give the same. An empty Folder returns Relative unchanged
// instead of turning it into a rooted path.
FWideString Join(const FWideString& Folder, const FWideString& Relative)
{
    FWideString Out = Folder;
    if (!Out.IsEmpty() && Out[Out.Len() - 1] != u'/' && Out[Out.Len() - 1] != u'\\')
        Out += u"/";
    Out += Relative;
    return Out;
}

bool Exists(const FWideString& Path)
{
    return FFileService::Get().FileExists(Path);
}

// Loads Folder/Culture/File, then the platform's additions when they exist.
void LoadCultureFiles(FLocResTable& Table, const FWideString& Folder, const FWideString& Culture,
                      const FWideString& File, int32 Priority)
{
    // The same relative path serves both files: "fr" and "Game.locres" give "fr/Game.locres",
    // looked up under Folder and again under its platform folder.
    FWideString Relative = Culture;
    Relative += u"/";
    Relative += File;
    // The result is ignored on purpose of the pass: a culture without this file costs a log line,
    // and the platform file is still tried.
    LoadLocResFile(Table, Join(Folder, Relative), Priority);
    const FWideString Platform = Join(Folder, FWideString(PlatformFolder) + Relative);
    // Both files merge at the same Priority, and a tie keeps the entry already stored. The base
    // file therefore has to load first to win for a key both contain; the platform file then
    // supplies only further keys.
    if (Exists(Platform))
        LoadLocResFile(Table, Platform, Priority);
}

void AppendAll(TArray<FWideString>& Out, const TArray<FWideString>& More)
{
    for (const FWideString& Each : More)
        Out.Add(Each);
}

void AppendGameFolders(TArray<FWideString>& Out, const TArray<int32>& ChunkIds)
{
    AppendAll(Out, FPathTool::GameLocalizationPaths());
    if (ChunkIds.IsEmpty())
        return;
    FWideString Base = FPathTool::ProjectContentDir();
    if (Base.IsEmpty() || Base[Base.Len() - 1] != u'/')
        Base += u"/";
    Base += u"Localization/";
    for (const FWideString& Target : GetChunkedLocalizationTargets())
    {
        // One folder per pair of target and chunk id, so "Game" with id 3 adds
        // ".../Localization/Game_locchunk3". Ids 0 and -1 add the plain target folder.
        for (int32 ChunkId : ChunkIds)
            Out.Add(Base + MakeChunkedTargetName(Target, ChunkId));
    }
}
} // namespace

// Works on indices with three backward scans: past trailing separators, back to the separator
// before the name, then to the last dot. "Localization/Game/" has End 17 and Start 13, giving
// "Game"; "en/Game.locres" has Start 3 and Stop 7, also giving "Game". A string of separators
// alone, or an empty one, gives an empty name.
FWideString LocalizationTargetName(const FWideString& Folder)
{
    int32 End = Folder.Len();
    while (End > 0 && (Folder[End - 1] == u'/' || Folder[End - 1] == u'\\'))
        --End;
    int32 Start = End;
    while (Start > 0 && Folder[Start - 1] != u'/' && Folder[Start - 1] != u'\\')
        --Start;
    int32 Stop = End;
    // Scanning from the right cuts at the last dot only, so "A.B.locres" becomes "A.B". Stopping
    // at Start keeps a dot in a parent folder's name from being taken for an extension.
    for (int32 Index = End - 1; Index >= Start; --Index)
    {
        if (Folder[Index] == u'.')
        {
            Stop = Index;
            break;
        }
    }
    return FWideString(Stop - Start, *Folder + Start);
}

FWideString MakeChunkedTargetName(const FWideString& Target, int32 ChunkId)
{
    if (ChunkId == 0 || ChunkId == -1)
        return Target;
    return FWideString::Sprintf(u"%s_locchunk%d", *Target, ChunkId);
}

FWideString FindNativeCultureInPaths(const TArray<FWideString>& Folders)
{
    for (const FWideString& Folder : Folders)
    {
        if (!FFileService::Get().DirectoryExists(Folder))
            continue;
        // Declared inside the loop because a failed load can leave fields half filled; a fresh
        // value keeps them from reaching the next folder's result.
        FLocMetaInfo Info;
        if (LoadLocMetaFile(Info, Join(Folder, LocalizationTargetName(Folder) + u".locmeta")))
            return Info.NativeCulture;
    }
    return FWideString();
}

FWideString GetGameNativeCulture()
{
    // The first call fixes the answer for the rest of the process, an empty one included. Folders
    // or LocMeta files that appear later are not noticed.
    static const TNeverDestroyed<FWideString> Native(FindNativeCultureInPaths(FPathTool::GameLocalizationPaths()));
    return Native.Get();
}

FWideString GetCategoryNativeCulture(int32 Category)
{
    if (Category == 0)
        return GetGameNativeCulture();
    if (Category == 1)
    {
        // Separate from the game's cached value, and searched for only when category 1 is first
        // asked for.
        static const TNeverDestroyed<FWideString> Native(
            FindNativeCultureInPaths(FPathTool::EngineLocalizationPaths()));
        return Native.Get();
    }
    return FWideString();
}

TArray<FWideString> GatherLocalizedCultureNames(const TArray<FWideString>& Folders)
{
    TArray<FWideString> Found;
    for (const FWideString& Folder : Folders)
    {
        const FWideString Target = LocalizationTargetName(Folder) + u".locres";
        // Listings come sorted by name with ASCII case ignored, so discovery never follows the file system's order.
        TArray<FWideString> Directories;
        // Entries are collected first and checked afterwards. Each one is used below as a path of
        // its own: LeafName takes the culture from it and Join appends the file name to it.
        FFileService::Get().IterateDirectory(Folder,
                                             [&](const FWideString& Entry, bool bDirectory)
                                             {
                                                 if (bDirectory)
                                                     Directories.Add(Entry);
                                                 return true;
                                             });
        for (const FWideString& Directory : Directories)
        {
            const FWideString Culture = FPathTool::LeafName(Directory);
            // A subfolder counts as a culture only if it holds the file named after the target,
            // such as "fr/Game.locres" in folder "Game". "Platforms" holds per-platform trees, not
            // a culture.
            if (Culture.EqualsIgnoreCase(u"Platforms") || !Exists(Join(Directory, Target)))
                continue;
            // The spelling met first is kept: after "en-US", a later folder's "EN-us" adds
            // nothing.
            if (!Found.ContainsIgnoreCase(Culture))
                Found.Add(Culture);
        }
    }
    return Found;
}

const TArray<FWideString>& GetDisabledLocalizationTargets()
{
    // The list is built once, so GConfig must be loaded before the first call. A null GConfig at
    // that moment leaves the list empty for the whole process.
    static const TNeverDestroyed<TArray<FWideString>> Disabled(
        []
        {
            TArray<FWideString> List;
            // The engine configuration, then the game's; only the library's own file has a name here.
            if (GConfig != nullptr)
                GConfig->GetArray(u"Internationalization", u"DisabledLocalizationTargets", List, GDefaultConfigFile);
            return List;
        }());
    return Disabled.Get();
}

TArray<FWideString> GetToolTipLocalizationFolders()
{
    return FPathTool::ToolTipLocalizationPaths();
}

bool ShouldLoadLocalizedPropertyNames()
{
    // The editor-settings file comes first, but has no name here, so only the library's own file answers.
    FWideString Value;
    // A missing configuration and a missing value give the same answer. The null test has to stay
    // first, since the second operand dereferences GConfig.
    if (GConfig == nullptr ||
        !GConfig->GetString(u"Internationalization", u"ShouldUseLocalizedPropertyNames", Value, GDefaultConfigFile))
        return false;
    return WideStringToBoolean(*Value);
}

TArray<FWideString> GetChunkedLocalizationTargets()
{
    // Read from the game configuration file, which has no name here: the list is always empty before filtering.
    return WithoutDisabledTargets(TArray<FWideString>(), GetDisabledLocalizationTargets());
}

// Targets is taken by value, so the filtering works on this function's own list and the caller's
// stays as it was.
TArray<FWideString> WithoutDisabledTargets(TArray<FWideString> Targets, const TArray<FWideString>& Disabled)
{
    if (!Disabled.IsEmpty())
        Targets.RemoveAll([&Disabled](const FWideString& Target) { return Disabled.ContainsIgnoreCase(Target); });
    return Targets;
}

void MergeLocResFolders(const TArray<FWideString>& LocalizedFolders, const TArray<FWideString>& NativeFolders,
                        const TArray<FWideString>& PrioritizedCultures, const TArray<FWideString>& Disabled,
                        int32 SourcePriority, FLocResTable& Native, FLocResTable& Localized)
{
    FFileService& Files = FFileService::Get();
    for (const FWideString& Folder : NativeFolders)
    {
        // Folder lists name possible locations, so a missing folder is passed over without a log
        // line.
        if (!Files.DirectoryExists(Folder))
            continue;
        FLocMetaInfo Info;
        if (!LoadLocMetaFile(Info, Join(Folder, LocalizationTargetName(Folder) + u".locmeta")))
            continue;
        // A native culture that is also requested is left to the localized pass below. The
        // disabled test here uses the name inside the LocMeta's NativeLocRes ("Game" for
        // "en/Game.locres"), while the localized pass uses the folder's name.
        if (Info.NativeCulture.IsEmpty() || PrioritizedCultures.ContainsIgnoreCase(Info.NativeCulture) ||
            Disabled.ContainsIgnoreCase(LocalizationTargetName(Info.NativeLocRes)))
            continue;
        // The file name comes from the LocMeta and not from the folder. All native files share one
        // priority, so for a repeated identity the earlier folder in NativeFolders wins.
        LoadCultureFiles(Native, Folder, Info.NativeCulture, FPathTool::LeafName(Info.NativeLocRes), -SourcePriority);
    }
    // The position in the list becomes the priority, and smaller is stronger. With "fr-CA", "fr"
    // and SourcePriority 0 the files merge at 0 and 1, so "fr" only fills keys "fr-CA" lacks; a
    // SourcePriority of 10 shifts them to -10 and -9. Within one culture the earlier folder wins
    // ties.
    for (int32 Index = 0; Index < PrioritizedCultures.Num(); ++Index)
    {
        for (const FWideString& Folder : LocalizedFolders)
        {
            const FWideString Target = LocalizationTargetName(Folder);
            if (!Files.DirectoryExists(Folder) || Disabled.ContainsIgnoreCase(Target))
                continue;
            LoadCultureFiles(Localized, Folder, PrioritizedCultures[Index], Target + u".locres",
                             Index - SourcePriority);
        }
    }
}

bool FLocResTextSource::NativeCultureOfCategory(int32 Category, FWideString& Out)
{
    // Out is written only when a culture was found, so a caller's earlier value survives a false
    // return.
    FWideString Native = GetCategoryNativeCulture(Category);
    if (Native.IsEmpty())
        return false;
    Out = std::move(Native);
    return true;
}

void FLocResTextSource::CollectCultureNames(int32 LoadFlags, THashSet<FWideString>& Out)
{
    // Only the editor, game and engine bits choose folders here. The order of the lists has no
    // effect on priority, since the names end up in a set.
    TArray<FWideString> Folders;
    if ((LoadFlags & LocResLoadEditor) != 0)
        AppendAll(Folders, FPathTool::EditorLocalizationPaths());
    if ((LoadFlags & LocResLoadGame) != 0)
        AppendAll(Folders, FPathTool::GameLocalizationPaths());
    if ((LoadFlags & LocResLoadEngine) != 0)
        AppendAll(Folders, FPathTool::EngineLocalizationPaths());
    // Additional folders come from listeners of a notification that nothing binds here.
    for (FWideString& Culture : GatherLocalizedCultureNames(Folders))
        Out.Add(std::move(Culture));
}

void FLocResTextSource::MergeResources(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures,
                                       FLocResTable& Native, FLocResTable& Localized)
{
    // The order in which folders are appended is part of the result: at equal culture priority the
    // first file to supply an identity keeps it, so game folders win over editor folders and those
    // over engine folders.
    TArray<FWideString> Folders;
    TArray<FWideString> SetAside;
    if ((LoadFlags & (LocResLoadGame | LocResLoadGameOnly)) != 0)
        AppendGameFolders(Folders, ChunkIds);
    if ((LoadFlags & LocResLoadEditor) != 0)
    {
        AppendAll(Folders, FPathTool::EditorLocalizationPaths());
        AppendAll(Folders, GetToolTipLocalizationFolders());
        // With the switch off, the property-name folders are not dropped but set aside. They then
        // join the native pass alone, and no translated property names are loaded.
        AppendAll(ShouldLoadLocalizedPropertyNames() ? Folders : SetAside, FPathTool::PropertyNameLocalizationPaths());
    }
    if ((LoadFlags & LocResLoadEngine) != 0)
        AppendAll(Folders, FPathTool::EngineLocalizationPaths());
    // Without the native flag this list stays empty and the first pass of MergeLocResFolders does
    // nothing.
    TArray<FWideString> NativeFolders;
    if ((LoadFlags & LocResLoadNative) != 0)
    {
        // The native pass starts from the same folders in the same order; the folders set aside
        // come last and so lose ties. The test below keeps a folder from being merged twice when
        // its path differs only in case.
        NativeFolders = Folders;
        for (const FWideString& Folder : SetAside)
        {
            if (!NativeFolders.ContainsIgnoreCase(Folder))
                NativeFolders.Add(Folder);
        }
    }
    MergeLocResFolders(Folders, NativeFolders, PrioritizedCultures, GetDisabledLocalizationTargets(), GetPriority(),
                       Native, Localized);
}
