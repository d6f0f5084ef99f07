/* Achievements: the product user unlocks an achievement; the backend pushes the unlock back over the messaging
 * channel. */
#include <stdio.h>

#include "Sample.h"

static int UnlockDone;
static int UnlockPushed;
static TAV_EResult AchievementsResult;

static void OnAchievementsQueried(const TAV_Achievements_QueryDefinitionsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        AchievementsResult = Info->ResultCode;
        UnlockDone = 1;
    }
}

static void OnUnlockAnswered(const TAV_Achievements_UnlockAchievementsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        AchievementsResult = Info->ResultCode;
        UnlockDone = 1;
    }
}

/* The backend's push: one call per unlocked achievement, shown with the display name of its copied definition. */
static void OnUnlockPushed(const TAV_Achievements_AchievementsUnlockedV2CallbackInfo* Info)
{
    TAV_HAchievements Achievements = (TAV_HAchievements)Info->ClientData;
    TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions Options = {
        .ApiVersion = TAV_ACHIEVEMENTS_COPYDEFINITIONV2BYACHIEVEMENTID_API_LATEST,
        .AchievementId = Info->AchievementId};
    TAV_Achievements_DefinitionV2* Definition = NULL;
    if (TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId(Achievements, &Options, &Definition) == TAV_Success)
    {
        SampleLine("Achievements", "unlock pushed: %s \"%s\"", Info->AchievementId, Definition->UnlockedDisplayName);
        TAV_Achievements_DefinitionV2_Release(Definition);
    }
    UnlockPushed = 1;
}

void RunAchievementsFeature(TAV_HPlatform Platform)
{
    TAV_HAchievements Achievements = TAV_Platform_GetAchievementsInterface(Platform);
    TAV_Achievements_QueryDefinitionsOptions QueryOptions = {.ApiVersion = TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST,
                                                             .LocalUserId = SampleUser};
    TAV_Achievements_AddNotifyAchievementsUnlockedV2Options NotifyOptions = {
        .ApiVersion = TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKEDV2_API_LATEST};
    const char* Ids[] = {"sample-first-login"};
    TAV_Achievements_UnlockAchievementsOptions UnlockOptions = {.ApiVersion =
                                                                    TAV_ACHIEVEMENTS_UNLOCKACHIEVEMENTS_API_LATEST,
                                                                .UserId = SampleUser,
                                                                .AchievementIds = Ids,
                                                                .AchievementsCount = 1};
    TAV_NotificationId Notification;
    if (!SampleUser)
    {
        SampleStep("Achievements", 0, "skipped: no product user");
        return;
    }
    UnlockDone = 0;
    TAV_Achievements_QueryDefinitions(Achievements, &QueryOptions, NULL, &OnAchievementsQueried);
    SampleWaitFor(Platform, &UnlockDone, 2000);
    SampleStep("Achievements", UnlockDone && AchievementsResult == TAV_Success, "definitions queried: %s",
               UnlockDone ? TAV_EResult_ToString(AchievementsResult) : "no answer");
    UnlockPushed = 0;
    Notification =
        TAV_Achievements_AddNotifyAchievementsUnlockedV2(Achievements, &NotifyOptions, Achievements, &OnUnlockPushed);
    /* The product user's messaging channel connects inside the ticks after its login; give it two seconds. */
    SampleWaitFor(Platform, &UnlockPushed, 200);
    UnlockDone = 0;
    TAV_Achievements_UnlockAchievements(Achievements, &UnlockOptions, NULL, &OnUnlockAnswered);
    SampleWaitFor(Platform, &UnlockDone, 2000);
    SampleStep("Achievements", UnlockDone && AchievementsResult == TAV_Success, "unlock: %s",
               UnlockDone ? TAV_EResult_ToString(AchievementsResult) : "no answer");
    /* Only a newly unlocked achievement is pushed: the next run has nothing new, so the wait is short. */
    SampleWaitFor(Platform, &UnlockPushed, 500);
    if (UnlockPushed)
    {
        SampleWorked("Achievements", "sample-first-login unlocked and the unlock pushed back");
    }
    else if (SampleFirstRun)
    {
        SampleStep("Achievements", 0, "no unlock pushed over the messaging channel");
    }
    else
    {
        SampleLine("Achievements", "no unlock pushed (expected on a later run: it was unlocked before)");
        SampleWorked("Achievements", "sample-first-login unlocked (already, on an earlier run)");
    }
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Achievements, Notification);
}
