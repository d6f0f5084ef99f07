/* What the sample's feature files share: the report, ticking, the Auth and Connect logins and the two players. */
#ifndef TAV_SAMPLE_H
#define TAV_SAMPLE_H

#include <stddef.h>

#include "tav_sdk.h"

/* ---- The report: the game's own lines go to stdout; the SDK's log lines at Warning and above to stderr. ---- */

/* Prints "Feature: text". A step that did not work marks the feature failed, and its line is the feature's line in
 * the closing summary (the first such line wins). An outcome the sample provokes on purpose is a step that works
 * when the expected result comes back; its text says "(expected: why)". */
void SampleStep(const char* Feature, int bWorked, const char* Format, ...) __attribute__((format(printf, 3, 4)));
/* Prints "Feature: text" without judging it. */
void SampleLine(const char* Feature, const char* Format, ...) __attribute__((format(printf, 2, 3)));
/* The line the summary shows for a feature that worked (a feature that failed keeps its failing line). */
void SampleWorked(const char* Feature, const char* Format, ...) __attribute__((format(printf, 2, 3)));
/* Each feature, in the order it first reported: worked or not, and its line. Returns the number that failed. */
int SamplePrintSummary(void);

/* The game's log callback; it also notes the watermark of the product configuration the SDK applied. */
void SampleOnLog(const TAV_LogRecord* Record);
/* The watermark of the last product configuration the SDK applied; -1 until one arrives. */
extern long long SampleAppliedWatermark;

/* ---- Ticking: every wait ticks its platforms every 10 ms. ---- */

void SamplePause(void);
/* Ticks the platform until *Done is set or Ticks ticks have passed. */
void SampleWaitFor(TAV_HPlatform Platform, const int* Done, int Ticks);
/* Seconds on the monotonic clock. */
double SampleNow(void);

/* ---- The sample's own player (the demo account) and its product user, used by the one-player features. ---- */

extern TAV_VellAccountId SampleAccount;
/* Set when no persistent login of an earlier run was found: the backend's demo account is new to the SDK. */
extern int SampleFirstRun;
extern TAV_ProductUserId SampleUser;
extern const char* SampleCacheDirectory;

/* An Auth login on the platform, ticked to its end; the account is stored in *OutAccount. */
TAV_EResult SampleLogIn(TAV_HPlatform Platform, TAV_ELoginCredentialType Type, const char* Id, const char* Token,
                        TAV_VellAccountId* OutAccount);
/* A Connect login, making the product user first when Connect knows none for the credentials (the create-user step
 * with the login's continuance token); *bOutCreated says whether it was made. */
TAV_EResult SampleConnectLogin(TAV_HPlatform Platform, const TAV_Connect_LoginOptions* Options,
                               TAV_ProductUserId* OutUser, int* bOutCreated);
/* An id shortened the way the library's log lines show ids. */
void SampleShortText(const char* Text, char* Out, size_t Size);
void SampleShortAccount(TAV_VellAccountId Id, char* Out, size_t Size);

/* ---- The two players of the multiplayer features, each on its own platform. ---- */

typedef struct SamplePlayer
{
    const char* Name;
    TAV_HPlatform Platform;
    TAV_VellAccountId Account;
    TAV_ProductUserId User;
    int bHasFriend;
    TAV_HP2P P2P;
} SamplePlayer;

/* Ticks each player's platform once, then pauses. */
void TickPlayers(SamplePlayer* Players, int Count);
/* Logs the player's product user in through Connect with its account's access token (made on the first run). */
TAV_ProductUserId ConnectPlayer(SamplePlayer* Player);

/* ---- The features, in the order main runs them. ---- */

void RunAuthFeature(TAV_HPlatform Platform, const char* User, const char* Password);
/* With TAV_SAMPLE_STEAM_RUNTIME: a platform with Steam, whose Steam user is linked to the account User. */
void RunSteamFeature(const TAV_Platform_Options* Options, const char* User, const char* Password,
                     const char* LookupName);
/* The friend count of the library's last Steam friend list, read from its log line; -1 before one. */
extern int SampleSteamFriendCount;
extern int SampleSteamFriendsListed;
/* With an overlay: the demo account's login again, through the account portal's page in the overlay's browser. */
void RunPortalLoginFeature(TAV_HPlatform Platform);
/* Set when the run has an overlay host (the real-browser one) to show pages in. */
extern int SampleOverlay;
void RunConnectFeature(TAV_HPlatform Platform);
void RunEcomFeature(TAV_HPlatform Platform);
void RunModsFeature(TAV_HPlatform Platform);
void RunUserInfoFeature(TAV_HPlatform Platform, const char* TargetName);
/* Looks TargetName up by display name for Local and prints the display name as Local sees it, after the platform's
 * text filter; 1 when the filter changed it. */
int SampleShowFilteredDisplayName(TAV_HPlatform Platform, TAV_VellAccountId Local, const char* TargetName);
void RunUIFeature(TAV_HPlatform Platform);
/* The two-player features: friends, then custom invites, session search, lobby search, lobby voice, P2P and
 * presence. */
void RunTwoPlayerFeatures(const TAV_Platform_Options* Options, const char* Password1, const char* Password2);
void RunFriendsFeature(SamplePlayer* Players);
/* With an overlay: player1 shows its friends overlay, whose social page then lists player2. */
void RunSocialOverlayFriendsFeature(SamplePlayer* Players);
void RunCustomInvitesFeature(SamplePlayer* Players);
void RunSessionSearchFeature(SamplePlayer* Players);
void RunLobbySearchFeature(SamplePlayer* Players);
/* Both players in one lobby with voice: its room connected for both, and whether player2 hears player1 speak. */
void RunLobbyVoiceFeature(SamplePlayer* Players);
/* With an overlay: player1's social page invites player2 to player1's lobby. */
void RunOverlayInviteFeature(SamplePlayer* Players);
/* Before the players log in: each player's P2P interface and player2's listeners. */
void PrepareP2PFeature(SamplePlayer* Players);
void RunP2PFeature(SamplePlayer* Players);
/* A game server's join tokens bring both players into one RTC room; player1 sees player2 join and leave. Options:
 * the players' platform options, with RTC options. */
void RunRTCFeature(const TAV_Platform_Options* Options, SamplePlayer* Players);
void RunPresenceFeature(SamplePlayer* Players);
/* Player1 reports player2; player2 reads its own active sanctions. */
void RunModerationFeature(SamplePlayer* Players);
/* With a protection runtime loaded: player1's client-server anti-cheat session against a server-mode platform. */
void RunAntiCheatFeature(const TAV_Platform_Options* Options, SamplePlayer* Player1);
void RunAchievementsFeature(TAV_HPlatform Platform);
void RunStatsFeature(TAV_HPlatform Platform);
/* The product user adds Amount to its "sample-score"; the result. */
TAV_EResult SampleIngestScore(TAV_HPlatform Platform, TAV_ProductUserId User, int32_t Amount);
void RunLeaderboardsFeature(TAV_HPlatform Platform);
void RunSessionsFeature(TAV_HPlatform Platform);
void RunLobbyFeature(TAV_HPlatform Platform);
void RunPlayerDataStorageFeature(TAV_HPlatform Platform);
void RunTitleStorageFeature(TAV_HPlatform Platform);
void RunAnalyticsFeature(const char* BackendUrl);
void RunAudioFeature(void);

#endif
