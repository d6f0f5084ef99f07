/// \file Tests of the tracker's stores on grant bodies read by the OAuth reader: one record per account updated in
/// place, refused tokens without an account, the id-token cache keyed by the selected account, exact id-token
/// lookup, server-only verified tokens, scopes and notification ids.
#include "Sdk/Services/Auth/AuthenticationTracker.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

// Goes through the JSON parser and the OAuth reader instead of filling fields, so a test sees the
// conversions a grant body gets. Extra is pasted before the closing brace, so it is either empty
// or starts with a comma. Token(u",\"account_id\":\"a\"", 60) gives a body with "expires_in" 60
// and that account.
FUserAuthToken Token(const std::u16string& Extra, int32 ExpiresIn = 7200)
{
    const std::u16string Text = u"{\"access_token\":\"secret-access\",\"token_type\":\"bearer\",\"expires_in\":" +
                                std::u16string(*FWideString::Sprintf(u"%d", ExpiresIn)) +
                                u",\"expires_at\":\"2030-01-01T02:00:00.000Z\",\"client_id\":\"client\","
                                u"\"application_id\":\"app\"" +
                                Extra + u"}";
    FJsonVariant Root;
    // EXPECT and not ASSERT: gtest's ASSERT macros return from the function without a value, which
    // one that returns a token cannot do.
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text.c_str()), Root));
    FOAuthTokenResponse Response;
    EXPECT_TRUE(FOAuthTokenResponse::ReadJson(Root, Response));
    return FUserAuthToken(Response);
}

class AuthenticationTrackerTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        TavTest::FProcessLogTest::SetUp();
        // Raised after the base SetUp. Tests compare whole lists of lines, so a line filtered out
        // by verbosity would make them fail.
        LogTAVAuth.SetVerbosity(EVerbosity::Verbose);
    }
    // Taking the lines also empties the capture, so each call gives what was logged since the call
    // before. A bare AuthLines() in a test throws away lines that the next comparison must not
    // see.
    std::vector<std::u16string> AuthLines() { return TakeCategoryTexts("LogTAVAuth"); }
    static FVellAccountId Id(const char16_t* Text) { return FVellAccountId::FromString(Text); }
};

TEST_F(AuthenticationTrackerTest, OneRecordPerAccountRenewedInPlace)
{
    FAuthenticationTracker Tracker(false);
    EXPECT_FALSE(Tracker.GetUserAuth(Id(u"account-one")).IsValid());
    // The log shortens ids. "account-one" and the nine characters of "main-acct" keep three at
    // each end, while the six of "client" keep one, as in c...t.
    EXPECT_EQ(AuthLines(), std::vector<std::u16string>{u"No valid auth for userid = acc...one"});

    FUserAuthToken First = Token(u",\"account_id\":\"account-one\"");
    First.State = EAuthTokenState::Valid;
    const TSharedPointer<FUserAuthToken> Stored = Tracker.UpdateUserAuthToken(First);
    ASSERT_TRUE(Stored.IsValid());
    // The log form of the token, never its text.
    const std::vector<std::u16string> Lines = AuthLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind(u"UpdateUserAuthToken: User ClientId: c...t AccountId: acc...one", 0), 0u);
    EXPECT_EQ(Lines[0].find(u"secret"), std::u16string::npos);

    // The renewal differs from the first token in lifetime and state, so the checks below can tell
    // an update of the stored record from an ignored call. Stored was handed out before the
    // renewal and must show 60 seconds and Failed: holders of the pointer see later updates.
    FUserAuthToken Renewed = Token(u",\"account_id\":\"account-one\"", 60);
    Renewed.State = EAuthTokenState::Failed;
    const TSharedPointer<FUserAuthToken> Again = Tracker.UpdateUserAuthToken(Renewed);
    EXPECT_EQ(Again.Get(), Stored.Get());
    EXPECT_EQ(Stored->AccessExpires, 60.0);
    EXPECT_EQ(Stored->State, EAuthTokenState::Failed);
    EXPECT_EQ(Tracker.GetUserAuth(Id(u"account-one")).Get(), Stored.Get());
    EXPECT_EQ(Tracker.GetUserAuths().Num(), 1);
}

TEST_F(AuthenticationTrackerTest, TokenWithoutAccountIsRefused)
{
    FAuthenticationTracker Tracker(false);
    for (const char16_t* Extra : {u"", u",\"account_id\":\"\""})
    {
        EXPECT_FALSE(Tracker.UpdateUserAuthToken(Token(Extra)).IsValid());
        // Looking up the invalid id as well makes sure that the refused token was not filed under
        // it.
        EXPECT_FALSE(Tracker.GetUserAuth(FVellAccountId::GetInvalid()).IsValid());
    }
    EXPECT_EQ(Tracker.GetUserAuths().Num(), 0);
}

TEST_F(AuthenticationTrackerTest, IdTokensKeyedBySelectedAccountAndDroppedWhenSpent)
{
    FAuthenticationTracker Tracker(false);
    // The two account ids differ on purpose. The auth record goes under "account_id" and the id
    // token under "selected_account_id", with the 7200 seconds of "expires_in" as its remaining
    // time.
    Tracker.UpdateUserAuthToken(
        Token(u",\"account_id\":\"main-acct\",\"selected_account_id\":\"selected-1\",\"id_token\":\"h.P.s\""));
    ASSERT_TRUE(Tracker.GetIdToken(Id(u"selected-1")).IsValid());
    EXPECT_EQ(std::u16string(*Tracker.GetIdToken(Id(u"selected-1"))->Jwt), u"h.P.s");
    EXPECT_EQ(Tracker.GetIdToken(Id(u"selected-1"))->SecondsRemaining, 7200.0);
    AuthLines();
    EXPECT_FALSE(Tracker.GetIdToken(Id(u"main-acct")).IsValid());
    EXPECT_EQ(AuthLines(), std::vector<std::u16string>{u"No valid Id Token for accountid = mai...cct"});

    // An empty id token or a zero lifetime stores nothing.
    Tracker.UpdateUserAuthToken(Token(u",\"account_id\":\"a2\",\"selected_account_id\":\"s2\",\"id_token\":\"\""));
    Tracker.UpdateUserAuthToken(Token(u",\"account_id\":\"a3\",\"selected_account_id\":\"s3\",\"id_token\":\"x\"", 0));
    EXPECT_FALSE(Tracker.GetIdToken(Id(u"s2")).IsValid());
    EXPECT_FALSE(Tracker.GetIdToken(Id(u"s3")).IsValid());

    // Exactly 0 seconds left, or an empty text: removed silently by the next lookup.
    Tracker.StoreIdToken(Id(u"s4"), FCachedIdToken{u"j.w.t", {}, 0.0});
    Tracker.StoreIdToken(Id(u"s5"), FCachedIdToken{u"", {}, 10.0});
    AuthLines();
    EXPECT_FALSE(Tracker.GetIdToken(Id(u"s4")).IsValid());
    EXPECT_FALSE(Tracker.GetIdToken(Id(u"s5")).IsValid());
    EXPECT_TRUE(AuthLines().empty());
    // Asks the map itself: the failed lookup has erased the entry, not merely hidden it.
    EXPECT_EQ(Tracker.GetIdTokens().Find(Id(u"s4")), nullptr);
    EXPECT_EQ(Tracker.GetIdTokens().Find(Id(u"s5")), nullptr);
}

TEST_F(AuthenticationTrackerTest, IdTokenLookupIsExact)
{
    FAuthenticationTracker Tracker(false);
    Tracker.StoreIdToken(Id(u"owner"), FCachedIdToken{u"eyJ.Abc.\u00e9", {}, 10.0});
    EXPECT_EQ(Tracker.FindAccountIdByIdToken(u"eyJ.Abc.\u00e9"), Id(u"owner"));
    // Another letter case is another token.
    for (const char16_t* Other : {u"EYJ.ABC.\u00e9", u"eyJ.Abc.\u00c9", u"eyJ.Abc.", u""})
        EXPECT_FALSE(Tracker.FindAccountIdByIdToken(Other).IsValid()) << std::u16string(Other).size();
    // Two accounts with one token: the first in map order.
    Tracker.StoreIdToken(Id(u"second"), FCachedIdToken{u"eyJ.Abc.\u00e9", {}, 10.0});
    // Which account comes first depends on the map's own order, so the expectation reads it from
    // the map and names no account.
    EXPECT_EQ(Tracker.FindAccountIdByIdToken(u"eyJ.Abc.\u00e9"), (*Tracker.GetIdTokens().begin()).Key);
}

TEST_F(AuthenticationTrackerTest, VerifiedTokensOnlyOnServers)
{
    for (const bool bServer : {false, true})
    {
        FAuthenticationTracker Tracker(bServer);
        Tracker.StoreVerifiedUserAuth(Id(u"remote-acct"), Token(u",\"account_id\":\"remote-acct\""));
        AuthLines();
        EXPECT_EQ(Tracker.GetVerifiedUserAuth(Id(u"remote-acct")).IsValid(), bServer);
        EXPECT_FALSE(Tracker.GetVerifiedUserAuth(Id(u"nobody")).IsValid());
        // The store's own lines were dropped above. On a server the known account is found without
        // a line and "nobody" logs one miss; on a client both lookups are silent.
        EXPECT_EQ(AuthLines().size(), bServer ? 1u : 0u);
        // Verified tokens are not signed-in accounts.
        EXPECT_FALSE(Tracker.GetUserAuth(Id(u"remote-acct")).IsValid());
    }
}

TEST_F(AuthenticationTrackerTest, NotificationIdsAndRemoval)
{
    FAuthenticationTracker Tracker(false);
    std::vector<std::pair<int, FVellAccountId>> Calls;
    // Both handlers hold Calls by reference, and Calls is destroyed before Tracker because it is
    // declared later. Both are removed before the test ends.
    uint64 Lost = Tracker.AddNotifyAuthLost([&Calls](FVellAccountId A) { Calls.push_back({1, A}); });
    uint64 Refreshed = Tracker.AddNotifyAuthRefreshed([&Calls](FVellAccountId A) { Calls.push_back({2, A}); });
    EXPECT_NE(Lost, 0u);
    EXPECT_GT(Refreshed, Lost);
    // Ids come from the library's one counter.
    EXPECT_GT(DrawNotificationId(), Refreshed);

    Tracker.BroadcastAuthLost(Id(u"gone"));
    Tracker.BroadcastAuthRefreshed(Id(u"fresh"));
    EXPECT_EQ(Calls, (std::vector<std::pair<int, FVellAccountId>>{{1, Id(u"gone")}, {2, Id(u"fresh")}}));

    // Removal takes the id by reference and sets it to 0 on success. An id of the other list is
    // not found and stays as it was, so it can still be used to remove the right handler.
    uint64 Wrong = Refreshed;
    EXPECT_FALSE(Tracker.RemoveNotifyAuthLost(Wrong));
    EXPECT_EQ(Wrong, Refreshed);
    EXPECT_TRUE(Tracker.RemoveNotifyAuthLost(Lost));
    EXPECT_EQ(Lost, 0u);
    EXPECT_TRUE(Tracker.RemoveNotifyAuthRefreshed(Refreshed));
    EXPECT_EQ(Refreshed, 0u);
    Calls.clear();
    Tracker.BroadcastAuthLost(Id(u"gone"));
    Tracker.BroadcastAuthRefreshed(Id(u"fresh"));
    EXPECT_TRUE(Calls.empty());
}
TEST_F(AuthenticationTrackerTest, ScopesOfTheStoredToken)
{
    FAuthenticationTracker Tracker(false);
    // Without a stored token even an empty request fails; once the token is stored, the same empty
    // request is the first case below and passes.
    EXPECT_FALSE(Tracker.HasScopes(Id(u"scoped"), FAuthScopeRequest{}));
    // Names ignore ASCII case; unknown names are ignored.
    Tracker.UpdateUserAuthToken(
        Token(u",\"account_id\":\"scoped\",\"scope\":\"basic_profile PRESENCE unknown offline_access\""));
    // The token holds bits 0x01 and 0x04 and the first flag. 0x07 fails because bit 0x02 is
    // missing although the others are there. The last case also asks for the second flag, which
    // this token lacks, and still passes, so that flag does not decide the answer.
    const std::pair<FAuthScopeRequest, bool> Cases[] = {{{}, true},      {{0x01}, true},  {{0x05}, true},
                                                        {{0x07}, false}, {{0x02}, false}, {{0x01, true, true}, true}};
    for (const auto& [Required, Expected] : Cases)
        EXPECT_EQ(Tracker.HasScopes(Id(u"scoped"), Required), Expected) << Required.ScopeFlags;
    EXPECT_EQ(Tracker.GetUserAuth(Id(u"scoped"))->Scopes, (FAuthScopeRequest{0x05, true, false}));
}

TEST(AuthScopesTest, NamesInTableOrder)
{
    EXPECT_FALSE(ScopeRequestToString(FAuthScopeRequest{}).IsSet());
    // Bits outside the table are ignored.
    EXPECT_FALSE(ScopeRequestToString(FAuthScopeRequest{0x40}).IsSet());
    // Six bits and two flags give eight names. The names of the bits come first, from 0x01 up to
    // 0x20, then those of the two flags, and parsing the names gives back the same request.
    const TOptionalValue<FWideString> All = ScopeRequestToString(FAuthScopeRequest{0x3F, true, true});
    ASSERT_TRUE(All.IsSet());
    const std::u16string Expected =
        u"basic_profile friends_list presence friends_management email country offline_access openid";
    EXPECT_EQ(std::u16string(*All.GetValue()), Expected);
    TArray<FWideString> Names;
    All.GetValue().SplitToArray(Names, u" ");
    EXPECT_EQ(ParseScopeNames(Names), (FAuthScopeRequest{0x3F, true, true}));
}
} // namespace
