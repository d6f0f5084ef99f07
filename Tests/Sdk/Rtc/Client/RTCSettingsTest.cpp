/*
 * Checks how conference settings start out, are shared between a client and its rooms, are parsed
 * from text and are reported when refused. A client's settings object hands out room copies that
 * read the client's values until a room writes a key itself; from then on that key is the room's
 * own. Most values go through a text write and are read back through a typed member, while the log
 * level keys change process-wide logger categories instead. Because those levels outlive the
 * settings object that set them, the fixture has to put them back after each test.
 */
#include "Sdk/Rtc/Rooms/RTCSettings.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/Logging.h"
#include "Sdk/Rtc/Platform/RTCMigrationMode.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace
{
using namespace Vell::Tarnwick;
using LibRtc::ELogCategory;
using LibRtc::FLogger;

class RTCSettingsTest : public TavTest::FProcessLogTest
{
protected:
    void TearDown() override
    {
        // The levels belong to the process's log service, so without this a level set in one test
        // would still hold in the next.
        LibRtc::GetLogService()->SetLowestLevel(LibRtc::AllLogCategories, 0);
        TavTest::FProcessLogTest::TearDown();
    }
};

TEST_F(RTCSettingsTest, DefaultsAreTheDocumentedOnes)
{
    const FRTCSettings Settings;
    EXPECT_EQ(std::u16string(*Settings.MigrationMode.Get()), u"Smooth");
    EXPECT_TRUE(Settings.ReliableDataChannel.Get());
    EXPECT_EQ(Settings.VideoWidth.Get(), 1920);
    EXPECT_EQ(Settings.VideoHeight.Get(), 1080);
    EXPECT_EQ(std::u16string(*Settings.VideoCodecsEnabled.Get()), u"VP9,VP8,H264");
    EXPECT_TRUE(Settings.DisableSimulcast.Get());
    EXPECT_FALSE(Settings.DisableDtx.Get());
    // The pool size can be unset, which is a different state from 0.
    EXPECT_FALSE(Settings.ReservedAudioStreamsMaxPoolSize.Get().IsSet());
    EXPECT_FALSE(Settings.IsRoomCopy());
}

// Sharing is tracked per key: a room that wrote one key still follows the client on the others.
TEST_F(RTCSettingsTest, ARoomWriteDetachesAndAClientWriteReachesRoomsThatNeverSetTheKey)
{
    FRTCSettings Client;
    FRTCSettings Room = Client.MakeRoomCopy();
    const FRTCSettings Untouched = Client.MakeRoomCopy();
    EXPECT_TRUE(Room.IsRoomCopy());

    EXPECT_EQ(Room.Set("DisableDtx", "true"), TAV_Success);
    EXPECT_TRUE(Room.DisableDtx.Get());
    EXPECT_FALSE(Client.DisableDtx.Get());
    // A room's write must not leak sideways into a sibling copy either.
    EXPECT_FALSE(Untouched.DisableDtx.Get());
    // The room's own value is private: a later client write leaves it alone.
    EXPECT_EQ(Client.Set("DisableDtx", "off"), TAV_Success);
    // The untouched room was copied while this was false, so reading true below proves it looks
    // the value up rather than holding a snapshot.
    EXPECT_EQ(Client.Set("DisableDtx", "yes"), TAV_Success);
    EXPECT_TRUE(Untouched.DisableDtx.Get());
    EXPECT_EQ(Room.Set("DisableDtx", "0"), TAV_Success);
    EXPECT_FALSE(Room.DisableDtx.Get());
    EXPECT_TRUE(Client.DisableDtx.Get());

    // Room has detached DisableDtx only, so this width still reaches it.
    EXPECT_EQ(Client.Set("VideoWidth", "1280"), TAV_Success);
    EXPECT_EQ(Room.VideoWidth.Get(), 1280);
    EXPECT_EQ(Untouched.VideoWidth.Get(), 1280);

    // A room that outlives the client keeps reading the shared values.
    auto Orphan = std::make_unique<FRTCSettings>(Client.MakeRoomCopy());
    {
        FRTCSettings Gone;
        FRTCSettings Kept = Gone.MakeRoomCopy();
        // Written after Kept was copied and read after both are destroyed, so the value must live
        // in storage that the copies share, and a copy of a copy must share it too.
        EXPECT_EQ(Gone.Set("MigrationMode", "Phased"), TAV_Success);
        Orphan = std::make_unique<FRTCSettings>(Kept);
    }
    EXPECT_EQ(std::u16string(*Orphan->MigrationMode.Get()), u"Phased");
}

TEST_F(RTCSettingsTest, ValuesAreParsedAsTheirKeysTypeAndNeverRefused)
{
    // Both tables use this type; for the bool keys Expected is 0 or 1.
    struct FCase
    {
        const char* Key;
        const char* Value;
        int32 Expected;
    };
    // The int32 keys take the leading integer, saturating at the int32 bounds; the bool keys read words and digits.
    const FCase Ints[] = {
        {"VideoHeight", "  720px", 720},
        {"VideoHeight", "-12", -12},
        {"VideoHeight", "+5", 5},
        {"VideoHeight", "abc", 0},
        {"VideoHeight", "", 0},
        {"VideoMaxBitrateKbps", "99999999999999999999", INT_MAX},
        {"VideoMinBitrateKbps", "-99999999999", INT_MIN},
        {"VideoStartBitrateKbps", "2147483647", INT_MAX},
        {"VideoStartBitrateKbps", "-2147483648", INT_MIN},
    };
    // Fresh settings for each row keep an earlier value from passing for this one. The height
    // starts at 1080, so a 0 from "abc" shows the write took effect and was not ignored.
    for (const FCase& Case : Ints)
    {
        FRTCSettings Settings;
        EXPECT_EQ(Settings.Set(Case.Key, Case.Value), TAV_Success) << Case.Value;
        // The last branch catches every other key, so a row with a new int32 key needs a branch of
        // its own here.
        const int32 Read = std::string(Case.Key) == "VideoHeight"           ? Settings.VideoHeight.Get()
                           : std::string(Case.Key) == "VideoMaxBitrateKbps" ? Settings.VideoMaxBitrateKbps.Get()
                           : std::string(Case.Key) == "VideoMinBitrateKbps" ? Settings.VideoMinBitrateKbps.Get()
                                                                            : Settings.VideoStartBitrateKbps.Get();
        EXPECT_EQ(Read, Case.Expected) << Case.Key << " " << Case.Value;
    }
    // An unknown word such as "maybe" reads as false and still succeeds. ReliableDataChannel
    // starts true, so its "False" row shows a real change.
    const FCase Bools[] = {{"EnableRtx", "2", 1},  {"EnableRtx", "0", 0},     {"EnableRtx", "ON", 1},
                           {"EnableRtx", "no", 0}, {"EnableRtx", "maybe", 0}, {"ReliableDataChannel", "False", 0}};
    for (const FCase& Case : Bools)
    {
        FRTCSettings Settings;
        EXPECT_EQ(Settings.Set(Case.Key, Case.Value), TAV_Success) << Case.Value;
        const bool Read =
            std::string(Case.Key) == "EnableRtx" ? Settings.EnableRtx.Get() : Settings.ReliableDataChannel.Get();
        EXPECT_EQ(Read, Case.Expected != 0) << Case.Key << " " << Case.Value;
    }

    FRTCSettings Settings;
    EXPECT_EQ(Settings.Set("ReservedAudioStreamsMaxPoolSize", "12"), TAV_Success);
    EXPECT_EQ(Settings.ReservedAudioStreamsMaxPoolSize.Get().GetValue(), 12);
    // Only this exact spelling unsets the value. The lowercase form below has no leading integer,
    // so it is parsed to 0, as "abc" is for a height.
    EXPECT_EQ(Settings.Set("ReservedAudioStreamsMaxPoolSize", "Empty"), TAV_Success);
    EXPECT_FALSE(Settings.ReservedAudioStreamsMaxPoolSize.Get().IsSet());
    EXPECT_EQ(Settings.Set("ReservedAudioStreamsMaxPoolSize", "empty"), TAV_Success);
    EXPECT_EQ(Settings.ReservedAudioStreamsMaxPoolSize.Get().GetValue(), 0);

    // Texts are stored unchecked; the migration mode reads caselessly at the join.
    EXPECT_EQ(Settings.Set("MigrationMode", "phased"), TAV_Success);
    EXPECT_EQ(std::u16string(*Settings.MigrationMode.Get()), u"phased");
    // The whole text must match: "smoothly" and the empty text give Disabled, not the Smooth that
    // an unwritten setting names.
    const std::pair<const char16_t*, EMigrationMode> Modes[] = {
        {u"phased", EMigrationMode::Phased},     {u"PHASED", EMigrationMode::Phased},
        {u"smooth", EMigrationMode::Smooth},     {u"Disabled", EMigrationMode::Disabled},
        {u"smoothly", EMigrationMode::Disabled}, {u"", EMigrationMode::Disabled}};
    for (size_t Index = 0; Index < std::size(Modes); ++Index)
        EXPECT_EQ(ParseMigrationMode(FWideString(Modes[Index].first)), Modes[Index].second) << Index;
}

TEST_F(RTCSettingsTest, LogLevelKeysAreClientOnlyAndSetTheConferenceCategories)
{
    FRTCSettings Client;
    EXPECT_EQ(Client.Set("RtcLogLevelCore", "verbose"), TAV_Success);
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::Core), 500);
    EXPECT_EQ(Client.Set("RtcLogLevelWebRTC", "Warning"), TAV_Success);
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::WebRTC), 300);

    // Unlike the other keys, these refuse what they don't know, numbers included, and a refused
    // write leaves the level at 500.
    EXPECT_EQ(Client.Set("RtcLogLevelAll", "loud"), TAV_InvalidParameters);
    EXPECT_EQ(Client.Set("RtcLogLevelAll", "400"), TAV_InvalidParameters);
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::Core), 500);
    EXPECT_EQ(Client.Set("RtcLogLevelAll", "VERYVERBOSE"), TAV_Success);
    // Core was at 500 and WebRTC at 300, so this also shows the common key overriding levels set
    // one by one.
    for (const ELogCategory Category :
         {ELogCategory::RTCP, ELogCategory::MediaService, ELogCategory::Core, ELogCategory::Audio, ELogCategory::WebRTC,
          ELogCategory::Video, ELogCategory::VideoCodec})
        EXPECT_EQ(FLogger::GetLevel(Category), 600) << int32(Category);
    // The category without a key of its own is left alone.
    EXPECT_NE(FLogger::GetLevel(ELogCategory::Other), 600);

    FRTCSettings Room = Client.MakeRoomCopy();
    EXPECT_EQ(Room.Set("RtcLogLevelCore", "Off"), TAV_NotFound);
    // Still 600 from the client's write: the room's refused "Off" had no effect.
    EXPECT_EQ(FLogger::GetLevel(ELogCategory::Core), 600);
    EXPECT_EQ(Room.Set("MigrationDisabled", "true"), TAV_NotFound);
    // Key names are case-sensitive, although the level words above are not.
    EXPECT_EQ(Client.Set("videowidth", "1"), TAV_NotFound);
    EXPECT_EQ(Client.VideoWidth.Get(), 1920);
}

TEST_F(RTCSettingsTest, FailuresAreLoggedWithTheLayerAndTheDeprecatedKeyWarns)
{
    FRTCSettings Client;
    FRTCSettings Room = Client.MakeRoomCopy();
    // Empties the capture, so that the lines taken below come from these four calls alone.
    TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(Client.SetWithLog("MigrationDisabled", "true"), TAV_NotFound);
    EXPECT_EQ(Room.SetWithLog("RtcLogLevelAll", "Off"), TAV_NotFound);
    EXPECT_EQ(Client.SetWithLog("RtcLogLevelAll", "Loud"), TAV_InvalidParameters);
    // Unparsable text is stored as 0 with success, so this call adds no line.
    EXPECT_EQ(Client.SetWithLog("VideoWidth", "wide"), TAV_Success);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    // Four calls give four lines: the deprecated key logs its warning and then its failure, the
    // two refused level writes log one each, and the width none. The client's failures say
    // SetSettings, the room's SetRoomSettings.
    const std::u16string Expected[] = {
        u"'MigrationDisabled' setting is deprecated. Use 'MigrationMode' with values 'Disabled', 'Smooth' and "
        u"'Phased'",
        u"RTCSettings Failed to SetSettings. Name=[MigrationDisabled] Value=[true] Result=[TAV_NotFound]",
        u"RTCSettings Failed to SetRoomSettings. Name=[RtcLogLevelAll] Value=[Off] Result=[TAV_NotFound]",
        u"RTCSettings Failed to SetSettings. Name=[RtcLogLevelAll] Value=[Loud] Result=[TAV_InvalidParameters]",
    };
    // Must stop the test on a mismatch, since the loop indexes Expected by the number of captured
    // lines.
    ASSERT_EQ(Lines.size(), std::size(Expected));
    for (size_t Index = 0; Index < Lines.size(); ++Index)
        EXPECT_NE(Lines[Index].find(Expected[Index]), std::u16string::npos) << Index;
}
} // namespace
