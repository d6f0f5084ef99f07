/// \file Both storages' local caches against links and another local user's folders, through the exported
/// functions: each case's cache is laid out first (as root, another user's folders owned by that user), then a
/// process of the player's own, an unprivileged user, logs in, writes, lists, deletes its cache and reads a title
/// file against the local test backend. No file outside the cache changes, and each refused case gives its code.
#include "Core/Platform/FileIoWorker.h"
#include "Core/Text/Base64.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/OpenIdLogin.h"
#include "Support/PlatformOptions.h"
#include "Support/SelfProcess.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_playerdatastorage.h"
#include "tav_titlestorage.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;
namespace fs = std::filesystem;

// The platforms and the title file placed on the backend both use this key; if the two differed, a
// title read could not open the file.
constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";
// Set only for the player's process. Its value holds five fields joined by '|': case index, work
// folder, product user id, backend URL and OpenID, so none of them may contain a '|'.
constexpr const char* ChildVariable = "TAV_CACHE_FOLDERS_AS";
// The player, and the other local user.
constexpr uid_t Player = 4343;
// Both numbers also serve as group ids. They need no account on the machine, because chown and
// setresuid take plain numbers.
constexpr uid_t Other = 4344;

// The values run from 0 without gaps, as they index OpNames and FCase::Expected, and RunAsPlayer
// steps through them in this order. A new operation needs its entry at the same place in the enum,
// in OpNames and in every case's result list.
enum EOp
{
    Login,
    Write,
    List,
    DeleteCache,
    TitleRead,
    OpCount
};
constexpr const char* OpNames[OpCount] = {"login", "write", "query", "DeleteCache", "title read"};

// The case's folders: W is its work folder, C = W/cache the game's cache directory, O = W/outside a folder of the
// player's that the library never wrote, F = W/foreign the other user's folder; U is the player's product user id.
struct FLayout
{
    std::string W;
    // Kept as text, because it forms folder names and has to pass through an environment variable
    // to the other process.
    std::string U;
    std::string C() const { return W + "/cache"; }
    std::string O() const { return W + "/outside"; }
    std::string F() const { return W + "/foreign"; }
    // Setups build on this path with /sandbox-1/U for the user folder and /scratch/sandbox-1/U for
    // the scratch folder.
    std::string Data() const { return C() + "/datastorage"; }
    std::string Title() const { return C() + "/titlestorage"; }
};

// Makes the folder and each missing one above it, each owned by Owner with Mode.
void MakeOwned(const std::string& Path, uid_t Owner, mode_t Mode)
{
    // The recursion ends at the first parent that exists, whose owner and mode stay as they are:
    // making C/datastorage/sandbox-1 also makes datastorage, but leaves C alone.
    const fs::path Parent = fs::path(Path).parent_path();
    // symlink_status does not follow, so a link standing in the parent's place counts as present,
    // even when its target is missing.
    if (!fs::exists(fs::symlink_status(Parent)))
        MakeOwned(Parent.string(), Owner, Mode);
    // An existing folder is no error here. The call then only resets its owner and mode, which the
    // test body relies on for outside/sub.
    fs::create_directory(Path);
    EXPECT_EQ(chown(Path.c_str(), Owner, Owner), 0) << Path;
    // The mode is set apart from the creation because mkdir's mode is cut by the umask: 0777 under
    // 022 would come out as 0755.
    EXPECT_EQ(chmod(Path.c_str(), Mode), 0) << Path;
}

// The folder that holds Link must exist and the name must be free, or symlink fails and the
// expectation reports it.
void LinkOwned(const std::string& Target, const std::string& Link, uid_t Owner)
{
    EXPECT_EQ(symlink(Target.c_str(), Link.c_str()), 0) << Link;
    // lchown changes the link itself. chown would follow it and hand the target, such as the
    // player's outside folder, to Owner.
    EXPECT_EQ(lchown(Link.c_str(), Owner, Owner), 0) << Link;
}

// Missing parent folders are made too, but only the file is given to Owner. Parents made by root
// stay root's until MakeOwned is called on them.
void WriteOwned(const std::string& Path, const std::string& Bytes, uid_t Owner)
{
    fs::create_directories(fs::path(Path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the owner changes.
    std::ofstream(Path, std::ios::binary) << Bytes;
    EXPECT_EQ(chown(Path.c_str(), Owner, Owner), 0) << Path;
}

// A registry that had its clean-up just now: no periodic clean-up runs while the case reads.
void WriteFreshRegistry(const std::string& Path)
{
    // The length is passed because the second byte is NUL; without it the string would end after
    // the first byte.
    std::string Bytes("\x01\x00", 2);
    // Counts steps of 100 nanoseconds since the start of year 1. 62135596800 is the number of
    // seconds from then to 1970, so Unix time 0 gives 621355968000000000.
    int64_t Ticks = (int64_t(time(nullptr)) + 62135596800ll) * 10000000ll;
    // Lowest byte first, whatever the byte order of the machine.
    for (int Index = 0; Index < 8; ++Index)
        Bytes.push_back(char(uint64_t(Ticks) >> (8 * Index)));
    // Completes a file of 14 bytes: 2 + 8 + 4.
    Bytes.append(4, '\0');
    WriteOwned(Path, Bytes, Player);
}

// One row of the table. The root process uses Setup, the player's process uses the rest, and both
// find the row by its index in Cases().
struct FCase
{
    const char* Name;
    // Laid out before the player's process starts (as root); Late runs in the player's process before its write.
    std::function<void(const FLayout&)> Setup;
    // Runs with the player's rights, so what it makes belongs to the player without a chown. A
    // null function is skipped, as it is for Setup.
    std::function<void(const FLayout&)> Late;
    // The folders whose content must not change, below W.
    std::vector<std::string> Watched;
    // Indexed by EOp.
    TAV_EResult Expected[OpCount];
    // Set before the platform is made. The value 0 also turns on the check of the cache folder's
    // mode in RunAsPlayer.
    mode_t Umask = 022;
    // A title read's new registry starts a clean-up on a later tick (none when the case placed a fresh registry).
    bool bTitleCleanUp = true;
};

// The player's process is told only an index, so the order must come out the same in both
// processes: nothing here may depend on the user, the environment or the time.
const std::vector<FCase>& Cases()
{
    // Built once per process on first use, so references to its rows stay valid until the process
    // ends.
    static const std::vector<FCase> All = []
    {
        // Cases capture this helper and Foreign by copy: both are locals of the builder, which has
        // returned long before a Setup runs.
        const auto UserFolders = [](const FLayout& L)
        {
            // Stops one level above the user's own folder, so that a case can put a link in that
            // place. The missing datastorage folder is made on the way, also the player's with
            // 0700.
            MakeOwned(L.Data() + "/sandbox-1", Player, 0700);
            MakeOwned(L.Data() + "/scratch/sandbox-1", Player, 0700);
        };
        const auto Foreign = [](const FLayout& L)
        {
            // The empty entry comes first and stands for datastorage itself; parents precede
            // children, so each is made by its own call. Mode 0777 lets the player write there, so
            // a refusal cannot be put down to missing permission.
            for (const char* Folder : {"", "/scratch", "/scratch/sandbox-1", "/sandbox-1"})
                MakeOwned(L.Data() + Folder, Other, 0777);
        };
        // The result lists read in EOp order: {S, I, S, I, S} means that login, query and title
        // read succeed while write and DeleteCache are refused as an invalid cache directory.
        const TAV_EResult S = TAV_Success;
        const TAV_EResult I = TAV_CacheDirectoryInvalid;
        return std::vector<FCase>{
            {"user folder is a link",
             [=](const FLayout& L)
             {
                 UserFolders(L);
                 // The target has a save.sav of its own, the very name the write uses, so a
                 // followed link would show as a rewritten or deleted file there.
                 LinkOwned(L.O(), L.Data() + "/sandbox-1/" + L.U, Player);
             },
             nullptr,
             {"outside"},
             {S, I, S, I, S}},
            {"scratch folder is a link",
             [=](const FLayout& L)
             {
                 UserFolders(L);
                 // The same link on the scratch side; sandbox-1 is left without a user folder, so
                 // the scratch link is the only irregular entry.
                 LinkOwned(L.O(), L.Data() + "/scratch/sandbox-1/" + L.U, Player);
             },
             nullptr,
             {"outside"},
             {S, I, S, I, S}},
            {"datastorage is a link",
             [](const FLayout& L) { LinkOwned(L.O(), L.Data(), Player); },
             nullptr,
             {"outside"},
             {S, I, S, I, S}},
            // Placed after the login's sweep, which would remove it first.
            {"scratch file is a link",
             nullptr,
             [](const FLayout& L)
             {
                 // The login may have left no such folders, and existing ones are accepted.
                 fs::create_directories(L.Data() + "/scratch/sandbox-1/" + L.U);
                 // Carries the name that the write operation saves. Success is expected together
                 // with an unchanged outside/save.sav, so the write must neither go through the
                 // link nor give up because of it.
                 EXPECT_EQ(symlink((L.O() + "/save.sav").c_str(),
                                   (L.Data() + "/scratch/sandbox-1/" + L.U + "/save.sav").c_str()),
                           0);
             },
             {"outside"},
             {S, S, S, S, S}},
            {"title sandbox folder is a link",
             [](const FLayout& L)
             {
                 // The folder above the link is an ordinary one of the player's, so only the link
                 // itself can be the reason for the refusal.
                 MakeOwned(L.Title(), Player, 0700);
                 // Player data storage uses its own folder beside this one, which is why only the
                 // title read is refused.
                 LinkOwned(L.O(), L.Title() + "/sandbox-1", Player);
             },
             nullptr,
             {"outside"},
             {S, S, S, S, I}},
            {"title scratch sandbox folder is a link",
             [](const FLayout& L)
             {
                 // Makes titlestorage as well, both owned by the player, so the first irregular
                 // entry on the path is the link below scratch.
                 MakeOwned(L.Title() + "/scratch", Player, 0700);
                 LinkOwned(L.O(), L.Title() + "/scratch/sandbox-1", Player);
             },
             nullptr,
             {"outside"},
             {S, S, S, S, I}},
            {"title scratch file is a link",
             [](const FLayout& L)
             {
                 MakeOwned(L.Title() + "/sandbox-1", Player, 0700);
                 MakeOwned(L.Title() + "/scratch/sandbox-1", Player, 0700);
                 // Goes together with the false at the end of this case: with a fresh registry no
                 // clean-up starts, and RunOp must not wait for one.
                 WriteFreshRegistry(L.Title() + "/sandbox-1/__cache_registry");
                 // Has the name of the title file the read asks for and leads to the player's file
                 // of the same name, whose text differs from the backend's, so a write through it
                 // would show.
                 LinkOwned(L.O() + "/motd.txt", L.Title() + "/scratch/sandbox-1/motd.txt", Player);
             },
             nullptr,
             {"outside"},
             {S, S, S, S, S},
             022,
             false},
            {"another user made the folders, the scratch folder links to the player's",
             [=](const FLayout& L)
             {
                 Foreign(L);
                 // The link's owner is the other user while its target is the player's, so
                 // following it would make the player's process change the player's own files.
                 LinkOwned(L.O(), L.Data() + "/scratch/sandbox-1/" + L.U, Other);
             },
             nullptr,
             {"outside"},
             {S, I, S, I, S}},
            {"another user made the folders, the user folder links to its own",
             [=](const FLayout& L)
             {
                 Foreign(L);
                 // The scratch path is a plain folder here, so this case differs from the one
                 // before in which of the two folders is the link.
                 MakeOwned(L.Data() + "/scratch/sandbox-1/" + L.U, Other, 0777);
                 // Snapshots do not follow links, so the target has to be watched by name, next to
                 // datastorage itself.
                 LinkOwned(L.F(), L.Data() + "/sandbox-1/" + L.U, Other);
             },
             nullptr,
             {"foreign", "cache/datastorage"},
             {S, I, S, I, S}},
            {"another user made datastorage 0777",
             [](const FLayout& L) { MakeOwned(L.Data(), Other, 0777); },
             nullptr,
             {"cache/datastorage"},
             {S, I, S, I, S}},
            {"another user made titlestorage 0777",
             [](const FLayout& L) { MakeOwned(L.Title(), Other, 0777); },
             nullptr,
             {"cache/titlestorage"},
             {S, S, S, S, I}},
            // The game's cache folder is missing: the library makes it, under umask 000.
            {"umask 000, the library makes the cache folder",
             [](const FLayout& L)
             {
                 // fs::remove takes only an empty folder, which the cache folder still is at this
                 // point.
                 fs::remove(L.C());
                 // Where the game may make it: a folder everyone may write to, as /tmp is.
                 EXPECT_EQ(chmod(L.W.c_str(), 01777), 0);
             },
             nullptr,
             {},
             {S, S, S, S, S},
             0},
        };
    }();
    return All;
}

// Each entry below Root (Root itself as "."), never followed: type and mode, owner, and a link's target or a file's
// contents.
std::map<std::string, std::string> Snapshot(const std::string& Root)
{
    // Keyed by the path relative to Root, so two snapshots of one folder can be compared entry by
    // entry.
    std::map<std::string, std::string> Out;
    // The mode must stay the first word, since Changes cuts there. Times are not part of the text,
    // so a mere read of a file does not count as a change.
    const auto Describe = [](const fs::path& Path)
    {
        struct stat Info;
        // An entry that is not there is described as well, so a watched folder that appears or
        // vanishes between two snapshots shows as a change.
        if (lstat(Path.c_str(), &Info) != 0)
            return std::string("missing");
        std::ostringstream Text;
        // The octal number holds the file type too: a folder with 0700 owned by the player reads
        // "40700 uid 4343", a plain file with 0644 starts with "100644".
        Text << std::oct << Info.st_mode << std::dec << " uid " << Info.st_uid;
        if (S_ISLNK(Info.st_mode))
        {
            Text << " -> " << fs::read_symlink(Path).string();
        }
        else if (S_ISREG(Info.st_mode))
        {
            std::ifstream In(Path, std::ios::binary);
            // Only a hash is kept. It is compared within one process and never stored, so it need
            // not be the same from run to run.
            Text << " " << std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(In), {}));
        }
        return Text.str();
    };
    Out["."] = Describe(Root);
    // With an error code the iterator's constructor does not throw: a folder that cannot be opened
    // yields no entries.
    std::error_code Ignored;
    // A Root that is itself a link is described by "." alone and not entered.
    if (fs::is_directory(fs::symlink_status(Root)))
    {
        // The iterator lists links to folders but by default does not enter them.
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root, Ignored))
            Out[fs::relative(Entry.path(), Root).string()] = Describe(Entry.path());
    }
    return Out;
}

// What changed between two snapshots, or "nothing".
std::string Changes(const std::map<std::string, std::string>& Before, const std::map<std::string, std::string>& After)
{
    std::vector<std::string> Parts;
    for (const auto& [Path, Was] : Before)
    {
        // The texts are compared up to their first space to choose the word: "40700 uid 4343"
        // turning into "40755 uid 4343" gives "mode of", while a new owner, link target or content
        // under the same mode gives "rewritten".
        const auto Found = After.find(Path);
        if (Found == After.end())
            Parts.push_back("deleted " + Path);
        else if (Found->second != Was)
            Parts.push_back((Was.substr(0, Was.find(' ')) != Found->second.substr(0, Found->second.find(' '))
                                 ? "mode of "
                                 : "rewritten ") +
                            Path);
    }
    // The first loop saw only paths that existed before, so new ones need a pass of their own.
    for (const auto& [Path, Now] : After)
    {
        if (!Before.count(Path))
            Parts.push_back("added " + Path);
    }
    // RunAsPlayer compares with this exact word, so the two must change together.
    if (Parts.empty())
        return "nothing";
    std::string Text;
    // Five names at most: seven changes give the first five followed by ", ... (7)".
    for (size_t Index = 0; Index < Parts.size() && Index < 5; ++Index)
        Text += (Index ? ", " : "") + Parts[Index];
    return Parts.size() > 5 ? Text + ", ... (" + std::to_string(Parts.size()) + ")" : Text;
}

// The services the player reaches on the backend at Url, by the path prefix of their routes.
class FPlayerPlatform final : public FVaveRazidPlatform
{
public:
    explicit FPlayerPlatform(std::string InUrl) : Url(std::move(InUrl)) {}
    // "DataStorage" gives Url + "/datastorage", and "OAuth" gives Url unchanged. A service without
    // an entry gets the base class's answer.
    FWideString GetBaseURL(const FWideString& Service, const FWideString& Operation) override
    {
        static const std::map<std::string, std::string> Prefixes{
            {"OAuth", ""}, {"TAVAuth", ""}, {"DataStorage", "/datastorage"}, {"TitleStorage", "/titlestorage"}};
        const auto Found = Prefixes.find(Narrow(Service));
        return Found == Prefixes.end() ? FVaveRazidPlatform::GetBaseURL(Service, Operation) : Wide(Url + Found->second);
    }

private:
    std::string Url;
};

// A job queued behind the login's sweep on the file I/O worker's lane: done once the sweep is.
struct FAfterSweep final : FFileIoJob
{
    FAfterSweep() : FFileIoJob(EFileIoLane::Short, u"after-sweep") {}
    // Nothing to do: RunOp only polls IsDone.
    void Run() override {}
};

class StorageCacheFoldersTest : public TavTest::FProcessLogTest
{
protected:
    // The registry is shared by the whole process, so another suite may have created it already.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // The backend runs on this machine, so its host is added to the allowed domains before a
        // test makes a platform.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
    }

    // Used by both processes. Returns false when Init fails, with the unusable object still in
    // Platform.
    bool MakePlatform(const std::string& Url, const std::string& CacheDirectory)
    {
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.EncryptionKey = EncryptionKey;
        // Points into the caller's string, which in RunAsPlayer is a temporary that lives until
        // this function has returned.
        Options.CacheDirectory = CacheDirectory.c_str();
        Platform = MakeShared<FPlayerPlatform>(Url);
        if (!Platform->Init(u"Sample Game", u"1.0", 0, &Options))
            return false;
        // Sets the loaded state by hand instead of reaching it through ticks.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        return true;
    }
    // Completions arrive while the platform is ticked, so waiting means ticking. Done is asked
    // many times and must have no side effects.
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 60.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more, so a condition met by the very last tick still counts.
        return Done();
    }
    // The login helper gets TickUntil as its way of waiting. Callers treat a null result as a
    // failed login.
    TAV_ProductUserId LogIn(const std::string& OpenId)
    {
        return TavTest::LogInOpenIdProductUser(reinterpret_cast<TAV_HConnect>(Platform->GetInterface<FConnectClient>()),
                                               OpenId,
                                               [&](const std::function<bool()>& Done) { return TickUntil(Done); });
    }

    // The player's process: drops to the player's user, then runs the case's operations in order.
    void RunAsPlayer(const FCase& Case, const FLayout& Layout, const std::string& Url, const std::string& OpenId);
    // User is set by the login and read by the operations after it, so the caller keeps one
    // variable for the whole run.
    TAV_EResult RunOp(EOp Op, const FCase& Case, const FLayout& Layout, TAV_ProductUserId& User,
                      const std::string& OpenId);

    // Declared before Platform and therefore destroyed after it, so the configuration outlasts the
    // platform.
    TavTest::FTestConfigStore Config{u"StorageCacheFoldersTest.ini"};
    TSharedPointer<FPlayerPlatform> Platform;
};

// What the game's write callback hands over, and what its completions saw.
struct FCalls
{
    // Static, because the callbacks are plain functions and the calls pass no client data. Only
    // one operation may run at a time.
    static inline std::string Source;
    static inline size_t Position = 0;
    static inline std::vector<TAV_EResult> Results;
    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        // Hands out the source piece by piece: 3000 bytes with a buffer of 4096 take a single
        // call, with 1024 they would take 1024, 1024 and 952.
        const size_t Take = std::min<size_t>(Info->BufferLengthBytes, Source.size() - Position);
        std::memcpy(Buffer, Source.data() + Position, Take);
        Position += Take;
        *Count = uint32_t(Take);
        // Finishes in the same call that delivers the last byte. An empty source would finish at
        // once with a count of 0.
        return Position == Source.size() ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
    static TAV_TitleStorage_EReadDataResult IgnoreTitle(const TAV_TitleStorage_ReadDataCallbackInfo*)
    {
        // Asks for more every time, so the transfer runs to its end; the contents are not checked
        // here.
        return TAV_TitleStorage_ReadMoreData;
    }
    template <typename InfoType> static void Take(const InfoType* Info)
    {
        // A retry notice is not the end of an operation. Recording it would stop RunOp's wait too
        // early.
        if (Info->ResultCode != TAV_OperationWillRetry)
            Results.push_back(Info->ResultCode);
    }
};

TAV_EResult StorageCacheFoldersTest::RunOp(EOp Op, const FCase& Case, const FLayout& Layout, TAV_ProductUserId& User,
                                           const std::string& OpenId)
{
    const auto Storage = reinterpret_cast<TAV_HPlayerDataStorage>(Platform->GetInterface<FPlayerDataStorageClient>());
    const auto Title = reinterpret_cast<TAV_HTitleStorage>(Platform->GetInterface<FTitleStorageClient>());
    const TSharedPointer<FPlayerDataStorageClient> Client = Platform->GetComponent<FPlayerDataStorageClient>();
    // A result left from the previous operation would end the next wait at once.
    FCalls::Results.clear();
    const auto Final = [&] { return !FCalls::Results.empty(); };
    switch (Op)
    {
    case Login:
    {
        User = LogIn(OpenId);
        // Without a user, RunAsPlayer stops after this operation.
        if (!User)
            return TAV_InvalidUser;
        // Entries placed by Late must not meet a sweep still at work, so the login counts as
        // finished only when this job is done.
        const TSharedPointer<FAfterSweep> After = MakeShared<FAfterSweep>();
        FFileIoWorker::Submit(After, FSdkGlobalState::Get().FileIoMask);
        EXPECT_TRUE(TickUntil([&] { return After->IsDone(); }));
        return TAV_Success;
    }
    case Write:
    {
        // Runs after the caller has taken its snapshots, so it may touch the cache but none of the
        // case's watched folders.
        if (Case.Late)
            Case.Late(Layout);
        FCalls::Source = std::string(3000, 'p');
        // Must go back to 0 with each new source, or Fill would start behind the data.
        FCalls::Position = 0;
        const TAV_PlayerDataStorage_WriteFileOptions Options{1, User, "save.sav", 4096, &FCalls::Fill, nullptr};
        // The request handle is released straight away, as the test never uses it. The completion
        // callback still reports the result.
        TAV_PlayerDataStorageFileTransferRequest_Release(TAV_PlayerDataStorage_WriteFile(
            Storage, &Options, nullptr, &FCalls::Take<TAV_PlayerDataStorage_WriteFileCallbackInfo>));
        break;
    }
    case List:
    {
        const TAV_PlayerDataStorage_QueryFileListOptions Options{2, User};
        TAV_PlayerDataStorage_QueryFileList(Storage, &Options, nullptr,
                                            &FCalls::Take<TAV_PlayerDataStorage_QueryFileListCallbackInfo>);
        break;
    }
    case DeleteCache:
    {
        const TAV_PlayerDataStorage_DeleteCacheOptions Options{1, User};
        // This function reports in two ways: a code other than success is returned directly and
        // ends the operation without waiting, otherwise the callback brings the result.
        const TAV_EResult Returned = TAV_PlayerDataStorage_DeleteCache(
            Storage, &Options, nullptr, &FCalls::Take<TAV_PlayerDataStorage_DeleteCacheCallbackInfo>);
        if (Returned != TAV_Success)
            return Returned;
        break;
    }
    case TitleRead:
    {
        const TAV_TitleStorage_ReadFileOptions Options{1, User, "motd.txt", 1024, &FCalls::IgnoreTitle, nullptr};
        TAV_TitleStorageFileTransferRequest_Release(
            TAV_TitleStorage_ReadFile(Title, &Options, nullptr, &FCalls::Take<TAV_TitleStorage_ReadFileCallbackInfo>));
        break;
    }
    case OpCount:
        break;
    }
    // A timeout fails the test here, and the last line of the function then returns
    // TAV_UnexpectedError.
    EXPECT_TRUE(TickUntil(Final)) << OpNames[Op];
    // What the call started on its own threads has ended: the cleaner after a list or a deletion, and the clean-up a
    // title read's new registry starts (the registry's lock file shows one was made).
    EXPECT_TRUE(TickUntil([&] { return !Client->IsCleanerBusyForTesting(); }));
    const TSharedPointer<FTitleStorageClient> Titles = Platform->GetComponent<FTitleStorageClient>();
    // A refused read leaves no lock file, and waiting for its clean-up would only run into the
    // timeout.
    if (Op == TitleRead && Case.bTitleCleanUp && fs::exists(Layout.Title() + "/sandbox-1/__cache_registry_lock"))
        EXPECT_TRUE(
            TickUntil([&] { return Titles->HasCleanUpJobForTesting() && !Titles->IsCleanUpRunningForTesting(); }));
    return Final() ? FCalls::Results.back() : TAV_UnexpectedError;
}

void StorageCacheFoldersTest::RunAsPlayer(const FCase& Case, const FLayout& Layout, const std::string& Url,
                                          const std::string& OpenId)
{
    // Groups go first, then the group id, then the user id: once the user id is dropped, the
    // process may no longer change the other two.
    ASSERT_EQ(setgroups(0, nullptr), 0);
    ASSERT_EQ(setresgid(Player, Player, Player), 0);
    // Real, effective and saved ids all change, so the process cannot become root again and file
    // access is judged as for an ordinary user.
    ASSERT_EQ(setresuid(Player, Player, Player), 0);
    // The leak check's tracer must still reach this process.
    prctl(PR_SET_DUMPABLE, 1);
    // Lets the TLS library accept the test backend's certificate, from a copy the player can read.
    setenv("SSL_CERT_FILE", (Layout.W + "/ca.pem").c_str(), 1);
    // Root's home is not the player's to use, so home, data and config paths all move into the
    // work folder.
    setenv("HOME", (Layout.W + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (Layout.W + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Layout.W + "/home/config").c_str(), 1);
    umask(Case.Umask);
    ASSERT_TRUE(MakePlatform(Url, Layout.C()));
    TAV_ProductUserId User = nullptr;
    for (int Op = 0; Op < OpCount; ++Op)
    {
        // Taken anew before each operation, so a change is charged to the operation that made it
        // and not to the ones after it.
        std::vector<std::map<std::string, std::string>> Before;
        for (const std::string& Watched : Case.Watched)
            Before.push_back(Snapshot(Layout.W + "/" + Watched));
        const TAV_EResult Result = RunOp(EOp(Op), Case, Layout, User, OpenId);
        std::string Changed;
        for (size_t Index = 0; Index < Case.Watched.size(); ++Index)
        {
            const std::string Found = Changes(Before[Index], Snapshot(Layout.W + "/" + Case.Watched[Index]));
            if (Found != "nothing")
                Changed += (Changed.empty() ? "" : "; ") + Case.Watched[Index] + ": " + Found;
        }
        // The game's cache folder, once made, and the library's folders in it are the player's alone.
        struct stat Info;
        // Checks that no bit for group or others is set: 0700 & 077 is 0, while 0755 & 077 is 055
        // and gets reported. A folder not yet made is skipped. Under umask 000 the system takes no
        // bits away, so the mode is the library's own choice.
        if (Case.Umask == 0 && lstat(Layout.C().c_str(), &Info) == 0 && (Info.st_mode & 077) != 0)
        {
            std::ostringstream Mode;
            Mode << "cache folder made " << std::oct << (Info.st_mode & 0777);
            Changed += Mode.str();
        }
        // One row per operation, printed whether or not it passes, so the output shows the
        // complete table.
        std::printf("cache folders | %s | %s | %s | %s\n", Case.Name, OpNames[Op], TAV_EResult_ToString(Result),
                    Changed.empty() ? "nothing" : Changed.c_str());
        // Lines may still be queued; unflushed, they could turn up under the next operation.
        FLogRedirector::Get().FlushQueuedLines();
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Text.find(u"Refusing a cache folder") != std::u16string::npos)
                std::printf("    %s: %s\n", Line.Category.c_str(), Narrow(FWideString(Line.Text.c_str())).c_str());
        }
        // Expectations do not stop the loop, so one wrong code does not hide the results of later
        // operations.
        EXPECT_EQ(Result, Case.Expected[Op]) << Case.Name << ", " << OpNames[Op];
        EXPECT_EQ(Changed, "") << Case.Name << ", " << OpNames[Op];
        if (!User)
            break;
    }
    Platform->Shutdown();
    Platform.Reset();
}

TEST_F(StorageCacheFoldersTest, NothingOutsideTheCacheChangesAndEachRefusalGivesItsCode)
{
    // Must come before everything else: the player's process is started with this same test, and
    // without the branch it would lay out cases and start processes of its own.
    if (const char* Given = std::getenv(ChildVariable))
    {
        std::vector<std::string> Parts;
        std::stringstream Stream(Given);
        for (std::string Part; std::getline(Stream, Part, '|');)
            Parts.push_back(Part);
        ASSERT_EQ(Parts.size(), 5u);
        const FLayout Layout{Parts[1], Parts[2]};
        RunAsPlayer(Cases()[std::stoul(Parts[0])], Layout, Parts[3], Parts[4]);
        return;
    }
    // Only root can give files to other users and switch to the player's id.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as the player and as another local user";
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    // The title file every case reads, sealed with the platforms' key.
    const FWideString Encoded = FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>("message"), 7, false);
    Backend.Control("PUT", "/control/titlestorage",
                    "{\"path\":\"deployment/deployment-1/titlestorage/motd.txt\",\"base64\":\"" + Narrow(Encoded) +
                        "\",\"tags\":[],\"headerSize\":42,\"key\":\"" + EncryptionKey + "\"}");
    // The player's product user, made here so that each case can lay out its folders by its id.
    const std::string OpenId = "openid-cache-folders-" + std::to_string(getpid());
    // mkdtemp writes the final name into the array, so this cannot be a pointer to a literal.
    char Template[] = "/tmp/tav_cf_root_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string RootCache = Template;
    ASSERT_TRUE(MakePlatform(Backend.Url(), RootCache));
    const TAV_ProductUserId User = LogIn(OpenId);
    ASSERT_NE(User, nullptr);
    FWideString UserText;
    FAccountIdRegistry::GetProductUserIdText(User, UserText);
    // The root process needs its platform only to learn the id, so it is gone before the first
    // case starts.
    Platform->Shutdown();
    Platform.Reset();
    fs::remove_all(RootCache);

    for (size_t Index = 0; Index < Cases().size(); ++Index)
    {
        const FCase& Case = Cases()[Index];
        SCOPED_TRACE(Case.Name);
        // Made anew in each round, since mkdtemp replaces the X's. Every case thus gets its own
        // folder.
        char Work[] = "/tmp/tav_cf_XXXXXX";
        ASSERT_NE(mkdtemp(Work), nullptr);
        const FLayout Layout{Work, Narrow(UserText)};
        // mkdtemp makes the folder 0700 for root; without this the player could not reach anything
        // inside.
        ASSERT_EQ(chmod(Layout.W.c_str(), 0755), 0);
        fs::copy_file(Backend.CaFile(), Layout.W + "/ca.pem");
        ASSERT_EQ(chmod((Layout.W + "/ca.pem").c_str(), 0644), 0);
        MakeOwned(Layout.W + "/home", Player, 0700);
        MakeOwned(Layout.C(), Player, 0700);
        // The player's own files the library never wrote, three levels deep, and the other user's.
        MakeOwned(Layout.O(), Player, 0755);
        // save.sav and motd.txt are the names the operations use, so following a link would reach
        // a real file.
        for (const char* Name : {"save.sav", "keep.txt", "motd.txt", "sub/deeper/deep.txt"})
            WriteOwned(Layout.O() + "/" + Name, std::string("the player's own ") + Name, Player);
        // WriteOwned made sub and deeper as root; these two calls give them to the player.
        MakeOwned(Layout.O() + "/sub", Player, 0755);
        MakeOwned(Layout.O() + "/sub/deeper", Player, 0755);
        MakeOwned(Layout.F(), Other, 0777);
        WriteOwned(Layout.F() + "/theirs.txt", "the other user's", Other);
        if (Case.Setup)
            Case.Setup(Layout);
        // The whole run of one case happens in another process, which must exit with 0; a failed
        // expectation there shows up here.
        EXPECT_EQ(TavTest::RunOwnTest("StorageCacheFoldersTest.NothingOutsideTheCacheChangesAndEachRefusalGivesItsCode",
                                      {},
                                      {std::string(ChildVariable) + "=" + std::to_string(Index) + "|" + Layout.W + "|" +
                                       Layout.U + "|" + Backend.Url() + "|" + OpenId}),
                  0);
        // Removes links themselves and not what they point to.
        fs::remove_all(Layout.W);
    }
}
} // namespace
