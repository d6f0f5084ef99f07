/// \file The real-browser overlay host under calls of tens of megabytes, driven through its entry points as the
/// library drives them: a page calls its bound object with a text of 60 MB (under the host's 64 MB bound for a call;
/// 4 MB in the short run) and of 200 MB (over it; 65 MB in the short run), and the bench's "game thread" answers each
/// call and releases its values, as the library's tick does. Against the baseline of a call of 1 kB it judges what a
/// call costs the game thread (answering it and releasing its values: within the library's 2 ms budget of host
/// events a tick) and the process's resident memory once the call settled (back within a few MiB of before), and
/// checks that the 60 MB call reaches the game and succeeds in its page while the 200 MB one fails in its page
/// without reaching it. Exits 77 without chromium.
#include "Bench/Support/BenchProcess.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A page call as the host handed it over, waiting for the game thread.
struct FHandedCall
{
    int64_t CallbackId = 0;
    std::vector<FJsBridgeValue*> Args;
};

std::mutex GCallsLock;
std::vector<FHandedCall> GCalls;
int GInstance = 0;

void OnCall(const TAV_Overlay_JSCallInfo* Info)
{
    FHandedCall Call{Info->CallbackId, {}};
    for (int32_t Index = 0; Index < Info->ArgCount; ++Index)
        Call.Args.push_back(Info->Args[Index]);
    std::lock_guard<std::mutex> Guard(GCallsLock);
    GCalls.push_back(std::move(Call));
}

uint64_t GBrowser = 0;
bool GLoaded = false;

void OnLoaded(const TAV_Overlay_LoadURLResult* Result)
{
    GBrowser = Result->Result == 0 ? Result->BrowserId : 0;
    GLoaded = true;
}

void OnLog(const TAV_Overlay_LogMessage* Message)
{
    std::printf("host: %s\n", Message->Message);
}

// What a script gave: its text when it was one, "" for anything else; "none" until it answers.
std::mutex GScriptLock;
std::string GScript;

void OnScript(const TAV_Overlay_EvaluateJSResult* Result)
{
    std::string Text;
    if (Result->bSuccess)
    {
        const auto* Value = static_cast<const FJsBridgeValue*>(Result->ValueOrError);
        if (Value && Value->GetType() == EJsBridgeType::String)
        {
            Text.resize(Value->GetLength());
            Value->CopyString(Text.data(), uint32_t(Text.size()));
        }
        delete Value;
    }
    std::lock_guard<std::mutex> Guard(GScriptLock);
    GScript = Text;
}

double ResidentMiB()
{
    return double(TavBench::StatusKiB("VmRSS")) / 1024.0;
}

struct FHost
{
    void* Library = nullptr;
    TAV_Overlay_LoadURL_Fn LoadURL = nullptr;
    TAV_Overlay_EvaluateJS_Fn EvaluateJS = nullptr;
    TAV_Overlay_InvokeJavascriptCallback_Fn Invoke = nullptr;

    template <typename FnType> FnType Find(const char* Name) { return reinterpret_cast<FnType>(dlsym(Library, Name)); }

    // Calls the game thread answered.
    int64_t Answered = 0;

    // The game thread's turn: every call waiting is answered with success and its values released. The most one call
    // cost, in seconds.
    double Tick()
    {
        std::vector<FHandedCall> Taken;
        {
            std::lock_guard<std::mutex> Guard(GCallsLock);
            Taken.swap(GCalls);
        }
        double Most = 0.0;
        for (FHandedCall& Call : Taken)
        {
            const auto Start = std::chrono::steady_clock::now();
            const TAV_Overlay_InvokeJavascriptCallbackOptions Reply{1, &GInstance, Call.CallbackId, 1, nullptr, 0};
            Invoke(&Reply, nullptr, nullptr);
            for (FJsBridgeValue* Value : Call.Args)
                delete Value;
            ++Answered;
            Most = std::max(Most, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        }
        return Most;
    }
    // What Script gave in the page, ticking meanwhile; "none" when it did not answer within Seconds.
    std::string Evaluate(const std::string& Script, double& MostCall, int Seconds = 60)
    {
        {
            std::lock_guard<std::mutex> Guard(GScriptLock);
            GScript = "none";
        }
        const TAV_Overlay_EvaluateJSOptions Options{1, &GInstance, GBrowser, Script.c_str()};
        EvaluateJS(&Options, nullptr, &OnScript);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        for (;;)
        {
            MostCall = std::max(MostCall, Tick());
            {
                std::lock_guard<std::mutex> Guard(GScriptLock);
                if (GScript != "none" || std::chrono::steady_clock::now() > Deadline)
                    return GScript;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// One call of Megabytes (or of 1 kB for 0) from the page: how it settled there ("ok", "failed", or "" when it did
// not), whether it reached the game thread, the most a call cost that thread and the resident memory it left.
struct FCallRun
{
    std::string Settled;
    bool bReached = false;
    double MostCallSeconds = 0.0;
    double ResidentAboveMiB = 0.0;
};

FCallRun RunCall(FHost& Host, int Megabytes, double MostAboveMiB)
{
    FCallRun Run;
    const double Before = ResidentMiB();
    const std::string Text = Megabytes == 0 ? "'t'.repeat(1024)" : "'t'.repeat(" + std::to_string(Megabytes) + "<<20)";
    {
        std::lock_guard<std::mutex> Guard(GCallsLock);
        GCalls.clear();
    }
    const int64_t AnsweredBefore = Host.Answered;
    Host.Evaluate("window.r='';window.bench.call(" + Text +
                      ").then(function(){window.r='ok';},function(){window.r='failed';});'sent'",
                  Run.MostCallSeconds);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TavBench::IsShort() ? 300 : 120);
    while (Run.Settled.empty() && std::chrono::steady_clock::now() < Deadline)
    {
        Run.Settled = Host.Evaluate("window.r", Run.MostCallSeconds);
        if (Run.Settled == "none")
            Run.Settled.clear();
    }
    Run.bReached = Host.Answered > AnsweredBefore;
    // The host frees a large call's values on its own thread: its memory is given back shortly after (the short
    // run's sanitizer keeps freed memory a while, and judges nothing of it).
    const auto Settle = std::chrono::steady_clock::now() + std::chrono::seconds(TavBench::IsShort() ? 0 : 10);
    while (ResidentMiB() - Before > MostAboveMiB && std::chrono::steady_clock::now() < Settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Run.ResidentAboveMiB = std::max(0.0, ResidentMiB() - Before);
    return Run;
}
} // namespace

int main()
{
    const char* Named = std::getenv("TAV_OVERLAY_CHROMIUM");
    const std::string Chromium = Named && *Named ? Named : "chromium";
    if (std::system(("command -v '" + Chromium + "' >/dev/null 2>&1").c_str()) != 0)
        return TavBench::Skipped("chromium is not installed");
    FHost Host;
    Host.Library = dlopen(TAV_CHROMIUM_HOST, RTLD_NOW | RTLD_LOCAL);
    if (!TavBench::Check(Host.Library != nullptr, "the host library loads"))
        return TavBench::OwnExitStatus();
    Host.LoadURL = Host.Find<decltype(Host.LoadURL)>("TAV_Overlay_LoadURL");
    Host.EvaluateJS = Host.Find<decltype(Host.EvaluateJS)>("TAV_Overlay_EvaluateJS");
    Host.Invoke = Host.Find<decltype(Host.Invoke)>("TAV_Overlay_InvokeJavascriptCallback");
    Host.Find<TAV_Overlay_SetLogMessageHandler_Fn>("TAV_Overlay_SetLogMessageHandler")(2, &OnLog);
    const TAV_Overlay_InitializeExtra Extra{1, 0};
    const TAV_Overlay_InitializeOptions Init{2, 0, &Extra};
    Host.Find<TAV_Overlay_Initialize_Fn>("TAV_Overlay_Initialize")(&Init);
    const char* Functions[] = {"call"};
    const TAV_Overlay_RegisterJSBindingsOptions Bind{1, &GInstance, "bench", Functions, 1, nullptr, &OnCall};
    Host.Find<TAV_Overlay_RegisterJSBindings_Fn>("TAV_Overlay_RegisterJSBindings")(&Bind);
    const TAV_Overlay_LoadURLOptions Load{
        2, &GInstance, "data:text/html,<title>bench</title>", nullptr, 0, 24, nullptr, 0, 0, nullptr};
    Host.LoadURL(&Load, nullptr, &OnLoaded);
    for (const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !GLoaded && std::chrono::steady_clock::now() < Deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (TavBench::Check(GLoaded && GBrowser != 0, "the page loads"))
    {
        const int Under = TavBench::Sized(60, 4);
        const int Over = TavBench::Sized(200, 65);
        constexpr double MostAboveMiB = 8.0;
        const FCallRun Ordinary = RunCall(Host, 0, MostAboveMiB);
        const FCallRun Large = RunCall(Host, Under, MostAboveMiB);
        const FCallRun Huge = RunCall(Host, Over, MostAboveMiB);
        TavBench::Check(Ordinary.Settled == "ok" && Ordinary.bReached,
                        "the 1 kB call reaches the game, ok in its page");
        TavBench::Check(Large.Settled == "ok" && Large.bReached, "the " + std::to_string(Under) +
                                                                     " MB call reaches the game, ok in its page (" +
                                                                     Large.Settled + ")");
        TavBench::Check(Huge.Settled == "failed" && !Huge.bReached,
                        "the " + std::to_string(Over) + " MB call fails in its page without reaching the game (" +
                            Huge.Settled + ")");
        std::printf("baseline, a 1 kB call: %.3f ms of the game thread, %.1f MiB left resident\n",
                    Ordinary.MostCallSeconds * 1000.0, Ordinary.ResidentAboveMiB);
        TavBench::Judge("a " + std::to_string(Under) + " MB call: ms of the game thread",
                        Large.MostCallSeconds * 1000.0, 2.0);
        TavBench::Judge("a " + std::to_string(Under) + " MB call: MiB left resident", Large.ResidentAboveMiB,
                        MostAboveMiB);
        TavBench::Judge("a " + std::to_string(Over) + " MB call: MiB left resident", Huge.ResidentAboveMiB,
                        MostAboveMiB);
    }
    Host.Find<TAV_Overlay_ApplicationWillShutdown_Fn>("TAV_Overlay_ApplicationWillShutdown")();
    return TavBench::OwnExitStatus();
}
