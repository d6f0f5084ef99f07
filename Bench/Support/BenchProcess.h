/// \file Benchmark support: baselines run as other processes, either for the one line they print or driven by JSON
/// lines on their standard input and output; this process's own memory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavBench
{
// A line of /proc/self/status in KiB ("VmRSS", "RssAnon", "VmHWM"); -1 when missing.
inline long StatusKiB(const char* Field)
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    const std::string Prefix = std::string(Field) + ":";
    while (std::getline(In, Line))
    {
        if (Line.rfind(Prefix, 0) == 0)
            return std::atol(Line.c_str() + Prefix.size());
    }
    return -1;
}

// The first line a shell command prints (empty when it printed none).
inline std::string FirstLineOf(const std::string& Command)
{
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return {};
    char Line[4096] = {};
    const bool bRead = std::fgets(Line, sizeof(Line), Pipe) != nullptr;
    pclose(Pipe);
    return bRead ? std::string(Line) : std::string();
}

// A child process with its standard input and output on pipes; its lines read on a thread of their own.
struct FChildProcess
{
    pid_t Pid = -1;
    int In = -1;
    std::thread Reader;
    std::mutex Lock;
    std::deque<std::string> Lines;

    bool Start(const std::vector<std::string>& Args)
    {
        int ToChild[2], FromChild[2];
        if (pipe2(ToChild, O_CLOEXEC) != 0 || pipe2(FromChild, O_CLOEXEC) != 0)
            return false;
        Pid = fork();
        if (Pid == 0)
        {
            dup2(ToChild[0], 0);
            dup2(FromChild[1], 1);
            std::vector<char*> Argv;
            for (const std::string& Arg : Args)
                Argv.push_back(const_cast<char*>(Arg.c_str()));
            Argv.push_back(nullptr);
            execv(Argv[0], Argv.data());
            _exit(127);
        }
        close(ToChild[0]);
        close(FromChild[1]);
        In = ToChild[1];
        Reader = std::thread(
            [this, Out = FromChild[0]]
            {
                FILE* Stream = fdopen(Out, "r");
                std::string Line;
                for (int Char; Stream != nullptr && (Char = std::fgetc(Stream)) != EOF;)
                {
                    if (Char != '\n')
                    {
                        Line += char(Char);
                        continue;
                    }
                    std::lock_guard<std::mutex> Guard(Lock);
                    Lines.push_back(std::move(Line));
                    Line.clear();
                }
                if (Stream != nullptr)
                    std::fclose(Stream);
            });
        return Pid > 0;
    }
    void Send(const std::string& Line)
    {
        const std::string Text = Line + "\n";
        for (size_t Done = 0; Done < Text.size();)
        {
            const ssize_t Wrote = write(In, Text.data() + Done, Text.size() - Done);
            if (Wrote <= 0)
                return;
            Done += size_t(Wrote);
        }
    }
    // Whether the child has ended (it is reaped then, and its lines already read stay to take).
    bool Exited()
    {
        if (Pid <= 0)
            return true;
        if (waitpid(Pid, nullptr, WNOHANG) != Pid)
            return false;
        Pid = -1;
        return true;
    }
    // The next line, if one came.
    bool TakeLine(std::string& Out)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (Lines.empty())
            return false;
        Out = std::move(Lines.front());
        Lines.pop_front();
        return true;
    }
    ~FChildProcess()
    {
        if (In >= 0)
            close(In);
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        if (Reader.joinable())
            Reader.join();
    }
};

// The node-datachannel pair's figures (Tests/Peers/ndc_bench.js): offer to channels open, the median ping-pong RTT,
// the one-way stream's time, and how many echoes and streamed messages came back as sent.
struct FNodePairFigures
{
    double OpenMs = 0;
    double RttMedianUs = 0;
    double StreamMs = 0;
    int Intact = -1;
};

// Runs the pair from the source tree SourceDir; false when it printed no figures.
inline bool RunNodePair(const std::string& SourceDir, int Pings, int StreamCount, size_t MessageSize,
                        FNodePairFigures& Out)
{
    const std::string Line = FirstLineOf("node " + SourceDir + "/Tests/Peers/ndc_bench.js " + std::to_string(Pings) +
                                         " " + std::to_string(StreamCount) + " " + std::to_string(MessageSize));
    return std::sscanf(Line.c_str(), "{\"openMs\":%lf,\"rttMedianUs\":%lf,\"streamMs\":%lf,\"intact\":%d}", &Out.OpenMs,
                       &Out.RttMedianUs, &Out.StreamMs, &Out.Intact) == 4;
}

} // namespace TavBench
