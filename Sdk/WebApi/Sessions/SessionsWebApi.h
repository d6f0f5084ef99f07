/// \file The "Sessions" service: the session record, its lifecycle (create, replace, fetch, delete, heartbeat), its
/// invites and members, its start and stop, and the lookups and searches; the parameters records and the models.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

// A session's settings; "rejoinAfterKick" is kept as the text received and written back unchanged.
struct FSessionSettingsModel : FMultiplayerSettingsCommon
{
    TAV_BITWISE_RELOCATABLE;
    bool CheckSanctions = false;
    FWideString RejoinAfterKick;

    static bool ReadJson(const FJsonVariant& Value, FSessionSettingsModel& Out);
    static constexpr auto JsonFields()
    {
        return MultiplayerSettingsFields(
            std::make_tuple(JsonField<&FSessionSettingsModel::CheckSanctions, TJsonTreeReader<&TryReadJsonBool>>(
                u"checkSanctions")),
            JsonField<&FSessionSettingsModel::RejoinAfterKick, FJsonStringReader>(u"rejoinAfterKick"));
    }
    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FSessionSettingsModel& Model);
};

struct FSessionModel : TMultiplayerPublicData<FSessionSettingsModel>
{
    TAV_BITWISE_RELOCATABLE;
    static bool ReadJson(const FJsonVariant& Value, FSessionModel& Out);
    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FSessionModel& Model);
};

// The answer of the operations that return one session: its public and private parts.
struct FSessionResponseModel
{
    TAV_BITWISE_RELOCATABLE;
    FSessionModel PublicData;
    TOptionalValue<FPrivateDataModel> PrivateData;

    static bool ReadJson(const FJsonVariant& Value, FSessionResponseModel& Out);
    static constexpr auto JsonFields()
    {
        return std::make_tuple(
            JsonField<&FSessionResponseModel::PublicData, TJsonFieldsReader<FSessionModel>>(u"publicData"),
            JsonField<&FSessionResponseModel::PrivateData, TJsonTreeReader<&ReadOptionalPrivateData>>(u"privateData"));
    }
};

struct FSessionListModel : TMultiplayerList<FSessionModel>
{
    TAV_BITWISE_RELOCATABLE;
    static bool ReadJson(const FJsonVariant& Value, FSessionListModel& Out);
};

struct FModifyPlayersModel
{
    TAV_BITWISE_RELOCATABLE;
    bool AddPlayers = false;
    TArray<FWideString> Players;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FModifyPlayersModel& Model);
};

struct FModifyPlayersResultModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FWideString> AddedPlayers;
    TArray<FWideString> RemovedPlayers;
    TArray<FWideString> SanctionedPlayers;

    static bool ReadJson(const FJsonVariant& Value, FModifyPlayersResultModel& Out);
};

// ---- Parameters
// ------------------------------------------------------------------------------------------------------
struct FCreateSessionParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    TOptionalValue<FWideString> Locks;
    FSessionModel Body;
};
struct FUpsertSessionParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString SessionId;
    TOptionalValue<FWideString> Locks;
    FSessionModel Body;
};
// GetSession, DeleteSession, HeartbeatSession, StartSession and StopSession name one session.
struct FSessionLocksParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString SessionId;
    TOptionalValue<FWideString> Locks;
};
using FGetSessionParams = FSessionLocksParams;
using FDeleteSessionParams = FSessionLocksParams;
using FHeartbeatSessionParams = FSessionLocksParams;
using FStartSessionParams = FSessionLocksParams;
using FStopSessionParams = FSessionLocksParams;
struct FGetAllInvitesParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
};
struct FInvitePlayerParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    FWideString SessionId;
    TOptionalValue<FProductUserId> From;
    TOptionalValue<FWideString> Locks;
};
struct FDeclineInviteParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    FWideString SessionId;
    TOptionalValue<FWideString> Locks;
};
struct FJoinSessionParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString SessionId;
    FProductUserId Puid;
    TOptionalValue<FWideString> Locks;
};
struct FModifyPlayersParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString SessionId;
    TOptionalValue<FWideString> Locks;
    FModifyPlayersModel Body;
};
struct FGetSessionViaInviteParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    FWideString InviteId;
};
struct FFilterSessionsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FFilterRequestModel Body;
};
struct FFilterByPlayerParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
};

// ---- Operations
// ------------------------------------------------------------------------------------------------------
struct FSessionsOperation : FWebOperationDefaults
{
    static constexpr const char16_t* ServiceName = u"Sessions";
};
#define TAV_SESSIONS_PATH(...) static constexpr auto Path = std::make_tuple(__VA_ARGS__)
#define TAV_SESSIONS_DEPLOYMENT PathSegment(u"deployment", &ParamsType::Deployment)
#define TAV_SESSIONS_SESSION PathSegment(u"sessionId", &ParamsType::SessionId)
#define TAV_SESSIONS_PUID PathSegment(u"puid", &ParamsType::Puid)
#define TAV_SESSIONS_LOCKS Header(u"x-vell-locks", &ParamsType::Locks)

struct FCreateSessionOperation : FSessionsOperation
{
    using ParamsType = FCreateSessionParams;
    static constexpr const char16_t* OperationName = u"CreateSession";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionResponseModel> Response{&FSessionResponseModel::ReadJson};
};

struct FUpsertSessionOperation : FSessionsOperation
{
    using ParamsType = FUpsertSessionParams;
    static constexpr const char16_t* OperationName = u"UpsertSession";
    static constexpr EWebVerb Verb = EWebVerb::Put;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionResponseModel> Response{&FSessionResponseModel::ReadJson};
};

struct FGetSessionOperation : FSessionsOperation
{
    using ParamsType = FGetSessionParams;
    static constexpr const char16_t* OperationName = u"GetSession";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionResponseModel> Response{&FSessionResponseModel::ReadJson};
};

struct FDeleteSessionOperation : FSessionsOperation
{
    using ParamsType = FDeleteSessionParams;
    static constexpr const char16_t* OperationName = u"DeleteSession";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
};

struct FHeartbeatSessionOperation : FSessionsOperation
{
    using ParamsType = FHeartbeatSessionParams;
    static constexpr const char16_t* OperationName = u"HeartbeatSession";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/lastupdated";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr FWebFormTypeOnly Body{};
};

struct FGetAllInvitesOperation : FSessionsOperation
{
    using ParamsType = FGetAllInvitesParams;
    static constexpr const char16_t* OperationName = u"GetAllInvites";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/invites/{puid}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_PUID);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadMember<TArray<FInviteModel>> Response{u"invites", &ReadJsonFieldsArray<FInviteModel>};
};

struct FInvitePlayerOperation : FSessionsOperation
{
    using ParamsType = FInvitePlayerParams;
    static constexpr const char16_t* OperationName = u"InvitePlayer";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/invites/{puid}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_PUID, TAV_SESSIONS_SESSION);
    static constexpr auto Query = std::make_tuple(Item(u"from", &ParamsType::From));
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr FWebFormTypeOnly Body{};
};

struct FDeclineInviteOperation : FSessionsOperation
{
    using ParamsType = FDeclineInviteParams;
    static constexpr const char16_t* OperationName = u"DeclineInvite";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/invites/{puid}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_PUID, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
};

struct FJoinSessionOperation : FSessionsOperation
{
    using ParamsType = FJoinSessionParams;
    static constexpr const char16_t* OperationName = u"JoinSession";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/publicplayers/{puid}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION, TAV_SESSIONS_PUID);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr FWebFormTypeOnly Body{};
};

struct FModifyPlayersOperation : FSessionsOperation
{
    using ParamsType = FModifyPlayersParams;
    static constexpr const char16_t* OperationName = u"ModifyPlayers";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v2/{deployment}/sessions/{sessionId}/publicplayers";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FModifyPlayersResultModel> Response{&FModifyPlayersResultModel::ReadJson};
};

struct FStartSessionOperation : FSessionsOperation
{
    using ParamsType = FStartSessionParams;
    static constexpr const char16_t* OperationName = u"StartSession";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/started";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
    static constexpr FWebFormTypeOnly Body{};
};

struct FStopSessionOperation : FSessionsOperation
{
    using ParamsType = FStopSessionParams;
    static constexpr const char16_t* OperationName = u"StopSession";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/sessions/{sessionId}/started";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_SESSION);
    static constexpr auto Headers = std::make_tuple(TAV_SESSIONS_LOCKS);
};

struct FGetSessionViaInviteOperation : FSessionsOperation
{
    using ParamsType = FGetSessionViaInviteParams;
    static constexpr const char16_t* OperationName = u"GetSessionViaInvite";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/invites/{puid}/{inviteId}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_PUID, PathSegment(u"inviteId", &ParamsType::InviteId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionModel> Response{&FSessionModel::ReadJson};
};

struct FFilterSessionsOperation : FSessionsOperation
{
    using ParamsType = FFilterSessionsParams;
    static constexpr const char16_t* OperationName = u"FilterSessions";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/filter";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT);
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionListModel> Response{&FSessionListModel::ReadJson};
};

struct FFilterByPlayerOperation : FSessionsOperation
{
    using ParamsType = FFilterByPlayerParams;
    static constexpr const char16_t* OperationName = u"FilterByPlayer";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/filter/players/{puid}";
    TAV_SESSIONS_PATH(TAV_SESSIONS_DEPLOYMENT, TAV_SESSIONS_PUID);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSessionListModel> Response{&FSessionListModel::ReadJson};
};

#undef TAV_SESSIONS_PATH
#undef TAV_SESSIONS_DEPLOYMENT
#undef TAV_SESSIONS_SESSION
#undef TAV_SESSIONS_PUID
#undef TAV_SESSIONS_LOCKS

namespace SessionsWebApi
{
TAV_WEB_OPERATION(CreateSession, FCreateSessionOperation);
TAV_WEB_OPERATION(UpsertSession, FUpsertSessionOperation);
TAV_WEB_OPERATION(GetSession, FGetSessionOperation);
TAV_WEB_OPERATION(DeleteSession, FDeleteSessionOperation);
TAV_WEB_OPERATION(HeartbeatSession, FHeartbeatSessionOperation);
TAV_WEB_OPERATION(GetAllInvites, FGetAllInvitesOperation);
TAV_WEB_OPERATION(InvitePlayer, FInvitePlayerOperation);
TAV_WEB_OPERATION(DeclineInvite, FDeclineInviteOperation);
TAV_WEB_OPERATION(JoinSession, FJoinSessionOperation);
TAV_WEB_OPERATION(ModifyPlayers, FModifyPlayersOperation);
TAV_WEB_OPERATION(StartSession, FStartSessionOperation);
TAV_WEB_OPERATION(StopSession, FStopSessionOperation);
TAV_WEB_OPERATION(GetSessionViaInvite, FGetSessionViaInviteOperation);
TAV_WEB_OPERATION(FilterSessions, FFilterSessionsOperation);
TAV_WEB_OPERATION(FilterByPlayer, FFilterByPlayerOperation);
} // namespace SessionsWebApi
