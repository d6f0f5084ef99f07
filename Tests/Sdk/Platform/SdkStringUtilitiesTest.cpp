/// \file Strings for the game: the out-string contract, UTF-8 copies, C-string arrays and process-scoped ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Support/LogCapture.h"

TEST(OutStringContract, CopiesWhenTheBufferHoldsTextAndTerminator)
{
    struct FCase
    {
        const char16_t* Text;
        bool bBuffer;
        int32 Length;
        TAV_EResult Result;
        int32 LengthAfter;
        const char* Copied;
    };
    const FCase Cases[] = {
        {u"abc", true, 4, TAV_Success, 4, "abc"},
        {u"abc", true, 3, TAV_LimitExceeded, 4, nullptr},
        {u"abc", false, 100, TAV_LimitExceeded, 4, nullptr},
        {u"abc", true, -1, TAV_LimitExceeded, 4, nullptr},
        {u"", true, 1, TAV_Success, 1, ""},
        {u"", true, 0, TAV_LimitExceeded, 1, nullptr},
        {u"\u00e9", true, 2, TAV_LimitExceeded, 3, nullptr},
        {u"\u00e9", true, 3, TAV_Success, 3, "\xC3\xA9"},
        {u"\U0001F600", true, 5, TAV_Success, 5, "\xF0\x9F\x98\x80"},
    };
    for (const FCase& Case : Cases)
    {
        char Buffer[16];
        std::memset(Buffer, '#', sizeof(Buffer));
        int32 Length = Case.Length;
        EXPECT_EQ(CopyUtf8ToOutBuffer(FWideString(Case.Text), Case.bBuffer ? Buffer : nullptr, &Length, 8192),
                  Case.Result);
        EXPECT_EQ(Length, Case.LengthAfter);
        if (Case.Copied != nullptr)
            EXPECT_STREQ(Buffer, Case.Copied);
        else
            EXPECT_EQ(Buffer[0], '#');
    }
    char Buffer[4] = "##";
    EXPECT_EQ(CopyUtf8ToOutBuffer(FWideString(u"a"), Buffer, nullptr, 8192), TAV_InvalidParameters);
    EXPECT_EQ(Buffer[0], '#');
}

using OutStringLog = TavTest::FProcessLogTest;

TEST_F(OutStringLog, LongTextWarnsWithItsLengthButNeverItsText)
{
    char Buffer[64];
    int32 Length = sizeof(Buffer);
    EXPECT_EQ(CopyUtf8ToOutBuffer(FWideString(u"secret-token-text"), Buffer, &Length, 8), TAV_Success);
    EXPECT_STREQ(Buffer, "secret-token-text");
    const auto Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Category, "LogTAV");
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Warning));
    EXPECT_EQ(Lines[0].Text, u"In memory string (<Redacted>) length 17 > 8");

    Length = sizeof(Buffer);
    EXPECT_EQ(CopyUtf8ToOutBuffer(FWideString(u"12345678"), Buffer, &Length, 8), TAV_Success);
    EXPECT_TRUE(Device.TakeLines().empty());
}

TEST(OutStringContract, ContinuanceTokenExport)
{
    char Buffer[8] = "#";
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(nullptr, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(Length, 8);
    EXPECT_EQ(Buffer[0], '#');

    // A handle is the address of a live token text; one never issued, or used up, is refused unread.
    const FWideString Text(u"cont-1");
    const auto Token = reinterpret_cast<TAV_ContinuanceToken>(const_cast<FWideString*>(&Text));
    Length = 0;
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Token, nullptr, &Length), TAV_InvalidParameters);
    RegisterContinuanceToken(&Text);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Token, nullptr, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 7);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Token, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "cont-1");
    UnregisterContinuanceToken(&Text);
    EXPECT_EQ(TAV_ContinuanceToken_ToString(Token, Buffer, &Length), TAV_InvalidParameters);
}

TEST(SdkStrings, NewUtf8CopiesAndCharArrays)
{
    for (const auto& [Text, Expected] : {std::pair<const char16_t*, const char*>{u"", ""},
                                         {u"plain", "plain"},
                                         {u"\u00e9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"}})
    {
        char* Copy = WideStringToNewUtf8(FWideString(Text));
        ASSERT_NE(Copy, nullptr);
        EXPECT_STREQ(Copy, Expected);
        GetSdkAllocator().Free(Copy);
    }

    TArray<char> Chars;
    Chars.Add('x');
    MakeCharArrayFromCString(Chars, nullptr);
    EXPECT_EQ(Chars.Num(), 0);
    MakeCharArrayFromCString(Chars, "ab");
    ASSERT_EQ(Chars.Num(), 3);
    EXPECT_EQ(Chars[2], '\0');
    MakeCharArrayFromCString(Chars, "");
    EXPECT_EQ(Chars.Num(), 1);
}

TEST(SdkStrings, ProcessScopedIdsShareTheProcessPart)
{
    FWideString First;
    FWideString Second;
    MakeProcessScopedUniqueId(First);
    MakeProcessScopedUniqueId(Second);
    ASSERT_EQ(First.Len(), 49);
    ASSERT_EQ(Second.Len(), 49);
    const std::u16string A(*First), B(*Second);
    EXPECT_EQ(A.substr(0, 4), u"TAV-");
    EXPECT_EQ(A[26], u'-');
    EXPECT_EQ(A.substr(0, 27), B.substr(0, 27));
    EXPECT_NE(A.substr(27), B.substr(27));
    for (char16_t Unit : A.substr(4, 22) + A.substr(27))
        EXPECT_TRUE((Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') ||
                    (Unit >= u'0' && Unit <= u'9') || Unit == u'-' || Unit == u'_')
            << char(Unit);
}
