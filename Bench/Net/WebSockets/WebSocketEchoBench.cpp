/// \file 1,000 small text messages sent to the npm ws echo peer and received back, through the library's socket
/// (one write per writable callback, 1/30 s service frames) against a blocking client on a plain TCP socket that
/// writes the same frames and reads the echoes. Both sides check every echo: a text frame holding the message sent.
#include "Bench/Support/BenchSupport.h"
#include "Core/Time/Ticker.h"
#include "Net/WebSockets/WebSocketService.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so that the peer
// gets this process's environment.
extern char** environ;

namespace
{
// 1,000 in a full run and 100 in the short one. Both sides use the same count, so their times
// compare equal work.
const int32 Messages = TavBench::Sized(1000, 100);

std::string SourceDir()
{
    return TAV_SOURCE_DIR;
}

// Starts the Node echo peer once and gives its port, or 0 when it could not be started. The peer
// gets a file path as its argument, and the port is then polled from that file.
int StartPeer()
{
    // Kept across calls: main and both benchmarks ask for the port, and the benchmark library may
    // run a benchmark function several times. Only the first successful call starts a process.
    static int Port = 0;
    if (Port != 0)
        return Port;
    static char Folder[] = "/tmp/tav-bench-ws-XXXXXX";
    if (mkdtemp(Folder) == nullptr)
        return 0;
    const std::string PortFile = std::string(Folder) + "/port";
    const std::string Script = SourceDir() + "/Tests/Servers/ws-peer.js";
    char* Arguments[] = {const_cast<char*>("/usr/bin/node"), const_cast<char*>(Script.c_str()),
                         const_cast<char*>(PortFile.c_str()), nullptr};
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return 0;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The peer's standard input becomes the pipe's read end. Its copy of the write end has to be
    // closed as well: while it held one itself, it would never see end of file when this process
    // exits.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
    posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
    pid_t Pid = 0;
    posix_spawn(&Pid, Arguments[0], &Actions, nullptr, Arguments, environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[0]);
    // The write end stays open for the life of the benchmark; the peer ends with it.
    for (int Attempt = 0; Attempt < 500 && Port == 0; ++Attempt)
    {
        // Opened anew on each attempt, as the file may not exist yet. A failed read leaves Port at
        // 0, so the loop goes on, for 500 waits of 10 ms, or about 5 s.
        std::ifstream In(PortFile);
        if (!(In >> Port))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Port;
}

void Tav_Echo1000(benchmark::State& State)
{
    const int Port = StartPeer();
    FWebSocketService* Service = FWebSocketService::Load();
    if (Port == 0 || Service == nullptr)
    {
        TavBench::Require(State, false, "no ws peer or no WebSockets module");
        return;
    }
    const std::string Url = "ws://127.0.0.1:" + std::to_string(Port) + "/echo";
    FWideString WideUrl;
    // Widening unit by unit is enough here because the URL is pure ASCII.
    for (char Unit : Url)
        WideUrl.AppendChar(char16_t(Unit));
    FWebSocketPtr Socket = Service->MakeWebSocket(WideUrl, TArray<FWideString>(), {});
    const FWideString Text(u"small message of about forty bytes....");
    int32 Received = 0;
    int32 Echoed = 0;
    // Arrivals and matches are counted apart: the wait below ends on arrivals, so an altered echo
    // is reported at once instead of holding the loop until its deadline.
    Socket->TextReceivedEvent().AddLambda(
        [&](const FWideString& Got)
        {
            ++Received;
            Echoed += Got == Text;
        });
    Socket->Connect();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No other loop drives the ticker in this program, so each wait has to tick it itself.
    while (!Socket->IsOpen() && std::chrono::steady_clock::now() < Deadline)
    {
        FDelegateTicker::GetCoreTicker()->Tick(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!Socket->IsOpen())
    {
        TavBench::Require(State, false, "the library's socket did not open in 10 s");
        return;
    }
    int64_t AllEchoed = 0;
    for (auto _ : State)
    {
        Received = 0;
        Echoed = 0;
        for (int32 Index = 0; Index < Messages; ++Index)
            Socket->SendText(Text);
        // The 30 s cover the whole batch, not the gap between two messages.
        const auto Late = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Received < Messages && std::chrono::steady_clock::now() < Late)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.001f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        AllEchoed += Echoed;
        if (!TavBench::Require(State, Echoed == Messages,
                               std::to_string(Echoed) + " of " + std::to_string(Messages) +
                                   " messages came back as sent"))
            break;
    }
    TavBench::RequireEvery(State, AllEchoed, Messages, "a message did not come back as sent");
    State.SetItemsProcessed(int64_t(State.iterations()) * Messages);
    Socket->Close(1000, FWideString());
}

// The baseline: upgrades a plain socket by hand, then writes one prebuilt frame over and over and
// compares the bytes that return with one prebuilt echo.
void Ref_Echo1000(benchmark::State& State)
{
    const int Port = StartPeer();
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
    {
        close(Fd);
        TavBench::Require(State, false, "no ws peer");
        return;
    }
    const int One = 1;
    // Without this, Nagle's algorithm could hold back a small write until earlier ones are
    // acknowledged, and the baseline would measure that delay.
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
    const std::string Handshake =
        "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send(Fd, Handshake.data(), Handshake.size(), 0);
    std::string Answer;
    char Buffer[65536];
    while (Answer.find("\r\n\r\n") == std::string::npos)
    {
        const ssize_t Got = recv(Fd, Buffer, sizeof(Buffer), 0);
        if (Got <= 0)
            break;
        Answer.append(Buffer, size_t(Got));
    }
    // rfind from position 0 tests only the start of the answer, so 101 has to stand in the status
    // line itself.
    if (Answer.rfind("HTTP/1.1 101", 0) != 0)
    {
        close(Fd);
        TavBench::Require(State, false, "the ws peer did not upgrade the connection");
        return;
    }
    // Bytes after the upgrade's answer are the first echoes.
    std::string Pending = Answer.substr(Answer.find("\r\n\r\n") + 4);
    const std::string Payload = "small message of about forty bytes....";
    std::string Frame;
    Frame.push_back(char(0x81));
    // The mask bit and the length share this byte, which holds lengths up to 125 only. The payload
    // has 38 bytes, giving 0x80 | 38 = 0xA6; a payload of 126 or more needs the extended length
    // form. The whole frame is 2 + 4 + 38 = 44 bytes.
    Frame.push_back(char(0x80 | Payload.size()));
    Frame.append("\0\0\0\0", 4);
    Frame += Payload;
    // The server's echo: an unmasked final text frame of the payload.
    const std::string Echo = std::string(1, char(0x81)) + char(Payload.size()) + Payload;
    int64_t AllEchoed = 0;
    for (auto _ : State)
    {
        // The whole batch is written before the first read, so up to 1,000 echoes of 40 bytes wait
        // in the socket buffers meanwhile.
        for (int32 Index = 0; Index < Messages; ++Index)
            send(Fd, Frame.data(), Frame.size(), 0);
        // Whole echoes are compared where they lie; what is left of a partial one waits for the next read.
        int32 Echoed = 0;
        bool bWrong = false;
        while (Echoed < Messages && !bWrong)
        {
            size_t At = 0;
            // At moves only past a whole echo, so the unsigned subtraction cannot wrap. With 100
            // bytes pending, two echoes of 40 are counted, At ends at 80 and 20 bytes stay for the
            // next read.
            for (; Echoed < Messages && Pending.size() - At >= Echo.size(); At += Echo.size(), ++Echoed)
            {
                if (Pending.compare(At, Echo.size(), Echo) != 0)
                {
                    // The break leaves only the inner loop and skips its increments, so the wrong
                    // echo is not counted; the flag ends the outer loop.
                    bWrong = true;
                    break;
                }
            }
            Pending.erase(0, At);
            if (Echoed == Messages || bWrong)
                break;
            const ssize_t Got = recv(Fd, Buffer, sizeof(Buffer), 0);
            if (Got <= 0)
                break;
            Pending.append(Buffer, size_t(Got));
        }
        AllEchoed += Echoed;
        if (!TavBench::Require(State, Echoed == Messages,
                               std::to_string(Echoed) + " of " + std::to_string(Messages) +
                                   " messages came back as sent"))
            break;
    }
    TavBench::RequireEvery(State, AllEchoed, Messages, "a message did not come back as sent");
    State.SetItemsProcessed(int64_t(State.iterations()) * Messages);
    close(Fd);
}
} // namespace

// Wall time is what counts: much of the work happens in the peer's process or is spent waiting,
// which this thread's CPU time would leave out.
BENCHMARK(Tav_Echo1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Echo1000)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // Starting the peer here keeps its start-up out of the measured runs, and a machine without it
    // skips the bench instead of failing it.
    if (StartPeer() == 0)
        return TavBench::Skipped("the npm ws echo peer did not start (node and Tests/Servers/node_modules, which "
                                 "scripts/install-deps.sh installs)");
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"Echo1000", 100}});
}
