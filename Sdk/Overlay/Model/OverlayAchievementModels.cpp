/// \file The achievement and leaderboard models' writers, comparisons and change records.
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

namespace
{
constexpr const char16_t* GAchievementStatusTexts[] = {u"earned", u"inprogress", u"locked", u"hidden"};
} // namespace

namespace EOverlayAchievementStatus
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GAchievementStatusTexts, Value);
}
} // namespace EOverlayAchievementStatus

template <typename MembersType> void FOverlayStatInfo::AddMembersTo(MembersType& Members) const
{
    AddText(Members, u"name", Name);
    if (Current.IsSet())
        AddDouble(Members, u"current", Current.GetValue());
    AddDouble(Members, u"threshold", Threshold);
}

FJsBridgeOwnedValue FOverlayStatInfo::ToBridgeValue() const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddMembersTo(Members);
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

bool operator==(const FOverlayStatInfo& A, const FOverlayStatInfo& B)
{
    return A.Name.EqualsIgnoreCase(B.Name) && MembersEqual(A.Current, B.Current) && A.Threshold == B.Threshold;
}

template <typename MembersType>
void FOverlayAchievement::AddMembersTo(MembersType& Members, const FWideString& Key) const
{
    AddText(Members, u"id", Key);
    AddText(Members, u"name", Name);
    AddText(Members, u"description", Description);
    AddText(Members, u"completionDescription", CompletionDescription);
    AddText(Members, u"iconUrl", IconUrl);
    AddText(Members, u"status", EOverlayAchievementStatus::ToText(Status));
    if (Progress.IsSet())
        AddDouble(Members, u"progress", Progress.GetValue());
    AddDate(Members, u"unlockTime", UnlockTime);
    if (StatInfo.IsSet())
        AddObjectArray(Members, u"statInfo", StatInfo.GetValue(), 3,
                       [](auto& Inner, const FOverlayStatInfo& Stat) { Stat.AddMembersTo(Inner); });
}

FOverlayMemberMap FOverlayAchievement::WriteMembers(const FWideString& Key) const
{
    FOverlayMemberMap Members = MakeMembers(9);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayAchievement::WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const
{
    AddMembersTo(Members, Key);
}

FOverlayAchievement FOverlayAchievement::MakeDelta(const FOverlayAchievement& Previous,
                                                   const FOverlayAchievement& Current)
{
    FOverlayAchievement Delta;
    Delta.Name = Current.Name;
    Delta.Description = Current.Description;
    Delta.IconUrl = Current.IconUrl;
    Delta.Status = Current.Status;
    DeltaMember(Delta.CompletionDescription, Previous.CompletionDescription, Current.CompletionDescription,
                FWideString());
    DeltaMember(Delta.Progress, Previous.Progress, Current.Progress, 0.0);
    DeltaMember(Delta.UnlockTime, Previous.UnlockTime, Current.UnlockTime, FCalendarTime());
    DeltaMember(Delta.StatInfo, Previous.StatInfo, Current.StatInfo, TArray<FOverlayStatInfo>());
    return Delta;
}

bool operator==(const FOverlayAchievement& A, const FOverlayAchievement& B)
{
    return A.Name.EqualsIgnoreCase(B.Name) && A.Description.EqualsIgnoreCase(B.Description) &&
           MembersEqual(A.CompletionDescription, B.CompletionDescription) && A.IconUrl.EqualsIgnoreCase(B.IconUrl) &&
           A.Status == B.Status && MembersEqual(A.Progress, B.Progress) && MembersEqual(A.UnlockTime, B.UnlockTime) &&
           MembersEqual(A.StatInfo, B.StatInfo);
}

template <typename MembersType>
void FOverlayLeaderboardDefinition::AddMembersTo(MembersType& Members, const FWideString& Key) const
{
    AddText(Members, u"id", Key);
    AddText(Members, u"name", Name);
    AddInt32(Members, u"sortIndex", SortIndex);
}

FOverlayMemberMap FOverlayLeaderboardDefinition::WriteMembers(const FWideString& Key) const
{
    FOverlayMemberMap Members = MakeMembers(3);
    AddMembersTo(Members, Key);
    return Members;
}

void FOverlayLeaderboardDefinition::WriteMembers(FJsBridgeTextWriter& Members, const FWideString& Key) const
{
    AddMembersTo(Members, Key);
}

template <typename MembersType> void FOverlayLeaderboardInfo::AddMembersTo(MembersType& Members) const
{
    AddBool(Members, u"isWorldLeadboard", IsWorldLeaderboard);
    AddDate(Members, u"startTime", StartTime);
    AddDate(Members, u"endTime", EndTime);
    AddText(Members, u"id", Id);
    AddText(Members, u"name", Name);
}

FOverlayMemberMap FOverlayLeaderboardInfo::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(5);
    AddMembersTo(Members);
    return Members;
}

void FOverlayLeaderboardInfo::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

FOverlayLeaderboardInfo FOverlayLeaderboardInfo::MakeDelta(const FOverlayLeaderboardInfo& Previous,
                                                           const FOverlayLeaderboardInfo& Current)
{
    FOverlayLeaderboardInfo Delta;
    DeltaMember(Delta.IsWorldLeaderboard, Previous.IsWorldLeaderboard, Current.IsWorldLeaderboard, false);
    DeltaMember(Delta.StartTime, Previous.StartTime, Current.StartTime, FCalendarTime());
    DeltaMember(Delta.EndTime, Previous.EndTime, Current.EndTime, FCalendarTime());
    DeltaMember(Delta.Id, Previous.Id, Current.Id, FWideString());
    DeltaMember(Delta.Name, Previous.Name, Current.Name, FWideString());
    return Delta;
}

bool operator==(const FOverlayLeaderboardInfo& A, const FOverlayLeaderboardInfo& B)
{
    return MembersEqual(A.IsWorldLeaderboard, B.IsWorldLeaderboard) && MembersEqual(A.StartTime, B.StartTime) &&
           MembersEqual(A.EndTime, B.EndTime) && MembersEqual(A.Id, B.Id) && MembersEqual(A.Name, B.Name);
}

template <typename MembersType> void FOverlayLeaderboardRecord::AddMembersTo(MembersType& Members, int32 Rank) const
{
    AddInt32(Members, u"rank", Rank);
    AddDouble(Members, u"score", Score);
    AddText(Members, u"userId", User.GetIdText());
    AddText(Members, u"userIdType", User.GetKindText());
    AddText(Members, u"displayName", DisplayName);
}

FOverlayMemberMap FOverlayLeaderboardRecord::WriteMembers(int32 Rank) const
{
    FOverlayMemberMap Members = MakeMembers(5);
    AddMembersTo(Members, Rank);
    return Members;
}

void FOverlayLeaderboardRecord::WriteMembers(FJsBridgeTextWriter& Members, int32 Rank) const
{
    AddMembersTo(Members, Rank);
}
} // namespace Vell::Tarnwick
