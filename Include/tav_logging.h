/* tav_logging.h: the library's log as the game sees it: one callback and per-channel levels. */
#ifndef TAV_LOGGING_H
#define TAV_LOGGING_H

#include "tav_common.h"
#include "tav_result.h"

/* The log categories of the service interfaces. TAV_LC_ALL_CATEGORIES stands for all 32 when setting a level, and
 * is the channel of every line from the engine, transport and media categories. */
typedef int32_t TAV_ELogChannel;
enum TAV_ELogChannel_Values
{
    TAV_LC_LogTAV = 0,
    TAV_LC_LogTAVAuth = 1,
    TAV_LC_LogTAVFriends = 2,
    TAV_LC_LogTAVPresence = 3,
    TAV_LC_LogTAVUserInfo = 4,
    TAV_LC_LogHttpSerialization = 5,
    TAV_LC_LogTAVEcom = 6,
    TAV_LC_LogTAVP2P = 7,
    TAV_LC_LogTAVSessions = 8,
    TAV_LC_LogTAVRateLimiter = 9,
    TAV_LC_LogTAVPlayerDataStorage = 10,
    TAV_LC_LogTAVAnalytics = 11,
    TAV_LC_LogTAVMessaging = 12,
    TAV_LC_LogTAVConnect = 13,
    TAV_LC_LogTAVOverlay = 14,
    TAV_LC_LogTAVAchievements = 15,
    TAV_LC_LogTAVStats = 16,
    TAV_LC_LogTAVUI = 17,
    TAV_LC_LogTAVLobby = 18,
    TAV_LC_LogTAVLeaderboards = 19,
    TAV_LC_LogTAVKeychain = 20,
    TAV_LC_LogTAVIntegratedPlatform = 21,
    TAV_LC_LogTAVTitleStorage = 22,
    TAV_LC_LogTAVMods = 23,
    TAV_LC_LogTAVAntiCheat = 24,
    TAV_LC_LogTAVReports = 25,
    TAV_LC_LogTAVSanctions = 26,
    TAV_LC_LogTAVProgressionSnapshots = 27,
    TAV_LC_LogTAVZIM = 28,
    TAV_LC_LogTAVRTC = 29,
    TAV_LC_LogTAVRTCAdmin = 30,
    TAV_LC_LogTAVCustomInvites = 31,
    TAV_LC_ALL_CATEGORIES = 0x7FFFFFFF
};

/* Levels (int32): 0 nothing, 100 Fatal, 200 Error, 300 Warning, 400 Display and Log, 500 Verbose, 600 VeryVerbose.
 * A line is delivered when its level is at most its channel's level and that level is not 0. A channel whose level
 * was never set uses 300. */

/* One log line. Both texts are NUL-terminated and valid only during the callback; the message is the line's bare
 * text as UTF-8, without any prefix. */
typedef struct TAV_LogRecord
{
    /* The category's name, 8-bit ASCII. */
    const char* CategoryName;
    /* The text, UTF-8. */
    const char* MessageText;
    /* The line's level. */
    int32_t Level;
} TAV_LogRecord;

/* Called for each delivered line on the thread that initialised the library, or on the thread that ticks the
 * platform for lines logged on other threads. */
typedef void (*TAV_LogCallback)(const TAV_LogRecord* Message);

/* Installs the callback; null stops delivery. May be replaced at any time.
 * TAV_NotConfigured unless the library is initialised; else TAV_Success. */
TAV_API TAV_EResult TAV_Logging_SetCallback(TAV_LogCallback Callback);

/* Sets the level of one channel, or of all 32 with TAV_LC_ALL_CATEGORIES, and the verbosity of the matching
 * category, so that unwanted lines are mostly not even formatted. Neither argument is validated: an unknown channel
 * changes the verbosity of LogTAV; a level that is none of the seven values is compared as it is.
 * TAV_NotConfigured unless the library is initialised; else TAV_Success. */
TAV_API TAV_EResult TAV_Logging_SetLogLevel(TAV_ELogChannel LogCategory, int32_t LogLevel);

#endif /* TAV_LOGGING_H */
