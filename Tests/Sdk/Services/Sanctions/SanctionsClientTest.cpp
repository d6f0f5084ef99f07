/// \file The Sanctions component through its exports, against the local test backend: the one cache of the last
/// target queried successfully, the copies of sanctions with absent fields, and the refused versions and indexes.
#include "Sdk/Services/Sanctions/SanctionsClient.h"

#include "Support/BackendServiceTest.h"
#include "tav_sanctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

std::vector<TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo> GSanctionAnswers;
void OnSanctionsQueried(const TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo* Info)
{
    GSanctionAnswers.push_back(*Info);
}

// Query() goes to the backend and fills the client's cache; Count() and Copy() only read that
// cache and answer inside the call, so they need no ticks. Their results therefore depend on which
// Query() came before.
class SanctionsClientTest : public TavTest::FBackendServiceTest
{
protected:
    SanctionsClientTest() : FBackendServiceTest(u"SanctionsClientTest.ini") {}
    void SetUp() override
    {
        GSanctionAnswers.clear();
        StartPlatform({{"Sanctions", "/sanctions"}}, std::nullopt, "5a9c0001");
        // User is filled by StartPlatform, so it is copied only afterwards.
        Local = User;
        TargetA = FProductUserId::FromString(u"5a9c000a");
        TargetB = FProductUserId::FromString(u"5a9c000b");
    }
    TAV_HSanctions Handle() { return reinterpret_cast<TAV_HSanctions>(Made->GetInterface<FSanctionsClient>()); }
    // Version 2 is the accepted one. A null LocalUser stands for the logged-in Local, so this
    // helper cannot be used to send a null local user.
    TAV_EResult Query(FProductUserId Target, int32_t Version = 2, TAV_ProductUserId LocalUser = nullptr)
    {
        const TAV_Sanctions_QueryActivePlayerSanctionsOptions Options{Version, Target.Handle,
                                                                      LocalUser ? LocalUser : Local.Handle};
        const size_t Before = GSanctionAnswers.size();
        TAV_Sanctions_QueryActivePlayerSanctions(Handle(), &Options, this, &OnSanctionsQueried);
        EXPECT_EQ(GSanctionAnswers.size(), Before) << "never answered inside the call";
        EXPECT_TRUE(Pump(
            [&] {
                return GSanctionAnswers.size() > Before && GSanctionAnswers.back().ResultCode != TAV_OperationWillRetry;
            }))
            << "no final answer";
        // After a timeout there is no new answer, and back() would be an old one or an access to
        // an empty vector.
        if (GSanctionAnswers.size() == Before)
            return TAV_UnexpectedError;
        // These two hold for refused queries as well, because this point is reached for every
        // final answer.
        EXPECT_EQ(GSanctionAnswers.back().TargetUserId, Target.Handle);
        EXPECT_EQ(GSanctionAnswers.back().ClientData, this);
        return GSanctionAnswers.back().ResultCode;
    }
    // Zero has several meanings: no sanctions, a target that is not cached, or a wrong version.
    // Only Copy() tells them apart, with TAV_NotFound, TAV_InvalidUser and
    // TAV_IncompatibleVersion.
    uint32_t Count(FProductUserId Target, int32_t Version = 1)
    {
        const TAV_Sanctions_GetPlayerSanctionCountOptions Options{Version, Target.Handle};
        return TAV_Sanctions_GetPlayerSanctionCount(Handle(), &Options);
    }
    // On success the caller owns the copy in Out and has to hand it to
    // TAV_Sanctions_PlayerSanction_Release.
    TAV_EResult Copy(FProductUserId Target, int32_t Index, TAV_Sanctions_PlayerSanction** Out, int32_t Version = 1)
    {
        const TAV_Sanctions_CopyPlayerSanctionByIndexOptions Options{Version, Target.Handle, Index};
        return TAV_Sanctions_CopyPlayerSanctionByIndex(Handle(), &Options, Out);
    }

    FProductUserId Local;
    FProductUserId TargetA;
    FProductUserId TargetB;
};

TEST_F(SanctionsClientTest, OnlyTheLastTargetQueriedSuccessfullyIsReadable)
{
    // The second sanction has nothing but a timestamp, which gives the copy at index 1 its absent
    // fields.
    Backend().Control("PUT", "/control/sanctions/5a9c000a",
                      "[{\"referenceId\":\"ref-1\",\"timestamp\":1700000000,\"action\":\"RESTRICT_MATCHMAKING\","
                      "\"expirationTimestamp\":4102444800},{\"timestamp\":1700000100}]");
    TAV_Sanctions_PlayerSanction* Got = nullptr;
    EXPECT_EQ(Count(TargetA), 0u) << "nothing before a query";
    EXPECT_EQ(Copy(TargetA, 0, &Got), TAV_InvalidUser);

    ASSERT_EQ(Query(TargetA), TAV_Success);
    ASSERT_EQ(Count(TargetA), 2u);
    ASSERT_EQ(Copy(TargetA, 0, &Got), TAV_Success);
    EXPECT_EQ(Got->ApiVersion, 2);
    EXPECT_EQ(Got->Timestamp, 1700000000);
    EXPECT_STREQ(Got->Action, "RESTRICT_MATCHMAKING");
    // 4102444800 is above 2147483647, so a signed 32-bit field on the way would not return this
    // value.
    EXPECT_EQ(Got->ExpirationTimestamp, 4102444800);
    EXPECT_STREQ(Got->ReferenceId, "ref-1");
    // Released before Got is reused, since the next copy overwrites the only pointer to this one.
    TAV_Sanctions_PlayerSanction_Release(Got);
    ASSERT_EQ(Copy(TargetA, 1, &Got), TAV_Success);
    EXPECT_STREQ(Got->Action, "") << "absent texts are empty, not null";
    EXPECT_STREQ(Got->ReferenceId, "");
    EXPECT_EQ(Got->ExpirationTimestamp, 0);
    TAV_Sanctions_PlayerSanction_Release(Got);
    // Releasing null is allowed and does nothing that the test would notice.
    TAV_Sanctions_PlayerSanction_Release(nullptr);
    // Got still holds a released address. Setting it to null lets the check below show that failed
    // copies hand nothing out.
    Got = nullptr;
    EXPECT_EQ(Copy(TargetA, 2, &Got), TAV_NotFound) << "index equal to the count";
    EXPECT_EQ(Copy(TargetA, -1, &Got), TAV_NotFound);
    EXPECT_EQ(Got, nullptr);

    // A failed query of another target leaves A's sanctions readable.
    Backend().Inject("sanctions-active", 1, 500);
    // Only this one query meets the injected error, so the same query succeeds further down.
    EXPECT_NE(Query(TargetB), TAV_Success);
    EXPECT_EQ(Count(TargetA), 2u);

    // A successful one replaces the cache whole: B has none, A is unknown now.
    ASSERT_EQ(Query(TargetB), TAV_Success);
    EXPECT_EQ(Count(TargetB), 0u);
    // Both counts are 0 for different reasons: NotFound means that B is the cached target but has
    // no sanction at index 0, InvalidUser that A is no longer cached.
    EXPECT_EQ(Copy(TargetB, 0, &Got), TAV_NotFound);
    EXPECT_EQ(Count(TargetA), 0u);
    EXPECT_EQ(Copy(TargetA, 0, &Got), TAV_InvalidUser);
    EXPECT_TRUE(LoggedIn("LogTAVSanctions", u"called with unknown TargetUserId"));
}

TEST_F(SanctionsClientTest, WrongVersionsUsersAndALoggedOutLocalUserAreRefused)
{
    const FProductUserId Stranger = FProductUserId::FromString(u"5a9c00ff");
    EXPECT_EQ(Query(TargetA, 1), TAV_IncompatibleVersion);
    EXPECT_EQ(Query(TargetA, 3), TAV_IncompatibleVersion);
    EXPECT_EQ(Query(FProductUserId{}), TAV_InvalidUser);
    EXPECT_EQ(Query(TargetA, 2, Stranger.Handle), TAV_InvalidUser) << "not known to Connect";
    // None of the four refused queries reached the backend.
    EXPECT_EQ(Backend().Requests().find("sanctions-active"), std::string::npos);

    // A successful query comes first, so the refusals below cannot be blamed on a target that was
    // never queried.
    ASSERT_EQ(Query(TargetA), TAV_Success);
    TAV_Sanctions_PlayerSanction* Got = nullptr;
    EXPECT_EQ(Count(TargetA, 2), 0u);
    EXPECT_EQ(Copy(TargetA, 0, &Got, 2), TAV_IncompatibleVersion);
    EXPECT_EQ(Copy(TargetA, 0, nullptr), TAV_InvalidParameters);
    // An empty target is an invalid parameter here, while Query() answers TAV_InvalidUser for it.
    EXPECT_EQ(Copy(FProductUserId{}, 0, &Got), TAV_InvalidParameters);
    EXPECT_EQ(Got, nullptr);
}
} // namespace
