/// \file The AntiCheatServer interface through its exported functions, in a process of its own (the account-id
/// registry, the clock seam and the protection runtime are process-wide): a server-mode platform against the local
/// backend's anti-cheat service, and the test protection runtime as each protected client's end, the test carrying
/// the packets between them as the game's network would.
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "Sdk/Services/AntiCheat/TestProtectionRuntimeLoader.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_anticheatserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Wide;

// Simulated platform time in seconds, shared by the tests of this process and never turned back,
// since Round only adds to it. A test starts at whatever time the one before left, so checks
// compare differences, never absolute times.
std::atomic<double> GAntiCheatServerNow{1000.0};
double AntiCheatServerTestSeconds()
{
    return GAntiCheatServerNow.load();
}

using FBytes = std::vector<uint8_t>;

struct FAction
{
    void* Handle;
    int32_t Action;
    int32_t Reason;
    std::string Details;
};

// What the three notifications delivered, in order.
struct FServerEvents
{
    // Round uses the size of this list as its cursor for new packets, so entries are added and
    // never removed during a test. The other two lists may be cleared between cases.
    std::vector<std::pair<void*, FBytes>> Packets;
    std::vector<FAction> Actions;
    std::vector<std::pair<void*, int32_t>> Statuses;

    static void OnPacket(const TAV_AntiCheatServer_MessageToClientCallbackInfo* Info)
    {
        auto* Self = static_cast<FServerEvents*>(Info->ClientData);
        const auto* Bytes = static_cast<const uint8_t*>(Info->MessageData);
        // The bytes are copied because Round hands them to the runtime only after the tick that
        // raised this callback has returned.
        Self->Packets.emplace_back(Info->ClientHandle, FBytes(Bytes, Bytes + Info->MessageDataLengthBytes));
    }
    static void OnAction(const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo* Info)
    {
        static_cast<FServerEvents*>(Info->ClientData)
            ->Actions.push_back({Info->ClientHandle, Info->Action, Info->ActionReason, Info->Details});
    }
    static void OnStatus(const TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo* Info)
    {
        static_cast<FServerEvents*>(Info->ClientData)->Statuses.emplace_back(Info->ClientHandle, Info->Status);
    }
    // Keeps the order of arrival and drops other clients' entries. A client that went the whole
    // way gives {1, 2}.
    std::vector<int32_t> StatusesOf(void* Handle) const
    {
        std::vector<int32_t> Out;
        for (const auto& [Client, Status] : Statuses)
        {
            if (Client == Handle)
                Out.push_back(Status);
        }
        return Out;
    }
};

// The client end's packets for the server, as the runtime's MessageToServer callback hands them out.
std::vector<FBytes> GRuntimePackets;
// The packets go into a global queue, as this callback gets no fixture pointer from the test. So
// only one client end can be carried at a time, and SetUp must empty the queue between tests.
void OnRuntimePacket(const FProtectionCallbackData* Data)
{
    GRuntimePackets.emplace_back(Data->MessageData, Data->MessageData + Data->MessageLength);
}

// CRC-32C, reflected, initial 0, no final XOR: the anti-cheat packets' and frames' check.
uint32_t AntiCheatServerTestCrc(const FBytes& Bytes)
{
    uint32_t Crc = 0;
    for (uint8_t Byte : Bytes)
    {
        Crc ^= Byte;
        // One shift for each bit: 0u - (Crc & 1u) is all ones when the low bit is set and 0 when
        // not, so the polynomial is mixed in only then. For example, 1 becomes 0x82F63B78 and 2
        // becomes 1. From the initial 0, leading zero bytes leave the value at 0.
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0x82F63B78u & (0u - (Crc & 1u)));
    }
    return Crc;
}

// Made-up non-null values that point to no object: the library may compare a client handle but
// must not read through it. Round carries packets for this one only; what is sent to OtherClient
// is recorded and goes nowhere, which makes that client a silent one.
void* const ProtectedClient = reinterpret_cast<void*>(uintptr_t(0x1001));
void* const OtherClient = reinterpret_cast<void*>(uintptr_t(0x2002));

class AntiCheatServerTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // The backend decodes batches with flatc's Python output of the library's schemas.
        setenv("TAV_FLATBUFFERS_PYTHON_DIR", TAV_FLATBUFFERS_PYTHON_DIR, 1);
        TavTest::FTestBackend::Get();
        // The registry is process-wide, so it is created only if nothing has done so yet; the
        // short circuit keeps Create from running a second time.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        ASSERT_TRUE(Control.Load()) << dlerror();
        FPlatformClockSeam::SetForTesting(&AntiCheatServerTestSeconds, nullptr);
    }
    // Undoes the suite's set-up in reverse: the clock first, then the runtime's entry, and the
    // library last, so that no entry into it is still held when its code is unloaded.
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
        // The settings are added before the platform is built below. AllowedDomains names the
        // loopback address on which the local backend answers.
        Config.Add(
            *Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[AntiCheat]\nProtectionKey=" + std::string(64, '0') + "\n"));
        // The runtime's state, its entry and the packet queue outlive a fixture object, so
        // leftovers from the test before are dropped here, ahead of the new platform.
        Control.Reset();
        FProtectionRuntime::ResetEntryForTesting();
        GRuntimePackets.clear();
        Platform =
            MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The configuration state and the client credential are put in by hand, so a test begins
        // with the platform ready and its first backend traffic of interest is the anti-cheat
        // service's.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Platform->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
        // A plain pointer to a component of the platform, for looking at inner state. Handle is
        // the same interface as the C functions take it. Both are good only until TearDown resets
        // Platform.
        Server = Platform->GetComponent<FAntiCheatServer>().Get();
        Handle = reinterpret_cast<TAV_HAntiCheatServer>(Platform->GetInterface<FAntiCheatServer>());
        ASSERT_NE(Handle, nullptr);
    }
    // Shutdown waits for running tasks on the platform clock, which the test clock would hold still.
    static void ShutDownOnTheRealClock(FVaveRazidPlatform& Made)
    {
        // The test clock is put back afterwards because another platform may still be running on
        // it: the client-mode test shuts its own platform down while the fixture's is alive.
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        Made.Shutdown();
        FPlatformClockSeam::SetForTesting(&AntiCheatServerTestSeconds, nullptr);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so Platform may still be null.
    // The platform is shut down and released before the HTTP module is unloaded.
    void TearDown() override
    {
        if (Platform)
            ShutDownOnTheRealClock(*Platform);
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // Changes only what the backend will answer. The server learns of it with a later status
    // request, so a test that switches kicks in mid-session has to run rounds until the effect
    // shows.
    static void SetServerKick(bool bKick)
    {
        Backend().Control("PUT", "/control/anticheat/status", bKick ? "{\"serverKick\":true}" : "{}");
    }
    static void Script(const std::string& Json) { Backend().Control("POST", "/control/anticheat/script", Json); }

    // Events is the client data of these three callbacks and so must outlive the bindings. The
    // functions answer 0 when nothing was bound. A failed assertion leaves only this helper, not
    // the test that called it.
    void BindHandlers()
    {
        const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
        const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
        const TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions StatusOptions{1};
        ASSERT_NE(
            TAV_AntiCheatServer_AddNotifyMessageToClient(Handle, &MessageOptions, &Events, &FServerEvents::OnPacket),
            0u);
        ASSERT_NE(TAV_AntiCheatServer_AddNotifyClientActionRequired(Handle, &ActionOptions, &Events,
                                                                    &FServerEvents::OnAction),
                  0u);
        ASSERT_NE(TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged(Handle, &StatusOptions, &Events,
                                                                       &FServerEvents::OnStatus),
                  0u);
    }
    // Version 3 of the options, with no local user, as a server-mode platform requires. The
    // default of 10 s is the lowest time-out accepted, which keeps the number of rounds until a
    // registration times out small.
    TAV_EResult Begin(uint32_t Timeout = 10)
    {
        const TAV_AntiCheatServer_BeginSessionOptions Options{3, Timeout, "match-1", 0, nullptr};
        return TAV_AntiCheatServer_BeginSession(Handle, &Options);
    }
    // Binds the handlers and begins a session with kicks as given, once the first status answer is in.
    void StartSession(bool bKicks)
    {
        SetServerKick(bKicks);
        BindHandlers();
        ASSERT_EQ(Begin(), TAV_Success);
        // Enabled kicks can be seen on the server itself. Disabled ones look the same before and
        // after the answer, so that branch watches for the status request at the backend instead.
        // Steps of 0.01 s hold the simulated clock nearly still meanwhile: 100 rounds add just 1
        // s.
        if (bKicks)
            ASSERT_TRUE(Run([&] { return Server->AreKicksEnabled(); }, 0.01));
        else
            ASSERT_TRUE(Run([&] { return !TavTest::BackendRequestsOf(u"anticheat-status").empty(); }, 0.01));
    }
    // Type 0 is a protected client, which must authenticate through its runtime. Types 1 and 2,
    // used in the test of the call checks, are authenticated as soon as they are registered.
    TAV_EResult Register(void* Client, const char* Account, int32_t Type = 0, const char* Ip = nullptr)
    {
        const TAV_AntiCheatServer_RegisterClientOptions Options{1, Client, Type, 0, Account, Ip, nullptr};
        return TAV_AntiCheatServer_RegisterClient(Handle, &Options);
    }
    TAV_EResult Receive(void* Client, const FBytes& Bytes)
    {
        const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Options{1, Client, uint32_t(Bytes.size()),
                                                                          Bytes.data()};
        return TAV_AntiCheatServer_ReceiveMessageFromClient(Handle, &Options);
    }

    // The runtime as ProtectedClient's end: connected, in a client-server session.
    void ConnectRuntime()
    {
        // The platform's own anti-cheat client may have connected first: this client end is the latest state.
        ASSERT_EQ(Runtime.Connect({}), TAV_Success);
        Control.Select(-1);
        FProtectionSessionParams Params;
        Params.MessageToServer = &OnRuntimePacket;
        Params.AccessToken = "token";
        Params.AccessTokenLength = 5;
        const int32_t Dummy = 1;
        ASSERT_EQ(Runtime.BeginSession(&Dummy, &Params), TAV_Success);
    }

    // One round of the game's loop: the clock moves by Step, the platform ticks, and the packets cross.
    void Round(double Step, bool bCarry = true)
    {
        GAntiCheatServerNow.store(GAntiCheatServerNow.load() + Step);
        // The runtime keeps time in milliseconds and is moved along with the platform: 1000.25 s
        // becomes 1000250. Were only one of them moved, the two ends would disagree about
        // time-outs.
        Control.SetTimeMilliseconds(uint64_t(GAntiCheatServerNow.load() * 1000.0));
        // Taken right before the tick, so only packets sent during this tick are carried over.
        // Those of earlier rounds, with or without carrying, are not handed to the runtime again.
        const size_t Seen = Events.Packets.size();
        Platform->Tick();
        // Without carrying, the client end is silent: the server's packets stay in Events but
        // never reach the runtime, and the runtime is not pumped. To the server this looks like a
        // dead connection.
        if (!bCarry)
            return;
        for (size_t Index = Seen; Index < Events.Packets.size(); ++Index)
        {
            if (Events.Packets[Index].first != ProtectedClient)
                continue;
            const FBytes& Packet = Events.Packets[Index].second;
            const FProtectionReceiveMessageOptions Options{1, uint32_t(Packet.size()), Packet.data()};
            Runtime.ReceiveMessageFromServer(&Options);
        }
        Runtime.Pump();
        std::vector<FBytes> Packets;
        // The queue is taken over whole before the loop, which leaves it empty for the next round
        // and keeps the iteration apart from anything added to it meanwhile.
        Packets.swap(GRuntimePackets);
        // LastReceive holds the answer to the last packet only, and keeps its old value in a round
        // without packets.
        for (const FBytes& Packet : Packets)
            LastReceive = Receive(ProtectedClient, Packet);
    }
    // Rounds of 0.25 s (and a little real time for the backend) until Done or 20 s of real time.
    bool Run(const std::function<bool()>& Done, double Step = 0.25, bool bCarry = true)
    {
        // The limit counts real time while the rounds move simulated time. With at least 2 ms of
        // sleep there are at most 10,000 rounds, so the default step covers up to 2,500 simulated
        // seconds and a step of 5.0 up to 50,000.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Round(Step, bCarry);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Done is asked once more after the loop, so a predicate must stay true once it was true,
        // and one with side effects has them a further time.
        return Done();
    }
    // Registers ProtectedClient and carries its traffic until the backend authenticated it.
    void AuthenticateProtectedClient()
    {
        // The runtime is connected before the registration, so it is ready for the server's first
        // packet. The wait is for exactly two statuses, 1 and then 2, so older entries for this
        // client must have been cleared beforehand.
        ConnectRuntime();
        ASSERT_EQ(Register(ProtectedClient, "account-1"), TAV_Success);
        ASSERT_TRUE(Run([&] { return Events.StatusesOf(ProtectedClient).size() == 2; }));
    }
    // The backend's log of received batches, oldest first. Each entry holds parallel arrays, so
    // index 0 of ids, types and cookies describes the same message.
    FJsonVariant Batches() const
    {
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/anticheat/batches", ""));
    }

    // Static because the runtime library is loaded once for the suite; the members below are made
    // anew for each test.
    static inline TavTest::FProtectionRuntimeControl Control;
    TavTest::FTestConfigStore Config{u"AntiCheatServerTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FAntiCheatServer* Server = nullptr;
    TAV_HAntiCheatServer Handle = nullptr;
    // The bound callbacks write here through a raw pointer. TearDown releases the platform before
    // the members are destroyed, so no callback can arrive after this is gone.
    FServerEvents Events;
    FProtectionRuntime Runtime;
    TAV_EResult LastReceive = TAV_Success;
};

// Answers -1 when the array is missing, too short or holds no number at Index. As 0 is a real
// message id, a default of 0 would let a missing entry pass for the first message.
int64_t NumberAt(const FJsonVariant& Value, const char16_t* Member, int32 Index)
{
    const FJsonElementArray* Items = Value.GetMember(Member).GetArray();
    double Number = -1;
    if (Items && Index < Items->Num())
        (*Items)[Index].TryGetDouble(Number);
    return int64_t(Number);
}
} // namespace

TEST_F(AntiCheatServerTest, AProtectedClientGoesFromRegistrationToRemoteAuthentication)
{
    StartSession(false);
    AuthenticateProtectedClient();
    EXPECT_EQ(Events.StatusesOf(ProtectedClient), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(Events.Actions.empty());

    // The server speaks first: the channel's 24-byte handshake request, version 2, first|last|request, sequence 0.
    ASSERT_FALSE(Events.Packets.empty());
    const FBytes& First = Events.Packets.front().second;
    ASSERT_EQ(First.size(), 24u);
    // Bytes 0 and 1 are the version, low byte first. In byte 2, 0x0B has bits 0, 1 and 3 set, one
    // for each of the three flags.
    EXPECT_EQ(First[0], 0x02);
    EXPECT_EQ(First[1], 0x00);
    EXPECT_EQ(First[2], 0x0B);
    EXPECT_EQ(First[3], 0x00);
    // Bytes 12 to 19 are the 64-bit sequence number. The check value follows in bytes 20 to 23 and
    // is not compared here.
    for (int Index = 12; Index < 20; ++Index)
        EXPECT_EQ(First[size_t(Index)], 0) << Index;

    // The runtime got {5, 10, 0}, then the backend's 80-byte token payload, then the register answer's payload.
    const auto Received = Control.Received();
    ASSERT_GE(Received.size(), 3u);
    // Three 32-bit numbers, low byte first, which makes 12 bytes.
    EXPECT_EQ(Received[0], (FBytes{5, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Received[1].size(), 80u);
    // Bit 0 of the flags at offset 8 says that the payload carries a token. The token sits in
    // bytes 32 to 63, and the client has to send it back in its own messages, as the test of
    // malformed bytes shows.
    EXPECT_EQ(Received[1][8] & 1, 1);

    // Initial and register messages went out in batches: ids 0 and 1, types 11 and 13, the second with the cookie.
    const FJsonVariant Log = Batches();
    const FJsonElementArray* List = Log.GetArray();
    ASSERT_TRUE(List && List->Num() >= 2);
    EXPECT_EQ(NumberAt((*List)[0], u"ids", 0), 0);
    EXPECT_EQ(NumberAt((*List)[0], u"types", 0), 11);
    EXPECT_EQ(NumberAt((*List)[1], u"ids", 0), 1);
    EXPECT_EQ(NumberAt((*List)[1], u"types", 0), 13);
    FWideString Cookie;
    const FJsonElementArray* Cookies = (*List)[1].GetMember(u"cookies").GetArray();
    ASSERT_TRUE(Cookies && Cookies->Num() == 1 && (*Cookies)[0].TryGetString(Cookie));
    EXPECT_FALSE(Cookie.IsEmpty());
    // Nothing pending means that both messages were answered, so neither will be sent again.
    EXPECT_EQ(Server->GetPendingForTesting().Num(), 0);
}

TEST_F(AntiCheatServerTest, ProtectedMessagesCrossWithTheBuiltInKeyAndThenTheSessionKey)
{
    StartSession(false);
    AuthenticateProtectedClient();
    // A sealed message is 22 bytes longer than its text, so the buffer is sized for that and then
    // cut to what was written. Written starts at 0, so a call that fails without setting it leaves
    // Out empty.
    const auto Protect = [&](const std::string& Text, FBytes& Out)
    {
        Out.assign(Text.size() + 22, 0);
        const TAV_AntiCheatServer_ProtectMessageOptions Options{1, ProtectedClient, uint32_t(Text.size()), Text.data(),
                                                                uint32_t(Out.size())};
        uint32_t Written = 0;
        const TAV_EResult Result = TAV_AntiCheatServer_ProtectMessage(Handle, &Options, Out.data(), &Written);
        Out.resize(Written);
        return Result;
    };
    // The sealed size is room enough, as the text is 22 bytes shorter. A failure gives an empty
    // string, which then differs from the text the test expects.
    const auto RuntimeUnprotect = [&](const FBytes& In)
    {
        std::string Out(In.size(), '\0');
        const TavTestProtection_ProtectOptions Options{1, uint32_t(In.size()), In.data(), uint32_t(Out.size())};
        uint32_t Written = 0;
        const TAV_EResult Result = Runtime.UnprotectMessage(&Options, Out.data(), &Written);
        Out.resize(Result == TAV_Success ? Written : 0);
        return Out;
    };
    // Within the grace period the server still sends with the built-in key, which the runtime opens.
    FBytes Sealed;
    ASSERT_EQ(Protect("hello client", Sealed), TAV_Success);
    ASSERT_EQ(Sealed.size(), 12u + 22u);
    // The 22 extra bytes follow the 12 bytes of sealed text, and the sixth of them tells which key
    // was used: 0x00 for the built-in one, 0x01 for the session key. For the 11 bytes of "session
    // now" below, the same byte is at 11 + 5.
    EXPECT_EQ(Sealed[12 + 5], 0x00) << "built-in key";
    EXPECT_EQ(RuntimeUnprotect(Sealed), "hello client");

    // The runtime takes the session key the backend delivered; once it uses it, the server confirms and follows.
    const FJsonVariant Sessions = TavTest::ParseWebJson(Backend().Control("GET", "/control/anticheat/sessions", ""));
    const FJsonMemberMap* Object = Sessions.GetObject();
    ASSERT_TRUE(Object && Object->Num() == 1);
    FWideString KeyHex;
    // The test does not know the name under which the backend files the session, so it takes the
    // only entry there is; the assertion above makes sure there is just one.
    for (const auto& Entry : *Object)
        Entry.Value.GetMember(u"key").TryGetString(KeyHex);
    TArray<uint8> Key;
    ASSERT_TRUE(FAntiCheatSettings::HexToBytes(KeyHex, Key));
    // SetSessionKey gets a bare pointer without a length, so the size has to be right before the
    // call.
    ASSERT_EQ(Key.Num(), 16);
    Control.SetSessionKey(Key.GetData());
    const std::string Text = "hello server";
    FBytes FromClient(Text.size() + 22);
    const TavTestProtection_ProtectOptions ClientOptions{1, uint32_t(Text.size()), Text.data(),
                                                         uint32_t(FromClient.size())};
    uint32_t Written = 0;
    ASSERT_EQ(Runtime.ProtectMessage(&ClientOptions, FromClient.data(), &Written), TAV_Success);
    std::string Opened(FromClient.size(), '\0');
    const TAV_AntiCheatServer_UnprotectMessageOptions Options{1, ProtectedClient, Written, FromClient.data(),
                                                              uint32_t(Opened.size())};
    uint32_t OpenedLength = 0;
    // This call is the turning point: the server has now opened a message sealed with the session
    // key. Only after it may Protect be expected to mark its output 0x01, so the order of these
    // steps must stay.
    ASSERT_EQ(TAV_AntiCheatServer_UnprotectMessage(Handle, &Options, Opened.data(), &OpenedLength), TAV_Success);
    EXPECT_EQ(Opened.substr(0, OpenedLength), Text);
    ASSERT_EQ(Protect("session now", Sealed), TAV_Success);
    EXPECT_EQ(Sealed[11 + 5], 0x01) << "session key once the client was seen using it";
    EXPECT_EQ(RuntimeUnprotect(Sealed), "session now");

    // An unknown client is an invalid user.
    const TAV_AntiCheatServer_ProtectMessageOptions Unknown{1, OtherClient, 4, "abcd", 64};
    uint8_t Out[64];
    uint32_t OutLength = 0;
    EXPECT_EQ(TAV_AntiCheatServer_ProtectMessage(Handle, &Unknown, Out, &OutLength), TAV_InvalidUser);
    const TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions LengthOptions{1, 10};
    uint32_t Length = 0;
    EXPECT_EQ(TAV_AntiCheatServer_GetProtectMessageOutputLength(Handle, &LengthOptions, &Length), TAV_Success);
    EXPECT_EQ(Length, 32u);
}

TEST_F(AntiCheatServerTest, ASilentClientTimesOutAndSilenceIsForgivenOnlyWhileItsNetworkIsInactive)
{
    // Kicks must be enabled for this test, since with kicks disabled a time-out reports the client
    // as authenticated and no action arrives.
    StartSession(true);
    ASSERT_EQ(Register(OtherClient, "account-silent"), TAV_Success);
    ASSERT_TRUE(Run([&] { return !Events.Actions.empty(); }, 1.0, false));
    EXPECT_EQ(Events.Actions[0].Handle, OtherClient);
    EXPECT_EQ(Events.Actions[0].Action, 1);
    EXPECT_EQ(Events.Actions[0].Reason, 3);
    EXPECT_EQ(Events.Actions[0].Details, "Authentication timed out (1/2)");
    // The client never sent anything, so not even the first status, 1, was reported before its
    // removal.
    EXPECT_TRUE(Events.StatusesOf(OtherClient).empty());

    AuthenticateProtectedClient();
    const TAV_AntiCheatServer_SetClientNetworkStateOptions Inactive{1, ProtectedClient, 0};
    ASSERT_EQ(TAV_AntiCheatServer_SetClientNetworkState(Handle, &Inactive), TAV_Success);
    // The removal of OtherClient is already in the list, so later checks compare with this count
    // and not with an empty list.
    const size_t Before = Events.Actions.size();
    // 60 rounds of 5 s make 300 s, more than three times the 90 s of silence that the end of this
    // test expects to be tolerated on an active network.
    for (int Step = 0; Step < 60; ++Step)
        Round(5.0, false);
    EXPECT_EQ(Events.Actions.size(), Before) << "300 s of silence while the network is inactive";
    const TAV_AntiCheatServer_SetClientNetworkStateOptions Active{1, ProtectedClient, 1};
    ASSERT_EQ(TAV_AntiCheatServer_SetClientNetworkState(Handle, &Active), TAV_Success);
    const double Resumed = GAntiCheatServerNow.load();
    ASSERT_TRUE(Run([&] { return Events.Actions.size() > Before; }, 1.0, false));
    EXPECT_EQ(Events.Actions.back().Reason, 5);
    EXPECT_EQ(Events.Actions.back().Details, "Heartbeat timed out");
    // The pause moved the deadline: the removal needed a full heartbeat time-out after the network came back.
    EXPECT_GE(GAntiCheatServerNow.load() - Resumed, 90.0);
}

TEST_F(AntiCheatServerTest, PacketLossBansTheAccountLocallyAndARegistrationMeetsTheCooldown)
{
    StartSession(true);
    AuthenticateProtectedClient();
    // Keep the channel busy with a duplicate of a delivered packet: activity, but no complete message.
    Control.SendClientMessage(20, nullptr, 0);
    Runtime.Pump();
    FBytes Data;
    std::vector<FBytes> Packets;
    Packets.swap(GRuntimePackets);
    for (const FBytes& Packet : Packets)
    {
        // A packet of 24 bytes is a bare channel header. Anything longer has data behind it and
        // can serve as the pattern for the forged fragment. The packets are still delivered, so
        // the forgery is based on one the server has seen.
        if (Packet.size() > 24)
            Data = Packet;
        Receive(ProtectedClient, Packet);
    }
    ASSERT_FALSE(Data.empty());
    // A middle fragment five ahead: the channel holds it, so the packet counts as activity but completes nothing.
    FBytes Gap = Data;
    // Clearing the flags takes away both first and last, which makes this a middle fragment. If
    // Data had sequence 2, the copy gets 7 and the channel goes on waiting for the ones between.
    Gap[2] = Gap[3] = 0;
    uint64_t Sequence = 0;
    std::memcpy(&Sequence, Gap.data() + 12, 8);
    Sequence += 5;
    std::memcpy(Gap.data() + 12, &Sequence, 8);
    // The check covers the whole packet with its own field set to zero. So the field is cleared,
    // then the value computed, then stored; in another order the packet would fail as corrupt and
    // not count as activity.
    std::memset(Gap.data() + 20, 0, 4);
    const uint32_t GapCrc = AntiCheatServerTestCrc(Gap);
    std::memcpy(Gap.data() + 20, &GapCrc, 4);
    // Sending the fragment before each round shows the server an active client that never
    // completes a message. Without it the client would be merely silent and be removed for its
    // heartbeat, reason 5, rather than for packet loss, reason 8.
    ASSERT_TRUE(Run(
        [&]
        {
            EXPECT_EQ(Receive(ProtectedClient, Gap), TAV_Success);
            return !Events.Actions.empty();
        },
        5.0, false));
    EXPECT_EQ(Events.Actions[0].Reason, 8);
    EXPECT_EQ(Events.Actions[0].Details, "Excessive packet loss");

    const TAV_AntiCheatServer_UnregisterClientOptions Unregister{1, ProtectedClient};
    ASSERT_EQ(TAV_AntiCheatServer_UnregisterClient(Handle, &Unregister), TAV_Success);
    Round(60.0, false);
    // A different handle with the same account: the ban belongs to the account, so unregistering
    // the first client does not lift it.
    ASSERT_EQ(Register(OtherClient, "account-1"), TAV_Success);
    ASSERT_TRUE(Run([&] { return Events.Actions.size() == 2; }, 0.25, false));
    EXPECT_EQ(Events.Actions[1].Handle, OtherClient);
    EXPECT_EQ(Events.Actions[1].Reason, 8);
    // 900 s from the ban, less the minute or so since: 13 or 14 whole minutes and the seconds.
    EXPECT_TRUE(std::regex_match(
        Events.Actions[1].Details,
        std::regex("Temporary cooldown in effect for client, expires in 1[34] minutes [0-9]{1,2} seconds")))
        << Events.Actions[1].Details;
}

TEST_F(AntiCheatServerTest, RemovalsWhileKicksAreDisabledReportTheClientAuthenticatedUntilKicksReturn)
{
    StartSession(false);
    ASSERT_EQ(Register(OtherClient, "account-2"), TAV_Success);
    // OtherClient has no runtime behind it and never answers, yet it reaches status 2: the
    // time-out ran while kicks were disabled, so the removal was held back.
    ASSERT_TRUE(Run([&] { return Events.StatusesOf(OtherClient).size() == 2; }, 1.0, false));
    EXPECT_EQ(Events.StatusesOf(OtherClient), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(Events.Actions.empty());
    SetServerKick(true);
    // The held-back removal comes out once a status answer has turned kicks on, with the reason
    // and text of the time-out that caused it.
    ASSERT_TRUE(Run([&] { return !Events.Actions.empty(); }, 1.0, false));
    ASSERT_EQ(Events.Actions.size(), 1u);
    EXPECT_EQ(Events.Actions[0].Reason, 3);
    EXPECT_EQ(Events.Actions[0].Details, "Authentication timed out (1/2)");
    for (int Step = 0; Step < 40; ++Step)
        Round(1.0, false);
    EXPECT_EQ(Events.Actions.size(), 1u) << "a deferred removal is delivered once";
}

TEST_F(AntiCheatServerTest, TheRelayBacksOffResendsUnansweredMessagesAndKeepsItsIdsInOrder)
{
    // The initial message is first left unanswered, then answered "service unavailable" with a 900,000 ms wait.
    Script("[{\"type\":11,\"omit\":true},{\"type\":11,\"kind\":1,\"retryAfterMs\":900000}]");
    StartSession(false);
    ConnectRuntime();
    ASSERT_EQ(Register(ProtectedClient, "account-3"), TAV_Success);
    ASSERT_TRUE(Run([&] { return Server->GetBackoffEndForTesting() > GAntiCheatServerNow.load() + 1.0; }, 0.5));
    // The backend asked for 900 s, but the wait is about 600 s, so the relay limits what it
    // accepts. The tolerance allows 569 to 631 s.
    EXPECT_NEAR(Server->GetBackoffEndForTesting() - GAntiCheatServerNow.load(), 600.0, 31.0);
    // The backend never answered within the register time-out: the client is reported authenticated anyway.
    EXPECT_EQ(Events.StatusesOf(ProtectedClient), (std::vector<int32_t>{1, 2}));
    // After the back-off the same message goes out a third time; the register message follows.
    FJsonVariant Log;
    const FJsonElementArray* List = nullptr;
    // With 5 s a round, the 600 s of back-off pass in about 120 rounds. List points into Log, so
    // it is fetched again after each assignment, and both live outside the lambda because the
    // checks below still read them.
    ASSERT_TRUE(Run(
        [&]
        {
            Log = Batches();
            List = Log.GetArray();
            return List && List->Num() >= 4;
        },
        5.0));
    // Three sendings of one message: the first, the repeat after no answer, and the one after the
    // back-off. A repeat keeps its id, and id 1 has to wait until id 0 is answered.
    for (int32 Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(NumberAt((*List)[Index], u"ids", 0), 0) << Index;
        EXPECT_EQ(NumberAt((*List)[Index], u"types", 0), 11) << Index;
    }
    EXPECT_EQ(NumberAt((*List)[3], u"ids", 0), 1);
}

TEST_F(AntiCheatServerTest, MalformedClientBytesRemoveTheClientWithTheirOwnDetails)
{
    StartSession(true);
    const FBytes Oversized(513, 0x42);
    ASSERT_EQ(Register(OtherClient, "account-4"), TAV_Success);
    // Bad content answers TAV_InvalidRequest and leads to the client's removal in a later round.
    // The three calls after it have bad arguments, each wrong in one way only, and answer
    // TAV_InvalidParameters.
    EXPECT_EQ(Receive(OtherClient, Oversized), TAV_InvalidRequest);
    const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Empty{1, OtherClient, 0, Oversized.data()};
    EXPECT_EQ(TAV_AntiCheatServer_ReceiveMessageFromClient(Handle, &Empty), TAV_InvalidParameters);
    const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Null{1, OtherClient, 4, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_ReceiveMessageFromClient(Handle, &Null), TAV_InvalidParameters);
    const TAV_AntiCheatServer_ReceiveMessageFromClientOptions Unknown{1, ProtectedClient, 4, Oversized.data()};
    EXPECT_EQ(TAV_AntiCheatServer_ReceiveMessageFromClient(Handle, &Unknown), TAV_InvalidParameters);
    ASSERT_TRUE(Run([&] { return !Events.Actions.empty(); }, 1.0, false));
    EXPECT_EQ(Events.Actions[0].Reason, 2);
    EXPECT_EQ(Events.Actions[0].Details, "Corrupt or invalid backend message - message too large");

    // Frames from an authenticated client, one fresh client each: what each check names.
    struct FCase
    {
        const char* Name;
        std::function<void(const FBytes& Token)> Send;
        bool bCorruptFrameCrc;
        const char* Details;
    };
    const auto Message = [](uint32_t Type, uint32_t Sequence, const FBytes& Token)
    {
        // A well-formed payload of 64 zeroed bytes: version word 1, the type, flags with the token
        // bit, the sequence, and the token at bytes 32 to 63. The cases start from this and spoil
        // one thing. The minimum keeps a short token from being read past its end.
        FBytes Payload(64);
        const uint32_t Head[4] = {1, Type, 1, Sequence};
        std::memcpy(Payload.data(), Head, sizeof Head);
        std::memcpy(Payload.data() + 32, Token.data(), std::min<size_t>(32, Token.size()));
        return Payload;
    };
    const auto SendFramed = [&](const FBytes& Payload)
    { Control.SendFramedMessage(Payload.empty() ? nullptr : Payload.data(), uint32_t(Payload.size())); };
    // The runtime sends the next message (sequence 102 after its initial and register messages) in its own frame.
    const std::vector<FCase> Cases = {
        {"bad frame CRC", [&](const FBytes& Token) { SendFramed(Message(20, 102, Token)); }, true,
         "Corrupt or invalid backend message - corrupted data"},
        {"frame of 12 bytes", [&](const FBytes&) { SendFramed({}); }, false,
         "Corrupt or invalid backend message - corrupted data"},
        {"payload of 8 bytes", [&](const FBytes&) { SendFramed(FBytes(8, 1)); }, false,
         "Corrupt or invalid backend message - internal data corruption"},
        {"skipped sequence", [&](const FBytes& Token) { SendFramed(Message(20, 103, Token)); }, false,
         "Corrupt or invalid backend message - internal data corruption"},
        {"wrong token",
         [&](const FBytes& Token)
         {
             FBytes Forged = Token;
             // Flipping all bits of a byte changes it whatever its value, so the forged token can
             // never equal the real one by chance.
             Forged[0] ^= 0xFF;
             SendFramed(Message(20, 102, Forged));
         },
         false, "Corrupt or invalid backend message - token mismatch"},
        {"flags without the token bit",
         [&](const FBytes& Token)
         {
             FBytes Payload = Message(20, 102, Token);
             Payload[8] = 0;
             SendFramed(Payload);
         },
         false, "Corrupt or invalid backend message - internal data corruption"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The result is ignored because in the first case no ProtectedClient is registered yet.
        // The session itself goes on through the cases; only the client and its runtime are new.
        const TAV_AntiCheatServer_UnregisterClientOptions Unregister{1, ProtectedClient};
        TAV_AntiCheatServer_UnregisterClient(Handle, &Unregister);
        Control.Reset();
        FProtectionRuntime::ResetEntryForTesting();
        Runtime = FProtectionRuntime();
        // AuthenticateProtectedClient waits for exactly two statuses and the checks read
        // Actions[0], so entries from the case before would spoil both.
        Events.Statuses.clear();
        Events.Actions.clear();
        Backend().Clear();
        // Set again after the backend was cleared: with kicks disabled the removal that each case
        // waits for would be held back.
        SetServerKick(true);
        AuthenticateProtectedClient();
        const auto Received = Control.Received();
        ASSERT_GE(Received.size(), 2u);
        FBytes Token(Received[1].begin() + 32, Received[1].begin() + 64);
        Case.Send(Token);
        // Done by hand because Round would deliver the packets intact; the change has to be made
        // between the runtime handing them out and the server receiving them.
        if (Case.bCorruptFrameCrc)
        {
            // The channel packet stays whole; only the frame inside it is spoiled.
            Runtime.Pump();
            std::vector<FBytes> Packets;
            Packets.swap(GRuntimePackets);
            for (FBytes& Packet : Packets)
            {
                // 24 bytes of channel header and 12 of frame header: only a longer packet holds a
                // frame with a payload.
                if (Packet.size() > 24 + 12)
                {
                    // Offset 8 within the frame, byte 32 of the packet, belongs to the frame's own
                    // check. The channel's check is then computed afresh, or the packet would be
                    // refused one layer earlier and the frame never looked at.
                    Packet[24 + 8] ^= 0x5A;
                    std::memset(Packet.data() + 20, 0, 4);
                    const uint32_t Crc = AntiCheatServerTestCrc(Packet);
                    std::memcpy(Packet.data() + 20, &Crc, 4);
                }
                LastReceive = Receive(ProtectedClient, Packet);
            }
        }
        ASSERT_TRUE(Run([&] { return !Events.Actions.empty(); }, 0.25));
        EXPECT_EQ(Events.Actions[0].Reason, 2);
        EXPECT_EQ(Events.Actions[0].Details, Case.Details);
        EXPECT_EQ(LastReceive, TAV_InvalidRequest);
    }
}

TEST_F(AntiCheatServerTest, TheCallsCheckVersionsThreadsSessionsAndHandles)
{
    const TAV_AntiCheatServer_EndSessionOptions End{1};
    EXPECT_EQ(TAV_AntiCheatServer_EndSession(Handle, &End), TAV_NotConfigured);
    EXPECT_EQ(Register(ProtectedClient, "account-5"), TAV_NotConfigured);
    // Both required handlers must be bound; the status handler is not required.
    const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
    const uint64_t MessageId =
        TAV_AntiCheatServer_AddNotifyMessageToClient(Handle, &MessageOptions, &Events, &FServerEvents::OnPacket);
    EXPECT_EQ(Begin(), TAV_NotConfigured);
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions BadVersion{2};
    // A wrong version answers id 0 and binds nothing, so the action handler is bound again below
    // with the right one.
    EXPECT_EQ(TAV_AntiCheatServer_AddNotifyClientActionRequired(Handle, &BadVersion, &Events, &FServerEvents::OnAction),
              0u);
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
    EXPECT_NE(
        TAV_AntiCheatServer_AddNotifyClientActionRequired(Handle, &ActionOptions, &Events, &FServerEvents::OnAction),
        0u);
    // The values just outside the accepted range of 10 to 120 s. The range is checked only now
    // that both handlers are bound, so the missing-handler answer cannot hide it.
    for (const uint32_t Timeout : {9u, 121u})
        EXPECT_EQ(Begin(Timeout), TAV_InvalidParameters) << Timeout;
    const TAV_AntiCheatServer_BeginSessionOptions WithUser{3, 10, nullptr, 0,
                                                           FProductUserId::FromString(u"someone").Handle};
    EXPECT_EQ(TAV_AntiCheatServer_BeginSession(Handle, &WithUser), TAV_InvalidParameters);
    const TAV_AntiCheatServer_BeginSessionOptions OldVersion{2, 10, nullptr, 0, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_BeginSession(Handle, &OldVersion), TAV_IncompatibleVersion);
    TAV_EResult FromThread = TAV_Success;
    // Joined at once, so FromThread is written before it is read. The refused call must not leave
    // a session behind, or the next Begin would answer TAV_AlreadyConfigured.
    std::thread([&] { FromThread = Begin(); }).join();
    EXPECT_EQ(FromThread, TAV_InvalidState);
    EXPECT_EQ(Begin(120), TAV_Success);
    EXPECT_EQ(Begin(10), TAV_AlreadyConfigured);

    EXPECT_EQ(Register(nullptr, "account-5"), TAV_InvalidParameters);
    EXPECT_EQ(Register(ProtectedClient, ""), TAV_InvalidParameters);
    // An address that cannot be parsed does not stop the registration, whereas an empty account or
    // a null handle does.
    EXPECT_EQ(Register(ProtectedClient, "account-5", 1, "not an address"), TAV_Success);
    EXPECT_EQ(Register(ProtectedClient, "account-5"), TAV_UnexpectedError);
    const TAV_AntiCheatServer_RegisterClientOptions Version2{2, OtherClient, 2, 0, "account-6", "10.1.2.3", nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_RegisterClient(Handle, &Version2), TAV_Success);
    // OtherClient is already registered at this point, so the answer also shows that the version
    // is checked before the duplicate.
    const TAV_AntiCheatServer_RegisterClientOptions Version3{3, OtherClient, 2, 0, "account-6", nullptr, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_RegisterClient(Handle, &Version3), TAV_IncompatibleVersion);
    // Unprotected clients are authenticated at once (no status handler is bound here).
    ASSERT_TRUE(Server->FindClient(ProtectedClient) && Server->FindClient(OtherClient));
    EXPECT_EQ(Server->FindClient(ProtectedClient)->AuthStatus.load(), 2);
    EXPECT_EQ(Server->FindClient(OtherClient)->AuthStatus.load(), 2);
    const TAV_AntiCheatServer_SetGameSessionIdOptions NullSession{1, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_SetGameSessionId(Handle, &NullSession), TAV_Success);
    const TAV_AntiCheatCommon_SetClientDetailsOptions Details{1, OtherClient, 0, 0};
    EXPECT_EQ(TAV_AntiCheatServer_SetClientDetails(Handle, &Details), TAV_Success);
    const TAV_AntiCheatCommon_SetClientDetailsOptions NoDetails{1, reinterpret_cast<void*>(uintptr_t(7)), 0, 0};
    EXPECT_EQ(TAV_AntiCheatServer_SetClientDetails(Handle, &NoDetails), TAV_InvalidParameters);
    const TAV_AntiCheatServer_UnregisterClientOptions Unknown{1, reinterpret_cast<void*>(uintptr_t(7))};
    EXPECT_EQ(TAV_AntiCheatServer_UnregisterClient(Handle, &Unknown), TAV_InvalidParameters);
    std::thread([&] { FromThread = Register(reinterpret_cast<void*>(uintptr_t(9)), "account-7"); }).join();
    EXPECT_EQ(FromThread, TAV_InvalidState);

    // Removing handlers carries no thread check; EndSession keeps them bound.
    std::thread([&] { TAV_AntiCheatServer_RemoveNotifyMessageToClient(Handle, 0); }).join();
    EXPECT_EQ(TAV_AntiCheatServer_EndSession(Handle, &End), TAV_Success);
    // Ending the session makes registrations fail again, while the following Begin succeeds
    // without binding anything anew.
    EXPECT_EQ(Register(ProtectedClient, "account-5"), TAV_NotConfigured);
    EXPECT_EQ(Begin(), TAV_Success);
    TAV_AntiCheatServer_RemoveNotifyMessageToClient(Handle, MessageId);
    // Removing the same id twice is allowed and does nothing the second time. The last Begin then
    // fails because the message handler is gone.
    TAV_AntiCheatServer_RemoveNotifyMessageToClient(Handle, MessageId);
    EXPECT_EQ(TAV_AntiCheatServer_EndSession(Handle, &End), TAV_Success);
    EXPECT_EQ(Begin(), TAV_NotConfigured);
}

TEST_F(AntiCheatServerTest, AClientModePlatformNeedsALoggedInLocalUser)
{
    // A second platform beside the fixture's, with the default options and so without the server
    // flag. Its handlers write to the same Events.
    const auto Client =
        MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Client->Init(u"Sample Game", u"1.0", 0, &Options));
    const auto ClientHandle = reinterpret_cast<TAV_HAntiCheatServer>(Client->GetInterface<FAntiCheatServer>());
    const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
    TAV_AntiCheatServer_AddNotifyMessageToClient(ClientHandle, &MessageOptions, &Events, &FServerEvents::OnPacket);
    TAV_AntiCheatServer_AddNotifyClientActionRequired(ClientHandle, &ActionOptions, &Events, &FServerEvents::OnAction);
    TAV_AntiCheatServer_BeginSessionOptions Begin{3, 30, "match", 0, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_BeginSession(ClientHandle, &Begin), TAV_InvalidUser);
    const FProductUserId User = FProductUserId::FromString(u"anticheat-host");
    Begin.LocalUserId = User.Handle;
    // A valid account id is not enough: the user must also be logged in with Connect. The login
    // state is put in below, and the same options are then accepted, so the failed attempts left
    // nothing behind.
    EXPECT_EQ(TAV_AntiCheatServer_BeginSession(ClientHandle, &Begin), TAV_InvalidUser) << "not known to Connect";
    Client->GetComponent<FConnectComponent>()->SetLoginStateForTesting(User, FConnectLoginState{u"host-token", 3600.0});
    EXPECT_EQ(TAV_AntiCheatServer_BeginSession(ClientHandle, &Begin), TAV_Success);
    // Shut down before Client goes out of scope, and on the real clock, since nothing moves the
    // test clock during the call.
    ShutDownOnTheRealClock(*Client);
}
