/// \file A game process that calls every built wrapper of one family (its argument) through the shared library with
/// handles that are not live ones of that family: released (the family's own, once live), garbage values and live
/// handles of another family. Each call must give the null-handle answer and exactly its one report; the sanitizer
/// sees any dereference. Exit status 0 when every call passed.
#include "Support/ExportNullPath.h"
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"

#include "tav_sdk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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

std::vector<std::string> GWalkLines;
void OnWalkLog(const TAV_LogRecord* Record)
{
    GWalkLines.push_back(Record->MessageText);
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
    for (auto It = Out.begin(); It != Out.end();)
        It = It->second ? std::next(It) : Out.erase(It);
    return Out;
}

TAV_HPlatform CreateWalkPlatform(bool bServer)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.IsServer = bServer ? 1 : 0;
    return TAV_Platform_Create(&Options);
}

void ReleaseObjectHandles(const std::map<std::string, void*>& Handles)
{
    for (const auto& [Family, Handle] : Handles)
    {
        if (Family == "LobbySearch")
            TAV_LobbySearch_Release(static_cast<TAV_HLobbySearch>(Handle));
        else if (Family == "SessionSearch")
            TAV_SessionSearch_Release(static_cast<TAV_HSessionSearch>(Handle));
        else if (Family == "SessionModification")
            TAV_SessionModification_Release(static_cast<TAV_HSessionModification>(Handle));
    }
}
} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2)
    {
        std::fprintf(stderr, "usage: %s <family>\n", Argv[0]);
        return 2;
    }
    const std::string Family = Argv[1];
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
    ReleaseObjectHandles(Released);
    ReleaseObjectHandles(ReleasedServer);
    TAV_Platform_Release(Gone);
    TAV_Platform_Release(GoneServer);
    // Live handles of other families, from a platform that stays.
    const TAV_HPlatform Alive = CreateWalkPlatform(true);
    const std::map<std::string, void*> Live = CollectHandles(Alive, true);

    std::vector<std::pair<std::string, void*>> Bad;
    if (const auto Found = Released.find(Family); Found != Released.end())
        Bad.emplace_back("released", Found->second);
    static unsigned char Zeroed[256] = {};
    void* const Freed = std::malloc(64);
    std::free(Freed);
    Bad.emplace_back("a zeroed block", Zeroed);
    Bad.emplace_back("a freed block", Freed);
    Bad.emplace_back("1", reinterpret_cast<void*>(uintptr_t(1)));
    Bad.emplace_back("all ones", reinterpret_cast<void*>(~uintptr_t(0)));
    Bad.emplace_back("0x00ffffff", reinterpret_cast<void*>(uintptr_t(0x00ffffffu)));
    for (const auto& [Other, Handle] : Live)
        if (Other != Family)
            Bad.emplace_back("live " + Other, Handle);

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
    TAV_Platform_Release(Alive);
    TAV_Shutdown();
    std::printf("%s: %d calls, %d failed\n", Family.c_str(), Calls, Failures);
    return Calls > 0 && Failures == 0 ? 0 : 1;
}
