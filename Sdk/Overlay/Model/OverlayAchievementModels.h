/// \file The achievement and leaderboard models: achievements with their stats, leaderboard definitions, the
/// leaderboard being viewed and its ranked records.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
namespace EOverlayAchievementStatus
{
enum Type : uint8
{
    Earned = 0,
    InProgress = 1,
    Locked = 2,
    Hidden = 3,
};

FWideString ToText(uint8 Value);
} // namespace EOverlayAchievementStatus

// One stat that drives an achievement.
struct FOverlayStatInfo
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Name;
    TOptionalValue<double> Current;
    double Threshold = 0.0;

    FJsBridgeOwnedValue ToBridgeValue() const;
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    friend bool operator==(const FOverlayStatInfo& A, const FOverlayStatInfo& B);
};

// Entry of "achievements", keyed by the achievement id (written as "id").
struct FOverlayAchievement
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Name;
    FWideString Description;
    TOptionalValue<FWideString> CompletionDescription;
    FWideString IconUrl;
    EOverlayAchievementStatus::Type Status = EOverlayAchievementStatus::Earned;
    TOptionalValue<double> Progress;
    TOptionalValue<FCalendarTime> UnlockTime;
    TOptionalValue<TArray<FOverlayStatInfo>> StatInfo;

    FOverlayMemberMap WriteMembers(const FWideString& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FWideString& Key) const;
    // Always carries name, description, icon and status; the optional members by the change rule.
    static FOverlayAchievement MakeDelta(const FOverlayAchievement& Previous, const FOverlayAchievement& Current);
    friend bool operator==(const FOverlayAchievement& A, const FOverlayAchievement& B);
};

// Entry of "leaderboards", keyed by the leaderboard id (written as "id").
struct FOverlayLeaderboardDefinition
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Name;
    int32 SortIndex = 0;

    FOverlayMemberMap WriteMembers(const FWideString& Key) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FWideString& Key) const;
};

// The "current-leaderboard" record. Its world flag goes out under the page's key "isWorldLeadboard".
struct FOverlayLeaderboardInfo
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<bool> IsWorldLeaderboard;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;
    TOptionalValue<FWideString> Id;
    TOptionalValue<FWideString> Name;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    static FOverlayLeaderboardInfo MakeDelta(const FOverlayLeaderboardInfo& Previous,
                                             const FOverlayLeaderboardInfo& Current);
    friend bool operator==(const FOverlayLeaderboardInfo& A, const FOverlayLeaderboardInfo& B);
};

// Entry of "current-leaderboard-records", keyed by the rank.
struct FOverlayLeaderboardRecord
{
    TAV_BITWISE_RELOCATABLE;

    double Score = 0.0;
    FAccountIdVariant User;
    FWideString DisplayName;

    // "rank", "score", "userId" (the user's id text), "userIdType" (its kind text), "displayName".
    FOverlayMemberMap WriteMembers(int32 Rank) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, int32 Rank) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, int32 Rank) const;
};
} // namespace Vell::Tarnwick
