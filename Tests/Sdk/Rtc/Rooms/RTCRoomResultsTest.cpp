// The conference-client result mapping and error text every room message uses, the platform type a participant's
// metadata names, and the completion record the game's callbacks of room calls reach.
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/Client/RTCCompletion.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace
{
using namespace Vell::Tarnwick;

// A room call's completion record takes a function of the game's only in the gated form; the library's own form
// takes the record by reference, a type no game's function has, so none reaches it unnoticed.
template <typename RecordType, typename GameFunctionType> void ExpectOnlyTheGatedFormTakesAGameFunction()
{
    // The extra parentheses keep the commas of the template argument list together; without them
    // the macro would take each piece as an argument of its own.
    EXPECT_TRUE(
        (std::is_constructible_v<RecordType, TGameFunction<GameFunctionType>, void*, TAV_ProductUserId, const char*>));
    // The same four arguments with the bare function type in the first place must not compile into
    // a record. The two checks need each other: the second alone would also hold if the remaining
    // arguments were simply wrong.
    EXPECT_FALSE((std::is_constructible_v<RecordType, GameFunctionType, void*, TAV_ProductUserId, const char*>));
}

TEST(RTCRoomResults, ACompletionTakesAGameFunctionOnlyThroughTheGate)
{
    ExpectOnlyTheGatedFormTakesAGameFunction<FRTCJoinRoomCompletion, TAV_RTC_OnJoinRoomCallback>();
    ExpectOnlyTheGatedFormTakesAGameFunction<FRTCLeaveRoomCompletion, TAV_RTC_OnLeaveRoomCallback>();
    ExpectOnlyTheGatedFormTakesAGameFunction<FRTCBlockParticipantCompletion, TAV_RTC_OnBlockParticipantCallback>();
}

TEST(RTCRoomResults, ConferenceCodesMapToGameResults)
{
    // The codes stand here as plain numbers, so a changed value in the conference client's
    // enumeration shows up as a failed row. Several codes share a result: 1000, 3009 and 4013 all
    // become TAV_NoConnection, so the mapping cannot be turned back into a code.
    const struct
    {
        int32 Code;
        TAV_EResult Expected;
    } Cases[] = {
        {0, TAV_Success},
        {1, TAV_InvalidState},
        {8, TAV_InvalidState},
        {4, TAV_InvalidParameters},
        {9, TAV_RTC_ShutdownInvoked},
        {1000, TAV_NoConnection},
        {3009, TAV_NoConnection},
        {4013, TAV_NoConnection},
        {2001, TAV_NetworkDisconnected},
        {2002, TAV_ApplicationSuspended},
        {3000, TAV_ServiceFailure},
        {4016, TAV_ServiceFailure},
        {3002, TAV_RTC_ReconnectionTimegateExpired},
        {4006, TAV_RTC_RoomAlreadyExists},
        {4008, TAV_NotFound},
        {5001, TAV_NotFound},
        {7001, TAV_NotFound},
        {4009, TAV_RTC_UserKicked},
        {4010, TAV_RTC_TooManyParticipants},
        {4011, TAV_RTC_UserBanned},
        {4015, TAV_InvalidAuth},
        {7002, TAV_NoChange},
        // The guards' own codes and anything unknown.
        {2, TAV_UnexpectedError},
        {12, TAV_UnexpectedError},
        {2000, TAV_UnexpectedError},
        {-1, TAV_UnexpectedError},
        {9999, TAV_UnexpectedError},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ConvertLibRtcResult(Case.Code), Case.Expected) << Case.Code;
}

TEST(RTCRoomResults, TheErrorTextQuotesTheDescription)
{
    EXPECT_EQ(std::u16string(*FormatLibRtcError(9999)), u"ErrorCode=[9999] ErrorDescription=[\"Unknown error\"]");
    const std::u16string Kicked(*FormatLibRtcError(4009));
    // A search with rfind from position 0 can match only at the very start, so the result is 0 for
    // a matching prefix and npos otherwise.
    EXPECT_EQ(Kicked.rfind(u"ErrorCode=[4009] ErrorDescription=[\"", 0), 0u)
        << std::string(Kicked.begin(), Kicked.end());
    // The fallback text begins with the same prefix, so the check above would accept it; this one
    // proves that 4009 has a description of its own.
    EXPECT_NE(Kicked, u"ErrorCode=[4009] ErrorDescription=[\"Unknown error\"]");
}

class RTCParticipantPlatform : public TavTest::FProcessLogTest
{
};

TEST_F(RTCParticipantPlatform, MetadataNamesThePlatformType)
{
    // A numeric online type wins over the platform name: 100 with ps4 gives 100, not 1000. A
    // fraction is cut toward zero, so -7.9 gives -7. Platform names match in either letter case,
    // as PS5 and ps4 show.
    const struct
    {
        const char16_t* OnlineType;
        const char16_t* Platform;
        int32 Expected; // 0: none
        const char16_t* Warning;
    } Cases[] = {
        {nullptr, u"XboxOne", 3000, nullptr},
        {nullptr, u"xsx", 3000, nullptr},
        {nullptr, u"ps4", 1000, nullptr},
        {nullptr, u"PS5", 1000, nullptr},
        {nullptr, u"Switch", 2000, nullptr},
        {nullptr, u"pc", 0, u"ConvertParticipantMetadataPlatform: Unexpected platform passed in pc"},
        {u"100", u"ps4", 100, nullptr},
        {u"-7.9", nullptr, -7, nullptr},
        // Not a number: the platform name decides.
        {u"1.2.3", u"switch", 2000,
         u"ConvertParticipantMetadataOnlinePlatformType: OnlinePlatformType passed in 1.2.3 is not an integer"},
        {u"", nullptr, 0, u"is not an integer"},
        {nullptr, nullptr, 0, nullptr},
    };
    for (const auto& Case : Cases)
    {
        // The trace text is narrowed one character at a time, which suits the plain ASCII names of
        // the table; a case without a platform is traced as a dash.
        SCOPED_TRACE(Case.Platform
                         ? std::string(Case.Platform, Case.Platform + std::char_traits<char16_t>::length(Case.Platform))
                         : "-");
        FRTCParticipantMetadata Metadata;
        // A null column leaves the key out of the metadata, while an empty text is added as an
        // entry. That is why the empty online type expects a warning and the row with two nulls
        // expects none.
        if (Case.OnlineType)
            Metadata.Add(FWideString(u"online_platform_type"), FWideString(Case.OnlineType));
        if (Case.Platform)
            Metadata.Add(FWideString(u"platform"), FWideString(Case.Platform));
        const TOptionalValue<int32> Type = GetParticipantPlatformType(Metadata);
        EXPECT_EQ(Type.IsSet() ? Type.GetValue() : 0, Case.Expected);
        bool bWarned = false;
        // Taking the lines empties the capture, so a warning from one case cannot satisfy the
        // next. The expected text may stand anywhere in a line.
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            bWarned = bWarned || (Case.Warning && Line.find(Case.Warning) != std::u16string::npos);
        EXPECT_EQ(bWarned, Case.Warning != nullptr);
    }
}
} // namespace
