/// \file Tests of the token record on grant bodies read by the OAuth reader: construction, the log form with its
/// redactions, the state names and the re-basing of expiries on the server's "Date" header.
#include "Sdk/Services/Auth/UserAuthToken.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Vell::Tarnwick;

// ClientId is a parameter because the log form shortens it by its length. Extra follows the last
// member, so it is empty or starts with a comma.
std::u16string Body(const std::u16string& ClientId, const std::u16string& Extra)
{
    return u"{\"access_token\":\"secret-access\",\"token_type\":\"bearer\",\"expires_in\":7200,"
           u"\"expires_at\":\"2030-01-01T02:00:00.000Z\",\"client_id\":\"" +
           ClientId + u"\",\"application_id\":\"app\"" + Extra + u"}";
}

FOAuthTokenResponse Read(const std::u16string& Text)
{
    FJsonVariant Root;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text.c_str()), Root));
    FOAuthTokenResponse Out;
    // On failure the body is printed by narrowing each unit, which is enough for the ASCII bodies
    // used here.
    EXPECT_TRUE(FOAuthTokenResponse::ReadJson(Root, Out)) << std::string(Text.begin(), Text.end());
    return Out;
}

class UserAuthTokenTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    std::vector<std::u16string> AuthLines() { return TakeCategoryTexts("LogTAVAuth"); }
};

TEST_F(UserAuthTokenTest, ConstructionTakesTheBodysIdsAndCountdowns)
{
    // The verification countdown starts at the process-wide interval.
    GetAuthProcessSettings().VerifyTokenInterval.store(30.0f);
    const FUserAuthToken Token(
        Read(Body(u"clientid9", u",\"refresh_token\":\"secret-refresh\",\"refresh_expires_in\":28800,"
                                u"\"refresh_expires_at\":\"2030-01-01T08:00:00.000Z\",\"id_token\":\"a.b.c\","
                                u"\"account_id\":\"account-one\",\"selected_account_id\":\"account-two\","
                                u"\"merged_accounts\":[\"m1\",\"m2\"]")));
    // Set back to 60 as soon as the token exists, since the setting is shared by the whole
    // process. The token still shows 30 below, so the interval is copied at construction and not
    // read later.
    GetAuthProcessSettings().VerifyTokenInterval.store(60.0f);
    EXPECT_EQ(Token.State, EAuthTokenState::NotStarted);
    EXPECT_EQ(Token.AccessExpires, 7200.0);
    EXPECT_EQ(Token.RefreshExpires, 28800.0);
    EXPECT_EQ(Token.VerifyCountdown, 30.0);
    EXPECT_EQ(Token.AccountId, FVellAccountId::FromString(u"account-one"));
    EXPECT_EQ(Token.SelectedAccountId, FVellAccountId::FromString(u"account-two"));
    EXPECT_EQ(std::u16string(*Token.IdToken), u"a.b.c");
    ASSERT_EQ(Token.MergedAccountIds.Num(), 2);
    EXPECT_EQ(Token.MergedAccountIds[1], FVellAccountId::FromString(u"m2"));
    EXPECT_TRUE(Token.HasRefreshToken());
    EXPECT_FALSE(Token.IsAccessTokenEmpty());
    // The log form shows no token text.
    EXPECT_EQ(std::u16string(*Token.ToLogString()),
              u"User ClientId: cli...id9 AccountId: acc...one Access[Expires: 2030.01.01-02.00.00 Remaining: 7200.00] "
              u"Refresh[Expires: 2030-01-01T08:00:00.000Z Remaining: 28800.00] State: NotStarted");

    // Eight characters of client id, one fewer than above, are shortened to one at each end.
    // Without an account the log form leaves out the AccountId part, and without a refresh token
    // it shows the zero date and 0.00 seconds.
    FUserAuthToken Bare(Read(Body(u"client08", u"")));
    EXPECT_FALSE(Bare.AccountId.IsValid());
    EXPECT_FALSE(Bare.HasRefreshToken());
    EXPECT_EQ(Bare.RefreshExpires, 0.0);
    Bare.State = EAuthTokenState::Failed;
    EXPECT_EQ(std::u16string(*Bare.ToLogString()),
              u"User ClientId: c...8 Access[Expires: 2030.01.01-02.00.00 Remaining: 7200.00] "
              u"Refresh[Expires: 0001-01-01T00:00:00.000Z Remaining: 0.00] State: Failed");
}

TEST_F(UserAuthTokenTest, StateNames)
{
    // 5 lies past the last state and must give a name of its own instead of reading beyond the
    // known ones.
    const std::pair<uint8, const char16_t*> Cases[] = {
        {0, u"NotStarted"},         {1, u"Valid"},  {2, u"Verify_InProgress"},
        {3, u"Refresh_InProgress"}, {4, u"Failed"}, {5, u"Unknown"}};
    for (const auto& [Value, Name] : Cases)
        EXPECT_EQ(std::u16string(LexToString(static_cast<EAuthTokenState>(Value))), Name);
}

TEST_F(UserAuthTokenTest, ExpiriesRebaseOnTheServersDate)
{
    // "refresh_expires_in" of 1 disagrees with "refresh_expires_at" on purpose: after the sync the
    // countdown must be the distance to the date, 28800, and not the 1 second from the body.
    FUserAuthToken Token(
        Read(Body(u"client", u",\"refresh_expires_in\":1,\"refresh_expires_at\":\"2030-01-01T08:00:00.000Z\"")));
    Token.SyncExpiriesToServerTime(u"Tue, 01 Jan 2030 00:00:00 GMT");
    EXPECT_DOUBLE_EQ(Token.AccessExpires, 7200.0);
    EXPECT_DOUBLE_EQ(Token.RefreshExpires, 28800.0);
    // A server clock one hour behind gives one hour more.
    Token.SyncExpiriesToServerTime(u"Mon, 31 Dec 2029 23:00:00 GMT");
    // From 23:00 to 02:00 is 3 hours, 10800 s, and to 08:00 it is 9 hours, 32400 s. Each sync
    // starts from the absolute dates, so a second one does not build on the result of the first.
    EXPECT_DOUBLE_EQ(Token.AccessExpires, 10800.0);
    EXPECT_DOUBLE_EQ(Token.RefreshExpires, 32400.0);
    EXPECT_TRUE(AuthLines().empty());

    // Absent, empty and malformed dates fall back to the machine's clock, with a Warning each.
    for (const char16_t* Date : {u"", u"x", u"Tue, 01 Foo 2030 00:00:00 GMT"})
    {
        FUserAuthToken Fallback(Read(Body(u"client", u"")));
        // A marker value: the body has no refresh date, so any recalculation of this countdown
        // would replace the 5.
        Fallback.RefreshExpires = 5.0;
        // Ticks are 100 nanoseconds, hence the factor 1e-7. The clock is read here and again
        // inside the sync, so the comparison allows 5 seconds.
        const double Expected =
            static_cast<double>(Fallback.Response.ExpiresAt.TickCount - FCalendarTime::UtcNow().TickCount) * 1e-7;
        Fallback.SyncExpiriesToServerTime(Date);
        EXPECT_NEAR(Fallback.AccessExpires, Expected, 5.0);
        // Without "refresh_expires_at" the refresh countdown stays.
        EXPECT_EQ(Fallback.RefreshExpires, 5.0);
        EXPECT_EQ(AuthLines(),
                  std::vector<std::u16string>{u"Failed to parse response UTC time, using local calculation"});
    }
}
} // namespace
