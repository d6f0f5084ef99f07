/// \file A game process that calls every built wrapper of one family (its last argument) through the shared library
/// with handles that are not live ones of that family: released (the family's own, once live), garbage values and
/// live handles of another family. Each call must give the null-handle answer and exactly its one report; the
/// sanitizer sees any dereference. Exit status 0 when every call passed.
///
/// The families whose handles only a logged-in user gets (details, modifications, request handles) are walked
/// against the local backend, with the arguments Tests/Scripts/run-with-local-backend.sh gives: SDKConfigUrl=<url>,
/// two demo accounts with their passwords and the title files' key, then the family. One handle of the family is
/// made there by the first account and released. A transaction comes from a checkout whose purchase page the headless
/// overlay host shows: the walk installs the host as its installer would (signed under a code-signing root of its own,
/// OverlayPath in the user's registry) and plays the page's steps through the host's control API.
#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Support/ExportNullPath.h"
#include "Support/GameLogin.h"
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"

#include "tav_sdk.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct FWalkCase
{
    const char* Export;
    const char* Family;
    bool (*Run)(TavNullPath::FContext&, void*);
};

const FWalkCase GWalkCases[] = {
#include "ExportBadHandleCases.inc"
};

// Never destroyed: the library logs from its own unload, after this file's statics are gone.
std::vector<std::string>& GWalkLines = *new std::vector<std::string>;
// The lines at Warning or above of the category the walk watches, beside them (the platform's own attempts to
// reach a backend log in theirs).
std::vector<std::string>& GWalkWarnings = *new std::vector<std::string>;
std::string& GWalkCategory = *new std::string;
void OnWalkLog(const TAV_LogRecord* Record)
{
    GWalkLines.push_back(Record->MessageText);
    if (Record->Level <= 300 && GWalkCategory == Record->CategoryName)
        GWalkWarnings.push_back(Record->MessageText);
}

// Handles of every family that a platform hands out without a backend, by family name.
std::map<std::string, void*> CollectHandles(TAV_HPlatform Platform, bool bServer)
{
    std::map<std::string, void*> Out;
    Out["Platform"] = Platform;
    Out["Metrics"] = TAV_Platform_GetMetricsInterface(Platform);
    Out["Auth"] = TAV_Platform_GetAuthInterface(Platform);
    Out["Connect"] = TAV_Platform_GetConnectInterface(Platform);
    Out["Ecom"] = TAV_Platform_GetEcomInterface(Platform);
    Out["Friends"] = TAV_Platform_GetFriendsInterface(Platform);
    Out["Presence"] = TAV_Platform_GetPresenceInterface(Platform);
    Out["Sessions"] = TAV_Platform_GetSessionsInterface(Platform);
    Out["Lobby"] = TAV_Platform_GetLobbyInterface(Platform);
    Out["UserInfo"] = TAV_Platform_GetUserInfoInterface(Platform);
    Out["P2P"] = TAV_Platform_GetP2PInterface(Platform);
    Out["PlayerDataStorage"] = TAV_Platform_GetPlayerDataStorageInterface(Platform);
    Out["TitleStorage"] = TAV_Platform_GetTitleStorageInterface(Platform);
    Out["Achievements"] = TAV_Platform_GetAchievementsInterface(Platform);
    Out["Stats"] = TAV_Platform_GetStatsInterface(Platform);
    Out["Leaderboards"] = TAV_Platform_GetLeaderboardsInterface(Platform);
    Out["ProgressionSnapshot"] = TAV_Platform_GetProgressionSnapshotInterface(Platform);
    Out["CustomInvites"] = TAV_Platform_GetCustomInvitesInterface(Platform);
    Out["IntegratedPlatform"] = TAV_Platform_GetIntegratedPlatformInterface(Platform);
    Out["UI"] = TAV_Platform_GetUIInterface(Platform);
    Out["Mods"] = TAV_Platform_GetModsInterface(Platform);
    Out["AntiCheatServer"] = TAV_Platform_GetAntiCheatServerInterface(Platform);
    Out["Reports"] = TAV_Platform_GetReportsInterface(Platform);
    Out["Sanctions"] = TAV_Platform_GetSanctionsInterface(Platform);
    Out["ZIM"] = TAV_Platform_GetZIMInterface(Platform);
    Out["RTCAdmin"] = TAV_Platform_GetRTCAdminInterface(Platform);
    Out["RTC"] = TAV_Platform_GetRTCInterface(Platform);
    if (Out["RTC"])
    {
        Out["RTCData"] = TAV_RTC_GetDataInterface(static_cast<TAV_HRTC>(Out["RTC"]));
        Out["RTCVideo"] = TAV_RTC_GetVideoInterface(static_cast<TAV_HRTC>(Out["RTC"]));
        Out["RTCAudio"] = TAV_RTC_GetAudioInterface(static_cast<TAV_HRTC>(Out["RTC"]));
    }
    // Only with a protection runtime in the process (the walk of its own family loads the test one).
    if (TAV_HAntiCheatClient AntiCheatClient = TAV_Platform_GetAntiCheatClientInterface(Platform))
        Out["AntiCheatClient"] = AntiCheatClient;
    const TAV_Lobby_CreateLobbySearchOptions LobbySearch{1, 10};
    TAV_HLobbySearch Search = nullptr;
    if (TAV_Lobby_CreateLobbySearch(static_cast<TAV_HLobby>(Out["Lobby"]), &LobbySearch, &Search) == TAV_Success)
        Out["LobbySearch"] = Search;
    const TAV_Sessions_CreateSessionSearchOptions SessionSearch{1, 10};
    TAV_HSessionSearch Sessions = nullptr;
    if (TAV_Sessions_CreateSessionSearch(static_cast<TAV_HSessions>(Out["Sessions"]), &SessionSearch, &Sessions) ==
        TAV_Success)
        Out["SessionSearch"] = Sessions;
    if (bServer)
    {
        TAV_Sessions_CreateSessionModificationOptions Modification{};
        Modification.ApiVersion = 1;
        Modification.SessionName = "walk";
        Modification.BucketId = "bucket";
        Modification.MaxPlayers = 4;
        TAV_HSessionModification Made = nullptr;
        if (TAV_Sessions_CreateSessionModification(static_cast<TAV_HSessions>(Out["Sessions"]), &Modification, &Made) ==
            TAV_Success)
            Out["SessionModification"] = Made;
    }
    const TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions Container{1};
    TAV_HIntegratedPlatformOptionsContainer Options = nullptr;
    if (TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Container, &Options) == TAV_Success)
        Out["IntegratedPlatformOptionsContainer"] = Options;
    for (auto It = Out.begin(); It != Out.end();)
        It = It->second ? std::next(It) : Out.erase(It);
    return Out;
}

// With a backend: its demo product (docs/local-backend.md), the title files' key and a cache of the platform's own.
struct FWalkBackend
{
    const char* Key;
    std::string Cache;
};

// The RTC components come only with RTC options; only the walks of their families make them.
bool GWalkRtc = false;

TAV_HPlatform CreateWalkPlatform(bool bServer, const FWalkBackend* Backend = nullptr)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.IsServer = bServer ? 1 : 0;
    Options.RTCOptions = GWalkRtc ? TavTest::ValidRTCOptions() : nullptr;
    // The storage interfaces come with a key.
    Options.EncryptionKey = Backend ? Backend->Key : "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    if (Backend)
    {
        Options.ProductId = "demo-product";
        Options.SandboxId = "demo-sandbox";
        Options.DeploymentId = "demo-deployment";
        Options.ClientCredentials = {"demo-client", "demo-secret"};
        Options.CacheDirectory = Backend->Cache.c_str();
    }
    return TAV_Platform_Create(&Options);
}

// ---- Handles that need a logged-in user -------------------------------------------------------------------------

struct FWalkUser
{
    TAV_HPlatform Platform = nullptr;
    TAV_VellAccountId Account = nullptr;
    TAV_ProductUserId User = nullptr;
    std::string LobbyId;
    bool bDone = false;
    TAV_EResult Result = TAV_UnexpectedError;
};

// Ticks the user's platform until Done holds, at most 20 s; whether it held.
bool TickWalkUserUntil(const FWalkUser& Who, const std::function<bool()>& Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Who.Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
}

// Ticks until the user's call has called back; its result.
TAV_EResult WaitForWalkUser(FWalkUser& Who)
{
    const bool bDone = TickWalkUserUntil(Who, [&] { return Who.bDone; });
    Who.bDone = false;
    return bDone ? Who.Result : TAV_TimedOut;
}

// Every completion record starts with the result and the client data; interim results wait for the final one.
template <typename InfoType> void OnWalkCompleted(const InfoType* Info)
{
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    FWalkUser& Who = *static_cast<FWalkUser*>(Info->ClientData);
    Who.Result = Info->ResultCode;
    Who.bDone = true;
}

void OnWalkLobbyCreated(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    if (Info->LobbyId)
        static_cast<FWalkUser*>(Info->ClientData)->LobbyId = Info->LobbyId;
    OnWalkCompleted(Info);
}

TAV_PlayerDataStorage_EWriteDataResult OnWalkWriteData(const TAV_PlayerDataStorage_WriteDataCallbackInfo*,
                                                       void* OutDataBuffer, uint32_t* OutDataWritten)
{
    std::memcpy(OutDataBuffer, "walk", 4);
    *OutDataWritten = 4;
    return TAV_WR_FinishWriting;
}

TAV_TitleStorage_EReadDataResult OnWalkTitleData(const TAV_TitleStorage_ReadDataCallbackInfo*)
{
    return TAV_TitleStorage_ReadMoreData;
}

// Auth with the account's password, then Connect with its access token (making the product user the first time).
bool LogInWalkUser(FWalkUser& Who, const char* Account, const char* Password)
{
    // The product configuration with the lobby and push addresses arrives within the first ticks.
    for (int Tick = 0; Tick < 100; ++Tick)
    {
        TAV_Platform_Tick(Who.Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const TavTest::FGameLogin Login =
        TavTest::LogInAsGame(Who.Platform, Account, Password,
                             [&Who](const std::function<bool()>& Done) { return TickWalkUserUntil(Who, Done); });
    Who.Account = Login.Account;
    Who.User = Login.User;
    return Login.Result == TAV_Success;
}

bool CreateWalkLobby(FWalkUser& Who)
{
    TAV_Lobby_CreateLobbyOptions Create{};
    Create.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    Create.LocalUserId = Who.User;
    Create.MaxMembers = 4;
    Create.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    Create.bInvitesAllowed = 1;
    Create.BucketId = "walk:lobbies";
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(Who.Platform), &Create, &Who, &OnWalkLobbyCreated);
    return WaitForWalkUser(Who) == TAV_Success && !Who.LobbyId.empty();
}

// A session "walk" the user hosts with presence.
bool CreateWalkSession(FWalkUser& Who)
{
    const TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Who.Platform);
    const TAV_Sessions_CreateSessionModificationOptions Create{TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST,
                                                               "walk",
                                                               "walk:sessions",
                                                               4,
                                                               Who.User,
                                                               1,
                                                               nullptr,
                                                               0,
                                                               nullptr,
                                                               0};
    TAV_HSessionModification Change = nullptr;
    if (TAV_Sessions_CreateSessionModification(Sessions, &Create, &Change) != TAV_Success)
        return false;
    const TAV_Sessions_UpdateSessionOptions Update{TAV_SESSIONS_UPDATESESSION_API_LATEST, Change};
    TAV_Sessions_UpdateSession(Sessions, &Update, &Who, &OnWalkCompleted<TAV_Sessions_UpdateSessionCallbackInfo>);
    TAV_SessionModification_Release(Change);
    return WaitForWalkUser(Who) == TAV_Success;
}

// ---- The overlay host a checkout shows its page on ----------------------------------------------------------------

bool RunWalkCommand(const std::string& Command)
{
    return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string WalkCommandOutput(const std::string& Command)
{
    std::string Out;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Buffer[4096];
        size_t Got = 0;
        while ((Got = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
            Out.append(Buffer, Got);
        pclose(Pipe);
    }
    return Out;
}

bool WriteWalkFile(const std::string& Path, const std::string& Text, mode_t Mode)
{
    const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode);
    if (File < 0)
        return false;
    const bool bWritten = write(File, Text.data(), Text.size()) == ssize_t(Text.size());
    return close(File) == 0 && bWritten;
}

// The headless host installed below Dir as the overlay's installer would: a signed copy under a root that
// TAV_CODE_SIGNING_ROOTS names, and OverlayPath in the user's registry layer.
class FWalkOverlay
{
public:
    bool Install(const std::string& Home)
    {
        Dir = Home + "/walk-overlay";
        const std::string Library = Dir + "/host/ZERUDI-Win64-Shipping.dll";
        const std::string Key = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        if (!RunWalkCommand("mkdir -p '" + Dir + "/host'") ||
            !RunWalkCommand(Key + "-x509 -days 2 -keyout '" + Dir + "/root.key' -out '" + Dir +
                            "/root.pem' -subj '/CN=Walk Root' -addext basicConstraints=critical,CA:TRUE -addext "
                            "keyUsage=critical,keyCertSign") ||
            !WriteWalkFile(
                Dir + "/code.ext",
                "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n",
                0600) ||
            !RunWalkCommand(Key + "-keyout '" + Dir + "/maker.key' -out '" + Dir +
                            "/maker.csr' -subj '/O=Vell Games/CN=Vell Games'") ||
            !RunWalkCommand("openssl x509 -req -days 2 -set_serial 0x51 -in '" + Dir + "/maker.csr' -CA '" + Dir +
                            "/root.pem' -CAkey '" + Dir + "/root.key' -out '" + Dir + "/maker.pem' -extfile '" + Dir +
                            "/code.ext'") ||
            !RunWalkCommand("cp '" TAV_HEADLESS_HOST "' '" + Library + "'") ||
            !RunWalkCommand("openssl cms -sign -binary -md sha256 -outform DER -in '" + Library + "' -signer '" + Dir +
                            "/maker.pem' -inkey '" + Dir + "/maker.key' -out '" + Library + ".p7s'"))
            return false;
        // The code-signing roots are a store of their own; the TLS trust (the backend's CA) stays as it is.
        setenv("TAV_CODE_SIGNING_ROOTS", (Dir + "/root.pem").c_str(), 1);
        LibraryPath = Library;
        return true;
    }

    // OverlayPath in the user's registry layer ($XDG_CONFIG_HOME/tavsdk/registry), for the platforms made until
    // Forget: the value is UTF-16 with its terminator.
    bool Point()
    {
        const char* const Config = std::getenv("XDG_CONFIG_HOME");
        if (!Config || Config[0] != '/')
            return false;
        KeyDir = std::string(Config) + "/tavsdk/registry/software/vell%0020games/tav";
        if (!RunWalkCommand("mkdir -p -m 0700 '" + KeyDir + "'") || chmod(KeyDir.c_str(), 0700) != 0)
            return false;
        static const char Hex[] = "0123456789abcdef";
        std::string Value;
        for (const char Unit : Dir + "/host")
        {
            Value += Hex[(unsigned char)Unit >> 4];
            Value += Hex[(unsigned char)Unit & 15];
            Value += "00";
        }
        return WriteWalkFile(KeyDir + "/.values", "overlaypath\t1\t" + Value + "0000\n", 0600);
    }
    void Forget() const { unlink((KeyDir + "/.values").c_str()); }

    // The control API of the host a platform loaded; false when none is loaded.
    bool Attach() { return Host.Attach(LibraryPath.c_str()); }
    void Detach() { Host.Detach(); }
    template <typename FnType> FnType Get(const char* Name) const { return Host.Get<FnType>(Name); }
    // The host ran everything posted so far, then the platform ticked.
    void Settle(TAV_HPlatform Platform) const
    {
        Get<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
        TAV_Platform_Tick(Platform);
    }

    // Plays the steps of the page browser Id shows (the JSON list in its element "tav-steps": {"call": name,
    // "args": [...]} into Object, {"status": n} from the browser); false when the page has none.
    bool PlayPage(TAV_HPlatform Platform, uint64_t Id, const char* Object) const
    {
        char Url[4096] = {};
        if (Get<TAVHeadless_GetUrl_Fn>("TAVHeadless_GetUrl")(Id, Url, sizeof(Url)) <= 0 ||
            std::strchr(Url, '\'') != nullptr)
            return false;
        const char* const Roots = std::getenv("SSL_CERT_FILE");
        const std::string Body =
            WalkCommandOutput("curl -s --cacert '" + std::string(Roots ? Roots : "") + "' '" + Url + "'");
        const size_t Element = Body.find("id=\"tav-steps\"");
        const size_t Start = Element == std::string::npos ? Element : Body.find('>', Element);
        const size_t End = Start == std::string::npos ? Start : Body.find("</script>", Start);
        rapidjson::Document Steps;
        if (End == std::string::npos || Steps.Parse(Body.substr(Start + 1, End - Start - 1).c_str()).HasParseError() ||
            !Steps.IsArray())
            return false;
        for (const rapidjson::Value& Step : Steps.GetArray())
        {
            if (Step.HasMember("status") && Step["status"].IsInt())
            {
                Get<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Id, Step["status"].GetInt());
            }
            else if (Step.HasMember("call") && Step["call"].IsString() && Step.HasMember("args"))
            {
                rapidjson::StringBuffer Args;
                rapidjson::Writer<rapidjson::StringBuffer> Writer(Args);
                Step["args"].Accept(Writer);
                if (Get<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall")(Id, Object, Step["call"].GetString(),
                                                                             Args.GetString(), nullptr) < 0)
                    return false;
            }
            Settle(Platform);
        }
        return true;
    }

private:
    std::string Dir;
    std::string LibraryPath;
    std::string KeyDir;
    FHeadlessHostHandle Host;
};

FWalkOverlay GWalkOverlay;

struct FWalkCheckout
{
    bool bDone = false;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string TransactionId;
};

void OnWalkCheckout(const TAV_Ecom_CheckoutCallbackInfo* Info)
{
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    FWalkCheckout& Out = *static_cast<FWalkCheckout*>(Info->ClientData);
    Out.bDone = true;
    Out.Result = Info->ResultCode;
    Out.TransactionId = Info->TransactionId ? Info->TransactionId : "";
}

// Buys the demo store's sword through its purchase page on the host; a handle of the transaction, or null.
void* MakeWalkTransaction(FWalkUser& Who)
{
    if (!GWalkOverlay.Attach())
    {
        std::fprintf(stderr, "EcomTransaction: the platform loaded no overlay host\n");
        return nullptr;
    }
    const TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Who.Platform);
    const TAV_Ecom_CheckoutEntry Entry{TAV_ECOM_CHECKOUTENTRY_API_LATEST, "offer-sword"};
    const TAV_Ecom_CheckoutOptions Options{TAV_ECOM_CHECKOUT_API_LATEST, Who.Account, nullptr, 1, &Entry};
    FWalkCheckout Checkout;
    const uint64_t Before = GWalkOverlay.Get<TAVHeadless_GetLastBrowserId_Fn>("TAVHeadless_GetLastBrowserId")();
    TAV_Ecom_Checkout(Ecom, &Options, &Checkout, &OnWalkCheckout);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    uint64_t Page = Before;
    while (!Checkout.bDone && Page == Before && std::chrono::steady_clock::now() < Deadline)
    {
        GWalkOverlay.Settle(Who.Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Page = GWalkOverlay.Get<TAVHeadless_GetLastBrowserId_Fn>("TAVHeadless_GetLastBrowserId")();
    }
    // The page opened once its load completed on the host.
    for (int Tick = 0; Tick < 10 && !Checkout.bDone; ++Tick)
        GWalkOverlay.Settle(Who.Platform);
    if (Page == Before || !GWalkOverlay.PlayPage(Who.Platform, Page, "purchaseflow"))
        std::fprintf(stderr, "EcomTransaction: no purchase page to play\n");
    while (!Checkout.bDone && std::chrono::steady_clock::now() < Deadline)
    {
        GWalkOverlay.Settle(Who.Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Checkout.Result != TAV_Success || Checkout.TransactionId.empty())
    {
        std::fprintf(stderr, "EcomTransaction: checkout %s\n",
                     Checkout.bDone ? TAV_EResult_ToString(Checkout.Result) : "never completed");
        return nullptr;
    }
    const TAV_Ecom_CopyTransactionByIdOptions Copy{TAV_ECOM_COPYTRANSACTIONBYID_API_LATEST, Who.Account,
                                                   Checkout.TransactionId.c_str()};
    TAV_Ecom_HTransaction Out = nullptr;
    TAV_Ecom_CopyTransactionById(Ecom, &Copy, &Out);
    return Out;
}

// A live handle of the family, made by the logged-in user; null when it could not be made.
void* MakeBackendHandle(const std::string& Family, FWalkUser& Who)
{
    if (Family == "EcomTransaction")
        return MakeWalkTransaction(Who);
    if (Family == "PresenceModification")
    {
        const TAV_Presence_CreatePresenceModificationOptions Options{TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST,
                                                                     Who.Account};
        TAV_HPresenceModification Out = nullptr;
        TAV_Presence_CreatePresenceModification(TAV_Platform_GetPresenceInterface(Who.Platform), &Options, &Out);
        return Out;
    }
    if (Family == "LobbyDetails" || Family == "LobbyModification")
    {
        if (!CreateWalkLobby(Who))
            return nullptr;
        const TAV_HLobby Lobby = TAV_Platform_GetLobbyInterface(Who.Platform);
        if (Family == "LobbyDetails")
        {
            const TAV_Lobby_CopyLobbyDetailsHandleOptions Options{TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST,
                                                                  Who.LobbyId.c_str(), Who.User};
            TAV_HLobbyDetails Out = nullptr;
            TAV_Lobby_CopyLobbyDetailsHandle(Lobby, &Options, &Out);
            return Out;
        }
        const TAV_Lobby_UpdateLobbyModificationOptions Options{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST, Who.User,
                                                               Who.LobbyId.c_str()};
        TAV_HLobbyModification Out = nullptr;
        TAV_Lobby_UpdateLobbyModification(Lobby, &Options, &Out);
        return Out;
    }
    if (Family == "SessionDetails" || Family == "ActiveSession")
    {
        if (!CreateWalkSession(Who))
            return nullptr;
        const TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Who.Platform);
        if (Family == "SessionDetails")
        {
            const TAV_Sessions_CopySessionHandleForPresenceOptions Options{
                TAV_SESSIONS_COPYSESSIONHANDLEFORPRESENCE_API_LATEST, Who.User};
            TAV_HSessionDetails Out = nullptr;
            TAV_Sessions_CopySessionHandleForPresence(Sessions, &Options, &Out);
            return Out;
        }
        const TAV_Sessions_CopyActiveSessionHandleOptions Options{TAV_SESSIONS_COPYACTIVESESSIONHANDLE_API_LATEST,
                                                                  "walk"};
        TAV_HActiveSession Out = nullptr;
        TAV_Sessions_CopyActiveSessionHandle(Sessions, &Options, &Out);
        return Out;
    }
    if (Family == "PlayerDataStorageFileTransferRequest")
    {
        const TAV_PlayerDataStorage_WriteFileOptions Write{
            TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST, Who.User, "walk.sav", 8, &OnWalkWriteData, nullptr};
        void* Out =
            TAV_PlayerDataStorage_WriteFile(TAV_Platform_GetPlayerDataStorageInterface(Who.Platform), &Write, &Who,
                                            &OnWalkCompleted<TAV_PlayerDataStorage_WriteFileCallbackInfo>);
        return Out && WaitForWalkUser(Who) == TAV_Success ? Out : nullptr;
    }
    if (Family == "TitleStorageFileTransferRequest")
    {
        const TAV_TitleStorage_ReadFileOptions Read{
            TAV_TITLESTORAGE_READFILE_API_LATEST, Who.User, "motd.txt", 4096, &OnWalkTitleData, nullptr};
        void* Out = TAV_TitleStorage_ReadFile(TAV_Platform_GetTitleStorageInterface(Who.Platform), &Read, &Who,
                                              &OnWalkCompleted<TAV_TitleStorage_ReadFileCallbackInfo>);
        return Out && WaitForWalkUser(Who) == TAV_Success ? Out : nullptr;
    }
    return nullptr;
}

// The family's own release; false for a family without one (interfaces).
bool ReleaseHandleOf(const std::string& Family, void* Handle)
{
    using FRelease = void (*)(void*);
    static const std::map<std::string, FRelease> Releases = {
        {"Platform", [](void* H) { TAV_Platform_Release(static_cast<TAV_HPlatform>(H)); }},
        {"PresenceModification",
         [](void* H) { TAV_PresenceModification_Release(static_cast<TAV_HPresenceModification>(H)); }},
        {"IntegratedPlatformOptionsContainer", [](void* H)
         { TAV_IntegratedPlatformOptionsContainer_Release(static_cast<TAV_HIntegratedPlatformOptionsContainer>(H)); }},
        {"LobbyDetails", [](void* H) { TAV_LobbyDetails_Release(static_cast<TAV_HLobbyDetails>(H)); }},
        {"LobbyModification", [](void* H) { TAV_LobbyModification_Release(static_cast<TAV_HLobbyModification>(H)); }},
        {"LobbySearch", [](void* H) { TAV_LobbySearch_Release(static_cast<TAV_HLobbySearch>(H)); }},
        {"SessionDetails", [](void* H) { TAV_SessionDetails_Release(static_cast<TAV_HSessionDetails>(H)); }},
        {"SessionModification",
         [](void* H) { TAV_SessionModification_Release(static_cast<TAV_HSessionModification>(H)); }},
        {"SessionSearch", [](void* H) { TAV_SessionSearch_Release(static_cast<TAV_HSessionSearch>(H)); }},
        {"ActiveSession", [](void* H) { TAV_ActiveSession_Release(static_cast<TAV_HActiveSession>(H)); }},
        {"PlayerDataStorageFileTransferRequest",
         [](void* H) {
             TAV_PlayerDataStorageFileTransferRequest_Release(
                 static_cast<TAV_HPlayerDataStorageFileTransferRequest>(H));
         }},
        {"TitleStorageFileTransferRequest", [](void* H)
         { TAV_TitleStorageFileTransferRequest_Release(static_cast<TAV_HTitleStorageFileTransferRequest>(H)); }},
        {"EcomTransaction", [](void* H) { TAV_Ecom_Transaction_Release(static_cast<TAV_Ecom_HTransaction>(H)); }},
    };
    const auto Found = Releases.find(Family);
    if (Found == Releases.end())
        return false;
    Found->second(Handle);
    return true;
}

// ---- Counts and lengths past what a call takes, with a live handle of the family ----------------------------------

struct FCountCase
{
    const char* Family;
    const char* What;
    TAV_EResult (*Run)(void* Handle, TAV_HPlatform Platform);
    TAV_EResult Expected;
    // The one line at Warning or above, or null for none.
    const char* Line;
};

TAV_EResult GJoinTokenResult = TAV_NotFound;
int GJoinTokenCalls = 0;

void OnWalkJoinTokens(const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Info)
{
    GJoinTokenResult = Info->ResultCode;
    ++GJoinTokenCalls;
}

// 4,096 ids behind whatever count the case gives; the callback's result once the platform ticked.
TAV_EResult QueryJoinTokens(void* Handle, TAV_HPlatform Platform, uint32_t Count)
{
    static const std::vector<TAV_ProductUserId> Ids(4096, nullptr);
    GJoinTokenResult = TAV_NotFound;
    GJoinTokenCalls = 0;
    TAV_RTCAdmin_QueryJoinRoomTokenOptions Options{};
    Options.ApiVersion = TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST;
    Options.RoomName = "walk-room";
    Options.TargetUserIds = Ids.data();
    Options.TargetUserIdsCount = Count;
    TAV_RTCAdmin_QueryJoinRoomToken(static_cast<TAV_HRTCAdmin>(Handle), &Options, nullptr, &OnWalkJoinTokens);
    for (int Tick = 0; Tick < 20 && GJoinTokenCalls == 0; ++Tick)
        TAV_Platform_Tick(Platform);
    return GJoinTokenCalls == 1 ? GJoinTokenResult : TAV_TimedOut;
}

// The length a protected message of Length bytes gets, through either side's export (each at version 1).
template <typename HandleType, typename OptionsType>
TAV_EResult OutputLength(TAV_EResult (*Get)(HandleType, const OptionsType*, uint32_t*), void* Handle, uint32_t Length,
                         uint32_t Expected)
{
    const OptionsType Options{1, Length};
    uint32_t Out = 7;
    const TAV_EResult Result = Get(static_cast<HandleType>(Handle), &Options, &Out);
    // A refusal leaves the caller's value; a success writes the whole length.
    return Out == (Result == TAV_Success ? Expected : 7u) ? Result : TAV_UnexpectedError;
}

TAV_EResult ServerOutputLength(void* Handle, uint32_t Length, uint32_t Expected)
{
    return OutputLength(&TAV_AntiCheatServer_GetProtectMessageOutputLength, Handle, Length, Expected);
}

TAV_EResult ClientOutputLength(void* Handle, uint32_t Length, uint32_t Expected)
{
    return OutputLength(&TAV_AntiCheatClient_GetProtectMessageOutputLength, Handle, Length, Expected);
}

constexpr const char* JoinTokenCountLine =
    "Invalid parameter TAV_RTCAdmin_QueryJoinRoomTokenOptions.TargetUserIdsCount reason: can't be more than 1024";
constexpr const char* ServerLengthLine = "Invalid parameter "
                                         "TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions.DataLengthBytes "
                                         "reason: can't be more than 4294967273";
constexpr const char* ClientLengthLine =
    "[AntiCheatClient] TAV_AntiCheatClient_GetProtectMessageOutputLength: Failed with 10";

const FCountCase GCountCases[] = {
    {"RTCAdmin", "TargetUserIdsCount -1", [](void* H, TAV_HPlatform P) { return QueryJoinTokens(H, P, 0xFFFFFFFFu); },
     TAV_InvalidParameters, JoinTokenCountLine},
    {"RTCAdmin", "TargetUserIdsCount 2^31-1",
     [](void* H, TAV_HPlatform P) { return QueryJoinTokens(H, P, 0x7FFFFFFFu); }, TAV_InvalidParameters,
     JoinTokenCountLine},
    {"RTCAdmin", "TargetUserIdsCount 2^31", [](void* H, TAV_HPlatform P) { return QueryJoinTokens(H, P, 0x80000000u); },
     TAV_InvalidParameters, JoinTokenCountLine},
    {"RTCAdmin", "TargetUserIdsCount 1025", [](void* H, TAV_HPlatform P) { return QueryJoinTokens(H, P, 1025); },
     TAV_InvalidParameters, JoinTokenCountLine},
    {"AntiCheatServer", "DataLengthBytes 0xFFFFFFF0",
     [](void* H, TAV_HPlatform) { return ServerOutputLength(H, 0xFFFFFFF0u, 0); }, TAV_InvalidParameters,
     ServerLengthLine},
    {"AntiCheatServer", "DataLengthBytes 0xFFFFFFFF",
     [](void* H, TAV_HPlatform) { return ServerOutputLength(H, 0xFFFFFFFFu, 0); }, TAV_InvalidParameters,
     ServerLengthLine},
    {"AntiCheatServer", "DataLengthBytes 0xFFFFFFE9",
     [](void* H, TAV_HPlatform) { return ServerOutputLength(H, 0xFFFFFFE9u, 0xFFFFFFFFu); }, TAV_Success, nullptr},
    {"AntiCheatClient", "DataLengthBytes 0xFFFFFFF0",
     [](void* H, TAV_HPlatform) { return ClientOutputLength(H, 0xFFFFFFF0u, 0); }, TAV_InvalidParameters,
     ClientLengthLine},
    {"AntiCheatClient", "DataLengthBytes 0xFFFFFFFF",
     [](void* H, TAV_HPlatform) { return ClientOutputLength(H, 0xFFFFFFFFu, 0); }, TAV_InvalidParameters,
     ClientLengthLine},
    {"AntiCheatClient", "DataLengthBytes 0xFFFFFFE9",
     [](void* H, TAV_HPlatform) { return ClientOutputLength(H, 0xFFFFFFE9u, 0xFFFFFFFFu); }, TAV_Success, nullptr},
    // The runtime is given the game's record as it is, and checks it as any runtime must.
    {"AntiCheatClient", "ReceiveMessageFromServer of 4 GB",
     [](void* H, TAV_HPlatform)
     {
         static const uint8_t Packet[64] = {};
         const TAV_AntiCheatClient_ReceiveMessageFromServerOptions Options{
             TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMSERVER_API_LATEST, 0xFFFFFFFFu, Packet};
         return TAV_AntiCheatClient_ReceiveMessageFromServer(static_cast<TAV_HAntiCheatClient>(H), &Options);
     },
     TAV_InvalidParameters, nullptr},
};

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2 && Argc != 8)
    {
        std::fprintf(stderr, "usage: %s [SDKConfigUrl=<url> player1 <password1> player2 <password2> <key>] <family>\n",
                     Argv[0]);
        return 2;
    }
    const std::string Family = Argv[Argc - 1];
    const bool bBackend = Argc == 8;
    GWalkRtc = Family.rfind("RTC", 0) == 0;
    const char* const Home = std::getenv("XDG_DATA_HOME");
    const std::string HomeDir = Home && Home[0] == '/' ? Home : "/tmp";
    // The process trusts the host's signing root from its start.
    const bool bOverlay = bBackend && Family == "EcomTransaction";
    if (bOverlay && !GWalkOverlay.Install(HomeDir))
    {
        std::fprintf(stderr, "%s: the overlay host could not be signed\n", Family.c_str());
        return 1;
    }
    // The anti-cheat client starts only with a protection runtime, loaded as a game loads one.
    if (Family == "AntiCheatClient" && !dlopen(TAV_TEST_PROTECTION_RUNTIME, RTLD_NOW | RTLD_GLOBAL))
    {
        std::fprintf(stderr, "%s: the test protection runtime did not load: %s\n", Family.c_str(), dlerror());
        return 1;
    }
    const TAV_InitializeOptions Init = TavTest::MakeInitializeOptions("Bad Handle Walk");
    if (TAV_Initialize(&Init) != TAV_Success || TAV_Logging_SetCallback(&OnWalkLog) != TAV_Success ||
        TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400) != TAV_Success)
        return 2;

    // Released: every handle of a platform that is gone (a server's for the session modification), and object
    // handles given back.
    const TAV_HPlatform Gone = CreateWalkPlatform(false);
    const TAV_HPlatform GoneServer = CreateWalkPlatform(true);
    std::map<std::string, void*> Released = CollectHandles(Gone, false);
    const std::map<std::string, void*> ReleasedServer = CollectHandles(GoneServer, true);
    if (const auto Found = ReleasedServer.find("SessionModification"); Found != ReleasedServer.end())
        Released.insert(*Found);
    for (const std::map<std::string, void*>* Handles : {&std::as_const(Released), &ReleasedServer})
    {
        for (const auto& [Kind, Handle] : *Handles)
        {
            if (Kind != "Platform")
                ReleaseHandleOf(Kind, Handle);
        }
    }
    TAV_Platform_Release(Gone);
    TAV_Platform_Release(GoneServer);
    // A handle of the family made by a logged-in user, released while its platform lives on.
    FWalkUser Player;
    if (bBackend)
    {
        const FWalkBackend Backend{Argv[6], HomeDir + "/bad-handle-walk-cache"};
        // Only the player's platform loads the overlay host.
        if (bOverlay && !GWalkOverlay.Point())
        {
            std::fprintf(stderr, "%s: no registry to point at the overlay host\n", Family.c_str());
            return 1;
        }
        Player.Platform = CreateWalkPlatform(false, &Backend);
        if (bOverlay)
            GWalkOverlay.Forget();
        void* const Made =
            Player.Platform && LogInWalkUser(Player, Argv[2], Argv[3]) ? MakeBackendHandle(Family, Player) : nullptr;
        if (!Made)
        {
            std::fprintf(stderr, "%s: no live handle from the local backend\n", Family.c_str());
            return 1;
        }
        ReleaseHandleOf(Family, Made);
        Released[Family] = Made;
        // Lines of other threads come with a tick: none is left for the walk.
        for (int Tick = 0; Tick < 10; ++Tick)
            TAV_Platform_Tick(Player.Platform);
    }
    // Live handles of other families, from a platform that stays.
    const TAV_HPlatform Alive = CreateWalkPlatform(true);
    const std::map<std::string, void*> Live = CollectHandles(Alive, true);

    const auto Found = Released.find(Family);
    if (Found == Released.end())
    {
        std::fprintf(stderr, "%s: no released handle to walk with\n", Family.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, void*>> Bad{{"released", Found->second}};
    static unsigned char Zeroed[256] = {};
    void* const Freed = std::malloc(64);
    std::free(Freed);
    Bad.emplace_back("a zeroed block", Zeroed);
    Bad.emplace_back("a freed block", Freed);
    Bad.emplace_back("1", reinterpret_cast<void*>(uintptr_t(1)));
    Bad.emplace_back("all ones", reinterpret_cast<void*>(~uintptr_t(0)));
    Bad.emplace_back("0x00ffffff", reinterpret_cast<void*>(uintptr_t(0x00ffffffu)));
    for (const auto& [Other, Handle] : Live)
    {
        if (Other != Family)
            Bad.emplace_back("live " + Other, Handle);
    }

    int Calls = 0;
    int Failures = 0;
    for (const FWalkCase& Case : GWalkCases)
    {
        if (Family != Case.Family)
            continue;
        for (const auto& [What, Handle] : Bad)
        {
            GWalkLines.clear();
            TavNullPath::FContext Context;
            const bool bAnswered = Case.Run(Context, Handle);
            const std::string Report = std::string(Case.Export) + " - One or more parameters are null";
            const bool bReported = GWalkLines.size() == 1 && GWalkLines[0] == Report;
            ++Calls;
            if (!bAnswered || !bReported)
            {
                ++Failures;
                std::fprintf(stderr, "%s with %s: %s, %zu log lines\n", Case.Export, What.c_str(),
                             bAnswered ? "null-handle answer" : "other answer", GWalkLines.size());
            }
        }
    }
    // Counts and lengths the call cannot take, with the family's live handle.
    if (const auto Own = Live.find(Family); Own != Live.end())
    {
        for (const FCountCase& Case : GCountCases)
        {
            if (Family != Case.Family)
                continue;
            GWalkLines.clear();
            GWalkWarnings.clear();
            GWalkCategory = Family == "RTCAdmin" ? "LogTAVRTCAdmin" : "LogTAVAntiCheat";
            const TAV_EResult Result = Case.Run(Own->second, Alive);
            GWalkCategory.clear();
            ++Calls;
            const bool bLines =
                Case.Line ? GWalkWarnings.size() == 1 && GWalkWarnings[0] == Case.Line : GWalkWarnings.empty();
            if (Result != Case.Expected || !bLines)
            {
                ++Failures;
                std::fprintf(stderr, "%s with %s: %s, %zu lines at Warning or above\n", Family.c_str(), Case.What,
                             TAV_EResult_ToString(Result), GWalkWarnings.size());
                for (const std::string& Line : GWalkWarnings)
                    std::fprintf(stderr, "  %s\n", Line.c_str());
            }
        }
    }
    // The family's release does nothing with a released or garbage handle, as with null. Not with another
    // family's live one: the object releases are one function, which gives back any live object handle.
    for (const auto& [What, Handle] : Bad)
    {
        if (What.rfind("live ", 0) == 0)
            continue;
        GWalkLines.clear();
        if (!ReleaseHandleOf(Family, Handle))
            break;
        ++Calls;
        if (!GWalkLines.empty())
        {
            ++Failures;
            std::fprintf(stderr, "%s's release with %s: %zu log lines\n", Family.c_str(), What.c_str(),
                         GWalkLines.size());
        }
    }
    // The live handles of the other families outlived every call.
    for (const auto& [Other, Handle] : Live)
    {
        if (Other == "Platform" && TAV_Platform_GetLobbyInterface(static_cast<TAV_HPlatform>(Handle)) == nullptr)
        {
            ++Failures;
            std::fprintf(stderr, "the live platform did not outlive the walk\n");
        }
    }
    TAV_Platform_Release(Alive);
    if (Player.Platform)
        TAV_Platform_Release(Player.Platform);
    GWalkOverlay.Detach();
    TAV_Shutdown();
    std::printf("%s: %d calls, %d failed\n", Family.c_str(), Calls, Failures);
    return Calls > 0 && Failures == 0 ? 0 : 1;
}
