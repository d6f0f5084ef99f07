/// The subsystem's teardown in the library shutdown: built registries are released, registries never built are
/// marked done, and nothing is built again; the core's texts fall back to their sources.
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/Internationalization.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Text/ExpressionLexer.h"
#include "Core/Text/MiscUtilities.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}
} // namespace

TEST(InternationalizationShutdown, TearsDownInOrderAndBuildsNothingAfterwards)
{
    // The literal registry is used; the culture registry stays unbuilt in this process until now.
    const FLocalizedText Before = MakeLocalizedText(u"Before shutdown", u"ShutdownTest", u"Before");
    EXPECT_EQ(Str(Before.ToString()), u"Before shutdown");
    ASSERT_NE(FLocalizedTextRegistry::Get(), nullptr);

    ReleaseCoreTexts();
    ShutdownInternationalization();

    EXPECT_EQ(FCultureRegistry::Get(), nullptr);
    EXPECT_FALSE(FCultureRegistry::IsReady());
    EXPECT_EQ(FLocalizedTextRegistry::Get(), nullptr);
    EXPECT_EQ(FDisplayStringRegistry::Get(), nullptr);
    EXPECT_EQ(FKeyTextPool::Get(), nullptr);
    // A text made before keeps its string; new literals are empty, and the core falls back to its sources.
    EXPECT_EQ(Str(Before.ToString()), u"Before shutdown");
    EXPECT_TRUE(MakeLocalizedText(u"After", u"ShutdownTest", u"After").IsEmpty());
    EXPECT_EQ(Str(MakeCoreText(u"Failed launching URL", u"Core", u"UrlFailed")), u"Failed launching URL");
    EXPECT_TRUE(WideStringToBoolean(u"yes"));
    EXPECT_FALSE(WideStringToBoolean(u"False"));

    FLexDefinitions Definitions;
    const FLexResult Result = Lex(u"?", Definitions);
    ASSERT_FALSE(Result.IsValid());
    EXPECT_EQ(Str(Result.Error.GetValue().Message), u"Unrecognized token '?' at character 0");
}
