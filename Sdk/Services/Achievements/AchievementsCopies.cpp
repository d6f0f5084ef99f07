/// \file The Achievements copies and counts the game reads the caches through, the first-version (deprecated) ones
/// beside them, the records they hand out and the four release exports.
#include "Sdk/Services/Achievements/AchievementsClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include <atomic>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// The deprecated calls' warnings, once per process each; the flag is set whether or not the line is written.
enum class EDeprecated : int32
{
    // The values index both GDeprecationLines and GDeprecationWarned, so a new entry goes before
    // Count and its text at the same position in the table.
    DefinitionByIndex,
    DefinitionByAchievementId,
    UnlockedCount,
    UnlockedByIndex,
    UnlockedByAchievementId,
    DefinitionRelease,
    UnlockedRelease,
    Count
};

// The order follows EDeprecated. Adjacent literals join into one string, so the comma after each
// text is what separates the entries.
constexpr const char16_t* GDeprecationLines[] = {
    u"TAV_Achievements_CopyAchievementDefinitionByIndex is deprecated. Use TAV_Achievements_DefinitionV2 instead with "
    u"TAV_Achievements_CopyAchievementDefinitionV2ByIndex",
    u"TAV_Achievements_CopyAchievementDefinitionByAchievementId is deprecated. Use TAV_Achievements_DefinitionV2 "
    u"instead with TAV_Achievements_CopyAchievementsDefinitionV2ByAchievementId",
    u"TAV_Achievements_GetUnlockedAchievementCount is deprecated. Use TAV_Achievements_GetPlayerAchievementCount, "
    u"TAV_Achievements_CopyPlayerAchievementByIndex and filter for unlocked instead.",
    u"TAV_Achievements_CopyUnlockedAchievementByIndex is deprecated. Use "
    u"TAV_Achievements_CopyAchievementsDefinitionV2ByAchievementId instead.",
    u"TAV_Achievements_CopyUnlockedAchievementByAchievementId is deprecated. Use "
    u"TAV_Achievements_CopyAchievementsDefinitionV2ByAchievementId instead.",
    u"TAV_Achievements_Definition_Release is deprecated. Use TAV_Achievements_DefinitionV2 instead, and release its "
    u"memory with TAV_Achievements_DefinitionV2_Release",
    u"TAV_Achievements_UnlockedAchievement_Release is deprecated. Use "
    u"TAV_Achievements_CopyAchievementsDefinitionV2ByAchievementId instead, and release its memory with "
    u"TAV_Achievements_DefinitionV2_Release",
};
// Catches a forgotten text or a missing comma, since either changes the number of entries. It
// can't catch two texts in the wrong order, which would compile and log the wrong advice.
static_assert(sizeof(GDeprecationLines) / sizeof(GDeprecationLines[0]) == size_t(EDeprecated::Count));

// Static storage starts zeroed, so each flag begins as false without an initialiser.
std::atomic<bool> GDeprecationWarned[size_t(EDeprecated::Count)];

void WarnDeprecated(EDeprecated Which)
{
    // exchange sets the flag and returns its old value in one step. When two threads make the same
    // deprecated call together, one of them reads false and logs while the other reads true and
    // stays silent.
    if (!GDeprecationWarned[size_t(Which)].exchange(true))
    {
        TAV_LOG(LogTAVAchievements, Warning, u"%s", GDeprecationLines[size_t(Which)]);
    }
}

// A zero-filled block of the library allocator; running out is fatal, as for every container.
template <typename T> T* NewZeroed(size_t Count = 1)
{
    // The element count is folded into a single block, so an array made here is released with one
    // Free, just like a single record.
    const size_t Size = sizeof(T) * Count;
    void* Block = GetSdkAllocator().Allocate(Size, 0);
    if (!Block)
        SdkOutOfMemory(Size);
    // Fields a builder doesn't set stay null or 0, and the releases rely on that to skip them. No
    // constructor runs, so T has to be a plain record for which all-zero bytes are a valid state.
    std::memset(Block, 0, Size);
    return static_cast<T*>(Block);
}

// Gives back one string of a record. Null is accepted because optional texts, such as those of a
// player achievement without a definition, are left null. The cast is needed because the records
// expose their strings as const.
void FreeText(const char* Text)
{
    if (Text)
        GetSdkAllocator().Free(const_cast<char*>(Text));
}

// One entry per threshold with a name, in the map's storage order; null with a count of 0 when none.
const TAV_Achievements_StatThreshold* NewThresholds(const THashMap<FWideString, int32>& Thresholds, uint32& OutCount)
{
    // Set before the early return, so the caller's count is valid even when no array is made.
    OutCount = 0;
    // The first pass only counts, to size the block exactly. The filling loop below must apply the
    // same test for an empty name, or it would write past the end or leave blank entries.
    for (const auto& Pair : Thresholds)
        OutCount += Pair.Key.IsEmpty() ? 0 : 1;
    if (OutCount == 0)
        return nullptr;
    // For thresholds {"kills": 10, "": 5, "wins": 3} the count is 2 and the block has room for two
    // entries. The unnamed one takes no slot, because At advances only on a write.
    TAV_Achievements_StatThreshold* Array = NewZeroed<TAV_Achievements_StatThreshold>(OutCount);
    uint32 At = 0;
    for (const auto& Pair : Thresholds)
    {
        // Each name is a fresh UTF-8 copy owned by the array, so the result doesn't depend on the
        // map staying alive. FreeThresholds gives the copies back.
        if (!Pair.Key.IsEmpty())
            Array[At++] = {TAV_ACHIEVEMENTS_STATTHRESHOLD_API_LATEST, WideStringToNewUtf8(Pair.Key), Pair.Value};
    }
    return Array;
}

// Undoes NewThresholds. Count must be the one handed out with the array, as it decides how many
// names are freed.
void FreeThresholds(const TAV_Achievements_StatThreshold* Array, uint32 Count)
{
    if (!Array)
        return;
    // The names go first, because their pointers live inside the block that is freed after the
    // loop.
    for (uint32 Index = 0; Index < Count; ++Index)
        FreeText(Array[Index].Name);
    GetSdkAllocator().Free(const_cast<TAV_Achievements_StatThreshold*>(Array));
}

// A null id becomes an empty string and goes on to the lookup, so the by-id copies don't refuse it
// as a bad parameter themselves.
FWideString IdFromUtf8(const char* Text)
{
    return Text ? WideFromUtf8(Text) : FWideString();
}
} // namespace

// ---- Records ------------------------------------------------------------------------------------------------------

TAV_Achievements_DefinitionV2* MakeDefinitionV2Record(const FAchievementDefinition& Definition)
{
    // The record owns copies of its texts, so it stays valid after the cached definition changes
    // or goes away. The game ends its life with TAV_Achievements_DefinitionV2_Release, which must
    // free each string set here.
    TAV_Achievements_DefinitionV2* Record = NewZeroed<TAV_Achievements_DefinitionV2>();
    Record->ApiVersion = TAV_ACHIEVEMENTS_DEFINITIONV2_API_LATEST;
    Record->AchievementId = WideStringToNewUtf8(Definition.AchievementId);
    Record->UnlockedDisplayName = WideStringToNewUtf8(Definition.UnlockedDisplayName);
    Record->UnlockedDescription = WideStringToNewUtf8(Definition.UnlockedDescription);
    Record->LockedDisplayName = WideStringToNewUtf8(Definition.LockedDisplayName);
    Record->LockedDescription = WideStringToNewUtf8(Definition.LockedDescription);
    Record->FlavorText = WideStringToNewUtf8(Definition.FlavorText);
    Record->UnlockedIconLink = WideStringToNewUtf8(Definition.UnlockedIconLink);
    Record->LockedIconLink = WideStringToNewUtf8(Definition.LockedIconLink);
    Record->bIsHidden = Definition.bIsHidden ? 1 : 0;
    // One call fills both fields: the array is returned and its count is written through the
    // reference, so the pair can't disagree.
    Record->StatThresholds = NewThresholds(Definition.StatThresholds, Record->StatThresholdsCount);
    return Record;
}

// Builds the first-version record from the same cached definition. DisplayName and Description
// carry the unlocked texts, and the icons are given as ids where the V2 record gives links.
TAV_Achievements_Definition* MakeDefinitionRecord(const FAchievementDefinition& Definition)
{
    TAV_Achievements_Definition* Record = NewZeroed<TAV_Achievements_Definition>();
    // TAV_Achievements_Definition_Release frees the inner strings only when this field is 1, so a
    // change of the constant has to be matched there.
    Record->ApiVersion = TAV_ACHIEVEMENTS_DEFINITION_API_LATEST;
    Record->AchievementId = WideStringToNewUtf8(Definition.AchievementId);
    Record->DisplayName = WideStringToNewUtf8(Definition.UnlockedDisplayName);
    Record->Description = WideStringToNewUtf8(Definition.UnlockedDescription);
    Record->LockedDisplayName = WideStringToNewUtf8(Definition.LockedDisplayName);
    Record->LockedDescription = WideStringToNewUtf8(Definition.LockedDescription);
    // The two Second fields repeat texts already copied above, yet each gets its own allocation.
    // The release frees every field separately, so sharing one pointer would free the same block
    // twice.
    Record->SecondLockedDescription = WideStringToNewUtf8(Definition.LockedDescription);
    Record->SecondUnlockedDescription = WideStringToNewUtf8(Definition.UnlockedDescription);
    Record->UnlockedIconId = WideStringToNewUtf8(Definition.UnlockedIconId);
    Record->LockedIconId = WideStringToNewUtf8(Definition.LockedIconId);
    Record->bIsHidden = Definition.bIsHidden ? 1 : 0;
    Record->StatThresholds = NewThresholds(Definition.StatThresholds, Record->StatThresholdsCount);
    return Record;
}

// Caller and Definition may both be null. A null Caller counts as someone who hasn't unlocked the
// achievement, and a null Definition leaves the display texts out.
TAV_Achievements_PlayerAchievement* MakePlayerAchievementRecord(const FPlayerAchievement& Target,
                                                                const FPlayerAchievement* Caller,
                                                                const FAchievementDefinition* Definition)
{
    TAV_Achievements_PlayerAchievement* Record = NewZeroed<TAV_Achievements_PlayerAchievement>();
    // The release reads this field to decide whether the four display texts are there to be freed.
    Record->ApiVersion = TAV_ACHIEVEMENTS_PLAYERACHIEVEMENT_API_LATEST;
    Record->AchievementId = WideStringToNewUtf8(Target.AchievementId);
    Record->Progress = Target.Progress;
    Record->UnlockTime = Target.UnlockTime;
    // Stats follow the same two passes as NewThresholds: count the named ones, then fill a block
    // of exactly that size with the same test.
    int32 Named = 0;
    for (const auto& Pair : Target.StatInfo)
        Named += Pair.Key.IsEmpty() ? 0 : 1;
    // With no named stat the zero fill stands, so StatInfo is null and StatInfoCount is 0.
    if (Named > 0)
    {
        // Filled through a local pointer to non-const entries, and attached to the record once
        // complete.
        TAV_Achievements_StatInfo* Stats = NewZeroed<TAV_Achievements_StatInfo>(size_t(Named));
        int32 At = 0;
        for (const auto& Pair : Target.StatInfo)
        {
            if (!Pair.Key.IsEmpty())
                Stats[At++] = {TAV_ACHIEVEMENTS_STATINFO_API_LATEST, WideStringToNewUtf8(Pair.Key),
                               Pair.Value.CurrentValue, Pair.Value.ThresholdValue};
        }
        Record->StatInfo = Stats;
        Record->StatInfoCount = Named;
    }
    // An achievement can be cached before its definition is. The copy then still succeeds, with
    // id, progress, time and stats but null texts.
    if (!Definition)
        return Record;
    // The flavor text is copied whether the achievement is locked or not; the texts chosen below
    // depend on the unlock state.
    Record->FlavorText = WideStringToNewUtf8(Definition->FlavorText);
    // A hidden achievement keeps its secret from a caller who has not unlocked it, whatever the target did.
    const bool bUnlockedTexts =
        Target.UnlockTime != -1 && (!Definition->bIsHidden || (Caller && Caller->UnlockTime != -1));
    // An UnlockTime of -1 means not unlocked. If the target has a hidden achievement with time
    // 5000 and the caller's own time is -1, the locked texts are used. Once the caller's time is
    // also set, or if the achievement isn't hidden, the unlocked ones are. Name, description and
    // icon share the one decision, so they never mix.
    Record->DisplayName =
        WideStringToNewUtf8(bUnlockedTexts ? Definition->UnlockedDisplayName : Definition->LockedDisplayName);
    Record->Description =
        WideStringToNewUtf8(bUnlockedTexts ? Definition->UnlockedDescription : Definition->LockedDescription);
    Record->IconLink = WideStringToNewUtf8(bUnlockedTexts ? Definition->UnlockedIconLink : Definition->LockedIconLink);
    return Record;
}

// ---- Definitions --------------------------------------------------------------------------------------------------

uint32
FAchievementsClient::GetAchievementDefinitionCount(const TAV_Achievements_GetAchievementDefinitionCountOptions* Options)
{
    // Only version 1 of the options is accepted. A refused version gives 0, which the game can't
    // tell from an empty cache.
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Achievements_GetAchievementDefinitionCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return 0;
    return uint32(GetDefinitionCount());
}

// Shared body of the four definition copies. RecordType selects the accepted options version and
// the builder, while Find supplies the lookup and runs only after the checks have passed.
template <typename RecordType, typename FindType>
TAV_EResult FAchievementsClient::CopyDefinitionRecord(int32 ApiVersion, const char16_t* ApiName, RecordType** Out,
                                                      FindType&& Find)
{
    // Tested before anything else because the next step writes through Out. Clearing it there
    // means each later failure leaves the game with null and not with a stale pointer.
    if (!Out)
        return TAV_InvalidParameters;
    *Out = nullptr;
    // Known at compile time, so the branch below can be an if constexpr. The V2 record demands
    // options version 2 and the older record version 1, with no range in between.
    constexpr int32 Version = std::is_same_v<RecordType, TAV_Achievements_DefinitionV2> ? 2 : 1;
    if (!TUsageCall<>(Platform, UsageComponent, ApiName)
             .CheckVersion(ApiVersion, Version, Version, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    // Points at the cached definition. It is read at once to build the copy and isn't kept.
    const FAchievementDefinition* Definition = Find();
    if (!Definition)
        return TAV_NotFound;
    // The branch not taken is discarded for this RecordType. With an ordinary if, both assignments
    // would have to compile, and one of them would have the wrong pointer type.
    if constexpr (Version == 2)
        *Out = MakeDefinitionV2Record(*Definition);
    else
        *Out = MakeDefinitionRecord(*Definition);
    return TAV_Success;
}

TAV_EResult FAchievementsClient::CopyAchievementDefinitionV2ByIndex(
    const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions* Options, TAV_Achievements_DefinitionV2** Out)
{
    const uint32 Index = Options->AchievementIndex;
    // The public index is unsigned but the cache takes an int32. Above 0x7FFFFFFF the cast would
    // turn negative, for example 0x80000000 into -2147483648, so such an index gives null and ends
    // as TAV_NotFound.
    return CopyDefinitionRecord(Options->ApiVersion, u"TAV_Achievements_CopyAchievementDefinitionV2ByIndex", Out,
                                [this, Index]
                                { return Index > 0x7FFFFFFFu ? nullptr : GetDefinitionByIndex(int32(Index)); });
}

TAV_EResult FAchievementsClient::CopyAchievementDefinitionV2ByAchievementId(
    const TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions* Options,
    TAV_Achievements_DefinitionV2** Out)
{
    // The lambda keeps the game's raw pointer. That holds because CopyDefinitionRecord runs it
    // before returning, and the text is converted only once the version has been accepted.
    const char* Id = Options->AchievementId;
    return CopyDefinitionRecord(Options->ApiVersion, u"TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId",
                                Out, [this, Id] { return FindDefinition(IdFromUtf8(Id)); });
}

TAV_EResult FAchievementsClient::CopyAchievementDefinitionByIndex(
    const TAV_Achievements_CopyAchievementDefinitionByIndexOptions* Options, TAV_Achievements_Definition** Out)
{
    // Comes before the checks, so a call that is then refused has still used up the one warning.
    WarnDeprecated(EDeprecated::DefinitionByIndex);
    const uint32 Index = Options->AchievementIndex;
    // Differs from the V2 call only in the type of Out, from which the template deduces the older
    // record and with it options version 1.
    return CopyDefinitionRecord(Options->ApiVersion, u"TAV_Achievements_CopyAchievementDefinitionByIndex", Out,
                                [this, Index]
                                { return Index > 0x7FFFFFFFu ? nullptr : GetDefinitionByIndex(int32(Index)); });
}

TAV_EResult FAchievementsClient::CopyAchievementDefinitionByAchievementId(
    const TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions* Options, TAV_Achievements_Definition** Out)
{
    WarnDeprecated(EDeprecated::DefinitionByAchievementId);
    const char* Id = Options->AchievementId;
    // The lookup is the same as in the V2 variant, so both generations find the same definition
    // for an id and differ just in the record built from it.
    return CopyDefinitionRecord(Options->ApiVersion, u"TAV_Achievements_CopyAchievementDefinitionByAchievementId", Out,
                                [this, Id] { return FindDefinition(IdFromUtf8(Id)); });
}

// ---- Player achievements ------------------------------------------------------------------------------------------

uint32 FAchievementsClient::GetPlayerAchievementCount(const TAV_Achievements_GetPlayerAchievementCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Achievements_GetPlayerAchievementCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return 0;
    const FProductUserId User{Options->UserId};
    // Validity of the id is the sole condition here. Unlike the deprecated unlocked count, this
    // one doesn't ask for a logged-in user.
    if (!User.IsValid())
    {
        TAV_LOG(LogTAVAchievements, Error,
                u"Invalid parameter TAV_Achievements_GetPlayerAchievementCountOptions.UserId reason: is not a valid "
                u"account id");
        return 0;
    }
    return uint32(GetCachedPlayerAchievementCount(User));
}

// Shared body of both player achievement copies. It settles who is asking and whose achievement is
// wanted, then lets Find look in the target's cache. Record is the options type's name, used in
// the error lines.
template <typename OptionsType, typename FindType>
TAV_EResult FAchievementsClient::CopyPlayerAchievement(const OptionsType* Options,
                                                       TAV_Achievements_PlayerAchievement** Out,
                                                       const char16_t* ApiName, const char16_t* Record, FindType&& Find)
{
    if (!Out)
        return TAV_InvalidParameters;
    *Out = nullptr;
    // Versions 1 and 2 are both accepted. They differ below in whether a local user is named and
    // checked.
    if (!TUsageCall<>(Platform, UsageComponent, ApiName)
             .CheckVersion(Options->ApiVersion, 1, 2, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId Target{Options->TargetUserId};
    // Version 1 callers and servers act as the target itself, so a hidden achievement is then
    // judged by the target's own unlock alone.
    FProductUserId Caller = Target;
    // LocalUserId is read only from version 2 on, so a version 1 caller isn't held to it. A server
    // skips the login check because it acts for no logged-in user.
    if (Options->ApiVersion >= 2 && !(Pinned && Pinned->IsServer()))
    {
        Caller = FProductUserId{Options->LocalUserId};
        // The login check's own code goes back to the game, so it can tell the different reasons
        // apart.
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, Caller); Code != TAV_Success)
        {
            TAV_LOG(LogTAVAchievements, Error,
                    u"Invalid parameter %s.LocalUserId reason: is not a valid account id or not authenticated", Record);
            return Code;
        }
    }
    // Comes after the caller's check, so when both ids of a version 2 call are bad, the game hears
    // about LocalUserId first.
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVAchievements, Error, u"Invalid parameter %s.TargetUserId reason: is not a valid account id",
                Record);
        return TAV_Invalid_ProductUserID;
    }
    // Only the target's entry decides between success and TAV_NotFound. The caller's entry for the
    // same id is fetched afterwards for the hidden rule, and if it isn't cached the hidden
    // achievement keeps its locked texts.
    const FPlayerAchievement* Achievement = Find(Target);
    if (!Achievement)
        return TAV_NotFound;
    *Out = MakePlayerAchievementRecord(*Achievement, FindPlayerAchievement(Caller, Achievement->AchievementId),
                                       FindDefinition(Achievement->AchievementId));
    return TAV_Success;
}

TAV_EResult
FAchievementsClient::CopyPlayerAchievementByIndex(const TAV_Achievements_CopyPlayerAchievementByIndexOptions* Options,
                                                  TAV_Achievements_PlayerAchievement** Out)
{
    const uint32 Index = Options ? Options->AchievementIndex : 0;
    return CopyPlayerAchievement(Options, Out, u"TAV_Achievements_CopyPlayerAchievementByIndex",
                                 u"TAV_Achievements_CopyPlayerAchievementByIndexOptions",
                                 [this, Index](FProductUserId Target) {
                                     // Same guard as for definitions: an index that doesn't fit an
                                     // int32 is reported as not found and never reaches the cast.
                                     return Index > 0x7FFFFFFFu ? nullptr
                                                                : GetPlayerAchievementByIndex(Target, int32(Index));
                                 });
}

TAV_EResult FAchievementsClient::CopyPlayerAchievementByAchievementId(
    const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions* Options,
    TAV_Achievements_PlayerAchievement** Out)
{
    const char* Id = Options ? Options->AchievementId : nullptr;
    // The id is converted inside the lambda, so a call refused earlier does no text conversion.
    return CopyPlayerAchievement(Options, Out, u"TAV_Achievements_CopyPlayerAchievementByAchievementId",
                                 u"TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions",
                                 [this, Id](FProductUserId Target)
                                 { return FindPlayerAchievement(Target, IdFromUtf8(Id)); });
}

// ---- Unlocked achievements (deprecated) ---------------------------------------------------------------------------

uint32
FAchievementsClient::GetUnlockedAchievementCount(const TAV_Achievements_GetUnlockedAchievementCountOptions* Options)
{
    WarnDeprecated(EDeprecated::UnlockedCount);
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Achievements_GetUnlockedAchievementCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return 0;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId User{Options->UserId};
    // A client has to be logged in as the user it asks about, while a server may ask about anyone.
    // On failure the result is 0 and the reason appears only in the log.
    if (!(Pinned && Pinned->IsServer()))
    {
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, User); Code != TAV_Success)
        {
            TAV_LOG(LogTAVAchievements, Warning, u"TAV_Achievements_GetPlayerAchievementCount - Invalid User. Error=%s",
                    *ResultCodeToWideString(Code));
            return 0;
        }
    }
    return uint32(GetUnlockedCount(User));
}

// Shared body of the two unlocked copies. User must be logged in unless this is a server, and Find
// runs only after that check.
template <typename FindType>
TAV_EResult FAchievementsClient::CopyUnlocked(int32 ApiVersion, const char16_t* ApiName, FProductUserId User,
                                              TAV_Achievements_UnlockedAchievement** Out, FindType&& Find)
{
    if (!Out)
        return TAV_InvalidParameters;
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, ApiName)
             .CheckVersion(ApiVersion, 1, 1, LogTAVAchievements, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!(Pinned && Pinned->IsServer()))
    {
        // The code is returned without a log line, so it is the caller's only sign of what went
        // wrong.
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, User); Code != TAV_Success)
            return Code;
    }
    const FUnlockedAchievement* Entry = Find();
    if (!Entry)
        return TAV_NotFound;
    // Filled through a local pointer and handed out last, so Out never shows a half-built record.
    TAV_Achievements_UnlockedAchievement* Record = NewZeroed<TAV_Achievements_UnlockedAchievement>();
    // The matching release frees the id only when this field is 1.
    Record->ApiVersion = TAV_ACHIEVEMENTS_UNLOCKEDACHIEVEMENT_API_LATEST;
    Record->AchievementId = WideStringToNewUtf8(Entry->AchievementId);
    Record->UnlockTime = Entry->UnlockTime;
    *Out = Record;
    return TAV_Success;
}

TAV_EResult FAchievementsClient::CopyUnlockedAchievementByIndex(
    const TAV_Achievements_CopyUnlockedAchievementByIndexOptions* Options, TAV_Achievements_UnlockedAchievement** Out)
{
    WarnDeprecated(EDeprecated::UnlockedByIndex);
    const FProductUserId User{Options->UserId};
    const uint32 Index = Options->AchievementIndex;
    return CopyUnlocked(Options->ApiVersion, u"TAV_Achievements_CopyUnlockedAchievementByIndex", User, Out,
                        [this, User, Index]
                        { return Index > 0x7FFFFFFFu ? nullptr : GetUnlockedByIndex(User, int32(Index)); });
}

TAV_EResult FAchievementsClient::CopyUnlockedAchievementByAchievementId(
    const TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions* Options,
    TAV_Achievements_UnlockedAchievement** Out)
{
    WarnDeprecated(EDeprecated::UnlockedByAchievementId);
    const FProductUserId User{Options->UserId};
    // Converted before the call because the lambda holds it by reference. CopyUnlocked runs the
    // lambda before returning; if it were ever stored for later, the reference would dangle.
    const FWideString Id = IdFromUtf8(Options->AchievementId);
    // The return type is spelled out because the body returns both a pointer and nullptr, from
    // which the compiler couldn't deduce one type.
    return CopyUnlocked(Options->ApiVersion, u"CopyUnlockedAchievementByAchievementId", User, Out,
                        [this, User, &Id]() -> const FUnlockedAchievement*
                        {
                            // A linear search over the user's unlocked list. The index stays below
                            // the count, which is why the entry is used without a null test.
                            for (int32 Index = 0; Index < GetUnlockedCount(User); ++Index)
                            {
                                const FUnlockedAchievement* Entry = GetUnlockedByIndex(User, Index);
                                // Letter case is ignored, so "First_Win" matches "first_win". If
                                // the list holds an id twice, the earlier entry is returned.
                                if (Entry->AchievementId.EqualsIgnoreCase(Id))
                                    return Entry;
                            }
                            return nullptr;
                        });
}
} // namespace Vell::Tarnwick

// ---- Releases -----------------------------------------------------------------------------------------------------

using Vell::Tarnwick::FreeText;
using Vell::Tarnwick::FreeThresholds;

namespace TavHandWritten
{
void TAV_Achievements_DefinitionV2_Release(TAV_Achievements_DefinitionV2* AchievementDefinition)
{
    // Null is accepted and does nothing, so the game may release the result of a failed copy.
    if (!AchievementDefinition)
        return;
    TAV_Achievements_DefinitionV2& Record = *AchievementDefinition;
    // Has to name each string that MakeDefinitionV2Record allocates. A text field added there and
    // not here would leak with every release.
    for (const char* Text :
         {Record.AchievementId, Record.UnlockedDisplayName, Record.UnlockedDescription, Record.LockedDisplayName,
          Record.LockedDescription, Record.FlavorText, Record.UnlockedIconLink, Record.LockedIconLink})
        FreeText(Text);
    FreeThresholds(Record.StatThresholds, Record.StatThresholdsCount);
    // Last, because the pointers freed above are read from this block.
    GetSdkAllocator().Free(AchievementDefinition);
}

void TAV_Achievements_PlayerAchievement_Release(TAV_Achievements_PlayerAchievement* Achievement)
{
    if (!Achievement)
        return;
    FreeText(Achievement->AchievementId);
    if (Achievement->StatInfo)
    {
        // Names are freed before the array that holds them; the test around the loop covers
        // records made without any named stat.
        for (int32 Index = 0; Index < Achievement->StatInfoCount; ++Index)
            FreeText(Achievement->StatInfo[Index].Name);
        GetSdkAllocator().Free(const_cast<TAV_Achievements_StatInfo*>(Achievement->StatInfo));
    }
    // The display texts are touched only from version 2 on. They may be null even then, when the
    // record was made without a definition, and FreeText skips those.
    if (Achievement->ApiVersion >= 2)
    {
        for (const char* Text :
             {Achievement->DisplayName, Achievement->Description, Achievement->IconLink, Achievement->FlavorText})
            FreeText(Text);
    }
    GetSdkAllocator().Free(Achievement);
}

void TAV_Achievements_Definition_Release(TAV_Achievements_Definition* AchievementDefinition)
{
    // Warns before the null test, so even releasing null counts as a use of the deprecated call.
    Vell::Tarnwick::WarnDeprecated(Vell::Tarnwick::EDeprecated::DefinitionRelease);
    if (!AchievementDefinition)
        return;
    TAV_Achievements_Definition& Record = *AchievementDefinition;
    // The inner pointers are followed only in a version 1 record. With another version just the
    // block itself is freed.
    if (Record.ApiVersion == 1)
    {
        // Both Second fields are listed because the builder gave them allocations of their own.
        for (const char* Text : {Record.AchievementId, Record.DisplayName, Record.Description, Record.LockedDisplayName,
                                 Record.LockedDescription, Record.SecondLockedDescription,
                                 Record.SecondUnlockedDescription, Record.UnlockedIconId, Record.LockedIconId})
            FreeText(Text);
        FreeThresholds(Record.StatThresholds, Record.StatThresholdsCount);
    }
    GetSdkAllocator().Free(AchievementDefinition);
}

void TAV_Achievements_UnlockedAchievement_Release(TAV_Achievements_UnlockedAchievement* Achievement)
{
    Vell::Tarnwick::WarnDeprecated(Vell::Tarnwick::EDeprecated::UnlockedRelease);
    if (!Achievement)
        return;
    // The id is the record's single inner allocation; UnlockTime is stored by value and needs no
    // release.
    if (Achievement->ApiVersion == 1)
        FreeText(Achievement->AchievementId);
    GetSdkAllocator().Free(Achievement);
}
} // namespace TavHandWritten
