/// \file Lobby documents applied to lobby records, the service's error answer, pushed data changes and the lobby
/// invite message.
#include "Sdk/Services/Lobby/LobbyRecordReader.h"

#include "Core/Json/JsonAccess.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Lobby/LobbyRTCRoomToken.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

namespace Vell::Tarnwick
{
namespace
{
// Translates the service's lobby JSON into record state. ApplyLobbyModel is the centre: it settles
// the owner first, then settings, members, free slots and voice credentials, with the mode and
// local ownership deciding what the record keeps. The functions for pushed changes come in pairs,
// where the Apply side replaces data once the id matches and the Verify side just logs
// differences. The readers for the error answer and the invite message stop at the first member
// that fails, so their output can be partly filled.
int32 PermissionLevelOf(const FLobbySettingsModel& Settings)
{
    // The first match wins: an advertised lobby is public whatever the other two flags say.
    if (Settings.ShouldAdvertise)
        return TAV_LPL_PUBLICADVERTISED;
    // Both flags are needed. With AllowJoinViaPresence true and AllowReadById false the level
    // falls to invite-only, and ApplySettingsAndAttributes keeps the presence flag in
    // bInviteOnlyAllowJoinViaPresence.
    if (Settings.AllowJoinViaPresence && Settings.AllowReadById)
        return TAV_LPL_JOINVIAPRESENCE;
    return TAV_LPL_INVITEONLY;
}

// Replaces the record's attributes as a whole, so one the document no longer has disappears.
void ApplySettingsAndAttributes(const FLobbyPublicDataModel& Public, FLobbyDetails& Record)
{
    FLobbySettings& Settings = Record.GetSettings();
    FAttributeMap Attributes;
    ReadAttributesJson(Public.Attributes, Attributes);
    Settings.Attributes.MoveAssign(Attributes);

    const FLobbySettingsModel& Model = Public.Settings;
    // A document without a time resets the record to a default FCalendarTime instead of keeping
    // the older one.
    Record.LastUpdated = Public.LastUpdated.IsSet() ? Public.LastUpdated.GetValue() : FCalendarTime();
    Settings.BucketId = Public.Bucket;
    Settings.MaxMembers = static_cast<uint32>(Model.MaxPublicPlayers);
    Settings.bAllowJoinInProgress = Model.AllowJoinInProgress;
    Settings.bAllowInvites = Model.AllowInvites;
    Settings.bAllowMigration = Model.AllowMigration;
    Settings.bRTCRoomEnabled = Model.AllowConferenceRoom;
    Settings.bRejoinAfterKickRequiresInvite = Model.RejoinAfterKick == ELobbyRejoinAfterKick::InviteOnly;

    // Emptied first, so a document without platforms, or with a type other than "restricted",
    // leaves an empty list and not the ids of an earlier document.
    Settings.AllowedPlatformIds.Empty();
    if (Model.Platforms.IsSet())
    {
        const FAllowedPlatformsModel& Platforms = Model.Platforms.GetValue();
        if (Platforms.AllowType.EqualsIgnoreCase(u"restricted") && Platforms.AllowedPlatformIds.IsSet())
        {
            for (const int32 Id : Platforms.AllowedPlatformIds.GetValue())
                Settings.AllowedPlatformIds.Add(static_cast<uint32>(Id));
        }
    }

    Settings.PermissionLevel = PermissionLevelOf(Model);
    if (Settings.PermissionLevel == TAV_LPL_INVITEONLY)
        Settings.bInviteOnlyAllowJoinViaPresence = Model.AllowJoinViaPresence;
}

// The "data" of a remote member: its attributes, with "allowCrossplay" taken out as the crossplay flag.
void ApplyMemberData(const FJsonVariant& Data, FProductUserId Id, FLobbyMember& Member)
{
    FAttributeMap Attributes;
    ReadAttributesJson(Data, Attributes);
    const FWideString CrossplayKey(u"allowCrossplay");
    // A member without the key counts as allowing crossplay; one whose value is not a bool counts
    // as refusing it.
    bool bAllowsCrossplay = true;
    if (const FAttributeEntry* Crossplay = Attributes.Find(CrossplayKey))
    {
        if (Crossplay->Value.GetKind() == EAttributeKind::Bool)
        {
            bAllowsCrossplay = Crossplay->Value.BoolValue;
        }
        else
        {
            TAV_LOG(LogTAVLobby, Warning,
                    u"Unable to parse allowCrossplay for lobby member with ID %s; the player will be considered as non "
                    u"crossplay enabled for security.",
                    *Id.ToRedactedString());
            bAllowsCrossplay = false;
        }
        // Taken out before the map is moved into the member, so the flag never shows up among its
        // attributes. Crossplay points into this map and must not be used after the removal.
        Attributes.Remove(CrossplayKey);
    }
    Member.SetAllowsCrossplay(bAllowsCrossplay);
    Member.MoveAttributes(Attributes);
}

// The members of a document the local user is in; returns the number of "memberData" members.
int32 ApplyMembers(const FLobbyModel& Model, FLobbyDetails& Record)
{
    const FProductUserId Local = Record.GetLocalUserId();
    // The public list adds the ids first; the pass over "memberData" then fills in attributes and
    // platforms, and adds members the list did not name.
    for (const FWideString& Text : Model.PublicData.PublicPlayers)
    {
        const FProductUserId Id = FProductUserId::FromString(Text);
        if (!(Id == Local))
            Record.AddMember(Id, 0);
    }
    if (!Model.MemberData.IsSet())
        return 0;
    const FJsonMemberMap& Members = Model.MemberData.GetValue().MemberData;
    for (const TKeyValue<FWideString, FJsonVariant>& Pair : Members)
    {
        const FProductUserId Id = FProductUserId::FromString(Pair.Key);
        const bool bLocal = Id == Local;
        TSharedPointer<FLobbyMember> Member = Record.GetMember(Id);
        if (!Member && !bLocal)
            Member = Record.AddMember(Id, 0);
        // Reached without a member when the local user has no record, which is not created here,
        // or when AddMember gave none.
        if (!Member)
            continue;
        uint32 Platform = 0;
        if (Pair.Value.IsObject())
        {
            // The local member's attributes stay as the client has them; from its own entry only
            // the platform is taken.
            if (!bLocal)
            {
                const FJsonVariant& Data = JsonMember(Pair.Value, u"data");
                if (Data.IsObject())
                    ApplyMemberData(Data, Id, *Member);
            }
            const FJsonVariant& PlatformId = JsonMember(Pair.Value, u"platformId");
            const EJsonValueKind Kind = PlatformId.GetKind();
            // The kind test comes before the conversion, so a platform sent as text, such as "3",
            // ends as 0 with the warning.
            if ((Kind != EJsonValueKind::Number && Kind != EJsonValueKind::Bool) || !PlatformId.TryGetUInt32(Platform))
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"Unable to parse platform for lobby member with ID %s; the generic platform default will be "
                        u"used.",
                        *Id.ToRedactedString());
                Platform = 0;
            }
        }
        // An entry that is not an object also gets platform 0, without a warning.
        Member->SetPlatform(static_cast<int32>(Platform));
    }
    // Counts the document's entries, those skipped above included; ApplyLobbyModel compares it
    // with the record's own count.
    return Members.Num();
}
} // namespace

// The order of the steps matters: bLocalOwner must be known before the settings are considered,
// the member reset must precede ApplyMembers, and the slots need both the final MaxMembers and the
// final member set.
void ApplyLobbyModel(const FLobbyModel& Model, FLobbyDetails& Record, ELobbyApplyMode Mode)
{
    const FLobbyPublicDataModel& Public = Model.PublicData;
    TOptionalValue<FWideString> KeptLock;
    if (Model.PrivateData.IsSet() && Model.PrivateData.GetValue().Lock.IsSet())
        KeptLock = Model.PrivateData.GetValue().Lock.GetValue();
    Record.LobbyId = Public.Id;

    bool bLocalOwner = false;
    if (Public.Owner.IsSet())
    {
        const FProductUserId Owner = FProductUserId::FromString(Public.Owner.GetValue());
        bLocalOwner = Owner == Record.GetLocalUserId();
        // On a Restore a local owner keeps its owner fields and lock. Recover does take them from
        // the answer, even for a local owner.
        if (!(Mode == ELobbyApplyMode::Restore && bLocalOwner))
        {
            Record.OwnerUserId = Owner;
            Record.OwnerPlatformId = Public.OwnerPlatformId.IsSet() ? Public.OwnerPlatformId.GetValue() : 0;
            // Cleared before the document's lock is looked at, so a lock from an earlier owner
            // does not survive a document that has none or an empty one.
            Record.Lock.Reset();
            if (KeptLock.IsSet() && !KeptLock.GetValue().IsEmpty())
                Record.Lock = KeptLock.GetValue();
        }
    }
    else if (Mode != ELobbyApplyMode::Snapshot)
    {
        // Without an owner in the document bLocalOwner stays false, so a rejoin takes the
        // document's settings while the record's owner fields stay as they were.
        TAV_LOG(LogTAVLobby, Warning, u"Lobby owner is missing from response");
    }

    bool bSettingsApplied = false;
    const bool bRejoin = Mode == ELobbyApplyMode::Restore || Mode == ELobbyApplyMode::Recover;
    // ApplyMembers adds but never removes, so members who left during the outage would stay in the
    // record without this reset.
    if (bRejoin)
        Record.ResetMembersToLocalUser();
    // A local owner's settings are the ones to keep after an outage: StartRestoreUpdate sends them
    // to the service after a rejoin, and RecoverLobby has already sent them in its request.
    if (!(bRejoin && bLocalOwner))
    {
        ApplySettingsAndAttributes(Public, Record);
        bSettingsApplied = true;
    }

    int32 MemberDataCount = 0;
    int32 PublicPlayerCount = 0;
    if (Mode == ELobbyApplyMode::Snapshot)
    {
        // A snapshot adds no members to the record, so the service's total is the count to use.
        Record.SetAvailableSlots(LobbyFreeSlots(Record.GetSettings().MaxMembers, Public.TotalPlayers));
    }
    else
    {
        MemberDataCount = ApplyMembers(Model, Record);
        PublicPlayerCount = Public.PublicPlayers.Num();
        // Counted after ApplyMembers, so the slots follow the members the record really holds.
        Record.SetAvailableSlots(LobbyFreeSlots(Record.GetSettings().MaxMembers, Record.MemberSet.Num()));
    }

    // The result is ignored on purpose of the flow here: unusable voice credentials log their own
    // warning and the rest of the document still counts.
    if (Model.Room.IsSet())
        ApplyLobbyRTCRoomInfo(Model.Room.GetValue(), Record);

    if (bSettingsApplied && LogTAVLobby.IsEnabled(EVerbosity::Warning))
    {
        const uint32 Count = Record.CountMembers();
        // Agreement with either list is enough: 3 members in the record against 2 "memberData"
        // entries and 3 public players stays silent.
        if (Count != static_cast<uint32>(MemberDataCount) && Count != static_cast<uint32>(PublicPlayerCount))
        {
            TAV_LOG(LogTAVLobby, Warning, u"Lobby membership count inconsistency");
        }
    }
}

TSharedPointer<FLobbyDetails> MakeSnapshotLobbyDetails(TWeakPointer<FVaveRazidPlatform> Platform,
                                                       FProductUserId LocalUserId, const FLobbyModel& Model,
                                                       FMonotonicClock Clock)
{
    TSharedPointer<FLobbyDetails> Record =
        FLobbyDetails::Make(std::move(Platform), LocalUserId, FLobbyRecordSettings(), std::move(Clock));
    // When no record could be made, the empty pointer goes back to the caller, who has to test it.
    if (Record)
        ApplyLobbyModel(Model, *Record, ELobbyApplyMode::Snapshot);
    return Record;
}

TSharedPointer<FLobbyErrorResponse, ESharedPointerMode::SingleThreaded>
ReadLobbyErrorResponse(const FWideString& Name, const FJsonVariant& Message)
{
    using FPointer = TSharedPointer<FLobbyErrorResponse, ESharedPointerMode::SingleThreaded>;
    if (!(Name == u"error"))
        return FPointer();
    FPointer Response = MakeShared<FLobbyErrorResponse, ESharedPointerMode::SingleThreaded>();
    if (!Response)
        return Response;
    const FJsonVariant& Payload = JsonMember(Message, u"payload");
    // The chain stops at the first failure and later fields keep their defaults: when "statusCode"
    // does not read, ErrorCode is still "json_unknown_error_code" in the log below.
    const bool bRead = Message.IsObject() && TryReadJsonStringMember(Message, u"name", Response->Name) &&
                       Payload.IsObject() && TryReadJsonInt32Member(Payload, u"statusCode", Response->StatusCode) &&
                       TryReadJsonStringMember(Payload, u"errorCode", Response->ErrorCode) &&
                       TryReadJsonStringMember(Payload, u"errorMessage", Response->ErrorMessage);
    if (bRead)
    {
        const int32 Mapped = FWebApiRuntime::LookupBackendError(Response->ErrorCode);
        // A lookup that yields 0x7FFFFFFF must not be cast to a result; it becomes
        // TAV_UnexpectedError.
        Response->Result = Mapped == 0x7FFFFFFF ? TAV_UnexpectedError : static_cast<TAV_EResult>(Mapped);
    }
    TAV_LOG(LogTAVLobby, Warning,
            u"Error response received from backend. StatusCode=[%d], ErrorCode=[%s], ErrorMessage=[%s]",
            Response->StatusCode, *Response->ErrorCode, *Response->ErrorMessage);
    return Response;
}

void ApplyLobbyDataChange(const FWideString& LobbyId, const FAttributeMap& Attributes, FLobbyDetails& Record)
{
    if (!LobbyId.EqualsIgnoreCase(Record.GetLobbyId()))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby id inconsistency");
        return;
    }
    Record.GetSettings().Attributes.CopyAssign(Attributes);
    // The change brings no time of its own as a parameter, so the local UTC time of its arrival is
    // taken.
    Record.LastUpdated = FPlatformClockSeam::UtcNow();
}

void VerifyLobbyAttributes(const FAttributeMap& Client, const FAttributeMap& Service)
{
    // The comparison has no effect besides its warnings, so it is skipped when they would not be
    // written.
    if (!LogTAVLobby.IsEnabled(EVerbosity::Warning))
        return;
    // Client keys the service lacks are not reported, so only the service's side is tracked: keys are unique in
    // each map, so every client key found there accounts for one service key.
    int32 Matched = 0;
    for (const TKeyValue<FWideString, FAttributeEntry>& Pair : Client.Entries)
    {
        // Attributes with another visibility are neither compared nor counted in Matched.
        if (Pair.Value.Visibility != 0)
            continue;
        const FAttributeEntry* Found = Service.Find(Pair.Key);
        if (Found == nullptr)
            continue;
        ++Matched;
        if (!AttributeValuesMatch(Pair.Value.Value, Found->Value))
        {
            TAV_LOG(LogTAVLobby, Warning, u"Lobby attribute inconsistency");
        }
    }
    // With service keys A and B and only A matched, 1 < 2 reports that the client lacks one; the
    // key itself is not named.
    if (Matched < Service.Num())
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby backend has attributes missing from client");
    }
}

void ApplyMemberDataChange(const FWideString& MemberId, const FAttributeMap& Attributes,
                           const TOptionalValue<uint32>& PlatformId, FLobbyMember& Member)
{
    // Compared as parsed ids, not as text; on a mismatch neither platform nor attributes change.
    if (!(FProductUserId::FromString(MemberId) == Member.GetUserId()))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby member id inconsistency");
        return;
    }
    // A change without a platform sets 0; it does not keep the member's earlier platform.
    Member.SetPlatform(PlatformId.IsSet() ? static_cast<int32>(PlatformId.GetValue()) : 0);
    Member.CopyAttributes(Attributes);
}

void VerifyMemberDataChange(const FWideString& MemberId, const FAttributeMap& Attributes, const FLobbyMember& Member)
{
    if (!LogTAVLobby.IsEnabled(EVerbosity::Warning))
        return;
    // Unlike in ApplyMemberDataChange, a mismatch does not end the call: the attributes are still
    // compared.
    if (!(FProductUserId::FromString(MemberId) == Member.GetUserId()))
    {
        TAV_LOG(LogTAVLobby, Warning, u"Lobby member Id inconsistency");
    }
    // Must outlive the comparison, since OwnAttributesStated may return a reference to it.
    FAttributeMap Scratch;
    VerifyLobbyAttributes(Member.GetAttributes(), OwnAttributesStated(Attributes, Member, Scratch));
}

// Returns either Attributes itself or Scratch, so both have to stay alive as long as the result is
// used. The copy is made only when there is a flag to take out.
const FAttributeMap& OwnAttributesStated(const FAttributeMap& Attributes, const FLobbyMember& Member,
                                         FAttributeMap& Scratch)
{
    // The flag is never one of the member's attributes: its echo is no attribute the client lacks.
    const FWideString CrossplayKey(u"allowCrossplay");
    // If the member does hold the key as an attribute, it is left in so that it gets compared like
    // the others.
    if (!Attributes.Find(CrossplayKey) || Member.GetAttributes().Find(CrossplayKey))
        return Attributes;
    Scratch.CopyAssign(Attributes);
    Scratch.Remove(CrossplayKey);
    return Scratch;
}

namespace
{
// Fails only when the member has no text. Whether the text made a usable id is not tested here, so
// callers get whatever FromString returned.
bool ReadUserIdMember(const FJsonVariant& Object, const char16_t* Key, FProductUserId& Out)
{
    const FWideString* Text = JsonMember(Object, Key).GetString();
    if (Text == nullptr)
        return false;
    Out = FProductUserId::FromString(*Text);
    return true;
}
} // namespace

bool ReadLobbyInvitePayload(const FJsonVariant& Value, FLobbyInvitePayload& Out)
{
    return Value.IsObject() && TryReadJsonOptionalString(JsonMember(Value, u"fromDisplayName"), Out.FromDisplayName) &&
           TryReadJsonOptionalString(JsonMember(Value, u"toDisplayName"), Out.ToDisplayName) &&
           TryReadJsonStringMember(Value, u"inviteId", Out.InviteId);
}

bool ReadLobbyInviteMessage(const FJsonVariant& Value, FLobbyInviteMessage& Out)
{
    // The two user ids, the payload object with its invite id, and the type are read as required
    // members; the product, sandbox and deployment ids go through the optional reader.
    return Value.IsObject() && ReadUserIdMember(Value, u"from", Out.From) && ReadUserIdMember(Value, u"to", Out.To) &&
           TryReadJsonOptionalString(JsonMember(Value, u"productId"), Out.ProductId) &&
           TryReadJsonOptionalString(JsonMember(Value, u"sandboxId"), Out.SandboxId) &&
           TryReadJsonOptionalString(JsonMember(Value, u"deploymentId"), Out.DeploymentId) &&
           ReadLobbyInvitePayload(JsonMember(Value, u"payload"), Out.Payload) &&
           TryReadJsonStringMember(Value, u"type", Out.Type);
}
} // namespace Vell::Tarnwick
