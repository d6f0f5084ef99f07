// A game that links the library and uses only its audio engine: main initialises the library and starts the engine
// with an output stream playing on the default output, whose render callback keeps what it was asked for in a
// function-local static (made by the first buffer) while a slower static of the game's, made before it and after
// TAV_Initialize, is still to go as the game ends. The library's lines at Warning and above go to standard output as
// they come ("warning" or "error", the category, the text), through write.
//
//   AudioGameChild <mode>
//
//   exit-elsewhere  once the stream plays, another thread of the game's calls exit(0) while main goes on asking for
//                   the stream's state and calling the engine's tick, as fast as it can; a buffer asked for once that
//                   thread's exit handlers run writes "late callback".
//   shutdown-open   once the stream plays, main calls TAV_Shutdown with the engine and the stream still open; the
//                   stream plays on (it writes "played on after the shutdown"), then main destroys it, shuts the
//                   engine down and returns.
// The game runs in a process of its own (ExitTiming.h): the lines "exit begins at" and "process gone at" time the
// exit. Exits 1 when a step failed.
#include "ExitGame.h"
#include "tav_sdk.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::atomic<bool> GExitBegun{false};
std::atomic<int> GBuffers{0};

using ExitGame::Say;

// The sizes the stream asked for, as a game keeps its audio state.
std::vector<int>& Rendered()
{
    static std::vector<int> Sizes;
    return Sizes;
}

void OnRender(const TAV_Audio_RenderBufferInfo* Info)
{
    if (GExitBegun.load())
        Say("late callback: render\n");
    std::memset(Info->Samples, 0, sizeof(float) * size_t(Info->NumFrames * Info->NumChannels));
    Rendered().push_back(Info->NumFrames);
    ++GBuffers;
}

// Waits until the stream has asked for Count more buffers; at most a minute (a guard against a stream that never
// plays, not a pause).
bool PlayOn(int Count)
{
    const int Target = GBuffers.load() + Count;
    for (int Tick = 0; Tick < 6000 && GBuffers.load() < Target; ++Tick)
    {
        TAV_Ziderod_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return GBuffers.load() >= Target;
}

} // namespace

int main(int Count, char** Arguments)
{
    const std::string Mode = Count > 1 ? Arguments[1] : "";
    if (Mode != "exit-elsewhere" && Mode != "shutdown-open")
        return 1;
    RunGameInProcessOfItsOwn();
    TAV_InitializeOptions Init{};
    Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Init.ProductName = "Audio Game Child";
    Init.ProductVersion = "1.0";
    if (TAV_Initialize(&Init) != TAV_Success || TAV_Logging_SetCallback(&ExitGame::OnLog) != TAV_Success)
        return 1;
    TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 300);
    ExitGame::SessionReport();
    TAV_Ziderod_InitializeOptions Engine{};
    Engine.ApiVersion = 1;
    if (TAV_Ziderod_Initialize(&Engine) != TAV_Success)
        return 1;
    TAV_Audio_OutputStreamOptions Output{};
    Output.ApiVersion = 1;
    Output.RenderCallback = &OnRender;
    Output.FramesPerBuffer = 480;
    Output.SampleRate = 48000.0f;
    Output.DeviceIndex = -1;
    TAV_HAudioOutputStream Stream = TAV_Audio_CreateNewOutputStream(&Output);
    if (!Stream || TAV_Audio_StartOutputStream(Stream) != TAV_Success || !PlayOn(10))
        return 1;
    if (Mode == "shutdown-open")
    {
        if (TAV_Shutdown() != TAV_Success || !PlayOn(10))
            return 1;
        Say("played on after the shutdown\n");
        if (TAV_Audio_DestroyOutputStream(Stream) != TAV_Success || TAV_Ziderod_Shutdown() != TAV_Success)
            return 1;
        return 0;
    }
    ExitGame::ExitOnAnotherThread(GExitBegun);
    for (;;)
    {
        TAV_Audio_OutputStreamInfo Info{};
        TAV_Audio_GetOutputStreamInfo(Stream, &Info);
        TAV_Ziderod_Tick();
    }
}
