#include "Sdk/Services/Sessions/SessionModification.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 MaxAttributes = 64;
constexpr int32 MaxKeyLength = 64;
constexpr uint32 MaxPlayersLimit = 1000;

FWideString WideFromUtf8(const char* Text)
{
    const TUtf8ToWideBuffer Wide(Text);
    return Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
}

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}
} // namespace

FSessionModification::FSessionModification(TWeakPointer<FVaveRazidPlatform> InPlatform, FWideString InSessionName,
                                           int32 InMode, TWeakPointer<FActiveSession> InTarget)
    : Platform(std::move(InPlatform)), SessionName(std::move(InSessionName)), Mode(InMode), Target(std::move(InTarget))
{
}

void FSessionModification::RecordInvalid(const char16_t* ApiName) const
{
    FSessionsUsageCall(Platform, SessionsUsageComponent, ApiName).Record(EUsageOutcome::InvalidUsage);
}

bool FSessionModification::PinTarget(const char16_t* ApiName, TSharedPointer<FActiveSession>& Out) const
{
    if ((Mode & SessionModification_Update) == 0)
        return true;
    Out = Target.Pin();
    if (Out)
        return true;
    RecordInvalid(ApiName);
    return false;
}

bool FSessionModification::CheckVersion(const char16_t* ApiName, int32 Version, int32 MaxVersion) const
{
    return FSessionsUsageCall(Platform, SessionsUsageComponent, ApiName)
        .CheckVersion(Version, 1, MaxVersion, LogTAVSessions);
}

TAV_EResult FSessionModification::SetBucketId(const FWideString& Value)
{
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(u"TAV_SessionModification_SetBucketId", Session))
        return TAV_NotFound;
    BucketId = Value;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetBucketId(const TAV_SessionModification_SetBucketIdOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetBucketId";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->BucketId))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    return SetBucketId(WideFromUtf8(Options->BucketId));
}

TAV_EResult FSessionModification::SetHostAddress(const TAV_SessionModification_SetHostAddressOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetHostAddress";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    if (IsEmptyText(Options->HostAddress))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    HostAddress = WideFromUtf8(Options->HostAddress);
    return TAV_Success;
}

TAV_EResult FSessionModification::SetPermissionLevel(const TAV_SessionModification_SetPermissionLevelOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetPermissionLevel";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    int32 Level = 0;
    std::memcpy(&Level, &Options->PermissionLevel, sizeof(Level));
    PermissionLevel = Level;
    return TAV_Success;
}

TAV_EResult
FSessionModification::SetJoinInProgressAllowed(const TAV_SessionModification_SetJoinInProgressAllowedOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetJoinInProgressAllowed";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    bAllowJoinInProgress = Options->bAllowJoinInProgress != 0;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetMaxPlayers(uint32 Value)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetMaxPlayers";
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    if (Session && Value < Session->GetRegisteredPlayerCount())
    {
        RecordInvalid(Api);
        return TAV_LimitExceeded;
    }
    if (Value == 0 || Value > MaxPlayersLimit)
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    MaxPlayers = Value;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetMaxPlayers(const TAV_SessionModification_SetMaxPlayersOptions* Options)
{
    if (!CheckVersion(u"TAV_SessionModification_SetMaxPlayers", Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    return SetMaxPlayers(Options->MaxPlayers);
}

TAV_EResult FSessionModification::SetInvitesAllowed(const TAV_SessionModification_SetInvitesAllowedOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetInvitesAllowed";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    bInvitesAllowed = Options->bInvitesAllowed != 0;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetAllowedPlatformIds(const TArray<uint32>& Ids)
{
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(u"TAV_SessionModification_SetAllowedPlatformIds", Session))
        return TAV_NotFound;
    AllowedPlatformIds = Ids;
    return TAV_Success;
}

TAV_EResult
FSessionModification::SetAllowedPlatformIds(const TAV_SessionModification_SetAllowedPlatformIdsOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_SetAllowedPlatformIds";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    if (Options->AllowedPlatformIdsCount > 0 && Options->AllowedPlatformIds == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_SessionModification_SetAllowedPlatformIdsOptions.AllowedPlatformIds reason: "
                u"cannot be null when AllowedPlatformIdsCount is greater than 0");
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Options->AllowedPlatformIdsCount == 0 && Options->AllowedPlatformIds != nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_SessionModification_SetAllowedPlatformIdsOptions.AllowedPlatformIds reason: "
                u"cannot be non null when AllowedPlatformIdsCount is 0");
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Options->AllowedPlatformIdsCount > TavInputBounds::MaxAllowedPlatformIds)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_SessionModification_SetAllowedPlatformIdsOptions.AllowedPlatformIdsCount "
                u"reason: can't be more than %u",
                TavInputBounds::MaxAllowedPlatformIds);
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    TArray<uint32> Ids;
    Ids.Reserve(static_cast<int32>(Options->AllowedPlatformIdsCount));
    for (uint32 Index = 0; Index < Options->AllowedPlatformIdsCount; ++Index)
        Ids.Add(Options->AllowedPlatformIds[Index]);
    return SetAllowedPlatformIds(Ids);
}

TAV_EResult FSessionModification::AddAttribute(const FWideString& Key, const FAttributeEntry& Entry)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_AddAttribute";
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    if (Key.Len() == 0)
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Key.Len() > MaxKeyLength)
    {
        RecordInvalid(Api);
        return TAV_LimitExceeded;
    }
    RemovedAttributeKeys.Remove(Key);
    AttributesToSet.AddOrReplace(FWideString(Key), FAttributeValue(Entry.Value), Entry.Visibility);
    return TAV_Success;
}

TAV_EResult FSessionModification::AddAttribute(const TAV_SessionModification_AddAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_AddAttribute";
    if (!CheckVersion(Api, Options->ApiVersion, 2))
        return TAV_IncompatibleVersion;
    const TAV_Sessions_AttributeData* Data = Options->SessionAttribute;
    if (Data == nullptr)
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (!CheckVersion(Api, Data->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Data->Key))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    int32 ValueType = 0;
    std::memcpy(&ValueType, &Data->ValueType, sizeof(ValueType));
    if (ValueType == TAV_AT_STRING &&
        (Data->Value.AsUtf8 == nullptr || (Options->ApiVersion == 1 && *Data->Value.AsUtf8 == '\0')))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    FAttributeEntry Entry;
    if (FAttributeValue::FromApiAttributeData(*Data, Entry.Value) != TAV_Success)
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    std::memcpy(&Entry.Visibility, &Options->AdvertisementType, sizeof(Entry.Visibility));
    return AddAttribute(WideFromUtf8(Data->Key), Entry);
}

TAV_EResult FSessionModification::RemoveAttribute(const FWideString& Key)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_RemoveAttribute";
    TSharedPointer<FActiveSession> Session;
    if (!PinTarget(Api, Session))
        return TAV_NotFound;
    if (Key.Len() == 0)
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    if (Key.Len() > MaxKeyLength)
    {
        RecordInvalid(Api);
        return TAV_LimitExceeded;
    }
    AttributesToSet.Remove(Key);
    RemovedAttributeKeys.Add(Key);
    return TAV_Success;
}

TAV_EResult FSessionModification::RemoveAttribute(const TAV_SessionModification_RemoveAttributeOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_SessionModification_RemoveAttribute";
    if (!CheckVersion(Api, Options->ApiVersion, 1))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->Key))
    {
        RecordInvalid(Api);
        return TAV_InvalidParameters;
    }
    return RemoveAttribute(WideFromUtf8(Options->Key));
}

TAV_EResult FSessionModification::SetSessionIdOverride(const FWideString& Value)
{
    if ((Mode & SessionModification_Create) == 0)
        return TAV_UnexpectedError;
    if (Value.IsEmpty())
    {
        SessionIdOverride.Reset();
        return TAV_Success;
    }
    if (Value.Len() < 16 || Value.Len() > 64)
    {
        TAV_LOG(LogTAVSessions, Error, u"Session ID override size is invalid.");
        return TAV_LimitExceeded;
    }
    SessionIdOverride = Value;
    return TAV_Success;
}

FProductUserId FSessionModification::GetLocalUserId() const
{
    if ((Mode & SessionModification_Update) != 0)
    {
        if (const TSharedPointer<FActiveSession> Session = Target.Pin())
            return Session->GetLocalUserId();
    }
    return LocalUserId.IsSet() ? LocalUserId.GetValue() : FProductUserId::GetInvalid();
}

TAV_EResult FSessionModification::SetLocalUserId(FProductUserId Value)
{
    if ((Mode & SessionModification_Create) == 0)
    {
        RecordInvalid(u"TAV_SessionModification_SetLocalUserId");
        return TAV_InvalidParameters;
    }
    LocalUserId = Value;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetPresenceEnabled(bool bValue)
{
    if (!IsCreation())
    {
        TAV_LOG(LogTAVSessions, Error, u"SessionModification can only change PresenceEnabled during creation.");
        return TAV_UnexpectedError;
    }
    bPresenceEnabled = bValue;
    return TAV_Success;
}

TAV_EResult FSessionModification::SetSanctionsEnabled(bool bValue)
{
    if (!IsCreation())
    {
        TAV_LOG(LogTAVSessions, Error, u"SessionModification can only change SanctionsEnabled during creation.");
        return TAV_UnexpectedError;
    }
    bSanctionsEnabled = bValue;
    return TAV_Success;
}

bool FSessionModification::HasChanges() const
{
    return SessionIdOverride.IsSet() || BucketId.IsSet() || HostAddress.IsSet() || bAllowJoinInProgress.IsSet() ||
           bInvitesAllowed.IsSet() || bSanctionsEnabled.IsSet() || PermissionLevel.IsSet() || MaxPlayers.IsSet() ||
           AllowedPlatformIds.IsSet() || RemovedAttributeKeys.Num() > 0 || AttributesToSet.Num() > 0;
}

TAV_EResult FSessionModification::ApplyTo(FActiveSession& Session) const
{
    if (!HasChanges())
        return TAV_NoChange;
    const uint32 Registered = Session.GetRegisteredPlayerCount();
    if (MaxPlayers.IsSet() && MaxPlayers.GetValue() < Registered)
        return TAV_InvalidParameters;
    if (AttributesToSet.Num() > MaxAttributes)
        return TAV_LimitExceeded;
    FSessionSettings& Settings = Session.GetSettings();
    if (AttributesToSet.Num() == 0)
    {
        for (const FWideString& Key : RemovedAttributeKeys)
            Settings.Attributes.Remove(Key);
    }
    else
    {
        FAttributeMap Copy;
        Copy.CopyAssign(Settings.Attributes);
        for (const FWideString& Key : RemovedAttributeKeys)
            Copy.Remove(Key);
        for (const auto& Pair : AttributesToSet.Entries)
            Copy.AddOrReplace(FWideString(Pair.Key), FAttributeValue(Pair.Value.Value), Pair.Value.Visibility);
        if (Copy.Num() > MaxAttributes)
            return TAV_LimitExceeded;
        Settings.Attributes.MoveAssign(Copy);
    }
    if (SessionIdOverride.IsSet())
        Session.SetSessionId(SessionIdOverride.GetValue());
    if (LocalUserId.IsSet())
        Session.SetLocalUserId(LocalUserId.GetValue());
    if (BucketId.IsSet())
        Settings.BucketId = BucketId.GetValue();
    if (HostAddress.IsSet())
        Session.SetHostAddress(HostAddress.GetValue());
    if (MaxPlayers.IsSet())
    {
        Settings.NumPublicConnections = MaxPlayers.GetValue();
        Session.SetNumOpenPublicConnections(MaxPlayers.GetValue() - Registered);
    }
    if (bAllowJoinInProgress.IsSet())
        Settings.bAllowJoinInProgress = bAllowJoinInProgress.GetValue();
    if (bInvitesAllowed.IsSet())
        Settings.bInvitesAllowed = bInvitesAllowed.GetValue();
    if (PermissionLevel.IsSet())
        Settings.PermissionLevel = PermissionLevel.GetValue();
    if (bSanctionsEnabled.IsSet())
        Settings.bSanctionsEnabled = bSanctionsEnabled.GetValue();
    if (AllowedPlatformIds.IsSet())
    {
        for (const uint32 Id : AllowedPlatformIds.GetValue())
            Settings.AllowedPlatformIds.Add(Id);
    }
    return TAV_Success;
}

TSharedPointer<FSessionModification> MakeSharedSessionModification(TWeakPointer<FVaveRazidPlatform> Platform,
                                                                   FWideString SessionName, int32 Mode,
                                                                   TWeakPointer<FActiveSession> Target)
{
    return MakeShared<FSessionModification>(std::move(Platform), std::move(SessionName), Mode, std::move(Target));
}
} // namespace Vell::Tarnwick
