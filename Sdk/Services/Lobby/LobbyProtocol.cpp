/// \file The lobby service's WebSocket messages: request text, response and notification records.
#include "Sdk/Services/Lobby/LobbyProtocol.h"

#include "Core/Json/JsonTextWriter.h"
#include "Core/Text/Guid.h"

namespace Vell::Tarnwick
{
namespace
{
void WriteKey(FJsonTextWriter& Writer, const char16_t* Key)
{
    int32 Length = 0;
    while (Key[Length])
        ++Length;
    Writer.WriteKey(Key, Length);
}

void WriteString(FJsonTextWriter& Writer, const char16_t* Key, const FWideString& Value)
{
    WriteKey(Writer, Key);
    Writer.WriteString(*Value, Value.Len());
}

void WriteBool(FJsonTextWriter& Writer, const char16_t* Key, bool bValue)
{
    WriteKey(Writer, Key);
    Writer.WriteBool(bValue);
}

void WriteLock(FJsonTextWriter& Writer, ELobbyLockRule Rule, const TOptionalValue<FWideString>& Lock)
{
    if (Rule == ELobbyLockRule::Always)
        WriteString(Writer, u"lock", Lock.IsSet() ? Lock.GetValue() : FWideString());
    else if (Rule == ELobbyLockRule::IfHeld && Lock.IsSet())
        WriteString(Writer, u"lock", Lock.GetValue());
}

void WriteAttributes(FJsonTextWriter& Writer, const char16_t* Key, const FAttributeMap& Map)
{
    const FWideString Name(Key);
    WriteAttributesJson(Writer, &Name, Map);
}

// The sender's member attributes with its cross-play choice set into them.
void CopyWithCrossplay(FAttributeMap& Target, const FAttributeMap& Source, bool bAllowCrossplay)
{
    Target.CopyAssign(Source);
    Target.AddOrReplace(FWideString(u"allowCrossplay"), FAttributeValue::MakeBool(bAllowCrossplay), 0);
}

const FJsonMemberMap* Payload(const FJsonVariant& Message, FWideString& Name)
{
    if (!Message.IsObject())
        return nullptr;
    const FJsonVariant* NameValue = Message.FindMember(u"name");
    if (!NameValue || !NameValue->TryGetString(Name))
        return nullptr;
    const FJsonVariant* Found = Message.FindMember(u"payload");
    return Found ? Found->GetObject() : nullptr;
}

const FJsonVariant* Member(const FJsonMemberMap& Members, const char16_t* Key)
{
    return Members.Find(FWideString(Key));
}

bool ReadString(const FJsonMemberMap& Members, const char16_t* Key, FWideString& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    return Value && Value->GetString() && Value->TryGetString(Out);
}

bool ReadBool(const FJsonMemberMap& Members, const char16_t* Key, bool& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    return Value && Value->TryGetBool(Out);
}

bool ReadUInt32(const FJsonMemberMap& Members, const char16_t* Key, uint32& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    return Value && Value->TryGetUInt32(Out);
}

// Null or absent leaves the value unset; anything else must read.
bool ReadOptionalUInt32(const FJsonMemberMap& Members, const char16_t* Key, TOptionalValue<uint32>& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    if (!Value || Value->IsNull())
        return true;
    uint32 Read = 0;
    if (!Value->TryGetUInt32(Read))
        return false;
    Out = Read;
    return true;
}

bool ReadOptionalBool(const FJsonMemberMap& Members, const char16_t* Key, TOptionalValue<bool>& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    if (!Value || Value->IsNull())
        return true;
    bool bRead = false;
    if (!Value->TryGetBool(bRead))
        return false;
    Out = bRead;
    return true;
}

bool ReadAttributes(const FJsonMemberMap& Members, const char16_t* Key, FAttributeMap& Out)
{
    const FJsonVariant* Value = Member(Members, Key);
    if (!Value || !Value->IsObject())
        return false;
    ReadAttributesJson(*Value, Out);
    return true;
}

template <typename RecordType, typename ReaderType>
FLobbyNotificationPtr ParseNotification(const FJsonVariant& Message, ReaderType&& Reader)
{
    FWideString Name;
    const FJsonMemberMap* Members = Payload(Message, Name);
    if (!Members)
        return {};
    auto Record = MakeShared<RecordType, ESharedPointerMode::SingleThreaded>();
    if (!Record)
        return {};
    Record->Name = std::move(Name);
    if (!ReadString(*Members, u"lobbyId", Record->LobbyId) || !Reader(*Members, *Record))
        return {};
    return Record;
}

FLobbyRequestPtr MakeTarget(const char16_t* Name, FWideString RequestId, bool bRetryable, ELobbyLockRule Rule,
                            FWideString LobbyId, TOptionalValue<FWideString> Lock)
{
    auto Request = MakeShared<FLobbyTargetRequest, ESharedPointerMode::SingleThreaded>(
        Name, std::move(RequestId), bRetryable, ELobbyResponseKind::Success);
    if (!Request)
        return {};
    Request->LockRule = Rule;
    Request->LobbyId = std::move(LobbyId);
    if (Rule != ELobbyLockRule::Never)
        Request->Lock = std::move(Lock);
    return Request;
}

FLobbyRequestPtr MakeTargetOn(const char16_t* Name, FWideString RequestId, bool bRetryable, ELobbyLockRule Rule,
                              FWideString LobbyId, TOptionalValue<FWideString> Lock, FProductUserId Target)
{
    FLobbyRequestPtr Request =
        MakeTarget(Name, std::move(RequestId), bRetryable, Rule, std::move(LobbyId), std::move(Lock));
    if (Request)
        static_cast<FLobbyTargetRequest*>(Request.Get())->Puid = LobbyPuidText(Target);
    return Request;
}
} // namespace

// ---- Responses ------------------------------------------------------------------------------------------------------

TAV_EResult FLobbyInfoResponse::GetResultCode() const
{
    if (Model.PublicData.Id.IsEmpty())
        return TAV_UnexpectedError;
    if (bForCreate && (!Model.PrivateData.IsSet() || !Model.PrivateData.GetValue().Lock.IsSet()))
        return TAV_UnexpectedError;
    return TAV_Success;
}

FLobbyResponsePtr FLobbyRequest::ReadResponse(const FWideString& ResponseName, const FJsonVariant& Message) const
{
    if (ResponseKind == ELobbyResponseKind::Success)
    {
        if (!ResponseName.EqualsIgnoreCase(u"success"))
            return {};
        return MakeShared<FLobbySuccessResponse, ESharedPointerMode::SingleThreaded>();
    }
    if (!ResponseName.EqualsIgnoreCase(u"lobbyinfo") || !Message.IsObject())
        return {};
    FWideString Name;
    const FJsonVariant* NameValue = Message.FindMember(u"name");
    const FJsonVariant* PayloadValue = Message.FindMember(u"payload");
    FLobbyModel Model;
    if (!NameValue || !NameValue->TryGetString(Name) || !PayloadValue || !FLobbyModel::ReadJson(*PayloadValue, Model))
        return {};
    return MakeShared<FLobbyInfoResponse, ESharedPointerMode::SingleThreaded>(std::move(Name), std::move(Model),
                                                                              this->Name == u"create");
}

// ---- Requests -------------------------------------------------------------------------------------------------------

void FLobbyRequestSettings::SetAllowedPlatforms(const TArray<uint32>& Ids)
{
    if (Ids.Num() == 0)
    {
        AllowType = u"any";
        AllowedPlatformIds.Reset();
        return;
    }
    AllowType = u"restricted";
    AllowedPlatformIds = Ids;
}

void FLobbyRequestSettings::Write(FJsonTextWriter& Writer) const
{
    WriteKey(Writer, u"options");
    Writer.StartObject();
    WriteKey(Writer, u"maxPlayers");
    Writer.WriteInt32(MaxPlayers);
    WriteBool(Writer, u"shouldAdvertise", bShouldAdvertise);
    WriteBool(Writer, u"allowJoinViaPresence", bAllowJoinViaPresence);
    WriteBool(Writer, u"allowReadById", bAllowReadById);
    WriteBool(Writer, u"allowInvites", bAllowInvites);
    WriteString(Writer, u"bucket", BucketId);
    WriteBool(Writer, u"allowMigration", bAllowMigration);
    WriteBool(Writer, u"allowConferenceRoom", bAllowConferenceRoom);
    WriteString(Writer, u"rejoinAfterKick", FWideString(RejoinAfterKick == 0 ? u"invite_only" : u"open"));
    WriteKey(Writer, u"platforms");
    Writer.StartObject();
    WriteString(Writer, u"allowType", AllowType);
    if (AllowedPlatformIds.IsSet())
    {
        WriteKey(Writer, u"allowedPlatformIds");
        Writer.StartArray();
        for (const uint32 Id : AllowedPlatformIds.GetValue())
            Writer.WriteInt32(int32(Id));
        Writer.EndArray();
    }
    Writer.EndObject();
    WriteBool(Writer, u"allowCrossplay", bAllowCrossplay);
    Writer.EndObject();
}

FWideString MakeLobbyRequestId()
{
    return FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
}

FWideString SerializeLobbyRequest(const FLobbyRequest& Request)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    WriteString(Writer, u"name", Request.Name);
    WriteString(Writer, u"requestId", Request.RequestId);
    WriteKey(Writer, u"payload");
    Writer.StartObject();
    Request.WritePayload(Writer);
    Writer.EndObject();
    Writer.EndObject();
    return Writer.IsComplete() ? Writer.TakeText() : FWideString();
}

FWideString LobbyPuidText(FProductUserId Id)
{
    FWideString Text;
    if (!Id.IsValid() || !FAccountIdRegistry::GetProductUserIdText(Id.Handle, Text))
        return FWideString();
    return Text;
}

void FLobbyTargetRequest::WritePayload(FJsonTextWriter& Writer) const
{
    if (!bLockAfterLobbyId)
        WriteLock(Writer, LockRule, Lock);
    WriteString(Writer, u"lobbyId", LobbyId);
    if (bLockAfterLobbyId)
        WriteLock(Writer, LockRule, Lock);
    if (Puid.IsSet())
        WriteString(Writer, u"puid", Puid.GetValue());
    if (bMuted.IsSet())
        WriteBool(Writer, u"muted", bMuted.GetValue());
    if (bAllowCrossplay.IsSet())
        WriteBool(Writer, u"allowCrossplay", bAllowCrossplay.GetValue());
}

FLobbyCreateRequest::FLobbyCreateRequest(FWideString InRequestId, TOptionalValue<FWideString> InLobbyId,
                                         FLobbyRequestSettings InOptions)
    : FLobbyRequest(u"create", std::move(InRequestId), true, ELobbyResponseKind::LobbyInfo),
      LobbyId(std::move(InLobbyId)), Options(std::move(InOptions))
{
}

void FLobbyCreateRequest::WritePayload(FJsonTextWriter& Writer) const
{
    if (LobbyId.IsSet())
        WriteString(Writer, u"lobbyId", LobbyId.GetValue());
    Options.Write(Writer);
}

FLobbySettingsRequest::FLobbySettingsRequest(FWideString InRequestId, FWideString InLobbyId,
                                             TOptionalValue<FWideString> InLock, FLobbyRequestSettings InOptions)
    : FLobbyRequest(u"settings", std::move(InRequestId), false, ELobbyResponseKind::Success),
      LobbyId(std::move(InLobbyId)), Lock(std::move(InLock)), Options(std::move(InOptions))
{
}

void FLobbySettingsRequest::WritePayload(FJsonTextWriter& Writer) const
{
    WriteString(Writer, u"lobbyId", LobbyId);
    WriteLock(Writer, ELobbyLockRule::Always, Lock);
    Options.Write(Writer);
}

FLobbyDataRequest::FLobbyDataRequest(FWideString InRequestId, FWideString InLobbyId, TOptionalValue<FWideString> InLock,
                                     const FAttributeMap& InLobbyData, const FAttributeMap& InMemberData,
                                     bool bInAllowCrossplay)
    : FLobbyRequest(u"lobbydata", std::move(InRequestId), false, ELobbyResponseKind::Success),
      LobbyId(std::move(InLobbyId)), Lock(std::move(InLock))
{
    LobbyData.CopyAssign(InLobbyData);
    CopyWithCrossplay(MemberData, InMemberData, bInAllowCrossplay);
}

FLobbyDataRequest::FLobbyDataRequest(FWideString InRequestId, FWideString InLobbyId, const FAttributeMap& InMemberData,
                                     bool bInAllowCrossplay)
    : FLobbyRequest(u"memberdata", std::move(InRequestId), false, ELobbyResponseKind::Success),
      LobbyId(std::move(InLobbyId))
{
    CopyWithCrossplay(MemberData, InMemberData, bInAllowCrossplay);
}

void FLobbyDataRequest::WritePayload(FJsonTextWriter& Writer) const
{
    if (Name == u"memberdata")
    {
        WriteString(Writer, u"lobbyId", LobbyId);
        WriteAttributes(Writer, u"data", MemberData);
        return;
    }
    WriteLock(Writer, ELobbyLockRule::Always, Lock);
    WriteString(Writer, u"lobbyId", LobbyId);
    WriteAttributes(Writer, u"lobbyData", LobbyData);
    WriteAttributes(Writer, u"memberData", MemberData);
}

FLobbyRecoverRequest::FLobbyRecoverRequest(FWideString InRequestId, FWideString InLobbyId,
                                           TOptionalValue<FWideString> InLock, FLobbyRequestSettings InOptions,
                                           const FAttributeMap& InLobbyData, TArray<FLobbyRecoverMember>&& InMembers)
    : FLobbyRequest(u"recover", std::move(InRequestId), false, ELobbyResponseKind::LobbyInfo),
      LobbyId(std::move(InLobbyId)), Lock(std::move(InLock)), Options(std::move(InOptions)),
      Members(std::move(InMembers))
{
    LobbyData.CopyAssign(InLobbyData);
}

void FLobbyRecoverRequest::WritePayload(FJsonTextWriter& Writer) const
{
    WriteLock(Writer, ELobbyLockRule::Always, Lock);
    WriteString(Writer, u"lobbyId", LobbyId);
    Options.Write(Writer);
    WriteAttributes(Writer, u"lobbyData", LobbyData);
    WriteKey(Writer, u"memberData");
    Writer.StartObject();
    for (const FLobbyRecoverMember& Each : Members)
    {
        const FWideString Key = LobbyPuidText(Each.Id);
        Writer.WriteKey(*Key, Key.Len());
        Writer.StartObject();
        WriteAttributes(Writer, u"data", Each.Data);
        Writer.EndObject();
    }
    Writer.EndObject();
}

namespace LobbyRequests
{
FLobbyRequestPtr Delete(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock)
{
    return MakeTarget(u"delete", std::move(RequestId), true, ELobbyLockRule::Always, std::move(LobbyId),
                      std::move(Lock));
}

FLobbyRequestPtr Join(FWideString RequestId, FWideString LobbyId, bool bAllowCrossplay)
{
    auto Request = MakeShared<FLobbyTargetRequest, ESharedPointerMode::SingleThreaded>(
        u"join", std::move(RequestId), true, ELobbyResponseKind::LobbyInfo);
    if (!Request)
        return {};
    Request->LobbyId = std::move(LobbyId);
    Request->bAllowCrossplay = bAllowCrossplay;
    return Request;
}

FLobbyRequestPtr Rejoin(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                        bool bAllowCrossplay)
{
    auto Request = MakeShared<FLobbyTargetRequest, ESharedPointerMode::SingleThreaded>(
        u"join", std::move(RequestId), false, ELobbyResponseKind::LobbyInfo);
    if (!Request)
        return {};
    Request->LockRule = ELobbyLockRule::IfHeld;
    Request->Lock = std::move(Lock);
    Request->LobbyId = std::move(LobbyId);
    Request->bAllowCrossplay = bAllowCrossplay;
    return Request;
}

FLobbyRequestPtr Leave(FWideString RequestId, FWideString LobbyId)
{
    return MakeTarget(u"leave", std::move(RequestId), false, ELobbyLockRule::Never, std::move(LobbyId), {});
}

FLobbyRequestPtr Read(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock)
{
    auto Request = MakeShared<FLobbyTargetRequest, ESharedPointerMode::SingleThreaded>(
        u"read", std::move(RequestId), true, ELobbyResponseKind::LobbyInfo);
    if (!Request)
        return {};
    Request->LockRule = ELobbyLockRule::IfHeld;
    Request->bLockAfterLobbyId = true;
    Request->Lock = std::move(Lock);
    Request->LobbyId = std::move(LobbyId);
    return Request;
}

FLobbyRequestPtr PromoteToOwner(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                                FProductUserId Target)
{
    return MakeTargetOn(u"promotetoowner", std::move(RequestId), true, ELobbyLockRule::Always, std::move(LobbyId),
                        std::move(Lock), Target);
}

FLobbyRequestPtr Kick(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                      FProductUserId Target)
{
    return MakeTargetOn(u"kick", std::move(RequestId), true, ELobbyLockRule::Always, std::move(LobbyId),
                        std::move(Lock), Target);
}

FLobbyRequestPtr ModifyMember(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target, bool bMuted)
{
    FLobbyRequestPtr Request = MakeTargetOn(u"modifymember", std::move(RequestId), true, ELobbyLockRule::Always,
                                            std::move(LobbyId), std::move(Lock), Target);
    if (Request)
        static_cast<FLobbyTargetRequest*>(Request.Get())->bMuted = bMuted;
    return Request;
}

FLobbyRequestPtr CreateInvite(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target)
{
    return MakeTargetOn(u"createinvite", std::move(RequestId), false, ELobbyLockRule::IfHeld, std::move(LobbyId),
                        std::move(Lock), Target);
}

FLobbyRequestPtr DeleteInvite(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target)
{
    return MakeTargetOn(u"deleteinvite", std::move(RequestId), false, ELobbyLockRule::IfHeld, std::move(LobbyId),
                        std::move(Lock), Target);
}

FLobbyRequestPtr AcceptOwnership(FWideString RequestId, FWideString LobbyId, FWideString NewLock)
{
    return MakeTarget(u"acceptownership", std::move(RequestId), false, ELobbyLockRule::Always, std::move(LobbyId),
                      TOptionalValue<FWideString>(std::move(NewLock)));
}

FLobbyRequestPtr Heartbeat(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock)
{
    return MakeTarget(u"heartbeat", std::move(RequestId), false, ELobbyLockRule::IfHeld, std::move(LobbyId),
                      std::move(Lock));
}
} // namespace LobbyRequests

// ---- Notifications --------------------------------------------------------------------------------------------------

FLobbyNotificationPtr ParseLobbyDataChange(const FJsonVariant& Message)
{
    return ParseNotification<FLobbyDataChangeNotification>(
        Message, [](const FJsonMemberMap& Members, FLobbyDataChangeNotification& Out)
        { return ReadAttributes(Members, u"attributes", Out.Attributes); });
}

FLobbyNotificationPtr ParseLobbySettingsChange(const FJsonVariant& Message)
{
    return ParseNotification<FLobbySettingsChangeNotification>(
        Message,
        [](const FJsonMemberMap& Members, FLobbySettingsChangeNotification& Out)
        {
            const FJsonVariant* Settings = Member(Members, u"settings");
            const FJsonMemberMap* Inner = Settings ? Settings->GetObject() : nullptr;
            return Inner && ReadUInt32(*Inner, u"maxPlayers", Out.MaxPlayers) &&
                   ReadBool(*Inner, u"shouldAdvertise", Out.bShouldAdvertise) &&
                   ReadBool(*Inner, u"allowJoinViaPresence", Out.bAllowJoinViaPresence) &&
                   ReadBool(*Inner, u"allowReadById", Out.bAllowReadById) &&
                   ReadBool(*Inner, u"allowInvites", Out.bAllowInvites);
        });
}

FLobbyNotificationPtr ParseMemberDataChange(const FJsonVariant& Message)
{
    return ParseNotification<FMemberDataChangeNotification>(
        Message,
        [](const FJsonMemberMap& Members, FMemberDataChangeNotification& Out)
        {
            if (!ReadString(Members, u"puid", Out.MemberId))
                return false;
            const FJsonVariant* Data = Member(Members, u"memberData");
            const FJsonMemberMap* Inner = Data ? Data->GetObject() : nullptr;
            return Inner && ReadAttributes(*Inner, u"data", Out.Attributes) &&
                   ReadOptionalUInt32(*Inner, u"platformId", Out.PlatformId);
        });
}

FLobbyNotificationPtr ParseMemberJoined(const FJsonVariant& Message)
{
    return ParseNotification<FMemberJoinedNotification>(
        Message,
        [](const FJsonMemberMap& Members, FMemberJoinedNotification& Out)
        {
            return ReadString(Members, u"puid", Out.MemberId) &&
                   ReadOptionalUInt32(Members, u"platformId", Out.PlatformId) &&
                   ReadOptionalBool(Members, u"allowCrossplay", Out.bAllowCrossplay);
        });
}

FLobbyNotificationPtr ParseMemberLeft(const FJsonVariant& Message)
{
    return ParseNotification<FMemberLeftNotification>(
        Message, [](const FJsonMemberMap& Members, FMemberLeftNotification& Out)
        { return ReadString(Members, u"puid", Out.MemberId) && ReadString(Members, u"reason", Out.Reason); });
}

FLobbyNotificationPtr ParseProposeOwnership(const FJsonVariant& Message)
{
    return ParseNotification<FProposeOwnershipNotification>(
        Message, [](const FJsonMemberMap& Members, FProposeOwnershipNotification& Out)
        { return ReadString(Members, u"newLock", Out.NewLock); });
}

FLobbyNotificationPtr ParseOwnershipChange(const FJsonVariant& Message)
{
    return ParseNotification<FOwnershipChangeNotification>(
        Message, [](const FJsonMemberMap& Members, FOwnershipChangeNotification& Out)
        { return ReadString(Members, u"owner", Out.OwnerId); });
}

const FLobbyNotificationKind LobbyNotificationKinds[7] = {
    {u"lobbydatachange", &ParseLobbyDataChange},
    {u"lobbysettingschange", &ParseLobbySettingsChange},
    {u"memberdatachange", &ParseMemberDataChange},
    {u"memberjoined", &ParseMemberJoined},
    {u"memberleft", &ParseMemberLeft},
    {u"proposeownership", &ParseProposeOwnership},
    {u"ownershipchange", &ParseOwnershipChange},
};
} // namespace Vell::Tarnwick
