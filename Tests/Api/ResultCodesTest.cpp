/// \file Result-code names, interim results, byte-array text and status names through the exported interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Support/TestPaths.h"
#include "tav_result.h"

namespace
{
// Holds the exported text functions to a fixed behaviour: code names, completion, byte arrays as
// hex, and status names. The expected code names come from ResultCodes.def, which is included
// twice with different meanings of TAV_RESULT: first as compile-time checks against the header's
// constants, then as rows for TableCodes(). The name tests share that list, so a new row is
// covered by them without further edits, apart from the pinned row count. The byte-array tests
// fill their buffers with '#' first, so that any stray write shows.
struct FNamedCode
{
    int32_t Number;
    const char* Name;
};

// Every constant the header declares must carry the table's number.
#define TAV_RESULT(Name, Number) static_assert(Name == Number, #Name);
#include "Sdk/Platform/ResultCodes.def"
#undef TAV_RESULT

// Each row of the table expands to a number and its stringised name, so TAV_RESULT(TAV_Success, 0)
// becomes {0, "TAV_Success"}. The list is built on the first call and shared after that; it keeps
// the order of the table, which the header comparison relies on.
const std::vector<FNamedCode>& TableCodes()
{
    static const std::vector<FNamedCode> Codes = {
#define TAV_RESULT(Name, Number) {Number, #Name},
#include "Sdk/Platform/ResultCodes.def"
#undef TAV_RESULT
    };
    return Codes;
}
} // namespace

TEST(ResultCodeNames, TableHoldsTheListedCodesOnce)
{
    // Two maps are needed because a number and a name can each repeat on their own. emplace leaves
    // an existing key alone and answers false in .second, which is what reports the duplicate.
    std::map<int32_t, std::string> ByNumber;
    std::map<std::string, int32_t> ByName;
    for (const FNamedCode& Code : TableCodes())
    {
        EXPECT_TRUE(ByNumber.emplace(Code.Number, Code.Name).second) << "number twice: " << Code.Number;
        EXPECT_TRUE(ByName.emplace(Code.Name, Code.Number).second) << "name twice: " << Code.Name;
    }
    // Adding or removing a table row means changing this count too.
    EXPECT_EQ(TableCodes().size(), 226u);
}

TEST(ResultCodeNames, GeneratedHeaderMatchesTheTable)
{
    std::ifstream File(TavTest::SourceDir() + "/Include/tav_result.h");
    ASSERT_TRUE(File) << "cannot read Include/tav_result.h";
    std::stringstream Text;
    Text << File.rdbuf();
    const std::string Header = Text.str();
    // The search for pairs is confined to the text between the two markers, so other constants in
    // the header cannot slip into the comparison.
    const size_t Begin = Header.find("BEGIN RESULT CODES");
    const size_t End = Header.find("END RESULT CODES");
    ASSERT_NE(Begin, std::string::npos);
    ASSERT_NE(End, std::string::npos);

    const std::string Section = Header.substr(Begin, End - Begin);
    // Matches only entries written as name, " = ", number and a comma; an entry in another layout
    // would be absent from InHeader and fail the comparison.
    const std::regex Line(R"((TAV_\w+) = (-?\d+),)");
    std::vector<std::pair<std::string, long long>> InHeader;
    for (std::sregex_iterator It(Section.begin(), Section.end(), Line), Last; It != Last; ++It)
        InHeader.emplace_back((*It)[1], std::stoll((*It)[2]));

    // Numbers are widened to long long to match what stoll gives. Comparing vectors also compares
    // order, so the same codes in a different sequence fail.
    std::vector<std::pair<std::string, long long>> InTable;
    for (const FNamedCode& Code : TableCodes())
        InTable.emplace_back(Code.Name, Code.Number);
    EXPECT_EQ(InHeader, InTable) << "run Sdk/Platform/GenerateResultHeader.py";
}

TEST(ResultCodeNames, EveryCodeGivesItsName)
{
    // A few pairs written out, so a wrong table row cannot pass by agreeing with itself.
    const FNamedCode Fixed[] = {{0, "TAV_Success"},
                                {1, "TAV_NoConnection"},
                                {41, "TAV_NetworkDisconnected"},
                                {1022, "TAV_Auth_PinGrantPending"},
                                {1030, "TAV_Auth_ExternalAuthNotLinked"},
                                {1090, "TAV_Auth_UserInterfaceRequired"},
                                {7008, "TAV_Connect_LinkAccountFailedMissingNintendoIdAccount_DEPRECATED"},
                                {22000, "TAV_UserInfo_BestDisplayNameIndeterminate"},
                                {2147483647, "TAV_UnexpectedError"}};
    // The fixed pairs go first and the table after; both compare text, not pointers.
    for (const FNamedCode& Code : Fixed)
        EXPECT_STREQ(TAV_EResult_ToString(Code.Number), Code.Name);
    for (const FNamedCode& Code : TableCodes())
        EXPECT_STREQ(TAV_EResult_ToString(Code.Number), Code.Name);
}

TEST(ResultCodeNames, ValuesWithoutANameAreUnknown)
{
    // Several of these sit right beside named codes: 1023 follows 1022, 1029 and 1031 surround
    // 1030, and 2147483646 is one below TAV_UnexpectedError. An answer that rounds to a neighbour
    // would be caught here.
    for (int32_t Value : {1000, 1023, 1029, 1031, 2002, 16000, 21000, 23000, -1, INT32_MIN, 2147483646})
        EXPECT_STREQ(TAV_EResult_ToString(Value), "UNKNOWN_RESULT") << Value;

    // Across the whole numbered range, exactly the table's values have names.
    std::map<int32_t, const char*> Named;
    for (const FNamedCode& Code : TableCodes())
        Named[Code.Number] = Code.Name;
    // TAV_UnexpectedError lies far above this range and is covered by the name test instead.
    // ASSERT stops at the first wrong value, so one shifted row does not print thousands of
    // failures.
    for (int32_t Value = -100; Value <= 23100; ++Value)
    {
        const auto It = Named.find(Value);
        const char* Expected = It == Named.end() ? "UNKNOWN_RESULT" : It->second;
        ASSERT_STREQ(TAV_EResult_ToString(Value), Expected) << Value;
    }
}

TEST(ResultCodeCompletion, OnlyInterimCodesAreIncomplete)
{
    // The names mislead: PinGrantCode is interim, while PinGrantPending counts as complete. A
    // value without a name, such as 1000, is complete as well, so a caller that waits for
    // completion does not wait forever on a code it does not know.
    const std::pair<int32_t, TAV_Bool> Cases[] = {{TAV_OperationWillRetry, TAV_FALSE},
                                                  {TAV_Auth_PinGrantCode, TAV_FALSE},
                                                  {TAV_Auth_MFARequired, TAV_FALSE},
                                                  {TAV_Success, TAV_TRUE},
                                                  {TAV_Auth_PinGrantExpired, TAV_TRUE},
                                                  {TAV_Auth_PinGrantPending, TAV_TRUE},
                                                  {TAV_UnexpectedError, TAV_TRUE},
                                                  {1000, TAV_TRUE},
                                                  {-19, TAV_TRUE}};
    for (const auto& [Code, Complete] : Cases)
        EXPECT_EQ(TAV_EResult_IsOperationComplete(Code), Complete) << Code;
}

TEST(ByteArrayText, WritesUpperCaseHexWhenTheBufferFits)
{
    const uint8_t Bytes[] = {0x0A, 0xFF};
    char Buffer[8];
    std::memset(Buffer, '#', sizeof Buffer);
    // Length goes in as the capacity and comes out as the characters written, terminator included:
    // two bytes give four digits plus the NUL, 5. The three '#' left in the comparison show that
    // nothing was written beyond it.
    uint32_t Length = 5;
    EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 2, Buffer, &Length), TAV_Success);
    EXPECT_EQ(Length, 5u);
    EXPECT_EQ(std::memcmp(Buffer, "0AFF\0###", 8), 0);

    // A larger buffer is filled only as far as needed and the length shrinks to the text.
    const uint8_t All[] = {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10};
    char Wide[64];
    Length = sizeof Wide;
    EXPECT_EQ(TAV_ByteArray_ToString(All, sizeof All, Wide, &Length), TAV_Success);
    // Ten bytes make 2 * 10 + 1 = 21 characters, though 64 were offered.
    EXPECT_EQ(Length, 21u);
    EXPECT_STREQ(Wide, "000123456789ABCDEF10");
}

TEST(ByteArrayText, TooSmallBufferIsUntouchedAndGetsTheNeededSize)
{
    const uint8_t Bytes[] = {0x0A, 0xFF};
    // 4 is the edge case: the digits "0AFF" would fit, but the terminator would not. No partial
    // text is written, and Length becomes 5, so the caller can retry with the right size.
    for (uint32_t Given : {1u, 3u, 4u})
    {
        char Buffer[8];
        std::memset(Buffer, '#', sizeof Buffer);
        uint32_t Length = Given;
        EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 2, Buffer, &Length), TAV_LimitExceeded) << Given;
        EXPECT_EQ(Length, 5u);
        EXPECT_EQ(std::memcmp(Buffer, "########", 8), 0);
    }
}

TEST(ByteArrayText, InvalidArgumentsWriteNothing)
{
    const uint8_t Bytes[] = {0x0A};
    char Buffer[4] = {'#', '#', '#', '#'};
    // One byte needs three characters, so a capacity of 4 is enough and each call below is refused
    // for its one bad argument alone.
    uint32_t Length = 4;
    uint32_t Zero = 0;
    EXPECT_EQ(TAV_ByteArray_ToString(nullptr, 1, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 0, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 1, nullptr, &Length), TAV_InvalidParameters);
    EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 1, Buffer, nullptr), TAV_InvalidParameters);
    // A capacity of zero is an invalid argument, not a buffer that is too small: the needed size
    // is not reported and Zero stays 0.
    EXPECT_EQ(TAV_ByteArray_ToString(Bytes, 1, Buffer, &Zero), TAV_InvalidParameters);
    EXPECT_EQ(Length, 4u);
    EXPECT_EQ(Zero, 0u);
    EXPECT_EQ(std::memcmp(Buffer, "####", 4), 0);
}

TEST(ByteArrayText, CountWhoseTextOverflowsTheLengthIsRefused)
{
    // 2^31 bytes need 2^32 + 1 characters; the wrapped size 1 must not let a one-byte buffer through.
    // The bytes are never read, so a small array stands in for the claimed count.
    const uint8_t Bytes[] = {0x0A};
    char Buffer[2] = {'#', '#'};
    for (uint32_t Count : {0x80000000u, 0xFFFFFFFFu})
    {
        // Set anew for each count. For 0xFFFFFFFF the size wraps to 4294967295, which is more than
        // 1, yet the answer must still be TAV_InvalidParameters and not TAV_LimitExceeded, with
        // Length unchanged.
        uint32_t Length = 1;
        EXPECT_EQ(TAV_ByteArray_ToString(Bytes, Count, Buffer, &Length), TAV_InvalidParameters) << Count;
        EXPECT_EQ(Length, 1u);
    }
    EXPECT_EQ(Buffer[0], '#');
}

TEST(StatusNames, ApplicationAndNetworkStatusTexts)
{
    EXPECT_STREQ(TAV_EApplicationStatus_ToString(TAV_AS_BackgroundConstrained), "TAV_AS_BackgroundConstrained");
    EXPECT_STREQ(TAV_EApplicationStatus_ToString(TAV_AS_BackgroundUnconstrained), "TAV_AS_BackgroundUnconstrained");
    EXPECT_STREQ(TAV_EApplicationStatus_ToString(TAV_AS_BackgroundSuspended), "TAV_AS_BackgroundSuspended");
    EXPECT_STREQ(TAV_EApplicationStatus_ToString(TAV_AS_Foreground), "TAV_AS_Foreground");
    EXPECT_STREQ(TAV_ENetworkStatus_ToString(TAV_NS_Disabled), "TAV_NS_Disabled");
    EXPECT_STREQ(TAV_ENetworkStatus_ToString(TAV_NS_Offline), "TAV_NS_Offline");
    EXPECT_STREQ(TAV_ENetworkStatus_ToString(TAV_NS_Online), "TAV_NS_Online");
    // Status names fall back to "Unknown", unlike result codes, which give "UNKNOWN_RESULT".
    for (int32_t Value : {-1, 4, INT32_MAX})
        EXPECT_STREQ(TAV_EApplicationStatus_ToString(Value), "Unknown") << Value;
    for (int32_t Value : {-1, 3, INT32_MIN})
        EXPECT_STREQ(TAV_ENetworkStatus_ToString(Value), "Unknown") << Value;
}
