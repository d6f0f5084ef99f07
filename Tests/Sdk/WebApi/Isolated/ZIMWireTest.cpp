/// \file The child-safety ("ZIM") operations against the local test backend, each sent with a TAVAuth token of its
/// user as the task manager would add it. Its own process: the product user ids need the process's id registry.
#include "Sdk/WebApi/ZIM/ZIMWebApi.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ZIMWire : public TavTest::FServiceWireTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    // Built, then sent with a token the backend issued for Puid: the service serves only the bearer's own record.
    template <typename ModelType, typename BuildType>
    TWebResult<ModelType> SendAs(const std::string& Puid, BuildType&& Build)
    {
        const FJsonVariant Issued =
            TavTest::ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"" + Puid + "\"}"));
        FWideString Authorization(u"Bearer ");
        if (const FWideString* Token = Issued.GetMember(u"token").GetString())
            Authorization += *Token;
        return Send<ModelType>(
            [&](FVaveRazidPlatform& P, auto&& Done)
            {
                FHttpRequestPtr Request = Build(P, std::move(Done));
                if (Request)
                    Request->SetHeader(u"Authorization", Authorization);
                return Request;
            });
    }
    static std::string PuidText(FProductUserId User)
    {
        FWideString Text;
        FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
        return TavTest::Narrow(Text);
    }
    TWebResult<FZIMUserModel> CreateUser(const FZIMCreateUserParams& Params)
    {
        return SendAs<FZIMUserModel>(PuidText(Params.UserId), [&](FVaveRazidPlatform& P, auto&& Done)
                                     { return ZIMWebApi::CreateUser(P, Params, std::move(Done)); });
    }
    TWebResult<FZIMUserModel> GetPermissions(FProductUserId User)
    {
        FZIMGetPermissionsParams Params;
        Params.UserId = User;
        return SendAs<FZIMUserModel>(PuidText(User), [&](FVaveRazidPlatform& P, auto&& Done)
                                     { return ZIMWebApi::GetPermissions(P, Params, std::move(Done)); });
    }
    TWebResult<bool> RequestPermissions(FProductUserId User, const TArray<FWideString>& Names)
    {
        FZIMRequestPermissionsParams Params;
        Params.UserId = User;
        Params.Permissions = Names;
        return SendAs<bool>(PuidText(User), [&](FVaveRazidPlatform& P, auto&& Done)
                            { return ZIMWebApi::RequestPermissions(P, Params, std::move(Done)); });
    }
    TWebResult<FZIMAgeGateInfoModel> AgeGate(const TOptionalValue<FCalendarTime>& Date)
    {
        FZIMGetAgeGateInfoParams Params;
        Params.DateOfBirth = Date;
        return SendAs<FZIMAgeGateInfoModel>("0002gate", [&](FVaveRazidPlatform& P, auto&& Done)
                                            { return ZIMWebApi::GetAgeGateInfo(P, Params, std::move(Done)); });
    }
    static FCalendarTime May7th2009()
    {
        FCalendarTime Time;
        EXPECT_TRUE(FCalendarTime::ParseIso8601(u"2009-05-07T00:00:00.000Z", Time));
        return Time;
    }
};

TEST_F(ZIMWire, CreateRequestAndFetchTheRecord)
{
    const FProductUserId User = FProductUserId::FromString(FWideString(u"0002aabbccdd"));
    FZIMCreateUserParams Create;
    Create.UserId = User;
    Create.Body.ParentEmail = FWideString(u"parent@example.test");
    FCalendarTime Young;
    ASSERT_TRUE(FCalendarTime::ParseIso8601(u"2020-05-07T00:00:00.000Z", Young));
    Create.Body.DateOfBirth = Young;
    TWebResult<FZIMUserModel> Record = CreateUser(Create);
    FJsonVariant Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/users/0002aabbccdd");
    EXPECT_EQ(Member(Sent, u"body"),
              "{\"parentEmail\":\"parent@example.test\",\"dateOfBirth\":\"2020-05-07T00:00:00.000Z\"}");
    EXPECT_EQ(Header(Sent, u"Content-Type"), "application/json");
    EXPECT_EQ(Header(Sent, u"Accept"), "application/json");
    ASSERT_EQ(Record.GetResultCode(), TAV_Success);
    EXPECT_EQ(Record.GetValue().TavUserId, FWideString(u"0002aabbccdd"));
    EXPECT_TRUE(Record.GetValue().bIsMinor);
    EXPECT_EQ(Record.GetValue().Permissions.Num(), 0);

    const TWebResult<bool> Asked =
        RequestPermissions(User, TArray<FWideString>{FWideString(u"chat"), FWideString(u"voice")});
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "POST /v1/users/0002aabbccdd/permissions/request");
    EXPECT_EQ(Member(Sent, u"body"), "{\"permissions\":[\"chat\",\"voice\"]}");
    EXPECT_NE(Header(Sent, u"Accept"), "application/json");
    EXPECT_EQ(Asked.GetResultCode(), TAV_Success);
    EXPECT_EQ(RequestPermissions(User, TArray<FWideString>()).GetResultCode(), TAV_Success);
    EXPECT_EQ(Member(LastRequest(), u"body"), "{\"permissions\":[]}");

    // The parent answers one request.
    Backend().Control("PUT", "/control/zim/users/0002aabbccdd/permissions", "{\"chat\":\"GRANTED\"}");
    Record = GetPermissions(User);
    Sent = LastRequest();
    EXPECT_EQ(LastLine(), "GET /v1/users/0002aabbccdd/permissions");
    EXPECT_FALSE(HasHeader(Sent, u"Content-Type"));
    ASSERT_EQ(Record.GetResultCode(), TAV_Success);
    ASSERT_TRUE(Record.GetValue().Permissions.Find(FWideString(u"CHAT")));
    EXPECT_EQ(*Record.GetValue().Permissions.Find(FWideString(u"CHAT")), EZIMPermissionStatus::Granted);
    EXPECT_EQ(*Record.GetValue().Permissions.Find(FWideString(u"voice")), EZIMPermissionStatus::Pending);

    // Updating the parent e-mail sends it alone.
    Create.Body.DateOfBirth.Reset();
    Create.Body.ParentEmail = FWideString();
    Record = CreateUser(Create);
    EXPECT_EQ(Member(LastRequest(), u"body"), "{\"parentEmail\":\"\"}");
    ASSERT_EQ(Record.GetResultCode(), TAV_Success);
    ASSERT_TRUE(Record.GetValue().ParentEmail.IsSet());
    EXPECT_TRUE(Record.GetValue().ParentEmail.GetValue().IsEmpty());

    GetPermissions(FProductUserId::GetInvalid());
    EXPECT_EQ(LastLine(), "GET /v1/users//permissions");
}

TEST_F(ZIMWire, AgeGateWithAndWithoutTheDate)
{
    TWebResult<FZIMAgeGateInfoModel> Gate = AgeGate(TOptionalValue<FCalendarTime>());
    EXPECT_EQ(LastLine(), "GET /v1/country/ageGateInfo");
    EXPECT_EQ(LastUrl.find('?'), std::string::npos);
    ASSERT_EQ(Gate.GetResultCode(), TAV_Success);
    EXPECT_EQ(Gate.GetValue().Country, FWideString(u"US"));
    EXPECT_EQ(Gate.GetValue().ConsentAgeForCountry, 13);
    EXPECT_FALSE(Gate.GetValue().Age.IsSet());

    Gate = AgeGate(May7th2009());
    EXPECT_EQ(LastLine(), "GET /v1/country/ageGateInfo?dateOfBirth=2009-05-07T00%3A00%3A00.000Z");
    ASSERT_EQ(Gate.GetResultCode(), TAV_Success);
    ASSERT_TRUE(Gate.GetValue().Age.IsSet());
    EXPECT_GE(Gate.GetValue().Age.GetValue(), 17);
}

TEST_F(ZIMWire, AnswerShapes)
{
    const FProductUserId User = FProductUserId::FromString(FWideString(u"0002shape"));
    struct FCase
    {
        const char* Route;
        std::string Body;
        int32 Code;
    };
    const std::string Head = "{\"tavUserId\":\"u\",\"zimUserId\":\"z\",\"dateOfBirth\":\"2009-05-07T00:00:00.000Z\"";
    const std::vector<FCase> Cases = {
        {"zim-permissions", Head + ",\"permissions\":{\"a\":\"OPEN\"},\"isMinor\":true}", TAV_UnrecognizedResponse},
        {"zim-permissions", Head + ",\"permissions\":{\"a\":2},\"isMinor\":true}", TAV_UnrecognizedResponse},
        {"zim-permissions", Head + ",\"isMinor\":true}", TAV_UnrecognizedResponse},
        {"zim-permissions", Head + ",\"permissions\":{}}", TAV_UnrecognizedResponse},
        {"zim-permissions", Head + ",\"permissions\":{},\"isMinor\":true}", TAV_Success},
        {"zim-permissions", "", TAV_UnrecognizedResponse},
        {"zim-age-gate", "{\"country\":\"DE\",\"consentAgeForCountry\":\"16\"}", TAV_UnrecognizedResponse},
        {"zim-age-gate", "[]", TAV_UnrecognizedResponse},
        {"zim-request-permissions", "", TAV_Success},
        {"zim-request-permissions", "not json", TAV_Success},
    };
    for (const FCase& Case : Cases)
    {
        Backend().Inject(Case.Route, 1, 200, TavTest::JsonString(Case.Body));
        const std::string Route = Case.Route;
        int32 Code = TAV_UnexpectedError;
        if (Route == "zim-permissions")
            Code = GetPermissions(User).GetResultCode();
        else if (Route == "zim-age-gate")
            Code = AgeGate(TOptionalValue<FCalendarTime>()).GetResultCode();
        else
            Code = RequestPermissions(User, TArray<FWideString>()).GetResultCode();
        EXPECT_EQ(Code, Case.Code) << Case.Route << " " << Case.Body;
    }
}

} // namespace
