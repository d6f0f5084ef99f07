/* UI: the social overlay's toggle key a game may bind, where notifications show, and the friends overlay asked for
 * the logged-in player (with an overlay host, the local backend's social page; without one there is no overlay).
 * After the friends scenario player1 opens its friends overlay too: its social page then lists player2, which the
 * page logs to the backend (run-sample.sh prints that log). */
#include <stdio.h>

#include "Sample.h"

static int UIDone;
static TAV_EResult UIResult;

static void OnShowFriends(const TAV_UI_ShowFriendsCallbackInfo* Info)
{
    UIResult = Info->ResultCode;
    UIDone = 1;
}

void RunUIFeature(TAV_HPlatform Platform)
{
    TAV_HUI UI = TAV_Platform_GetUIInterface(Platform);
    TAV_UI_ShowFriendsOptions Show = {.ApiVersion = TAV_UI_SHOWFRIENDS_API_LATEST, .LocalUserId = SampleAccount};
    static const char* const Corners[] = {"top left", "top right", "bottom left", "bottom right"};
    const TAV_UI_ENotificationLocation Location = TAV_UI_GetNotificationLocationPreference(UI);
    SampleLine("UI", "toggle key Shift+F1 can be bound: %s; Control+A: %s",
               TAV_UI_IsValidKeyCombination(UI, TAV_UIK_Shift | TAV_UIK_F1) ? "yes" : "no",
               TAV_UI_IsValidKeyCombination(UI, TAV_UIK_Control | 25) ? "yes" : "no");
    SampleLine("UI", "notifications show %s", Location >= 0 && Location <= 3 ? Corners[Location] : "nowhere");
    if (!SampleAccount)
    {
        SampleStep("UI", 0, "friends overlay skipped: no account logged in");
        return;
    }
    UIDone = 0;
    TAV_UI_ShowFriends(UI, &Show, NULL, &OnShowFriends);
    SampleWaitFor(Platform, &UIDone, 200);
    /* With an overlay host the player's social page has loaded (or, still loading, the show is kept for it);
       without one there is no social overlay. */
    SampleStep("UI",
               UIDone && (UIResult == TAV_Success || UIResult == TAV_AlreadyPending || UIResult == TAV_NotConfigured),
               "friends overlay: %s (expected: shown, kept for the page, or no overlay here)",
               UIDone ? TAV_EResult_ToString(UIResult) : "no answer");
    SampleWorked("UI", "toggle key rules and notification corner read; %s",
                 UIResult == TAV_NotConfigured ? "no overlay here"
                                               : "the friends overlay asked for on the social page");
}

void RunSocialOverlayFriendsFeature(SamplePlayer* Players)
{
    TAV_HUI UI = TAV_Platform_GetUIInterface(Players[0].Platform);
    TAV_UI_ShowFriendsOptions Show = {.ApiVersion = TAV_UI_SHOWFRIENDS_API_LATEST, .LocalUserId = Players[0].Account};
    int Attempt;
    int Tick;
    UIResult = TAV_AlreadyPending;
    /* The page loads after the login: until its browser exists the show is only kept for it, so ask again. */
    for (Attempt = 0; Attempt < 30 && UIResult == TAV_AlreadyPending; ++Attempt)
    {
        UIDone = 0;
        TAV_UI_ShowFriends(UI, &Show, NULL, &OnShowFriends);
        for (Tick = 0; Tick < 50 && !UIDone; ++Tick)
            TickPlayers(Players, 2);
        if (UIDone && UIResult == TAV_AlreadyPending)
        {
            for (Tick = 0; Tick < 50; ++Tick)
                TickPlayers(Players, 2);
        }
    }
    SampleStep("UI", UIDone && UIResult == TAV_Success, "player1 ShowFriends: %s",
               UIDone ? TAV_EResult_ToString(UIResult) : "no answer");
}
