/// \file FPathTool: the algebra of "/"-separated paths and the engine's directory layout.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// Static path operations. The string operations are pure, touch no file system and may run on any thread; "\" is
// accepted on input and the builders write "/" only. The directory getters read the stored command line, the base
// and root directories and the installed states; each cached value is computed once (also under concurrent first
// calls) and then kept for the life of the process. Only CollapseRelativeDirectories and MakeRelativeTo fail, by
// returning false.
class FPathTool
{
public:
    // ---- String algebra -------------------------------------------------------------------------------------------
    static FWideString LeafName(const FWideString& Path);
    static FWideString LeafNameFromTemp(FWideString&& Path);
    // The path without its extension (cut at the last "."), and without its directory when bRemoveDirectory.
    // With the directory kept, a "." that a separator follows is no extension.
    static FWideString BaseName(const FWideString& Path, bool bRemoveDirectory = true);
    static FWideString BaseNameFromTemp(FWideString&& Path);
    static FWideString ParentPath(const FWideString& Path);
    static FWideString ParentPathFromTemp(FWideString&& Path);
    static FWideString Extension(const FWideString& Path, bool bIncludeDot = false);
    // Absolute: begins with "/", or with two backslashes, or is a drive form "X:...".
    static bool IsRelative(const FWideString& Path);
    static bool IsRelative(const char16_t* Path);
    static void NormalizeDirectoryName(FWideString& Path);
    // False when the path climbs above its root (or over a drive); the path is then left partly collapsed.
    static bool CollapseRelativeDirectories(FWideString& Path);
    static void RemoveDuplicateSlashes(FWideString& Path);
    static FWideString ToFullPathFrom(const FWideString& Base, const FWideString& Path);
    static FWideString ToFullPath(const FWideString& Path);
    // False (path unchanged) when the two lie on different drives.
    static bool MakeRelativeTo(FWideString& Path, const FWideString& RelativeTo);
    static void ToStandardPath(FWideString& Path);
    static FWideString RootRelativeToBase();
    static FWideString CombineMany(const FWideString* Parts, int32 Count);
    static bool IsUnderDirectory(const FWideString& Path, const FWideString& Directory);

    // ---- Directory layout (each ends with "/") -----------------------------------------------------------------
    static bool ShouldSaveToUserDir();
    static FWideString EngineDir();
    static FWideString EngineUserDir();
    static FWideString EngineConfigDir();
    static FWideString EnginePlatformsDir();
    static FWideString EngineSavedDir();
    static FWideString ProjectDir();
    static FWideString ProjectUserDir();
    static FWideString ProjectContentDir();
    static FWideString ProjectConfigDir();
    static FWideString ProjectSavedDir();
    static FWideString GeneratedConfigDir();
    static FWideString ProjectLogDir();
    // Base + "Saved", then "_" and the value of SwitchKey on the command line cut to [_0-9A-Za-z], then "/".
    static FWideString SavedDirWithSuffix(const FWideString& Base, const char16_t* SwitchKey);

    // Localization search paths from section "Internationalization" of the configuration; while it is not ready
    // the built-in default is returned and the configuration is asked again next time.
    static TArray<FWideString> EngineLocalizationPaths();
    static TArray<FWideString> EditorLocalizationPaths();
    static TArray<FWideString> PropertyNameLocalizationPaths();
    static TArray<FWideString> GameLocalizationPaths();
    // The tooltip folders: the default folder until the configuration is ready, then the configured list, read once.
    static TArray<FWideString> ToolTipLocalizationPaths();

    // The value of "UserDir=" with a trailing "/", a relative value taken under the project directory; empty
    // when the option is absent.
    static FWideString UserDirOverride();

    // Library shutdown: releases the cache of computed directories and paths; a later request computes them again.
    static void ReleasePathCache();
};
