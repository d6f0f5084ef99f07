/// \file Real servers on loopback for the transport tests: a test PKI made per run and server processes started
/// on port 0 (the port read from a file) and stopped by their pid. Header-only.
#pragma once

#include "Tests/Support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TavTest
{
// A child process started with argv, ended with SIGTERM and reaped when this object goes.
class FServerProcess
{
public:
    FServerProcess() = default;
    FServerProcess(const FServerProcess&) = delete;
    FServerProcess& operator=(const FServerProcess&) = delete;
    ~FServerProcess() { Stop(); }

    bool Start(const std::vector<std::string>& Arguments)
    {
        std::vector<char*> Argv;
        for (const std::string& Argument : Arguments)
            Argv.push_back(const_cast<char*>(Argument.c_str()));
        Argv.push_back(nullptr);
        // The server ends with this process even when it dies without running its destructors, so no orphan
        // keeps the test's output pipe open (ctest would wait for it until its time-out). A close-on-exec pipe
        // reports a failed exec.
        int Report[2];
        if (pipe2(Report, O_CLOEXEC) != 0)
            return false;
        const pid_t Parent = getpid();
        Pid = fork();
        if (Pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == Parent)
                execve(Argv[0], Argv.data(), environ);
            const int Error = errno;
            (void)!write(Report[1], &Error, sizeof(Error));
            _exit(127);
        }
        close(Report[1]);
        int Error = 0;
        const bool bExecFailed = Pid > 0 && read(Report[0], &Error, sizeof(Error)) == sizeof(Error);
        close(Report[0]);
        if (bExecFailed)
        {
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
        return Pid > 0;
    }
    void Stop()
    {
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            int Status = 0;
            waitpid(Pid, &Status, 0);
            Pid = -1;
        }
    }
    pid_t GetPid() const { return Pid; }

private:
    pid_t Pid = -1;
};

// Waits (at most Seconds) for a port file; 0 when none appeared.
inline int ReadPortFile(const std::string& Path, double Seconds = 15.0)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (std::chrono::steady_clock::now() < Deadline)
    {
        std::ifstream In(Path);
        int Port = 0;
        if (In >> Port && Port > 0)
            return Port;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

inline int RunShell(const std::string& Command)
{
    const int Status = std::system(Command.c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Sends one line to a server's control port on loopback and returns its one-line answer ("" when unreachable).
inline std::string SendControlLine(int Port, const std::string& Line)
{
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    if (Socket < 0)
        return std::string();
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string Answer;
    if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0)
    {
        const std::string Sent = Line + "\n";
        if (send(Socket, Sent.data(), Sent.size(), MSG_NOSIGNAL) == ssize_t(Sent.size()))
        {
            char Buffer[256];
            for (ssize_t Count; (Count = recv(Socket, Buffer, sizeof(Buffer), 0)) > 0;)
                Answer.append(Buffer, size_t(Count));
        }
    }
    close(Socket);
    while (!Answer.empty() && (Answer.back() == '\n' || Answer.back() == '\r'))
        Answer.pop_back();
    return Answer;
}

// The test PKI of Tests/Servers/make_pki.sh in a fresh folder, with its pins.
struct FTestPki
{
    std::string Dir;
    std::map<std::string, std::string> Pins;

    bool Make()
    {
        char Template[] = "/tmp/tav-pki-XXXXXX";
        if (!mkdtemp(Template))
            return false;
        Dir = Template;
        if (RunShell(SourceDir() + "/Tests/Servers/make_pki.sh " + Dir) != 0)
            return false;
        std::ifstream In(Dir + "/pins.txt");
        std::string Line;
        while (std::getline(In, Line))
        {
            const size_t Equals = Line.find('=');
            if (Equals != std::string::npos)
                Pins[Line.substr(0, Equals)] = Line.substr(Equals + 1);
        }
        return Pins.size() == 3;
    }
    void Remove()
    {
        if (!Dir.empty())
            RunShell("rm -rf " + Dir);
        Dir.clear();
    }
    std::string File(const char* Name) const { return Dir + "/" + Name; }
};
} // namespace TavTest
