/// \file Product user ids from text in one process: nothing before the library starts and nothing after it shuts
/// down, without a line; while it runs, texts differing in ASCII case share the first spelling's handle.
#include "Sdk/Platform/AccountIds.h"

#include "Support/InitializeOptions.h"
#include "Support/LogCapture.h"

#include "tav_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class ProductUserIdFromText : public TavTest::FProcessLogTest
{
protected:
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }
};
} // namespace

TEST_F(ProductUserIdFromText, InvalidAndSilentBeforeTheStartAndAfterTheShutdown)
{
    EXPECT_FALSE(FProductUserId::FromString(u"abc").IsValid());
    EXPECT_EQ(FProductUserId::FromString(u"abc").Handle, nullptr);
    EXPECT_TRUE(Lines().empty());
    // The empty text is reported whether or not the library runs.
    EXPECT_EQ(FProductUserId::FromString(u"").Handle, nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Attempted to get TAV_ProductUserId from an empty string."}));

    const TAV_InitializeOptions Options = TavTest::MakeInitializeOptions("Product User Ids");
    ASSERT_EQ(TAV_Initialize(&Options), TAV_Success);
    Lines();
    const FProductUserId Upper = FProductUserId::FromString(u"ABC");
    ASSERT_TRUE(Upper.IsValid());
    EXPECT_EQ(FProductUserId::FromString(u"abc"), Upper);
    EXPECT_NE(FProductUserId::FromString(u"ABD"), Upper);
    // Only ASCII letters fold.
    EXPECT_NE(FProductUserId::FromString(u"\u00c4bc"), FProductUserId::FromString(u"\u00e4bc"));
    FWideString Text;
    ASSERT_TRUE(FAccountIdRegistry::GetProductUserIdText(Upper.Handle, Text));
    EXPECT_EQ(Text, FWideString(u"ABC")) << "the spelling interned first";
    EXPECT_EQ(FProductUserId::FromString(FWideString()).Handle, nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Attempted to get TAV_ProductUserId from an empty string."}));

    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    Lines();
    EXPECT_EQ(FProductUserId::FromString(u"abc").Handle, nullptr);
    EXPECT_TRUE(Lines().empty());
}
