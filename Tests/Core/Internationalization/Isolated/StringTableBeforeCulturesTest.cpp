/// A LOCTABLE text read before the culture registry is initialised shows the marker and reports nothing; its first
/// access after the initialisation loads the reference and logs the missing entry once.
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/StringTable.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

class StringTableBeforeCultures : public TavTest::FProcessLogTest
{
protected:
    size_t MissingWarnings()
    {
        FLogRedirector::Get().FlushQueuedLines();
        size_t Count = 0;
        for (const std::u16string& Line : Device.TakeTexts())
            Count += Line.find(u"Failed to find string table entry for 'Early' 'k'.") != std::u16string::npos;
        return Count;
    }
};
} // namespace

TEST_F(StringTableBeforeCultures, LoadsOnTheFirstAccessAfterInitialisation)
{
    ASSERT_FALSE(FCultureRegistry::IsReady());
    FLocalizedText Text;
    const std::u16string Form = u"LOCTABLE(\"Early\", \"k\")";
    ASSERT_NE(FLocalizedText::ReadTextForm(Form.c_str(), Text), nullptr);
    EXPECT_EQ(Str(Text.ToString()), u"<MISSING STRING TABLE ENTRY>");
    EXPECT_EQ(Str(Text.SourceText()), u"<MISSING STRING TABLE ENTRY>");
    EXPECT_EQ(MissingWarnings(), 0u);
    EXPECT_FALSE(FCultureRegistry::IsReady());

    ASSERT_NE(FCultureRegistry::Get(), nullptr);
    ASSERT_TRUE(FCultureRegistry::IsReady());
    EXPECT_EQ(Str(Text.ToString()), u"<MISSING STRING TABLE ENTRY>");
    EXPECT_EQ(MissingWarnings(), 1u);
    EXPECT_EQ(Str(Text.ToString()), u"<MISSING STRING TABLE ENTRY>");
    EXPECT_EQ(MissingWarnings(), 0u);
}
