/// \file The library's own bounds on counts the game passes with an array, where the backend or the record gives
/// none: each is a few times the largest single request the backend takes, so a count above it is a caller error
/// (a count larger than its array), refused with TAV_InvalidParameters before any element is read or any storage
/// is sized by it.
#pragma once

#include <cstdint>

namespace TavInputBounds
{
// TAV_Connect_QueryProductUserIdMappings: eight batches of the product-user search's 128 ids.
inline constexpr uint32_t MaxProductUserIdMappingIds = 1024;
// TAV_Leaderboards_QueryLeaderboardUserScores: ten bulk stats batches of 100 users, four of 25 stats.
inline constexpr uint32_t MaxLeaderboardUserScoreUserIds = 1000;
inline constexpr uint32_t MaxLeaderboardUserScoreStats = 100;
// TAV_Achievements_UnlockAchievements: one request carries every id; no title defines more.
inline constexpr uint32_t MaxUnlockAchievementIds = 1000;
// TAV_TitleStorage_QueryFileList: tags of one file-list query.
inline constexpr uint32_t MaxTitleStorageQueryTags = 100;
// TAV_RTCAdmin_QueryJoinRoomToken: a few times the participants one conference room takes.
inline constexpr uint32_t MaxJoinRoomTokenTargetIds = 1024;
// Allowed platform ids of a lobby or session: a few times the few hundred any list holds.
inline constexpr uint32_t MaxAllowedPlatformIds = 1024;
} // namespace TavInputBounds
