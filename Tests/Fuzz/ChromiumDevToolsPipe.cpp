/// \file Fuzzes the Chromium host's reading of the DevTools pipe: the NUL-ended JSON messages are dispatched as the
/// host's reader thread dispatches them, to a host with one browser, its binding and observer and a few commands
/// waiting for their answers. No crash or leak whatever the browser sends; page calls reach the binding only once
/// the browser's load was reported. The host's own source is compiled in, as its module is built.
#include "OverlayHosts/Chromium/ChromiumHost.cpp"

#include "Tests/Fuzz/FuzzInput.h"

#include <fcntl.h>

namespace
{
int GBindingCalls = 0;

void OnFuzzCall(const TAV_Overlay_JSCallInfo* Info)
{
    ++GBindingCalls;
    TavFuzz::Check(Info->ArgCount >= 0 && (Info->ArgCount == 0 || Info->Args != nullptr));
    // The library owns the values it is handed.
    for (int32_t Index = 0; Index < Info->ArgCount; ++Index)
        delete Info->Args[Index];
}

void OnFuzzStatus(const TAV_Overlay_BrowserStatusInfo* Info)
{
    TavFuzz::Check(Info->BrowserId == 1);
}

int GLoadReports = 0;

void OnFuzzLoaded(const TAV_Overlay_LoadURLResult* Result)
{
    ++GLoadReports;
    TavFuzz::Check(Result->Result == 0 ? Result->BrowserId == 1 : Result->BrowserId == 0);
}

void OnFuzzLog(const TAV_Overlay_LogMessage* Message)
{
    TavFuzz::Check(Message->Message != nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const uint8_t Flags = Size > 0 ? Data[0] : 0;
    FChromiumHost Host;
    // Commands go nowhere: a write to this descriptor fails, as to a browser that is gone.
    Host.CommandFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Host.bDead = false;
    Host.LogHandler = &OnFuzzLog;
    Host.LogLevel = 4;
    FChromiumBrowser& Browser = Host.Browsers[1];
    Browser.Id = 1;
    Browser.TargetId = "T1";
    Browser.SessionId = "S1";
    Browser.bLoadReported = (Flags & 1) != 0;
    Browser.bCloseAsked = (Flags & 2) != 0;
    if (Flags & 4)
        Browser.NavigatedLoader = "L1";
    Browser.LoadComplete = &OnFuzzLoaded;
    Host.Bindings.push_back({nullptr, "game", {"call"}, nullptr, &OnFuzzCall});
    Host.Observers.push_back({nullptr, nullptr, &OnFuzzStatus});
    for (int64_t Id = 1; Id <= 4; ++Id)
        Host.Answers[Id] = [](const rapidjson::Value* Result, const std::string& Error)
        { TavFuzz::Check(Result == nullptr || Error.empty()); };
    Host.NextCommandId = 5;
    GBindingCalls = 0;
    GLoadReports = 0;
    const bool bLoaded = Browser.bLoadReported;
    size_t Start = Size > 0 ? 1 : 0;
    for (size_t End = Start; End <= Size; ++End)
    {
        if (End < Size && Data[End] != 0)
            continue;
        Host.Dispatch(std::string(reinterpret_cast<const char*>(Data) + Start, End - Start));
        Start = End + 1;
    }
    // The load is reported once, and page calls wait for it.
    TavFuzz::Check(GLoadReports <= (bLoaded ? 0 : 1));
    if (!bLoaded && GLoadReports == 0)
        TavFuzz::Check(GBindingCalls == 0);
    return 0;
}
