#include "Sdk/Services/Presence/PresenceModification.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkComponent.h"

#include "Core/Base/NeverDestroyed.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 MaxRichTextLength = TAV_PRESENCE_RICH_TEXT_MAX_VALUE_LENGTH;
constexpr int32 MaxKeyLength = TAV_PRESENCE_DATA_MAX_KEY_LENGTH;
constexpr int32 MaxValueLength = TAV_PRESENCE_DATA_MAX_VALUE_LENGTH;
constexpr int32 MaxJoinInfoBytes = TAV_PRESENCEMODIFICATION_JOININFO_MAX_LENGTH;

// The modification's calls count no usage.
TAV_EResult CheckVersionOne(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* Name, int32 Version)
{
    return TUsageCall<>(Platform, u"PresenceClient", Name)
                   .CheckVersion(Version, 1, 1, LogTAVPresence, EUsageOutcome::NotRecorded)
               ? TAV_Success
               : TAV_IncompatibleVersion;
}

// The shared opening of SetData and DeleteData: the options' version, a count of at least one, a record array and
// the first record's version.
template <typename OptionsType>
TAV_EResult CheckRecordList(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* Name,
                            const char16_t* RecordName, const OptionsType* Options)
{
    if (const TAV_EResult Code = CheckVersionOne(Platform, Name, Options->ApiVersion))
        return Code;
    if (Options->RecordsCount < 1)
        return TAV_Presence_DataLengthInvalid;
    if (!Options->Records)
        return TAV_Presence_DataInvalid;
    return CheckVersionOne(Platform, RecordName, Options->Records[0].ApiVersion);
}

// The game may write only the join-information and platform-presence keys of the reserved prefix.
bool IsReservedKey(const FWideString& Key)
{
    static const TNeverDestroyed<FWideString> Prefix(u"TAV_");
    return Key.Len() >= Prefix.Get().Len() &&
           FWideString::EqualsIgnoreCase(*Key, Prefix.Get().Len(), *Prefix.Get(), Prefix.Get().Len()) &&
           !Key.EqualsIgnoreCase(PresenceJoinInfoKey) && !Key.EqualsIgnoreCase(PlatformPresenceKey);
}
} // namespace

TAV_EResult FPresenceModification::SetStatus(const TAV_PresenceModification_SetStatusOptions* Options)
{
    if (const TAV_EResult Code = CheckVersionOne(Platform, u"TAV_PresenceModification_SetStatus", Options->ApiVersion))
        return Code;
    if (Options->Status < TAV_PS_Offline || Options->Status > TAV_PS_DoNotDisturb)
        return TAV_Presence_StatusInvalid;
    NewStatus = Options->Status;
    return TAV_Success;
}

TAV_EResult FPresenceModification::SetRawRichText(const TAV_PresenceModification_SetRawRichTextOptions* Options)
{
    if (const TAV_EResult Code =
            CheckVersionOne(Platform, u"TAV_PresenceModification_SetRawRichText", Options->ApiVersion))
        return Code;
    if (!Options->RichText)
        return TAV_Presence_RichTextInvalid;
    FWideString Text = WideFromUtf8(Options->RichText);
    if (Text.Len() > MaxRichTextLength)
        return TAV_Presence_RichTextLengthInvalid;
    NewRichText.MoveAssignValue(std::move(Text));
    return TAV_Success;
}

TAV_EResult FPresenceModification::SetData(const TAV_PresenceModification_SetDataOptions* Options)
{
    if (const TAV_EResult Code =
            CheckRecordList(Platform, u"TAV_PresenceModification_SetData", u"TAV_Presence_DataRecord", Options))
        return Code;
    const int32 FirstVersion = Options->Records[0].ApiVersion;
    FPresenceDataRecords Staged;
    for (int32 Index = 0; Index < Options->RecordsCount; ++Index)
    {
        const TAV_Presence_DataRecord& Record = Options->Records[Index];
        if (Record.ApiVersion != FirstVersion)
        {
            TAV_LOG(LogTAVPresence, Error,
                    u"Incompatible TAV_Presence_DataRecord version specified (%d), expected (%d)", Record.ApiVersion,
                    FirstVersion);
            return TAV_VersionMismatch;
        }
        if (!Record.Key)
            return TAV_Presence_DataKeyInvalid;
        if (!Record.Value)
            return TAV_Presence_DataValueInvalid;
        FWideString Key = WideFromUtf8(Record.Key);
        if (Key.Len() < 1 || Key.Len() > MaxKeyLength)
            return TAV_Presence_DataKeyLengthInvalid;
        if (IsReservedKey(Key))
        {
            TAV_LOG(LogTAVPresence, Error,
                    u"Invalid TAV_Presence_DataRecord Key found, use of the 'TAV_' prefix is disallowed for key '%s'",
                    *Key);
            return TAV_Presence_DataKeyInvalid;
        }
        FWideString Value = WideFromUtf8(Record.Value);
        if (Value.Len() > MaxValueLength)
            return TAV_Presence_DataValueLengthInvalid;
        Staged.Emplace(std::move(Key), std::move(Value));
    }
    for (FPresenceDataRecords::FPair& Pair : Staged)
    {
        KeysToDelete.Remove(Pair.Key);
        DataToSet.Emplace(std::move(Pair.Key), std::move(Pair.Value));
    }
    return TAV_Success;
}

TAV_EResult FPresenceModification::DeleteData(const TAV_PresenceModification_DeleteDataOptions* Options)
{
    if (const TAV_EResult Code = CheckRecordList(Platform, u"TAV_PresenceModification_DeleteData",
                                                 u"TAV_PresenceModification_DataRecordId", Options))
        return Code;
    // A presence holds at most this many keys, so a longer list is a count larger than its array.
    if (Options->RecordsCount > PresenceMaxDataRecords)
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter TAV_PresenceModification_DeleteDataOptions.RecordsCount reason: can't be more than "
                u"%d",
                PresenceMaxDataRecords);
        return TAV_Presence_DataLengthInvalid;
    }
    const int32 FirstVersion = Options->Records[0].ApiVersion;
    THashSet<FWideString> Staged;
    for (int32 Index = 0; Index < Options->RecordsCount; ++Index)
    {
        const TAV_PresenceModification_DataRecordId& Record = Options->Records[Index];
        if (Record.ApiVersion != FirstVersion)
            return TAV_VersionMismatch;
        if (!Record.Key)
            return TAV_Presence_DataKeyInvalid;
        FWideString Key = WideFromUtf8(Record.Key);
        if (Key.Len() > MaxKeyLength)
            return TAV_Presence_DataKeyLengthInvalid;
        Staged.Emplace(std::move(Key));
    }
    for (FWideString& Key : Staged)
    {
        DataToSet.Remove(Key);
        KeysToDelete.Emplace(std::move(Key));
    }
    return TAV_Success;
}

TAV_EResult FPresenceModification::SetJoinInfo(const TAV_PresenceModification_SetJoinInfoOptions* Options)
{
    if (const TAV_EResult Code =
            CheckVersionOne(Platform, u"TAV_PresenceModification_SetJoinInfo", Options->ApiVersion))
        return Code;
    if (!Options->JoinInfo)
        return DeleteDataPrivate(PresenceJoinInfoKey);
    // Bounded scan: only whether the text is longer than the limit matters.
    const size_t Bytes = strnlen(Options->JoinInfo, size_t(MaxJoinInfoBytes) + 1);
    if (Bytes == 0)
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter TAV_PresenceModification_SetJoinInfoOptions.JoinInfo reason: cannot be empty");
        return TAV_NotConfigured;
    }
    if (Bytes > size_t(MaxJoinInfoBytes))
    {
        TAV_LOG(LogTAVPresence, Error,
                u"Invalid parameter TAV_PresenceModification_SetJoinInfoOptions.JoinInfo reason: must be less than "
                u"(%d) characters",
                MaxJoinInfoBytes);
        return TAV_LimitExceeded;
    }
    return SetDataPrivate(PresenceJoinInfoKey, WideFromUtf8(Options->JoinInfo, int32(Bytes)));
}

TAV_EResult FPresenceModification::SetDataPrivate(const FWideString& Key, const FWideString& Value)
{
    if (Key.Len() == 0)
        return TAV_InvalidParameters;
    KeysToDelete.Remove(Key);
    DataToSet.Emplace(Key, Value);
    return TAV_Success;
}

TAV_EResult FPresenceModification::DeleteDataPrivate(const FWideString& Key)
{
    if (Key.Len() == 0)
        return TAV_InvalidParameters;
    KeysToDelete.Emplace(Key);
    DataToSet.Remove(Key);
    return TAV_Success;
}

bool FPresenceModification::HasChanges() const
{
    return DataToSet.Num() > 0 || KeysToDelete.Num() > 0 || NewStatus.IsSet() || NewRichText.IsSet();
}

TAV_EResult FPresenceModification::ApplyTo(FPresenceRecord& Record) const
{
    if (!HasChanges())
        return TAV_Success;
    if (DataToSet.Num() > PresenceMaxDataRecords)
        return TAV_Presence_DataLengthInvalid;
    if (DataToSet.Num() == 0)
    {
        for (const FWideString& Key : KeysToDelete)
            Record.Records.Remove(Key);
    }
    else
    {
        FPresenceDataRecords Merged = Record.Records;
        for (const FWideString& Key : KeysToDelete)
            Merged.Remove(Key);
        for (const FPresenceDataRecords::FPair& Pair : DataToSet)
        {
            // Removed first so the stored key takes the modification's letter case.
            Merged.Remove(Pair.Key);
            Merged.Emplace(Pair.Key, Pair.Value);
        }
        if (Merged.Num() > PresenceMaxDataRecords)
            return TAV_Presence_DataLengthInvalid;
        Record.Records = std::move(Merged);
    }
    if (NewStatus.IsSet())
        Record.Status = NewStatus.GetValue();
    if (NewRichText.IsSet())
        Record.RichText = NewRichText.GetValue();
    return TAV_Success;
}
} // namespace Vell::Tarnwick
