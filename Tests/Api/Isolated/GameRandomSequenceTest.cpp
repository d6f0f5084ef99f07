/// \file The C runtime's rand() stays the game's, through the shared library: two games that both seed it with 42
/// after TAV_Initialize still wait apart before the library asks again for a configuration it failed to get, and
/// nothing the library does (starting, a platform, its configuration fetches) moves or reseeds the game's sequence.
/// Each game is a process of its own with its own local backend.
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"
#include "Support/SelfProcess.h"
#include "Support/TestBackend.h"

#include "tav_init.h"
#include "tav_logging.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::vector<int> Sequence(unsigned Seed)
{
    std::srand(Seed);
    std::vector<int> Out;
    for (int Draw = 0; Draw < 4; ++Draw)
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

// One game: writes the wait it drew before asking again to OutPath.
void PlayOneGame(const std::string& OutPath)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    // The first platform configuration request fails: the library waits a drawn time before it asks again.
    Backend.Inject("platform", 1, 400);
    const std::vector<int> Seven = Sequence(7);
    const std::vector<int> FortyTwo = Sequence(42);

    // The game seeded rand() before it started the library, and seeds it again for its replay.
    std::srand(7);
    ASSERT_EQ(TavTest::InitializeWithConfigAt("GameRandomSequence Test", Backend.Url()), TAV_Success);
    EXPECT_EQ(NextDraws(), Seven) << "TAV_Initialize reseeded the game's rand()";
    std::srand(42);

    ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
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
    EXPECT_EQ(NextDraws(), FortyTwo) << "the library drew from the game's rand()";
    TAV_Platform_Release(Platform);
    EXPECT_EQ(TAV_Shutdown(), TAV_Success);
    std::ofstream(OutPath) << Wait;
}
} // namespace

TEST(GameRandomSequence, TwoGamesSeededAlikeWaitApartAndKeepTheirSequence)
{
    if (const char* OutPath = std::getenv("TAV_GAME_DRAWS_OUT"))
        return PlayOneGame(OutPath);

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
