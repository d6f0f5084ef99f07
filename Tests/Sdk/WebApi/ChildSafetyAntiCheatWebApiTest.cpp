/// \file The child-safety models, and the anti-cheat operations against the local test backend.
#include "Sdk/Services/AntiCheat/Server/AntiCheatServerBatch_generated.h"
#include "Sdk/WebApi/AntiCheat/AntiCheatWebApi.h"
#include "Sdk/WebApi/ZIM/ZIMWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TavTest::Narrow;

FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(Text, Value));
    return Value;
}

TEST(ZIMModels, PermissionMapsAndRecords)
{
    FZIMUserModel User;
    ASSERT_TRUE(FZIMUserModel::ReadJson(
        Parse(
            u"{\"TAVUSERID\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":"
            u"{\"chat\":\"granted\",\"voice\":\"Pending\",\"CHAT\":\"REJECTED\"},\"isMinor\":1,\"parentEmail\":null}"),
        User));
    EXPECT_EQ(User.Permissions.Num(), 2);
    const EZIMPermissionStatus* Chat = User.Permissions.Find(FWideString(u"chat"));
    ASSERT_TRUE(Chat);
    EXPECT_EQ(*Chat, EZIMPermissionStatus::Rejected);
    for (const auto& Pair : User.Permissions)
    {
        if (Pair.Value == EZIMPermissionStatus::Rejected)
            EXPECT_EQ(Pair.Key, FWideString(u"CHAT"));
    }
    EXPECT_TRUE(User.bIsMinor);
    EXPECT_FALSE(User.ParentEmail.IsSet());

    const char16_t* Refused[] = {
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":"
        u"{\"chat\":\"MAYBE\"},\"isMinor\":false}",
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":"
        u"{\"chat\":0},\"isMinor\":false}",
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":null,"
        u"\"isMinor\":false}",
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":{}}",
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\",\"permissions\":{},"
        u"\"isMinor\":false,\"parentEmail\":5}",
        u"{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"May 7\",\"permissions\":{},\"isMinor\":false}",
    };
    for (const char16_t* Text : Refused)
    {
        FZIMUserModel Fresh;
        EXPECT_FALSE(FZIMUserModel::ReadJson(Parse(Text), Fresh)) << Narrow(FWideString(Text));
    }
    FZIMPermissionMap Map;
    EXPECT_FALSE(ReadZIMPermissionMap(Parse(u"{\"a\":\"GRANTED\",\"b\":\"granted \"}"), Map));
    EXPECT_EQ(Map.Num(), 0);
    EXPECT_TRUE(ReadZIMPermissionMap(Parse(u"{}"), Map));

    FZIMAgeGateInfoModel Gate;
    ASSERT_TRUE(FZIMAgeGateInfoModel::ReadJson(Parse(u"{\"country\":\"US\",\"consentAgeForCountry\":true}"), Gate));
    EXPECT_EQ(Gate.ConsentAgeForCountry, 1);
    EXPECT_FALSE(Gate.Age.IsSet());
    EXPECT_FALSE(Gate.IsMinor.IsSet());
    FZIMAgeGateInfoModel Refuse;
    EXPECT_FALSE(
        FZIMAgeGateInfoModel::ReadJson(Parse(u"{\"country\":\"US\",\"consentAgeForCountry\":\"16\"}"), Refuse));

    EXPECT_EQ(WriteZIMPermissionsRequestBody(TArray<FWideString>()), FWideString(u"{\"permissions\":[]}"));
}

class AntiCheatWire : public TavTest::FServiceWireTest
{
protected:
    TWebResult<TArray<uint8>> Message(const FAntiCheatClientMessageRequest& Params)
    {
        return Send<TArray<uint8>>([&](FVaveRazidPlatform& P, auto&& Done)
                                   { return AntiCheatWebApi::ClientMessage(P, Params, std::move(Done)); });
    }
    TWebResult<TArray<uint8>> Batch(const FAntiCheatClientMessageBatchRequest& Params)
    {
        return Send<TArray<uint8>>([&](FVaveRazidPlatform& P, auto&& Done)
                                   { return AntiCheatWebApi::ClientMessageBatch(P, Params, std::move(Done)); });
    }
    TWebResult<FAntiCheatGameStatusModel> Status()
    {
        return Send<FAntiCheatGameStatusModel>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            { return AntiCheatWebApi::GameStatus(P, FAntiCheatGameStatusParams(), std::move(Done)); });
    }
    static std::string Text(const TArray<uint8>& Bytes)
    {
        return std::string(reinterpret_cast<const char*>(Bytes.GetData()), size_t(Bytes.Num()));
    }
};

TEST_F(AntiCheatWire, ClientMessagesAndBatchesReachTheBackend)
{
    FAntiCheatClientMessageRequest Client;
    Client.PlayerName = FWideString(u"p 1");
    Client.PlayerFlags = -3;
    Client.SessionId = FWideString(u"s1");
    Client.Cookie = FWideString(u"c1");
    Client.Content.Kind = FWebContent::EKind::Text;
    Client.Content.Text = FWideString(u"hello");
    TWebResult<TArray<uint8>> Answer = Message(Client);
    FJsonVariant Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v6/games/client/message/?playerName=p+1&playerFlags=-3&sessionId=s1");
    EXPECT_EQ(Header(Sent, u"x-tav-pyx-cookie"), "c1");
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/octet-stream");
    EXPECT_NE(Header(Sent, u"Accept"), "application/json");
    EXPECT_EQ(Member(Sent, u"body"), "hello");
    ASSERT_EQ(Answer.GetResultCode(), TAV_Success);
    // A message of no known session: kind 2, empty record and payload, the request's session and cookie echoed.
    const TArray<uint8> Invalid = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Answer.GetValue(), Invalid);
    ASSERT_TRUE(Answer.GetResponse());
    EXPECT_EQ(Narrow(Answer.GetResponse()->GetHeader(FWideString(u"X-Session-ID"))), "s1");
    EXPECT_EQ(Narrow(Answer.GetResponse()->GetHeader(FWideString(u"X-Tav-Pyx-Cookie"))), "c1");

    // The server's batch is a FlatBuffers table of messages; the backend answers each by its id (here: a message
    // of no known session, kind 2).
    flatbuffers::FlatBufferBuilder Builder(256);
    const uint8 Payload[] = {1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0};
    const auto Entry = TavAntiCheat::CreateClientMessageEntry(Builder, 7, 3, 0, Builder.CreateVector(Payload, 12));
    Builder.Finish(TavAntiCheat::CreateClientMessageBatchRequest(Builder, Builder.CreateVector(&Entry, 1)));
    FAntiCheatClientMessageBatchRequest Server;
    Server.Content.Kind = FWebContent::EKind::Bytes;
    Server.Content.Bytes = TArray<uint8>(Builder.GetBufferPointer(), int32(Builder.GetSize()));
    Answer = Batch(Server);
    EXPECT_EQ(LastLine(), "POST /v7/games/client/message/");
    EXPECT_EQ(Header(LastRequest(), u"Content-Type"), "application/octet-stream");
    ASSERT_EQ(Answer.GetResultCode(), TAV_Success);
    flatbuffers::Verifier Verifier(Answer.GetValue().GetData(), size_t(Answer.GetValue().Num()));
    ASSERT_TRUE(Verifier.VerifyBuffer<TavAntiCheat::ClientMessageBatchResponse>(nullptr));
    const auto* Response = flatbuffers::GetRoot<TavAntiCheat::ClientMessageBatchResponse>(Answer.GetValue().GetData());
    ASSERT_TRUE(Response->answers() && Response->answers()->size() == 1);
    EXPECT_EQ(Response->answers()->Get(0)->ack_id(), 7u);
    EXPECT_EQ(Response->answers()->Get(0)->kind(), 2);

    Client.ClientIp = FWideString(u"10.0.0.1");
    Client.GameSessionId = FWideString(u"g&1");
    Client.Sn = 7;
    Client.Cookie.Reset();
    Client.Content = FWebContent();
    Answer = Message(Client);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v6/games/client/message/?playerName=p+1&clientIp=10.0.0.1&playerFlags=-3&"
                          "sessionId=s1&gameSessionId=g%261&sn=7");
    EXPECT_FALSE(HasHeader(Sent, u"x-tav-pyx-cookie"));
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/octet-stream");
    EXPECT_EQ(Member(Sent, u"body"), "");
    ASSERT_EQ(Answer.GetResultCode(), TAV_Success);
    EXPECT_EQ(Answer.GetValue().Num(), 12) << "an answer envelope with no record and no payload";
}

// A cookie echoed by the backend is a header value: CR and LF in it never make a header line of their own.
TEST_F(AntiCheatWire, CookieWithLineBreaksNeverSplitsTheHeaders)
{
    FAntiCheatClientMessageRequest Client;
    Client.PlayerName = FWideString(u"p");
    Client.SessionId = FWideString(u"s");
    Client.Cookie = FWideString(u"c\r\nX-Injected: 1");
    Backend().Clear();
    Message(Client);
    const std::string Log = Backend().Requests();
    EXPECT_EQ(Log.find("X-Injected"), std::string::npos) << Log;
}

TEST_F(AntiCheatWire, GameStatusShapes)
{
    Backend().Control("PUT", "/control/anticheat/status", "{\"serverKick\":true}");
    TWebResult<FAntiCheatGameStatusModel> Result = Status();
    EXPECT_EQ(LastLine(), "GET /v6/service/status/");
    EXPECT_EQ(Header(LastRequest(), u"Accept"), "application/json");
    ASSERT_EQ(Result.GetResultCode(), TAV_Success);
    EXPECT_TRUE(Result.GetValue().bServerKick);
    Backend().Control("PUT", "/control/anticheat/status", "{\"serverKick\":false}");

    struct FCase
    {
        std::string Body;
        int32 Code;
        bool bKick;
    };
    const std::vector<FCase> Cases = {
        {"{\"serverKick\":1}", TAV_Success, true},
        {"{\"ServerKick\":false,\"other\":[]}", TAV_Success, false},
        {"{\"serverKick\":\"true\"}", TAV_UnrecognizedResponse, false},
        {"{\"serverKick\":null}", TAV_UnrecognizedResponse, false},
        {"{}", TAV_UnrecognizedResponse, false},
        {"[true]", TAV_UnrecognizedResponse, false},
        {"", TAV_UnrecognizedResponse, false},
    };
    for (const FCase& Case : Cases)
    {
        Backend().Inject("anticheat-status", 1, 200, TavTest::JsonString(Case.Body));
        Result = Status();
        EXPECT_EQ(Result.GetResultCode(), Case.Code) << Case.Body;
        if (Result.GetResultCode() == TAV_Success)
            EXPECT_EQ(Result.GetValue().bServerKick, Case.bKick) << Case.Body;
    }
}
} // namespace
