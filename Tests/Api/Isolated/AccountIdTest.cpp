/// \file The account-id exports in one game process: nothing before the start, interning and its copy-out limits
/// while initialised, nothing again after shutdown.
#include "Support/InitializeOptions.h"

#include "tav_account_ids.h"
#include "tav_init.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// The library is started once for the whole suite and stays up between tests, so texts interned by
// one test are still interned in the next. No teardown stops it: the closing test calls
// TAV_Shutdown itself, and a test that needs a live library has to be defined before that one,
// since gtest runs a suite's tests in definition order by default.
class AccountIdExports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Before the library starts every export answers as for an unknown id.
        int32_t Length = 8;
        ASSERT_EQ(TAV_VellAccountId_FromString("early"), nullptr);
        ASSERT_EQ(TAV_ProductUserId_FromString("early"), nullptr);
        ASSERT_EQ(TAV_VellAccountId_IsValid(nullptr), TAV_FALSE);
        // Null id, null buffer and a length of 8 together: the answer is about the id, not the
        // missing buffer.
        ASSERT_EQ(TAV_ProductUserId_ToString(nullptr, nullptr, &Length), TAV_InvalidUser);

        const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Account Ids");
        ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    }
};

// A failed copy comes back as "<failed>", a text no test interns, so it shows up as a plain
// mismatch in the caller's comparison.
std::string ToString(TAV_VellAccountId Id)
{
    char Buffer[256];
    int32_t Length = sizeof(Buffer);
    return TAV_VellAccountId_ToString(Id, Buffer, &Length) == TAV_Success ? std::string(Buffer) : "<failed>";
}
} // namespace

// The order of the calls matters: the mixed-case text goes in first, so the second spelling must
// return that handle and the copy-out must still read "ABCdef0123".
TEST_F(AccountIdExports, TextsInternCaselesslyAndKeepTheFirstSpelling)
{
    const TAV_VellAccountId First = TAV_VellAccountId_FromString("ABCdef0123");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(TAV_VellAccountId_FromString("abcDEF0123"), First);
    EXPECT_EQ(ToString(First), "ABCdef0123");
    EXPECT_EQ(TAV_VellAccountId_IsValid(First), TAV_TRUE);
    EXPECT_NE(TAV_VellAccountId_FromString("ABCdef0124"), First);
    // Only ASCII letters fold.
    EXPECT_NE(TAV_VellAccountId_FromString("\xc3\x84x"), TAV_VellAccountId_FromString("\xc3\xa4x"));
}

TEST_F(AccountIdExports, TheTwoKindsAreSeparate)
{
    const TAV_VellAccountId Account = TAV_VellAccountId_FromString("same-text");
    const TAV_ProductUserId User = TAV_ProductUserId_FromString("same-text");
    ASSERT_NE(Account, nullptr);
    ASSERT_NE(User, nullptr);
    // The handles are distinct pointer types, so both are cast to const void* to compare the
    // addresses.
    EXPECT_NE(static_cast<const void*>(Account), static_cast<const void*>(User));
    EXPECT_EQ(TAV_ProductUserId_IsValid(reinterpret_cast<TAV_ProductUserId>(Account)), TAV_FALSE);
    EXPECT_EQ(TAV_VellAccountId_IsValid(reinterpret_cast<TAV_VellAccountId>(User)), TAV_FALSE);
    int32_t Length = 64;
    char Buffer[64];
    // The 64-byte buffer has ample room for the text, so only the handle's kind can cause the
    // refusal.
    EXPECT_EQ(TAV_ProductUserId_ToString(reinterpret_cast<TAV_ProductUserId>(Account), Buffer, &Length),
              TAV_InvalidUser);
    EXPECT_EQ(TAV_ProductUserId_ToString(User, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "same-text");
}

TEST_F(AccountIdExports, CopyOutLimits)
{
    const std::string Text32(32, 'x');
    const TAV_ProductUserId Id = TAV_ProductUserId_FromString(Text32.c_str());
    char Buffer[64];

    // Length goes in as the buffer's capacity and comes out as the size needed, terminator
    // included: 32 characters need 33 bytes, so 32 is one short.
    int32_t Length = 32;
    EXPECT_EQ(TAV_ProductUserId_ToString(Id, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 33);
    Length = 33;
    EXPECT_EQ(TAV_ProductUserId_ToString(Id, Buffer, &Length), TAV_Success);
    EXPECT_EQ(Length, 33);
    EXPECT_EQ(std::string(Buffer), Text32);

    // Raised back to 64 so that the refusal comes from the null buffer and not from a lack of
    // room.
    Length = 64;
    EXPECT_EQ(TAV_ProductUserId_ToString(Id, nullptr, &Length), TAV_LimitExceeded) << "a null buffer asks the size";
    EXPECT_EQ(Length, 33);
    EXPECT_EQ(TAV_ProductUserId_ToString(Id, Buffer, nullptr), TAV_InvalidParameters);

    // Longer than 32 bytes is copied in full (after a warning) when there is room.
    const std::string Text40(40, 'y');
    Length = sizeof(Buffer);
    EXPECT_EQ(TAV_ProductUserId_ToString(TAV_ProductUserId_FromString(Text40.c_str()), Buffer, &Length), TAV_Success);
    EXPECT_EQ(Length, 41);
    EXPECT_EQ(std::string(Buffer), Text40);
}

TEST_F(AccountIdExports, EmptyNullAndForeignInput)
{
    const TAV_VellAccountId Empty = TAV_VellAccountId_FromString("");
    ASSERT_NE(Empty, nullptr) << "the export interns the empty text";
    // Filled with 'z' so that a zero in the first byte proves the terminator was written.
    char Buffer[4] = {'z', 'z', 'z', 'z'};
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_VellAccountId_ToString(Empty, Buffer, &Length), TAV_Success);
    EXPECT_EQ(Length, 1);
    EXPECT_EQ(Buffer[0], '\0');

    EXPECT_EQ(TAV_VellAccountId_FromString(nullptr), nullptr);
    EXPECT_EQ(TAV_ProductUserId_FromString(nullptr), nullptr);

    // A pointer that is no handle is never read; a null handle is refused before the length is looked at.
    int Foreign = 0;
    // The copy above left Length at 1, so the capacity is set again.
    Length = sizeof(Buffer);
    EXPECT_EQ(TAV_VellAccountId_IsValid(reinterpret_cast<TAV_VellAccountId>(&Foreign)), TAV_FALSE);
    EXPECT_EQ(TAV_VellAccountId_ToString(reinterpret_cast<TAV_VellAccountId>(&Foreign), Buffer, &Length),
              TAV_InvalidUser);
    EXPECT_EQ(TAV_VellAccountId_ToString(nullptr, Buffer, nullptr), TAV_InvalidUser);
    EXPECT_EQ(TAV_VellAccountId_IsValid(nullptr), TAV_FALSE);
}

TEST_F(AccountIdExports, ThreadsInterningOneTextGetOneHandle)
{
    // Sized up front, so each thread writes only its own element and no lock is needed.
    std::vector<TAV_ProductUserId> Seen(8, nullptr);
    std::vector<std::thread> Threads;
    for (int Index = 0; Index < 8; ++Index)
        Threads.emplace_back(
            [&Seen, Index]
            {
                // All threads walk the same 200 texts, so they compete for each new one; a slot
                // ends up holding the handle of "racer-199", the one compared below.
                for (int Round = 0; Round < 200; ++Round)
                    Seen[Index] = TAV_ProductUserId_FromString(("racer-" + std::to_string(Round)).c_str());
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    for (TAV_ProductUserId Id : Seen)
        EXPECT_EQ(Id, Seen[0]);
    // Eight null handles would also compare equal; this rules them out.
    EXPECT_EQ(TAV_ProductUserId_IsValid(Seen[0]), TAV_TRUE);
}

// Last in the file: after shutdown the old handles are neither read nor valid.
TEST_F(AccountIdExports, ZzAfterShutdownNothingIsValid)
{
    // Interned while the library is up, so the refusals below come from the shutdown and not from
    // a bad handle.
    const TAV_VellAccountId Id = TAV_VellAccountId_FromString("kept");
    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    char Buffer[16];
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_VellAccountId_IsValid(Id), TAV_FALSE);
    EXPECT_EQ(TAV_VellAccountId_ToString(Id, Buffer, &Length), TAV_InvalidUser);
    EXPECT_EQ(TAV_VellAccountId_FromString("kept"), nullptr);
    EXPECT_EQ(TAV_ProductUserId_FromString("kept"), nullptr);
}
