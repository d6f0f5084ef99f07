/// \file A game that returns from main with its platform and the library still up, once with each module the library
/// loads or finds and calls into: the overlay hosts (a page open), the Steam runtime, the protection runtime and the
/// audio device layer on a PulseAudio server (a stream playing); a C++ game with work left open: both players in a
/// voice lobby with peer-to-peer open (also with its scope and thread hooks installed, with the exit begun by another
/// thread while the game ticks, and with the game on a thread of its own, mid-tick as main returns), a checkout page
/// open, an account-portal login open, a lobby search and an upload in flight with the backend stopped; and a game
/// that opened the library on a worker thread. Each exits with 0 within a second of main returning, and what the
/// library writes while the process exits is the one Warning it promises for a platform the game did not release;
/// nothing of the game's but its log callback runs after main. A child the game forks in a voice lobby ends at once
/// when it exits, and its parent plays on.
#include "Tests/Audio/Mixer/PulseTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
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

// The child's "main returns at <ns>" (or "exit begins at <ns>" for an exit from another thread) and its "exit work
// done at <ns>" (ExitTiming.h), one clock: the sanitizers' leak check and the process's teardown after it are not the
// exit's, and take seconds on a busy machine. Without that line, the waiting process's "process gone at <ns>".
FExit ExitOf(const std::string& Output)
{
    FExit Exit;
    size_t At = std::string::npos;
    size_t MarkerLength = 0;
    for (const std::string Marker : {"main returns at ", "exit begins at "})
    {
        if (const size_t Found = Output.find(Marker); Found != std::string::npos)
        {
            At = Found;
            MarkerLength = Marker.size();
        }
    }
    if (At == std::string::npos)
        return Exit;
    const long long Returned = std::stoll(Output.substr(At + MarkerLength));
    size_t Start = Output.find('\n', At);
    Start = Start == std::string::npos ? Output.size() : Start + 1;
    const std::string Gone = "process gone at ";
    const std::string Done = "exit work done at ";
    bool bDone = false;
    while (Start < Output.size())
    {
        const size_t End = Output.find('\n', Start);
        const std::string Line = Output.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (Line.rfind(Done, 0) == 0)
        {
            Exit.Seconds = double(std::stoll(Line.substr(Done.size())) - Returned) / 1e9;
            bDone = true;
        }
        else if (Line.rfind(Gone, 0) == 0)
        {
            if (!bDone)
                Exit.Seconds = double(std::stoll(Line.substr(Gone.size())) - Returned) / 1e9;
        }
        else if (!bDone)
        {
            Exit.Lines.push_back(Line);
        }
        Start = End == std::string::npos ? Output.size() : End + 1;
    }
    return Exit;
}

const std::string PromisedWarning =
    "warning LogTAV: The library is shutting down with platforms the game did not release; it releases them. Call "
    "TAV_Platform_Release for each platform before TAV_Shutdown.";

// Exit code 0, the exit's work done within a second of main returning; at exit the promised Warning (or the given one)
// once, first, and no error and no call of the game's (work still in flight may end with Warnings of its own, such as a
// lookup cancelled by the shutdown). An empty first line: a game without platforms, whose exit need say nothing. A game
// thread still ticking as main returns may log its tick's own Warnings before the promised one.
void ExpectCleanExit(const FChildRun& Child, const std::string& FirstLine = PromisedWarning, bool bTickRunsOn = false)
{
    EXPECT_EQ(Child.ExitCode, 0) << Child.Output;
    const FExit Exit = ExitOf(Child.Output);
    size_t First = 0;
    if (!FirstLine.empty())
    {
        while (bTickRunsOn && First < Exit.Lines.size() && Exit.Lines[First] != FirstLine)
            ++First;
        ASSERT_LT(First, Exit.Lines.size()) << Child.Output;
        EXPECT_EQ(Exit.Lines[First], FirstLine) << Child.Output;
    }
    for (size_t Index = 0; Index < Exit.Lines.size(); ++Index)
    {
        EXPECT_EQ(Exit.Lines[Index].find("late callback"), std::string::npos) << Child.Output;
        if (!FirstLine.empty() && Index == First)
            continue;
        EXPECT_NE(Exit.Lines[Index], FirstLine) << Child.Output;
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
    // filter the RTC threads read was destroyed under them; a hook under way as main returned ran on into the
    // profiler's destroyed static. The stopped backend kept the exit waiting for the
    // analytics' last uploads and the HTTP requests in flight.
    // With the exit begun by another thread, or the game on a thread of its own mid-tick as main returns, the exit
    // released the platform under the tick and logged its release as a game call on the wrong thread; a tick that
    // never ends leaves the platforms to the process's end.
    struct FCase
    {
        const char* Mode;
        std::string Environment;
        std::string FirstLine = PromisedWarning;
        // The game's thread ticks on while main's end waits for the game's function under way in that tick.
        bool bTickRunsOn = false;
    };
    const std::string Voice = "TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 ";
    const std::string Overlay = std::string("TAV_EXAMPLE_OVERLAY_HOST=") + TAV_HEADLESS_HOST + " ";
    const FCase Cases[] = {{"exit", Voice},
                           {"exit-hooks", Voice},
                           {"exit-elsewhere", Voice},
                           {"exit-worker-tick", Voice, PromisedWarning, true},
                           {"exit-stuck-tick", Voice,
                            "warning LogTAV: A call of the game's into the library (a platform tick, or another) was "
                            "still running on another thread as the process exited: the library leaves its platforms "
                            "to the process's end."},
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
        ExpectCleanExit(Child, Case.FirstLine, Case.bTickRunsOn);
    }
}

TEST(ExitWithoutRelease, AnExitOnAnotherThreadCallsNothingOfTheGamesOnceBegun)
{
    // Exit called by a thread of the game's other than the one ticking, in a game that links the library: a voice game
    // whose scope hooks keep their counts in a function-local static made after login (the audio capture thread
    // calls them), and a game using only the audio engine, whose render callback writes a static of its own. The
    // statics made since TAV_Initialize were destroyed before the library heard of the exit, its threads calling the
    // game meanwhile.
    const FChildRun Hooks = RunChild("TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 " + TavTest::SourceDir() +
                                     "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                     TAV_VOICE_GAME_CHILD_PATH + " exit-hooks-elsewhere");
    if (Hooks.ExitCode == 77)
        GTEST_SKIP() << Hooks.Output;
    ExpectCleanExit(Hooks);
    char Folder[] = "/tmp/tav_audio_game_XXXXXX";
    ASSERT_NE(mkdtemp(Folder), nullptr);
    ExpectCleanExit(
        RunChild("TAV_AUDIO_BACKEND=file:" + std::string(Folder) + " " + TAV_AUDIO_GAME_CHILD_PATH + " exit-elsewhere"),
        "");
    std::filesystem::remove_all(Folder);
}

TEST(ExitWithoutRelease, ACallOfTheGamesUnderWayAsMainReturnsEndsFirst)
{
    // The game on a thread of its own, inside a lobby copy, a lobby modification or a session call whose first
    // allocation the game's allocator holds 80 ms as main returns: the exit released the platforms under the call.
    for (const char* Mode : {"exit-lobby-copy", "exit-lobby-modification", "exit-session-call"})
    {
        SCOPED_TRACE(Mode);
        const FChildRun Child = RunChild(TavTest::SourceDir() + "/Tests/Scripts/run-with-local-backend.sh " +
                                         TavTest::SourceDir() + " " + TAV_VOICE_GAME_CHILD_PATH + " " + Mode);
        if (Child.ExitCode == 77)
            GTEST_SKIP() << Child.Output;
        ExpectCleanExit(Child);
    }
}

TEST(ExitWithoutRelease, TheAudioEngineOpenAtShutdownPlaysOn)
{
    // TAV_Shutdown with the audio engine and a stream of the game's playing on a PulseAudio server leaves the device
    // layer they use open: the stream plays on, and is destroyed later, through the layer's connection.
    TavTest::FPulseTestServer Pulse;
    ASSERT_TRUE(Pulse.Start({"module-null-sink sink_name=shutdown"}));
    const FChildRun Child = RunChild(std::string(TAV_AUDIO_GAME_CHILD_PATH) + " shutdown-open");
    EXPECT_EQ(Child.ExitCode, 0) << Child.Output;
    EXPECT_NE(Child.Output.find("warning LogAudioMixer: The audio device layer stays open: "), std::string::npos)
        << Child.Output;
    EXPECT_NE(Child.Output.find("played on after the shutdown\n"), std::string::npos) << Child.Output;
    EXPECT_EQ(Child.Output.find("error "), std::string::npos) << Child.Output;
    EXPECT_EQ(Child.Output.find("ERROR: AddressSanitizer"), std::string::npos) << Child.Output;
}

TEST(ExitWithoutRelease, OpenedOnAWorkerThread)
{
    // The worker plays a stream whose pull writes a static of the game's, destroyed as main returns while a slower
    // static of the game's is still to go: the library hears of main's end from the one call main made of it.
    char Folder[] = "/tmp/tav_worker_open_XXXXXX";
    ASSERT_NE(mkdtemp(Folder), nullptr);
    const std::string Child = std::string(TAV_WORKER_OPEN_CHILD_PATH) + " " + TAV_SHARED_LIBRARY_PATH;
    const std::string Unheard = "the library cannot tell when main returns";
    // Main's one call: any export, hand-written or a wrapper.
    for (const char* Export :
         {"TAV_GetVersion", "TAV_EResult_ToString", "TAV_Logging_SetLogLevel", "TAV_Platform_GetAuthInterface"})
    {
        SCOPED_TRACE(Export);
        const FChildRun Calls =
            RunChild("TAV_AUDIO_BACKEND=file:" + std::string(Folder) + " " + Child + " main-calls " + Export);
        ExpectCleanExit(Calls);
        EXPECT_EQ(Calls.Output.find(Unheard), std::string::npos) << Calls.Output;
    }
    // A main that never calls it: the game is told what to do, before anything needs it, by a platform's creation
    // and by the audio engine's start.
    for (const char* Mode : {"main-silent", "audio-silent"})
    {
        SCOPED_TRACE(Mode);
        const FChildRun Silent = RunChild("TAV_AUDIO_BACKEND=file:" + std::string(Folder) + " " + Child + " " + Mode);
        EXPECT_EQ(Silent.ExitCode, 0) << Silent.Output;
        EXPECT_NE(Silent.Output.find("warning LogTAV: TAV_Initialize ran on a thread other than the process's first"),
                  std::string::npos)
            << Silent.Output;
    }
    // Exit on a third thread: no exit of the library's is called in a game that opened it with dlopen (its pulls go on
    // as the exit begins), and the game is told, once the library hears of it.
    const FChildRun Elsewhere =
        RunChild("TAV_AUDIO_BACKEND=file:" + std::string(Folder) + " " + Child + " exit-elsewhere");
    EXPECT_EQ(Elsewhere.ExitCode, 0) << Elsewhere.Output;
    EXPECT_NE(Elsewhere.Output.find("\nwarning LogTAV: The process's exit began where the library hears it only after "
                                    "the game's static objects made since TAV_Initialize are destroyed",
                                    Elsewhere.Output.find("exit begins at ")),
              std::string::npos)
        << Elsewhere.Output;
    std::filesystem::remove_all(Folder);
}

TEST(ExitWithoutRelease, AChildForkedInAVoiceLobbyEndsAtOnceAndItsParentPlaysOn)
{
    // Forked on the game's thread and on another, with both players in the voice room and peer-to-peer open; each
    // child makes a few of the library's calls, which answer at once as for released handles, and exits.
    const FChildRun Run = RunChild("TAV_EXAMPLE_MEDIA=1 TAV_EXAMPLE_AUDIO=1 " + TavTest::SourceDir() +
                                   "/Tests/Scripts/run-with-local-backend.sh " + TavTest::SourceDir() + " " +
                                   TAV_VOICE_GAME_CHILD_PATH + " fork");
    if (Run.ExitCode == 77)
        GTEST_SKIP() << Run.Output;
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
    for (const std::string Where : {"the game's thread", "another thread"})
    {
        const std::regex Ended("the child forked on " + Where + " ended after ([0-9.]+) s with status ([0-9]+)");
        std::smatch Found;
        ASSERT_TRUE(std::regex_search(Run.Output, Found, Ended)) << Where << Run.Output;
        EXPECT_LT(std::stod(Found[1]), 1.0) << Where << Run.Output;
        EXPECT_EQ(Found[2], "0") << Where << Run.Output;
    }
    const std::string Answers = "the child's calls answered: leave TAV_InvalidParameters, login status 0, platform "
                                "none, shutdown TAV_NotConfigured\n";
    const size_t First = Run.Output.find(Answers);
    ASSERT_NE(First, std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find(Answers, First + 1), std::string::npos) << Run.Output;
    const std::string PlaysOn = "the parent's voice room and peer-to-peer go on\n";
    EXPECT_NE(Run.Output.find(PlaysOn, Run.Output.find(PlaysOn) + 1), std::string::npos) << Run.Output;
    EXPECT_NE(Run.Output.find("the match is over\n"), std::string::npos) << Run.Output;
    EXPECT_EQ(Run.Output.find("\nerror "), std::string::npos) << Run.Output;
}
