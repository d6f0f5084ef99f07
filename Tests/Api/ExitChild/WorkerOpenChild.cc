// A game that loads the shipped library with dlopen and initialises it on a worker thread, as an engine that starts
// its online services from a loader thread does. The library's lines at Warning and above go to standard output as
// they come ("warning" or "error", the category, the text), through write.
//
//   WorkerOpenChild <library> <mode> [<export>]
//
//   main-calls   once the worker has initialised the library, main calls it once: the export named (TAV_GetVersion,
//                as the guide asks of such a game, when none is), hand-written (TAV_EResult_ToString,
//                TAV_Logging_SetLogLevel) or a wrapper (TAV_Platform_GetAuthInterface, with a null handle); the
//                worker then makes a platform and plays an output stream whose pull callback keeps what it was
//                asked for in a function-local static (destroyed as main returns), and ticks for good; main returns
//                while the stream plays. A pull after main returned writes "late callback".
//   main-silent  main never calls the library: the worker makes a platform (the library warns that it cannot tell
//                when main returns), releases it and shuts the library down before main returns.
//   audio-silent the same with the audio engine alone: the worker starts and shuts down the engine, and shuts the
//                library down.
//   exit-elsewhere as main-calls (TAV_GetVersion), but a third thread calls exit while the stream plays and main
//                waits: the library hears of that exit only after the game's statics made since TAV_Initialize are
//                gone, and says so (the pull keeps nothing in a static here).
// The game runs in a process of its own (ExitTiming.h): the lines "main returns at" and "process gone at" time the
// exit. Exits 1 when a step failed, 0 when main returns.
#include "ExitGame.h"
#include "Support/PlatformOptions.h"
#include "tav_sdk.h"

#include <dlfcn.h>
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
std::atomic<bool> GMainReturned{false};
std::atomic<int> GFramesPulled{0};
// The pull keeps the sizes it was asked for in a static (but for exit-elsewhere).
bool GKeepsSizes = true;
void* GLibrary = nullptr;

// One of the library's functions, by its name.
#define TAV_ENTRY(Name) reinterpret_cast<decltype(&Name)>(dlsym(GLibrary, #Name))

using ExitGame::Say;

// The sizes the stream asked for, as a game keeps its audio state.
std::vector<int>& Pulled()
{
    static std::vector<int> Sizes;
    return Sizes;
}

void OnPull(const TAV_BroadcastAudio_BufferInfo* Info)
{
    if (GMainReturned.load())
        Say("late callback: pull\n");
    std::memset(Info->Samples, 0, sizeof(float) * size_t(Info->NumFrames * Info->NumChannels));
    if (GKeepsSizes)
        Pulled().push_back(Info->NumFrames);
    GFramesPulled += Info->NumFrames;
}

// The library opened and initialised, its log callback set; whether all of it worked.
bool OpenTheLibrary(const char* Path)
{
    GLibrary = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    if (!GLibrary)
        return false;
    TAV_InitializeOptions Init{};
    Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Init.ProductName = "Worker Open Child";
    Init.ProductVersion = "1.0";
    if (TAV_ENTRY(TAV_Initialize)(&Init) != TAV_Success ||
        TAV_ENTRY(TAV_Logging_SetCallback)(&ExitGame::OnLog) != TAV_Success)
        return false;
    TAV_ENTRY(TAV_Logging_SetLogLevel)(TAV_LC_ALL_CATEGORIES, 300);
    ExitGame::SessionReport();
    return true;
}

TAV_HPlatform MakeAPlatform()
{
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    return TAV_ENTRY(TAV_Platform_Create)(&Options);
}

// An output stream playing on the default output, until it has pulled a tenth of a second.
bool PlayAStream(TAV_HPlatform Platform)
{
    TAV_Ziderod_InitializeOptions Engine{};
    Engine.ApiVersion = 1;
    int32_t Outputs = 0;
    if (TAV_ENTRY(TAV_Ziderod_Initialize)(&Engine) != TAV_Success ||
        TAV_ENTRY(TAV_Audio_QueryOutputDevices)(&Outputs) != TAV_Success || Outputs < 1)
        return false;
    TAV_BroadcastAudio_OutputStreamOptions Output{};
    Output.ApiVersion = 1;
    Output.PullCallback = &OnPull;
    Output.NumChannels = 1;
    TAV_HBroadcastAudioOutputStream Stream = TAV_ENTRY(TAV_BroadcastAudio_CreateNewOutputStream)(&Output);
    if (!Stream || TAV_ENTRY(TAV_BroadcastAudio_StartOutputStream)(Stream) != TAV_Success)
        return false;
    // At most a minute: a guard against a stream that never plays, not a pause.
    for (int Tick = 0; Tick < 6000 && GFramesPulled.load() < 4800; ++Tick)
    {
        TAV_ENTRY(TAV_Platform_Tick)(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return GFramesPulled.load() >= 4800;
}
} // namespace

// Main's one call of the library, by the export's name; false for a name it does not know.
bool CallFromMain(const std::string& Export)
{
    if (Export == "TAV_GetVersion")
        TAV_ENTRY(TAV_GetVersion)();
    else if (Export == "TAV_EResult_ToString")
        TAV_ENTRY(TAV_EResult_ToString)(TAV_Success);
    else if (Export == "TAV_Logging_SetLogLevel")
        TAV_ENTRY(TAV_Logging_SetLogLevel)(TAV_LC_ALL_CATEGORIES, 300);
    else if (Export == "TAV_Platform_GetAuthInterface")
        TAV_ENTRY(TAV_Platform_GetAuthInterface)(nullptr);
    else
        return false;
    return true;
}

// The audio engine alone, started and shut down.
bool StartAndStopTheEngine()
{
    TAV_Ziderod_InitializeOptions Engine{};
    Engine.ApiVersion = 1;
    return TAV_ENTRY(TAV_Ziderod_Initialize)(&Engine) == TAV_Success &&
           TAV_ENTRY(TAV_Ziderod_Shutdown)() == TAV_Success;
}

int main(int Count, char** Arguments)
{
    const std::string Mode = Count > 2 ? Arguments[2] : "";
    const bool bExitElsewhere = Mode == "exit-elsewhere";
    const std::string Export = Count > 3 && !bExitElsewhere ? Arguments[3] : "TAV_GetVersion";
    if (Mode != "main-calls" && Mode != "main-silent" && Mode != "audio-silent" && !bExitElsewhere)
        return 1;
    GKeepsSizes = !bExitElsewhere;
    RunGameInProcessOfItsOwn();
    // 1 once the worker has opened the library, 2 once its part is done, -1 when a step failed; main's call.
    std::atomic<int> Ready{0};
    std::atomic<bool> bMainCalled{false};
    std::thread(
        [&Ready, &bMainCalled, &Mode, Path = Arguments[1]]
        {
            if (!OpenTheLibrary(Path))
            {
                Ready = -1;
                return;
            }
            Ready = 1;
            while ((Mode == "main-calls" || Mode == "exit-elsewhere") && !bMainCalled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Mode == "audio-silent")
            {
                Ready = StartAndStopTheEngine() && TAV_ENTRY(TAV_Shutdown)() == TAV_Success ? 2 : -1;
                return;
            }
            TAV_HPlatform Platform = MakeAPlatform();
            if (Mode == "main-silent")
            {
                if (Platform)
                    TAV_ENTRY(TAV_Platform_Release)(Platform);
                Ready = Platform && TAV_ENTRY(TAV_Shutdown)() == TAV_Success ? 2 : -1;
                return;
            }
            if (!Platform || !PlayAStream(Platform))
            {
                Ready = -1;
                return;
            }
            Ready = 2;
            for (;;)
            {
                TAV_ENTRY(TAV_Platform_Tick)(Platform);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
        .detach();
    while (Ready.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if ((Mode == "main-calls" || bExitElsewhere) && Ready.load() == 1 && !CallFromMain(Export))
        return 1;
    bMainCalled = true;
    while (Ready.load() == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Ready.load() != 2)
        return 1;
    if (bExitElsewhere)
    {
        ExitGame::ExitOnAnotherThread(GMainReturned);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    SayMainReturns();
    ExitGame::MarkTheExitAsMainReturns(GMainReturned);
    return 0;
}
