/// \file Unloading the library after voice, as a launcher or an editor unloads a game and loads it again: a game
/// module that links the library plays two players against the local backend and its media server, in a network
/// namespace of their own. Unloaded in a voice lobby with peer-to-peer open and nothing released, the library shuts
/// down and the unload returns; after a whole voice session (left, logged out, released, shut down) neither the
/// shutdown nor the unload leaves a thread or a descriptor behind, and the library loaded again has voice as the
/// first did, on each device layer; a child forked in the voice lobby unloads at once and leaves its parent whole. The
/// children run under the test tree's sanitizers, leak checking included.
#include "Tests/Audio/Mixer/PulseTestServer.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct FChildRun
{
    int ExitCode = -1;
    std::string Output;
};

FChildRun RunVoiceUnload(const std::string& Environment, const char* Mode)
{
    FChildRun Run;
    Run.Output = TavTest::CommandOutput("TAV_EXAMPLE_MEDIA=1 " + Environment + " " + TavTest::SourceDir() +
                                            "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                            TAV_UNLOAD_VOICE_CHILD_PATH + " " + TAV_UNLOAD_VOICE_GAME_PATH + " " +
                                            TAV_SHARED_LIBRARY_PATH + " " + Mode + " 2>&1",
                                        &Run.ExitCode);
    return Run;
}

bool Says(const FChildRun& Run, const std::string& Line)
{
    return Run.Output.find(Line + "\n") != std::string::npos;
}

// The seconds of the child's "<cycle> unloaded in <s> s" line, -1 without one.
double UnloadSeconds(const FChildRun& Run, const std::string& Cycle)
{
    const std::string Marker = Cycle + " unloaded in ";
    const size_t At = Run.Output.find(Marker);
    return At == std::string::npos ? -1.0 : std::stod(Run.Output.substr(At + Marker.size()));
}

// The first cycle's unload, from the voice lobby with peer-to-peer open: it returns, and leaves no thread or
// descriptor of the library's.
void ExpectUnloadedWithinTwoSecondsLeavingNothing(const FChildRun& Run)
{
    const double Seconds = UnloadSeconds(Run, "cycle 1:");
    EXPECT_GE(Seconds, 0.0) << Run.Output;
    EXPECT_LT(Seconds, 2.0) << Run.Output;
    EXPECT_TRUE(Says(Run, "cycle 1: threads left: 0")) << Run.Output;
    EXPECT_TRUE(Says(Run, "cycle 1: descriptors left: 0")) << Run.Output;
}
} // namespace

TEST(LibraryUnloadVoice, InAVoiceLobbyWithPeerToPeerOpenShutsDownAndReturns)
{
    // The peer-to-peer transports' SRTP sessions end on their network thread while the unloading thread holds the
    // loader's lock.
    const FChildRun Run = RunVoiceUnload("TAV_EXAMPLE_AUDIO=1", "lobby");
    if (Run.ExitCode == 77)
        GTEST_SKIP() << Run.Output;
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
    EXPECT_TRUE(Says(Run, "cycle 1: peer-to-peer is open both ways")) << Run.Output;
    ExpectUnloadedWithinTwoSecondsLeavingNothing(Run);
}

TEST(LibraryUnloadVoice, AForkedChildUnloadsAtOnceAndItsParentThenUnloadsAsEver)
{
    // A child forked in the voice lobby has none of the library's threads: its unload must wait on none of them,
    // and release nothing its parent still uses.
    const FChildRun Run = RunVoiceUnload("TAV_EXAMPLE_AUDIO=1", "lobby-fork");
    if (Run.ExitCode == 77)
        GTEST_SKIP() << Run.Output;
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
    const double ChildSeconds = UnloadSeconds(Run, "forked child:");
    EXPECT_GE(ChildSeconds, 0.0) << Run.Output;
    EXPECT_LT(ChildSeconds, 1.0) << Run.Output;
    EXPECT_NE(Run.Output.find("forked child ended: exit 0 in "), std::string::npos) << Run.Output;
    ExpectUnloadedWithinTwoSecondsLeavingNothing(Run);
}

TEST(LibraryUnloadVoice, AfterAVoiceSessionLeavesNothingAndTheReloadedLibraryHasVoice)
{
    struct FCase
    {
        const char* Layer;
        std::string Environment;
        const char* Mode;
    };
    // Files: the capture file's tone both ways; Pulse: its sine source both ways (its mainloop and event threads);
    // none: rooms without devices (its reload once made no connection, for the ICE library's types).
    TavTest::FPulseTestServer Pulse;
    ASSERT_TRUE(Pulse.Start({"module-null-sink sink_name=unload", "module-sine-source source_name=unloadsine"},
                            "unload", "unloadsine"));
    const FCase Cases[] = {{"file", "TAV_EXAMPLE_AUDIO=1", "reload"},
                           {"pulse", "TAV_UNLOAD_AUDIO_BACKEND=pulse", "reload"},
                           {"none", "", "reload-rooms"}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Layer);
        const FChildRun Run = RunVoiceUnload(Case.Environment, Case.Mode);
        if (Run.ExitCode == 77)
            GTEST_SKIP() << Run.Output;
        EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
        for (const std::string Cycle : {"cycle 1:", "cycle 2:"})
        {
            EXPECT_TRUE(Says(Run, Cycle + " both players are in the voice room")) << Run.Output;
            if (std::string(Case.Mode) == "reload")
                EXPECT_TRUE(Says(Run, Cycle + " each player heard the other")) << Run.Output;
            EXPECT_TRUE(Says(Run, Cycle + " released and shut down")) << Run.Output;
            // TAV_Shutdown already, and the unload.
            for (const std::string& When : {Cycle + " shut down:", Cycle})
            {
                EXPECT_TRUE(Says(Run, When + " threads left: 0")) << Run.Output;
                EXPECT_TRUE(Says(Run, When + " descriptors left: 0")) << Run.Output;
            }
        }
    }
}
