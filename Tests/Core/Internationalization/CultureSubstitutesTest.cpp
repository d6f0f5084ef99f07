/// Display-name substitutes read from the configuration.
#include "Core/Internationalization/Culture.h"
#include "Tests/Core/Config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class CultureSubstitutes : public TavTest::FConfigStoreFixture
{
protected:
    void SetUp() override
    {
        FConfigStoreFixture::SetUp();
        ResetDisplayNameSubstitutesForTesting();
    }
    void TearDown() override
    {
        ResetDisplayNameSubstitutesForTesting();
        FConfigStoreFixture::TearDown();
    }
    std::u16string Apply(std::initializer_list<const char16_t*> Cultures, const char16_t* Text)
    {
        TArray<FWideString> Names;
        for (const char16_t* Name : Cultures)
            Names.Add(FWideString(Name));
        FWideString Display(Text);
        ApplyDisplayNameSubstitutes(Names, Display);
        return TavTest::Text(Display);
    }
};
} // namespace

// Entries with a culture name apply only to listed cultures (any letter case) and run before the ones without;
// malformed values are skipped; nothing loads while the store is not ready, and the next call loads it.
TEST_F(CultureSubstitutes, CultureEntriesFirstThenGeneralOnesAndNotBeforeTheStoreIsReady)
{
    WithOperators(u"[Internationalization]\n"
                  u"+CultureDisplayNameSubstitutes=Invariant;Neutral\n"
                  u"+CultureDisplayNameSubstitutes=iv;Country;Place\n"
                  u"+CultureDisplayNameSubstitutes=ja;Language;Nope\n"
                  u"+CultureDisplayNameSubstitutes=only-one-part\n"
                  u"+CultureDisplayNameSubstitutes=a;b;c;d\n");
    const char16_t* Name = u"Invariant Language (Invariant Country)";

    Store.SetReadyForUse(false);
    EXPECT_EQ(Apply({}, Name), Name);

    Store.SetReadyForUse(true);
    EXPECT_EQ(Apply({}, Name), u"Neutral Language (Neutral Country)");
    EXPECT_EQ(Apply({u"IV"}, Name), u"Neutral Language (Neutral Place)");
    EXPECT_EQ(Apply({u"en"}, Name), u"Neutral Language (Neutral Country)");
}
