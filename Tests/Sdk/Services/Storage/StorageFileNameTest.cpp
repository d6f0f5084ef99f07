/// \file The storage file-name rule: results and lines of the three variants, including dot segments and bytes
/// above 0x7F.
#include "Sdk/Services/Storage/StorageFileName.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;

namespace
{
class StorageFileName : public TavTest::FProcessLogTest
{
protected:
    std::u16string OnlyLine()
    {
        const std::vector<std::u16string> Lines = Device.TakeTexts();
        return Lines.size() == 1 ? Lines[0] : u"<" + std::u16string(Lines.size() == 0 ? u"none" : u"several") + u">";
    }
};

// One text covers null, the empty name, a slash at either end and dot segments.
const char16_t Empty[] = u"File name or tag name is empty or invalid.";
const char16_t TooLong[] = u"File name or tag name is too long (exceeds 64).";
} // namespace

TEST_F(StorageFileName, PlayerDataStorageResultsAndLines)
{
    // The limit from both sides: 64 letters pass, 65 do not.
    const std::string Letters64(64, 'a');
    const std::string Letters65 = Letters64 + "a";
    // The space stands at index 64, just past the limit, so the length is reported and not the
    // character.
    const std::string LettersSpace = Letters64 + " ";
    std::string Long100(100, 'b');
    // The counterpart to LettersSpace: far too long as well, but with the bad character at index
    // 3, inside the limit, and here the character is reported. The two together fix which error
    // wins.
    Long100[3] = ' ';
    const struct
    {
        // Some rows point into the strings above, which must therefore stay alive and unchanged
        // until the loop ends.
        const char* Name;
        TAV_EResult Result;
        // Compared only for refused names. Accepted ones have u"" here and must log nothing.
        std::u16string Line;
    } Cases[] = {
        {nullptr, TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"/saves", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"saves/first.sav", TAV_Success, u""},
        // A slash may stand anywhere after the first byte, twice in a row too, but not last: that names a folder.
        {"saves/", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"saves//first.sav", TAV_Success, u""},
        {"a.b..c/d...e", TAV_Success, u""},
        {"It's(1)-my_save!.v2", TAV_Success, u""},
        {Letters64.c_str(), TAV_Success, u""},
        {Letters65.c_str(), TAV_PlayerDataStorage_FilenameLengthInvalid, TooLong},
        {LettersSpace.c_str(), TAV_PlayerDataStorage_FilenameLengthInvalid, TooLong},
        {"a b", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0x20' at index '1'."},
        {Long100.c_str(), TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0x20' at index '3'."},
        {"a*", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0x2A' at index '1'."},
        {"back\\slash", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0x5C' at index '4'."},
        // Bytes above 0x7F show as the signed byte widened to 16 bits, and are refused.
        {"caf\xC3\xA9", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0xFFC3' at index '3'."},
        {"\xFF", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0xFFFF' at index '0'."},
        // Dot segments would leave the cache directory.
        {"..", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {".", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"../other/x", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"a/../../b", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"a/./b", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"a/..", TAV_PlayerDataStorage_FilenameInvalid, Empty},
        {"a/.. /b", TAV_PlayerDataStorage_FilenameInvalidChars,
         u"File name or tag name contains invalid code point '0x20' at index '4'."},
    };
    for (const auto& Case : Cases)
    {
        // A null name cannot be made into a trace text, hence the substitute.
        SCOPED_TRACE(Case.Name ? Case.Name : "(null)");
        EXPECT_EQ(ValidatePlayerDataStorageFileName(Case.Name), Case.Result);
        // Each row reads the log either way, so that no line is left over for the next row.
        if (Case.Result == TAV_Success)
            EXPECT_TRUE(Device.TakeTexts().empty());
        else
            EXPECT_EQ(OnlyLine(), Case.Line);
    }
}

TEST_F(StorageFileName, TitleStorageNamesAndTags)
{
    // Every refusal in this variant has the same result code, so the logged line is what tells the
    // reasons apart.
    EXPECT_EQ(ValidateTitleStorageFileName(nullptr), TAV_InvalidParameters);
    EXPECT_EQ(OnlyLine(), u"File name is empty or invalid.");
    EXPECT_EQ(ValidateTitleStorageFileName(std::string(65, 'x').c_str()), TAV_InvalidParameters);
    EXPECT_EQ(OnlyLine(), u"File name is too long (exceeds 64).");
    // The text for a bad character is the same as for player data storage, while those for an
    // empty or long name speak of the file name alone.
    EXPECT_EQ(ValidateTitleStorageFileName("a*"), TAV_InvalidParameters);
    EXPECT_EQ(OnlyLine(), u"File name or tag name contains invalid code point '0x2A' at index '1'.");
    // Each character in it is allowed; the dot segment alone causes the refusal, with the text of
    // an empty name.
    EXPECT_EQ(ValidateTitleStorageFileName("x/../y"), TAV_InvalidParameters);
    EXPECT_EQ(OnlyLine(), u"File name is empty or invalid.");
    EXPECT_EQ(ValidateTitleStorageFileName("levels/"), TAV_InvalidParameters);
    EXPECT_EQ(OnlyLine(), u"File name is empty or invalid.");
    EXPECT_EQ(ValidateTitleStorageFileName("levels/one.dat"), TAV_Success);

    // Tags follow a looser rule than file names: '*', dot segments and a slash at the end are
    // refused in a file name but accepted here.
    EXPECT_TRUE(ValidateTitleStorageTagName("a*"));
    EXPECT_TRUE(ValidateTitleStorageTagName("*"));
    EXPECT_TRUE(ValidateTitleStorageTagName(".."));
    EXPECT_TRUE(ValidateTitleStorageTagName("maps/"));
    // One check for the four tags above, none of which may log a line.
    EXPECT_TRUE(Device.TakeTexts().empty());
    // This variant returns a bool, and its lines have their own wording that does not give the
    // character or its index.
    EXPECT_FALSE(ValidateTitleStorageTagName(nullptr));
    EXPECT_EQ(OnlyLine(), u"Title Storage: tag name is invalid.");
    EXPECT_FALSE(ValidateTitleStorageTagName(std::string(65, 't').c_str()));
    EXPECT_EQ(OnlyLine(), u"Title Storage: tag name is too long.");
    EXPECT_FALSE(ValidateTitleStorageTagName("a b"));
    EXPECT_EQ(OnlyLine(), u"Title Storage: tag name contains invalid characters.");
}
