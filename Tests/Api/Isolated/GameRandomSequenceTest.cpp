/// \file The C runtime's rand() stays the game's, through the shared library: two games that both seed it with 42
/// after TAV_Initialize still wait apart before the library asks again for a configuration it failed to get, and
/// nothing the library does (starting, a platform with RTC, its configuration fetches, a voice room whose media is
/// protected both ways) moves or reseeds the game's sequence. Each game is a process of its own with its own local
/// backend, whose media server is on the test's own address (Tests/Scripts/run-in-media-namespace.sh).
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"
#include "Support/SelfProcess.h"
#include "Support/TestBackend.h"

#include "tav_account_ids.h"
#include "tav_init.h"
#include "tav_logging.h"
#include "tav_platform.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const TestName = "GameRandomSequence.TwoGamesSeededAlikeWaitApartAndKeepTheirSequence";

std::vector<std::string> GLines;
void OnLog(const TAV_LogRecord* Record)
{
    GLines.push_back(Record->MessageText);
}

// The text after Key in the first line holding it, up to the next blank; empty when no line holds it.
std::string ValueAfter(const std::string& Key)
{
    for (const std::string& Line : GLines)
    {
        const size_t At = Line.find(Key);
        if (At != std::string::npos)
            return Line.substr(At + Key.size(), Line.find(' ', At + Key.size()) - At - Key.size());
    }
    return "";
}

// The first Count draws after seeding with Seed.
std::vector<int> Sequence(unsigned Seed, int Count = 4)
{
    std::srand(Seed);
    std::vector<int> Out;
    for (int Draw = 0; Draw < Count; ++Draw)
        Out.push_back(std::rand());
    return Out;
}

std::vector<int> NextDraws()
{
    std::vector<int> Out;
    for (int Draw = 0; Draw < 4; ++Draw)
        Out.push_back(std::rand());
    return Out;
}

std::string ReadAll(const std::string& Path)
{
    std::ifstream In(Path);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Ticks until Done holds, at most Seconds; Done's last answer.
bool TickUntil(TAV_HPlatform Platform, const std::function<bool()>& Done, double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
}

// Frames of the room's tone, counted on the audio thread.
std::atomic<int> GLoudFrames{0};
void OnRoomFrame(const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
{
    const TAV_RTCAudio_AudioBuffer& Buffer = *Info->Buffer;
    const int16_t* const Begin = Buffer.Frames;
    if (std::any_of(Begin, Begin + Buffer.FramesCount * Buffer.Channels, [](int16_t Sample) { return Sample > 1000; }))
        GLoudFrames.fetch_add(1);
}

// The player joins a room at the backend's media server where a synthetic participant plays a tone, hears it (its
// media came through SRTP), and leaves.
void HearToneInRoom(TAV_HPlatform Platform)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    Backend.Control("POST", "/control/media/script",
                    "{\"action\":\"tone\",\"room\":\"dice\",\"puid\":\"tone\",\"hz\":880}");
    const std::string Answer =
        Backend.Control("POST", "/control/media/ticket", "{\"puid\":\"gamer\",\"roomId\":\"dice\"}");
    const size_t At = Answer.find("\"ticket\"");
    ASSERT_NE(At, std::string::npos) << Answer;
    const size_t From = Answer.find('"', Answer.find(':', At) + 1) + 1;
    const std::string Ticket = Answer.substr(From, Answer.find('"', From) - From);
    const std::string Url = "wss://127.0.0.1:" + std::to_string(Backend.GetPort()) + "/rtc/dep/media/a";

    TAV_ProductUserId User = TAV_ProductUserId_FromString("gamer");
    TAV_HRTC Rtc = TAV_Platform_GetRTCInterface(Platform);
    ASSERT_NE(Rtc, nullptr);
    TAV_HRTCAudio Audio = TAV_RTC_GetAudioInterface(Rtc);
    const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Unmixed{TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORERENDER_API_LATEST,
                                                                 User, "dice", TAV_TRUE};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioBeforeRender(Audio, &Unmixed, nullptr, &OnRoomFrame), 0u);
    static std::vector<TAV_EResult> Results;
    const TAV_RTC_JoinRoomOptions Join{
        TAV_RTC_JOINROOM_API_LATEST, User, "dice", Url.c_str(), Ticket.c_str(), nullptr, 0, TAV_TRUE, TAV_TRUE};
    TAV_RTC_JoinRoom(Rtc, &Join, nullptr,
                     [](const TAV_RTC_JoinRoomCallbackInfo* Info) { Results.push_back(Info->ResultCode); });
    ASSERT_TRUE(TickUntil(
        Platform, [] { return !Results.empty(); }, 60.0));
    ASSERT_EQ(Results[0], TAV_Success);
    EXPECT_TRUE(TickUntil(
        Platform, [] { return GLoudFrames.load() >= 50; }, 60.0))
        << GLoudFrames.load() << " loud frames";
    const TAV_RTC_LeaveRoomOptions Leave{TAV_RTC_LEAVEROOM_API_LATEST, User, "dice"};
    TAV_RTC_LeaveRoom(Rtc, &Leave, nullptr,
                      [](const TAV_RTC_LeaveRoomCallbackInfo* Info) { Results.push_back(Info->ResultCode); });
    EXPECT_TRUE(TickUntil(
        Platform, [] { return Results.size() == 2; }, 60.0));
}

// One game: writes the wait it drew before asking again to OutPath.
void PlayOneGame(const std::string& OutPath)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    // The first platform configuration request fails: the library waits a drawn time before it asks again.
    Backend.Inject("platform", 1, 400);
    const std::vector<int> Seven = Sequence(7);
    const std::vector<int> FortyTwo = Sequence(42, 8);

    // The game seeded rand() before it started the library, and seeds it again for its replay.
    std::srand(7);
    ASSERT_EQ(TavTest::InitializeWithConfigAt("GameRandomSequence Test", Backend.Url()), TAV_Success);
    EXPECT_EQ(NextDraws(), Seven) << "TAV_Initialize reseeded the game's rand()";
    std::srand(42);

    ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.RTCOptions = TavTest::ValidRTCOptions();
    TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    ASSERT_NE(Platform, nullptr);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ValueAfter("Update Interval: ").empty() && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string Wait = ValueAfter(", Retrying after ");
    const std::string Interval = ValueAfter("Update Interval: ");
    ASSERT_FALSE(Wait.empty()) << "no failed configuration request";
    ASSERT_FALSE(Interval.empty()) << "no configuration after the retry";
    // The first retry waits 4 s scaled by 0.5 to 1; the next refresh comes 300 to 360 s later.
    EXPECT_GE(std::stod(Wait), 2.0);
    EXPECT_LE(std::stod(Wait), 4.0);
    EXPECT_GE(std::stod(Interval), 300.0);
    EXPECT_LE(std::stod(Interval), 360.0);
    EXPECT_EQ(NextDraws(), std::vector<int>(FortyTwo.begin(), FortyTwo.begin() + 4))
        << "the library drew from the game's rand()";
    HearToneInRoom(Platform);
    EXPECT_EQ(NextDraws(), std::vector<int>(FortyTwo.begin() + 4, FortyTwo.end()))
        << "the voice room drew from the game's rand()";
    TAV_Platform_Release(Platform);
    EXPECT_EQ(TAV_Shutdown(), TAV_Success);
    std::ofstream(OutPath) << Wait;
}
} // namespace

TEST(GameRandomSequence, TwoGamesSeededAlikeWaitApartAndKeepTheirSequence)
{
    if (const char* OutPath = std::getenv("TAV_GAME_DRAWS_OUT"))
        return PlayOneGame(OutPath);
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();

    char Template[] = "/tmp/tav_game_draws_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string Root = Template;
    std::vector<int> Games;
    for (const char* Name : {"/first", "/second"})
        Games.push_back(
            TavTest::StartSelf({std::string("--gtest_filter=") + TestName}, {"TAV_GAME_DRAWS_OUT=" + Root + Name}));
    for (const int Game : Games)
        EXPECT_EQ(TavTest::WaitForExit(Game), 0);
    const std::string First = ReadAll(Root + "/first");
    const std::string Second = ReadAll(Root + "/second");
    std::filesystem::remove_all(Root);
    ASSERT_FALSE(First.empty());
    ASSERT_FALSE(Second.empty());
    EXPECT_NE(First, Second) << "both games waited " << First << " s: the wait follows the game's seed";
}
