/// \file The real-browser overlay host: the host library's entry points over Debian's chromium, started headless
/// with the DevTools protocol on a pipe (NUL-ended JSON, commands on its fd 3, answers on its fd 4). One reader
/// thread turns answers and events into the library's callbacks; every browser is a target with a flat session.
#include "OverlayHosts/Shared/HostJsonValue.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <rapidjson/document.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#define TAV_CHROMIUM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// The prefix of the page-side binding of one bridge object.
constexpr const char* BindingPrefix = "__tavBridge_";
// Page JSON nested deeper is refused: what reads a value, here and in the SDK, walks it recursively.
constexpr int MaxPageJsonDepth = JsBridgeMaxValueDepth;
// A browser's message holds a page's value a few levels down.
constexpr int MaxMessageDepth = MaxPageJsonDepth + 8;
// A page's calls held until its load is reported or waiting for the SDK's reply; more are refused at once, so a page
// that keeps calling cannot grow the game's memory.
constexpr int32_t MaxOpenPageCalls = 1024;
constexpr size_t MaxOpenPageCallBytes = size_t(64) << 20;
// A call at least this large has its arguments freed on the reader thread when the library releases them.
constexpr size_t MinLargeCallBytes = size_t(1) << 20;
// The read buffer's room kept between messages; a larger message's room is given back once it is read, and is taken
// at once at the size below.
constexpr size_t MaxKeptReadBytes = size_t(1) << 20;
constexpr size_t MinMappedReadBytes = size_t(64) << 20;
// Page ids answered by one refusal script.
constexpr size_t MaxRefusalsPerScript = 1000;
// The browser's profile folders: a history of the pages' addresses (with their one-time codes) is kept there. A
// profile's lock is held by its game and, on this descriptor, by its browser: while either lives it is in use; once
// both are gone (a game killed), the next start removes it.
constexpr const char* ProfileFolder = "/tmp";
constexpr const char* ProfilePrefix = "tav-chromium-";
constexpr const char* ProfileLockName = "host.lock";
constexpr int ProfileLockDescriptor = 5;

// Removes the profiles whose lock nobody holds. One without a lock is not of this host's making (or older): kept.
void SweepChromiumProfiles()
{
    std::error_code Error;
    for (std::filesystem::directory_iterator It(ProfileFolder, Error), End; !Error && It != End; It.increment(Error))
    {
        const std::string Name = It->path().filename();
        struct stat Info = {};
        if (Name.rfind(ProfilePrefix, 0) != 0 || lstat(It->path().c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode) ||
            Info.st_uid != geteuid())
            continue;
        const int Lock = open((It->path() / ProfileLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (Lock < 0)
            continue;
        if (flock(Lock, LOCK_EX | LOCK_NB) == 0)
        {
            std::error_code Ignored;
            std::filesystem::remove_all(It->path(), Ignored);
        }
        close(Lock);
    }
}

// A new profile folder and its lock, held: it is made under a name no sweep looks at and takes its own name only once
// locked. False when none could be made.
bool MakeChromiumProfile(std::string& OutFolder, int& OutLock)
{
    const std::string Staging = std::string(ProfileFolder) + "/." + ProfilePrefix;
    for (int Attempt = 0; Attempt < 8; ++Attempt)
    {
        std::string Made = Staging + "XXXXXX";
        if (mkdtemp(Made.data()) == nullptr)
            return false;
        // Above the descriptors the browser's spawn fills (3 to 5), so that filling them cannot overwrite it.
        const int Opened =
            open((Made + "/" + ProfileLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        const int Lock = Opened < 0 ? -1 : fcntl(Opened, F_DUPFD_CLOEXEC, 10);
        if (Opened >= 0)
            close(Opened);
        const std::string Named = std::string(ProfileFolder) + "/" + ProfilePrefix + Made.substr(Staging.size());
        if (Lock >= 0 && flock(Lock, LOCK_EX) == 0 &&
            renameat2(AT_FDCWD, Made.c_str(), AT_FDCWD, Named.c_str(), RENAME_NOREPLACE) == 0)
        {
            OutFolder = Named;
            OutLock = Lock;
            return true;
        }
        const bool bTaken = errno == EEXIST;
        if (Lock >= 0)
            close(Lock);
        std::error_code Ignored;
        std::filesystem::remove_all(Made, Ignored);
        if (!bTaken)
            return false;
    }
    return false;
}

// 1 once Child has ended, left unreaped (until it is reaped its id names its process group, which nothing else can
// take); 0 while it runs; -1 when it is not this process's to wait for.
int ChromiumExited(pid_t Child, bool bBlock)
{
    siginfo_t Ended{};
    int Waited = 0;
    do
        Waited = waitid(P_PID, id_t(Child), &Ended, WEXITED | WNOWAIT | (bBlock ? 0 : WNOHANG));
    while (Waited != 0 && errno == EINTR);
    if (Waited != 0)
        return -1;
    return Ended.si_pid == Child ? 1 : 0;
}

// Whether JSON text nests arrays and objects at most Limit deep; counted without recursion.
bool ChromiumJsonDepthWithin(const std::string& Text, int Limit)
{
    int Depth = 0;
    bool bInString = false;
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        const char Unit = Text[Index];
        if (bInString)
        {
            if (Unit == '\\')
                ++Index;
            else if (Unit == '"')
                bInString = false;
        }
        else if (Unit == '"')
        {
            bInString = true;
        }
        else if (Unit == '[' || Unit == '{')
        {
            if (++Depth > Limit)
                return false;
        }
        else if (Unit == ']' || Unit == '}')
        {
            --Depth;
        }
    }
    return true;
}

// The unit that the escape at At of JSON text (a backslash, 'u', four hex digits) stands for; -1 when none is there.
int ChromiumEscapedUnit(const std::string& Text, size_t At)
{
    if (At + 6 > Text.size() || Text[At] != '\\' || Text[At + 1] != 'u')
        return -1;
    int Unit = 0;
    for (size_t Index = At + 2; Index < At + 6; ++Index)
    {
        const char Digit = Text[Index];
        const char Letter = char(Digit | 0x20);
        if (Digit >= '0' && Digit <= '9')
            Unit = Unit * 16 + (Digit - '0');
        else if (Letter >= 'a' && Letter <= 'f')
            Unit = Unit * 16 + (Letter - 'a' + 10);
        else
            return -1;
    }
    return Unit;
}

// Writes each escaped surrogate of JSON text that is not half of a pair as '?', what the library's text conversion
// makes of a lone surrogate: the browser escapes one (a text cut in the middle of an emoji) as valid JSON that
// RapidJSON refuses. False, with Text unchanged, when there is none. Every backslash of JSON text starts an escape
// inside a string, so no string needs reading.
bool ChromiumReplaceLoneSurrogates(std::string& Text)
{
    std::string Out;
    size_t Copied = 0;
    for (size_t At = Text.find('\\'); At != std::string::npos;)
    {
        const int Unit = ChromiumEscapedUnit(Text, At);
        size_t Next = At + (Unit < 0 ? 2 : 6);
        if (Unit >= 0xD800 && Unit <= 0xDFFF)
        {
            const int Low = Unit <= 0xDBFF ? ChromiumEscapedUnit(Text, Next) : -1;
            if (Low >= 0xDC00 && Low <= 0xDFFF)
            {
                Next += 6;
            }
            else
            {
                Out.append(Text, Copied, At - Copied);
                Out += '?';
                Copied = Next;
            }
        }
        At = Next < Text.size() ? Text.find('\\', Next) : std::string::npos;
    }
    if (Copied == 0)
        return false;
    Out.append(Text, Copied, std::string::npos);
    Text.swap(Out);
    return true;
}

// The id of a bridge call whose payload cannot be read whole: the page's bridge writes it first, as {"id":N,...}.
std::optional<int64_t> ChromiumLeadingCallId(const std::string& Payload)
{
    size_t At = 0;
    auto Skip = [&Payload, &At]
    {
        while (At < Payload.size() && std::isspace(static_cast<unsigned char>(Payload[At])))
            ++At;
    };
    auto Take = [&Payload, &At, &Skip](const char* Text)
    {
        Skip();
        const size_t Length = std::strlen(Text);
        if (Payload.compare(At, Length, Text) != 0)
            return false;
        At += Length;
        return true;
    };
    if (!Take("{") || !Take("\"id\"") || !Take(":"))
        return std::nullopt;
    Skip();
    const bool bNegative = At < Payload.size() && Payload[At] == '-';
    At += bNegative ? 1 : 0;
    int64_t Id = 0;
    size_t Digits = 0;
    for (; At < Payload.size() && Payload[At] >= '0' && Payload[At] <= '9' && Digits < 18; ++At, ++Digits)
        Id = Id * 10 + (Payload[At] - '0');
    Skip();
    if (Digits == 0 || At >= Payload.size() || (Payload[At] != ',' && Payload[At] != '}'))
        return std::nullopt;
    return bNegative ? -Id : Id;
}

// The page's id of a refused call: the id its payload begins with, so that a call unreadable past that is still
// answered; else the parsed payload's own "id".
std::optional<int64_t> ChromiumRefusedCallId(const rapidjson::Document& Payload, std::optional<int64_t> LeadingId)
{
    if (LeadingId)
        return LeadingId;
    if (!Payload.HasParseError() && Payload.IsObject() && Payload.HasMember("id") && Payload["id"].IsInt64())
        return Payload["id"].GetInt64();
    return std::nullopt;
}

// Parses JSON text where it stands (its strings decoded in place: a large text is not copied, nor grown through the
// parser's stack) and iteratively (however deep the text, reading it does not grow the thread's stack). The text is
// spent; the document's strings point into it.
void ChromiumParseInPlace(rapidjson::Document& Out, std::string& Text)
{
    Out.ParseInsitu<rapidjson::kParseIterativeFlag>(Text.data());
}

std::string ChromiumJsonString(const std::string& Text)
{
    std::string Out;
    AppendHostJsonString(Out, Text);
    return Out;
}

// The origin of a URL as the host reports it: scheme and host in lower case, without user information.
std::string ChromiumOriginOf(const std::string& Url)
{
    const size_t Scheme = Url.find("://");
    if (Scheme == std::string::npos)
        return std::string();
    const size_t End = Url.find_first_of("/?#", Scheme + 3);
    std::string Authority = Url.substr(Scheme + 3, End == std::string::npos ? std::string::npos : End - Scheme - 3);
    const size_t At = Authority.rfind('@');
    if (At != std::string::npos)
        Authority = Authority.substr(At + 1);
    std::string Origin = Url.substr(0, Scheme) + "://" + Authority;
    for (char& Unit : Origin)
    {
        if (Unit >= 'A' && Unit <= 'Z')
            Unit = char(Unit - 'A' + 'a');
    }
    return Origin;
}

// Base64 SHA-256 pins only (44 characters each), comma-separated; anything else is left out.
std::string ChromiumCheckedPins(const char* Pins, std::vector<std::string>& Refused)
{
    std::string Out;
    std::string Item;
    const std::string Text = Pins ? Pins : "";
    for (size_t Index = 0; Index <= Text.size(); ++Index)
    {
        if (Index < Text.size() && Text[Index] != ',')
        {
            Item += Text[Index];
            continue;
        }
        bool bValid = Item.size() == 44 && Item[43] == '=';
        for (size_t At = 0; bValid && At < 43; ++At)
            bValid = std::isalnum(static_cast<unsigned char>(Item[At])) || Item[At] == '+' || Item[At] == '/';
        if (bValid)
            Out += (Out.empty() ? "" : ",") + Item;
        else if (!Item.empty())
            Refused.push_back(Item);
        Item.clear();
    }
    return Out;
}

struct FChromiumBinding
{
    const void* Instance = nullptr;
    std::string Object;
    std::vector<std::string> Functions;
    void* ClientData = nullptr;
    TAV_Overlay_OnJSCall Handler = nullptr;
};

struct FChromiumObserver
{
    const void* Instance = nullptr;
    void* ClientData = nullptr;
    TAV_Overlay_OnBrowserStatus Notify = nullptr;
};

// One call a page made to its binding, as the browser reported it.
struct FChromiumPageCall
{
    std::string Object;
    int64_t ContextId = 0;
    std::string Payload;
};

// Why a page's calls were refused, each logged once per browser.
enum EChromiumRefusal : uint8_t
{
    RefusedNotACall = 1,
    RefusedNotBound = 2,
    RefusedTooDeep = 4,
    RefusedTooMany = 8,
    RefusedTooLarge = 16,
};

struct FChromiumBrowser
{
    uint64_t Id = 0;
    const void* Instance = nullptr;
    std::string TargetId;
    std::string SessionId;
    std::string Url;
    TAV_Overlay_DisplaySettings Display{4, 0, 0, nullptr};
    // Load completion: pending until the navigated document was parsed (DOMContentLoaded; or, where it moved on
    // before that, the document it moved to), not until its last image: page calls wait for it. The navigation is
    // answered at commit, before the document is parsed, and the events heard before that answer may be the target's
    // first about:blank document's.
    void* LoadClientData = nullptr;
    std::string NavigatedLoader;
    std::vector<std::string> LoadedLoaders;
    TAV_Overlay_OnLoadURLComplete LoadComplete = nullptr;
    bool bLoadReported = false;
    // The page's load event came before its load was reported: the ready status follows the report.
    bool bReadyBeforeLoad = false;
    std::vector<FChromiumPageCall> EarlyCalls;
    // Calls held in EarlyCalls or waiting for the SDK's reply, and their payloads' size.
    int32_t OpenCalls = 0;
    size_t OpenBytes = 0;
    uint8_t RefusalsLogged = 0;
    // Execution context id -> its origin.
    std::map<int64_t, std::string> ContextOrigins;
    bool bClosed = false;
    // A close asked for before the page's load event is asked for again then: until a new page has loaded,
    // chromium answers it with success and keeps the target.
    bool bCloseAsked = false;

    // Calls that will never be answered (held ones of a page that did not load, or of an ejected browser) leave the
    // open count. Under the host's lock.
    void UncountCalls(const std::vector<FChromiumPageCall>& Calls)
    {
        OpenCalls = std::max(0, OpenCalls - int32_t(Calls.size()));
        for (const FChromiumPageCall& Call : Calls)
            OpenBytes -= std::min(OpenBytes, Call.Payload.size());
    }
};

struct FChromiumPendingCall
{
    std::string SessionId;
    int64_t ContextId = 0;
    int64_t PageId = 0;
    std::string Origin;
    uint64_t BrowserId = 0;
    size_t Bytes = 0;
};

using FChromiumAnswer = std::function<void(const rapidjson::Value* Result, const std::string& Error)>;

// An argument of a large call, as the library gets it: released on the game thread, its contents are freed on the
// reader thread, since giving tens of megabytes back to the system takes as long as writing them did.
class FChromiumLargeArgument final : public FHostJsonValue
{
public:
    using FHostJsonValue::FHostJsonValue;
    ~FChromiumLargeArgument() override;
};

// The host: the chromium process, the pipe, the reader thread and all state, under Lock. Callbacks into the
// library are made without the lock held.
class FChromiumHost
{
public:
    std::mutex Lock;
    int32_t Users = 0;
    pid_t Process = 0;
    int CommandFd = -1;
    int AnswerFd = -1;
    bool bDead = true;
    std::string StartError;
    std::string ProfileDir;
    int ProfileLock = -1;
    std::thread Reader;
    std::mutex WriteLock;
    // Contents of released large arguments, for the reader thread to free; WakeFd (an eventfd) wakes it.
    std::vector<std::unique_ptr<FHostJsonValue>> Discarded;
    int WakeFd = -1;

    int64_t NextCommandId = 1;
    std::map<int64_t, FChromiumAnswer> Answers;
    uint64_t NextBrowserId = 1;
    std::map<uint64_t, FChromiumBrowser> Browsers;
    std::vector<FChromiumBinding> Bindings;
    std::vector<FChromiumObserver> Observers;
    int64_t NextCallbackId = 1;
    std::map<int64_t, FChromiumPendingCall> Calls;
    // Page ids to answer with a failure, by session and execution context; sent together.
    std::map<std::pair<std::string, int64_t>, std::vector<int64_t>> Refusals;
    int64_t NextKeyListenerId = 1;
    uint8_t LogLevel = 0;
    TAV_Overlay_OnLogMessage LogHandler = nullptr;

    ~FChromiumHost() { Stop(true); }

    void Log(uint8_t Level, const std::string& Text)
    {
        TAV_Overlay_OnLogMessage Handler = nullptr;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            if (LogHandler != nullptr && Level <= LogLevel)
                Handler = LogHandler;
        }
        if (Handler != nullptr)
        {
            const std::string Line = "Chromium host: " + Text;
            const TAV_Overlay_LogMessage Message{Level, Line.c_str()};
            Handler(&Message);
        }
    }

    void Start()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (++Users > 1)
            return;
        StartError.clear();
        SweepChromiumProfiles();
        if (!MakeChromiumProfile(ProfileDir, ProfileLock))
        {
            StartError = "no profile folder could be made";
            return;
        }
        // Socket pairs rather than pipes: a write to a browser that is gone fails without a signal to the game.
        int Commands[2] = {-1, -1};
        int Answers[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Commands) != 0 ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Answers) != 0)
        {
            StartError = "no pipe could be made";
            return;
        }
        const char* Program = getenv("TAV_OVERLAY_CHROMIUM");
        std::vector<std::string> Refused;
        const std::string Pins = ChromiumCheckedPins(getenv("TAV_OVERLAY_CERT_PINS"), Refused);
        std::vector<std::string> Arguments = {Program && *Program ? Program : "chromium",
                                              "--headless=new",
                                              "--remote-debugging-pipe",
                                              "--no-first-run",
                                              "--disable-gpu",
                                              "--disable-quic",
                                              "--disable-background-networking",
                                              "--disable-component-update",
                                              "--disable-sync",
                                              "--user-data-dir=" + ProfileDir};
        // The library's TLS floor for the pages too: none of the TLS 1.2 suites Chromium offers without forward
        // secrecy (RSA key exchange) or with CBC.
        Arguments.push_back("--cipher-suite-blacklist=0x000a,0x002f,0x0035,0x009c,0x009d,0xc009,0xc00a,0xc013,0xc014");
        // Chromium refuses to start as root with its sandbox; never turned off otherwise.
        if (geteuid() == 0)
            Arguments.push_back("--no-sandbox");
        if (!Pins.empty())
            Arguments.push_back("--ignore-certificate-errors-spki-list=" + Pins);
        Arguments.push_back("about:blank");
        std::vector<char*> Argv;
        for (std::string& Argument : Arguments)
            Argv.push_back(Argument.data());
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Commands[0], 3);
        posix_spawn_file_actions_adddup2(&Actions, Answers[1], 4);
        posix_spawn_file_actions_adddup2(&Actions, ProfileLock, ProfileLockDescriptor);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        // A process group of its own, which the stop ends whole: renderers and helpers that no longer answer too.
        posix_spawnattr_t Attributes;
        posix_spawnattr_init(&Attributes);
        posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&Attributes, 0);
        const int Spawned = posix_spawnp(&Process, Argv[0], &Actions, &Attributes, Argv.data(), environ);
        posix_spawnattr_destroy(&Attributes);
        posix_spawn_file_actions_destroy(&Actions);
        close(Commands[0]);
        close(Answers[1]);
        if (Spawned != 0)
        {
            close(Commands[1]);
            close(Answers[0]);
            Process = 0;
            StartError = std::string("'") + Argv[0] + "' could not be started (" + std::strerror(Spawned) + ")";
            return;
        }
        CommandFd = Commands[1];
        AnswerFd = Answers[0];
        WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // A browser that stops reading its commands holds a send for a second at most, never the game thread.
        const timeval SendLimit{1, 0};
        setsockopt(CommandFd, SOL_SOCKET, SO_SNDTIMEO, &SendLimit, sizeof(SendLimit));
        bDead = false;
        for (const std::string& Pin : Refused)
            StartError += (StartError.empty() ? "" : "; ") + ("certificate pin refused: " + Pin.substr(0, 8) + "...");
        Reader = std::thread([this] { Read(); });
    }

    // Browser.close, the process reaped and the reader joined: no host thread is left.
    void Stop(bool bAll)
    {
        std::thread Joined;
        pid_t Child = 0;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            if (!bAll && --Users > 0)
                return;
            Users = 0;
            Child = Process;
            Process = 0;
            Joined = std::move(Reader);
        }
        if (Child != 0)
        {
            Send("Browser.close", "{}", std::string(), nullptr);
            // Within the platform's shutdown time (2 s) also when the browser hangs and never closes.
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            int Exited = ChromiumExited(Child, false);
            while (Exited == 0 && std::chrono::steady_clock::now() <= Deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Exited = ChromiumExited(Child, false);
            }
            if (Exited == 0)
            {
                kill(Child, SIGKILL);
                Exited = ChromiumExited(Child, true);
            }
            // What is left of the browser's processes goes with it.
            if (Exited == 1)
                kill(-Child, SIGKILL);
            while (waitpid(Child, nullptr, 0) < 0 && errno == EINTR)
                continue;
        }
        if (Joined.joinable())
            Joined.join();
        std::lock_guard<std::mutex> Guard(Lock);
        if (CommandFd >= 0)
            close(CommandFd);
        if (AnswerFd >= 0)
            close(AnswerFd);
        if (WakeFd >= 0)
            close(WakeFd);
        CommandFd = AnswerFd = WakeFd = -1;
        bDead = true;
        Discarded.clear();
        Answers.clear();
        Browsers.clear();
        Calls.clear();
        Refusals.clear();
        if (!ProfileDir.empty())
        {
            std::error_code Ignored;
            std::filesystem::remove_all(ProfileDir, Ignored);
            ProfileDir.clear();
        }
        if (ProfileLock >= 0)
            close(ProfileLock);
        ProfileLock = -1;
    }

    // Writes one command; its answer goes to Answer on the reader thread (now, with an error, when it cannot go).
    // A reply to a page is forgotten once sent: a page too busy to run its replies does not pile them up here.
    void Send(const std::string& Method, const std::string& Params, const std::string& SessionId,
              FChromiumAnswer Answer, bool bReplyToPage = false)
    {
        int64_t Id = 0;
        int Fd = -1;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            if (!bDead)
            {
                Id = NextCommandId++;
                Fd = CommandFd;
                // Any other command nobody waits for still has its refusal logged.
                if (!bReplyToPage)
                    Answers[Id] = Answer ? Answer
                                         : [this, Method](const rapidjson::Value*, const std::string& Error)
                    {
                        if (!Error.empty() && Error != "the browser process ended")
                            Log(2, Method + " was refused: " + Error);
                    };
            }
        }
        if (Fd < 0)
        {
            if (Answer)
                Answer(nullptr, "the browser is not running");
            return;
        }
        std::string Message = "{\"id\":" + std::to_string(Id) + ",\"method\":" + ChromiumJsonString(Method) +
                              (SessionId.empty() ? "" : ",\"sessionId\":" + ChromiumJsonString(SessionId)) +
                              ",\"params\":" + Params + "}";
        Message.push_back('\0');
        std::lock_guard<std::mutex> Guard(WriteLock);
        size_t Written = 0;
        while (Written < Message.size())
        {
            const ssize_t Count = send(Fd, Message.data() + Written, Message.size() - Written, MSG_NOSIGNAL);
            if (Count < 0 && errno == EINTR)
                continue;
            if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                // Half a command would garble every later one: the browser gets no more.
                shutdown(Fd, SHUT_WR);
                Log(2, Method + " was not taken: the browser stopped reading its commands");
                return;
            }
            if (Count <= 0)
                return; // The reader sees the end and fails what waits.
            Written += size_t(Count);
        }
    }

    void Read()
    {
        std::string Buffer;
        char Chunk[65536];
        for (;;)
        {
            pollfd Ready[2] = {{AnswerFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
            if (poll(Ready, WakeFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                break;
            if (Ready[1].revents & POLLIN)
                FreeDiscarded();
            if ((Ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t Count = read(AnswerFd, Chunk, sizeof(Chunk));
            if (Count < 0 && errno == EINTR)
                continue;
            if (Count <= 0)
                break;
            // Only the bytes just read can end a message: a message of many reads is searched once, not per read.
            const size_t Searched = Buffer.size();
            // A large message's room is taken at once in a block the C library maps on its own (above 32 MB) and
            // unmaps when it is freed: growing by doubling would leave its steps on this thread's heap for good.
            if (Buffer.size() + size_t(Count) > std::max(Buffer.capacity(), MaxKeptReadBytes))
                Buffer.reserve(std::max(Buffer.capacity() * 2, MinMappedReadBytes));
            Buffer.append(Chunk, size_t(Count));
            size_t Start = 0;
            for (size_t End = Buffer.find('\0', Searched); End != std::string::npos; End = Buffer.find('\0', Start))
            {
                if (End - Start <= MaxKeptReadBytes)
                {
                    Dispatch(Buffer.substr(Start, End - Start));
                    Start = End + 1;
                    continue;
                }
                // Taken, not copied; what was read after it starts the buffer again.
                std::string Message = std::move(Buffer);
                Buffer.assign(Message, End + 1, std::string::npos);
                Message.resize(End);
                Message.erase(0, Start);
                Start = 0;
                Dispatch(std::move(Message));
            }
            Buffer.erase(0, Start);
            // The room a large message took goes with it.
            if (Buffer.capacity() > MaxKeptReadBytes && Buffer.size() <= MaxKeptReadBytes)
                Buffer.shrink_to_fit();
            FlushRefusals();
        }
        FreeDiscarded();
        OnBrowserGone();
    }

    // Takes the contents of a released large argument to free on the reader thread; frees them in place when no
    // reader runs.
    void Discard(std::unique_ptr<FHostJsonValue>&& Contents)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (bDead || WakeFd < 0 || std::this_thread::get_id() == Reader.get_id())
            return;
        Discarded.push_back(std::move(Contents));
        const uint64_t One = 1;
        (void)!write(WakeFd, &One, sizeof(One));
    }

    void FreeDiscarded()
    {
        std::vector<std::unique_ptr<FHostJsonValue>> Taken;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            uint64_t Count = 0;
            if (WakeFd >= 0)
                (void)!read(WakeFd, &Count, sizeof(Count));
            Taken.swap(Discarded);
        }
    }

    // The process ended or closed its pipe: everything waiting fails, every open browser reports a crash.
    void OnBrowserGone()
    {
        std::map<int64_t, FChromiumAnswer> Waiting;
        std::vector<uint64_t> Open;
        bool bExpected = false;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            bExpected = Process == 0;
            bDead = true;
            Waiting.swap(Answers);
            for (auto& [Id, Browser] : Browsers)
            {
                if (!Browser.bClosed)
                    Open.push_back(Id);
            }
        }
        if (!bExpected)
            Log(1, "the browser process ended");
        for (auto& [Id, Answer] : Waiting)
            Answer(nullptr, "the browser process ended");
        for (const uint64_t Id : Open)
        {
            FinishLoad(Id, 2);
            Notify(Id, 4);
        }
        // Nothing more comes of any of them.
        std::lock_guard<std::mutex> Guard(Lock);
        Browsers.clear();
    }

    void Dispatch(std::string&& Text)
    {
        ChromiumReplaceLoneSurrogates(Text);
        // What takes a message's values walks them recursively.
        const bool bTooDeep = !ChromiumJsonDepthWithin(Text, MaxMessageDepth);
        rapidjson::Document Message;
        ChromiumParseInPlace(Message, Text);
        if (Message.HasParseError() || !Message.IsObject())
        {
            Log(2, "unreadable message from the browser");
            return;
        }
        if (Message.HasMember("id") && Message["id"].IsInt64())
        {
            FChromiumAnswer Answer;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                const auto Found = Answers.find(Message["id"].GetInt64());
                if (Found != Answers.end())
                {
                    Answer = std::move(Found->second);
                    Answers.erase(Found);
                }
            }
            if (!Answer)
                return;
            if (bTooDeep)
                Answer(nullptr, "the answer is nested too deeply");
            else if (Message.HasMember("error") && Message["error"].IsObject() &&
                     Message["error"].HasMember("message") && Message["error"]["message"].IsString())
                Answer(nullptr, Message["error"]["message"].GetString());
            else if (Message.HasMember("result"))
                Answer(&Message["result"], std::string());
            else
                Answer(nullptr, "no result");
            return;
        }
        if (!Message.HasMember("method") || !Message["method"].IsString())
            return;
        if (bTooDeep)
        {
            Log(2, "a message from the browser nested too deeply was dropped");
            return;
        }
        const std::string Method = Message["method"].GetString();
        const std::string Session =
            Message.HasMember("sessionId") && Message["sessionId"].IsString() ? Message["sessionId"].GetString() : "";
        static const rapidjson::Value Empty(rapidjson::kObjectType);
        const rapidjson::Value& Params =
            Message.HasMember("params") && Message["params"].IsObject() ? Message["params"] : Empty;
        OnEvent(Method, Session, Params);
    }

    uint64_t BrowserOfSession(const std::string& Session)
    {
        for (const auto& [Id, Browser] : Browsers)
        {
            if (!Session.empty() && Browser.SessionId == Session)
                return Id;
        }
        return 0;
    }

    void OnEvent(const std::string& Method, const std::string& Session, const rapidjson::Value& Params)
    {
        auto Text = [&Params](const char* Name) -> std::string
        { return Params.HasMember(Name) && Params[Name].IsString() ? Params[Name].GetString() : std::string(); };
        if (Method == "Target.targetDestroyed" || Method == "Target.detachedFromTarget")
        {
            uint64_t Id = 0;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                for (auto& [Key, Browser] : Browsers)
                {
                    if ((!Text("targetId").empty() && Browser.TargetId == Text("targetId")) ||
                        (!Text("sessionId").empty() && Browser.SessionId == Text("sessionId")))
                        Id = Key;
                }
            }
            if (Id == 0)
                return;
            OnClosed(Id);
            // Its target is gone: nothing more comes of it, and its record goes too.
            if (Method == "Target.targetDestroyed")
            {
                std::lock_guard<std::mutex> Guard(Lock);
                Browsers.erase(Id);
            }
            return;
        }
        uint64_t Id = 0;
        std::string TargetId;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Id = BrowserOfSession(Session);
            if (Id != 0)
                TargetId = Browsers[Id].TargetId;
        }
        if (Id == 0)
            return;
        if (Method == "Page.frameStartedLoading")
        {
            if (Text("frameId") == TargetId)
                Notify(Id, 0);
        }
        else if (Method == "Page.lifecycleEvent")
        {
            if (Text("name") != "DOMContentLoaded" || Text("frameId") != TargetId || Text("loaderId").empty())
                return;
            bool bNavigatedLoaded = false;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                FChromiumBrowser& Browser = Browsers[Id];
                const bool bEarlier = std::find(Browser.LoadedLoaders.begin(), Browser.LoadedLoaders.end(),
                                                Text("loaderId")) != Browser.LoadedLoaders.end();
                if (!Browser.NavigatedLoader.empty())
                    bNavigatedLoaded = !bEarlier;
                else if (!Browser.bLoadReported && !bEarlier)
                    Browser.LoadedLoaders.push_back(Text("loaderId"));
            }
            if (bNavigatedLoaded)
                FinishLoad(Id, 0);
        }
        else if (Method == "Page.loadEventFired")
        {
            bool bCloseAgain = false;
            bool bReported = false;
            {
                std::lock_guard<std::mutex> Guard(Lock);
                FChromiumBrowser& Browser = Browsers[Id];
                bCloseAgain = Browser.bCloseAsked;
                bReported = Browser.bLoadReported;
                if (!bReported)
                    Browser.bReadyBeforeLoad = true;
            }
            if (bCloseAgain)
                CloseTarget(Id);
            else if (bReported)
                Notify(Id, 1);
        }
        else if (Method == "Inspector.targetCrashed")
        {
            Log(1, "a page crashed");
            FinishLoad(Id, 2);
            Notify(Id, 4);
        }
        else if (Method == "Runtime.executionContextCreated" && Params.HasMember("context") &&
                 Params["context"].IsObject())
        {
            const rapidjson::Value& Context = Params["context"];
            if (Context.HasMember("id") && Context["id"].IsInt64() && Context.HasMember("origin") &&
                Context["origin"].IsString())
            {
                std::lock_guard<std::mutex> Guard(Lock);
                Browsers[Id].ContextOrigins[Context["id"].GetInt64()] = ChromiumOriginOf(Context["origin"].GetString());
            }
        }
        else if (Method == "Runtime.bindingCalled")
        {
            const std::string Name = Text("name");
            FChromiumPageCall Call;
            Call.Object = Name.rfind(BindingPrefix, 0) == 0 ? Name.substr(std::strlen(BindingPrefix)) : "";
            Call.ContextId = Params.HasMember("executionContextId") && Params["executionContextId"].IsInt64()
                                 ? Params["executionContextId"].GetInt64()
                                 : 0;
            Call.Payload = Text("payload");
            // Before it is counted: its size is what the library holds.
            ChromiumReplaceLoneSurrogates(Call.Payload);
            TakeCall(Id, std::move(Call));
        }
    }

    // Counts a call among its page's open calls, or refuses it when the page has too many open or it would take
    // their bytes over the bound (a call over the bound alone is refused too).
    void TakeCall(uint64_t Id, FChromiumPageCall&& Call)
    {
        bool bRoom = false;
        std::string Session;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            FChromiumBrowser& Browser = Browsers[Id];
            Session = Browser.SessionId;
            bRoom =
                Browser.OpenCalls < MaxOpenPageCalls && Browser.OpenBytes + Call.Payload.size() <= MaxOpenPageCallBytes;
            if (bRoom)
            {
                ++Browser.OpenCalls;
                Browser.OpenBytes += Call.Payload.size();
                // The library hears of the browser before any of its page's calls.
                if (!Browser.bLoadReported)
                {
                    Browser.EarlyCalls.push_back(std::move(Call));
                    return;
                }
            }
        }
        if (bRoom)
        {
            OnBindingCalled(Id, std::move(Call));
            return;
        }
        const std::string Megabytes = std::to_string(MaxOpenPageCallBytes >> 20) + " MB";
        if (Call.Payload.size() > MaxOpenPageCallBytes)
        {
            // Not parsed: its id, which the page's bridge writes first, is all a refusal needs.
            Refuse(Id, Session, Call.ContextId, ChromiumLeadingCallId(Call.Payload), RefusedTooLarge,
                   "a page call over " + Megabytes + " was refused");
            return;
        }
        const std::optional<int64_t> LeadingId = ChromiumLeadingCallId(Call.Payload);
        rapidjson::Document Payload;
        if (!LeadingId)
            ChromiumParseInPlace(Payload, Call.Payload);
        Refuse(Id, Session, Call.ContextId, ChromiumRefusedCallId(Payload, LeadingId), RefusedTooMany,
               "a page's calls beyond " + std::to_string(MaxOpenPageCalls) + " open (or " + Megabytes +
                   ") were refused");
    }

    // Answers a page call that never reaches the library (when its page id is known), logging the reason once per
    // browser.
    void Refuse(uint64_t Id, const std::string& Session, int64_t ContextId, std::optional<int64_t> PageId,
                EChromiumRefusal Reason, const std::string& Why)
    {
        bool bLog = false;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            FChromiumBrowser& Browser = Browsers[Id];
            bLog = (Browser.RefusalsLogged & Reason) == 0;
            Browser.RefusalsLogged |= Reason;
            if (PageId)
                Refusals[{Session, ContextId}].push_back(*PageId);
        }
        if (bLog)
            Log(2, Why);
    }

    // Sends the refusals waiting, a script per context for many at once.
    void FlushRefusals()
    {
        std::map<std::pair<std::string, int64_t>, std::vector<int64_t>> Taken;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Taken.swap(Refusals);
        }
        for (const auto& [Where, PageIds] : Taken)
        {
            for (size_t First = 0; First < PageIds.size(); First += MaxRefusalsPerScript)
            {
                std::string Ids;
                for (size_t Index = First; Index < PageIds.size() && Index < First + MaxRefusalsPerScript; ++Index)
                {
                    if (Index > First)
                        Ids += ',';
                    Ids += std::to_string(PageIds[Index]);
                }
                const std::string Expression = "(function(r){if(r){[" + Ids +
                                               "].forEach(function(i){r(i,false,[]);});}})(window.__tavBridgeReply)";
                Send("Runtime.evaluate",
                     "{\"expression\":" + ChromiumJsonString(Expression) +
                         ",\"contextId\":" + std::to_string(Where.second) + "}",
                     Where.first, nullptr, true);
            }
        }
    }

    void ReleaseOpenCall(uint64_t Id, size_t Bytes)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        const auto Found = Browsers.find(Id);
        if (Found == Browsers.end())
            return;
        Found->second.OpenCalls = std::max(0, Found->second.OpenCalls - 1);
        Found->second.OpenBytes -= std::min(Found->second.OpenBytes, Bytes);
    }

    // Hands an open call to its binding's handler, or refuses it: not a bridge call, nested deeper than the SDK
    // reads, or to an object not bound.
    void OnBindingCalled(uint64_t Id, FChromiumPageCall&& Call)
    {
        // The depth checked on the text, and parsed iteratively: the reader thread's stack does not grow with the
        // page's nesting, before any origin is known.
        const size_t Bytes = Call.Payload.size();
        const bool bTooDeep = !ChromiumJsonDepthWithin(Call.Payload, MaxPageJsonDepth);
        const std::optional<int64_t> LeadingId = ChromiumLeadingCallId(Call.Payload);
        rapidjson::Document Payload;
        ChromiumParseInPlace(Payload, Call.Payload);
        const bool bReadable = !Payload.HasParseError() && Payload.IsObject() && Payload.HasMember("id") &&
                               Payload["id"].IsInt64() && Payload.HasMember("f") && Payload["f"].IsString() &&
                               Payload.HasMember("args") && Payload["args"].IsArray();
        std::string Session;
        std::string Origin;
        FChromiumBinding Binding;
        int64_t CallbackId = 0;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            FChromiumBrowser& Browser = Browsers[Id];
            Session = Browser.SessionId;
            const auto Context = Browser.ContextOrigins.find(Call.ContextId);
            Origin = Context == Browser.ContextOrigins.end() ? std::string() : Context->second;
            for (const FChromiumBinding& Candidate : Bindings)
            {
                if (Candidate.Instance == Browser.Instance && Candidate.Object == Call.Object)
                    Binding = Candidate;
            }
            if (bReadable && !bTooDeep && Binding.Handler != nullptr)
            {
                CallbackId = NextCallbackId++;
                Calls[CallbackId] = {Session, Call.ContextId, Payload["id"].GetInt64(), Origin, Id, Bytes};
            }
        }
        if (CallbackId == 0)
        {
            ReleaseOpenCall(Id, Bytes);
            const std::optional<int64_t> PageId = ChromiumRefusedCallId(Payload, LeadingId);
            if (!bReadable)
                Refuse(Id, Session, Call.ContextId, PageId, RefusedNotACall,
                       "a page call that is not a bridge call was refused");
            else if (bTooDeep)
                Refuse(Id, Session, Call.ContextId, PageId, RefusedTooDeep,
                       "a page call nested deeper than " + std::to_string(MaxPageJsonDepth) + " was refused");
            else
                Refuse(Id, Session, Call.ContextId, PageId, RefusedNotBound,
                       "a page call to an object that is not bound was refused");
            return;
        }
        std::vector<FJsBridgeValue*> Values;
        const bool bLarge = Bytes >= MinLargeCallBytes;
        for (const rapidjson::Value& Element : Payload["args"].GetArray())
            Values.push_back(bLarge ? new FChromiumLargeArgument(Element) : new FHostJsonValue(Element));
        const std::string Function = Payload["f"].GetString();
        const TAV_Overlay_JSCallInfo Info{Binding.ClientData, Call.Object.c_str(), Function.c_str(),      Id,
                                          CallbackId,         Values.data(),       int32_t(Values.size())};
        Binding.Handler(&Info);
    }

    void Notify(uint64_t Id, int32_t Status)
    {
        std::vector<FChromiumObserver> Copy;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Copy = Observers;
        }
        for (const FChromiumObserver& Observer : Copy)
        {
            const TAV_Overlay_BrowserStatusInfo Info{Observer.ClientData, Id, Status};
            Observer.Notify(&Info);
        }
    }

    void OnClosed(uint64_t Id)
    {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            const auto Found = Browsers.find(Id);
            if (Found == Browsers.end() || Found->second.bClosed)
                return;
            Found->second.bClosed = true;
        }
        FinishLoad(Id, 2);
        Notify(Id, 3);
    }

    // Reports the load once (Result 0 with the browser id), then lets the page calls that waited through.
    void FinishLoad(uint64_t Id, int32_t Result)
    {
        void* ClientData = nullptr;
        TAV_Overlay_OnLoadURLComplete Complete = nullptr;
        std::vector<FChromiumPageCall> Early;
        bool bReady = false;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            const auto Found = Browsers.find(Id);
            if (Found == Browsers.end() || Found->second.bLoadReported)
                return;
            Found->second.bLoadReported = true;
            bReady = Found->second.bReadyBeforeLoad;
            ClientData = Found->second.LoadClientData;
            Complete = Found->second.LoadComplete;
            Early.swap(Found->second.EarlyCalls);
            if (Result != 0)
            {
                // A page that did not load takes its held calls with it.
                Found->second.bClosed = true;
                Found->second.UncountCalls(Early);
                // Without a target nothing more comes of it (a target that still comes is closed at once).
                if (Found->second.TargetId.empty())
                    Browsers.erase(Found);
            }
        }
        if (Complete != nullptr)
        {
            const TAV_Overlay_LoadURLResult Done{Result, ClientData, Result == 0 ? Id : 0};
            Complete(&Done);
        }
        if (Result == 0)
        {
            // A browser's statuses reach the library only once it knows the browser.
            if (bReady)
                Notify(Id, 1);
            for (FChromiumPageCall& Call : Early)
                OnBindingCalled(Id, std::move(Call));
            FlushRefusals();
        }
        else
        {
            CloseTarget(Id);
        }
    }

    void CloseTarget(uint64_t Id)
    {
        std::string TargetId;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            const auto Found = Browsers.find(Id);
            if (Found != Browsers.end())
            {
                TargetId = Found->second.TargetId;
                Found->second.bCloseAsked = true;
            }
        }
        if (!TargetId.empty())
            Send("Target.closeTarget", "{\"targetId\":" + ChromiumJsonString(TargetId) + "}", std::string(), nullptr);
    }

    // The page-side bridge: window.<object>.<function>(...) returns a Promise settled by the reply.
    std::string BridgeShim(const void* Instance)
    {
        std::string Objects = "[";
        {
            std::lock_guard<std::mutex> Guard(Lock);
            bool bFirst = true;
            for (const FChromiumBinding& Binding : Bindings)
            {
                if (Binding.Instance != Instance)
                    continue;
                Objects += std::string(bFirst ? "" : ",") + "[" + ChromiumJsonString(Binding.Object) + ",[";
                for (size_t Index = 0; Index < Binding.Functions.size(); ++Index)
                    Objects += (Index ? "," : "") + ChromiumJsonString(Binding.Functions[Index]);
                Objects += "]]";
                bFirst = false;
            }
        }
        Objects += "]";
        return "(function(){var pending={},next=1;"
               "Object.defineProperty(window,'__tavBridgeReply',{value:function(id,ok,values){var p=pending[id];"
               "if(!p)return;delete pending[id];if(!ok){p[1](new Error('failed'));return;}"
               "p[0](values.length===0?undefined:values.length===1?values[0]:values);}});"
               "var prefix=" +
               ChromiumJsonString(BindingPrefix) + ";" + Objects +
               ".forEach(function(entry){var target={};entry[1].forEach(function(name){"
               "target[name]=function(){var args=Array.prototype.slice.call(arguments);var id=next++;"
               "return new Promise(function(resolve,reject){pending[id]=[resolve,reject];"
               "window[prefix+entry[0]](JSON.stringify({id:id,f:name,args:args}));});};});"
               "Object.defineProperty(window,entry[0],{value:target});});})();";
    }
};

FChromiumHost& GetChromiumHost()
{
    static FChromiumHost Host;
    return Host;
}

FChromiumLargeArgument::~FChromiumLargeArgument()
{
    GetChromiumHost().Discard(TakeContents());
}
} // namespace

// ---- Entry points ---------------------------------------------------------------------------------------------

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_Initialize(const TAV_Overlay_InitializeOptions*)
{
    FChromiumHost& Host = GetChromiumHost();
    Host.Start();
    Host.Send("Target.setDiscoverTargets", "{\"discover\":true}", std::string(), nullptr);
    return 0;
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_ApplicationWillShutdown(void)
{
    GetChromiumHost().Stop(false);
}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_LoadURL(const TAV_Overlay_LoadURLOptions* Options, void* ClientData,
                                                TAV_Overlay_OnLoadURLComplete Complete)
{
    if (Options == nullptr || Complete == nullptr || Options->Url == nullptr)
        return 1;
    FChromiumHost& Host = GetChromiumHost();
    uint64_t Id = 0;
    std::string StartError;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        StartError = Host.bDead ? (Host.StartError.empty() ? "the browser is not running" : Host.StartError) : "";
        Id = Host.NextBrowserId++;
        FChromiumBrowser& Browser = Host.Browsers[Id];
        Browser.Id = Id;
        Browser.Instance = Options->Instance;
        Browser.Url = Options->Url;
        Browser.LoadClientData = ClientData;
        Browser.LoadComplete = Complete;
        if (Options->DisplaySettings)
            Browser.Display = *Options->DisplaySettings;
        Browser.Display.ApiVersion = 4;
        Browser.Display.HitBox = nullptr;
    }
    if (!StartError.empty())
    {
        Host.Log(1, "no page can be shown: " + StartError);
        Host.FinishLoad(Id, 2);
        return 0;
    }
    std::vector<std::string> Scripts;
    for (int32_t Index = 0; Options->Scripts != nullptr && Index < Options->ScriptCount; ++Index)
    {
        if (Options->Scripts[Index] != nullptr)
            Scripts.emplace_back(Options->Scripts[Index]);
    }
    Scripts.push_back(Host.BridgeShim(Options->Instance));
    std::vector<std::string> Objects;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        for (const FChromiumBinding& Binding : Host.Bindings)
        {
            if (Binding.Instance == Options->Instance)
                Objects.push_back(Binding.Object);
        }
    }
    std::string Cookies;
    for (int32_t Index = 0; Options->Cookies != nullptr && Index < Options->CookieCount; ++Index)
    {
        const TAV_Overlay_Cookie& Cookie = Options->Cookies[Index];
        if (Cookie.Name == nullptr || Cookie.Value == nullptr)
            continue;
        Cookies += std::string(Cookies.empty() ? "" : ",") + "{\"name\":" + ChromiumJsonString(Cookie.Name) +
                   ",\"value\":" + ChromiumJsonString(Cookie.Value) + ",\"url\":" + ChromiumJsonString(Options->Url) +
                   (Cookie.Expires > 0 ? ",\"expires\":" + std::to_string(Cookie.Expires) : std::string()) + "}";
    }
    const std::string Url = Options->Url;
    auto Fail = [&Host, Id](const std::string& Why)
    {
        Host.Log(2, "a page could not be opened: " + Why);
        Host.FinishLoad(Id, 2);
    };
    // createTarget, attach (flat), the page's set-up in its session, then navigate; each step on the last's answer.
    Host.Send(
        "Target.createTarget", "{\"url\":\"about:blank\"}", std::string(),
        [&Host, Id, Scripts, Objects, Cookies, Url, Fail](const rapidjson::Value* Result, const std::string& Error)
        {
            if (Result == nullptr || !Result->HasMember("targetId") || !(*Result)["targetId"].IsString())
                return Fail(Error);
            const std::string TargetId = (*Result)["targetId"].GetString();
            bool bEnded = false;
            {
                std::lock_guard<std::mutex> Guard(Host.Lock);
                const auto Found = Host.Browsers.find(Id);
                bEnded = Found == Host.Browsers.end() || Found->second.bClosed;
                if (Found != Host.Browsers.end())
                    Found->second.TargetId = TargetId;
            }
            // Its load ended before its target came (canceled, or the browser ejected): the target goes at once.
            if (bEnded)
                return Host.Send("Target.closeTarget", "{\"targetId\":" + ChromiumJsonString(TargetId) + "}",
                                 std::string(), nullptr);
            Host.Send("Target.attachToTarget", "{\"targetId\":" + ChromiumJsonString(TargetId) + ",\"flatten\":true}",
                      std::string(),
                      [&Host, Id, Scripts, Objects, Cookies, Url, Fail](const rapidjson::Value* Attached,
                                                                        const std::string& AttachError)
                      {
                          if (Attached == nullptr || !Attached->HasMember("sessionId") ||
                              !(*Attached)["sessionId"].IsString())
                              return Fail(AttachError);
                          const std::string Session = (*Attached)["sessionId"].GetString();
                          {
                              std::lock_guard<std::mutex> Guard(Host.Lock);
                              const auto Found = Host.Browsers.find(Id);
                              // Closed meanwhile: its target is going, nothing is set up in it.
                              if (Found == Host.Browsers.end() || Found->second.bClosed)
                                  return;
                              Found->second.SessionId = Session;
                          }
                          auto Navigate = [&Host, Id, Session, Url, Fail](const rapidjson::Value*, const std::string&)
                          {
                              Host.Send(
                                  "Page.navigate", "{\"url\":" + ChromiumJsonString(Url) + "}", Session,
                                  [&Host, Id, Fail](const rapidjson::Value* Navigated, const std::string& NavigateError)
                                  {
                                      if (Navigated == nullptr)
                                          return Fail(NavigateError);
                                      if (Navigated->HasMember("errorText") && (*Navigated)["errorText"].IsString())
                                      {
                                          Host.Log(2, std::string("a page did not load: ") +
                                                          (*Navigated)["errorText"].GetString());
                                          Host.Notify(Id, 2);
                                          Host.FinishLoad(Id, 2);
                                          return;
                                      }
                                      const std::string Loader =
                                          Navigated->HasMember("loaderId") && (*Navigated)["loaderId"].IsString()
                                              ? (*Navigated)["loaderId"].GetString()
                                              : "";
                                      bool bLoaded = Loader.empty();
                                      {
                                          std::lock_guard<std::mutex> Guard(Host.Lock);
                                          const auto Found = Host.Browsers.find(Id);
                                          if (Found == Host.Browsers.end())
                                              return;
                                          Found->second.NavigatedLoader = Loader;
                                          for (const std::string& Seen : Found->second.LoadedLoaders)
                                              bLoaded = bLoaded || Seen == Loader;
                                      }
                                      if (bLoaded)
                                          Host.FinishLoad(Id, 0);
                                  });
                          };
                          std::vector<std::pair<std::string, std::string>> SetUp = {
                              {"Page.enable", "{}"},
                              {"Page.setLifecycleEventsEnabled", "{\"enabled\":true}"},
                              {"Runtime.enable", "{}"},
                              {"Network.enable", "{}"}};
                          for (const std::string& Object : Objects)
                              SetUp.emplace_back("Runtime.addBinding",
                                                 "{\"name\":" + ChromiumJsonString(BindingPrefix + Object) + "}");
                          for (const std::string& Script : Scripts)
                              SetUp.emplace_back("Page.addScriptToEvaluateOnNewDocument",
                                                 "{\"source\":" + ChromiumJsonString(Script) + "}");
                          if (!Cookies.empty())
                              SetUp.emplace_back("Network.setCookies", "{\"cookies\":[" + Cookies + "]}");
                          // A session answers in order: the navigation starts once the last set-up step is done.
                          for (size_t Index = 0; Index < SetUp.size(); ++Index)
                              Host.Send(SetUp[Index].first, SetUp[Index].second, Session,
                                        Index + 1 == SetUp.size() ? FChromiumAnswer(Navigate) : FChromiumAnswer());
                      });
        });
    return 0;
}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_RegisterJSBindings(const TAV_Overlay_RegisterJSBindingsOptions* Options)
{
    if (Options == nullptr || Options->ObjectName == nullptr || Options->CallHandler == nullptr ||
        Options->FunctionNames == nullptr || Options->FunctionNameCount <= 0)
        return 1;
    // Object names become JavaScript property and binding names: letters, digits and '_' only.
    for (const char* Unit = Options->ObjectName; *Unit; ++Unit)
    {
        if (!std::isalnum(static_cast<unsigned char>(*Unit)) && *Unit != '_')
            return 1;
    }
    FChromiumBinding Binding{Options->Instance, Options->ObjectName, {}, Options->ClientData, Options->CallHandler};
    for (int32_t Index = 0; Index < Options->FunctionNameCount; ++Index)
    {
        if (Options->FunctionNames[Index] != nullptr)
            Binding.Functions.emplace_back(Options->FunctionNames[Index]);
    }
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Bindings.push_back(std::move(Binding));
    return 0;
}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_InvokeJavascriptCallback(
    const TAV_Overlay_InvokeJavascriptCallbackOptions* Options, void*, TAV_Overlay_OnInvokeComplete)
{
    if (Options == nullptr)
        return 1;
    FChromiumHost& Host = GetChromiumHost();
    FChromiumPendingCall Call;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        const auto Found = Host.Calls.find(Options->CallbackId);
        if (Found == Host.Calls.end())
        {
            Call.PageId = -1;
        }
        else
        {
            Call = Found->second;
            Host.Calls.erase(Found);
        }
    }
    if (Call.PageId >= 0)
        Host.ReleaseOpenCall(Call.BrowserId, Call.Bytes);
    if (Call.PageId < 0)
    {
        Host.Log(2, "a reply to a call that is not waiting was dropped");
        return 1;
    }
    std::string Values = "[";
    for (int32_t Index = 0; Options->Values != nullptr && Index < Options->ValueCount; ++Index)
    {
        if (Index)
            Values += ',';
        AppendHostJson(Values, Options->Values[Index]);
    }
    Values += "]";
    const std::string Expression = "window.__tavBridgeReply&&window.__tavBridgeReply(" + std::to_string(Call.PageId) +
                                   "," + (Options->bSuccess ? "true" : "false") + "," + Values + ")";
    Host.Send("Runtime.evaluate",
              "{\"expression\":" + ChromiumJsonString(Expression) + ",\"contextId\":" + std::to_string(Call.ContextId) +
                  "}",
              Call.SessionId, nullptr, true);
    return 0;
}

TAV_CHROMIUM_EXPORT int64_t TAV_Overlay_ObserveBrowserStatus(const TAV_Overlay_ObserveBrowserStatusOptions* Options,
                                                             void* ClientData, TAV_Overlay_OnBrowserStatus Notify)
{
    if (Options == nullptr || Notify == nullptr)
        return 0;
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    Host.Observers.push_back({Options->Instance, ClientData, Notify});
    return int64_t(Host.Observers.size());
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_CloseBrowser(const TAV_Overlay_CloseBrowserOptions* Options)
{
    if (Options == nullptr)
        return;
    FChromiumHost& Host = GetChromiumHost();
    bool bOpen = false;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        const auto Found = Host.Browsers.find(Options->BrowserId);
        bOpen = Found != Host.Browsers.end() && !Found->second.bClosed;
    }
    // A page its user already closed is gone.
    if (bOpen)
        Host.CloseTarget(Options->BrowserId);
    Host.OnClosed(Options->BrowserId);
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_CancelLoadURL(const void* Instance, void* ClientData)
{
    FChromiumHost& Host = GetChromiumHost();
    uint64_t Id = 0;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        for (const auto& [Key, Browser] : Host.Browsers)
        {
            if (Browser.Instance == Instance && Browser.LoadClientData == ClientData && !Browser.bLoadReported)
                Id = Key;
        }
    }
    // The failed load's report closes its target: its navigation and whatever it holds go with it.
    if (Id != 0)
        Host.FinishLoad(Id, 2);
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_EjectInstance(const TAV_Overlay_EjectInstanceOptions* Options)
{
    if (Options == nullptr)
        return;
    FChromiumHost& Host = GetChromiumHost();
    std::vector<uint64_t> Owned;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        std::erase_if(Host.Bindings, [Options](const FChromiumBinding& B) { return B.Instance == Options->Instance; });
        std::erase_if(Host.Observers,
                      [Options](const FChromiumObserver& O) { return O.Instance == Options->Instance; });
        for (auto& [Id, Browser] : Host.Browsers)
        {
            if (Browser.Instance == Options->Instance && !Browser.bClosed)
            {
                Browser.bClosed = true;
                Browser.bLoadReported = true;
                Browser.UncountCalls(Browser.EarlyCalls);
                Browser.EarlyCalls.clear();
                Owned.push_back(Id);
            }
        }
    }
    for (const uint64_t Id : Owned)
        Host.CloseTarget(Id);
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_SetLogMessageHandler(uint8_t Level, TAV_Overlay_OnLogMessage Handler)
{
    FChromiumHost& Host = GetChromiumHost();
    std::string Pending;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        Host.LogLevel = Level;
        Host.LogHandler = Handler;
        if (Handler != nullptr && !Host.StartError.empty())
            Pending = Host.StartError;
    }
    if (!Pending.empty())
        Host.Log(1, Pending);
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_SetAnalyticsEventHandler(void*, TAV_Overlay_OnAnalyticsEvent) {}

TAV_CHROMIUM_EXPORT void TAV_Overlay_EvaluateJS(const TAV_Overlay_EvaluateJSOptions* Options, void* ClientData,
                                                TAV_Overlay_OnEvaluateJSComplete Complete)
{
    if (Options == nullptr || Complete == nullptr)
        return;
    FChromiumHost& Host = GetChromiumHost();
    std::string Session;
    {
        std::lock_guard<std::mutex> Guard(Host.Lock);
        const auto Found = Host.Browsers.find(Options->BrowserId);
        if (Found != Host.Browsers.end() && !Found->second.bClosed)
            Session = Found->second.SessionId;
    }
    auto Finish = [ClientData, Complete](const rapidjson::Value* Result, const std::string& Error)
    {
        if (Result != nullptr && Result->HasMember("exceptionDetails"))
        {
            const rapidjson::Value& Details = (*Result)["exceptionDetails"];
            std::string Text = "script error";
            if (Details.IsObject() && Details.HasMember("exception") && Details["exception"].IsObject() &&
                Details["exception"].HasMember("description") && Details["exception"]["description"].IsString())
                Text = Details["exception"]["description"].GetString();
            const TAV_Overlay_EvaluateJSResult Done{ClientData, 0, 0, Text.c_str()};
            Complete(&Done);
            return;
        }
        if (Result == nullptr || !Result->HasMember("result") || !(*Result)["result"].IsObject())
        {
            const std::string Text = Error.empty() ? "no result" : Error;
            const TAV_Overlay_EvaluateJSResult Done{ClientData, 0, 0, Text.c_str()};
            Complete(&Done);
            return;
        }
        const rapidjson::Value& Remote = (*Result)["result"];
        // The receiver releases the value.
        FHostJsonValue* Value = Remote.HasMember("value") ? new FHostJsonValue(Remote["value"]) : new FHostJsonValue();
        const TAV_Overlay_EvaluateJSResult Done{ClientData, 0, 1, Value};
        Complete(&Done);
    };
    if (Session.empty())
    {
        Finish(nullptr, "no such browser");
        return;
    }
    Host.Send("Runtime.evaluate",
              "{\"expression\":" + ChromiumJsonString(Options->Script ? Options->Script : "") +
                  ",\"returnByValue\":true}",
              Session, Finish);
}

// Display settings are kept as the browser's state: Set stores them, Get reports them (version 4).
int32_t ChromiumDisplaySettings(const TAV_Overlay_DisplaySettingsOptions* Options, bool bSet)
{
    if (Options == nullptr || Options->Settings == nullptr)
        return 1;
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(Options->BrowserId);
    if (Found == Host.Browsers.end())
        return 1;
    TAV_Overlay_DisplaySettings& Kept = Found->second.Display;
    if (bSet)
    {
        Kept = *Options->Settings;
        Kept.HitBox = nullptr;
        return 0;
    }
    Options->Settings->ApiVersion = 4;
    Options->Settings->HostValue = Kept.HostValue;
    Options->Settings->Flags = Kept.Flags & 15;
    if (Options->Settings->HitBox != nullptr)
        std::memset(Options->Settings->HitBox->Values, 0, sizeof(Options->Settings->HitBox->Values));
    return 0;
}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_SetDisplaySettings(const TAV_Overlay_DisplaySettingsOptions* Options)
{
    return ChromiumDisplaySettings(Options, true);
}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_GetDisplaySettings(const TAV_Overlay_DisplaySettingsOptions* Options)
{
    return ChromiumDisplaySettings(Options, false);
}

// Key listeners are kept as registered; a headless browser has no keys to report.
TAV_CHROMIUM_EXPORT int64_t TAV_Overlay_RegisterKeyListener(const TAV_Overlay_KeyListenerOptions* Options, void*,
                                                            TAV_Overlay_OnKeyEvent Notify)
{
    if (Options == nullptr || Notify == nullptr || Options->KeyCombination == 0)
        return 0;
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.NextKeyListenerId++;
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_UnregisterKeyListener(int64_t) {}

TAV_CHROMIUM_EXPORT int64_t TAV_Overlay_RegisterGamepadListener(void)
{
    return 0;
}

TAV_CHROMIUM_EXPORT void TAV_Overlay_UnregisterGamepadListener(int64_t) {}

TAV_CHROMIUM_EXPORT int32_t TAV_Overlay_GetJSCallOrigin(int64_t CallbackId, char* Buffer, int32_t Capacity)
{
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Calls.find(CallbackId);
    if (Found == Host.Calls.end() || Buffer == nullptr || Capacity <= int32_t(Found->second.Origin.size()))
        return -1;
    std::memcpy(Buffer, Found->second.Origin.c_str(), Found->second.Origin.size() + 1);
    return int32_t(Found->second.Origin.size());
}

// ---- Test control ---------------------------------------------------------------------------------------------

// Closes browser Id's page as its user would (the target goes; the browser reports status 3).
TAV_CHROMIUM_EXPORT void TAVChromium_ClosePage(uint64_t Id)
{
    GetChromiumHost().CloseTarget(Id);
}

// Ends the browser process as a crash would.
TAV_CHROMIUM_EXPORT void TAVChromium_KillBrowser(void)
{
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    if (Host.Process != 0)
        kill(Host.Process, SIGKILL);
}

// How many of browser Id's calls are held for its load or wait for the SDK's reply; -1 for no such browser.
TAV_CHROMIUM_EXPORT int32_t TAVChromium_GetOpenCallCount(uint64_t Id)
{
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    const auto Found = Host.Browsers.find(Id);
    return Found == Host.Browsers.end() ? -1 : Found->second.OpenCalls;
}

// How many browsers the host keeps a record of (open ones, and closed ones whose target is still going).
TAV_CHROMIUM_EXPORT int32_t TAVChromium_GetBrowserRecordCount(void)
{
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return int32_t(Host.Browsers.size());
}

// The newest browser's id, 0 before the first.
TAV_CHROMIUM_EXPORT uint64_t TAVChromium_GetLastBrowserId(void)
{
    FChromiumHost& Host = GetChromiumHost();
    std::lock_guard<std::mutex> Guard(Host.Lock);
    return Host.NextBrowserId - 1;
}
