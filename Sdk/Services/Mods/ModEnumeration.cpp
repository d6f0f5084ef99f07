/// \file The installed mods from the launcher's manifests, and one page of all available mods: its request text,
/// its task and the reading of its answer.
#include "Sdk/Services/Mods/ModEnumeration.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileContents.h"
#include "Core/Platform/PhysicalFileLayer.h"
#include "Core/Serialization/Archive.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/Mods/ModSdkOperations.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/Mods/ModsWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
// Builds mod lists from two sources: manifest files on disk, read synchronously, and a paged web
// query run as a task. Installed mods are found by collecting manifests, parsing each and keeping
// complete ones in the mods category whose install location contains the running game. For
// available mods, the task builds its request body on construction, sends it from Execute and
// parses the answer in OnRequestComplete. Both paths fill the same FModRecord, but a bad manifest
// is skipped while a bad web element rejects its whole page.
constexpr int64 MaxManifestBytes = 16 << 20;

// The variable names must match the members set in BuildAllModsRequestBody, and the selected
// fields must cover what ParseAllModsResponse and ReadModElement require. Dropping one field here
// makes every non-empty page fail to parse.
constexpr const char16_t* AllModsQuery =
    u"query mods($sandboxId: String!, $MaxAvailableMods: Int, $StartingPage: Int, $PlatformName: String!){Mod{sandbox("
    u"sandboxId:$sandboxId){product{mods(params:{count:$MaxAvailableMods start:$StartingPage platform:$PlatformName})"
    u"{paging{total count start} elements{title namespace itemId artifactId offerId modVersion}}}}}}";

bool ReadManifestText(const FJsonVariant& Value, const char16_t* Key, FWideString& Out)
{
    return Value.GetMember(Key).TryGetString(Out);
}

// A JSON boolean, or a number (non-zero meaning true).
bool ReadManifestFlag(const FJsonVariant& Value, const char16_t* Key, bool& Out)
{
    // The kind is tested before converting, so a string such as "true" is refused whatever
    // TryGetBool itself would accept.
    const FJsonVariant& Member = Value.GetMember(Key);
    if (Member.GetKind() != EJsonValueKind::Bool && !Member.GetNumber())
        return false;
    return Member.TryGetBool(Out);
}

bool ReadManifestTexts(const FJsonVariant& Value, const char16_t* Key, TArray<FWideString>& Out)
{
    const FJsonElementArray* Elements = Value.GetMember(Key).GetArray();
    if (!Elements)
        return false;
    // A non-string element fails the read after earlier ones were added, so Out is meaningful only
    // when true is returned.
    Out.Reset();
    for (const FJsonVariant& Element : *Elements)
    {
        FWideString Text;
        if (!Element.TryGetString(Text))
            return false;
        Out.Add(std::move(Text));
    }
    return true;
}

// Keeps the full path of every file (not directory) whose name ends in ".item", caselessly.
class FItemFileCollector final : public FDirectoryVisitor
{
public:
    explicit FItemFileCollector(TArray<FWideString>& InPaths) : Paths(InPaths) {}
    bool Visit(const FWideString& Path, bool bIsDirectory) override
    {
        // The extension is five characters long, hence the length test. Directories are passed
        // over even when their name ends the same way.
        if (!bIsDirectory && Path.Len() >= 5 && Path.EndsWith(FWideString(u".item"), ESearchCase::IgnoreCase))
            Paths.Add(Path);
        return true;
    }

private:
    TArray<FWideString>& Paths;
};

// An integer member of the paging object: a JSON number, or a boolean as 0 or 1.
bool ReadPagingNumber(const FJsonVariant& Paging, const char16_t* Key, int32& Out)
{
    const FJsonVariant& Member = Paging.GetMember(Key);
    if (Member.GetKind() != EJsonValueKind::Bool && !Member.GetNumber())
        return false;
    return Member.TryGetInt32(Out);
}

// All six strings are required. The reads stop at the first failure and may leave Out partly
// filled, so the caller must drop the record on false.
bool ReadModElement(const FJsonVariant& Element, FModRecord& Out)
{
    return Element.IsObject() && Element.GetMember(u"title").TryGetString(Out.Title) &&
           Element.GetMember(u"namespace").TryGetString(Out.Namespace) &&
           Element.GetMember(u"itemId").TryGetString(Out.ItemId) &&
           Element.GetMember(u"artifactId").TryGetString(Out.ArtifactId) &&
           Element.GetMember(u"offerId").TryGetString(Out.OfferId) &&
           Element.GetMember(u"modVersion").TryGetString(Out.Version);
}
} // namespace

// ---- Installed mods -----------------------------------------------------------------------------------------------

bool ReadAppManifestJson(const FJsonVariant& Value, FAppManifest& Out)
{
    // Every member is required, so a manifest lacking just one, such as DisplayName, fails as a
    // whole. Out may be partly filled by then.
    return Value.IsObject() && ReadManifestText(Value, u"AppName", Out.AppName) &&
           ReadManifestText(Value, u"CatalogItemId", Out.CatalogItemId) &&
           ReadManifestText(Value, u"CatalogNamespace", Out.CatalogNamespace) &&
           ReadManifestText(Value, u"InstallLocation", Out.InstallLocation) &&
           ReadManifestFlag(Value, u"bIsIncompleteInstall", Out.bIsIncompleteInstall) &&
           ReadManifestText(Value, u"DisplayName", Out.DisplayName) &&
           ReadManifestText(Value, u"AppVersionString", Out.AppVersionString) &&
           ReadManifestTexts(Value, u"AppCategories", Out.AppCategories);
}

bool LoadAppManifestFile(FWindowsFileServices& Files, const FWideString& Path, FAppManifest& Out)
{
    const std::unique_ptr<FArchive> Reader = Files.OpenFileReader(Path);
    if (!Reader)
        return false;
    // A manifest is a few kilobytes; anything beyond the bound is not one, and would stall the game thread.
    const int64 Size = Reader->GetTotalSize();
    // The upper bound is 16 * 1,048,576 = 16,777,216 bytes, which also keeps the int32 cast below
    // lossless. Empty files are refused before anything is allocated.
    if (Size <= 0 || Size > MaxManifestBytes)
        return false;
    TArray<uint8> Bytes;
    Bytes.SetNum(int32(Size));
    if (!Files.ReadFromReader(Reader.get(), Bytes.GetData(), Size))
        return false;
    FWideString Text;
    FFileContents::BytesToString(Text, Bytes.GetData(), Size);
    FJsonVariant Value;
    return FJsonVariant::ParseWideText(Text, Value) && ReadAppManifestJson(Value, Out);
}

bool IsGameUnderLocation(const FWideString& GamePath, const FWideString& Location)
{
    // A caseless prefix test that must end on a folder boundary. With location C:/Games/Foo, the
    // path C:/Games/Foo/Bin matches, but C:/Games/Foobar doesn't, since the character after the
    // prefix is b. An empty location would be a prefix of everything and is refused.
    const int32 Length = Location.Len();
    if (Length == 0 || GamePath.Len() < Length || !FWideString::EqualsIgnoreCase(*GamePath, Length, *Location, Length))
        return false;
    // The order matters: GamePath[Length] is read only once the lengths are known to differ, which
    // keeps the index inside the path.
    return Location[Length - 1] == u'/' || GamePath.Len() == Length || GamePath[Length] == u'/';
}

TAV_EResult ReadInstalledMods(FWindowsFileServices* Files, const FModSdkSettings& Settings, const FWideString& GamePath,
                              TArray<FModRecord>& Out)
{
    if (!Files)
    {
        TAV_LOG(LogTAVMods, Error, u"No filesystem, can't get Manifest metadata location.");
        return TAV_Mods_CannotGetManifestLocation;
    }
    FWideString Directory;
    if (!Settings.GetMetadataDir(Directory))
    {
        TAV_LOG(LogTAVMods, Error, u"Can't get Manifest metadata location.");
        return TAV_Mods_CannotGetManifestLocation;
    }
    TArray<FWideString> Paths;
    FItemFileCollector Collector(Paths);
    // If no manifest is collected, the loop below does nothing and the result is an empty list
    // with TAV_Success.
    Files->VisitDirectory(Directory, Collector);

    Out.Reset();
    for (const FWideString& Path : Paths)
    {
        FAppManifest Manifest;
        // An unreadable or half-installed manifest drops only its own entry, so one damaged file
        // doesn't hide the other mods.
        if (!LoadAppManifestFile(*Files, Path, Manifest) || Manifest.bIsIncompleteInstall)
            continue;
        FWideString Location = Manifest.InstallLocation;
        // Only the manifest's location is converted to forward slashes. GamePath is compared as
        // given, so the caller must pass it with forward slashes.
        Location.ReplaceAllInPlace(u"\\", u"/");
        if (!IsGameUnderLocation(GamePath, Location))
            continue;
        bool bMod = false;
        for (const FWideString& Category : Manifest.AppCategories)
            bMod = bMod || Category.EqualsIgnoreCase(u"mods");
        if (!bMod)
            continue;
        // The values are positional and must follow the member order of FModRecord. The fourth
        // stays empty because nothing read from a manifest supplies it.
        Out.Add(FModRecord{std::move(Manifest.CatalogNamespace), std::move(Manifest.CatalogItemId),
                           std::move(Manifest.AppName), FWideString(), std::move(Manifest.DisplayName),
                           std::move(Manifest.AppVersionString)});
    }
    return TAV_Success;
}

// ---- All available mods -------------------------------------------------------------------------------------------

FWideString BuildAllModsRequestBody(const FWideString& SandboxId, int32 Page)
{
    FJsonVariant Variables = FJsonVariant::MakeObject(4);
    Variables.SetMember(u"sandboxId", FJsonVariant(SandboxId));
    Variables.SetMember(u"MaxAvailableMods", FJsonVariant(ModsPageSize));
    Variables.SetMember(u"StartingPage", FJsonVariant(Page));
    Variables.SetMember(u"PlatformName", FJsonVariant(u"Windows"));
    FJsonVariant Body = FJsonVariant::MakeObject(2);
    Body.SetMember(u"query", FJsonVariant(AllModsQuery));
    Body.SetMember(u"variables", std::move(Variables));
    return Body.ToJsonText();
}

TAV_EResult ParseAllModsResponse(const FJsonVariant& Data, int32& OutPage, TArray<FModRecord>& OutElements,
                                 int32& OutTotal)
{
    // Cleared first, so a failed parse leaves no records from an earlier page. OutPage and
    // OutTotal are written only on success.
    OutElements.Reset();
    const FJsonVariant& Mods = Data.GetMember(u"Mod").GetMember(u"sandbox").GetMember(u"product").GetMember(u"mods");
    const FJsonVariant& Paging = Mods.GetMember(u"paging");
    int32 Total = 0;
    int32 Count = 0;
    int32 Start = 0;
    const FJsonElementArray* Elements = Mods.GetMember(u"elements").GetArray();
    // Each level must be an object, so a null product is reported as TAV_UnrecognizedResponse and
    // not mistaken for an empty page. An empty elements array is accepted.
    if (!Data.GetMember(u"Mod").IsObject() || !Data.GetMember(u"Mod").GetMember(u"sandbox").IsObject() ||
        !Data.GetMember(u"Mod").GetMember(u"sandbox").GetMember(u"product").IsObject() || !Mods.IsObject() ||
        !Paging.IsObject() || !ReadPagingNumber(Paging, u"total", Total) ||
        !ReadPagingNumber(Paging, u"count", Count) || !ReadPagingNumber(Paging, u"start", Start) || !Elements)
        return TAV_UnrecognizedResponse;
    // Records are gathered locally, so when a later element is bad the caller doesn't receive the
    // earlier ones.
    TArray<FModRecord> Records;
    Records.Reserve(Elements->Num());
    for (const FJsonVariant& Element : *Elements)
    {
        FModRecord Record;
        if (!ReadModElement(Element, Record))
            return TAV_UnrecognizedResponse;
        Records.Add(std::move(Record));
    }
    OutTotal = Total;
    // Integer division turns an offset into a page index: start 40 with count 20 gives page 2. A
    // zero count gives page 0 and avoids dividing by zero.
    OutPage = Count == 0 ? 0 : Start / Count;
    OutElements = std::move(Records);
    return TAV_Success;
}

FAllAvailableModsRequestTask::FAllAvailableModsRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                           const FWideString& ClientAuthorization,
                                                           const FWideString& SandboxId, int32 Page,
                                                           FCompletion&& InCompletion)
    : FBase(ClientAuthorization, std::move(InOwner), std::move(InCompletion)),
      Body(BuildAllModsRequestBody(SandboxId, Page))
{
    // Until an outcome is stored, the task's result reads as a failure and can't be taken for an
    // empty success.
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FAllAvailableModsRequestTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FGetAllModsParams Params;
        Params.Body = Body;
        Request = ModsWebApi::GetAllMods(*Pinned, Params,
                                         ToTask<FAllAvailableModsRequestTask, FJsonObjectPointer>(GetWeakSelf()));
    }
    // Reached with no request both when the platform is gone and when GetAllMods returned none.
    // Either way OnRequestComplete can't be expected, so the task is marked failed here.
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FAllAvailableModsRequestTask::OnRequestComplete(TWebResult<FJsonObjectPointer>& Outcome)
{
    // When this returns true nothing is stored, so the task isn't given a final outcome by a
    // notice that a retry will follow.
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (!Outcome.IsValue())
    {
        StoreOutcome(FResult::FromResultCode(Outcome.GetResultCode()));
        return;
    }
    FAllModsPage Page;
    // A parse failure is carried in the page's own ResultCode inside a value result, whereas a
    // failed request above is stored as a bare code without a page. Readers of the result must
    // check both places.
    Page.ResultCode = ParseAllModsResponse(FJsonVariant(Outcome.GetValue()), Page.Page, Page.Elements, Page.Total);
    StoreOutcome(FResult(std::move(Page)));
}
} // namespace Vell::Tarnwick
