/// \file The lobby service's WebSocket messages: the request records and their JSON text, the response records a
/// request expects, and the seven notification records with their parsers.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "tav_result.h"

class FJsonTextWriter;

namespace Vell::Tarnwick
{
// ---- Responses ------------------------------------------------------------------------------------------------------

class FLobbyResponse
{
public:
    virtual ~FLobbyResponse() = default;
    virtual TAV_EResult GetResultCode() const = 0;
};
using FLobbyResponsePtr = TSharedPointer<FLobbyResponse, ESharedPointerMode::SingleThreaded>;

class FLobbySuccessResponse final : public FLobbyResponse
{
public:
    TAV_EResult GetResultCode() const override { return TAV_Success; }
};

// A lobby document answering "create", "join", "read" or "recover".
class FLobbyInfoResponse final : public FLobbyResponse
{
public:
    FLobbyInfoResponse(FWideString InName, FLobbyModel&& InModel, bool bInForCreate)
        : Name(std::move(InName)), Model(std::move(InModel)), bForCreate(bInForCreate)
    {
    }
    // Create: the lobby id, "privateData" and its "lock" present; the others: the lobby id present.
    TAV_EResult GetResultCode() const override;

    FWideString Name;
    FLobbyModel Model;
    bool bForCreate = false;
};

// ---- Requests -------------------------------------------------------------------------------------------------------

enum class ELobbyResponseKind : uint8
{
    Success,
    LobbyInfo,
};

// The "options" of "create", "settings" and "recover".
struct FLobbyRequestSettings
{
    TAV_BITWISE_RELOCATABLE;
    FWideString BucketId;
    int32 MaxPlayers = 0;
    bool bShouldAdvertise = false;
    bool bAllowJoinViaPresence = false;
    bool bAllowReadById = false;
    bool bAllowInvites = false;
    bool bAllowMigration = false;
    bool bAllowConferenceRoom = false;
    // 0 invite only, 1 open.
    uint8 RejoinAfterKick = 1;
    FWideString AllowType = u"any";
    TOptionalValue<TArray<uint32>> AllowedPlatformIds;
    bool bAllowCrossplay = false;

    // An empty id list allows every platform ("any", no list); a non-empty one restricts to it.
    void SetAllowedPlatforms(const TArray<uint32>& Ids);
    void Write(FJsonTextWriter& Writer) const;
};

// One request: its kind, its 22-character id and its payload. Built, sent and answered on the game thread.
class FLobbyRequest
{
public:
    FLobbyRequest(const char16_t* InName, FWideString InRequestId, bool bInRetryable, ELobbyResponseKind InResponse)
        : Name(InName), RequestId(std::move(InRequestId)), bRetryable(bInRetryable), ResponseKind(InResponse)
    {
    }
    virtual ~FLobbyRequest() = default;
    // Kept across a reconnect and sent again (true), or cancelled when the connection starts retrying.
    virtual bool IsRetryable() const { return bRetryable; }
    // The one response kind this request expects, from its "name" (ASCII case ignored); empty on a mismatch or
    // an unreadable lobby document.
    virtual FLobbyResponsePtr ReadResponse(const FWideString& ResponseName, const FJsonVariant& Message) const;
    // The members of "payload", in wire order.
    virtual void WritePayload(FJsonTextWriter& Writer) const = 0;

    FWideString Name;
    FWideString RequestId;

protected:
    bool bRetryable = false;
    ELobbyResponseKind ResponseKind = ELobbyResponseKind::Success;
};
using FLobbyRequestPtr = TSharedPointer<FLobbyRequest, ESharedPointerMode::SingleThreaded>;

// A fresh request id: a random GUID's 16 bytes in URL-safe Base64 without padding (22 of [A-Za-z0-9_-]).
FWideString MakeLobbyRequestId();

// The envelope {"name", "requestId", "payload"} as JSON text; empty when the writer does not complete.
FWideString SerializeLobbyRequest(const FLobbyRequest& Request);

// How a kind sends the lobby lock: always (empty text when none is held) or only when one is held.
enum class ELobbyLockRule : uint8
{
    Never,
    Always,
    IfHeld,
};

// The kinds whose payload is a lobby id with the lock and optional target members, in the order
// ["lock"] "lobbyId" ["lock" for "read"] ["puid"] ["muted"] ["allowCrossplay"].
class FLobbyTargetRequest final : public FLobbyRequest
{
public:
    using FLobbyRequest::FLobbyRequest;
    void WritePayload(FJsonTextWriter& Writer) const override;

    ELobbyLockRule LockRule = ELobbyLockRule::Never;
    bool bLockAfterLobbyId = false;
    TOptionalValue<FWideString> Lock;
    FWideString LobbyId;
    TOptionalValue<FWideString> Puid;
    TOptionalValue<bool> bMuted;
    TOptionalValue<bool> bAllowCrossplay;
};

class FLobbyCreateRequest final : public FLobbyRequest
{
public:
    FLobbyCreateRequest(FWideString InRequestId, TOptionalValue<FWideString> InLobbyId,
                        FLobbyRequestSettings InOptions);
    void WritePayload(FJsonTextWriter& Writer) const override;

    TOptionalValue<FWideString> LobbyId;
    FLobbyRequestSettings Options;
};

class FLobbySettingsRequest final : public FLobbyRequest
{
public:
    FLobbySettingsRequest(FWideString InRequestId, FWideString InLobbyId, TOptionalValue<FWideString> InLock,
                          FLobbyRequestSettings InOptions);
    void WritePayload(FJsonTextWriter& Writer) const override;

    FWideString LobbyId;
    TOptionalValue<FWideString> Lock;
    FLobbyRequestSettings Options;
};

// "lobbydata" (owner: lobby and own member attributes) and "memberdata" (own member attributes only). The member
// attributes carry the public bool "allowCrossplay" with the sender's value.
class FLobbyDataRequest final : public FLobbyRequest
{
public:
    FLobbyDataRequest(FWideString InRequestId, FWideString InLobbyId, TOptionalValue<FWideString> InLock,
                      const FAttributeMap& InLobbyData, const FAttributeMap& InMemberData, bool bInAllowCrossplay);
    FLobbyDataRequest(FWideString InRequestId, FWideString InLobbyId, const FAttributeMap& InMemberData,
                      bool bInAllowCrossplay);
    void WritePayload(FJsonTextWriter& Writer) const override;

    FWideString LobbyId;
    TOptionalValue<FWideString> Lock;
    FAttributeMap LobbyData;
    FAttributeMap MemberData;
};

struct FLobbyRecoverMember
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId Id;
    FAttributeMap Data;
};

class FLobbyRecoverRequest final : public FLobbyRequest
{
public:
    FLobbyRecoverRequest(FWideString InRequestId, FWideString InLobbyId, TOptionalValue<FWideString> InLock,
                         FLobbyRequestSettings InOptions, const FAttributeMap& InLobbyData,
                         TArray<FLobbyRecoverMember>&& InMembers);
    void WritePayload(FJsonTextWriter& Writer) const override;

    FWideString LobbyId;
    TOptionalValue<FWideString> Lock;
    FLobbyRequestSettings Options;
    FAttributeMap LobbyData;
    TArray<FLobbyRecoverMember> Members;
};

// The kinds over FLobbyTargetRequest. A lock given to a kind that never sends one is ignored.
namespace LobbyRequests
{
FLobbyRequestPtr Delete(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock);
// A first join sends no lock; a rejoin after a reconnect sends a held one and is not retryable.
FLobbyRequestPtr Join(FWideString RequestId, FWideString LobbyId, bool bAllowCrossplay);
FLobbyRequestPtr Rejoin(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                        bool bAllowCrossplay);
FLobbyRequestPtr Leave(FWideString RequestId, FWideString LobbyId);
FLobbyRequestPtr Read(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock);
FLobbyRequestPtr PromoteToOwner(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                                FProductUserId Target);
FLobbyRequestPtr Kick(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                      FProductUserId Target);
FLobbyRequestPtr ModifyMember(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target, bool bMuted);
FLobbyRequestPtr CreateInvite(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target);
FLobbyRequestPtr DeleteInvite(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock,
                              FProductUserId Target);
FLobbyRequestPtr AcceptOwnership(FWideString RequestId, FWideString LobbyId, FWideString NewLock);
FLobbyRequestPtr Heartbeat(FWideString RequestId, FWideString LobbyId, TOptionalValue<FWideString> Lock);
} // namespace LobbyRequests

// The product user id's text, or the empty string for an id that is not valid.
FWideString LobbyPuidText(FProductUserId Id);

// ---- Notifications --------------------------------------------------------------------------------------------------

struct FLobbyNotification
{
    virtual ~FLobbyNotification() = default;
    FWideString Name;
    FWideString LobbyId;
};
using FLobbyNotificationPtr = TSharedPointer<FLobbyNotification, ESharedPointerMode::SingleThreaded>;

struct FLobbyDataChangeNotification final : FLobbyNotification
{
    FAttributeMap Attributes;
};
struct FLobbySettingsChangeNotification final : FLobbyNotification
{
    uint32 MaxPlayers = 0;
    bool bShouldAdvertise = false;
    bool bAllowJoinViaPresence = false;
    bool bAllowReadById = false;
    bool bAllowInvites = false;
};
struct FMemberDataChangeNotification final : FLobbyNotification
{
    FWideString MemberId;
    FAttributeMap Attributes;
    TOptionalValue<uint32> PlatformId;
};
struct FMemberJoinedNotification final : FLobbyNotification
{
    FWideString MemberId;
    TOptionalValue<uint32> PlatformId;
    TOptionalValue<bool> bAllowCrossplay;
};
struct FMemberLeftNotification final : FLobbyNotification
{
    FWideString MemberId;
    FWideString Reason;
};
struct FProposeOwnershipNotification final : FLobbyNotification
{
    FWideString NewLock;
};
struct FOwnershipChangeNotification final : FLobbyNotification
{
    FWideString OwnerId;
};

// Each takes the parsed message and returns its record, empty at the first member that does not read.
using FLobbyNotificationParser = FLobbyNotificationPtr (*)(const FJsonVariant& Message);
FLobbyNotificationPtr ParseLobbyDataChange(const FJsonVariant& Message);
FLobbyNotificationPtr ParseLobbySettingsChange(const FJsonVariant& Message);
FLobbyNotificationPtr ParseMemberDataChange(const FJsonVariant& Message);
FLobbyNotificationPtr ParseMemberJoined(const FJsonVariant& Message);
FLobbyNotificationPtr ParseMemberLeft(const FJsonVariant& Message);
FLobbyNotificationPtr ParseProposeOwnership(const FJsonVariant& Message);
FLobbyNotificationPtr ParseOwnershipChange(const FJsonVariant& Message);

// The seven kinds by name, for registration.
struct FLobbyNotificationKind
{
    const char16_t* Name;
    FLobbyNotificationParser Parser;
};
extern const FLobbyNotificationKind LobbyNotificationKinds[7];
} // namespace Vell::Tarnwick
