/// \file A game that returns from main with its platform and the library still up, once with each module the library
/// loads or finds and calls into: the overlay hosts (a page open), the Steam runtime, the protection runtime and the
/// audio device layer on a PulseAudio server (a stream playing); and a C++ game with both players in a voice lobby,
/// its notifications registered. Each exits with 0, and what the library writes while the process exits is the one
/// Warning it promises for a platform the game did not release; no notification of the game's fires after main.
#include "Tests/Audio/Mixer/PulseTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct FChildRun
{
    int ExitCode = -1;
    std::string Output;
};

FChildRun RunChild(const std::string& Command)
{
    FChildRun Out;
    Out.Output = TavTest::CommandOutput(Command + " 2>&1", &Out.ExitCode);
    return Out;
}

// The child's lines after it said main returns; empty when it never said so.
std::vector<std::string> LinesAtExit(const std::string& Output)
{
    const std::string Marker = "main returns\n";
    const size_t At = Output.find(Marker);
    std::vector<std::string> Lines;
    if (At == std::string::npos)
        return Lines;
    size_t Start = At + Marker.size();
    while (Start < Output.size())
    {
        const size_t End = Output.find('\n', Start);
        Lines.push_back(Output.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
        Start = End == std::string::npos ? Output.size() : End + 1;
    }
    return Lines;
}

const std::string PromisedWarning =
    "warning LogTAV: The library is shutting down with platforms the game did not release; it releases them. Call "
    "TAV_Platform_Release for each platform before TAV_Shutdown.";

// Exit code 0; at exit the promised Warning once, first, and no error (work still in flight may end with Warnings of
// its own, such as a lookup cancelled by the shutdown).
void ExpectCleanExit(const FChildRun& Child)
{
    EXPECT_EQ(Child.ExitCode, 0) << Child.Output;
    const std::vector<std::string> Lines = LinesAtExit(Child.Output);
    ASSERT_FALSE(Lines.empty()) << Child.Output;
    EXPECT_EQ(Lines[0], PromisedWarning) << Child.Output;
    for (size_t Index = 1; Index < Lines.size(); ++Index)
    {
        EXPECT_NE(Lines[Index], PromisedWarning) << Child.Output;
        EXPECT_EQ(Lines[Index].rfind("warning ", 0), 0u) << Child.Output;
    }
}
} // namespace

TEST(ExitWithoutRelease, WithAnOverlayHostShowingAPage)
{
    // The local backend's player logs in and its social overlay page opens on each host, signed and registered as a
    // studio installs a host: the headless one, and the real browser's.
    for (const char* Host : {TAV_HEADLESS_HOST, TAV_CHROMIUM_HOST})
    {
        SCOPED_TRACE(Host);
        const FChildRun Child = RunChild(std::string("TAV_EXAMPLE_OVERLAY_HOST=") + Host + " " + TavTest::SourceDir() +
                                         "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                         TAV_EXIT_CHILD_PATH + " overlay");
        if (Child.ExitCode == 77)
            GTEST_SKIP() << Child.Output;
        ExpectCleanExit(Child);
    }
}

TEST(ExitWithoutRelease, WithTheSteamRuntime)
{
    ExpectCleanExit(RunChild(std::string(TAV_EXIT_CHILD_PATH) + " steam " + TAV_TEST_STEAM_RUNTIME));
}

TEST(ExitWithoutRelease, WithTheProtectionRuntime)
{
    ExpectCleanExit(RunChild(std::string(TAV_EXIT_CHILD_PATH) + " protection " + TAV_TEST_PROTECTION_RUNTIME));
}

TEST(ExitWithoutRelease, WithTheAudioDeviceLayerPlaying)
{
    // Both layers on the server: Pulse's own, and ALSA's, whose Pulse plug-in ALSA loads when the stream opens.
    TavTest::FPulseTestServer Pulse;
    ASSERT_TRUE(Pulse.Start({"module-null-sink sink_name=exit"}));
    for (const char* Layer : {"pulse", "alsa"})
    {
        SCOPED_TRACE(Layer);
        ExpectCleanExit(RunChild(std::string("TAV_AUDIO_BACKEND=") + Layer + " " + TAV_EXIT_CHILD_PATH + " audio"));
    }
}

TEST(ExitWithoutRelease, InAVoiceLobbyTheGamesNotificationsStaySilent)
{
    // Its handlers write into a function-local static, destroyed as main returns, and say so when called after it:
    // the voice rooms' end in the release at exit (ShutdownInvoked) used to reach them.
    const FChildRun Child = RunChild("TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 " + TavTest::SourceDir() +
                                     "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                     TAV_VOICE_GAME_CHILD_PATH + " exit");
    if (Child.ExitCode == 77)
        GTEST_SKIP() << Child.Output;
    ExpectCleanExit(Child);
    EXPECT_EQ(Child.Output.find("late callback"), std::string::npos) << Child.Output;
}
