/// \file The SSL module's root certificates are one set of objects in the store of every context, and the HTTP and
/// WebSocket threads verify chains against them at the same time, with nothing else between the two threads. Two
/// such threads, each with a context of its own, verify the trusted server's chain at once, each round in a fresh
/// process (a root is first used once per process): both accept it, and the ThreadSanitizer run (scripts/tsan.sh)
/// finds neither writing what the other reads.
#include "Net/Ssl/SslLayer.h"
#include "Tests/Support/LoopbackServers.h"
#include "Tests/Support/SelfProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const TestName = "SharedRoots.TwoThreadsVerifyAgainstTheSameRootsAtOnce";

// A TLS handshake with 127.0.0.1:Port through a context of the SSL module's, peer verification on: OpenSSL's verdict
// on the chain (X509_V_OK when it verified), -1 when the handshake failed.
long VerifiedHandshake(int Port)
{
    const FSslContextOptions Options;
    SSL_CTX* Context = FSslLayer::Get()->GetManager()->CreateSslContext(&Options);
    if (!Context)
        return -1;
    SSL_CTX_set_verify(Context, SSL_VERIFY_PEER, nullptr);
    long Verdict = -1;
    const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(uint16_t(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* Ssl = SSL_new(Context);
    if (Socket >= 0 && Ssl && connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
        SSL_set_fd(Ssl, Socket) == 1 && SSL_set1_host(Ssl, "127.0.0.1") == 1 && SSL_connect(Ssl) == 1)
        Verdict = SSL_get_verify_result(Ssl);
    SSL_free(Ssl);
    if (Socket >= 0)
        close(Socket);
    FSslLayer::Get()->GetManager()->FreeSslContext(Context);
    return Verdict;
}

// The child: both threads start their handshakes together.
void VerifyTwiceAtOnce(int Port)
{
    ASSERT_TRUE(FSslLayer::Get()->GetManager()->AcquireSsl());
    std::atomic<int> Ready{0};
    long Verdicts[2] = {-1, -1};
    std::vector<std::thread> Threads;
    for (long& Verdict : Verdicts)
        Threads.emplace_back(
            [&Ready, &Verdict, Port]
            {
                ++Ready;
                while (Ready.load() < 2)
                    std::this_thread::yield();
                Verdict = VerifiedHandshake(Port);
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Verdicts[0], X509_V_OK);
    EXPECT_EQ(Verdicts[1], X509_V_OK);
    FSslLayer::Get()->GetManager()->ReleaseSsl();
}
} // namespace

TEST(SharedRoots, TwoThreadsVerifyAgainstTheSameRootsAtOnce)
{
    if (const char* Port = std::getenv("TAV_SHARED_ROOTS_PORT"))
        return VerifyTwiceAtOnce(std::atoi(Port));
    TavTest::FTestPki Pki;
    ASSERT_TRUE(Pki.Make());
    TavTest::FServerProcess Https;
    ASSERT_TRUE(Https.Start({"/usr/bin/python3", TavTest::SourceDir() + "/Tests/Servers/https_server.py", "--listen",
                             Pki.File("server.pem") + "," + Pki.File("server.key") + "," + Pki.File("https.port")}));
    const int Port = TavTest::ReadPortFile(Pki.File("https.port"));
    ASSERT_GT(Port, 0);
    // The root alone, as the local backend's file holds it: no other root is compared with it while the store is read.
    setenv("SSL_CERT_FILE", Pki.File("ca.pem").c_str(), 1);
    // A round shows a race in about half its runs; eight leave it unseen in under 1 in 100.
    for (int Round = 0; Round < 8; ++Round)
    {
        const int Child = TavTest::StartSelf({std::string("--gtest_filter=") + TestName},
                                             {"TAV_SHARED_ROOTS_PORT=" + std::to_string(Port)});
        EXPECT_EQ(TavTest::WaitForExit(Child), 0) << "round " << Round;
    }
    Https.Stop();
    Pki.Remove();
}
