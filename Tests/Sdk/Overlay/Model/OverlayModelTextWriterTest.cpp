/// \file The records written straight into text against the same records built as bridge values and then written:
/// the two must give the same units, over the records' edge cases and randomized records with hostile texts.
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"
#include "Sdk/Overlay/Model/OverlayGameModels.h"
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"
#include "Tests/Sdk/Overlay/Model/OverlayModelSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vell::Tarnwick;

using namespace OverlayModelTesting;

namespace
{
class OverlayModelTextWriterTest : public ::testing::Test
{
protected:
    // A registry created here and one already ready are both accepted, so the suite does not
    // depend on being the first in the process to set it up.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
};

// Texts the page gets from other players, and the units the interface's UTF-8 cannot carry.
class FTextWriterRandom : public TOverlayModelRandom<FTextWriterRandom>
{
public:
    explicit FTextWriterRandom(uint32 Seed) : TOverlayModelRandom(Seed) {}

    // Ten equally likely draws: seven fixed shapes, and three in ten fall through to a numbered
    // player name with quotes in it. The arrays go in with an explicit length; Nul read as a
    // terminated string would end after the 'a' and lose its last two units.
    FWideString Text()
    {
        static const char16_t Nul[] = {u'a', 0, u'b'};
        // A high surrogate followed by a letter and a low surrogate at the end: neither forms a
        // pair. In the next array the first two units do pair, as U+1F600, and two noncharacters
        // follow.
        static const char16_t Lone[] = {u'x', 0xD800, u'y', 0xDC00};
        static const char16_t Pair[] = {0xD83D, 0xDE00, 0xFFFE, 0xFFFF};
        switch (Below(10))
        {
        case 0:
            return FWideString();
        case 1:
            return FWideString(3, Nul);
        case 2:
            return FWideString(4, Lone);
        case 3:
            return FWideString(4, Pair);
        case 4:
            return FWideString(u"q\"\\/\b\f\n\r\t\x01\x1f");
        case 5:
            return FWideString(u"100% </script> \u2028\u2029");
        case 6:
            return FWideString(u"B\u00c9 \u2014 round 3");
        default:
            return FWideString::Sprintf(u"Player \"%u\"", Below(1000));
        }
    }
    double Number()
    {
        // Nine values, matching Below(9); a longer pool needs that bound raised too.
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal becomes
        // 9007199254740992. JSON has no form for infinity or NaN, so here both paths must choose
        // the same replacement.
        static const double Pool[] = {
            0.0,         -0.0, 1.5, -2.25, 1e-300, 9007199254740993.0, 1e21, std::numeric_limits<double>::infinity(),
            std::nan("")};
        return Pool[Below(9)];
    }
    FCalendarTime Time() { return FCalendarTime::FromTicks(int64(Below(4)) * 7'777'777'777'777LL); }
    FVellAccountId Account()
    {
        // Its address serves as an account handle that did not come from FromString. Static
        // storage keeps the pointer valid for records that outlive this call.
        static TAV_VellAccountIdDetails Never;
        const uint32 Pick = Below(4);
        if (Pick == 3)
            return FVellAccountId{&Never};
        return FVellAccountId::FromString(FWideString::Sprintf(u"writer-%u", Pick));
    }
    FAccountIdVariant Variant()
    {
        switch (Below(4))
        {
        case 0:
            return FAccountIdVariant();
        case 1:
            return VariantOf(FProductUserId::FromString(Text()));
        case 2:
            // 2^64 - 1 does not fit a double exactly, so a path that turned the id into a number
            // would change its digits.
            return FAccountIdVariant::FromIntegratedPlatformAccountId(FIntegratedPlatformAccountId::FromString(
                FInternedName::FromWideCString(u"STEAM"), FWideString(u"18446744073709551615")));
        default:
            return VariantOf(Account());
        }
    }
};

// Two overloads of WriteMembers are put side by side: one returns the members as bridge values,
// the other writes them straight into the writer. The keys are separate arguments, as a record in
// a collection is stored under its key and not with it.
template <typename RecordType, typename... KeyTypes>
void ExpectTextPathsAgree(const RecordType& Record, const KeyTypes&... Keys)
{
    const FJsBridgeOwnedValue Built = FJsBridgeOwnedValue::FromObject(Record.WriteMembers(Keys...));
    const FWideString Expected = WriteJsBridgeJsonText(&Built);
    FJsBridgeTextWriter Writer;
    Writer.BeginObject();
    Record.WriteMembers(Writer, Keys...);
    Writer.EndObject();
    const FWideString Written = Writer.TakeText();
    // The wide units themselves are compared. UTF-8 is used only for the message, since it cannot
    // carry a lone surrogate and could make two different texts look alike.
    EXPECT_TRUE(Written == Expected) << Utf8(Written) << "\n  built: " << Utf8(Expected);
}

void ExpectRandomRecordsAgree(FTextWriterRandom& R)
{
    const FAccountIdVariant Key = R.Variant();
    ExpectTextPathsAgree(RandomOverlayAccountInfo(R));
    ExpectTextPathsAgree(RandomOverlayFriendStatus(R), Key);
    ExpectTextPathsAgree(RandomOverlayPresence(R), Key);
    ExpectTextPathsAgree(RandomOverlayGameInvite(R), Key);
    ExpectTextPathsAgree(RandomOverlayOutgoingGameInvite(R), Key);
    // The order in which the two arguments draw from R is up to the compiler. That does not matter
    // to the check, since both paths get the same finished record and key.
    ExpectTextPathsAgree(RandomOverlayRequestToJoin(R), R.Account());
    ExpectTextPathsAgree(RandomOverlayGameInfo(R));
    ExpectTextPathsAgree(RandomOverlayAchievement(R), R.Text());
    ExpectTextPathsAgree(RandomOverlayApplicationInfo(R));
    ExpectTextPathsAgree(RandomOverlayHotKeyInfo(R));
    ExpectTextPathsAgree(RandomIntentStatus(R), R.Text());
    FOverlayPlatformRequest Platform;
    Platform.Action = Vell::Tarnwick::EOverlayFriendAction::Type(R.Below(8));
    Platform.Params = RandomOverlayPlatformRequestParams(R);
    ExpectTextPathsAgree(Platform, R.Text());

    // The records the change-record tests do not make.
    const int64 Capacities[] = {0, -1, 8, (int64(1) << 53) + 1, INT64_MAX};
    // (1 << 53) + 1 is the first whole number a double skips, so a path that passed the capacity
    // through a double would print 9007199254740992 instead of 9007199254740993.
    ExpectTextPathsAgree(FOverlayActiveLobby{R.Text(), Capacities[R.Below(5)], EOverlayLobbyStatus::Type(R.Below(5))});
    FOverlayLobbyMember Member;
    Member.Platform = int32(R.Below(9)) - 4;
    ExpectTextPathsAgree(Member, R.Account());
    FOverlayLeaderboardDefinition Board;
    Board.Name = R.Text();
    Board.SortIndex = int32(R.Below(5)) - 2;
    ExpectTextPathsAgree(Board, R.Text());
    FOverlayLeaderboardInfo Info;
    Info.IsWorldLeaderboard = R.MaybeBool();
    Info.StartTime = R.Maybe<FCalendarTime>([&] { return R.Time(); });
    Info.Id = R.MaybeText();
    ExpectTextPathsAgree(Info);
    FOverlayLeaderboardRecord Record;
    Record.Score = R.Number();
    Record.User = Key;
    Record.DisplayName = R.Text();
    ExpectTextPathsAgree(Record, int32(R.Below(400)));
    FOverlayLastError Error;
    Error.ErrorCode = R.Text();
    Error.ErrorMessage = R.Text();
    Error.LastUpdated = R.Time();
    ExpectTextPathsAgree(Error);
}
} // namespace

TEST_F(OverlayModelTextWriterTest, DefaultRecordsWriteTheSameTextBothWays)
{
    ExpectTextPathsAgree(FOverlayAccountInfo());
    ExpectTextPathsAgree(FOverlayFriendStatus(), FAccountIdVariant());
    ExpectTextPathsAgree(FOverlayPresence(), FAccountIdVariant());
    ExpectTextPathsAgree(FOverlayGameInvite(), FAccountIdVariant());
    ExpectTextPathsAgree(FOverlayOutgoingGameInvite(), FAccountIdVariant());
    ExpectTextPathsAgree(FOverlayRequestToJoin(), FVellAccountId());
    ExpectTextPathsAgree(FOverlayGameInfo());
    ExpectTextPathsAgree(FOverlayActiveLobby());
    ExpectTextPathsAgree(FOverlayLobbyMember(), FVellAccountId());
    ExpectTextPathsAgree(FOverlayAchievement(), FWideString());
    ExpectTextPathsAgree(FOverlayLeaderboardDefinition(), FWideString());
    ExpectTextPathsAgree(FOverlayLeaderboardInfo());
    ExpectTextPathsAgree(FOverlayLeaderboardRecord(), 0);
    ExpectTextPathsAgree(FOverlayApplicationInfo());
    ExpectTextPathsAgree(FOverlayHotKeyInfo());
    ExpectTextPathsAgree(FIntentStatus(), FWideString());
    ExpectTextPathsAgree(FOverlayLastError());
    ExpectTextPathsAgree(FOverlayPlatformRequest(), FWideString());
}

TEST_F(OverlayModelTextWriterTest, RandomRecordsWriteTheSameTextBothWays)
{
    FTextWriterRandom Random(0x7e47);
    // The fixed seed makes a failure come back on the next run. HasFailure is asked between
    // rounds, so the round that fails still compares its remaining records.
    for (int Round = 0; Round < 300 && !::testing::Test::HasFailure(); ++Round)
        ExpectRandomRecordsAgree(Random);
}

TEST_F(OverlayModelTextWriterTest, WriterPlacesCommasAndTakesItsText)
{
    FJsBridgeTextWriter Writer;
    EXPECT_TRUE(Writer.TakeText().IsEmpty());
    Writer.BeginArray();
    Writer.BeginObject();
    Writer.EndObject();
    Writer.BeginArray();
    Writer.EndArray();
    Writer.Int32(INT32_MIN);
    Writer.Double(0.1);
    Writer.Bool(false);
    Writer.String(FWideString(u"\u2028"));
    Writer.Value(FJsBridgeOwnedValue::MakeNull());
    Writer.EndArray();
    EXPECT_EQ(Utf8(Writer.TakeText()), "[{},[],-2147483648,0.1,false,\"\u2028\",null]");
    // TakeText empties the writer, so a second call yields no text, just as for the unused writer
    // above.
    EXPECT_TRUE(Writer.TakeText().IsEmpty());
}
