/// \file A PulseAudio server of the test process's own: a private runtime folder that the process's environment
/// points at (so the engine's device layer finds this server and no other), the native protocol, and pactl
/// against it.
#pragma once

#include "Tests/Support/ServerProcesses.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace TavTest
{
class FPulseTestServer
{
public:
    ~FPulseTestServer()
    {
        Server.Stop();
        if (!RuntimeDir.empty())
            std::system(("rm -rf " + RuntimeDir).c_str());
    }

    // Each of Modules is loaded at start ("-L"), then the defaults set; true once pactl answers.
    bool Start(const std::vector<std::string>& InModules = {}, const std::string& InDefaultSink = "",
               const std::string& InDefaultSource = "")
    {
        return Prepare(InModules, InDefaultSink, InDefaultSource) && Launch();
    }

    // The runtime folder and the process's environment for a server that Launch starts later. The defaults, when
    // given, are the server's from its first moment on, here and after each StartAgain (a server left to pick its
    // own takes a sine source before any monitor).
    bool Prepare(const std::vector<std::string>& InModules, const std::string& InDefaultSink = "",
                 const std::string& InDefaultSource = "")
    {
        char Template[] = "/tmp/tav-pulse-XXXXXX";
        if (!mkdtemp(Template))
            return false;
        RuntimeDir = Template;
        chmod(RuntimeDir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", RuntimeDir.c_str(), 1);
        setenv("TAV_AUDIO_BACKEND", "pulse", 1);
        Modules = InModules;
        DefaultSink = InDefaultSink;
        DefaultSource = InDefaultSource;
        return true;
    }

    // The server of the prepared folder; true once pactl answers.
    bool Launch()
    {
        std::vector<std::string> Arguments{"/usr/bin/pulseaudio",
                                           "-n",
                                           "--daemonize=no",
                                           "--disable-shm=yes",
                                           "--exit-idle-time=-1",
                                           "--log-target=stderr",
                                           "--log-level=0",
                                           "-L",
                                           "module-native-protocol-unix"};
        for (const std::string& Module : Modules)
        {
            Arguments.push_back("-L");
            Arguments.push_back(Module);
        }
        if (!DefaultSink.empty() || !DefaultSource.empty())
        {
            const std::string Script = RuntimeDir + "/defaults.pa";
            FILE* File = fopen(Script.c_str(), "w");
            if (!File)
                return false;
            if (!DefaultSink.empty())
                fprintf(File, "set-default-sink %s\n", DefaultSink.c_str());
            if (!DefaultSource.empty())
                fprintf(File, "set-default-source %s\n", DefaultSource.c_str());
            fclose(File);
            Arguments.push_back("-F");
            Arguments.push_back(Script);
        }
        if (!Server.Start(Arguments))
            return false;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Pactl("pactl info") != 0)
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Ends the server; a device layer connected to it stays without one.
    void Stop() { Server.Stop(); }

    // The server stops answering, its connections kept (a busy server), until Resume; true once it is stopped.
    bool Stall()
    {
        if (Server.GetPid() <= 0 || kill(Server.GetPid(), SIGSTOP) != 0)
            return false;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!IsStopped())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Resume() { kill(Server.GetPid(), SIGCONT); }

    // A new server in the stopped one's place, with the same modules and defaults (and none of the changes made since).
    bool StartAgain() { return Launch(); }

    // Command's exit status, its output dropped.
    int Pactl(const std::string& Command) const
    {
        return std::system(("XDG_RUNTIME_DIR=" + RuntimeDir + " " + Command + " >/dev/null 2>&1").c_str());
    }

    std::string RuntimeDir;

private:
    // The state letter of /proc/<pid>/stat, after the command's parenthesis.
    bool IsStopped() const
    {
        std::ifstream Stat("/proc/" + std::to_string(Server.GetPid()) + "/stat");
        const std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
        const size_t End = Text.rfind(')');
        return End != std::string::npos && End + 2 < Text.size() && Text[End + 2] == 'T';
    }

    std::vector<std::string> Modules;
    std::string DefaultSink;
    std::string DefaultSource;
    FServerProcess Server;
};
} // namespace TavTest
