/// \file Localization targets and the LocRes text source: which target folders a request consults, which cultures
/// they hold, the native cultures of the game and the engine, the folder configuration (tooltip folders, the
/// property-name switch, chunked targets), and the order and priorities in which LocRes files are merged. A target
/// folder P named T holds P/T.locmeta, P/C/T.locres per culture C and P/Platforms/Windows/C/T.locres. Everything
/// runs on the caller's thread; the caches are filled on first use without a lock.
#pragma once

#include "Core/Internationalization/LocResources.h"

// Load flags of the text sources.
enum ELocResLoadFlags : int32
{
    LocResLoadNative = 0x1,
    LocResLoadEditor = 0x2,
    LocResLoadGame = 0x4,
    LocResLoadEngine = 0x8,
    LocResLoadAdditional = 0x10,
    LocResLoadGameOnly = 0x20,
};

class FLocResTextSource final : public FLocalizedTextSource
{
public:
    int32 GetPriority() const override { return 0; }
    bool NativeCultureOfCategory(int32 Category, FWideString& Out) override;
    void CollectCultureNames(int32 LoadFlags, THashSet<FWideString>& Out) override;
    void MergeResources(int32 LoadFlags, const TArray<FWideString>& PrioritizedCultures, FLocResTable& Native,
                        FLocResTable& Localized) override;

    // Nothing here adds chunk ids.
    TArray<int32> ChunkIds;
};

// The last path component without its extension (Game for .../Localization/Game).
FWideString LocalizationTargetName(const FWideString& Folder);
// "%s_locchunk%d", except that chunk ids 0 and -1 give the target itself.
FWideString MakeChunkedTargetName(const FWideString& Target, int32 ChunkId);
// The native culture of the first existing folder whose LocMeta file loads (even when empty), else empty.
FWideString FindNativeCultureInPaths(const TArray<FWideString>& Folders);
// Game (0) and engine (1) native cultures, each found once per process; empty for other categories.
FWideString GetCategoryNativeCulture(int32 Category);
FWideString GetGameNativeCulture();
// Culture folders (holding C/T.locres, "Platforms" never) under the folders, each name once (ASCII case
// ignored), in discovery order; each folder's entries are taken by name, ASCII case ignored.
TArray<FWideString> GatherLocalizedCultureNames(const TArray<FWideString>& Folders);
// "DisabledLocalizationTargets" of "Internationalization", read on the first call.
const TArray<FWideString>& GetDisabledLocalizationTargets();

// The tooltip folders (the path record's list).
TArray<FWideString> GetToolTipLocalizationFolders();
// "ShouldUseLocalizedPropertyNames" of "Internationalization" as a bool; read on every call, false without a value.
bool ShouldLoadLocalizedPropertyNames();
// "LocalizationTargetsToChunk" of the game configuration without the disabled targets; read on every call.
TArray<FWideString> GetChunkedLocalizationTargets();
// Targets without those Disabled names (ASCII case ignored), the others in their order.
TArray<FWideString> WithoutDisabledTargets(TArray<FWideString> Targets, const TArray<FWideString>& Disabled);

// The native and localized passes of a load over given folder lists, at the cultures' priorities minus
// SourcePriority; targets named in Disabled (ASCII case ignored) take part in neither pass.
void MergeLocResFolders(const TArray<FWideString>& LocalizedFolders, const TArray<FWideString>& NativeFolders,
                        const TArray<FWideString>& PrioritizedCultures, const TArray<FWideString>& Disabled,
                        int32 SourcePriority, FLocResTable& Native, FLocResTable& Localized);
