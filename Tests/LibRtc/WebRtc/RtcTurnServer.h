/// \file coturn on loopback for the relay tests: one per test process on a block of ports of its own (its listening
/// port, then its relay range), time-limited credentials from its shared secret (its REST form), stopped by its pid.
#pragma once

#include "LibRtc/WebRtc/RtcConfiguration.h"
#include "LibRtc/WebRtc/StunMessage.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/PortBlocks.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace RtcTest
{
class FTurnServer
{
public:
    ~FTurnServer() { Stop(); }

    // MaxAllocateLifetimeSeconds 0 leaves coturn's own limit.
    bool Start(int MaxAllocateLifetimeSeconds = 0)
    {
        unsigned char SecretBytes[12];
        RAND_bytes(SecretBytes, sizeof(SecretBytes));
        Secret.clear();
        for (unsigned char Byte : SecretBytes)
            Secret += "0123456789abcdef"[Byte >> 4], Secret += "0123456789abcdef"[Byte & 15];
        char Template[] = "/tmp/tav-turn-XXXXXX";
        if (mkdtemp(Template) == nullptr)
            return false;
        Dir = Template;
        // The listening port and a relay range of 50 ports after it, from a block of ports no other program is
        // handed and no other test process draws. A server that ends before it answers (a port of the block was
        // bound by a stranger meanwhile) gives way to the next block.
        for (int Attempt = 0; Attempt < 20 && Pid <= 0 && Block.Take(51); ++Attempt)
        {
            Port = Block.First;
            RelayMin = uint16_t(Port + 1);
            RelayMax = uint16_t(Port + 50);
            Launch(MaxAllocateLifetimeSeconds);
            if (Pid > 0 && !AnswersWhileRunning())
                EndProcess();
        }
        return Pid > 0;
    }

    void Stop()
    {
        EndProcess();
        Block.Release();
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
    // Whether the server answers a STUN Binding; false once it has ended instead. The guard is for a server that
    // hangs: on a busy machine its start-up may take long, which is no reason to give up on it.
    bool AnswersWhileRunning()
    {
        const int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        LibRtc::FStunWriter Writer(LibRtc::StunType::BindingRequest, LibRtc::MakeStunTransactionId());
        const auto& Request = Writer.Finish();
        bool bAnswered = false;
        const auto Guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int Status = 0;
        while (!bAnswered && std::chrono::steady_clock::now() < Guard)
        {
            if (waitpid(Pid, &Status, WNOHANG) == Pid)
            {
                Pid = -1;
                break;
            }
            send(Socket, Request.data(), Request.size(), 0);
            pollfd Poll{Socket, POLLIN, 0};
            uint8_t Buffer[1500];
            bAnswered = poll(&Poll, 1, 100) == 1 && recv(Socket, Buffer, sizeof(Buffer), 0) > 0;
        }
        close(Socket);
        return bAnswered;
    }

    void EndProcess()
    {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        TavTest::ReapChildProcess(Pid, 2000);
        Pid = -1;
    }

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

    TavTest::FPortBlock Block;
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
