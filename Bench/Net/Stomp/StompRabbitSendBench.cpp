/// \file 1,000 small SEND frames to RabbitMQ Web-STOMP over ws (the tests' broker when one answers in TAV_RABBITMQ_DIR,
/// else one this bench starts with scripts/rabbitmq.sh in a temporary folder and stops at the end) and their MESSAGE
/// frames back on a subscription, through the library's STOMP client (one write per writable callback, 1/30 s service
/// frames) against a blocking client on a plain TCP socket that writes the same frames. Both sides check that every
/// message came back with the body sent, and count the rest lost when none comes for 10 s.
#include "Bench/Support/BenchSupport.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Stomp/StompModule.h"
#include "Tests/Support/RabbitBroker.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
const int32 Messages = TavBench::Sized(1000, 100);

std::string GBrokerDir;

const TavTest::FRabbitBroker& Broker()
{
    static const TavTest::FRabbitBroker Read = TavTest::FRabbitBroker::Read(GBrokerDir);
    return Read;
}
const char* const Body = "small message of about forty bytes....";
// How long either side waits for the next message before it counts the rest lost.
constexpr int QuietSeconds = 10;

void TickFor(const std::function<bool()>& Done, double Seconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        FDelegateTicker::GetCoreTicker()->Tick(0.001f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

FStompHeaders GuestHeaders()
{
    FStompHeaders Headers;
    Headers.Add(FInternedName::FromWideCString(u"login"), FWideString(u"guest"));
    Headers.Add(FInternedName::FromWideCString(u"passcode"), FWideString(u"guest"));
    Headers.Add(FInternedName::FromWideCString(u"host"), FWideString(u"/"));
    return Headers;
}

void Tav_RabbitSend1000(benchmark::State& State)
{
    FModuleRegistry::Get().LoadModule(u"Stomp");
    FStompModule* Module = FStompModule::GetRunning();
    if (!TavBench::Require(State, Module != nullptr, "no Stomp module"))
        return;
    FStompClientPtr Client = Module->CreateConnection(FWideString(Broker().WsUrl().c_str()), FWideString(), {});
    bool bConnected = false;
    bool bFailed = false;
    Client->OnConnected().AddLambda([&](const FWideString&, const FWideString&, const FWideString&)
                                    { bConnected = true; });
    Client->OnConnectionError().AddLambda([&](const FWideString&) { bFailed = true; });
    Client->Connect(GuestHeaders());
    TickFor([&] { return bConnected || bFailed; }, 15.0);
    if (!TavBench::Require(State, bConnected, "no STOMP session: " + Broker().Describe()))
        return;
    const FWideString Text(u"small message of about forty bytes....");
    int32 Received = 0;
    int32 Intact = 0;
    bool bSubscribed = false;
    Client->Subscribe(u"/queue/tav-bench-lib",
                      FStompSubscriptionDelegate::CreateLambda(
                          [&](const FStompMessage& Message)
                          {
                              ++Received;
                              Intact += Message.GetBodyAsString() == Text;
                          }),
                      FStompReceiptDelegate::CreateLambda([&](bool, const FWideString&) { bSubscribed = true; }));
    TickFor([&] { return bSubscribed; }, 15.0);
    int64_t AllIntact = 0;
    for (auto _ : State)
    {
        Received = 0;
        Intact = 0;
        for (int32 Index = 0; Index < Messages; ++Index)
            Client->Send(u"/queue/tav-bench-lib", Text, FStompReceiptDelegate());
        // Waits while messages keep coming: a lost one ends the wait QuietSeconds after the last that came.
        for (int32 Before = -1; Received < Messages && Received != Before;)
        {
            Before = Received;
            TickFor([&] { return Received >= Messages || Received != Before; }, QuietSeconds);
        }
        AllIntact += Intact;
        // A run that lost messages stops at once: the next would wait as long again.
        if (!TavBench::Require(
                State, Intact == Messages,
                std::to_string(Intact) + " of " + std::to_string(Messages) + " messages came back with the body sent" +
                    (Received < Messages ? " (then none for " + std::to_string(QuietSeconds) + " s)" : std::string())))
            break;
    }
    TavBench::RequireEvery(State, AllIntact, Messages, "a message did not come back with the body sent");
    State.SetItemsProcessed(int64_t(State.iterations()) * Messages);
    Client.Reset();
    TickFor([] { return false; }, 0.2);
}

// One masked client frame (zero mask key) holding Payload as text.
std::string ClientFrame(const std::string& Payload)
{
    std::string Frame(1, char(0x81));
    if (Payload.size() < 126)
    {
        Frame.push_back(char(0x80 | Payload.size()));
    }
    else
    {
        Frame.push_back(char(0x80 | 126));
        Frame.push_back(char(Payload.size() >> 8));
        Frame.push_back(char(Payload.size() & 0xff));
    }
    Frame.append("\0\0\0\0", 4);
    return Frame + Payload;
}

// Reads server frames until Count text frames beginning with Prefix have arrived; false when the socket ends or its
// receive time-out passes, or, with Ending given, a counted frame does not end with it. Counted: the frames counted.
bool ReadFrames(int Fd, std::string& Pending, const std::string& Prefix, int32 Count, const std::string& Ending = {},
                int32* Counted = nullptr)
{
    char Buffer[65536];
    int32 Own = 0;
    int32& Seen = Counted != nullptr ? *Counted : Own;
    Seen = 0;
    for (;;)
    {
        size_t At = 0;
        while (Pending.size() - At >= 2)
        {
            const uint8_t Short = uint8_t(Pending[At + 1]) & 0x7f;
            size_t Header = 2;
            size_t Length = Short;
            if (Short == 126)
            {
                if (Pending.size() - At < 4)
                    break;
                Header = 4;
                Length = (size_t(uint8_t(Pending[At + 2])) << 8) | uint8_t(Pending[At + 3]);
            }
            else if (Short == 127)
            {
                return false;
            }
            if (Pending.size() - At < Header + Length)
                break;
            if (Pending.compare(At + Header, Prefix.size(), Prefix) == 0)
            {
                // The broker ends each frame's text with a line feed after the NUL.
                const size_t Text = Length > 0 && Pending[At + Header + Length - 1] == '\n' ? Length - 1 : Length;
                if (Text < Ending.size() || Pending.compare(At + Header + Text - Ending.size(), Ending.size(), Ending))
                    return false;
                ++Seen;
            }
            At += Header + Length;
            // Frames after the last one counted stay for the next call.
            if (Seen >= Count)
                break;
        }
        Pending.erase(0, At);
        if (Seen >= Count)
            return true;
        const ssize_t Got = recv(Fd, Buffer, sizeof(Buffer), 0);
        if (Got <= 0)
            return false;
        Pending.append(Buffer, size_t(Got));
    }
}

void Ref_RabbitSend1000(benchmark::State& State)
{
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Broker().Ws));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!Broker().IsKnown() || connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
    {
        close(Fd);
        TavBench::Require(State, false, "no connection: " + Broker().Describe());
        return;
    }
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
    // A lost message ends the read QuietSeconds after the last bytes came, as on the library's side.
    const timeval Quiet{QuietSeconds, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Quiet, sizeof(Quiet));
    const std::string Handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Protocol: v12.stomp\r\n\r\n";
    send(Fd, Handshake.data(), Handshake.size(), 0);
    std::string Pending;
    char Buffer[4096];
    while (Pending.find("\r\n\r\n") == std::string::npos)
    {
        const ssize_t Got = recv(Fd, Buffer, sizeof(Buffer), 0);
        if (Got <= 0)
            break;
        Pending.append(Buffer, size_t(Got));
    }
    Pending.erase(0, Pending.find("\r\n\r\n") + 4);
    const std::string Connect =
        ClientFrame(std::string("CONNECT\naccept-version:1.2\nhost:/\nlogin:guest\npasscode:guest\n\n") + '\0');
    const std::string Subscribe =
        ClientFrame(std::string("SUBSCRIBE\nid:sub-0\ndestination:/queue/tav-bench-ref\nreceipt:r-0\n\n") + '\0');
    send(Fd, Connect.data(), Connect.size(), 0);
    send(Fd, Subscribe.data(), Subscribe.size(), 0);
    if (!ReadFrames(Fd, Pending, "CONNECTED", 1) || !ReadFrames(Fd, Pending, "RECEIPT", 1))
    {
        close(Fd);
        TavBench::Require(State, false, "no STOMP session");
        return;
    }
    const std::string Send = ClientFrame(std::string("SEND\ndestination:/queue/tav-bench-ref\ncontent-length:") +
                                         std::to_string(std::strlen(Body)) + "\n\n" + Body + '\0');
    // A MESSAGE frame's end: the blank line after its headers, the body, the frame's NUL.
    const std::string Ending = std::string("\n\n") + Body + '\0';
    int64_t AllIntact = 0;
    for (auto _ : State)
    {
        for (int32 Index = 0; Index < Messages; ++Index)
            send(Fd, Send.data(), Send.size(), 0);
        int32 Intact = 0;
        const bool bAll = ReadFrames(Fd, Pending, "MESSAGE", Messages, Ending, &Intact);
        AllIntact += Intact;
        if (!TavBench::Require(State, bAll,
                               std::to_string(Intact) + " of " + std::to_string(Messages) +
                                   " messages came back with the body sent (then a wrong one, the broker's close "
                                   "or none for " +
                                   std::to_string(QuietSeconds) + " s)"))
            break;
    }
    TavBench::RequireEvery(State, AllIntact, Messages, "a message did not come back with the body sent");
    State.SetItemsProcessed(int64_t(State.iterations()) * Messages);
    close(Fd);
}
} // namespace

BENCHMARK(Tav_RabbitSend1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_RabbitSend1000)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // A broker already running for the tests is used; else this bench starts its own in a temporary folder and
    // stops it at the end.
    const std::string Script = "'" TAV_SOURCE_DIR "/scripts/rabbitmq.sh' ";
    const char* Given = std::getenv("TAV_RABBITMQ_DIR");
    GBrokerDir = Given ? Given : "";
    bool bStarted = false;
    if (GBrokerDir.empty() || !TavTest::FRabbitBroker::Read(GBrokerDir).IsKnown() ||
        std::system((Script + "wait '" + GBrokerDir + "' >/dev/null 2>&1").c_str()) != 0)
    {
        char Template[] = "/tmp/tav-bench-rabbitmq-XXXXXX";
        if (mkdtemp(Template) == nullptr)
            return 1;
        GBrokerDir = Template;
        // The broker is read from the folder this bench made, not the one named.
        unsetenv("TAV_RABBITMQ_DIR");
        if (std::system((Script + "start '" + GBrokerDir + "' && " + Script + "wait '" + GBrokerDir + "'").c_str()) !=
            0)
        {
            std::system((Script + "stop '" + GBrokerDir + "'; rm -rf '" + GBrokerDir + "'").c_str());
            return TavBench::Skipped("no RabbitMQ broker could be started (scripts/rabbitmq.sh start DIR)");
        }
        bStarted = true;
    }
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"RabbitSend1000", 17}});
    if (bStarted)
        std::system((Script + "stop '" + GBrokerDir + "' && rm -rf '" + GBrokerDir + "'").c_str());
    return Result;
}
