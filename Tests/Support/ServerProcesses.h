/// \file Server processes on loopback, without the test framework (the benchmarks use them too): child processes
/// started on port 0 (the port read from a file) and stopped by their pid, the test PKI made per run, and the local
/// test backend (Tests/Backend) started with them. Header-only.
#pragma once

#include "Tests/Support/TestPaths.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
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
    // Whether the server has ended; its wait status in Status.
    bool HasExited(int& Status)
    {
        if (Pid <= 0 || waitpid(Pid, &Status, WNOHANG) != Pid)
            return false;
        Pid = -1;
        return true;
    }

private:
    pid_t Pid = -1;
};

// Waits for a port file; 0 when none appeared within Seconds, a guard for a server that hangs (on a busy machine a
// server's start-up can take many seconds).
inline int ReadPortFile(const std::string& Path, double Seconds = 120.0)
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

// The test PKI of Tests/Servers/make_pki.sh in a fresh folder, with its pins.
struct FTestPki
{
    std::string Dir;
    std::map<std::string, std::string> Pins;

    // Root is the repository's top folder.
    bool Make(const std::string& Root = SourceDir())
    {
        char Template[] = "/tmp/tav-pki-XXXXXX";
        if (!mkdtemp(Template))
            return false;
        Dir = Template;
        if (RunShell(Root + "/Tests/Servers/make_pki.sh " + Dir) != 0)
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
// What a shell command writes to its standard output; with OutExitCode, its exit status (128 + the signal that
// ended it, -1 when it never ran).
inline std::string CommandOutput(const std::string& Command, int* OutExitCode = nullptr)
{
    std::string Output;
    int Status = -1;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Buffer[4096];
        size_t Read = 0;
        while ((Read = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
            Output.append(Buffer, Read);
        Status = pclose(Pipe);
    }
    if (OutExitCode)
        *OutExitCode = Status == -1 ? -1 : WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Output;
}

// The local test backend started from the repository at Root: its own test PKI, port 0 and a port file, trusted
// through SSL_CERT_FILE (set for this process and the processes it starts); stopped by its pid when this goes.
// IsRunning tells whether it came up. The control routes are driven with curl.
class FLocalBackend
{
public:
    // The client credentials the platform route accepts.
    static constexpr const char* ClientId = "client";
    static constexpr const char* ClientSecret = "secret";

    explicit FLocalBackend(const std::string& Root)
    {
        if (!Pki.Make(Root))
        {
            std::fprintf(stderr, "local test backend: its test PKI could not be made (Tests/Servers/make_pki.sh)\n");
            return;
        }
        setenv("SSL_CERT_FILE", Pki.File("ca.pem").c_str(), 1);
#ifdef TAV_FLATBUFFERS_PYTHON_DIR
        // The anti-cheat batches are decoded with flatc's Python output of the library's schemas.
        setenv("TAV_FLATBUFFERS_PYTHON_DIR", TAV_FLATBUFFERS_PYTHON_DIR, 0);
#endif
        const std::string PortFile = Pki.File("backend.port");
        const std::string Script = Root + "/Tests/Backend/backend.py";
        std::vector<std::string> Command{
            "/usr/bin/python3",     Script,        "--cert", Pki.File("server.pem"), "--key",
            Pki.File("server.key"), "--port-file", PortFile, "--client-id",          ClientId,
            "--client-secret",      ClientSecret};
        // In the media namespace its media server listens on the namespace's own address, not on loopback.
        if (const char* MediaAddress = std::getenv("TAV_TEST_MEDIA_ADDRESS"))
            Command.insert(Command.end(), {"--media-address", MediaAddress});
        // A test of idle connections has the backend close them sooner than its default 75 s.
        if (const char* KeepAlive = std::getenv("TAV_TEST_BACKEND_KEEPALIVE"))
            Command.insert(Command.end(), {"--keepalive-timeout", KeepAlive});
        if (!Server.Start(Command))
        {
            std::fprintf(stderr, "local test backend: /usr/bin/python3 could not be run (scripts/install-deps.sh)\n");
            return;
        }
        // A backend that ends before it listens has said why on its error output; this names what failed. The
        // guard is for one that hangs: loaded, its start-up can take many seconds.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int Status = 0;
        while (Port == 0 && std::chrono::steady_clock::now() < Deadline)
        {
            if (Server.HasExited(Status))
            {
                std::fprintf(stderr, "local test backend: /usr/bin/python3 %s ended (%s %d) before it listened\n",
                             Script.c_str(), WIFEXITED(Status) ? "exit status" : "signal",
                             WIFEXITED(Status) ? WEXITSTATUS(Status) : WTERMSIG(Status));
                return;
            }
            Port = ReadPortFile(PortFile, 0.1);
        }
        if (Port == 0)
            std::fprintf(stderr, "local test backend: %s wrote no port within 120 s\n", Script.c_str());
    }
    ~FLocalBackend()
    {
        Server.Stop();
        Pki.Remove();
    }
    FLocalBackend(const FLocalBackend&) = delete;
    FLocalBackend& operator=(const FLocalBackend&) = delete;

    bool IsRunning() const
    {
        return Port > 0;
    }
    int GetPort() const
    {
        return Port;
    }
    std::string Url() const
    {
        return "https://127.0.0.1:" + std::to_string(Port);
    }
    std::string CaFile() const
    {
        return Pki.File("ca.pem");
    }

    // One control request, with an Authorization value when given; the answer's body, empty on failure.
    std::string Control(const char* Method, const std::string& Path, const std::string& Body = "{}",
                        const std::string& Authorization = "") const
    {
        const std::string BodyFile = Pki.File("control-body.json");
        {
            std::ofstream Out(BodyFile, std::ios::binary);
            Out << Body;
        }
        const std::string Header = Authorization.empty() ? "" : " -H 'Authorization: " + Authorization + "'";
        const std::string Command = "curl -s --cacert " + CaFile() + " -X " + Method +
                                    " -H 'Content-Type: application/json'" + Header + " --data-binary @" + BodyFile +
                                    " " + Url() + Path;
        return CommandOutput(Command);
    }
    // "Bearer " and a client-credentials access token of the backend, as a game server's requests carry it; empty
    // when none was issued.
    std::string ServerBearer() const
    {
        const std::string Answer =
            CommandOutput("curl -s --cacert " + CaFile() + " -u " + ClientId + ":" + ClientSecret +
                          " -d grant_type=client_credentials " + Url() + "/auth/v1/oauth/token");
        const std::string Key = "\"access_token\": \"";
        const size_t At = Answer.find(Key);
        if (At == std::string::npos)
            return "";
        const size_t Start = At + Key.size();
        return "Bearer " + Answer.substr(Start, Answer.find('"', Start) - Start);
    }

private:
    FTestPki Pki;
    FServerProcess Server;
    int Port = 0;
};
} // namespace TavTest
