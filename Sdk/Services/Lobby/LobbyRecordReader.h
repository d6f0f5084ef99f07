/// \file What lobby documents from the service do to a lobby record: the four apply modes, the error answer,
/// the checks and updates for pushed lobby-data and member-data changes, and the lobby invite message.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"

namespace Vell::Tarnwick
{
// What the local user keeps as its own when a document is applied.
enum class ELobbyApplyMode : uint8
{
    // The answer to the local user's create or join.
    Joined = 0,
    // The answer to a rejoin after the connection came back: a local owner keeps owner, lock, settings and
    // attributes.
    Restore = 1,
    // The owner's recovery after the connection came back: a local owner keeps settings and attributes.
    Recover = 2,
    // A lobby the local user is not in (search result, invite, lookup by id): no member records, only the count.
    Snapshot = 3,
};

// Writes the document into the record as the mode says. Game thread.
void ApplyLobbyModel(const FLobbyModel& Model, FLobbyDetails& Record, ELobbyApplyMode Mode);

// A record of a lobby outside the Lobby component's own table, with the fixed per-lobby settings, the document
// applied in mode Snapshot.
TSharedPointer<FLobbyDetails> MakeSnapshotLobbyDetails(TWeakPointer<FVaveRazidPlatform> Platform,
                                                       FProductUserId LocalUserId, const FLobbyModel& Model,
                                                       FMonotonicClock Clock = FMonotonicClock());

// The service's "error" answer in place of a reply.
struct FLobbyErrorResponse
{
    FWideString Name;
    int32 StatusCode = 0;
    FWideString ErrorCode = u"json_unknown_error_code";
    FWideString ErrorMessage = u"no_message";
    TAV_EResult Result = TAV_UnexpectedError;

    TAV_EResult GetResultCode() const { return Result; }
};
// Empty unless Name is exactly "error". Otherwise the message's members are read up to the first that fails; the
// result comes from the backend error table only when all of them read. Always logged at warning level.
TSharedPointer<FLobbyErrorResponse, ESharedPointerMode::SingleThreaded>
ReadLobbyErrorResponse(const FWideString& Name, const FJsonVariant& Message);

// A pushed change of the lobby's attributes: replaces them all when the lobby id matches (ASCII case ignored).
void ApplyLobbyDataChange(const FWideString& LobbyId, const FAttributeMap& Attributes, FLobbyDetails& Record);
// Only logs: the shared client attributes that differ from the service's, and service attributes the client
// lacks.
void VerifyLobbyAttributes(const FAttributeMap& Client, const FAttributeMap& Service);
// A pushed change of one member's data: its platform and attributes, when the member id matches.
void ApplyMemberDataChange(const FWideString& MemberId, const FAttributeMap& Attributes,
                           const TOptionalValue<uint32>& PlatformId, FLobbyMember& Member);
void VerifyMemberDataChange(const FWideString& MemberId, const FAttributeMap& Attributes, const FLobbyMember& Member);
// What a member-data change states of the local member's own attributes: less the "allowCrossplay" flag that the
// client adds to each update it sends (Scratch holds the copy when one is made).
const FAttributeMap& OwnAttributesStated(const FAttributeMap& Attributes, const FLobbyMember& Member,
                                         FAttributeMap& Scratch);

struct FLobbyInvitePayload
{
    TOptionalValue<FWideString> FromDisplayName;
    TOptionalValue<FWideString> ToDisplayName;
    FWideString InviteId;
};
struct FLobbyInviteMessage
{
    FProductUserId From;
    FProductUserId To;
    TOptionalValue<FWideString> ProductId;
    TOptionalValue<FWideString> SandboxId;
    TOptionalValue<FWideString> DeploymentId;
    FLobbyInvitePayload Payload;
    FWideString Type;
};
// False at the first member that does not read; the members read before keep their values.
bool ReadLobbyInvitePayload(const FJsonVariant& Value, FLobbyInvitePayload& Out);
bool ReadLobbyInviteMessage(const FJsonVariant& Value, FLobbyInviteMessage& Out);
} // namespace Vell::Tarnwick
