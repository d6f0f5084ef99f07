/// \file The library's own account-id operations on a ready registry (made once in this process): parsing,
/// validity, redacted log forms, integrated-platform ids and the variant.
#include "Sdk/Platform/AccountIds.h"

#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The tests share one registry and the ids interned in it, so an id text used by one test is still
// known, with its first spelling, in the tests after it.
class AccountIdHelpers : public TavTest::FProcessLogTest
{
protected:
    // Runs once for the suite, not for each test: a destroyed registry can't be made again, so a
    // per-test create and destroy would fail from the second test on.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
};

// Copies into a standard string, which compares with the u"" literals by content rather than by
// pointer.
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text);
}

// Made inside the tests: nothing may allocate before the test allocator is installed.
FInternedName SteamName()
{
    return FInternedName::FromWideCString(u"STEAM");
}
} // namespace

TEST_F(AccountIdHelpers, EmptyTextIsInvalidWithAWarning)
{
    // A default string and one built from "" are separate inputs here; both must give a null
    // handle and the same warning.
    EXPECT_EQ(FVellAccountId::FromString(FWideString()).Handle, nullptr);
    EXPECT_EQ(FVellAccountId::FromString(FWideString(u"")).Handle, nullptr);
    EXPECT_EQ(FProductUserId::FromString(FWideString()).Handle, nullptr);
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    // Fatal on failure, as the lines are indexed below.
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], u"Attempted to get TAV_VellAccountId from an empty string.");
    EXPECT_EQ(Lines[1], Lines[0]);
    EXPECT_EQ(Lines[2], u"Attempted to get TAV_ProductUserId from an empty string.");
}

TEST_F(AccountIdHelpers, KindsCaseAndValidity)
{
    const FVellAccountId Account = FVellAccountId::FromString(u"MixedCase");
    const FProductUserId User = FProductUserId::FromString(u"MixedCase");
    EXPECT_TRUE(Account.IsValid());
    EXPECT_TRUE(User.IsValid());
    // Handles compare by identity, so equality means that the caseless lookup found the entry made
    // above instead of adding one.
    EXPECT_EQ(FVellAccountId::FromString(u"mixedcase"), Account);
    EXPECT_NE(static_cast<const void*>(Account.Handle), static_cast<const void*>(User.Handle));
    // The pointer is a live account id passed off as the other kind. It must be refused, so
    // validity depends on the kind and not just on the pointer being known.
    EXPECT_FALSE((FProductUserId{reinterpret_cast<TAV_ProductUserId>(Account.Handle)}.IsValid()));
    EXPECT_FALSE(FVellAccountId::GetInvalid().IsValid());
    EXPECT_FALSE(FProductUserId::GetInvalid().IsValid());
    // The capital M comes from "MixedCase", interned first. Looking the id up as "mixedCASE" does
    // not change the stored spelling.
    EXPECT_EQ(Str(FVellAccountId::FromString(u"mixedCASE").ToRedactedString()), u"Mix...ase") << "first spelling";
}

// Up to eight characters the form shows one from each end, from nine on it shows three: "abcdefgh"
// gives "a...h" and "abcdefghi" gives "abc...ghi". A single character appears on both sides.
TEST_F(AccountIdHelpers, RedactedFormsByLength)
{
    const struct
    {
        const char16_t* Id;
        const char16_t* Expected;
    } Cases[] = {
        {u"a", u"a...a"},
        {u"ab", u"a...b"},
        {u"abcde", u"a...e"},
        {u"abcdefgh", u"a...h"},
        {u"abcdefghi", u"abc...ghi"},
        {u"0123456789abcdef0123456789abcdef", u"012...def"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Str(FVellAccountId::FromString(Case.Id).ToRedactedString()), Case.Expected);
        EXPECT_EQ(Str(FProductUserId::FromString(Case.Id).ToRedactedString()), Case.Expected);
    }
    // The address of a local variable was never handed out by the registry, so the form must be
    // the bare dots and not text read from that memory.
    int Foreign = 0;
    EXPECT_EQ(Str(FVellAccountId{reinterpret_cast<TAV_VellAccountId>(&Foreign)}.ToRedactedString()), u"...");
    EXPECT_EQ(Str(FProductUserId::GetInvalid().ToRedactedString()), u"...");
}

// The number is read with its base taken from the prefix: "0x1F" is 31 and "010" is octal 8.
// Leading blanks are skipped and reading stops at the first other character, so "  7tail" gives 7.
// Text without a digit fails.
TEST_F(AccountIdHelpers, IntegratedPlatformParse)
{
    struct FCase
    {
        const char16_t* Text;
        bool bParses;
        uint64 Value;
    };
    const FCase Cases[] = {
        {u"12345", true, 12345}, {u"0", true, 0},    {u"0x1F", true, 31}, {u"010", true, 8},
        {u"  7tail", true, 7},   {u"abc", false, 0}, {u"", false, 0},     {u"-", false, 0},
    };
    for (const FCase& Case : Cases)
    {
        // Starts out holding a number, 99, which no row parses to, so a failed parse that wrote
        // anything would show.
        FIntegratedPlatformAccountId::FValue Value(TVariantIndex<1>(), uint64(99));
        EXPECT_EQ(FIntegratedPlatformAccountId::TryParse(Value, SteamName(), Case.Text), Case.bParses)
            << Str(Case.Text).size();
        // Get<1> is valid only while the number alternative is held, so a wrong index ends the
        // test here.
        ASSERT_EQ(Value.GetIndex(), 1u);
        EXPECT_EQ(Value.Get<1>(), Case.bParses ? Case.Value : 99u) << "a failed parse leaves the value";
    }
    // Starts at alternative 0. The unsupported platform must leave it there although "12" itself
    // would parse.
    FIntegratedPlatformAccountId::FValue Untouched;
    EXPECT_FALSE(FIntegratedPlatformAccountId::TryParse(Untouched, FInternedName::FromWideCString(u"XBOX"), u"12"));
    EXPECT_EQ(Untouched.GetIndex(), 0u);
    EXPECT_TRUE(FIntegratedPlatformAccountId::TryParse(Untouched, FInternedName::FromWideCString(u"steam"), u"12"))
        << "interned names compare without case";
}

TEST_F(AccountIdHelpers, IntegratedPlatformIdsAndTheVariant)
{
    const FIntegratedPlatformAccountId Valid =
        FIntegratedPlatformAccountId::FromString(SteamName(), u"76561197960287930");
    EXPECT_TRUE(Valid.IsValid());
    // The platform name in brackets is followed by the usual redacted form; 17 digits are more
    // than eight, so three show at each end.
    EXPECT_EQ(Str(Valid.ToLogString()), u"[STEAM]765...930");
    EXPECT_FALSE(FIntegratedPlatformAccountId::FromString(SteamName(), u"0").IsValid()) << "fails the Steam test";
    const FIntegratedPlatformAccountId Other =
        FIntegratedPlatformAccountId::FromString(FInternedName::FromWideCString(u"XBOX"), u"76561197960287930");
    EXPECT_FALSE(Other.IsValid());
    EXPECT_TRUE(Other.PlatformType.IsNone()) << "the invalid id has no type";
    EXPECT_EQ(Str(FIntegratedPlatformAccountId::GetInvalid().ToRedactedString()), u"...");

    FAccountIdVariant Variant;
    EXPECT_FALSE(Variant.IsValid());
    Variant.Value = decltype(Variant.Value)(TVariantIndex<1>(), FVellAccountId::FromString(u"in-variant"));
    EXPECT_TRUE(Variant.IsValid());
    // The held id is invalid although the variant is not empty, so validity follows the id and not
    // the index.
    Variant.Value = decltype(Variant.Value)(TVariantIndex<2>(), FProductUserId::GetInvalid());
    EXPECT_FALSE(Variant.IsValid());
    Variant.Value = decltype(Variant.Value)(TVariantIndex<3>(), Valid);
    EXPECT_TRUE(Variant.IsValid());
}

// Last: a destroyed registry answers as for unknown ids and cannot be made again.
TEST_F(AccountIdHelpers, ZzDestroyedRegistry)
{
    // Taken while the registry lives, so the handle is not null afterwards; the checks below show
    // that it no longer resolves.
    const FVellAccountId Id = FVellAccountId::FromString(u"before");
    FAccountIdRegistry::Destroy();
    EXPECT_EQ(FAccountIdRegistry::GetState(), 2);
    EXPECT_FALSE(Id.IsValid());
    EXPECT_EQ(FVellAccountId::FromString(u"before").Handle, nullptr);
    EXPECT_EQ(Str(Id.ToRedactedString()), u"...");
    EXPECT_FALSE(FAccountIdRegistry::Create());
}
