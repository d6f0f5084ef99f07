/// \file The game's frame under load: N platforms, each with an account and a product user logged in at the local test
/// backend, reached through the tests' fault proxy (web requests, the push and messaging connections, the lobby
/// socket), tick once per frame for M seconds while each keeps one operation in flight, in the order of a game's
/// match loop: player data storage's write, read back and list, a stat ingested, its stats and sanctions queried; a
/// lobby of its own made, changed, searched for and closed, its partner's lobby joined and left; a session made,
/// searched for and closed; its partner's user info, product user id mapping and presence looked up, its friends
/// queried and its presence set; achievements and leaderboards queried; packets sent to its partner over P2P.
/// Notifications are registered with the lobby and session they watch and removed with them; partners are friends
/// at the backend, and each platform's friendship with a stranger is ended and renewed in turn, one a second, so
/// presence changes and friends' updates arrive by push. Analytics events are uploaded to the backend (without an
/// upload route, --analytics-upload 0, each platform caches them for 300 s). Every K seconds the proxy takes new
/// connections into a black hole for a few seconds. Prints the distribution of single platform ticks (p50, p99, p99.9,
/// max) during the soak against the named baseline of the same platforms idling before it, the operations done, failed
/// and never completed, each split by whether a fault window (the fault and 30 s after it) covers them, and the
/// targets. A request on a connection the black hole swallowed ends after [HTTP] HttpTimeout of silence (T seconds
/// here, 20 unless given; the library's own default is 300), so the soak drains until every operation has its callback
/// or far past what its time-outs and retries allow. P2P's media needs an address other than loopback: the bench runs
/// in the tests' media namespace.
///
/// Each operation that failed outside a fault is shown with its times, the faults around it and the library's
/// Warnings and Errors while it ran; the file I/O worker's queue waits are shown per lane. The longest ticks are
/// listed with their start on CLOCK_MONOTONIC, to be matched with `perf record -k CLOCK_MONOTONIC` events of the
/// game thread (what it ran, waited for or was preempted by).
///
/// The process's resident memory is sampled every 10 s of the soak and printed as it goes; past the warm-up (W
/// seconds, 360 unless given: the analytics events a platform caches without an upload route live 300 s) its
/// least-squares slope is judged against a target, for a library that keeps a record per operation or notification
/// grows for as long as its platforms live. The bench keeps no such record itself (counts and histograms, the details
/// of the first failed operations, the log lines of the operations in flight), so what grows is the library's. With
/// TAV_SOAK_SYSTEM_HEAP=1 the library's blocks come from malloc, where a heap profiler (`heaptrack`) sees them; the
/// memory figures are then the C runtime heap's, which fragments more. --exit-after-soak ends the process at the
/// soak's end with its platforms alive, so that a profiler's leaks are what the library held then: two runs of
/// different lengths, compared (`heaptrack_print --diff`), show what grew between their ends.
///
/// Every read is checked against what the platform wrote: the whole file, every byte the fill of a write made since
/// the last one that succeeded (a write that failed in a fault may still have reached the backend); every packet
/// against what its partner sent. The program fails when a read or a packet brings other bytes, when an operation
/// kind never ran, when no presence change, friends' update or lobby member update was heard, or when a target is
/// missed; the short run (TAV_BENCH_SHORT) soaks two platforms for 8 s with one 1 s fault and judges no tick or
/// memory figure (they mean nothing at -O0 under ASan).
///   bench_PlatformSoakBench [--platforms N] [--seconds M] [--fault-every K] [--fault-seconds F] [--http-timeout T]
///                           [--warm-up W] [--exit-after-soak 1]
///                           [--log-level L (300: Warnings and Errors are kept; 400 adds Log lines, for a diagnosis)]
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchFaultProxy.h"
#include "Bench/Support/BenchP2P.h"
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogChannel.h"
#include "Core/Logging/LogDevice.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileIoWorker.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/Services/Sanctions/SanctionsClient.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Stats/StatsClient.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"
#include "Tests/Support/ServerProcesses.h"
#include "tav_achievements.h"
#include "tav_connect.h"
#include "tav_friends.h"
#include "tav_leaderboards.h"
#include "tav_lobby.h"
#include "tav_lobbysearch.h"
#include "tav_p2p.h"
#include "tav_playerdatastorage.h"
#include "tav_presence.h"
#include "tav_sanctions.h"
#include "tav_sessions.h"
#include "tav_stats.h"
#include "tav_userinfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace
{
using namespace Vell::Tarnwick;
using FClock = std::chrono::steady_clock;
constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr uint32_t FileBytes = 4096;
// A fault's window reaches this far past its end: requests caught in it wait out their retries.
constexpr double FaultGraceSeconds = 30.0;
// Each platform starts an operation at most this often (about the pace of a game's saves and lists under load).
constexpr double OperationSpacingSeconds = 0.15;
// How often the resident memory is sampled, and how fast it may still grow past the warm-up. 50 platforms do some
// 17,000 operations a minute: a record of 15 bytes kept per operation grows the process by 0.25 MB a minute, 360 MB a
// day. The heap's own settling (a cache's array grown once more, a connection's buffers) stays well below.
constexpr double RssEverySeconds = 10.0;
constexpr double RssSlopeTargetMbPerMinute = 0.25;

// The library's blocks from malloc (TAV_SOAK_SYSTEM_HEAP=1), where a heap profiler sees them; made before anything
// allocates, as a game's allocator is.
void* SystemAllocate(size_t Size, size_t Alignment)
{
    void* Block = nullptr;
    return posix_memalign(&Block, std::max(Alignment, sizeof(void*)), Size) == 0 ? Block : nullptr;
}
void* SystemReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    if (Ptr == nullptr)
        return SystemAllocate(Size, Alignment);
    // malloc's blocks are 16-byte aligned, the library's least alignment; a wider one is moved by hand.
    if (Alignment <= 16)
        return std::realloc(Ptr, Size);
    void* Moved = SystemAllocate(Size, Alignment);
    if (Moved == nullptr)
        return nullptr;
    std::memcpy(Moved, Ptr, std::min(malloc_usable_size(Ptr), Size));
    std::free(Ptr);
    return Moved;
}
const bool GSystemHeap = []
{
    const char* Given = std::getenv("TAV_SOAK_SYSTEM_HEAP");
    return Given != nullptr && std::string(Given) == "1" &&
           InstallSdkAllocator(SystemAllocate, SystemReallocate, [](void* Ptr) { std::free(Ptr); });
}();

double ThreadMilliseconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) * 1e-6;
}

double SecondsSince(FClock::time_point Start)
{
    return std::chrono::duration<double>(FClock::now() - Start).count();
}

// The library's lines up to the verbosity asked for (Warnings and Errors by default), timed from the soak's start
// when they are written; a device of the log redirector, so lines of every thread arrive as they are logged. Only
// the lines of the operations still in flight are kept (Prune): a failed operation takes its own when it ends.
struct FLogLine
{
    double At;
    std::string Category;
    std::string Text;
};
FClock::time_point LogOrigin = FClock::now();

class FKeptLines final : public FLogDevice
{
public:
    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override
    {
        if ((Verbosity & VerbosityMask) > MaxVerbosity)
            return;
        std::string Narrow;
        for (const char16_t* At = Text; At && *At; ++At)
            Narrow.push_back(*At < 128 ? char(*At) : '?');
        const FWideString Name = FInternedName::ToWideString(Category);
        std::string CategoryText;
        for (const char16_t* At = *Name; At && *At; ++At)
            CategoryText.push_back(*At < 128 ? char(*At) : '?');
        std::lock_guard<std::mutex> Guard(Mutex);
        Lines.push_back({SecondsSince(LogOrigin), std::move(CategoryText), std::move(Narrow)});
        ++Written;
    }
    bool CanWriteFromAnyThread() const override { return true; }

    // The lines from From on, but the rate limiter's and the storage's routine ones, which would hide the cause.
    std::vector<FLogLine> Since(double From, size_t Most)
    {
        std::vector<FLogLine> Out;
        std::lock_guard<std::mutex> Guard(Mutex);
        for (const FLogLine& Line : Lines)
        {
            if (Line.At >= From && Line.Category != "LogTAVRateLimiter" &&
                Line.Text.find("Promoted local scratch") == std::string::npos && Out.size() < Most)
                Out.push_back(Line);
        }
        return Out;
    }
    void Prune(double Before)
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        while (!Lines.empty() && Lines.front().At < Before)
            Lines.pop_front();
    }

    uint8 MaxVerbosity = uint8(EVerbosity::Warning);
    std::mutex Mutex;
    std::deque<FLogLine> Lines;
    size_t Written = 0;
};
FKeptLines KeptLines;

// A platform's operations in the order a game's match loop does them, one in flight at a time: its player file,
// stats and sanctions, a lobby of its own (made, changed, searched for, its partner's joined and left, closed), a
// session (made, searched for, closed), lookups of its partner (user info, product user id, presence), its friends,
// its presence set, achievements and leaderboards queried, and packets to its partner. Notifications are registered
// with the lobby and session they watch and removed with them.
enum class EStep
{
    Write,
    Read,
    List,
    Ingest,
    QueryStats,
    QuerySanctions,
    CreateLobby,
    UpdateLobby,
    SearchLobbies,
    JoinPartnerLobby,
    LeavePartnerLobby,
    DestroyLobby,
    CreateSession,
    SearchSessions,
    DestroySession,
    QueryUserInfo,
    QueryMappings,
    QueryFriends,
    SetPresence,
    QueryPresence,
    QueryAchievementDefinitions,
    QueryPlayerAchievements,
    QueryLeaderboardRanks,
    QueryUserScores,
    SendPackets,
};
constexpr int StepCount = 25;

const char* StepName(int Step)
{
    static const char* const Names[StepCount] = {"write",
                                                 "read",
                                                 "list",
                                                 "ingest",
                                                 "stats",
                                                 "sanctions",
                                                 "lobby create",
                                                 "lobby update",
                                                 "lobby search",
                                                 "lobby join",
                                                 "lobby leave",
                                                 "lobby destroy",
                                                 "session create",
                                                 "session search",
                                                 "session destroy",
                                                 "user info",
                                                 "id mappings",
                                                 "friends",
                                                 "set presence",
                                                 "presence",
                                                 "achievement definitions",
                                                 "player achievements",
                                                 "leaderboard ranks",
                                                 "user scores",
                                                 "packets"};
    return Names[Step];
}

// A join or leave of the partner's lobby that the partner closed first ends with this; the loop goes on.
bool IsLobbyRace(EStep Step, TAV_EResult Result)
{
    return (Step == EStep::JoinPartnerLobby || Step == EStep::LeavePartnerLobby) && Result == TAV_NotFound;
}

// Each platform's packets to its partner: 1 byte of the sender's index, then a sequence number's bytes.
constexpr uint32_t PacketBytes = 200;
constexpr int PacketsPerStep = 4;
constexpr char SoakLeaderboard[] = "soak_ranks";
constexpr char SoakStat[] = "soak_saves";

struct FOperation
{
    EStep Step;
    double Start = 0;
    double End = -1;
    TAV_EResult Result = TAV_UnexpectedError;
    // A read that succeeded but brought other bytes than a write made.
    bool bWrongData = false;
};

// What the operations ended with, counted as each ends; the details of those that failed outside a fault.
struct FFailedOperation
{
    size_t Platform;
    FOperation Operation;
    std::vector<FLogLine> Lines;
};
constexpr size_t MaxFailedShown = 50;

struct FTally
{
    // Each fault's window: from its start to FaultGraceSeconds past its end.
    std::vector<std::pair<double, double>> Faults;
    size_t Done = 0, Failed[2] = {0, 0}, Lost[2] = {0, 0}, ReadsChecked = 0, WrongReads = 0, Raced = 0;
    // The operations that ended, by kind.
    size_t Kinds[StepCount] = {};
    double Longest = 0;
    std::map<std::string, size_t> FailedOutside;
    std::vector<FFailedOperation> FailedOutsideOperations;

    // Every fault that may cover an operation has started by its end, so an ended one is judged at once.
    bool InFault(const FOperation& Operation) const
    {
        const double End = Operation.End < 0 ? 1e300 : Operation.End;
        for (const auto& [From, To] : Faults)
        {
            if (Operation.Start <= To && End >= From)
                return true;
        }
        return false;
    }
    void Ended(size_t Platform, const FOperation& Operation)
    {
        const int Window = InFault(Operation) ? 1 : 0;
        Longest = std::max(Longest, Operation.End - Operation.Start);
        ++Kinds[size_t(Operation.Step)];
        Raced += IsLobbyRace(Operation.Step, Operation.Result);
        if (Operation.Result == TAV_Success || IsLobbyRace(Operation.Step, Operation.Result))
        {
            ++Done;
            ReadsChecked += Operation.Step == EStep::Read;
            WrongReads += Operation.bWrongData;
            return;
        }
        ++Failed[Window];
        if (Window == 1)
            return;
        ++FailedOutside[TAV_EResult_ToString(Operation.Result)];
        if (FailedOutsideOperations.size() < MaxFailedShown)
            FailedOutsideOperations.push_back({Platform, Operation, KeptLines.Since(Operation.Start - 1.0, 60)});
    }
};
FTally Tally;

// What the platforms' notifications brought, counted as they come.
struct FHeard
{
    size_t PresenceChanged = 0, FriendsUpdates = 0, LobbyUpdates = 0, MemberUpdates = 0, PacketsReceived = 0,
           WrongPackets = 0, Registered = 0, Removed = 0;
};
FHeard Heard;

// One platform's operations, one in flight at a time.
struct FSoakPlayer
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    std::string Name;
    size_t Index = 0;
    // The platform it plays with: it joins that one's lobbies, looks it up and sends it packets.
    FSoakPlayer* Partner = nullptr;
    TAV_VellAccountId Account = nullptr;
    // The operation in flight, or the last one; how many were started.
    FOperation Current{EStep::List};
    size_t Started = 0;
    TAV_HPlayerDataStorageFileTransferRequest Transfer = nullptr;
    uint32_t Written = 0;
    bool bInFlight = false;
    FClock::time_point Origin;
    // The fills of the writes since the last one that succeeded, that one's first: what a read may find.
    std::string Fills;
    char WriteFill = 0;
    // What the read in flight brought: its bytes, and whether each was one fill the file may hold.
    uint32_t ReadBytes = 0;
    char ReadFill = 0;
    bool bReadUniform = true;
    // Its own lobby while open (each one named anew), the partner's lobby it joined, and the notifications that live
    // with its lobby and session.
    std::string LobbyId;
    std::string JoinedLobbyId;
    size_t LobbiesMade = 0;
    TAV_NotificationId LobbyUpdateNotification = 0, MemberUpdateNotification = 0, InviteNotification = 0,
                       FriendsNotification = 0;
    bool bSessionOpen = false;
    TAV_HLobbySearch LobbySearch = nullptr;
    TAV_HSessionSearch SessionSearch = nullptr;
    TAV_HSessionModification SessionChange = nullptr;
    uint32_t PacketsSent = 0;
    bool bAway = false;

    template <typename HandleType, typename ClientType> HandleType Handle() const
    {
        return Player->Handle<HandleType, ClientType>();
    }
    TAV_ProductUserId User() const { return Player->User.Handle; }
    TAV_HLobby Lobby() const { return Handle<TAV_HLobby, FLobbyClient>(); }
    TAV_HSessions Sessions() const { return Handle<TAV_HSessions, FSessionsClient>(); }
    TAV_HP2P P2P() const { return Handle<TAV_HP2P, FP2PClient>(); }

    void Done(TAV_EResult Result)
    {
        if (Result == TAV_OperationWillRetry)
            return;
        Current.End = SecondsSince(Origin);
        Current.Result = Result;
        if (Current.Step == EStep::Write && Result == TAV_Success)
            Fills.assign(1, WriteFill);
        if (Current.Step == EStep::Read && Result == TAV_Success)
            Current.bWrongData = ReadBytes != FileBytes || !bReadUniform || Fills.find(ReadFill) == std::string::npos;
        if (Current.Step == EStep::LeavePartnerLobby || Current.Step == EStep::JoinPartnerLobby)
        {
            if (Current.Step == EStep::LeavePartnerLobby || Result != TAV_Success)
                JoinedLobbyId.clear();
        }
        if (Current.Step == EStep::DestroyLobby && Result == TAV_Success)
            LobbyId.clear();
        if (Current.Step == EStep::CreateSession)
            bSessionOpen = Result == TAV_Success;
        if (Current.Step == EStep::DestroySession && Result == TAV_Success)
            bSessionOpen = false;
        bInFlight = false;
        Tally.Ended(Index, Current);
        if (Transfer)
        {
            TAV_PlayerDataStorageFileTransferRequest_Release(Transfer);
            Transfer = nullptr;
        }
        if (LobbySearch)
        {
            TAV_LobbySearch_Release(LobbySearch);
            LobbySearch = nullptr;
        }
        if (SessionSearch)
        {
            if (Result == TAV_Success)
            {
                // The search finds this platform's own session at least; its details are copied and let go.
                const TAV_SessionSearch_CopySearchResultByIndexOptions Copy{
                    TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, 0};
                TAV_HSessionDetails Details = nullptr;
                if (TAV_SessionSearch_CopySearchResultByIndex(SessionSearch, &Copy, &Details) == TAV_Success)
                    TAV_SessionDetails_Release(Details);
            }
            TAV_SessionSearch_Release(SessionSearch);
            SessionSearch = nullptr;
        }
        if (SessionChange)
        {
            TAV_SessionModification_Release(SessionChange);
            SessionChange = nullptr;
        }
    }

    // Every call's callback: its record names this player and the result.
    template <typename InfoType> static void Ended(const InfoType* Info)
    {
        static_cast<FSoakPlayer*>(Info->ClientData)->Done(Info->ResultCode);
    }
    static void LobbyMade(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
    {
        auto* Self = static_cast<FSoakPlayer*>(Info->ClientData);
        if (Info->ResultCode == TAV_Success && Info->LobbyId)
            Self->LobbyId = Info->LobbyId;
        Self->Done(Info->ResultCode);
    }

    void Register(TAV_NotificationId& Id, TAV_NotificationId Made)
    {
        Id = Made;
        Heard.Registered += Made != 0;
    }
    template <typename Remove, typename HandleType> void Unregister(TAV_NotificationId& Id, HandleType On, Remove Fn)
    {
        if (Id == 0)
            return;
        Fn(On, Id);
        Id = 0;
        ++Heard.Removed;
    }

    // A step that the state leaves nothing to do for (no lobby to join or leave) ends at once, as done.
    void Skip() { Done(TAV_Success); }

    void Start(EStep Step)
    {
        const TAV_HPlayerDataStorage Storage = Handle<TAV_HPlayerDataStorage, FPlayerDataStorageClient>();
        Current = {Step, SecondsSince(Origin)};
        ++Started;
        bInFlight = true;
        const TAV_ProductUserId Me = User();
        switch (Step)
        {
        case EStep::Write:
        {
            Written = 0;
            WriteFill = char('a' + Started % 26);
            Fills.push_back(WriteFill);
            const TAV_PlayerDataStorage_WriteFileOptions Options{1, Me, Name.c_str(), 1024, &Fill, nullptr};
            Transfer = TAV_PlayerDataStorage_WriteFile(Storage, &Options, this,
                                                       &Ended<TAV_PlayerDataStorage_WriteFileCallbackInfo>);
            break;
        }
        case EStep::Read:
        {
            ReadBytes = 0;
            ReadFill = 0;
            bReadUniform = true;
            const TAV_PlayerDataStorage_ReadFileOptions Options{1, Me, Name.c_str(), 1024, &Take, nullptr};
            Transfer = TAV_PlayerDataStorage_ReadFile(Storage, &Options, this,
                                                      &Ended<TAV_PlayerDataStorage_ReadFileCallbackInfo>);
            break;
        }
        case EStep::List:
        {
            const TAV_PlayerDataStorage_QueryFileListOptions Options{2, Me};
            TAV_PlayerDataStorage_QueryFileList(Storage, &Options, this,
                                                &Ended<TAV_PlayerDataStorage_QueryFileListCallbackInfo>);
            break;
        }
        case EStep::Ingest:
        {
            const TAV_Stats_IngestData Stat{TAV_STATS_INGESTDATA_API_LATEST, SoakStat, 1};
            const TAV_Stats_IngestStatOptions Options{TAV_STATS_INGESTSTAT_API_LATEST, Me, &Stat, 1, Me};
            TAV_Stats_IngestStat(Handle<TAV_HStats, FStatsClient>(), &Options, this,
                                 &Ended<TAV_Stats_IngestStatCompleteCallbackInfo>);
            break;
        }
        case EStep::QueryStats:
        {
            const TAV_Stats_QueryStatsOptions Options{TAV_STATS_QUERYSTATS_API_LATEST, Me, -1, -1, nullptr, 0, Me};
            TAV_Stats_QueryStats(Handle<TAV_HStats, FStatsClient>(), &Options, this,
                                 &Ended<TAV_Stats_OnQueryStatsCompleteCallbackInfo>);
            break;
        }
        case EStep::QuerySanctions:
        {
            const TAV_Sanctions_QueryActivePlayerSanctionsOptions Options{
                TAV_SANCTIONS_QUERYACTIVEPLAYERSANCTIONS_API_LATEST, Me, Me};
            TAV_Sanctions_QueryActivePlayerSanctions(Handle<TAV_HSanctions, FSanctionsClient>(), &Options, this,
                                                     &Ended<TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo>);
            break;
        }
        case EStep::CreateLobby:
        {
            const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Updates{
                TAV_LOBBY_ADDNOTIFYLOBBYUPDATERECEIVED_API_LATEST};
            Register(LobbyUpdateNotification,
                     TAV_Lobby_AddNotifyLobbyUpdateReceived(Lobby(), &Updates, nullptr,
                                                            [](const TAV_Lobby_LobbyUpdateReceivedCallbackInfo*)
                                                            { ++Heard.LobbyUpdates; }));
            const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions Members{
                TAV_LOBBY_ADDNOTIFYLOBBYMEMBERUPDATERECEIVED_API_LATEST};
            Register(MemberUpdateNotification,
                     TAV_Lobby_AddNotifyLobbyMemberUpdateReceived(
                         Lobby(), &Members, nullptr,
                         [](const TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo*) { ++Heard.MemberUpdates; }));
            const std::string Id =
                "soak-" + std::to_string(getpid()) + "-" + std::to_string(Index) + "-" + std::to_string(++LobbiesMade);
            TAV_Lobby_CreateLobbyOptions Options{};
            Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
            Options.LocalUserId = Me;
            Options.MaxMembers = 4;
            Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
            Options.bInvitesAllowed = 1;
            Options.BucketId = "soak:mode";
            Options.LobbyId = Id.c_str();
            TAV_Lobby_CreateLobby(Lobby(), &Options, this, &LobbyMade);
            break;
        }
        case EStep::UpdateLobby:
        {
            const TAV_Lobby_UpdateLobbyModificationOptions Change{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST, Me,
                                                                  LobbyId.c_str()};
            TAV_HLobbyModification Modification = nullptr;
            if (LobbyId.empty() || TAV_Lobby_UpdateLobbyModification(Lobby(), &Change, &Modification) != TAV_Success)
                return Skip();
            TAV_Lobby_AttributeData Map{};
            Map.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
            Map.Key = "map";
            Map.Value.AsUtf8 = Started % 2 ? "harbour" : "quarry";
            Map.ValueType = TAV_AT_STRING;
            const TAV_LobbyModification_AddAttributeOptions Add{TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST, &Map,
                                                                TAV_LAT_PUBLIC};
            TAV_LobbyModification_AddAttribute(Modification, &Add);
            const TAV_Lobby_UpdateLobbyOptions Options{TAV_LOBBY_UPDATELOBBY_API_LATEST, Modification};
            TAV_Lobby_UpdateLobby(Lobby(), &Options, this, &Ended<TAV_Lobby_UpdateLobbyCallbackInfo>);
            TAV_LobbyModification_Release(Modification);
            break;
        }
        case EStep::SearchLobbies:
        {
            const TAV_Lobby_CreateLobbySearchOptions Create{TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST, 10};
            if (TAV_Lobby_CreateLobbySearch(Lobby(), &Create, &LobbySearch) != TAV_Success)
                return Done(TAV_UnexpectedError);
            TAV_Lobby_AttributeData Bucket{};
            Bucket.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
            Bucket.Key = "bucket";
            Bucket.Value.AsUtf8 = "soak:mode";
            Bucket.ValueType = TAV_AT_STRING;
            const TAV_LobbySearch_SetParameterOptions Parameter{TAV_LOBBYSEARCH_SETPARAMETER_API_LATEST, &Bucket,
                                                                TAV_CO_EQUAL};
            TAV_LobbySearch_SetParameter(LobbySearch, &Parameter);
            const TAV_LobbySearch_FindOptions Options{TAV_LOBBYSEARCH_FIND_API_LATEST, Me};
            TAV_LobbySearch_Find(LobbySearch, &Options, this, &Ended<TAV_LobbySearch_FindCallbackInfo>);
            break;
        }
        case EStep::JoinPartnerLobby:
        {
            if (Partner->LobbyId.empty())
                return Skip();
            JoinedLobbyId = Partner->LobbyId;
            TAV_Lobby_JoinLobbyByIdOptions Options{};
            Options.ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST;
            Options.LobbyId = JoinedLobbyId.c_str();
            Options.LocalUserId = Me;
            TAV_Lobby_JoinLobbyById(Lobby(), &Options, this, &Ended<TAV_Lobby_JoinLobbyByIdCallbackInfo>);
            break;
        }
        case EStep::LeavePartnerLobby:
        {
            if (JoinedLobbyId.empty())
                return Skip();
            const TAV_Lobby_LeaveLobbyOptions Options{TAV_LOBBY_LEAVELOBBY_API_LATEST, Me, JoinedLobbyId.c_str()};
            TAV_Lobby_LeaveLobby(Lobby(), &Options, this, &Ended<TAV_Lobby_LeaveLobbyCallbackInfo>);
            break;
        }
        case EStep::DestroyLobby:
        {
            Unregister(LobbyUpdateNotification, Lobby(), &TAV_Lobby_RemoveNotifyLobbyUpdateReceived);
            Unregister(MemberUpdateNotification, Lobby(), &TAV_Lobby_RemoveNotifyLobbyMemberUpdateReceived);
            if (LobbyId.empty())
                return Skip();
            const TAV_Lobby_DestroyLobbyOptions Options{TAV_LOBBY_DESTROYLOBBY_API_LATEST, Me, LobbyId.c_str()};
            TAV_Lobby_DestroyLobby(Lobby(), &Options, this, &Ended<TAV_Lobby_DestroyLobbyCallbackInfo>);
            break;
        }
        case EStep::CreateSession:
        {
            const TAV_Sessions_AddNotifySessionInviteReceivedOptions Invites{
                TAV_SESSIONS_ADDNOTIFYSESSIONINVITERECEIVED_API_LATEST};
            Register(InviteNotification,
                     TAV_Sessions_AddNotifySessionInviteReceived(
                         Sessions(), &Invites, nullptr, [](const TAV_Sessions_SessionInviteReceivedCallbackInfo*) {}));
            TAV_Sessions_CreateSessionModificationOptions Create{};
            Create.ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST;
            Create.SessionName = "Match";
            Create.BucketId = "soak:mode";
            Create.MaxPlayers = 4;
            Create.LocalUserId = Me;
            if (TAV_Sessions_CreateSessionModification(Sessions(), &Create, &SessionChange) != TAV_Success)
                return Done(TAV_UnexpectedError);
            TAV_Sessions_AttributeData Room{};
            Room.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
            Room.Key = "soakroom";
            Room.Value.AsUtf8 = Name.c_str();
            Room.ValueType = TAV_AT_STRING;
            const TAV_SessionModification_AddAttributeOptions Add{TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST,
                                                                  &Room, TAV_SAAT_Advertise};
            TAV_SessionModification_AddAttribute(SessionChange, &Add);
            const TAV_Sessions_UpdateSessionOptions Options{TAV_SESSIONS_UPDATESESSION_API_LATEST, SessionChange};
            TAV_Sessions_UpdateSession(Sessions(), &Options, this, &Ended<TAV_Sessions_UpdateSessionCallbackInfo>);
            break;
        }
        case EStep::SearchSessions:
        {
            const TAV_Sessions_CreateSessionSearchOptions Create{TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST, 10};
            if (TAV_Sessions_CreateSessionSearch(Sessions(), &Create, &SessionSearch) != TAV_Success)
                return Done(TAV_UnexpectedError);
            TAV_Sessions_AttributeData Room{};
            Room.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
            Room.Key = "soakroom";
            Room.Value.AsUtf8 = Partner->Name.c_str();
            Room.ValueType = TAV_AT_STRING;
            const TAV_SessionSearch_SetParameterOptions Parameter{TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST, &Room,
                                                                  TAV_CO_EQUAL};
            TAV_SessionSearch_SetParameter(SessionSearch, &Parameter);
            const TAV_SessionSearch_FindOptions Options{TAV_SESSIONSEARCH_FIND_API_LATEST, Me};
            TAV_SessionSearch_Find(SessionSearch, &Options, this, &Ended<TAV_SessionSearch_FindCallbackInfo>);
            break;
        }
        case EStep::DestroySession:
        {
            Unregister(InviteNotification, Sessions(), &TAV_Sessions_RemoveNotifySessionInviteReceived);
            if (!bSessionOpen)
                return Skip();
            const TAV_Sessions_DestroySessionOptions Options{TAV_SESSIONS_DESTROYSESSION_API_LATEST, "Match"};
            TAV_Sessions_DestroySession(Sessions(), &Options, this, &Ended<TAV_Sessions_DestroySessionCallbackInfo>);
            break;
        }
        case EStep::QueryUserInfo:
        {
            const TAV_UserInfo_QueryUserInfoOptions Options{TAV_USERINFO_QUERYUSERINFO_API_LATEST, Account,
                                                            Partner->Account};
            TAV_UserInfo_QueryUserInfo(Handle<TAV_HUserInfo, FUserInfoClient>(), &Options, this,
                                       &Ended<TAV_UserInfo_QueryUserInfoCallbackInfo>);
            break;
        }
        case EStep::QueryMappings:
        {
            const TAV_ProductUserId Ids[] = {Partner->User()};
            const TAV_Connect_QueryProductUserIdMappingsOptions Options{
                TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST, Me, 0, Ids, 1};
            TAV_Connect_QueryProductUserIdMappings(Handle<TAV_HConnect, FConnectClient>(), &Options, this,
                                                   &Ended<TAV_Connect_QueryProductUserIdMappingsCallbackInfo>);
            break;
        }
        case EStep::QueryFriends:
        {
            // The friends' updates are watched anew each round, as a menu that opens and closes does.
            const TAV_HFriends Friends = Handle<TAV_HFriends, FFriendClient>();
            Unregister(FriendsNotification, Friends, &TAV_Friends_RemoveNotifyFriendsUpdate);
            const TAV_Friends_AddNotifyFriendsUpdateOptions Watch{TAV_FRIENDS_ADDNOTIFYFRIENDSUPDATE_API_LATEST};
            Register(FriendsNotification, TAV_Friends_AddNotifyFriendsUpdate(Friends, &Watch, nullptr,
                                                                             [](const TAV_Friends_OnFriendsUpdateInfo*)
                                                                             { ++Heard.FriendsUpdates; }));
            const TAV_Friends_QueryFriendsOptions Options{TAV_FRIENDS_QUERYFRIENDS_API_LATEST, Account};
            TAV_Friends_QueryFriends(Friends, &Options, this, &Ended<TAV_Friends_QueryFriendsCallbackInfo>);
            break;
        }
        case EStep::SetPresence:
        {
            const TAV_HPresence Presence = Handle<TAV_HPresence, FPresenceClient>();
            const TAV_Presence_CreatePresenceModificationOptions Create{
                TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST, Account};
            TAV_HPresenceModification Modification = nullptr;
            if (TAV_Presence_CreatePresenceModification(Presence, &Create, &Modification) != TAV_Success)
                return Done(TAV_UnexpectedError);
            bAway = !bAway;
            const TAV_PresenceModification_SetStatusOptions Status{TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST,
                                                                   bAway ? TAV_PS_Away : TAV_PS_Online};
            TAV_PresenceModification_SetStatus(Modification, &Status);
            const TAV_Presence_SetPresenceOptions Options{TAV_PRESENCE_SETPRESENCE_API_LATEST, Account, Modification};
            TAV_Presence_SetPresence(Presence, &Options, this, &Ended<TAV_Presence_SetPresenceCallbackInfo>);
            TAV_PresenceModification_Release(Modification);
            break;
        }
        case EStep::QueryPresence:
        {
            const TAV_Presence_QueryPresenceOptions Options{TAV_PRESENCE_QUERYPRESENCE_API_LATEST, Account,
                                                            Partner->Account};
            TAV_Presence_QueryPresence(Handle<TAV_HPresence, FPresenceClient>(), &Options, this,
                                       &Ended<TAV_Presence_QueryPresenceCallbackInfo>);
            break;
        }
        case EStep::QueryAchievementDefinitions:
        {
            const TAV_Achievements_QueryDefinitionsOptions Options{TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST, Me};
            TAV_Achievements_QueryDefinitions(Handle<TAV_HAchievements, FAchievementsClient>(), &Options, this,
                                              &Ended<TAV_Achievements_QueryDefinitionsCallbackInfo>);
            break;
        }
        case EStep::QueryPlayerAchievements:
        {
            const TAV_Achievements_QueryPlayerAchievementsOptions Options{
                TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST, Me, Me};
            TAV_Achievements_QueryPlayerAchievements(Handle<TAV_HAchievements, FAchievementsClient>(), &Options, this,
                                                     &Ended<TAV_Achievements_QueryPlayerAchievementsCallbackInfo>);
            break;
        }
        case EStep::QueryLeaderboardRanks:
        {
            const TAV_Leaderboards_QueryLeaderboardRanksOptions Options{
                TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST, SoakLeaderboard, Me};
            TAV_Leaderboards_QueryLeaderboardRanks(
                Handle<TAV_HLeaderboards, FLeaderboardsClient>(), &Options, this,
                &Ended<TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo>);
            break;
        }
        case EStep::QueryUserScores:
        {
            const TAV_ProductUserId Users[] = {Me, Partner->User()};
            const TAV_Leaderboards_UserScoresQueryStatInfo Stat{TAV_LEADERBOARDS_USERSCORESQUERYSTATINFO_API_LATEST,
                                                                SoakStat, TAV_LA_Sum};
            const TAV_Leaderboards_QueryLeaderboardUserScoresOptions Options{
                TAV_LEADERBOARDS_QUERYLEADERBOARDUSERSCORES_API_LATEST, Users, 2, &Stat, 1, -1, -1, Me};
            TAV_Leaderboards_QueryLeaderboardUserScores(
                Handle<TAV_HLeaderboards, FLeaderboardsClient>(), &Options, this,
                &Ended<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo>);
            break;
        }
        case EStep::SendPackets:
        {
            // Queued until the connection is up: the first ones wait for it; a full queue is a failed step.
            TAV_EResult Result = TAV_Success;
            for (int Each = 0; Each < PacketsPerStep && Result == TAV_Success; ++Each)
            {
                uint8_t Data[PacketBytes];
                std::memset(Data, int(PacketsSent & 0xff), sizeof(Data));
                Data[0] = uint8_t(Index & 0xff);
                const TAV_P2P_SocketId Socket = TavBench::P2PGameSocket("Soak");
                TAV_P2P_SendPacketOptions Options{};
                Options.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST;
                Options.LocalUserId = Me;
                Options.RemoteUserId = Partner->User();
                Options.SocketId = &Socket;
                Options.DataLengthBytes = PacketBytes;
                Options.Data = Data;
                Options.bQueueUntilConnected = TAV_TRUE;
                Options.Reliability = TAV_PR_ReliableOrdered;
                Result = TAV_P2P_SendPacket(P2P(), &Options);
                PacketsSent += Result == TAV_Success;
            }
            return Done(Result);
        }
        }
    }

    // The packets that arrived, each checked to be its partner's.
    void Receive()
    {
        const TAV_P2P_GetNextReceivedPacketSizeOptions Next{TAV_P2P_GETNEXTRECEIVEDPACKETSIZE_API_LATEST, User(),
                                                            nullptr};
        uint32_t Size = 0;
        while (TAV_P2P_GetNextReceivedPacketSize(P2P(), &Next, &Size) == TAV_Success)
        {
            uint8_t Data[PacketBytes + 1];
            const TAV_P2P_ReceivePacketOptions Options{TAV_P2P_RECEIVEPACKET_API_LATEST, User(), sizeof(Data), nullptr};
            TAV_ProductUserId From = nullptr;
            TAV_P2P_SocketId Socket{};
            uint8_t Channel = 0;
            uint32_t Length = 0;
            if (TAV_P2P_ReceivePacket(P2P(), &Options, &From, &Socket, &Channel, Data, &Length) != TAV_Success)
                break;
            ++Heard.PacketsReceived;
            const bool bIntact = Length == PacketBytes && From == Partner->User() &&
                                 Data[0] == (Partner->Index & 0xff) &&
                                 std::all_of(Data + 2, Data + Length, [&](uint8_t Byte) { return Byte == Data[1]; });
            Heard.WrongPackets += !bIntact;
        }
    }

    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        FSoakPlayer& Self = *static_cast<FSoakPlayer*>(Info->ClientData);
        const uint32_t Take = std::min(Info->BufferLengthBytes, FileBytes - Self.Written);
        std::memset(Buffer, Self.WriteFill, Take);
        Self.Written += Take;
        *Count = Take;
        return Self.Written == FileBytes ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
    static TAV_PlayerDataStorage_EReadDataResult Take(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        FSoakPlayer& Self = *static_cast<FSoakPlayer*>(Info->ClientData);
        const char* Data = static_cast<const char*>(Info->ChunkData);
        if (Self.ReadBytes == 0 && Info->ChunkLengthBytes > 0)
            Self.ReadFill = Data[0];
        for (uint32_t Index = 0; Index < Info->ChunkLengthBytes; ++Index)
            Self.bReadUniform &= Data[Index] == Self.ReadFill;
        Self.ReadBytes += Info->ChunkLengthBytes;
        return TAV_RR_ReadMoreData;
    }
};

// Makes the backend account Name (password "pw"); its id text, or empty text when the backend made none.
std::string MakeBackendAccount(TavTest::FLocalBackend& Backend, const std::string& Name)
{
    const std::string Made = Backend.Control("POST", "/control/accounts",
                                             "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" +
                                                 Name + "\",\"external\":{}}");
    const size_t Key = Made.find("\"accountId\"");
    const size_t Colon = Key == std::string::npos ? Key : Made.find(':', Key);
    const size_t At = Colon == std::string::npos ? Colon : Made.find('"', Colon);
    return At == std::string::npos ? std::string() : Made.substr(At + 1, Made.find('"', At + 1) - At - 1);
}

struct FDistribution
{
    double P50 = 0, P99 = 0, P999 = 0, Max = 0;
    size_t Count = 0;
};

// Tick times in bins 1% wide from 0.1 us to 100 s: a figure within 1% of the sorted list's, in a fixed size.
class FTickHistogram
{
public:
    void Add(double Milliseconds)
    {
        ++Count;
        Max = std::max(Max, Milliseconds);
        const double Bin = Milliseconds <= Lowest ? 0.0 : std::log(Milliseconds / Lowest) / std::log(Ratio) + 1.0;
        ++Bins[std::min(Bins.size() - 1, size_t(Bin))];
    }
    void Clear() { *this = FTickHistogram(); }
    FDistribution Summarize() const
    {
        FDistribution Out;
        Out.Count = Count;
        Out.Max = Max;
        if (Count == 0)
            return Out;
        // The element at index Count * Fraction of the sorted list, as the upper edge of its bin.
        const auto At = [&](double Fraction)
        {
            const size_t Rank = std::min(Count - 1, size_t(double(Count) * Fraction));
            size_t Seen = 0;
            for (size_t Bin = 0; Bin < Bins.size(); ++Bin)
            {
                Seen += Bins[Bin];
                if (Seen > Rank)
                    return std::min(Max, Lowest * std::pow(Ratio, double(Bin)));
            }
            return Max;
        };
        Out.P50 = At(0.5);
        Out.P99 = At(0.99);
        Out.P999 = At(0.999);
        return Out;
    }

private:
    static constexpr double Lowest = 1e-4;
    static constexpr double Ratio = 1.01;
    std::vector<uint64_t> Bins = std::vector<uint64_t>(2100);
    size_t Count = 0;
    double Max = 0;
};

// The resident memory over the soak, and its least-squares slope from From on (MB a minute; NaN with fewer than
// three samples there).
struct FRssSample
{
    double At;
    double Megabytes;
};
double SlopeMbPerMinute(const std::vector<FRssSample>& Samples, double From)
{
    double Count = 0, SumT = 0, SumM = 0, SumTT = 0, SumTM = 0;
    for (const FRssSample& Sample : Samples)
    {
        if (Sample.At < From)
            continue;
        Count += 1;
        SumT += Sample.At;
        SumM += Sample.Megabytes;
        SumTT += Sample.At * Sample.At;
        SumTM += Sample.At * Sample.Megabytes;
    }
    const double Spread = Count * SumTT - SumT * SumT;
    if (Count < 3 || Spread <= 0)
        return std::nan("");
    return (Count * SumTM - SumT * SumM) / Spread * 60.0;
}
} // namespace

int main(int Argc, char** Argv)
{
    const int Platforms = TavBench::IntArgument(Argc, Argv, "--platforms", TavBench::Sized(50, 2));
    const int Seconds = TavBench::IntArgument(Argc, Argv, "--seconds", TavBench::Sized(1200, 8));
    const int FaultEvery = TavBench::IntArgument(Argc, Argv, "--fault-every", TavBench::Sized(60, 3));
    const int FaultSeconds = TavBench::IntArgument(Argc, Argv, "--fault-seconds", TavBench::Sized(5, 1));
    const int HttpTimeout = TavBench::IntArgument(Argc, Argv, "--http-timeout", TavBench::Sized(20, 3));
    const int WarmUp = TavBench::IntArgument(Argc, Argv, "--warm-up", TavBench::Sized(360, 2));
    const int LogLevel = TavBench::IntArgument(Argc, Argv, "--log-level", 300);
    const bool bExitAfterSoak = TavBench::IntArgument(Argc, Argv, "--exit-after-soak", 0) != 0;
    const bool bAnalyticsUpload = TavBench::IntArgument(Argc, Argv, "--analytics-upload", 1) != 0;
    const double IdleSeconds = std::min(30.0, Seconds / 5.0);
    const double RssEvery = TavBench::Sized(RssEverySeconds, 1.0);
    if (std::getenv("TAV_SOAK_SYSTEM_HEAP"))
        std::printf("the library's blocks come from %s\n", GSystemHeap ? "malloc" : "its own heap (install refused)");

    // The backend, then the proxy in front of it; every service the platforms use is reached through the proxy.
    TavTest::FLocalBackend& Backend = TavBench::OwnBackend();
    if (!Backend.IsRunning())
    {
        std::fprintf(stderr, "the local test backend did not start\n");
        return 1;
    }
    char Template[] = "/tmp/tav_soak_XXXXXX";
    const std::string Dir = mkdtemp(Template);
    TavTest::FServerProcess Proxy;
    int ProxyPort = 0;
    int ControlPort = 0;
    if (!TavBench::StartFaultProxy(Proxy, Backend.GetPort(), Dir, ProxyPort, ControlPort))
        return 1;
    setenv("TAV_BENCH_BACKEND_URL", ("https://127.0.0.1:" + std::to_string(ProxyPort)).c_str(), 1);

    // What the achievements and leaderboards queries read: the stat the platforms ingest, a leaderboard ranking the
    // players by it and an achievement unlocked by it.
    const std::string Deployment = TavTest::DefaultPlatformOptions().DeploymentId;
    Backend.Control("PUT", "/control/stats/" + Deployment,
                    std::string("[{\"name\":\"") + SoakStat + "\",\"aggregation\":\"SUM\"}]");
    Backend.Control("PUT", "/control/leaderboards/" + Deployment,
                    std::string("[{\"name\":\"") + SoakLeaderboard + "\",\"rankBy\":{\"stat\":\"" + SoakStat +
                        "\",\"aggregation\":\"SUM\"},\"start\":\"2020-01-01T00:00:00.000Z\","
                        "\"end\":\"2099-01-01T00:00:00.000Z\"}]");
    Backend.Control("PUT", "/control/achievements/" + Deployment,
                    std::string("{\"definitions\":[{\"name\":\"soak-saver\",\"hidden\":false,"
                                "\"statThresholds\":{\"") +
                        SoakStat +
                        "\":100},\"unlockedDisplayName\":{\"default\":\"Saver\"},"
                        "\"unlockedDescription\":{\"default\":\"Saved\"},\"lockedDisplayName\":{\"default\":"
                        "\"Saver?\"},\"lockedDescription\":{\"default\":\"Save\"},\"unlockedIconId\":{"
                        "\"default\":\"\"},\"lockedIconId\":{\"default\":\"\"},\"flavorText\":{\"default\":"
                        "\"\"}}]}");

    // Every connection a platform makes goes through the proxy: its web requests, its push connection (friends and
    // presence), its messaging one (peer-to-peer's signalling) and its lobby socket.
    const std::string Proxied = "127.0.0.1:" + std::to_string(ProxyPort);
    const std::string Config = "[HTTP]\nHttpTimeout=" + std::to_string(HttpTimeout) +
                               "\n[Messaging.VellConnect]\nUrl=\"wss://" + Proxied +
                               "/push/ws\"\n[Messaging.Stomp]\nUrl=\"wss://" + Proxied +
                               "/stomp/ws\"\n[LobbyClient]\nLobbySocketURL=\"WSS://" + Proxied +
                               "/lobby/ws/`DeploymentId\"\n[P2PClient]\nNetworkAddressAllowList=127.0.0.1\n"
                               "IceServers=turn:127.0.0.1:9\n" +
                               (bAnalyticsUpload ? "[SDKAnalytics]\nBaseUrl=\"https://" + Proxied + "/\"\n" : "");
    std::vector<std::unique_ptr<FSoakPlayer>> Players;
    std::vector<std::string> Caches;
    std::vector<std::string> AccountTexts;
    for (int Index = 0; Index < Platforms; ++Index)
    {
        Caches.push_back(Dir + "/cache-" + std::to_string(Index));
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.EncryptionKey = EncryptionKey;
        Options.CacheDirectory = Caches.back().c_str();
        auto Soak = std::make_unique<FSoakPlayer>();
        Soak->Player = std::make_unique<TavBench::FBenchPlayer>(
            std::map<std::string, std::string>{{"DataStorage", "/datastorage"},
                                               {"StatsAchievements", "/stats"},
                                               {"StatsIngest", "/stats"},
                                               {"Sanctions", "/sanctions"},
                                               {"Leaderboards", "/leaderboards"},
                                               {"Friend", "/friend"},
                                               {"FriendVellId", "/friend"},
                                               {"Presence", "/presence"},
                                               {"Lobby", ""},
                                               {"Sessions", ""}},
            Options, Config);
        // The transport is running by now; it reads its time-out again.
        if (FHttpService* Http = FHttpService::GetIfRunning(); Http && Index == 0)
            Http->ReloadSettings();
        Soak->Name = "soak-" + std::to_string(Index) + ".sav";
        Soak->Index = size_t(Index);
        const std::string Tag = std::to_string(getpid()) + "-" + std::to_string(Index);
        AccountTexts.push_back(MakeBackendAccount(Backend, "soak-" + Tag));
        Soak->Account = AccountTexts.back().empty() ? nullptr : Soak->Player->LogInAccount("soak-" + Tag);
        if (Soak->Account == nullptr || !Soak->Player->LogIn("soak-player-" + Tag))
        {
            std::fprintf(stderr, "player %d did not log in\n", Index);
            return 1;
        }
        // The interface is made on first use; logged in first, it hears of the login it missed.
        if (Soak->Player->GetPlatform().GetP2PInterface() == nullptr)
        {
            std::fprintf(stderr, "player %d has no P2P interface\n", Index);
            return 1;
        }
        TavBench::ListenAcceptingEveryone(Soak->P2P(), Soak->User(), nullptr,
                                          [](const TAV_P2P_PeerConnectionEstablishedInfo*) {});
        const TAV_Presence_AddNotifyOnPresenceChangedOptions Presence{
            TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST};
        TAV_Presence_AddNotifyOnPresenceChanged(Soak->Handle<TAV_HPresence, FPresenceClient>(), &Presence, nullptr,
                                                [](const TAV_Presence_PresenceChangedCallbackInfo*)
                                                { ++Heard.PresenceChanged; });
        Players.push_back(std::move(Soak));
    }
    // Partners in twos (the last of an odd number plays with itself): friends at the backend, so each hears the
    // other's presence, and each one's lobbies, sessions and packets are the other's to find.
    for (size_t Index = 0; Index < Players.size(); ++Index)
    {
        const size_t Other = Index % 2 == 0 ? std::min(Index + 1, Players.size() - 1) : Index - 1;
        Players[Index]->Partner = Players[Other].get();
        if (Index % 2 == 0 && Other != Index)
            Backend.Control("POST", "/control/friends",
                            "{\"action\":\"friend\",\"a\":\"" + AccountTexts[Index] + "\",\"b\":\"" +
                                AccountTexts[Other] + "\"}");
    }
    // The backend's record of analytics uploads is counted and emptied every half minute, so that it stays small.
    std::atomic<bool> bPlaying{true};
    size_t Uploads = 0, RefusedUploads = 0;
    const auto CountUploads = [&]
    {
        const std::string Record = Backend.Control("GET", "/control/analytics", "");
        Backend.Control("POST", "/control/analytics/clear");
        const auto Count = [&](const std::string& Text)
        {
            size_t Found = 0;
            for (size_t At = Record.find(Text); At != std::string::npos; At = Record.find(Text, At + 1))
                ++Found;
            return Found;
        };
        const size_t Made = Count("\"method\"");
        Uploads += Made;
        RefusedUploads += Made - std::min(Made, Count("\"problems\": []"));
    };
    // A friendship with an account no platform plays, ended and renewed for one platform a second: the partner, whose
    // presence is queried, stays a friend throughout.
    const std::string Stranger = MakeBackendAccount(Backend, "soak-stranger-" + std::to_string(getpid()));
    if (Stranger.empty())
    {
        std::fprintf(stderr, "the backend made no stranger account\n");
        return 1;
    }
    std::thread Chores(
        [&]
        {
            for (size_t Index = 0, Round = 1; bPlaying; Index = (Index + 1) % Players.size(), ++Round)
            {
                for (const char* Action : {"unfriend", "friend"})
                    Backend.Control("POST", "/control/friends",
                                    std::string("{\"action\":\"") + Action + "\",\"a\":\"" + AccountTexts[Index] +
                                        "\",\"b\":\"" + Stranger + "\"}");
                if (Round % 30 == 0)
                    CountUploads();
                for (int Wait = 0; Wait < 10 && bPlaying; ++Wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });

    // Each platform's tick, one per frame, by the clock and in the game thread's processor time (a shared machine
    // preempts a tick now and then; its processor time says what the tick itself cost); a frame then sleeps a
    // millisecond, as a game's loop leaves the processor.
    // The longest ticks of the soak, with their start on CLOCK_MONOTONIC (what `perf record -k CLOCK_MONOTONIC`
    // stamps its events with), to find what the game thread did or waited for in them.
    struct FLongTick
    {
        double Milliseconds;
        double ProcessorMilliseconds;
        double MonotonicSeconds;
        size_t Platform;
    };
    constexpr size_t LongTicksShown = 12;
    std::vector<FLongTick> LongTicks;
    size_t LongTickCount = 0;
    bool bKeepLongTicks = false;
    const auto Frame = [&](FTickHistogram& Ticks, FTickHistogram& Processor)
    {
        for (size_t Index = 0; Index < Players.size(); ++Index)
        {
            const double CpuStart = ThreadMilliseconds();
            timespec Monotonic{};
            clock_gettime(CLOCK_MONOTONIC, &Monotonic);
            const auto Start = FClock::now();
            Players[Index]->Player->Tick();
            const double Took = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();
            const double Cpu = ThreadMilliseconds() - CpuStart;
            Ticks.Add(Took);
            Processor.Add(Cpu);
            if (!bKeepLongTicks || Took < 2.0)
                continue;
            ++LongTickCount;
            if (LongTicks.size() == LongTicksShown && Took <= LongTicks.back().Milliseconds)
                continue;
            if (LongTicks.size() == LongTicksShown)
                LongTicks.pop_back();
            const FLongTick Long{Took, Cpu, double(Monotonic.tv_sec) + double(Monotonic.tv_nsec) * 1e-9, Index};
            LongTicks.insert(std::upper_bound(LongTicks.begin(), LongTicks.end(), Long,
                                              [](const FLongTick& Left, const FLongTick& Right)
                                              { return Left.Milliseconds > Right.Milliseconds; }),
                             Long);
        }
        for (auto& Each : Players)
            Each->Receive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    KeptLines.MaxVerbosity = uint8(LogLevel >= 500   ? EVerbosity::Verbose
                                   : LogLevel >= 400 ? EVerbosity::Log
                                                     : EVerbosity::Warning);
    FLogRedirector::Get().AddDevice(&KeptLines);

    // The baseline: the same platforms idling. Every tick timed, there and in the soak, must have run: each ticks the
    // core ticker once.
    TavBench::FCoreTicks CoreTicks;
    FTickHistogram IdleTicks;
    FTickHistogram IdleProcessor;
    const auto IdleStart = FClock::now();
    while (SecondsSince(IdleStart) < IdleSeconds)
        Frame(IdleTicks, IdleProcessor);
    const int64_t IdleCoreTicks = CoreTicks.Count;

    // The soak.
    const auto Origin = FClock::now();
    timespec OriginMonotonic{};
    clock_gettime(CLOCK_MONOTONIC, &OriginMonotonic);
    const double SoakStartMonotonic = double(OriginMonotonic.tv_sec) + double(OriginMonotonic.tv_nsec) * 1e-9;
    LogOrigin = Origin;
    for (auto& Each : Players)
        Each->Origin = Origin;
    std::vector<std::pair<double, double>>& Faults = Tally.Faults;
    double NextFault = FaultEvery;
    double FaultEnds = -1;
    FTickHistogram SoakTicks;
    FTickHistogram SoakProcessor;
    std::vector<FRssSample> Rss;
    Rss.reserve(size_t(Seconds / RssEvery) + 2);
    double NextRss = 0;
    double NextPrune = 0;
    bKeepLongTicks = true;
    std::printf("resident memory (MB) by the soak's second, every %.0f s:\n", RssEvery);
    while (SecondsSince(Origin) < Seconds)
    {
        const double Now = SecondsSince(Origin);
        if (FaultEnds < 0 && FaultEvery > 0 && Now >= NextFault)
        {
            TavBench::FaultProxyControl(ControlPort, "mode blackhole=1");
            FaultEnds = Now + FaultSeconds;
            Faults.emplace_back(Now, FaultEnds + FaultGraceSeconds);
            NextFault += FaultEvery;
        }
        else if (FaultEnds >= 0 && Now >= FaultEnds)
        {
            TavBench::FaultProxyControl(ControlPort, "mode");
            FaultEnds = -1;
        }
        if (Now >= NextRss)
        {
            Rss.push_back({Now, double(TavBench::StatusKiB("VmRSS")) / 1024.0});
            std::printf("  rss %7.0f s %9.1f MB (anonymous %9.1f MB)\n", Now, Rss.back().Megabytes,
                        double(TavBench::StatusKiB("RssAnon")) / 1024.0);
            std::fflush(stdout);
            NextRss += RssEvery;
        }
        // The log lines older than every operation in flight belong to none that may still fail.
        if (Now >= NextPrune)
        {
            double Oldest = Now;
            for (const auto& Each : Players)
                Oldest = Each->bInFlight ? std::min(Oldest, Each->Current.Start) : Oldest;
            KeptLines.Prune(Oldest - 1.0);
            NextPrune = Now + 1.0;
        }
        for (auto& Each : Players)
        {
            if (!Each->bInFlight && (Each->Started == 0 || Now - Each->Current.Start >= OperationSpacingSeconds))
            {
                const EStep Next = Each->Started == 0 ? EStep::Write : EStep((int(Each->Current.Step) + 1) % StepCount);
                Each->Start(Next);
            }
        }
        Frame(SoakTicks, SoakProcessor);
    }
    const int64_t SoakCoreTicks = CoreTicks.Count - IdleCoreTicks;
    const double SoakEnd = SecondsSince(Origin);
    Rss.push_back({SoakEnd, double(TavBench::StatusKiB("VmRSS")) / 1024.0});
    // For a heap profile: what the library holds at the soak's end stays unreleased, as the profiler's leaks.
    if (bExitAfterSoak)
    {
        std::printf("growth after the warm-up: %.3f MB/min; exits with the platforms alive\n",
                    SlopeMbPerMinute(Rss, WarmUp));
        std::fflush(stdout);
        _exit(0);
    }
    bKeepLongTicks = false;
    TavBench::FaultProxyControl(ControlPort, "mode");
    // What is in flight may finish; what never does is lost. A GET caught in the black hole may wait out its
    // time-out on each of its attempts (six by default), and the back-off between them (at most 120 s).
    const auto Drain = FClock::now();
    const double DrainSeconds = 60.0 + 6.0 * HttpTimeout + 120.0;
    FTickHistogram Ignored;
    FTickHistogram IgnoredProcessor;
    while (SecondsSince(Drain) < DrainSeconds &&
           std::any_of(Players.begin(), Players.end(), [](const auto& Each) { return Each->bInFlight; }))
    {
        Ignored.Clear();
        IgnoredProcessor.Clear();
        Frame(Ignored, IgnoredProcessor);
    }

    bPlaying = false;
    Chores.join();
    CountUploads();
    FLogRedirector::Get().FlushQueuedLines();
    FLogRedirector::Get().RemoveDevice(&KeptLines);
    size_t Started = 0;
    for (const auto& Each : Players)
    {
        Started += Each->Started;
        if (Each->bInFlight)
            ++Tally.Lost[Tally.InFault(Each->Current) ? 1 : 0];
    }
    const size_t Done = Tally.Done;
    const size_t* Failed = Tally.Failed;
    const size_t* Lost = Tally.Lost;

    const FDistribution Idle = IdleTicks.Summarize();
    const FDistribution Soak = SoakTicks.Summarize();
    const FDistribution IdleCpu = IdleProcessor.Summarize();
    const FDistribution SoakCpu = SoakProcessor.Summarize();
    std::printf("\n%d platforms, %d s, a fault every %d s (%d s of new connections into a black hole), %zu faults, "
                "[HTTP] HttpTimeout %d s\n\n",
                Platforms, Seconds, FaultEvery, FaultSeconds, Faults.size(), HttpTimeout);
    std::printf("%-34s %10s %10s %10s %10s %10s\n", "tick of one platform (ms)", "ticks", "p50", "p99", "p99.9", "max");
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "Ref: the same platforms idle", Idle.Count, Idle.P50,
                Idle.P99, Idle.P999, Idle.Max);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "Tav: soak", Soak.Count, Soak.P50, Soak.P99, Soak.P999,
                Soak.Max);
    std::printf("%-34s %10s %10s %10s %10.3f %10.3f\n", "target", "", "", "", 2.0, 20.0);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "processor time: idle", IdleCpu.Count, IdleCpu.P50,
                IdleCpu.P99, IdleCpu.P999, IdleCpu.Max);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "processor time: soak", SoakCpu.Count, SoakCpu.P50,
                SoakCpu.P99, SoakCpu.P999, SoakCpu.Max);
    std::printf("\nlongest ticks (of %zu at 2 ms or more; soak starts at monotonic %.6f s)\n", LongTickCount,
                SoakStartMonotonic);
    for (const FLongTick& Long : LongTicks)
        std::printf("  %8.3f ms (processor %8.3f ms) platform %3zu at monotonic %.6f s (soak %.3f s)\n",
                    Long.Milliseconds, Long.ProcessorMilliseconds, Long.Platform, Long.MonotonicSeconds,
                    Long.MonotonicSeconds - SoakStartMonotonic);
    std::printf("\noperations: %zu started, %zu succeeded; failed %zu outside a fault, %zu in one; never completed "
                "%zu outside a fault, %zu in one (target: none outside a fault; every operation completes)\n",
                Started, Done, Failed[0], Failed[1], Lost[0], Lost[1]);
    std::printf("the longest operation took %.1f s to its callback\n", Tally.Longest);
    std::printf("reads checked against what was written: %zu, %zu of them wrong\n", Tally.ReadsChecked,
                Tally.WrongReads);
    std::printf("ended by kind:");
    for (int Step = 0; Step < StepCount; ++Step)
        std::printf("%s %s %zu", Step ? "," : "", StepName(Step), Tally.Kinds[Step]);
    std::printf("\njoins or leaves of a lobby its owner had closed: %zu\n", Tally.Raced);
    std::printf("notifications: %zu registered, %zu removed; heard %zu presence changes, %zu friends' updates, %zu "
                "lobby updates, %zu lobby member updates\n",
                Heard.Registered, Heard.Removed, Heard.PresenceChanged, Heard.FriendsUpdates, Heard.LobbyUpdates,
                Heard.MemberUpdates);
    std::printf("packets: %zu received, %zu of them not as their partner sent them\n", Heard.PacketsReceived,
                Heard.WrongPackets);
    for (const auto& [Name, Count] : Tally.FailedOutside)
        std::printf("  failed outside a fault with %s: %zu\n", Name.c_str(), Count);
    if (Failed[0] > Tally.FailedOutsideOperations.size())
        std::printf("  (the first %zu shown)\n", Tally.FailedOutsideOperations.size());
    for (const FFailedOperation& Each : Tally.FailedOutsideOperations)
    {
        const FOperation* Operation = &Each.Operation;
        double SinceFault = -1, ToFault = -1;
        for (const auto& [From, To] : Faults)
        {
            if (To - FaultGraceSeconds <= Operation->Start)
                SinceFault = Operation->Start - (To - FaultGraceSeconds);
            if (From >= Operation->End && ToFault < 0)
                ToFault = From - Operation->End;
        }
        std::printf("  platform %zu %s: %.3f s to %.3f s (%.3f s), %s; %.1f s after a fault's end, %.1f s before the "
                    "next fault (-1: none)\n",
                    Each.Platform, StepName(int(Operation->Step)), Operation->Start, Operation->End,
                    Operation->End - Operation->Start, TAV_EResult_ToString(Operation->Result), SinceFault, ToFault);
        // Every platform's lines are kept; the rate limiter's and the storage's routine lines would hide the cause.
        for (const FLogLine& Line : Each.Lines)
            std::printf("      %.3f %s: %s\n", Line.At, Line.Category.c_str(), Line.Text.substr(0, 300).c_str());
    }
    std::printf("library lines written (level %d and below): %zu\n", LogLevel, KeptLines.Written);
    std::printf("\nfile I/O worker (since the process started):\n");
    std::printf("%-34s %10s %12s %12s %12s %12s\n", "lane", "jobs", "wait avg ms", "wait max ms", "run avg ms",
                "run max ms");
    for (const auto& [Lane, Name] : {std::pair{EFileIoLane::Short, "short (scratch opens)"},
                                     std::pair{EFileIoLane::Long, "long (syncs, moves, deletes)"}})
    {
        const FFileIoLaneStats Stats = FFileIoWorker::GetStats(Lane);
        const double Jobs = Stats.Jobs ? double(Stats.Jobs) : 1.0;
        std::printf("%-34s %10llu %12.3f %12.3f %12.3f %12.3f\n", Name, (unsigned long long)Stats.Jobs,
                    Stats.WaitTotalMs / Jobs, Stats.WaitMaxMs, Stats.RunTotalMs / Jobs, Stats.RunMaxMs);
    }

    // The memory: at the first minute, at the warm-up's end (the named baseline) and at the soak's end, and its
    // growth after the warm-up.
    const auto RssAt = [&](double At)
    {
        for (const FRssSample& Sample : Rss)
        {
            if (Sample.At >= At)
                return Sample.Megabytes;
        }
        return Rss.back().Megabytes;
    };
    const double Slope = SlopeMbPerMinute(Rss, WarmUp);
    std::printf("\n%-34s %10s %10s\n", "resident memory", "at (s)", "MB");
    std::printf("%-34s %10.0f %10.1f\n", "at the first minute", std::min(60.0, SoakEnd), RssAt(60.0));
    std::printf("%-34s %10d %10.1f\n", "Ref: at the warm-up's end", WarmUp, RssAt(WarmUp));
    std::printf("%-34s %10.0f %10.1f\n", "Tav: at the soak's end", SoakEnd, Rss.back().Megabytes);
    std::printf("growth after the warm-up: %.3f MB/min (least squares over %.0f s)\n\n", Slope, SoakEnd - WarmUp);
    TavBench::Check(!std::isnan(Slope), "the soak samples its memory past its warm-up (--seconds above --warm-up)");
    TavBench::Check(Started > 0 && Done > 0, "the platforms did operations");
    TavBench::Check(size_t(IdleCoreTicks) == Idle.Count && size_t(SoakCoreTicks) == Soak.Count,
                    "every timed tick ran (" + std::to_string(IdleCoreTicks) + " of " + std::to_string(Idle.Count) +
                        " idle, " + std::to_string(SoakCoreTicks) + " of " + std::to_string(Soak.Count) + " soaking)");
    TavBench::Check(Tally.ReadsChecked > 0 && Tally.WrongReads == 0, "every read brings back what was written");
    TavBench::Check(Failed[0] == 0, "no operation fails outside a fault");
    TavBench::Check(std::all_of(std::begin(Tally.Kinds), std::end(Tally.Kinds), [](size_t Count) { return Count > 0; }),
                    "every kind of operation ran");
    TavBench::Check(Heard.PacketsReceived > 0 && Heard.WrongPackets == 0, "packets arrive as their partner sent them");
    TavBench::Check(Heard.PresenceChanged > 0 && Heard.MemberUpdates > 0 && Heard.FriendsUpdates > 0,
                    "presence changes, lobby member updates and friends' updates were heard");
    TavBench::Check(Lost[0] == 0 && Lost[1] == 0, "every operation completes");
    TavBench::Judge("soak tick p99.9 (ms)", Soak.P999, 2.0);
    TavBench::Judge("soak tick max (ms)", Soak.Max, 20.0);
    TavBench::Judge("resident memory growth after the warm-up (MB/min)", std::isnan(Slope) ? 1e9 : Slope,
                    RssSlopeTargetMbPerMinute);

    // The last made goes first (their configuration stores). Each one's shutdown uploads what analytics events it
    // holds; a short soak may end before the first upload of its schedule.
    while (!Players.empty())
        Players.pop_back();
    const auto UploadsDeadline = FClock::now() + std::chrono::seconds(60);
    while (bAnalyticsUpload && Uploads == 0 && FClock::now() < UploadsDeadline)
    {
        CountUploads();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("analytics uploads at the backend: %zu, %zu of them refused\n", Uploads, RefusedUploads);
    TavBench::Check(!bAnalyticsUpload || (Uploads > 0 && RefusedUploads == 0),
                    "analytics events are uploaded, every upload as the backend takes it");
    Proxy.Stop();
    std::error_code Error;
    std::filesystem::remove_all(Dir, Error);
    return TavBench::OwnExitStatus();
}
