/// \file The library's log categories: the 32 categories of the logging C interface and those of the engine core,
/// transport and media layers. Every one may reach VeryVerbose; they differ only in their default.
#pragma once

#include "Core/Logging/LogChannel.h"

// The categories of the service interfaces, in the order and numbering of the C interface's channel enumeration.
#define TAV_CHANNEL_LOG_CATEGORIES(X)                                                                                  \
    X(LogTAV)                                                                                                          \
    X(LogTAVAuth)                                                                                                      \
    X(LogTAVFriends)                                                                                                   \
    X(LogTAVPresence)                                                                                                  \
    X(LogTAVUserInfo)                                                                                                  \
    X(LogHttpSerialization)                                                                                            \
    X(LogTAVEcom)                                                                                                      \
    X(LogTAVP2P)                                                                                                       \
    X(LogTAVSessions)                                                                                                  \
    X(LogTAVRateLimiter)                                                                                               \
    X(LogTAVPlayerDataStorage)                                                                                         \
    X(LogTAVAnalytics)                                                                                                 \
    X(LogTAVMessaging)                                                                                                 \
    X(LogTAVConnect)                                                                                                   \
    X(LogTAVOverlay)                                                                                                   \
    X(LogTAVAchievements)                                                                                              \
    X(LogTAVStats)                                                                                                     \
    X(LogTAVUI)                                                                                                        \
    X(LogTAVLobby)                                                                                                     \
    X(LogTAVLeaderboards)                                                                                              \
    X(LogTAVKeychain)                                                                                                  \
    X(LogTAVIntegratedPlatform)                                                                                        \
    X(LogTAVTitleStorage)                                                                                              \
    X(LogTAVMods)                                                                                                      \
    X(LogTAVAntiCheat)                                                                                                 \
    X(LogTAVReports)                                                                                                   \
    X(LogTAVSanctions)                                                                                                 \
    X(LogTAVProgressionSnapshots)                                                                                      \
    X(LogTAVZIM)                                                                                                       \
    X(LogTAVRTC)                                                                                                       \
    X(LogTAVRTCAdmin)                                                                                                  \
    X(LogTAVCustomInvites)

inline constexpr int32 NumChannelLogCategories = 32;

// The engine core, transport and media categories with their defaults. The ones at the end are logged to by
// nothing in the library; they exist so that configuration can name them.
#define TAV_ENGINE_LOG_CATEGORIES(X)                                                                                   \
    X(LogGenericPlatformMisc, Log)                                                                                     \
    X(LogGenericPlatformTime, Log)                                                                                     \
    X(LogFileManager, Log)                                                                                             \
    X(LogStringTable, Log)                                                                                             \
    X(LogTextFormatter, Log)                                                                                           \
    X(LogTextKey, Log)                                                                                                 \
    X(LogTextLocalizationManager, Log)                                                                                 \
    X(LogTextLocalizationResource, Log)                                                                                \
    X(LogConfig, Log)                                                                                                  \
    X(LogHAL, Log)                                                                                                     \
    X(LogSerialization, Log)                                                                                           \
    X(LogMemory, Log)                                                                                                  \
    X(LogTemp, Log)                                                                                                    \
    X(LogWindows, Log)                                                                                                 \
    X(LogInit, Log)                                                                                                    \
    X(LogCore, Log)                                                                                                    \
    X(LogOutputDevice, Log)                                                                                            \
    X(LogPaths, Log)                                                                                                   \
    X(LogModuleManager, Log)                                                                                           \
    X(LogThreadingWindows, Log)                                                                                        \
    X(LogStreamingFileCache, Log)                                                                                      \
    X(LogChunkInstaller, Log)                                                                                          \
    X(LogCrashContext, Display)                                                                                        \
    X(LogGenericPlatformString, Log)                                                                                   \
    X(LogGenericPlatformSymbolication, Log)                                                                            \
    X(LogConsoleResponse, Log)                                                                                         \
    X(LogConsoleManager, Log)                                                                                          \
    X(LogPlatformFile, Log)                                                                                            \
    X(LogPlatformFileManagedStorage, Display)                                                                          \
    X(LogMallocFrameProfiler, Log)                                                                                     \
    X(LogIoDispatcher, Log)                                                                                            \
    X(LogApp, Log)                                                                                                     \
    X(LogInteractiveProcess, Log)                                                                                      \
    X(LogUProjectInfo, Verbose)                                                                                        \
    X(LogSockets, Log)                                                                                                 \
    X(LogMultichannelTCP, Log)                                                                                         \
    X(LogWinHttp, Log)                                                                                                 \
    X(LogLauncherPlatform, Log)                                                                                        \
    X(LogSignalProcessing, Log)                                                                                        \
    X(LogAudioMixer, Log)                                                                                              \
    X(LogAudioCaptureCore, Log)                                                                                        \
    X(LogStreaming, Display)                                                                                           \
    X(LogAnalytics, Display)                                                                                           \
    X(LogHttp, Display)                                                                                                \
    X(LogSHA, Warning)                                                                                                 \
    X(LogScript, Warning)                                                                                              \
    X(LogSsl, Warning)                                                                                                 \
    X(LogWebSockets, Warning)                                                                                          \
    X(LogStomp, Warning)                                                                                               \
    X(LogPlatformCryptoOpenSSL, Warning)                                                                               \
    X(LogLibRTCCore, Warning)                                                                                          \
    X(LogLibRTCRTCP, Warning)                                                                                          \
    X(LogLibRTCWebRTC, Warning)                                                                                        \
    X(LogLibRTCMediaService, Warning)                                                                                  \
    X(LogLibRTCAudio, Warning)                                                                                         \
    X(LogLibRTCVideo, Warning)                                                                                         \
    X(LogLibRTCVideoCodec, Warning)                                                                                    \
    X(LogAudioMixerDebug, Warning)                                                                                     \
    X(LogWebRTC, Fatal)                                                                                                \
    X(LogTaskGraph, Log)                                                                                               \
    X(LogLockFreeList, Log)                                                                                            \
    X(LogStackTracker, Log)                                                                                            \
    X(LogUnion, Log)                                                                                                   \
    X(LogColorList, Log)                                                                                               \
    X(LogFloatPacker, Log)                                                                                             \
    X(LogGenericOctree, Log)                                                                                           \
    X(LogTransform, Log)                                                                                               \
    X(LogAmbralMath, Log)                                                                                              \
    X(LogCompression, Log)                                                                                             \
    X(LogNetVersion, Log)                                                                                              \
    X(LogSecureHash, Log)                                                                                              \
    X(LogStringUtility, Log)                                                                                           \
    X(LogMemoryImage, Log)                                                                                             \
    X(LogDevObjectVersion, Log)                                                                                        \
    X(LogAmbralNames, Log)

#define TAV_DECLARE_CHANNEL_CATEGORY(Name) extern FLogChannel Name;
#define TAV_DECLARE_ENGINE_CATEGORY(Name, Default) extern FLogChannel Name;
TAV_CHANNEL_LOG_CATEGORIES(TAV_DECLARE_CHANNEL_CATEGORY)
TAV_ENGINE_LOG_CATEGORIES(TAV_DECLARE_ENGINE_CATEGORY)
#undef TAV_DECLARE_CHANNEL_CATEGORY
#undef TAV_DECLARE_ENGINE_CATEGORY

// The category of each channel value 0..31 of the C interface.
FLogChannel& GetChannelLogCategory(int32 Channel);
// Interns the names of all categories above, so that logging never has to grow the name pool later (the error
// path may run while the pool itself is failing).
void ResolveLibraryLogCategoryNames();
