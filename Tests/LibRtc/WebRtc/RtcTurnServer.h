/// \file coturn on loopback for the relay tests: one per test process on a free port with a relay range of its own,
/// time-limited credentials from its shared secret (its REST form), stopped by its pid.
#pragma once

#include "LibRtc/WebRtc/RtcConfiguration.h"
#include "LibRtc/WebRtc/StunMessage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace RtcTest
{
// Whether this UDP port (and the TCP one of the same number) is free on 127.0.0.1 now.
inline bool IsLoopbackPortFree(uint16_t Port)
{
    for (int Type : {SOCK_DGRAM, SOCK_STREAM})
    {
        const int Socket = socket(AF_INET, Type, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bFree = bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
        close(Socket);
        if (!bFree)
            return false;
    }
    return true;
}

// The kernel's ephemeral port range (ip_local_port_range): ports any socket on the machine may be handed.
inline std::pair<int, int> EphemeralPortRange()
{
    int Low = 32768, High = 60999;
    if (FILE* File = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        if (fscanf(File, "%d %d", &Low, &High) != 2)
            Low = 32768, High = 60999;
        fclose(File);
    }
    return {Low, High};
}

// A STUN Binding answered on 127.0.0.1:Port within TimeoutMs.
inline bool AnswersStun(uint16_t Port, int TimeoutMs)
{
    const int Socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
    LibRtc::FStunWriter Writer(LibRtc::StunType::BindingRequest, LibRtc::MakeStunTransactionId());
    const auto& Request = Writer.Finish();
    bool bAnswered = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!bAnswered && std::chrono::steady_clock::now() < Deadline)
    {
        send(Socket, Request.data(), Request.size(), 0);
        pollfd Poll{Socket, POLLIN, 0};
        uint8_t Buffer[1500];
        bAnswered = poll(&Poll, 1, 100) == 1 && recv(Socket, Buffer, sizeof(Buffer), 0) > 0;
    }
    close(Socket);
    return bAnswered;
}

class FTurnServer
{
public:
    ~FTurnServer() { Stop(); }

    // MaxAllocateLifetimeSeconds 0 leaves coturn's own limit.
    bool Start(int MaxAllocateLifetimeSeconds = 0)
    {
        std::mt19937 Random(uint32_t(getpid()) * 2654435761u ^ uint32_t(time(nullptr)));
        unsigned char SecretBytes[12];
        RAND_bytes(SecretBytes, sizeof(SecretBytes));
        Secret.clear();
        for (unsigned char Byte : SecretBytes)
            Secret += "0123456789abcdef"[Byte >> 4], Secret += "0123456789abcdef"[Byte & 15];
        char Template[] = "/tmp/tav-turn-XXXXXX";
        if (mkdtemp(Template) == nullptr)
            return false;
        Dir = Template;
        // A listening port and a relay range of 50 ports, all free now, outside the kernel's ephemeral range, where
        // the sockets of every other program on a busy machine come from. Other test processes draw from the same
        // ports: a draw that meets one of theirs draws again.
        const auto [EphemeralLow, EphemeralHigh] = EphemeralPortRange();
        std::vector<int> Ranges;
        for (int First = 10000; First + 49 <= 65535; First += 50)
        {
            if ((First + 49 < EphemeralLow || First > EphemeralHigh) && (First + 49 < 21000 || First >= 29000))
                Ranges.push_back(First);
        }
        for (int Attempt = 0; Attempt < 200 && Pid <= 0 && !Ranges.empty(); ++Attempt)
        {
            Port = uint16_t(21000 + Random() % 8000);
            RelayMin = uint16_t(Ranges[Random() % Ranges.size()]);
            RelayMax = uint16_t(RelayMin + 49);
            bool bFree = IsLoopbackPortFree(Port);
            for (uint16_t Relay = RelayMin; bFree && Relay <= RelayMax; ++Relay)
                bFree = IsLoopbackPortFree(Relay);
            if (!bFree)
                continue;
            Launch(MaxAllocateLifetimeSeconds);
            if (Pid > 0 && !AnswersStun(Port, 5000))
                Stop();
        }
        return Pid > 0;
    }

    void Stop()
    {
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            int Status = 0;
            for (int Attempt = 0; Attempt < 200 && waitpid(Pid, &Status, WNOHANG) == 0; ++Attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(Pid, &Status, WNOHANG) == 0)
            {
                kill(Pid, SIGKILL);
                waitpid(Pid, &Status, 0);
            }
            Pid = -1;
        }
        if (!Dir.empty())
        {
            const std::string Command = "rm -rf '" + Dir + "'";
            (void)!system(Command.c_str());
            Dir.clear();
        }
    }

    // The time-limited credentials: "<expiry>:<user>" and base64(HMAC-SHA1(secret, user name)).
    std::pair<std::string, std::string> Credentials(long long ValidSeconds, const std::string& User = "tav") const
    {
        const std::string Name = std::to_string((long long)time(nullptr) + ValidSeconds) + ":" + User;
        unsigned char Digest[EVP_MAX_MD_SIZE];
        unsigned int Length = 0;
        HMAC(EVP_sha1(), Secret.data(), int(Secret.size()), reinterpret_cast<const unsigned char*>(Name.data()),
             Name.size(), Digest, &Length);
        unsigned char Encoded[64] = {};
        EVP_EncodeBlock(Encoded, Digest, int(Length));
        return {Name, reinterpret_cast<char*>(Encoded)};
    }

    std::string Url() const { return "turn:127.0.0.1:" + std::to_string(Port); }
    // The shared secret, for a credentials service that signs for this server.
    const std::string& GetSecret() const { return Secret; }

    // node-datachannel's form of this server with these credentials.
    std::string NodeServers(const std::pair<std::string, std::string>& Credential) const
    {
        return "[{\"hostname\":\"127.0.0.1\",\"port\":" + std::to_string(Port) + ",\"username\":\"" + Credential.first +
               "\",\"password\":\"" + Credential.second + "\"}]";
    }

    uint16_t Port = 0;
    uint16_t RelayMin = 0;
    uint16_t RelayMax = 0;

private:
    void Launch(int MaxAllocateLifetimeSeconds)
    {
        std::vector<std::string> Arguments = {"turnserver",
                                              "-n",
                                              "--listening-ip=127.0.0.1",
                                              "--relay-ip=127.0.0.1",
                                              "--listening-port=" + std::to_string(Port),
                                              "--min-port=" + std::to_string(RelayMin),
                                              "--max-port=" + std::to_string(RelayMax),
                                              "--use-auth-secret",
                                              "--static-auth-secret=" + Secret,
                                              "--realm=tav.test",
                                              "--allow-loopback-peers",
                                              "--no-tls",
                                              "--no-dtls",
                                              "--no-cli",
                                              "--fingerprint",
                                              "--no-multicast-peers",
                                              "--simple-log",
                                              "--log-file=" + Dir + "/turn.log",
                                              "--pidfile=" + Dir + "/turn.pid",
                                              "--db=" + Dir + "/turndb"};
        if (MaxAllocateLifetimeSeconds > 0)
            Arguments.push_back("--max-allocate-lifetime=" + std::to_string(MaxAllocateLifetimeSeconds));
        std::vector<char*> Argv;
        for (std::string& Argument : Arguments)
            Argv.push_back(Argument.data());
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&Pid, "turnserver", &Actions, nullptr, Argv.data(), environ) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&Actions);
    }

    std::string Secret;
    std::string Dir;
    pid_t Pid = -1;
};

inline LibRtc::FRtcIceServer TurnServerOf(const FTurnServer& Server,
                                          const std::pair<std::string, std::string>& Credential)
{
    LibRtc::FRtcIceServer Ice;
    Ice.Urls.push_back(LibRtc::ToRtcString(Server.Url()));
    Ice.Username = LibRtc::ToRtcString(Credential.first);
    Ice.Password = LibRtc::ToRtcString(Credential.second);
    return Ice;
}
} // namespace RtcTest
