/// \file A game that returns from main with its platform and the library still up, once with each module the library
/// loads or finds and calls into: the overlay hosts (a page open), the Steam runtime, the protection runtime and the
/// audio device layer on a PulseAudio server (a stream playing); and a C++ game with work left open: both players in a
/// voice lobby with peer-to-peer open (also with its scope and thread hooks installed), a checkout page open, an
/// account-portal login open, a lobby search and an upload in flight with the backend stopped. Each exits with 0
/// within a second of main returning, and what the library writes while the process exits is the one Warning it
/// promises for a platform the game did not release; nothing of the game's but its log callback runs after main.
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

// What the child wrote after it said main returns (empty when it never said so), and how long its process lived on.
struct FExit
{
    std::vector<std::string> Lines;
    double Seconds = -1.0;
};

// The child's "main returns at <ns>" and the waiting process's "process gone at <ns>" (ExitTiming.h), one clock.
FExit ExitOf(const std::string& Output)
{
    FExit Exit;
    const std::string Marker = "main returns at ";
    const size_t At = Output.find(Marker);
    if (At == std::string::npos)
        return Exit;
    const long long Returned = std::stoll(Output.substr(At + Marker.size()));
    size_t Start = Output.find('\n', At);
    Start = Start == std::string::npos ? Output.size() : Start + 1;
    const std::string Gone = "process gone at ";
    while (Start < Output.size())
    {
        const size_t End = Output.find('\n', Start);
        const std::string Line = Output.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (Line.rfind(Gone, 0) == 0)
            Exit.Seconds = double(std::stoll(Line.substr(Gone.size())) - Returned) / 1e9;
        else
            Exit.Lines.push_back(Line);
        Start = End == std::string::npos ? Output.size() : End + 1;
    }
    return Exit;
}

const std::string PromisedWarning =
    "warning LogTAV: The library is shutting down with platforms the game did not release; it releases them. Call "
    "TAV_Platform_Release for each platform before TAV_Shutdown.";

// Exit code 0 within a second of main returning; at exit the promised Warning once, first, and no error and no call
// of the game's (work still in flight may end with Warnings of its own, such as a lookup cancelled by the shutdown).
void ExpectCleanExit(const FChildRun& Child)
{
    EXPECT_EQ(Child.ExitCode, 0) << Child.Output;
    const FExit Exit = ExitOf(Child.Output);
    ASSERT_FALSE(Exit.Lines.empty()) << Child.Output;
    EXPECT_EQ(Exit.Lines[0], PromisedWarning) << Child.Output;
    for (size_t Index = 1; Index < Exit.Lines.size(); ++Index)
    {
        EXPECT_EQ(Exit.Lines[Index].find("late callback"), std::string::npos) << Child.Output;
        EXPECT_NE(Exit.Lines[Index], PromisedWarning) << Child.Output;
        EXPECT_EQ(Exit.Lines[Index].rfind("warning ", 0), 0u) << Child.Output;
    }
    EXPECT_GE(Exit.Seconds, 0.0) << Child.Output;
    EXPECT_LT(Exit.Seconds, 1.0) << Child.Output;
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

TEST(ExitWithoutRelease, WithWorkLeftOpenTheGameHearsNothingAfterMain)
{
    // Its handlers write into function-local statics, destroyed as main returns, and say so when called after it.
    // What the release at exit ends reached them (the voice rooms' end, the room's answer to a sending change, the
    // checkout page's close), or logged an Error (the checkout's, the portal login's cancel); the scope and thread
    // hooks were called from the library's threads while the exit destroyed the profiler's static, and the trace
    // filter the RTC threads read was destroyed under them. The stopped backend kept the exit waiting for the
    // analytics' last uploads and the HTTP requests in flight.
    struct FCase
    {
        const char* Mode;
        std::string Environment;
    };
    const std::string Voice = "TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 ";
    const std::string Overlay = std::string("TAV_EXAMPLE_OVERLAY_HOST=") + TAV_HEADLESS_HOST + " ";
    const FCase Cases[] = {{"exit", Voice},
                           {"exit-hooks", Voice},
                           {"exit-checkout", Overlay},
                           {"exit-portal", Overlay},
                           {"exit-hung", ""}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Mode);
        const FChildRun Child =
            RunChild(Case.Environment + TavTest::SourceDir() + "/Tests/Scripts/run-with-local-backend.sh " +
                     TavTest::SourceDir() + " " + TAV_VOICE_GAME_CHILD_PATH + " " + Case.Mode);
        if (Child.ExitCode == 77)
            GTEST_SKIP() << Child.Output;
        ExpectCleanExit(Child);
    }
}
