#include "Sdk/Services/Lobby/LobbyModification.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyCall.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include <cmath>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 MaxAttributes = 64;
constexpr int32 MaxKeyLength = 64;
constexpr uint32 MaxMembersLimit = 64;

FWideString WideFromUtf8(const char* Text)
{
    const TUtf8ToWideBuffer Wide(Text);
    return Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
}

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}

// Removals, then the changes in the change map's order: a present key keeps its place, a new one is appended.
void MergeInto(FAttributeMap& Target, const THashSet<FWideString>& Removed, const FAttributeMap& Changes)
{
    for (const FWideString& Key : Removed)
        Target.Remove(Key);
    for (const auto& Pair : Changes.Entries)
        Target.AddOrReplace(FWideString(Pair.Key), FAttributeValue(Pair.Value.Value), Pair.Value.Visibility);
}
} // namespace

FLobbyModification::FLobbyModification(TWeakPointer<FVaveRazidPlatform> InPlatform, FProductUserId InLocalUserId,
                                       FWideString InLobbyId, TWeakPointer<FLobbyDetails> InRecord)
    : OwningPlatform(std::move(InPlatform)), LobbyId(std::move(InLobbyId)), LobbyRecord(std::move(InRecord)),
      LocalUserId(InLocalUserId)
{
}

TUsageCall<FLobbyUsageMetrics> FLobbyModification::UsageCall(const char16_t* ApiName) const
{
    return TUsageCall<FLobbyUsageMetrics>(OwningPlatform, LobbyUsageComponent, ApiName);
}

void FLobbyModification::RecordInvalid(const char16_t* ApiName) const
{
    UsageCall(ApiName).Record(EUsageOutcome::InvalidUsage);
}

TAV_EResult FLobbyModification::CheckLobbyAccess(bool bOwnerRequired, TSharedPointer<FLobbyDetails>* OutRecord) const
{
    TSharedPointer<FLobbyDetails> Record = LobbyRecord.Pin();
    if (!Record)
        return TAV_NotFound;
    if (bOwnerRequired && Record->GetOwnerUserId() != LocalUserId)
        return TAV_Lobby_NotOwner;
    if (OutRecord)
        *OutRecord = std::move(Record);
    return TAV_Success;
}

// ---- Settings -------------------------------------------------------------------------------------------------------

TAV_EResult FLobbyModification::SetBucketId(const FWideString& Value)
{
    if (const TAV_EResult Access = CheckLobbyAccess(true); Access != TAV_Success)
    {
        RecordInvalid(u"TAV_LobbyModification_SetBucketId");
        return Access;
    }
    PendingBucketId = Value;
    return TAV_Success;
}

TAV_EResult FLobbyModification::SetBucketId(const TAV_LobbyModification_SetBucketIdOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_SetBucketId";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Incompatible TAV_LobbyModification_SetBucketId version specified (%d), expected range (1 to %d)",
                Options->ApiVersion, 1);
        return TAV_IncompatibleVersion;
    }
    if (IsEmptyText(Options->BucketId))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    return SetBucketId(WideFromUtf8(Options->BucketId));
}

TAV_EResult FLobbyModification::SetPermissionLevel(int32 Value)
{
    // The one refusal that records no outcome.
    if (Value < TAV_LPL_PUBLICADVERTISED || Value > TAV_LPL_INVITEONLY)
        return TAV_InvalidParameters;
    PendingPermissionLevel = Value;
    return TAV_Success;
}

TAV_EResult FLobbyModification::SetPermissionLevel(const TAV_LobbyModification_SetPermissionLevelOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_SetPermissionLevel";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    int32 Level = 0;
    std::memcpy(&Level, &Options->PermissionLevel, sizeof(Level));
    return SetPermissionLevel(Level);
}

TAV_EResult FLobbyModification::SetMaxMembers(uint32 Value)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_SetMaxMembers";
    TSharedPointer<FLobbyDetails> Record;
    TAV_EResult Result = CheckLobbyAccess(true, &Record);
    if (Result == TAV_Success)
    {
        if (Value == 0)
            Result = TAV_InvalidParameters;
        else if (Value < Record->CountMembers())
            Result = TAV_LimitExceeded;
        else if (Value > MaxMembersLimit)
            Result = TAV_InvalidParameters;
    }
    if (Result != TAV_Success)
    {
        RecordInvalid(Api);
        return Result;
    }
    PendingMaxMembers = Value;
    return TAV_Success;
}

TAV_EResult FLobbyModification::SetMaxMembers(const TAV_LobbyModification_SetMaxMembersOptions* Options)
{
    if (!UsageCall(u"TAV_LobbyModification_SetMaxMembers").CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    return SetMaxMembers(Options->MaxMembers);
}

TAV_EResult FLobbyModification::SetInvitesAllowed(uint8 bValue)
{
    if (const TAV_EResult Access = CheckLobbyAccess(true); Access != TAV_Success)
    {
        RecordInvalid(u"TAV_LobbyModification_SetInvitesAllowed");
        return Access;
    }
    PendingAllowInvites = static_cast<uint8>(bValue != 0 ? 1 : 0);
    return TAV_Success;
}

TAV_EResult FLobbyModification::SetInvitesAllowed(const TAV_LobbyModification_SetInvitesAllowedOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_SetInvitesAllowed";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Incompatible TAV_LobbyModification_SetInvitesAllowed version specified (%d), expected range (1 to "
                u"%d)",
                Options->ApiVersion, 1);
        return TAV_IncompatibleVersion;
    }
    return SetInvitesAllowed(static_cast<uint8>(Options->bInvitesAllowed != 0 ? 1 : 0));
}

TAV_EResult FLobbyModification::SetAllowedPlatformIds(TArray<uint32>&& Ids)
{
    if (const TAV_EResult Access = CheckLobbyAccess(true); Access != TAV_Success)
    {
        RecordInvalid(u"TAV_LobbyModification_SetAllowedPlatformIds");
        return Access;
    }
    PendingAllowedPlatformIds = std::move(Ids);
    return TAV_Success;
}

TAV_EResult FLobbyModification::SetAllowedPlatformIds(const TAV_LobbyModification_SetAllowedPlatformIdsOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_SetAllowedPlatformIds";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Incompatible TAV_LobbyModification_SetAllowedPlatformIds version specified (%d), expected range (1 "
                u"to %d)",
                Options->ApiVersion, 1);
        return TAV_IncompatibleVersion;
    }
    if (Options->AllowedPlatformIdsCount > 0 && Options->AllowedPlatformIds == nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_LobbyModification_SetAllowedPlatformIdsOptions.AllowedPlatformIds reason: "
                u"cannot be null when AllowedPlatformIdsCount is greater than 0");
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Options->AllowedPlatformIdsCount == 0 && Options->AllowedPlatformIds != nullptr)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_LobbyModification_SetAllowedPlatformIdsOptions.AllowedPlatformIds reason: "
                u"cannot be non null when AllowedPlatformIdsCount is 0");
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Options->AllowedPlatformIdsCount > TavInputBounds::MaxAllowedPlatformIds)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_LobbyModification_SetAllowedPlatformIdsOptions.AllowedPlatformIdsCount "
                u"reason: can't be more than %u",
                TavInputBounds::MaxAllowedPlatformIds);
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    TArray<uint32> Ids;
    Ids.Reserve(static_cast<int32>(Options->AllowedPlatformIdsCount));
    for (uint32 Index = 0; Index < Options->AllowedPlatformIdsCount; ++Index)
        Ids.Add(Options->AllowedPlatformIds[Index]);
    return SetAllowedPlatformIds(std::move(Ids));
}

// ---- Attributes -----------------------------------------------------------------------------------------------------

TAV_EResult FLobbyModification::ConvertAttribute(const char16_t* Api, const char16_t* OptionsName, int32 OptionsVersion,
                                                 const TAV_Lobby_AttributeData* Data, int32 Visibility,
                                                 FWideString& OutKey, FAttributeEntry& OutEntry) const
{
    auto Refuse = [&](TAV_EResult Result)
    {
        RecordInvalid(Api);
        return Result;
    };
    if (Data == nullptr)
        return Refuse(TAV_InvalidParameters);
    if (!UsageCall(Api).CheckVersion(Data->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Data->Key))
        return Refuse(TAV_InvalidParameters);
    int32 ValueType = 0;
    std::memcpy(&ValueType, &Data->ValueType, sizeof(ValueType));
    if (ValueType == TAV_AT_STRING &&
        (Data->Value.AsUtf8 == nullptr || (OptionsVersion == 1 && *Data->Value.AsUtf8 == '\0')))
        return Refuse(TAV_InvalidParameters);
    if (const TAV_EResult Converted = FAttributeValue::FromApiAttributeData(*Data, OutEntry.Value);
        Converted != TAV_Success)
        return Refuse(Converted);
    // A NaN or infinity has no JSON form and would never compare equal to itself.
    if (OutEntry.Value.GetKind() == EAttributeKind::Double && !std::isfinite(OutEntry.Value.DoubleValue))
    {
        TAV_LOG(LogTAVLobby, Error, u"Invalid parameter %s.Attribute reason: a double value must be finite",
                OptionsName);
        return Refuse(TAV_InvalidParameters);
    }
    OutEntry.Visibility = Visibility;
    OutKey = WideFromUtf8(Data->Key);
    return TAV_Success;
}

TAV_EResult FLobbyModification::AddTo(const char16_t* Api, bool bOwnerRequired, const FWideString& Key,
                                      const FAttributeEntry& Entry, THashSet<FWideString>& Removed,
                                      FAttributeMap& Changes)
{
    TAV_EResult Result = CheckLobbyAccess(bOwnerRequired);
    if (Result == TAV_Success && Key.Len() == 0)
        Result = TAV_InvalidParameters;
    else if (Result == TAV_Success && Key.Len() > MaxKeyLength)
        Result = TAV_LimitExceeded;
    if (Result != TAV_Success)
    {
        RecordInvalid(Api);
        return Result;
    }
    Removed.Remove(Key);
    Changes.AddOrReplace(FWideString(Key), FAttributeValue(Entry.Value), Entry.Visibility);
    return TAV_Success;
}

TAV_EResult FLobbyModification::RemoveFrom(const char16_t* Api, bool bOwnerRequired, const FWideString& Key,
                                           THashSet<FWideString>& Removed, FAttributeMap& Changes)
{
    TAV_EResult Result = CheckLobbyAccess(bOwnerRequired);
    if (Result == TAV_Success && Key.Len() == 0)
        Result = TAV_InvalidParameters;
    else if (Result == TAV_Success && Key.Len() > MaxKeyLength)
        Result = TAV_LimitExceeded;
    if (Result != TAV_Success)
    {
        RecordInvalid(Api);
        return Result;
    }
    Changes.Remove(Key);
    Removed.Add(Key);
    return TAV_Success;
}

TAV_EResult FLobbyModification::AddAttribute(const FWideString& Key, const FAttributeEntry& Entry)
{
    return AddTo(u"TAV_LobbyModification_AddAttribute", true, Key, Entry, RemovedAttributeKeys, AttributeChanges);
}

TAV_EResult FLobbyModification::AddAttribute(const TAV_LobbyModification_AddAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_AddAttribute";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 2, LogTAVLobby))
        return TAV_IncompatibleVersion;
    int32 Visibility = 0;
    std::memcpy(&Visibility, &Options->Visibility, sizeof(Visibility));
    FWideString Key;
    FAttributeEntry Entry;
    if (const TAV_EResult Result = ConvertAttribute(Api, u"TAV_LobbyModification_AddAttributeOptions",
                                                    Options->ApiVersion, Options->Attribute, Visibility, Key, Entry);
        Result != TAV_Success)
        return Result;
    return AddAttribute(Key, Entry);
}

TAV_EResult FLobbyModification::RemoveAttribute(const FWideString& Key)
{
    return RemoveFrom(u"TAV_LobbyModification_RemoveAttribute", true, Key, RemovedAttributeKeys, AttributeChanges);
}

TAV_EResult FLobbyModification::RemoveAttribute(const TAV_LobbyModification_RemoveAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_RemoveAttribute";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->Key))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    return RemoveAttribute(WideFromUtf8(Options->Key));
}

TAV_EResult FLobbyModification::AddMemberAttribute(const FWideString& Key, const FAttributeEntry& Entry)
{
    return AddTo(u"TAV_LobbyModification_AddMemberAttribute", false, Key, Entry, RemovedMemberAttributeKeys,
                 MemberAttributeChanges);
}

TAV_EResult FLobbyModification::AddMemberAttribute(const TAV_LobbyModification_AddMemberAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_AddMemberAttribute";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 2, LogTAVLobby))
        return TAV_IncompatibleVersion;
    int32 Visibility = 0;
    std::memcpy(&Visibility, &Options->Visibility, sizeof(Visibility));
    FWideString Key;
    FAttributeEntry Entry;
    if (const TAV_EResult Result = ConvertAttribute(Api, u"TAV_LobbyModification_AddMemberAttributeOptions",
                                                    Options->ApiVersion, Options->Attribute, Visibility, Key, Entry);
        Result != TAV_Success)
        return Result;
    return AddMemberAttribute(Key, Entry);
}

TAV_EResult FLobbyModification::RemoveMemberAttribute(const FWideString& Key)
{
    return RemoveFrom(u"TAV_LobbyModification_RemoveMemberAttribute", false, Key, RemovedMemberAttributeKeys,
                      MemberAttributeChanges);
}

TAV_EResult FLobbyModification::RemoveMemberAttribute(const TAV_LobbyModification_RemoveMemberAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_LobbyModification_RemoveMemberAttribute";
    if (!UsageCall(Api).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->Key))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    return RemoveMemberAttribute(WideFromUtf8(Options->Key));
}

// ---- Validation and application -------------------------------------------------------------------------------------

uint32 FLobbyModification::GetChangeMask() const
{
    uint32 Mask = 0;
    if (PendingBucketId.IsSet() || PendingAllowInvites.IsSet() || PendingPermissionLevel.IsSet() ||
        PendingMaxMembers.IsSet() || PendingAllowedPlatformIds.IsSet())
        Mask |= LobbyChange_Settings;
    if (AttributeChanges.Num() > 0 || RemovedAttributeKeys.Num() > 0)
        Mask |= LobbyChange_Attributes;
    if (MemberAttributeChanges.Num() > 0 || RemovedMemberAttributeKeys.Num() > 0)
        Mask |= LobbyChange_MemberAttributes;
    return Mask;
}

TAV_EResult FLobbyModification::ApplyToLobby(FLobbyDetails& Record) const
{
    const uint32 Mask = GetChangeMask();
    if (Mask == 0)
        return TAV_NoChange;
    const TAV_EResult Access = CheckLobbyAccess(true);
    if (Access == TAV_NotFound)
        return TAV_NotFound;
    if (Access == TAV_Lobby_NotOwner && (Mask & (LobbyChange_Settings | LobbyChange_Attributes)) != 0)
        return TAV_Lobby_NotOwner;
    const uint32 MembersBefore = Record.CountMembers();
    if (PendingMaxMembers.IsSet() && PendingMaxMembers.GetValue() < MembersBefore)
        return TAV_InvalidParameters;
    if (AttributeChanges.Num() > MaxAttributes)
        return TAV_LimitExceeded;
    if (const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(OwningPlatform.Pin(), LocalUserId);
        LoggedIn != TAV_Success)
        return LoggedIn;
    const TSharedPointer<FLobbyMember> Member = Record.GetMember(LocalUserId);
    if (!Member)
        return TAV_InvalidParameters;

    FAttributeMap MergedMember;
    if (MemberAttributeChanges.Num() > 0)
    {
        MergedMember.CopyAssign(Member->GetAttributes());
        MergeInto(MergedMember, RemovedMemberAttributeKeys, MemberAttributeChanges);
        if (MergedMember.Num() > MaxAttributes)
            return TAV_LimitExceeded;
    }

    FLobbySettings& Settings = Record.GetSettings();
    if (AttributeChanges.Num() == 0)
    {
        for (const FWideString& Key : RemovedAttributeKeys)
            Settings.Attributes.Remove(Key);
    }
    else
    {
        FAttributeMap Merged;
        Merged.CopyAssign(Settings.Attributes);
        MergeInto(Merged, RemovedAttributeKeys, AttributeChanges);
        if (Merged.Num() > MaxAttributes)
            return TAV_LimitExceeded;
        Settings.Attributes.MoveAssign(Merged);
    }

    if (PendingMaxMembers.IsSet())
    {
        Settings.MaxMembers = PendingMaxMembers.GetValue();
        Record.SetAvailableSlots(PendingMaxMembers.GetValue() - MembersBefore);
    }
    if (PendingBucketId.IsSet())
        Settings.BucketId = PendingBucketId.GetValue();
    if (PendingAllowInvites.IsSet())
        Settings.bAllowInvites = PendingAllowInvites.GetValue() != 0;
    if (PendingPermissionLevel.IsSet())
        Settings.PermissionLevel = PendingPermissionLevel.GetValue();

    if (MergedMember.Num() == 0)
    {
        for (const FWideString& Key : RemovedMemberAttributeKeys)
            Member->RemoveAttribute(Key);
    }
    else
    {
        Member->MoveAttributes(MergedMember);
    }

    if (PendingAllowedPlatformIds.IsSet())
        Settings.AllowedPlatformIds = PendingAllowedPlatformIds.GetValue();
    return TAV_Success;
}

TSharedPointer<FLobbyModification> MakeSharedLobbyModification(TWeakPointer<FVaveRazidPlatform> Platform,
                                                               FProductUserId LocalUserId, FWideString LobbyId,
                                                               TWeakPointer<FLobbyDetails> Record)
{
    return MakeShared<FLobbyModification>(std::move(Platform), LocalUserId, std::move(LobbyId), std::move(Record));
}
} // namespace Vell::Tarnwick
