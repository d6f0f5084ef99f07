/// \file The AntiCheatClient interface through its exported functions, in a process of its own (the account-id
/// registry, the clock seam and the protection runtime are process-wide): client platforms whose runtime is the
/// test protection runtime (one state per platform), a server-mode platform for the client-server relay, and the
/// local backend's anti-cheat service for the peer-to-peer relay; the test carries the packets as the game would.
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"

#include "Core/Crypto/Sha256.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Text/Base64.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"
#include "Sdk/Services/AntiCheat/TestProtectionRuntimeLoader.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_anticheatclient.h"
#include "tav_anticheatserver.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Wide;
using FBytes = std::vector<uint8_t>;

std::atomic<double> GAntiCheatClientNow{5000.0};
double AntiCheatClientTestSeconds()
{
    return GAntiCheatClientNow.load();
}

const char* const KickSalt = "TestSalt1234";

struct FAction
{
    void* Peer;
    int32_t Action;
    int32_t Reason;
    std::string Details;
};

// What one player's five notifications delivered.
struct FClientEvents
{
    std::vector<FBytes> ToServer;
    std::vector<std::pair<void*, FBytes>> ToPeer;
    std::vector<FAction> Actions;
    std::vector<std::pair<void*, int32_t>> Statuses;
    std::vector<std::pair<int32_t, std::string>> Violations;

    static void OnServer(const TAV_AntiCheatClient_MessageToServerCallbackInfo* Info)
    {
        const auto* Bytes = static_cast<const uint8_t*>(Info->MessageData);
        static_cast<FClientEvents*>(Info->ClientData)
            ->ToServer.emplace_back(Bytes, Bytes + Info->MessageDataLengthBytes);
    }
    static void OnPeer(const TAV_AntiCheatClient_MessageToPeerCallbackInfo* Info)
    {
        const auto* Bytes = static_cast<const uint8_t*>(Info->MessageData);
        static_cast<FClientEvents*>(Info->ClientData)
            ->ToPeer.emplace_back(Info->PeerHandle, FBytes(Bytes, Bytes + Info->MessageDataLengthBytes));
    }
    static void OnAction(const TAV_AntiCheatClient_PeerActionRequiredCallbackInfo* Info)
    {
        static_cast<FClientEvents*>(Info->ClientData)
            ->Actions.push_back({Info->PeerHandle, Info->Action, Info->ActionReason, Info->Details});
    }
    static void OnStatus(const TAV_AntiCheatClient_PeerAuthStatusChangedCallbackInfo* Info)
    {
        static_cast<FClientEvents*>(Info->ClientData)->Statuses.emplace_back(Info->PeerHandle, Info->Status);
    }
    static void OnViolation(const TAV_AntiCheatClient_ClientIntegrityViolatedCallbackInfo* Info)
    {
        static_cast<FClientEvents*>(Info->ClientData)
            ->Violations.emplace_back(Info->ViolationType, Info->ViolationMessage);
    }
};

struct FServerSide
{
    std::vector<std::pair<void*, FBytes>> Packets;
    std::vector<std::pair<void*, int32_t>> Statuses;
    std::vector<FAction> Actions;
};

// CRC-32C, reflected, initial 0, no final XOR, over the packet with its CRC field as 0.
void AntiCheatClientTestReseal(FBytes& Packet)
{
    for (int At = 20; At < 24; ++At)
        Packet[size_t(At)] = 0;
    uint32_t Crc = 0;
    for (uint8_t Byte : Packet)
    {
        Crc ^= Byte;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0x82F63B78u & (0u - (Crc & 1u)));
    }
    std::memcpy(&Packet[20], &Crc, 4);
}

std::string ClientTestPeerHash(const std::string& UserId)
{
    TArray<uint8> Digest;
    HashSHA256(reinterpret_cast<const uint8*>(UserId.data()), int64(UserId.size()), Digest);
    return TavTest::Narrow(FBase64Codec::EncodeToWideString(Digest.GetData(), Digest.Num(), false));
}

std::string PythonKickId(const std::string& UserId)
{
    const std::string Command = "/usr/bin/python3 -c \"import hashlib; print(hashlib.sha256(('" + UserId + "' + '" +
                                KickSalt + "').encode('utf-16-le')).hexdigest().upper())\"";
    std::string Out;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Line[128] = {};
        if (std::fgets(Line, sizeof Line, Pipe))
            Out = Line;
        pclose(Pipe);
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r'))
        Out.pop_back();
    return Out;
}

// One client platform with its anti-cheat client, its product user logged in, and its runtime state's index.
struct FPlayer
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    TAV_HAntiCheatClient Handle = nullptr;
    FAntiCheatClient* Client = nullptr;
    FProductUserId User;
    std::string UserText;
    int32_t RuntimeIndex = 0;
    FClientEvents Events;
};

class AntiCheatClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        setenv("TAV_FLATBUFFERS_PYTHON_DIR", TAV_FLATBUFFERS_PYTHON_DIR, 1);
        TavTest::FTestBackend::Get();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        ASSERT_TRUE(Control.Load()) << dlerror();
        FPlatformClockSeam::SetForTesting(&AntiCheatClientTestSeconds, nullptr);
        // One RSA key signs every runtime's peer tokens; its modulus is the library's verification key.
        EVP_PKEY* Key = EVP_RSA_gen(2048);
        ASSERT_NE(Key, nullptr);
        BIO* Bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(Bio, Key, nullptr, nullptr, 0, nullptr, nullptr);
        char* Pem = nullptr;
        const long PemLength = BIO_get_mem_data(Bio, &Pem);
        SigningPem = std::string(Pem, size_t(PemLength));
        BIO_free(Bio);
        BIGNUM* N = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_RSA_N, &N), 1);
        uint8_t Modulus[256];
        BN_bn2binpad(N, Modulus, 256);
        BN_free(N);
        EVP_PKEY_free(Key);
        static const char Digits[] = "0123456789abcdef";
        for (uint8_t Byte : Modulus)
        {
            ModulusHex += Digits[Byte >> 4];
            ModulusHex += Digits[Byte & 15];
        }
    }
    static void TearDownTestSuite()
    {
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FProtectionRuntime::ResetEntryForTesting();
        Control.Unload();
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(*Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[AntiCheat]\nProtectionKey=" + std::string(64, '0') +
                         "\nPeerTokenKeyModulus=" + ModulusHex +
                         "\nPeerTokenKeyExponent=010001\nKickIdSalt=" + KickSalt + "\n"));
        Control.Reset();
        FProtectionRuntime::ResetEntryForTesting();
    }
    static void ShutDownOnTheRealClock(FVaveRazidPlatform& Made)
    {
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        Made.Shutdown();
        FPlatformClockSeam::SetForTesting(&AntiCheatClientTestSeconds, nullptr);
    }
    void TearDown() override
    {
        for (FPlayer* Player : {&One, &Two})
        {
            if (Player->Platform)
                ShutDownOnTheRealClock(*Player->Platform);
            Player->Platform.Reset();
        }
        if (Server)
            ShutDownOnTheRealClock(*Server);
        Server.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // A client platform whose runtime state is the next one; its user is logged in through Connect.
    void MakePlayer(FPlayer& Player, const std::string& UserText, int32_t Index)
    {
        Player.Platform =
            MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Player.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        Player.Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Player.UserText = UserText;
        Player.User = FProductUserId::FromString(Wide(UserText));
        Player.Platform->GetComponent<FConnectClient>()->SetLoginStateForTesting(
            Player.User, TOptionalValue<FConnectLoginState>(FConnectLoginState{u"pu-token-" + Wide(UserText), 1e12}));
        Player.Platform->RelayConnectLoginStatusChanged(Player.User, 0, 2);
        Player.Client = Player.Platform->GetComponent<FAntiCheatClient>().Get();
        Player.Handle = reinterpret_cast<TAV_HAntiCheatClient>(Player.Platform->GetInterface<FAntiCheatClient>());
        ASSERT_NE(Player.Handle, nullptr);
        Player.RuntimeIndex = Index;
    }
    static void BindPeerHandlers(FPlayer& Player)
    {
        const TAV_AntiCheatClient_AddNotifyMessageToPeerOptions Peer{1};
        const TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions Action{1};
        const TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions Status{1};
        ASSERT_NE(
            TAV_AntiCheatClient_AddNotifyMessageToPeer(Player.Handle, &Peer, &Player.Events, &FClientEvents::OnPeer),
            0u);
        ASSERT_NE(TAV_AntiCheatClient_AddNotifyPeerActionRequired(Player.Handle, &Action, &Player.Events,
                                                                  &FClientEvents::OnAction),
                  0u);
        ASSERT_NE(TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged(Player.Handle, &Status, &Player.Events,
                                                                     &FClientEvents::OnStatus),
                  0u);
    }
    static TAV_EResult Begin(FPlayer& Player, int32_t Mode, int32_t Version = 3)
    {
        const TAV_AntiCheatClient_BeginSessionOptions Options{Version, Player.User.Handle, Mode};
        return TAV_AntiCheatClient_BeginSession(Player.Handle, &Options);
    }
    static TAV_EResult RegisterPeer(FPlayer& Player, void* Peer, const FPlayer& Other, uint32_t Timeout = 120,
                                    int32_t Version = 3)
    {
        const TAV_AntiCheatClient_RegisterPeerOptions Options{
            Version, Peer, 0, 0, Timeout, "account-unused", nullptr, Other.User.Handle};
        return TAV_AntiCheatClient_RegisterPeer(Player.Handle, &Options);
    }
    // A token for Holder's runtime; NamedUser (when given) is the product user its "puidh" names instead. Its
    // expiry follows its issue time, so that two tokens issued at the same given time are the same bytes.
    static std::string TokenPayload(const FPlayer& Holder, int64_t IssuedAt, uint32_t Sequence,
                                    const char* NamedUser = nullptr)
    {
        const int64_t Issued = IssuedAt ? IssuedAt : FCalendarTime::UtcNow().ToUnixSeconds();
        return "{\"iat\":" + std::to_string(Issued) + ",\"exp\":" + std::to_string(Issued + 3600) +
               ",\"pid\":\"prod\",\"did\":\"dep\",\"puidh\":\"" +
               ClientTestPeerHash(NamedUser ? NamedUser : Holder.UserText) + "\",\"mn\":" + std::to_string(Sequence) +
               "}";
    }
    static void QueueToken(const FPlayer& Holder, int64_t IssuedAt, uint32_t Sequence, const char* NamedUser = nullptr)
    {
        Control.Select(Holder.RuntimeIndex);
        ASSERT_EQ(Control.SetSigningKeyPem(SigningPem.c_str()), 0);
        ASSERT_EQ(Control.QueuePeerToken(TokenPayload(Holder, IssuedAt, Sequence, NamedUser).c_str()), 0);
        Control.Select(0);
    }

    // One round: the clock moves by Step, every platform ticks, and the peer packets cross (through Alter first).
    void Round(double Step)
    {
        GAntiCheatClientNow.store(GAntiCheatClientNow.load() + Step);
        for (int32_t Index = 0; Index < 2; ++Index)
        {
            Control.Select(Index);
            Control.SetTimeMilliseconds(uint64_t(GAntiCheatClientNow.load() * 1000.0));
        }
        Control.Select(0);
        const size_t SeenOne = One.Events.ToPeer.size();
        const size_t SeenTwo = Two.Events.ToPeer.size();
        const size_t SeenClient = One.Events.ToServer.size();
        const size_t SeenServer = ServerEvents.Packets.size();
        for (FPlayer* Player : {&One, &Two})
        {
            if (Player->Platform)
                Player->Platform->Tick();
        }
        if (Server)
            Server->Tick();
        const auto Cross = [&](FPlayer& From, size_t Seen, FPlayer& To, void* AsPeer)
        {
            if (!To.Platform)
                return;
            for (size_t Index = Seen; Index < From.Events.ToPeer.size(); ++Index)
            {
                FBytes Packet = From.Events.ToPeer[Index].second;
                if (&From == &One && Alter && !Alter(Packet))
                    continue;
                const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions Options{1, AsPeer, uint32_t(Packet.size()),
                                                                                Packet.data()};
                TAV_AntiCheatClient_ReceiveMessageFromPeer(To.Handle, &Options);
            }
        };
        Cross(One, SeenOne, Two, PeerOne);
        Cross(Two, SeenTwo, One, PeerTwo);
        if (!Server)
            return;
        for (size_t Index = SeenClient; Index < One.Events.ToServer.size(); ++Index)
        {
            const FBytes& Packet = One.Events.ToServer[Index];
            const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Options{1, PeerOne, uint32_t(Packet.size()),
                                                                              Packet.data()};
            TAV_AntiCheatServer_ReceiveMessageFromClient(ServerHandle, &Options);
        }
        for (size_t Index = SeenServer; Index < ServerEvents.Packets.size(); ++Index)
        {
            const FBytes& Packet = ServerEvents.Packets[Index].second;
            const TAV_AntiCheatClient_ReceiveMessageFromServerOptions Options{1, uint32_t(Packet.size()),
                                                                              Packet.data()};
            TAV_AntiCheatClient_ReceiveMessageFromServer(One.Handle, &Options);
        }
    }
    bool Run(const std::function<bool()>& Done, double Step = 0.5)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Round(Step);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    static std::vector<int32_t> StatusesOf(const std::vector<std::pair<void*, int32_t>>& All, void* Handle)
    {
        std::vector<int32_t> Out;
        for (const auto& [Peer, Status] : All)
        {
            if (Peer == Handle)
                Out.push_back(Status);
        }
        return Out;
    }
    // Whether any anti-cheat line so far holds Text (the lines are kept: a wait may ask twice).
    bool Logged(const std::u16string& Text)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVAntiCheat"))
            SeenLines.push_back(std::move(Line));
        for (const std::u16string& Line : SeenLines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
    // Both players in a peer-to-peer session, registered with each other, tokens queued: authenticated both ways.
    void AuthenticatePeers(uint32_t FirstSequence = 1)
    {
        Backend().Control("PUT", "/control/anticheat/status", "{\"serverKick\":true}");
        MakePlayer(One, "puid-one", 0);
        MakePlayer(Two, "puid-two", 1);
        BindPeerHandlers(One);
        BindPeerHandlers(Two);
        ASSERT_EQ(Begin(One, 2), TAV_Success);
        ASSERT_EQ(Begin(Two, 2), TAV_Success);
        ASSERT_EQ(RegisterPeer(One, PeerTwo, Two), TAV_Success);
        ASSERT_EQ(RegisterPeer(Two, PeerOne, One), TAV_Success);
        // A token goes to the peers whose channel is idle: once the handshakes are done.
        for (int Step = 0; Step < 12; ++Step)
            Round(0.5);
        FirstTokenTime = FCalendarTime::UtcNow().ToUnixSeconds();
        QueueToken(One, FirstTokenTime, FirstSequence);
        QueueToken(Two, FirstTokenTime, FirstSequence);
        ASSERT_TRUE(Run(
            [&] {
                return !StatusesOf(One.Events.Statuses, PeerTwo).empty() &&
                       !StatusesOf(Two.Events.Statuses, PeerOne).empty();
            }));
    }

    static inline TavTest::FProtectionRuntimeControl Control;
    static inline std::string SigningPem;
    static inline std::string ModulusHex;
    void* const PeerOne = reinterpret_cast<void*>(uintptr_t(0x11));
    void* const PeerTwo = reinterpret_cast<void*>(uintptr_t(0x22));
    TavTest::FTestConfigStore Config{u"AntiCheatClientTest.ini"};
    FPlayer One;
    FPlayer Two;
    TSharedPointer<TavTest::FBackendPlatform> Server;
    TAV_HAntiCheatServer ServerHandle = nullptr;
    FServerSide ServerEvents;
    std::function<bool(FBytes&)> Alter;
    bool bAlterOneToTwo = false;
    std::vector<std::u16string> SeenLines;
    // The issue time (calendar seconds) of the tokens AuthenticatePeers queued.
    int64_t FirstTokenTime = 0;
};
} // namespace

TEST_F(AntiCheatClientTest, SessionOptionsHandlersAndTheRuntimesRefusal)
{
    MakePlayer(One, "puid-one", 0);
    const TAV_AntiCheatClient_EndSessionOptions End{1};
    EXPECT_EQ(TAV_AntiCheatClient_EndSession(One.Handle, &End), TAV_NotConfigured);
    EXPECT_TRUE(Logged(u"[AntiCheatClient] TAV_AntiCheatClient_EndSession: No session is active."));

    EXPECT_EQ(Begin(One, 1, 2), TAV_IncompatibleVersion);
    EXPECT_TRUE(Logged(u"expected range (3 to 3)"));
    EXPECT_EQ(Begin(One, 0), TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"Invalid parameter TAV_AntiCheatClient_BeginSessionOptions.Mode reason: must not be "
                       u"TAV_ACCM_Invalid"));
    EXPECT_EQ(Begin(One, 3), TAV_InvalidParameters);
    EXPECT_EQ(Begin(One, 1), TAV_NotConfigured) << "no MessageToServer handler";
    // Peer mode checks its three handlers in order.
    const TAV_AntiCheatClient_AddNotifyMessageToPeerOptions Peer{1};
    const TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions Status{1};
    ASSERT_NE(TAV_AntiCheatClient_AddNotifyMessageToPeer(One.Handle, &Peer, &One.Events, &FClientEvents::OnPeer), 0u);
    ASSERT_NE(
        TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged(One.Handle, &Status, &One.Events, &FClientEvents::OnStatus),
        0u);
    EXPECT_EQ(Begin(One, 2), TAV_NotConfigured);
    EXPECT_TRUE(Logged(u"No handler has been bound with AddNotifyPeerActionRequired."));

    const TAV_AntiCheatClient_AddNotifyMessageToServerOptions ToServer{1};
    const uint64 ServerId =
        TAV_AntiCheatClient_AddNotifyMessageToServer(One.Handle, &ToServer, &One.Events, &FClientEvents::OnServer);
    ASSERT_NE(ServerId, 0u);
    // A refused runtime session leaves none active: the game gets the runtime's code and may try again.
    Control.SetEntryResult(2, TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_EQ(Begin(One, 1), TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_EQ(One.Client->GetSessionStateForTesting(), FAntiCheatClientSession::None);
    Control.SetEntryResult(2, TAV_Success);
    EXPECT_EQ(Begin(One, 1), TAV_Success);
    EXPECT_EQ(Begin(One, 1), TAV_AlreadyConfigured);
    EXPECT_EQ(TAV_AntiCheatClient_EndSession(One.Handle, &End), TAV_Success);
    EXPECT_EQ(Begin(One, 1), TAV_Success) << "again after EndSession";
    EXPECT_NE(Control.CallLog().find("BeginSession 1\nEndSession\n"), std::string::npos);

    // An unknown user is refused before the runtime is asked.
    const TAV_AntiCheatClient_BeginSessionOptions Nobody{3, nullptr, 1};
    EXPECT_EQ(TAV_AntiCheatClient_EndSession(One.Handle, &End), TAV_Success);
    EXPECT_EQ(TAV_AntiCheatClient_BeginSession(One.Handle, &Nobody), TAV_InvalidUser);
    // The access token never reaches a log line.
    EXPECT_TRUE(Logged(u"[BeginSession-003] Mode: 1"));
    EXPECT_FALSE(Logged(u"pu-token"));

    TAV_AntiCheatClient_RemoveNotifyMessageToServer(One.Handle, 0);
    EXPECT_TRUE(Logged(u"Attempted to remove a handler with an invalid notification id."));
    TAV_AntiCheatClient_RemoveNotifyMessageToServer(One.Handle, ServerId + 1000);
    EXPECT_TRUE(Logged(u"Attempted to remove a handler that was not bound."));
}

TEST_F(AntiCheatClientTest, ViolationsArePolledWithRoomOrDeliveredOnePerTick)
{
    MakePlayer(One, "puid-one", 0);
    Control.QueueViolation(0, 4, "forbidden module xyz");
    Round(0.1);
    const TAV_AntiCheatClient_PollStatusOptions Small{1, 20};
    TAV_EAntiCheatClientViolationType Type = 0;
    char Message[64] = {};
    // Twenty characters need 21 bytes; too small a buffer keeps the violation for the next call.
    EXPECT_EQ(TAV_AntiCheatClient_PollStatus(One.Handle, &Small, &Type, Message), TAV_LimitExceeded);
    const TAV_AntiCheatClient_PollStatusOptions Room{1, 21};
    EXPECT_EQ(TAV_AntiCheatClient_PollStatus(One.Handle, &Room, &Type, Message), TAV_Success);
    EXPECT_EQ(Type, 4);
    EXPECT_STREQ(Message, "forbidden module xyz");
    EXPECT_EQ(TAV_AntiCheatClient_PollStatus(One.Handle, &Room, &Type, Message), TAV_NotFound);

    const TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions Options{1};
    ASSERT_NE(TAV_AntiCheatClient_AddNotifyClientIntegrityViolated(One.Handle, &Options, &One.Events,
                                                                   &FClientEvents::OnViolation),
              0u);
    EXPECT_EQ(TAV_AntiCheatClient_PollStatus(One.Handle, &Room, &Type, Message), TAV_InvalidRequest);
    Control.QueueViolation(0, 5, "first");
    Control.QueueViolation(0, 6, "second");
    Round(0.1);
    ASSERT_EQ(One.Events.Violations.size(), 1u) << "one per tick";
    EXPECT_EQ(One.Events.Violations[0], (std::pair<int32_t, std::string>{5, "first"}));
    Round(0.1);
    ASSERT_EQ(One.Events.Violations.size(), 2u);
    EXPECT_EQ(One.Events.Violations[1].second, "second");
}

TEST_F(AntiCheatClientTest, WithoutARuntimeThePlatformHasNoAntiCheatClient)
{
    Control.SetConnectResult(TAV_AntiCheat_ClientProtectionNotAvailable);
    auto Made =
        MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options)) << "the platform goes on";
    EXPECT_FALSE(Made->GetComponent<FAntiCheatClient>());
    EXPECT_TRUE(Logged(u"[AntiCheatClient] Anti-cheat client not available. Verify that the game was started using "
                       u"the anti-cheat bootstrapper if you intend to use it."));
    ShutDownOnTheRealClock(*Made);
}

TEST_F(AntiCheatClientTest, PeerRegistrationChecksItsOptions)
{
    MakePlayer(One, "puid-one", 0);
    MakePlayer(Two, "puid-two", 1);
    EXPECT_EQ(RegisterPeer(One, PeerTwo, Two), TAV_NotConfigured) << "no session";
    BindPeerHandlers(One);
    ASSERT_EQ(Begin(One, 2), TAV_Success);
    struct FCase
    {
        void* Peer;
        uint32_t Timeout;
        int32_t Version;
        TAV_EResult Expected;
    };
    const FCase Cases[] = {
        {TAV_ANTICHEATCLIENT_PEER_SELF, 60, 3, TAV_InvalidParameters},
        {PeerTwo, 39, 2, TAV_InvalidParameters},
        {PeerTwo, 121, 3, TAV_InvalidParameters},
        {nullptr, 60, 3, TAV_InvalidParameters},
        {PeerTwo, 40, 3, TAV_Success},
        {PeerTwo, 120, 3, TAV_AntiCheat_PeerAlreadyRegistered},
        {PeerOne, 60, 4, TAV_IncompatibleVersion},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(RegisterPeer(One, Case.Peer, Two, Case.Timeout, Case.Version), Case.Expected)
            << Case.Timeout << " " << Case.Version;
    EXPECT_TRUE(Logged(u"Invalid parameter range TAV_AntiCheatClient_RegisterPeerOptions.AuthenticationTimeout (39), "
                       u"expected (40) to (120) "));
    // The registration line names the peer's id and address only in part, as the server's does.
    const TAV_AntiCheatClient_RegisterPeerOptions WithAddress{
        3, reinterpret_cast<void*>(uintptr_t(0x77)), 0, 0, 60, "account-unused", "203.0.113.77", Two.User.Handle};
    EXPECT_EQ(TAV_AntiCheatClient_RegisterPeer(One.Handle, &WithAddress), TAV_Success);
    EXPECT_TRUE(Logged(u"AccountId: p...o, IpAddress: 203....77."));
    EXPECT_FALSE(Logged(u"puid-two"));
    EXPECT_FALSE(Logged(u"203.0.113.77"));
    // Version 1 has no time-out (120 applies) and names the peer by its account id.
    const TAV_AntiCheatClient_RegisterPeerOptions001 Old{1, PeerOne, 0, 0, "legacy-account", "not an address"};
    EXPECT_EQ(TAV_AntiCheatClient_RegisterPeer(One.Handle,
                                               reinterpret_cast<const TAV_AntiCheatClient_RegisterPeerOptions*>(&Old)),
              TAV_Success);
    EXPECT_TRUE(Logged(u"Invalid IpAddress: 'not an address'. Ignoring it."));

    const auto Unregister = [&](void* Peer)
    {
        const TAV_AntiCheatClient_UnregisterPeerOptions Options{1, Peer};
        return TAV_AntiCheatClient_UnregisterPeer(One.Handle, &Options);
    };
    EXPECT_EQ(Unregister(TAV_ANTICHEATCLIENT_PEER_SELF), TAV_InvalidParameters);
    EXPECT_EQ(Unregister(nullptr), TAV_InvalidParameters);
    EXPECT_EQ(Unregister(reinterpret_cast<void*>(uintptr_t(0x99))), TAV_AntiCheat_PeerNotFound);
    EXPECT_EQ(Unregister(PeerOne), TAV_Success);

    // Packets: unknown handle, the self handle, null data, and a 23-byte packet from a known peer.
    const uint8_t Bytes[300] = {};
    const auto Receive = [&](void* Peer, const void* Data, uint32_t Length)
    {
        const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions Options{1, Peer, Length, Data};
        return TAV_AntiCheatClient_ReceiveMessageFromPeer(One.Handle, &Options);
    };
    EXPECT_EQ(Receive(reinterpret_cast<void*>(uintptr_t(0x99)), Bytes, 30), TAV_AntiCheat_PeerNotFound);
    EXPECT_EQ(Receive(TAV_ANTICHEATCLIENT_PEER_SELF, Bytes, 30), TAV_AntiCheat_PeerNotFound);
    EXPECT_EQ(Receive(PeerTwo, nullptr, 30), TAV_InvalidParameters);
    EXPECT_EQ(Receive(PeerTwo, Bytes, 0), TAV_InvalidParameters);
    EXPECT_EQ(Receive(PeerTwo, Bytes, 23), TAV_Success);
    EXPECT_EQ(Receive(PeerTwo, Bytes, 300), TAV_Success) << "over-long: a bad message, not an error";
}

TEST_F(AntiCheatClientTest, ClientServerSessionAuthenticatesAtTheServer)
{
    MakePlayer(One, "puid-one", 0);
    Server = MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.IsServer = TAV_TRUE;
    ASSERT_TRUE(Server->Init(u"Sample Game", u"1.0", 0, &Options));
    Server->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    Server->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(
        FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    ServerHandle = reinterpret_cast<TAV_HAntiCheatServer>(Server->GetInterface<FAntiCheatServer>());
    ASSERT_NE(ServerHandle, nullptr);
    const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
    const TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions StatusOptions{1};
    TAV_AntiCheatServer_AddNotifyMessageToClient(
        ServerHandle, &MessageOptions, &ServerEvents,
        [](const TAV_AntiCheatServer_MessageToClientCallbackInfo* Info)
        {
            const auto* Bytes = static_cast<const uint8_t*>(Info->MessageData);
            static_cast<FServerSide*>(Info->ClientData)
                ->Packets.emplace_back(Info->ClientHandle, FBytes(Bytes, Bytes + Info->MessageDataLengthBytes));
        });
    TAV_AntiCheatServer_AddNotifyClientActionRequired(
        ServerHandle, &ActionOptions, &ServerEvents,
        [](const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo* Info)
        {
            static_cast<FServerSide*>(Info->ClientData)
                ->Actions.push_back({Info->ClientHandle, Info->Action, Info->ActionReason, Info->Details});
        });
    TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged(
        ServerHandle, &StatusOptions, &ServerEvents,
        [](const TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo* Info)
        { static_cast<FServerSide*>(Info->ClientData)->Statuses.emplace_back(Info->ClientHandle, Info->Status); });
    Backend().Control("PUT", "/control/anticheat/status", "{\"serverKick\":true}");
    const TAV_AntiCheatServer_BeginSessionOptions ServerSession{3, 30, "match-1", 0, nullptr};
    ASSERT_EQ(TAV_AntiCheatServer_BeginSession(ServerHandle, &ServerSession), TAV_Success);

    const TAV_AntiCheatClient_AddNotifyMessageToServerOptions ToServer{1};
    ASSERT_NE(
        TAV_AntiCheatClient_AddNotifyMessageToServer(One.Handle, &ToServer, &One.Events, &FClientEvents::OnServer), 0u);
    ASSERT_EQ(Begin(One, 1), TAV_Success);
    const TAV_AntiCheatServer_RegisterClientOptions Register{1, PeerOne, 0, 0, "puid-one", nullptr, nullptr};
    ASSERT_EQ(TAV_AntiCheatServer_RegisterClient(ServerHandle, &Register), TAV_Success);
    ASSERT_TRUE(Run([&] { return StatusesOf(ServerEvents.Statuses, PeerOne).size() == 2; }, 0.25));
    EXPECT_EQ(StatusesOf(ServerEvents.Statuses, PeerOne), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(ServerEvents.Actions.empty());

    // Corrupt bytes for the client go to the runtime, which refuses them; an oversized packet removes the client.
    const int32_t Rejected = Control.GetRejectedCount();
    FBytes Garbage(40, 0xA5);
    const TAV_AntiCheatClient_ReceiveMessageFromServerOptions Bad{1, uint32_t(Garbage.size()), Garbage.data()};
    EXPECT_EQ(TAV_AntiCheatClient_ReceiveMessageFromServer(One.Handle, &Bad), TAV_Success);
    EXPECT_EQ(Control.GetRejectedCount(), Rejected + 1);
    FBytes Oversized(600, 0);
    const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Big{1, PeerOne, uint32_t(Oversized.size()),
                                                                  Oversized.data()};
    TAV_AntiCheatServer_ReceiveMessageFromClient(ServerHandle, &Big);
    ASSERT_TRUE(Run([&] { return !ServerEvents.Actions.empty(); }, 0.25));
    EXPECT_EQ(ServerEvents.Actions[0].Peer, PeerOne);
    EXPECT_EQ(ServerEvents.Actions[0].Reason, 2);
}

TEST_F(AntiCheatClientTest, PeersAuthenticateEachOtherAndTheRelayTalksToTheBackend)
{
    AuthenticatePeers();
    EXPECT_EQ(StatusesOf(One.Events.Statuses, PeerTwo), (std::vector<int32_t>{2}));
    EXPECT_EQ(StatusesOf(Two.Events.Statuses, PeerOne), (std::vector<int32_t>{2}));
    EXPECT_TRUE(One.Events.Actions.empty());

    // The runtime's first message went out with an empty session and sequence 0; the backend's session id follows.
    ASSERT_TRUE(Run([&] { return TavTest::BackendRequestsOf(u"anticheat-message").size() >= 4; }));
    const auto Requests = TavTest::BackendRequestsOf(u"anticheat-message");
    ASSERT_FALSE(Requests.empty());
    const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/anticheat/client-messages", ""));
    const FJsonElementArray* List = Log.GetArray();
    ASSERT_TRUE(List && List->Num() >= 2);
    FWideString First;
    (*List)[0].GetMember(u"query").TryGetString(First);
    EXPECT_EQ(TavTest::Narrow(First), "playerName=&playerFlags=0&sessionId=&sn=0");
    // A message after the first answer carries its session id, and the sequence restarts with the session.
    bool bWithSession = false;
    for (const FJsonVariant& Entry : *List)
    {
        FWideString Query;
        Entry.GetMember(u"query").TryGetString(Query);
        const std::string Text = TavTest::Narrow(Query);
        bWithSession = bWithSession ||
                       (Text.find("sessionId=acs-") != std::string::npos && Text.find("&sn=0") != std::string::npos);
    }
    EXPECT_TRUE(bWithSession);
    EXPECT_EQ(One.Client->GetSessionStateForTesting(), FAntiCheatClientSession::Active);

    // A message shorter than 28 bytes from the runtime stops the session.
    const uint8_t Short[27] = {1, 0, 0, 0, 4, 0, 0, 0, 1};
    Control.Select(0);
    Control.SendFramedMessage(Short, sizeof Short);
    ASSERT_TRUE(Run([&] { return One.Client->GetSessionStateForTesting() == FAntiCheatClientSession::Stopped; }));
    const TAV_AntiCheatClient_EndSessionOptions End{1};
    EXPECT_EQ(TAV_AntiCheatClient_EndSession(One.Handle, &End), TAV_Success);
    EXPECT_EQ(One.Client->GetSessionStateForTesting(), FAntiCheatClientSession::None);
}

TEST_F(AntiCheatClientTest, ForgedReplayedAndOldTokensAreKickedWithTheirIds)
{
    AuthenticatePeers();
    // The clock held: the backend's answers take real time, and the peers' 120 s would pass meanwhile.
    ASSERT_TRUE(Run([&] { return One.Client->GetP2PClientForTesting().AreKicksEnabled(); }, 0.0));

    // Player two checks one's tokens: a forged one (a byte of it changed in transit, the packet resealed).
    Alter = [this](FBytes& Packet)
    {
        if (bAlterOneToTwo && Packet.size() > 60)
        {
            Packet[40] = Packet[40] == 'A' ? 'B' : 'A';
            AntiCheatClientTestReseal(Packet);
        }
        return true;
    };
    bAlterOneToTwo = true;
    QueueToken(One, 0, 2);
    ASSERT_TRUE(Run([&] { return !Two.Events.Actions.empty(); }));
    EXPECT_EQ(Two.Events.Actions[0].Peer, PeerOne);
    EXPECT_EQ(Two.Events.Actions[0].Details, "Untrusted client: Bad message");
    EXPECT_TRUE(Logged(u"reason: 1001"));
    bAlterOneToTwo = false;

    // The kick's id is the upper-case hex SHA-256 of the UTF-16LE user id and the salt.
    FWideString KickId;
    for (const FRecordedAnalyticsEvent& Event : Two.Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents())
    {
        if (Event.Name == FWideString(u"AntiCheatClientP2P.Kick"))
        {
            for (const FAnalyticsAttribute& Attribute : Event.Attributes)
            {
                if (Attribute.Name == FWideString(u"KickId"))
                    KickId = Attribute.Value;
            }
        }
    }
    EXPECT_EQ(TavTest::Narrow(KickId), PythonKickId("puid-one"));
}

TEST_F(AntiCheatClientTest, ReplayedAndOldTokensAreKicked)
{
    struct FCase
    {
        int64_t IssuedBefore; // seconds before the first tokens; 0: with them (with "mn" 0 or 1: a repeat)
        uint32_t Sequence;
        const char* NamedUser;
        const char16_t* Logged;
    };
    // "mn" 0 leaves the sequence check without a previous value: the repeat is still refused, as a token seen before.
    const FCase Cases[] = {{0, 1, nullptr, u"reason: 1006"},
                           {0, 0, nullptr, u"reason: 1006"},
                           {601, 2, nullptr, u"reason: 1003"},
                           {0, 2, "puid-three", u"reason: 1002"}};
    for (const FCase& Case : Cases)
    {
        AuthenticatePeers(Case.Sequence == 0 ? 0 : 1);
        ASSERT_TRUE(Run([&] { return One.Client->GetP2PClientForTesting().AreKicksEnabled(); }, 0.0));
        // Timed from the first tokens, not from the calendar now: a second boundary passed in between would make
        // the repeat a new token and the old one 600 s old, and the peer would time out instead.
        QueueToken(Two, FirstTokenTime - Case.IssuedBefore, Case.Sequence, Case.NamedUser);
        ASSERT_TRUE(Run([&] { return !One.Events.Actions.empty(); }));
        EXPECT_EQ(One.Events.Actions[0].Peer, PeerTwo);
        EXPECT_EQ(One.Events.Actions[0].Action, 1);
        EXPECT_EQ(One.Events.Actions[0].Reason, 2);
        EXPECT_EQ(One.Events.Actions[0].Details, "Untrusted client: Bad message");
        EXPECT_TRUE(Logged(Case.Logged));
        TearDown();
        SetUp();
        SeenLines.clear();
        One = FPlayer();
        Two = FPlayer();
    }
}

TEST_F(AntiCheatClientTest, KicksWaitWhileDisabledAndThePeerCountsAsAuthenticated)
{
    AuthenticatePeers();
    FAntiCheatP2PClient& P2P = One.Client->GetP2PClientForTesting();
    ASSERT_TRUE(Run([&] { return P2P.AreKicksEnabled(); }, 0.0));
    P2P.SetKicksEnabled(false);
    const size_t Statuses = One.Events.Statuses.size();
    P2P.QueueKickEvent(0x22, 5, u"Authentication timed out");
    P2P.QueueKickEvent(FAntiCheatP2PClient::SelfHandle, 9, u"Client is temporarily banned");
    EXPECT_TRUE(One.Events.Actions.empty());
    ASSERT_EQ(One.Events.Statuses.size(), Statuses + 1) << "the peer, not the local player";
    EXPECT_EQ(One.Events.Statuses.back(), (std::pair<void*, int32_t>{PeerTwo, 2}));
    EXPECT_TRUE(Logged(u"Kicks are disabled"));
    P2P.SetKicksEnabled(true);
    ASSERT_EQ(One.Events.Actions.size(), 2u);
    EXPECT_EQ(One.Events.Actions[0].Details, "Authentication timed out");
    EXPECT_EQ(One.Events.Actions[1].Peer, TAV_ANTICHEATCLIENT_PEER_SELF);
    EXPECT_EQ(One.Events.Actions[1].Reason, 9);
}

TEST_F(AntiCheatClientTest, BackendAnswersKickTheLocalPlayerDelayOrAreDropped)
{
    struct FCase
    {
        const char* Script;
        int32_t Reason; // 0: no kick
        const char* Details;
        FAntiCheatClientSession::EState State;
    };
    const FCase Cases[] = {
        {R"({"kind":3,"banValue":1})", 9, "Client is temporarily banned", FAntiCheatClientSession::Stopped},
        {R"({"kind":3,"banValue":0,"banText":"caught"})", 10, "caught", FAntiCheatClientSession::Stopped},
        {R"({"kind":4})", 7, "Client failed a run-time check", FAntiCheatClientSession::Stopped},
        {R"({"kind":2})", 2, "Corrupt or invalid backend message", FAntiCheatClientSession::Stopped},
        {R"({"kind":1,"retryAfterMs":900000})", 0, "", FAntiCheatClientSession::Active},
        {R"({"body":"0100000005"})", 0, "", FAntiCheatClientSession::Active},
        // The runtime's message is of type 5: the session stops before any post.
        {nullptr, 0, "", FAntiCheatClientSession::Stopped},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Script ? Case.Script : "type 5");
        Backend().Control("PUT", "/control/anticheat/status", "{\"serverKick\":true}");
        MakePlayer(One, "puid-one", 0);
        BindPeerHandlers(One);
        ASSERT_EQ(Begin(One, 2), TAV_Success);
        const auto Relayed = [&]
        {
            const FJsonVariant Log =
                TavTest::ParseWebJson(Backend().Control("GET", "/control/anticheat/client-messages", ""));
            return Log.GetArray() ? Log.GetArray()->Num() : 0;
        };
        // The initial and register messages are answered, then the runtime has a message of type 4 for the backend.
        ASSERT_TRUE(Run([&] { return Relayed() >= 2 && One.Client->GetP2PClientForTesting().AreKicksEnabled(); }));
        const uint8_t Body[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (!Case.Script)
        {
            Control.SendClientMessage(5, Body, sizeof Body);
            ASSERT_TRUE(
                Run([&] { return One.Client->GetSessionStateForTesting() == FAntiCheatClientSession::Stopped; }, 0.0));
            EXPECT_EQ(Relayed(), 2);
        }
        else
        {
            Backend().Control("POST", "/control/anticheat/script",
                              std::string("[") + std::string(Case.Script).substr(0, std::strlen(Case.Script) - 1) +
                                  ",\"route\":\"client\",\"type\":4}]");
            Control.SendClientMessage(4, Body, sizeof Body);
        }
        if (Case.Script && Case.Reason)
        {
            ASSERT_TRUE(Run([&] { return !One.Events.Actions.empty(); }, 0.0));
            EXPECT_EQ(One.Events.Actions[0].Peer, TAV_ANTICHEATCLIENT_PEER_SELF);
            EXPECT_EQ(One.Events.Actions[0].Reason, Case.Reason);
            EXPECT_EQ(One.Events.Actions[0].Details, Case.Details);
        }
        else if (Case.Script && std::strstr(Case.Script, "retryAfterMs"))
        {
            // The delay is capped at 600 s, and kicks are off until a later answer.
            ASSERT_TRUE(Run([&] { return !One.Client->GetP2PClientForTesting().AreKicksEnabled(); }, 0.0));
            EXPECT_NEAR(One.Client->GetNextAllowedSendTimeForTesting() - GAntiCheatClientNow.load(), 600.0, 1.0);
        }
        else if (Case.Script)
        {
            ASSERT_TRUE(Run([&] { return Logged(u"does not read as an anti-cheat answer"); }, 0.0));
        }
        EXPECT_EQ(One.Client->GetSessionStateForTesting(), Case.State);
        TearDown();
        SetUp();
        SeenLines.clear();
        One = FPlayer();
    }
}
