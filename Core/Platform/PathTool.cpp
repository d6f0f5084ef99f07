/// \file The path algebra and the engine directory layout.
#include "Core/Platform/PathTool.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/AppState.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Platform/PlatformProcess.h"

#include <atomic>
#include <mutex>
#include <new>

namespace
{
bool IsSeparator(char16_t Unit)
{
    return Unit == u'/' || Unit == u'\\';
}

bool IsAsciiLetter(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

FWideString Mid(const FWideString& Text, int32 Start, int32 Count)
{
    return Count > 0 ? FWideString(Count, *Text + Start) : FWideString();
}

bool StartsWithNoCase(const FWideString& Text, const FWideString& Prefix)
{
    return Prefix.Len() <= Text.Len() && FWideString::EqualsIgnoreCase(*Text, Prefix.Len(), *Prefix, Prefix.Len());
}

bool StartsWith(const FWideString& Text, const char16_t* Prefix)
{
    const int32 Length = WideTextLength(Prefix);
    return Length <= Text.Len() && FWideString::EqualsCaseSensitive(*Text, Length, Prefix, Length);
}

FWideString WithSlashes(const FWideString& Path)
{
    return Path.ReplaceAll(u"\\", u"/");
}

const char16_t* CommandLineOrEmpty()
{
    return FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
}

FWideString Append(const FWideString& Base, const char16_t* Tail)
{
    FWideString Result = Base;
    Result += Tail;
    return Result;
}

// One value computed once, also when several threads ask first.
struct FCachedString
{
    std::once_flag Once;
    FWideString Value;

    template <typename ComputeType> const FWideString& Get(ComputeType&& Compute)
    {
        std::call_once(Once, [&] { Value = Compute(); });
        return Value;
    }
};

struct FLocalizationList
{
    std::mutex Lock;
    bool bComputed = false;
    TArray<FWideString> Paths;
};

struct FPathCache
{
    FCachedString EngineDir;
    FCachedString ProjectSavedDir;
    FCachedString EngineSavedDir;
    FCachedString GeneratedConfigDir;
    FCachedString RootRelativeToBase;
    FCachedString UserDirOverride;
    std::once_flag SaveToUserDirOnce;
    bool bSaveToUserDir = false;
    FLocalizationList Engine;
    FLocalizationList Editor;
    FLocalizationList PropertyNames;
    FLocalizationList Game;
    FLocalizationList ToolTips;
};

// In static storage and never destroyed by a static destructor (paths may be asked for while statics are torn
// down); the library shutdown releases its contents, and a later request builds it afresh.
std::mutex GPathCacheLock;
std::atomic<FPathCache*> GPathCache{nullptr};
alignas(FPathCache) unsigned char GPathCacheStorage[sizeof(FPathCache)];

FPathCache& GetPathCache()
{
    if (FPathCache* Cache = GPathCache.load(std::memory_order_acquire))
        return *Cache;
    std::lock_guard<std::mutex> Guard(GPathCacheLock);
    FPathCache* Cache = GPathCache.load(std::memory_order_relaxed);
    if (Cache == nullptr)
    {
        Cache = ::new (static_cast<void*>(GPathCacheStorage)) FPathCache();
        GPathCache.store(Cache, std::memory_order_release);
    }
    return *Cache;
}

// The configuration's value once it is ready; false (Out untouched) before.
bool ReadConfiguredArray(const char16_t* Key, TArray<FWideString>& Out)
{
    return ReadConfigArray(u"Internationalization", Key, Out);
}

TArray<FWideString> ReadLocalizationList(FLocalizationList& List, const char16_t* Key, const char16_t* Default,
                                         bool bPathsCategory, const char16_t* Warning)
{
    std::lock_guard<std::mutex> Guard(List.Lock);
    if (!List.bComputed)
    {
        TArray<FWideString> Read;
        if (ReadConfiguredArray(Key, Read))
        {
            List.Paths = std::move(Read);
            if (List.Paths.IsEmpty())
            {
                if (bPathsCategory)
                    TAV_LOG(LogPaths, Warning, u"%s", Warning);
                else
                    TAV_LOG(LogInit, Warning, u"%s", Warning);
            }
            List.bComputed = true;
        }
        else if (Default && !List.Paths.Contains(FWideString(Default)))
        {
            List.Paths.Add(FWideString(Default));
        }
    }
    return List.Paths;
}
} // namespace

void FPathTool::ReleasePathCache()
{
    std::lock_guard<std::mutex> Guard(GPathCacheLock);
    if (FPathCache* Cache = GPathCache.exchange(nullptr, std::memory_order_acq_rel))
        Cache->~FPathCache();
}

FWideString FPathTool::LeafName(const FWideString& Path)
{
    const char16_t* Text = *Path;
    int32 End = Path.Len();
    while (End > 0 && IsSeparator(Text[End - 1]))
        --End;
    int32 Start = Path.Len();
    while (Start > 0 && !IsSeparator(Text[Start - 1]))
        --Start;
    return Start > End ? FWideString() : Mid(Path, Start, End - Start);
}

FWideString FPathTool::LeafNameFromTemp(FWideString&& Path)
{
    FWideString Leaf = LeafName(Path);
    Path = std::move(Leaf);
    return std::move(Path);
}

FWideString FPathTool::BaseName(const FWideString& Path, bool bRemoveDirectory)
{
    FWideString Text = bRemoveDirectory ? LeafName(Path) : Path;
    const int32 Dot = Text.FindLastChar(u'.');
    if (Dot < 0)
        return Text;
    if (!bRemoveDirectory)
    {
        for (int32 Index = Dot + 1; Index < Text.Len(); ++Index)
        {
            if (IsSeparator(Text[Index]))
                return Text;
        }
    }
    return Mid(Text, 0, Dot);
}

FWideString FPathTool::BaseNameFromTemp(FWideString&& Path)
{
    FWideString Base = BaseName(Path, true);
    Path = std::move(Base);
    return std::move(Path);
}

FWideString FPathTool::ParentPath(const FWideString& Path)
{
    int32 Index = Path.Len();
    while (Index > 0 && !IsSeparator(Path[Index - 1]))
        --Index;
    return Index > 0 ? Mid(Path, 0, Index - 1) : FWideString();
}

FWideString FPathTool::ParentPathFromTemp(FWideString&& Path)
{
    int32 Index = Path.Len();
    while (Index > 0 && !IsSeparator(Path[Index - 1]))
        --Index;
    Path.SetLength(Index > 0 ? Index : 1);
    return std::move(Path);
}

FWideString FPathTool::Extension(const FWideString& Path, bool bIncludeDot)
{
    const FWideString Leaf = LeafName(Path);
    const int32 Dot = Leaf.FindLastChar(u'.');
    if (Dot == IndexNone)
        return FWideString();
    const int32 Start = bIncludeDot ? Dot : Dot + 1;
    return Mid(Leaf, Start, Leaf.Len() - Start);
}

bool FPathTool::IsRelative(const char16_t* Path)
{
    if (!Path || !*Path)
        return true;
    if (Path[0] == u'/')
        return false;
    if (Path[1] == 0)
        return true;
    if (Path[0] == u'\\' && Path[1] == u'\\')
        return false;
    return !(Path[1] == u':' && IsAsciiLetter(Path[0]));
}

bool FPathTool::IsRelative(const FWideString& Path)
{
    return IsRelative(*Path);
}

void FPathTool::NormalizeDirectoryName(FWideString& Path)
{
    Path.ReplaceAllInPlace(u"\\", u"/");
    const int32 Length = Path.Len();
    // "/" alone is the file-system root here, so it stays (dropping it would name the current directory).
    if (Length >= 2 && Path[Length - 1] == u'/' && Path[Length - 2] != u'/' && Path[Length - 2] != u':')
        Path.SetLength(Length);
}

bool FPathTool::CollapseRelativeDirectories(FWideString& Path)
{
    while (!Path.IsEmpty())
    {
        if (StartsWith(Path, u"..") || StartsWith(Path, u"/.."))
            return false;

        const char16_t* Text = *Path;
        const int32 Length = Path.Len();
        int32 Climb = IndexNone;
        for (int32 From = 0;;)
        {
            const int32 Found = Path.IndexOf(u"/..", ESearchCase::CaseSensitive, ESearchDir::FromStart, From);
            if (Found == IndexNone)
                break;
            if (Found + 3 == Length || Text[Found + 3] == u'/')
            {
                Climb = Found;
                break;
            }
            From = Found + 3;
            if (From >= Length)
                break;
        }
        if (Climb == IndexNone)
            break;

        int32 Start = 0;
        for (int32 Index = Climb - 2; Index >= 0; --Index)
        {
            if (Text[Index] == u'/' && !(Text[Index + 1] == u'.' && Text[Index + 2] == u'/'))
            {
                Start = Index;
                break;
            }
        }
        for (int32 Index = Start; Index < Climb; ++Index)
        {
            if (Text[Index] == u':')
                return false;
        }
        Path.RemoveAt(Start, Climb + 3 - Start, false);
    }

    // Only "./" components go: on this platform a name may end with a dot ("v1./x" is not "v1/x").
    FWideString Result;
    Result.Reserve(Path.Len());
    const char16_t* Text = *Path;
    for (int32 Index = 0; Index < Path.Len(); ++Index)
    {
        const bool bComponentStart = Index == 0 || Text[Index - 1] == u'/';
        if (bComponentStart && Text[Index] == u'.' && Index + 1 < Path.Len() && Text[Index + 1] == u'/')
        {
            ++Index;
            continue;
        }
        Result.AppendChar(Text[Index]);
    }
    if (Result.Len() != Path.Len())
        Path = std::move(Result);
    return true;
}

void FPathTool::RemoveDuplicateSlashes(FWideString& Path)
{
    const int32 First = Path.IndexOf(u"//");
    if (First == IndexNone)
        return;
    FWideString Result = Mid(Path, 0, First);
    const char16_t* Text = *Path;
    for (int32 Index = First; Index < Path.Len(); ++Index)
    {
        if (Text[Index] == u'/' && Index > 0 && Text[Index - 1] == u'/')
            continue;
        Result.AppendChar(Text[Index]);
    }
    Path = std::move(Result);
}

FWideString FPathTool::ToFullPathFrom(const FWideString& Base, const FWideString& Path)
{
    FWideString Result;
    if (IsRelative(Path))
    {
        Result = Base;
        Result.AppendPath(*Path, Path.Len());
    }
    else
    {
        Result = Path;
    }
    Result.ReplaceAllInPlace(u"\\", u"/");
    CollapseRelativeDirectories(Result);
    if (Result.IsEmpty())
        Result = u"/";
    return Result;
}

FWideString FPathTool::ToFullPath(const FWideString& Path)
{
    return ToFullPathFrom(FWideString(FPlatformProcess::GetBaseDirectory()), Path);
}

bool FPathTool::MakeRelativeTo(FWideString& Path, const FWideString& RelativeTo)
{
    const FWideString Target = ToFullPath(Path);
    const FWideString From = ParentPathFromTemp(ToFullPath(RelativeTo));
    TArray<FWideString> TargetParts;
    TArray<FWideString> FromParts;
    Target.SplitToArray(TargetParts, u"/", true);
    From.SplitToArray(FromParts, u"/", true);

    auto IsDrive = [](const FWideString& Part) { return Part.Len() >= 2 && Part[1] == u':'; };
    if (!TargetParts.IsEmpty() && !FromParts.IsEmpty() && IsDrive(TargetParts[0]) && IsDrive(FromParts[0]) &&
        ToLowerAscii(TargetParts[0][0]) != ToLowerAscii(FromParts[0][0]))
        return false;

    int32 Common = 0;
    while (Common < TargetParts.Num() && Common < FromParts.Num() &&
           TargetParts[Common].EqualsIgnoreCase(FromParts[Common]))
        ++Common;
    FWideString Result;
    for (int32 Index = Common; Index < FromParts.Num(); ++Index)
        Result += u"../";
    for (int32 Index = Common; Index < TargetParts.Num(); ++Index)
    {
        if (Index > Common)
            Result += u"/";
        Result += TargetParts[Index];
    }
    Path = std::move(Result);
    return true;
}

void FPathTool::ToStandardPath(FWideString& Path)
{
    if (Path.IsEmpty())
    {
        Path = FPlatformProcess::GetBaseDirectory();
        if (Path.IsEmpty())
            return;
    }
    const FWideString Slashed = WithSlashes(Path);
    const FWideString Root = FPlatformDirs::RootDir();
    // Drive-letter paths compare the root without regard to case; other paths as the file system does, exactly.
    const auto StartsWithRoot = [&Root](const FWideString& Text)
    {
        const bool bDrive = Text.Len() >= 2 && Text[1] == u':';
        return bDrive ? StartsWithNoCase(Text, Root) : StartsWith(Text, *Root);
    };
    if (StartsWith(Path, u"\\\\") || (Path.Len() >= 2 && Path[1] == u':' && !StartsWithRoot(Slashed)) ||
        (StartsWith(Slashed, u"/") && !StartsWithRoot(Slashed)))
        return;
    FWideString Full = ToFullPath(Slashed);
    RemoveDuplicateSlashes(Full);
    // Only the leading root is replaced: a root of "/" must not touch the path's other separators.
    if (!Root.IsEmpty() && StartsWithRoot(Full))
        Full = RootRelativeToBase() + FWideString(Full.Len() - Root.Len(), *Full + Root.Len());
    Path = std::move(Full);
}

FWideString FPathTool::RootRelativeToBase()
{
    return GetPathCache().RootRelativeToBase.Get(
        []
        {
            FWideString Root = FPlatformDirs::RootDir();
            MakeRelativeTo(Root, FWideString(FPlatformProcess::GetBaseDirectory()));
            if (Root.IsEmpty() || !IsSeparator(Root[Root.Len() - 1]))
                Root += u"/";
            return Root;
        });
}

FWideString FPathTool::CombineMany(const FWideString* Parts, int32 Count)
{
    if (!Parts || Count <= 0)
        return FWideString();
    FWideString Result = Parts[0];
    for (int32 Index = 1; Index < Count; ++Index)
        Result.AppendPath(*Parts[Index], Parts[Index].Len());
    return Result;
}

bool FPathTool::IsUnderDirectory(const FWideString& Path, const FWideString& Directory)
{
    const FWideString FullPath = ToFullPath(Path);
    FWideString FullDirectory = ToFullPath(Directory);
    if (!FullDirectory.IsEmpty() && FullDirectory[FullDirectory.Len() - 1] == u'/')
        FullDirectory.SetLength(FullDirectory.Len());
    if (!StartsWithNoCase(FullPath, FullDirectory))
        return false;
    return FullPath.Len() == FullDirectory.Len() || FullPath[FullDirectory.Len()] == u'/';
}

bool FPathTool::ShouldSaveToUserDir()
{
    FPathCache& Cache = GetPathCache();
    std::call_once(Cache.SaveToUserDirOnce,
                   [&]
                   {
                       Cache.bSaveToUserDir = FAppState::IsInstalled() ||
                                              FTokenParse::HasSwitch(CommandLineOrEmpty(), u"SaveToUserDir") ||
                                              !UserDirOverride().IsEmpty();
                   });
    return Cache.bSaveToUserDir;
}

FWideString FPathTool::UserDirOverride()
{
    return GetPathCache().UserDirOverride.Get(
        []
        {
            FWideString Value;
            if (!FTokenParse::ReadValue(CommandLineOrEmpty(), u"UserDir=", Value) || Value.IsEmpty())
                return FWideString();
            Value.ReplaceAllInPlace(u"\\", u"/");
            if (IsRelative(Value))
                Value = Append(FPlatformDirs::ProjectDir(), *Value);
            if (Value[Value.Len() - 1] != u'/')
                Value += u"/";
            return Value;
        });
}

FWideString FPathTool::EngineDir()
{
    return GetPathCache().EngineDir.Get(
        []
        {
            FWideString Dir;
            FPlatformDirs::ComputeEngineDir(Dir);
            return Dir;
        });
}

FWideString FPathTool::EngineUserDir()
{
    if (ShouldSaveToUserDir() || FAppState::IsEngineInstalled())
    {
        // The build version's major and minor numbers.
        const FWideString Parts[] = {FPlatformProcess::GetUserDirectory(), FWideString(u"AmbralEngine"),
                                     FWideString::Sprintf(u"%u.%u", 4u, 28u)};
        return Append(CombineMany(Parts, 3), u"/");
    }
    return EngineDir();
}

FWideString FPathTool::EngineConfigDir()
{
    return Append(EngineDir(), u"Config/");
}

FWideString FPathTool::EnginePlatformsDir()
{
    return Append(EngineDir(), u"Platforms/");
}

FWideString FPathTool::EngineSavedDir()
{
    return GetPathCache().EngineSavedDir.Get(
        [] { return SavedDirWithSuffix(EngineUserDir(), u"-enginesaveddirsuffix="); });
}

FWideString FPathTool::ProjectDir()
{
    return FPlatformDirs::ProjectDir();
}

FWideString FPathTool::ProjectUserDir()
{
    FWideString Override = UserDirOverride();
    if (!Override.IsEmpty())
        return Override;
    if (ShouldSaveToUserDir())
    {
        const FWideString Parts[] = {FPlatformProcess::GetUserDirectory(), FWideString(ProgramName)};
        return Append(CombineMany(Parts, 2), u"/");
    }
    return ProjectDir();
}

FWideString FPathTool::ProjectContentDir()
{
    return Append(ProjectDir(), u"Content/");
}

FWideString FPathTool::ProjectConfigDir()
{
    return Append(ProjectDir(), u"Config/");
}

FWideString FPathTool::ProjectSavedDir()
{
    return GetPathCache().ProjectSavedDir.Get([] { return SavedDirWithSuffix(ProjectUserDir(), u"-saveddirsuffix="); });
}

FWideString FPathTool::GeneratedConfigDir()
{
    return GetPathCache().GeneratedConfigDir.Get([] { return Append(ProjectSavedDir(), u"Config/"); });
}

FWideString FPathTool::ProjectLogDir()
{
    return Append(ProjectSavedDir(), u"Logs/");
}

FWideString FPathTool::SavedDirWithSuffix(const FWideString& Base, const char16_t* SwitchKey)
{
    FWideString Result = Append(Base, u"Saved");
    FWideString Value;
    if (FTokenParse::ReadValue(CommandLineOrEmpty(), SwitchKey, Value))
    {
        FWideString Kept;
        for (int32 Index = 0; Index < Value.Len(); ++Index)
        {
            const char16_t Unit = Value[Index];
            if (Unit == u'_' || IsAsciiLetter(Unit) || (Unit >= u'0' && Unit <= u'9'))
                Kept.AppendChar(Unit);
        }
        if (!Kept.IsEmpty())
        {
            Result += u"_";
            Result += Kept;
        }
    }
    Result += u"/";
    return Result;
}

TArray<FWideString> FPathTool::EngineLocalizationPaths()
{
    return ReadLocalizationList(GetPathCache().Engine, u"LocalizationPaths",
                                u"../../../Engine/Content/Localization/Engine", false,
                                u"No paths for engine localization data were specifed in the engine configuration.");
}

TArray<FWideString> FPathTool::EditorLocalizationPaths()
{
    return ReadLocalizationList(GetPathCache().Editor, u"LocalizationPaths",
                                u"../../../Engine/Content/Localization/Editor", false,
                                u"No paths for editor localization data were specifed in the editor configuration.");
}

TArray<FWideString> FPathTool::PropertyNameLocalizationPaths()
{
    return ReadLocalizationList(
        GetPathCache().PropertyNames, u"PropertyNameLocalizationPaths",
        u"../../../Engine/Content/Localization/PropertyNames", false,
        u"No paths for property name localization data were specifed in the editor configuration.");
}

TArray<FWideString> FPathTool::ToolTipLocalizationPaths()
{
    return ReadLocalizationList(GetPathCache().ToolTips, u"ToolTipLocalizationPaths",
                                u"../../../Engine/Content/Localization/ToolTips", false,
                                u"No paths for tooltips localization data were specifed in the editor configuration.");
}

TArray<FWideString> FPathTool::GameLocalizationPaths()
{
    return ReadLocalizationList(GetPathCache().Game, u"LocalizationPaths", nullptr, true,
                                u"No paths for game localization data were specifed in the game configuration.");
}
