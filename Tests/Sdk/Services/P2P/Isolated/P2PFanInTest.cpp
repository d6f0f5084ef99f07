/// \file Sixty-four players connecting to one host at the same moment through the exported P2P functions, on the
/// local test backend with the block-list check of the shipped configuration on the signalling types: every pair is
/// established both ways, within a bound generous enough for a loaded machine (the times are the fan-in benchmark's);
/// and again with a twentieth of the players' sends refused at random while they connect, with a relay at hand,
/// every pair ending on the direct path and every reliable packet arriving both ways.
/// Run in a network namespace with an address of its own (nftables refuses the sends there); outside one the players
/// meet on loopback and the lossy case is skipped. Its own process: the account-id registry is process-wide.
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Support/LogCapture.h"
#include "Support/MediaAddress.h"
#include "Support/OpenIdLogin.h"
#include "Support/P2PPlayerSupport.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"
#include "tav_connect.h"
#include "tav_p2p.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Wide;

constexpr int GuestCount = 64;

TAV_P2P_SocketId GameSocket()
{
    TAV_P2P_SocketId Id{};
    Id.ApiVersion = TAV_P2P_SOCKETID_API_LATEST;
    std::strncpy(Id.Name, "FanIn", sizeof(Id.Name));
    return Id;
}

// One platform with a product user logged in through Connect by OpenID, listening for requests (accepted) and
// counting the remote users established with.
struct FFanInPlayer
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TAV_ProductUserId User = nullptr;
    TAV_HP2P P2P = nullptr;
    std::set<TAV_ProductUserId> Established;
    // The network type each remote user was last established with.
    std::map<TAV_ProductUserId, TAV_ENetworkConnectionType> NetworkType;
    // The bytes of the packets received, by sender, in the order they came.
    std::map<TAV_ProductUserId, std::vector<uint8_t>> Received;
    // What a failure prints: requests seen, and closes by reason.
    int Requests = 0;
    std::map<TAV_EConnectionClosedReason, int> Closed;

    bool Start(const std::string& OpenId, const std::function<bool(const std::function<bool()>&)>& TickUntil)
    {
        Platform = MakeShared<TavTest::FBackendPlatform>(
            std::map<std::string, std::string>{{"OAuth", ""}, {"TAVAuth", ""}}, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        if (!Platform->Init(u"Sample Game", u"1.0", 0, &Options))
            return false;
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        User = TavTest::LogInOpenIdProductUser(reinterpret_cast<TAV_HConnect>(Platform->GetInterface<FConnectClient>()),
                                               OpenId, TickUntil);
        if (User == nullptr || Platform->GetP2PInterface() == nullptr)
            return false;
        P2P = reinterpret_cast<TAV_HP2P>(Platform->GetInterface<FP2PClient>());
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{1, User, nullptr};
        TAV_P2P_AddNotifyPeerConnectionRequest(
            P2P, &Request, this,
            [](const TAV_P2P_PeerConnectionRequestInfo* Info)
            {
                FFanInPlayer* Player = static_cast<FFanInPlayer*>(Info->ClientData);
                ++Player->Requests;
                const TAV_P2P_AcceptConnectionOptions Accept{1, Info->LocalUserId, Info->RemoteUserId, Info->SocketId};
                TAV_P2P_AcceptConnection(Player->P2P, &Accept);
            });
        const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Established{1, User, nullptr};
        TAV_P2P_AddNotifyPeerConnectionEstablished(P2P, &Established, this,
                                                   [](const TAV_P2P_PeerConnectionEstablishedInfo* Info)
                                                   {
                                                       FFanInPlayer* Player =
                                                           static_cast<FFanInPlayer*>(Info->ClientData);
                                                       Player->Established.insert(Info->RemoteUserId);
                                                       Player->NetworkType[Info->RemoteUserId] = Info->NetworkType;
                                                   });
        const TAV_P2P_AddNotifyPeerConnectionClosedOptions Closes{1, User, nullptr};
        TAV_P2P_AddNotifyPeerConnectionClosed(P2P, &Closes, this,
                                              [](const TAV_P2P_PeerConnectionClosedInfo* Info) {
                                                  ++static_cast<FFanInPlayer*>(Info->ClientData)->Closed[Info->Reason];
                                              });
        return true;
    }

    // A reliable packet of one byte; the first opens the connection (it waits in the queue until the connection is
    // up).
    TAV_EResult Send(const FFanInPlayer& To, uint8_t Byte = 7) const
    {
        return TavTest::SendP2PByte(P2P, User, To.User, GameSocket(), Byte);
    }
    void Receive() { TavTest::ReceiveP2PBytes(P2P, User, Received); }
};

class P2PFanInTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        const std::string Port = std::to_string(Backend().GetPort());
        // The guests take ephemeral ports, as each would on a machine of its own; the host keeps the default range.
        // Outside a namespace the players meet on loopback, which the library leaves out unless allowed.
        Config.Add(*Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[Messaging.Stomp]\nUrl=\"wss://127.0.0.1:" + Port +
                         "/stomp/ws\"\nBlocklistMessageTypeFilters=com.vaverazid.p2p.*\n[P2PClient]\n" +
                         (TavTest::MediaAddress().empty() ? "NetworkAddressAllowList=127.0.0.1\n" : "") +
                         "IceServers=turn:127.0.0.1:9\n"));
    }
    void TearDown() override
    {
        for (FFanInPlayer* Player : All)
        {
            if (Player->Platform)
                Player->Platform->Shutdown();
        }
        All.clear();
        Guests.clear();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        TavTest::NftDeleteTable("loss");
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Every platform ticked, then a millisecond's sleep, until Done or Seconds pass.
    bool TickAll(const std::function<bool()>& Done, double Seconds)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            for (FFanInPlayer* Player : All)
            {
                if (Player->Platform)
                    Player->Platform->Tick();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Done();
    }

    // The host and the guests, logged in, their messaging channels subscribed.
    void StartPlayers()
    {
        const std::string Tag = std::to_string(getpid());
        for (int Index = 0; Index <= GuestCount; ++Index)
        {
            FFanInPlayer* Player = &Host;
            if (Index > 0)
                Player = Guests.emplace_back(std::make_unique<FFanInPlayer>()).get();
            All.push_back(Player);
            if (Index > 0)
                Config.Add(u"[P2PClient]\nP2PMinPort=0\n");
            ASSERT_TRUE(Player->Start("openid-p2p-fanin-" + std::to_string(Index) + "-" + Tag,
                                      [this](const std::function<bool()>& Done) { return TickAll(Done, 30.0); }))
                << "player " << Index << " logged in";
        }
        // Signalling needs every player's messaging channel subscribed.
        ASSERT_TRUE(TickAll(
            [this]
            {
                for (const FFanInPlayer* Player : All)
                {
                    const auto Channel = Player->Platform->GetComponent<FStompMessaging>();
                    const auto Subscription =
                        Channel ? Channel->FindSubscription(FProductUserId{Player->User}) : nullptr;
                    if (!Subscription || Subscription->GetStatus() != EStompSubscriptionStatus::Subscribed)
                        return false;
                }
                return true;
            },
            30.0))
            << "every messaging channel subscribed";
    }

    // Every player asks for relay credentials, which the backend signs for Turn.
    void FetchRelayCredentials()
    {
        Backend().Control("POST", "/control/p2p/turn", "{\"secret\":\"" + Turn.GetSecret() + "\"}");
        for (FFanInPlayer* Player : All)
            Player->Platform->GetComponent<FP2PClient>()->RequestTurnCredentials(FProductUserId{Player->User});
        ASSERT_TRUE(TickAll(
            [this]
            {
                for (const FFanInPlayer* Player : All)
                {
                    const auto P2P = Player->Platform->GetComponent<FP2PClient>();
                    if (P2P->IsTurnRequestInFlight() || !P2P->HasValidTurnCredentials())
                        return false;
                }
                return true;
            },
            30.0))
            << "every player holds relay credentials";
    }

    // The guests established both ways with the host.
    int Connected() const
    {
        int Up = 0;
        for (const auto& Guest : Guests)
            Up += Host.Established.count(Guest->User) != 0 && Guest->Established.count(Host.User) != 0;
        return Up;
    }

    // Ticks until Done or Seconds pass; how many pairs were up every 5 s, so that a failure on a loaded machine can
    // be read without a rerun.
    std::string TickWithProgress(const std::function<bool()>& Done, double Seconds)
    {
        std::string Progress;
        const auto Start = std::chrono::steady_clock::now();
        auto Next = Start;
        TickAll(
            [&]
            {
                const bool bDone = Done();
                if (std::chrono::steady_clock::now() >= Next || bDone)
                {
                    const double At = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
                    Progress += " " + std::to_string(int(At)) + " s: " + std::to_string(Connected()) + ";";
                    Next += std::chrono::seconds(5);
                }
                return bDone;
            },
            Seconds);
        return Progress;
    }

    // What the host and the guests closed with, for a failure's message.
    std::string ClosedText() const
    {
        const auto Listed = [](const std::map<TAV_EConnectionClosedReason, int>& Closed)
        {
            std::string Out;
            for (const auto& [Reason, Count] : Closed)
                Out += " " + std::to_string(Count) + " for reason " + std::to_string(Reason) + ";";
            return Out.empty() ? std::string(" none;") : Out;
        };
        std::map<TAV_EConnectionClosedReason, int> GuestsClosed;
        for (const auto& Guest : Guests)
        {
            for (const auto& [Reason, Count] : Guest->Closed)
                GuestsClosed[Reason] += Count;
        }
        return " the host saw " + std::to_string(Host.Requests) + " requests and closed" + Listed(Host.Closed) +
               " the guests closed" + Listed(GuestsClosed);
    }

    // The teardown's lines bury why a pair failed: the warnings and errors of the run come first, each text once
    // with how many of the 65 players logged it.
    void PrintWarningsOnFailure()
    {
        if (!HasFailure())
            return;
        FLogRedirector::Get().FlushQueuedLines();
        std::map<std::string, int> Warnings;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if ((Line.Verbosity & 0x0F) <= uint8(EVerbosity::Warning))
                ++Warnings[Line.Category + ": " + TavTest::Narrow(FWideString(Line.Text.c_str()))];
        }
        for (const auto& [Text, Count] : Warnings)
            std::printf("warning x%d %s\n", Count, Text.c_str());
    }

    RtcTest::FTurnServer Turn;
    TavTest::FTestConfigStore Config{u"P2PFanInTest.ini"};
    FFanInPlayer Host;
    std::vector<std::unique_ptr<FFanInPlayer>> Guests;
    std::vector<FFanInPlayer*> All;
};

TEST_F(P2PFanInTest, SixtyFourPlayersConnectingToOneHostAtOnceAllConnect)
{
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& Guest : Guests)
        ASSERT_EQ(Guest->Send(Host), TAV_Success);
    const std::string Progress = TickWithProgress([this] { return Connected() == GuestCount; }, 60.0);
    EXPECT_EQ(Connected(), GuestCount) << "pairs established both ways; up after" << Progress << ClosedText();
    EXPECT_EQ(Host.Established.size(), size_t(GuestCount));
    PrintWarningsOnFailure();
}

// A twentieth of every player's sends is refused at random (as a host firewall's drop gives) while the 64 connect,
// each with its relay at hand: every pair is still established both ways, on the direct path (a refused check is
// one more to send again, not the end of its pair), and the ten reliable packets each guest queued before its
// connection, and the ten the host sends each guest once connected, all arrive, once and in order.
TEST_F(P2PFanInTest, SixtyFourPlayersWithATwentiethOfTheirSendsRefusedAllConnectAndDeliverEveryPacket)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    if (!TavTest::Nft("--version"))
        GTEST_SKIP() << "no nft (Debian's nftables) to refuse sends with";
    ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
    Config.Add(*Wide("[P2PClient]\nIceServers=" + Turn.Url() + "\n"));
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    FetchRelayCredentials();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TavTest::NftDropTable(
        "loss", "output", "ip saddr " + TavTest::MediaAddress() + " meta l4proto udp numgen random mod 100 '<' 5"));
    constexpr uint8_t Packets = 10;
    std::vector<uint8_t> Expected;
    for (uint8_t Byte = 0; Byte < Packets; ++Byte)
        Expected.push_back(Byte);
    for (const auto& Guest : Guests)
    {
        for (uint8_t Byte = 0; Byte < Packets; ++Byte)
            ASSERT_EQ(Guest->Send(Host, Byte), TAV_Success);
    }
    std::set<TAV_ProductUserId> Answered;
    const auto Delivered = [&]
    {
        int Complete = 0;
        Host.Receive();
        for (const auto& Guest : Guests)
        {
            Guest->Receive();
            // Once the host is established with a guest, it sends its own ten.
            if (Host.Established.count(Guest->User) != 0 && Answered.insert(Guest->User).second)
            {
                for (uint8_t Byte = 0; Byte < Packets; ++Byte)
                    EXPECT_EQ(Host.Send(*Guest, Byte), TAV_Success);
            }
            Complete += Host.Received[Guest->User].size() >= Packets && Guest->Received[Host.User].size() >= Packets;
        }
        return Complete == GuestCount;
    };
    // The pairs on the direct path both ways.
    const auto Direct = [&]
    {
        int Both = 0;
        for (const auto& Guest : Guests)
        {
            const auto AtHost = Host.NetworkType.find(Guest->User);
            const auto AtGuest = Guest->NetworkType.find(Host.User);
            Both += AtHost != Host.NetworkType.end() && AtHost->second == TAV_NCT_DirectConnection &&
                    AtGuest != Guest->NetworkType.end() && AtGuest->second == TAV_NCT_DirectConnection;
        }
        return Both;
    };
    const std::string Progress = TickWithProgress([&] { return Delivered() && Direct() == GuestCount; }, 90.0);
    const long Refused = TavTest::NftDeleteTable("loss");
    int Whole = 0;
    for (const auto& Guest : Guests)
        Whole += Host.Received[Guest->User] == Expected && Guest->Received[Host.User] == Expected;
    std::printf("%d of %d guests connected, %d directly, %d delivered every packet both ways; %ld sends refused\n",
                Connected(), GuestCount, Direct(), Whole, Refused);
    EXPECT_EQ(Connected(), GuestCount) << "pairs established both ways; up after" << Progress << ClosedText();
    EXPECT_EQ(Direct(), GuestCount) << "pairs on the direct path both ways";
    EXPECT_EQ(Whole, GuestCount) << "every reliable packet, once and in order";
    EXPECT_GT(Refused, 0);
    PrintWarningsOnFailure();
}
} // namespace
