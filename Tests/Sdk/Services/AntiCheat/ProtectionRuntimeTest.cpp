/// \file The protection runtime interface against the test runtime: the entry's lookup and record, the table calls
/// and their results, violations, callbacks fired from inside the pump, and the runtime's RS256 peer tokens.
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "Sdk/Services/AntiCheat/Common/PeerToken.h"
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"
#include "Support/LogCapture.h"
#include "TestProtectionRuntimeLoader.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;

TEST(ProtectionRuntimeAbsent, NoEntryGives12000WithoutACall)
{
    FProtectionRuntime::ResetEntryForTesting();
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "TavProtectionRuntimeEntry"), nullptr) << "no runtime is loaded in this suite";
    FProtectionRuntime Runtime;
    EXPECT_EQ(Runtime.Connect({}), TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_FALSE(Runtime.IsConnected());
    for (void* Entry : Runtime.GetTable().Entries)
        EXPECT_EQ(Entry, nullptr);
    EXPECT_EQ(FProtectionRuntime::FindEntry(), nullptr);
}

namespace
{
struct FRuntimeCallbackLog
{
    std::vector<std::pair<int, std::vector<uint8_t>>> Calls;
    bool bInsidePump = false;
    bool bAllInsidePump = true;
};

template <int Kind> void RecordRuntimeCallback(const FProtectionCallbackData* Data)
{
    auto* Log = static_cast<FRuntimeCallbackLog*>(Data->ClientData);
    Log->bAllInsidePump = Log->bAllInsidePump && Log->bInsidePump;
    Log->Calls.emplace_back(Kind, std::vector<uint8_t>(Data->MessageData, Data->MessageData + Data->MessageLength));
}

class ProtectionRuntimeInterface : public TavTest::FProtectionRuntimeTest
{
protected:
    void Pump()
    {
        Log.bInsidePump = true;
        Runtime.Pump();
        Log.bInsidePump = false;
    }
    FProtectionSessionParams Params(bool bPeerToPeer)
    {
        FProtectionSessionParams Out;
        Out.MessageToServer = &RecordRuntimeCallback<0>;
        Out.ClientData = &Log;
        Out.AccessToken = "token";
        Out.AccessTokenLength = 5;
        if (bPeerToPeer)
        {
            Out.Backend = &RecordRuntimeCallback<1>;
            Out.PeerToken = &RecordRuntimeCallback<2>;
        }
        return Out;
    }

    FRuntimeCallbackLog Log;
};
} // namespace

TEST_F(ProtectionRuntimeInterface, EntryIsFoundOnceLoadedAndTakesTheRecordAndTexts)
{
    const FProtectionRuntimeEntry Entry = FProtectionRuntime::FindEntry();
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(FProtectionRuntime::FindEntry(), Entry) << "kept";
    FProtectionRuntime::FTexts Texts;
    Texts.ProductId = "prod";
    Texts.SandboxId = "sand";
    Texts.ProductName = "Game";
    Texts.ProductVersion = "1.0";
    Texts.DeploymentId = "dep";
    ASSERT_EQ(Runtime.Connect(Texts), TAV_Success);
    EXPECT_TRUE(Runtime.IsConnected());
    const char* Expected[] = {"prod", "sand", "Game", "1.0", "dep", "Prod"};
    for (int Index = 0; Index < 6; ++Index)
    {
        char Buffer[32] = {};
        Control.GetConnectText(Index, Buffer, sizeof Buffer);
        EXPECT_STREQ(Buffer, Expected[Index]);
    }
    EXPECT_EQ(Runtime.GetTable().Entries[0], nullptr);
    for (int Index = 1; Index <= 9; ++Index)
        EXPECT_NE(Runtime.GetTable().Entries[Index], nullptr) << Index;

    // The runtime's own answer is passed on; a failed connect leaves the client unconnected.
    Control.SetConnectResult(TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_EQ(Runtime.Connect(Texts), TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_FALSE(Runtime.IsConnected());
}

TEST_F(ProtectionRuntimeInterface, TableResultsPassThroughAndAnEmptyEntryIsNotCalled)
{
    Control.LeaveEntryEmpty(5);
    ASSERT_EQ(Runtime.Connect({}), TAV_Success);
    Control.SetEntryResult(2, TAV_InvalidParameters);
    Control.SetEntryResult(3, TAV_NotFound);
    FProtectionSessionParams Session = Params(false);
    EXPECT_EQ(Runtime.BeginSession(nullptr, &Session), TAV_InvalidParameters);
    TavTest::FLogCaptureDevice Capture(true);
    FLogRedirector::Get().AddDevice(&Capture);
    // Called every tick, the missing entry is reported once per connection, not at each call.
    const auto CountReports = [&Capture]
    {
        FLogRedirector::Get().FlushQueuedLines();
        int Reports = 0;
        for (const auto& Line : Capture.TakeLines())
            Reports += Line.Text == u"[AntiCheatClient] The protection runtime has no entry 5";
        return Reports;
    };
    for (int Call = 0; Call < 3; ++Call)
        EXPECT_EQ(Runtime.AddExternalIntegrityCatalog(nullptr), TAV_AntiCheat_ClientProtectionNotAvailable);
    EXPECT_EQ(CountReports(), 1);
    FLogRedirector::Get().RemoveDevice(&Capture);
    EXPECT_EQ(Runtime.EndSession(nullptr), TAV_NotFound);
    EXPECT_EQ(Control.CallLog(), "Connect\nBeginSession 1\nEndSession\n");
}

TEST_F(ProtectionRuntimeInterface, ViolationsAreAnsweredInOrder)
{
    ASSERT_EQ(Runtime.Connect({}), TAV_Success);
    Control.QueueViolation(0, 3, "Forbidden module");
    Control.QueueViolation(22, 0, nullptr);
    Control.QueueViolation(0, 4, std::string(600, 'x').c_str());
    const FProtectionPollStatusOptions Options;
    uint32 Type = 0;
    char Buffer[512] = {};
    EXPECT_EQ(Runtime.PollStatus(&Options, &Type, Buffer), TAV_Success);
    EXPECT_EQ(Type, 3u);
    EXPECT_STREQ(Buffer, "Forbidden module");
    EXPECT_EQ(Runtime.PollStatus(&Options, &Type, Buffer), TAV_LimitExceeded);
    EXPECT_EQ(Runtime.PollStatus(&Options, &Type, Buffer), TAV_LimitExceeded) << "600 bytes do not fit 512";
    EXPECT_EQ(Runtime.PollStatus(&Options, &Type, Buffer), TAV_NotFound) << "none pending";
}

TEST_F(ProtectionRuntimeInterface, PumpFiresTheSessionCallbacksFromInsideTheCall)
{
    ASSERT_EQ(Runtime.Connect({}), TAV_Success);
    FProtectionSessionParams Session = Params(true);
    ASSERT_EQ(Runtime.BeginSession(nullptr, &Session), TAV_Success);
    const uint8_t A[] = {1, 2}, B[] = {3}, C[] = {4, 5, 6};
    Control.QueueCallback(TavTestProtection_MessageToServer, A, 2);
    Control.QueueCallback(TavTestProtection_Backend, B, 1);
    Control.QueueCallback(TavTestProtection_PeerToken, C, 3);
    EXPECT_TRUE(Log.Calls.empty());
    Pump();
    ASSERT_EQ(Log.Calls.size(), 3u);
    EXPECT_TRUE(Log.bAllInsidePump);
    EXPECT_EQ(Log.Calls[0], std::make_pair(0, std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Log.Calls[1], std::make_pair(1, std::vector<uint8_t>{3}));
    EXPECT_EQ(Log.Calls[2], std::make_pair(2, std::vector<uint8_t>{4, 5, 6}));

    // In peer-to-peer mode the runtime's channel packets come through the backend callback.
    FReliableMessageChannel Channel(true, 512);
    const FReliableChannelPacket Request = Channel.ReadOutgoingPacket(256);
    const FProtectionReceiveMessageOptions Receive{1, uint32(Request.Length), Request.Data};
    ASSERT_EQ(Runtime.ReceiveMessageFromServer(&Receive), TAV_Success);
    Log.Calls.clear();
    Pump();
    ASSERT_EQ(Log.Calls.size(), 1u);
    EXPECT_EQ(Log.Calls[0].first, 1);
    TArray<uint8> Ignored;
    EXPECT_EQ(Channel.ReceivePacket(Log.Calls[0].second.data(), int32(Log.Calls[0].second.size()), Ignored),
              EReliableChannelResult::Consumed);
    EXPECT_EQ(Channel.ReadOutgoingPacket(256).Length, 24) << "the reply was taken: a confirmation follows";
}

TEST_F(ProtectionRuntimeInterface, RuntimePeerTokensVerifyWithItsPublicKey)
{
    EVP_PKEY* Key = EVP_RSA_gen(2048);
    ASSERT_NE(Key, nullptr);
    BIO* Bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(Bio, Key, nullptr, nullptr, 0, nullptr, nullptr);
    char* Pem = nullptr;
    const long PemLength = BIO_get_mem_data(Bio, &Pem);
    ASSERT_EQ(Control.SetSigningKeyPem(std::string(Pem, size_t(PemLength)).c_str()), 0);
    BIO_free(Bio);
    BIGNUM* N = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_RSA_N, &N), 1);
    TArray<uint8> Modulus;
    Modulus.SetNumZeroed(256);
    BN_bn2binpad(N, Modulus.GetData(), 256);
    BN_free(N);
    EVP_PKEY_free(Key);

    ASSERT_EQ(Runtime.Connect({}), TAV_Success);
    FProtectionSessionParams Session = Params(true);
    ASSERT_EQ(Runtime.BeginSession(nullptr, &Session), TAV_Success);
    ASSERT_EQ(Control.QueuePeerToken(R"({"iat":1,"exp":2,"pid":"p","did":"d","puidh":"h","mn":4294967295})"), 0);
    Pump();
    ASSERT_EQ(Log.Calls.size(), 1u);
    ASSERT_EQ(Log.Calls[0].first, 2);
    const std::vector<uint8_t>& Token = Log.Calls[0].second;
    FPeerTokenClaims Claims;
    const TArray<uint8> Exponent = {1, 0, 1};
    ASSERT_TRUE(VerifyPeerToken(Token.data(), int32(Token.size()), Modulus, Exponent, Claims));
    EXPECT_EQ(Claims.MatchNumber, 4294967295u);
    EXPECT_EQ(std::u16string(*Claims.ProductUserIdHash), u"h");
    std::vector<uint8_t> Altered = Token;
    Altered[Altered.size() / 2] = Altered[Altered.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(VerifyPeerToken(Altered.data(), int32(Altered.size()), Modulus, Exponent, Claims));
}
