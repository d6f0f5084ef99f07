/// \file The Mods client's two lists: the installed mods read from the store launcher's ".item" manifests, and the
/// mods the backend offers for the sandbox, fetched page by page with the "GetAllMods" GraphQL request.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "tav_result.h"

class FVaveRazidPlatform;
class FWindowsFileServices;

namespace Vell::Tarnwick
{
class FModSdkSettings;

// One cached mod. Installed mods have an empty OfferId.
struct FModRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Namespace;
    FWideString ItemId;
    FWideString ArtifactId;
    FWideString OfferId;
    FWideString Title;
    FWideString Version;
};

// One launcher manifest as read from a ".item" file; every key is required.
struct FAppManifest
{
    FWideString AppName;
    FWideString CatalogItemId;
    FWideString CatalogNamespace;
    FWideString InstallLocation;
    bool bIsIncompleteInstall = false;
    FWideString DisplayName;
    FWideString AppVersionString;
    TArray<FWideString> AppCategories;
};

// Mods asked for per page, and the platform name the request names.
inline constexpr int32 ModsPageSize = 1000;

// True when Value is an object holding every key of the manifest with its kind.
bool ReadAppManifestJson(const FJsonVariant& Value, FAppManifest& Out);
// True when the file was read, decoded (UTF-16 by its byte-order mark, else UTF-8), parsed and fully read.
bool LoadAppManifestFile(FWindowsFileServices& Files, const FWideString& Path, FAppManifest& Out);
// Whether a manifest's location (already with "/" separators) holds the game: a caseless prefix of the game's
// path that ends at a "/" of it (or at its end), so "/games/foo" does not hold "/games/foobar/game".
bool IsGameUnderLocation(const FWideString& GamePath, const FWideString& Location);
// The installed mods of the game in the settings' manifest directory, in the directory's order.
TAV_EResult ReadInstalledMods(FWindowsFileServices* Files, const FModSdkSettings& Settings, const FWideString& GamePath,
                              TArray<FModRecord>& Out);

// One page as the request task hands it on.
struct FAllModsPage
{
    TAV_BITWISE_RELOCATABLE;
    TAV_EResult ResultCode = TAV_Success;
    int32 Page = 0;
    int32 Total = 0;
    TArray<FModRecord> Elements;
};

// The request text of one page; every variable is written by the JSON writer.
FWideString BuildAllModsRequestBody(const FWideString& SandboxId, int32 Page);
// Reads the answer's "data" object: TAV_Success with the page, else TAV_UnrecognizedResponse and no elements.
TAV_EResult ParseAllModsResponse(const FJsonVariant& Data, int32& OutPage, TArray<FModRecord>& OutElements,
                                 int32& OutTotal);

// One page of all available mods. Filed as a basic-authenticated task; it sends no "Authorization" of its own. An
// interim retry reaches the completion early through the callback queue; the task keeps running.
class FAllAvailableModsRequestTask final
    : public TKeyedTask<TWebOperationTask<FAllModsPage, ESendForm::NoAuthorization>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FAllModsPage, ESendForm::NoAuthorization>, FWideString>;

    FAllAvailableModsRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner, const FWideString& ClientAuthorization,
                                 const FWideString& SandboxId, int32 Page, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"AllAvailableModsRequestTask"; }
    void OnRequestComplete(TWebResult<FJsonObjectPointer>& Outcome);
    const FWideString& GetBody() const { return Body; }

private:
    FWideString Body;
};
} // namespace Vell::Tarnwick
