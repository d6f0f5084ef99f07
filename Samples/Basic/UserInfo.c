/* UserInfo: the logged-in player looks another one up by display name, then by account id, and reads what it
 * learned. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

static TAV_EResult UserInfoResult;
static int UserInfoDone;
static TAV_VellAccountId UserInfoTarget;

static void OnQueryByDisplayName(const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Info)
{
    UserInfoResult = Info->ResultCode;
    UserInfoTarget = Info->TargetUserId;
    UserInfoDone = 1;
}

static void OnQueryUserInfo(const TAV_UserInfo_QueryUserInfoCallbackInfo* Info)
{
    UserInfoResult = Info->ResultCode;
    UserInfoDone = 1;
}

static TAV_EResult WaitForUserInfo(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &UserInfoDone, 2000);
    return UserInfoDone ? UserInfoResult : TAV_TimedOut;
}

void RunUserInfoFeature(TAV_HPlatform Platform, const char* TargetName)
{
    TAV_HUserInfo UserInfo = TAV_Platform_GetUserInfoInterface(Platform);
    TAV_UserInfo_QueryUserInfoByDisplayNameOptions ByName = {.ApiVersion =
                                                                 TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST,
                                                             .LocalUserId = SampleAccount,
                                                             .DisplayName = TargetName};
    TAV_UserInfo_QueryUserInfoOptions ById = {.ApiVersion = TAV_USERINFO_QUERYUSERINFO_API_LATEST,
                                              .LocalUserId = SampleAccount};
    TAV_UserInfo_CopyUserInfoOptions CopyOptions = {.ApiVersion = TAV_USERINFO_COPYUSERINFO_API_LATEST,
                                                    .LocalUserId = SampleAccount};
    TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions WithPlatform = {
        .ApiVersion = TAV_USERINFO_COPYBESTDISPLAYNAMEWITHPLATFORM_API_LATEST,
        .LocalUserId = SampleAccount,
        .TargetPlatformType = TAV_OPT_Vell};
    TAV_UserInfo* Info = NULL;
    TAV_UserInfo_BestDisplayName* Best = NULL;
    TAV_EResult Result;
    if (!SampleAccount || !TargetName)
    {
        SampleStep("UserInfo", 0, "skipped: %s", SampleAccount ? "no player to look up" : "no account logged in");
        return;
    }
    UserInfoDone = 0;
    TAV_UserInfo_QueryUserInfoByDisplayName(UserInfo, &ByName, NULL, &OnQueryByDisplayName);
    Result = WaitForUserInfo(Platform);
    SampleStep("UserInfo", Result == TAV_Success, "%s found by display name: %s", TargetName,
               TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return;
    ById.TargetUserId = UserInfoTarget;
    UserInfoDone = 0;
    TAV_UserInfo_QueryUserInfo(UserInfo, &ById, NULL, &OnQueryUserInfo);
    Result = WaitForUserInfo(Platform);
    SampleStep("UserInfo", Result == TAV_Success, "queried by account id: %s", TAV_EResult_ToString(Result));

    CopyOptions.TargetUserId = UserInfoTarget;
    Result = TAV_UserInfo_CopyUserInfo(UserInfo, &CopyOptions, &Info);
    SampleStep("UserInfo", Result == TAV_Success, "display name %s (sanitized %s), country %s",
               Result == TAV_Success && Info->DisplayName ? Info->DisplayName : "-",
               Result == TAV_Success && Info->DisplayNameSanitized ? Info->DisplayNameSanitized : "-",
               Result == TAV_Success && Info->Country ? Info->Country : "-");
    if (Info)
        TAV_UserInfo_Release(Info);
    /* Where the player is seen decides the best name; a player only looked up, with no product user or presence
       seen here, is named as the system's own platform shows it. */
    WithPlatform.TargetUserId = UserInfoTarget;
    Result = TAV_UserInfo_CopyBestDisplayNameWithPlatform(UserInfo, &WithPlatform, &Best);
    SampleStep("UserInfo", Result == TAV_Success, "best display name %s on platform %d (%s)",
               Result == TAV_Success && Best->DisplayName ? Best->DisplayName : "-",
               Result == TAV_Success ? (int)Best->PlatformType : -1, TAV_EResult_ToString(Result));
    if (Result == TAV_Success)
        SampleWorked("UserInfo", "%s found by display name and account id; best display name %s", TargetName,
                     Best->DisplayName ? Best->DisplayName : "-");
    if (Best)
        TAV_UserInfo_BestDisplayName_Release(Best);
}

int SampleShowFilteredDisplayName(TAV_HPlatform Platform, TAV_VellAccountId Local, const char* TargetName)
{
    TAV_HUserInfo UserInfo = TAV_Platform_GetUserInfoInterface(Platform);
    TAV_UserInfo_QueryUserInfoByDisplayNameOptions ByName = {.ApiVersion =
                                                                 TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST,
                                                             .LocalUserId = Local,
                                                             .DisplayName = TargetName};
    TAV_UserInfo_CopyUserInfoOptions CopyOptions = {.ApiVersion = TAV_USERINFO_COPYUSERINFO_API_LATEST,
                                                    .LocalUserId = Local};
    TAV_UserInfo* Info = NULL;
    TAV_EResult Result;
    int bFiltered = 0;
    if (!Local || !TargetName)
        return 0;
    UserInfoDone = 0;
    TAV_UserInfo_QueryUserInfoByDisplayName(UserInfo, &ByName, NULL, &OnQueryByDisplayName);
    Result = WaitForUserInfo(Platform);
    if (Result == TAV_Success)
    {
        CopyOptions.TargetUserId = UserInfoTarget;
        Result = TAV_UserInfo_CopyUserInfo(UserInfo, &CopyOptions, &Info);
    }
    if (Result == TAV_Success && Info->DisplayName && Info->DisplayNameSanitized)
        bFiltered = strcmp(Info->DisplayName, Info->DisplayNameSanitized) != 0;
    SampleStep("Steam", bFiltered, "%s's display name as this player sees it: %s (before Steam's text filter: %s; %s)",
               TargetName, Result == TAV_Success && Info->DisplayNameSanitized ? Info->DisplayNameSanitized : "-",
               Result == TAV_Success && Info->DisplayName ? Info->DisplayName : "-", TAV_EResult_ToString(Result));
    if (Info)
        TAV_UserInfo_Release(Info);
    return bFiltered;
}
