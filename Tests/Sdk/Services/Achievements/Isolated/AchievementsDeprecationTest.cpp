/// \file The deprecated first-version Achievements calls, in a process of their own: each warns once per process
/// however often it is called, and keeps working; releases of null records do nothing.
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Support/LogCapture.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "tav_achievements.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class AchievementsDeprecationTest : public TavTest::FProcessLogTest
{
};

TEST_F(AchievementsDeprecationTest, EachWarningOncePerProcess)
{
    ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    TavTest::FTestConfigStore Config(u"AchievementsDeprecationTest.ini");
    const TavTest::FTestPlatform Made;
    const auto Handle = reinterpret_cast<TAV_HAchievements>(Made->GetInterface<Vell::Tarnwick::FAchievementsClient>());
    ASSERT_NE(Handle, nullptr);
    const TAV_Achievements_GetUnlockedAchievementCountOptions Count{1, nullptr};
    const TAV_Achievements_CopyAchievementDefinitionByIndexOptions ByIndex{1, 0};
    const TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions ById{1, "x"};
    const TAV_Achievements_CopyUnlockedAchievementByIndexOptions UnlockedByIndex{1, nullptr, 0};
    const TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions UnlockedById{1, nullptr, "x"};
    const TAV_Achievements_AddNotifyAchievementsUnlockedOptions Notify{1};
    for (int Round = 0; Round < 3; ++Round)
    {
        EXPECT_EQ(TAV_Achievements_GetUnlockedAchievementCount(Handle, &Count), 0u);
        TAV_Achievements_Definition* Definition = nullptr;
        EXPECT_EQ(TAV_Achievements_CopyAchievementDefinitionByIndex(Handle, &ByIndex, &Definition), TAV_NotFound);
        EXPECT_EQ(TAV_Achievements_CopyAchievementDefinitionByAchievementId(Handle, &ById, &Definition), TAV_NotFound);
        TAV_Achievements_UnlockedAchievement* Unlocked = nullptr;
        EXPECT_EQ(TAV_Achievements_CopyUnlockedAchievementByIndex(Handle, &UnlockedByIndex, &Unlocked),
                  TAV_InvalidUser);
        EXPECT_EQ(TAV_Achievements_CopyUnlockedAchievementByAchievementId(Handle, &UnlockedById, &Unlocked),
                  TAV_InvalidUser);
        EXPECT_NE(TAV_Achievements_AddNotifyAchievementsUnlocked(
                      Handle, &Notify, nullptr, [](const TAV_Achievements_AchievementsUnlockedCallbackInfo*) {}),
                  0u);
        TAV_Achievements_Definition_Release(nullptr);
        TAV_Achievements_UnlockedAchievement_Release(nullptr);
        TAV_Achievements_DefinitionV2_Release(nullptr);
        TAV_Achievements_PlayerAchievement_Release(nullptr);
    }
    std::vector<std::string> Deprecated;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVAchievements"))
    {
        if (Line.find(u"is deprecated") != std::u16string::npos)
            Deprecated.push_back(TavTest::Narrow(FWideString(Line.c_str())).substr(0, 60));
    }
    EXPECT_EQ(Deprecated.size(), 8u);
}
} // namespace
