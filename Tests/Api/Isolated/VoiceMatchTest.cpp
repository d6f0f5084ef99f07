/// \file A whole healthy voice match of a C++ game through the shipped library, against the local backend and its
/// media server in a network namespace of its own: both players log in, meet in a voice lobby with every notification
/// a voice game registers (the RTCAudio kinds among them), player2 hears player1 speak, both leave with their
/// notifications still registered, log out, release their platforms and shut the library down. Nothing in it is an
/// Error: the library's log shows none. And a program the game starts from inside the voice lobby inherits none of the
/// library's descriptors (its backend connections, its sockets, its files).
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// The voice game in the mode given, against a local backend and its media server of its own: what it wrote, and how
// it ended.
std::string PlayTheVoiceGame(const char* Mode, int& ExitCode)
{
    return TavTest::CommandOutput("TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 " + TavTest::SourceDir() +
                                      "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                      TAV_VOICE_GAME_CHILD_PATH + " " + Mode + " 2>&1",
                                  &ExitCode);
}
} // namespace

TEST(VoiceMatch, AHealthyMatchLogsNoError)
{
    int ExitCode = -1;
    const std::string Output = PlayTheVoiceGame("match", ExitCode);
    if (ExitCode == 77)
        GTEST_SKIP() << Output;
    EXPECT_EQ(ExitCode, 0) << Output;
    for (const char* Step : {"player2 heard player1 speak\n", "player1 left the lobby\n", "the match is over\n"})
        EXPECT_NE(Output.find(Step), std::string::npos) << Step << Output;
    std::vector<std::string> Errors;
    std::istringstream Lines(Output);
    for (std::string Line; std::getline(Lines, Line);)
    {
        if (Line.rfind("error ", 0) == 0)
            Errors.push_back(Line);
    }
    EXPECT_THAT(Errors, testing::IsEmpty());
}

TEST(VoiceMatch, AProgramStartedInTheVoiceLobbyHoldsNoneOfTheLibrarysDescriptors)
{
    int ExitCode = -1;
    const std::string Output = PlayTheVoiceGame("exec", ExitCode);
    if (ExitCode == 77)
        GTEST_SKIP() << Output;
    EXPECT_EQ(ExitCode, 0) << Output;
    EXPECT_NE(Output.find("player2 heard player1 speak\n"), std::string::npos) << Output;
    EXPECT_NE(Output.find("the started program held 0 of the library's descriptors:\n"), std::string::npos) << Output;
    EXPECT_NE(Output.find("the match is over\n"), std::string::npos) << Output;
}
