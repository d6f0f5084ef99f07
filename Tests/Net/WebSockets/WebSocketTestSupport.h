/// \file Support of the WebSocket and STOMP tests: the loopback peers (npm ws, the raw Python peer, the fake broker)
/// started once per test process, a configuration store with the HTTP module on it, and a game-thread pump.
#pragma once

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/HashMap.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpService.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestPaths.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace TavTest
{
// A peer process on loopback: started with a pipe on its stdin (it ends when the pipe closes), it writes its port to
// a file once listening.
class FLoopbackPeer
{
public:
    bool Start(const std::vector<std::string>& Command, const std::string& PortFile)
    {
        std::remove(PortFile.c_str());
        int Pipe[2];
        if (pipe(Pipe) != 0)
            return false;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
        posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
        std::vector<char*> Arguments;
        for (const std::string& Part : Command)
            Arguments.push_back(const_cast<char*>(Part.c_str()));
        Arguments.push_back(const_cast<char*>(PortFile.c_str()));
        Arguments.push_back(nullptr);
        const int Result = posix_spawn(&Pid, Arguments[0], &Actions, nullptr, Arguments.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[0]);
        StdinPipe = Pipe[1];
        fcntl(StdinPipe, F_SETFD, FD_CLOEXEC);
        if (Result != 0)
            return false;
        for (int Attempt = 0; Attempt < 1000; ++Attempt)
        {
            std::ifstream In(PortFile);
            if (In >> Port)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop()
    {
        if (StdinPipe >= 0)
            close(StdinPipe);
        StdinPipe = -1;
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    ~FLoopbackPeer() { Stop(); }

    int Port = 0;

private:
    pid_t Pid = -1;
    int StdinPipe = -1;
};

inline std::string PeerScript(const char* Name)
{
    return SourceDir() + "/Tests/Servers/" + Name;
}

inline std::string ScratchDir()
{
    char Template[] = "/tmp/tav-ws-XXXXXX";
    const char* Made = mkdtemp(Template);
    return Made ? Made : "/tmp";
}

inline std::u16string Text(const FWideString& Value)
{
    return std::u16string(*Value, size_t(Value.Len()));
}

// Runs the core ticker (the game thread's platform tick) until Done or the time limit; true when Done.
inline bool PumpUntil(const std::function<bool()>& Done, double Seconds = 10.0)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    for (;;)
    {
        FDelegateTicker::GetCoreTicker()->Tick(0.005f);
        if (Done())
            return true;
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void PumpFor(double Seconds)
{
    PumpUntil([] { return false; }, Seconds);
}

// The configuration store of the test process, with the HTTP module loaded on it.
class FNetConfig
{
public:
    void Install(const char16_t* Text)
    {
        GDefaultConfigFile = u"WebSocketTestDefault.ini";
        GConfig = &Store;
        Default = Store.Find(GDefaultConfigFile, true);
        Default->ParseTextPlain(Text);
    }
    void SetAllowedDomains(const char16_t* Text)
    {
        Default->ParseTextPlain(Text);
        if (FHttpService* Service = FHttpService::Get())
            Service->ReloadSettings();
    }

    FConfigStore Store;
    FConfigFileData* Default = nullptr;
};

inline bool HasLine(FLogCaptureDevice& Device, std::vector<std::u16string>& Seen, const std::u16string& Part)
{
    FLogRedirector::Get().FlushQueuedLines();
    for (std::u16string& Line : Device.TakeTexts())
        Seen.push_back(std::move(Line));
    for (const std::u16string& Line : Seen)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}
} // namespace TavTest
