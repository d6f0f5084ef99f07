/// \file The two scripted STUN servers of Tests/Servers/stun_responder.py for the prober and NAT tests, by mode,
/// stopped by pid.
#pragma once

#include "Support/TestPaths.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RtcTest
{
// Runs a Python script as a child process and learns its two ports through a temporary file. Start
// returns true once both numbers can be read, and from then on PortA and PortB are usable. The
// destructor ends the child, collects its exit status and removes the file. Call Start once per
// object, because a second child would overwrite the pid the destructor needs.
class FStunResponder
{
public:
    ~FStunResponder()
    {
        // Without this guard a Pid of -1 would make kill signal all processes the user may signal.
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        unlink(PortFile.c_str());
    }

    bool Start(const std::string& ModeA, const std::string& ModeB)
    {
        // The pid separates test processes running side by side, the counter separates objects
        // within one process.
        PortFile = "/tmp/tav-stun-" + std::to_string(getpid()) + "-" + std::to_string(++Made) + ".port";
        const std::string Script = TavTest::SourceDir() + "/Tests/Servers/stun_responder.py";
        std::vector<std::string> Arguments = {"/usr/bin/python3", Script, "--port-file", PortFile, "--mode-a", ModeA,
                                              "--mode-b",         ModeB,  "--lifetime",  "60"};
        std::vector<char*> Argv;
        for (std::string& Argument : Arguments)
            Argv.push_back(Argument.data());
        Argv.push_back(nullptr);
        if (posix_spawn(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0)
            return false;
        for (int Attempt = 0; Attempt < 500; ++Attempt)
        {
            std::ifstream In(PortFile);
            // A missing file, or one holding just the first port so far, fails the read and is
            // tried again, for about five seconds.
            if (In >> PortA >> PortB)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    uint16_t PortA = 0;
    uint16_t PortB = 0;

private:
    static inline int Made = 0;
    std::string PortFile;
    pid_t Pid = -1;
};
} // namespace RtcTest
