/// \file The "Lobby" service's read operations: one lobby by id, the filter search, a player's lobbies, a player's
/// invites and the lobby an invite names; their parameters records and the lobby records they read.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

enum class ELobbyRejoinAfterKick : uint8
{
    InviteOnly = 0,
    Open = 1,
};
// "invite_only" or "open", caseless; anything else (and null) fails.
bool ReadLobbyRejoinAfterKick(const FJsonVariant& Value, ELobbyRejoinAfterKick& Out);

// A lobby's settings: the session settings without "checkSanctions", "rejoinAfterKick" a named value.
struct FLobbySettingsModel : FMultiplayerSettingsCommon
{
    TAV_BITWISE_RELOCATABLE;
    ELobbyRejoinAfterKick RejoinAfterKick = ELobbyRejoinAfterKick::InviteOnly;

    static bool ReadJson(const FJsonVariant& Value, FLobbySettingsModel& Out);
    static constexpr auto JsonFields()
    {
        return MultiplayerSettingsFields(
            std::make_tuple(),
            JsonField<&FLobbySettingsModel::RejoinAfterKick, TJsonTreeReader<&ReadLobbyRejoinAfterKick>>(
                u"rejoinAfterKick"));
    }
};

// The public part of a lobby: an element of the lobby lists and the whole answer of GetLobbyViaInvite.
struct FLobbyPublicDataModel : TMultiplayerPublicData<FLobbySettingsModel>
{
    TAV_BITWISE_RELOCATABLE;
    static bool ReadJson(const FJsonVariant& Value, FLobbyPublicDataModel& Out);
};

struct FLobbyMemberDataModel
{
    TAV_BITWISE_RELOCATABLE;
    FJsonMemberMap MemberData;
};
// {"memberData": {...}}: the inner object's members, moved; null or absent leaves Out unset.
bool ReadOptionalLobbyMemberData(const FJsonVariant& Value, TOptionalValue<FLobbyMemberDataModel>& Out);
bool ReadOptionalRTCRoom(const FJsonVariant& Value, TOptionalValue<FRTCRoomModel>& Out);

struct FLobbyModel
{
    TAV_BITWISE_RELOCATABLE;
    FLobbyPublicDataModel PublicData;
    TOptionalValue<FPrivateDataModel> PrivateData;
    TOptionalValue<FLobbyMemberDataModel> MemberData;
    TOptionalValue<FRTCRoomModel> Room;
    TOptionalValue<FWideString> RequestId;
    FWideString Name;

    static bool ReadJson(const FJsonVariant& Value, FLobbyModel& Out);
    static constexpr auto JsonFields()
    {
        return std::make_tuple(
            JsonField<&FLobbyModel::PublicData, TJsonFieldsReader<FLobbyPublicDataModel>>(u"publicData"),
            JsonField<&FLobbyModel::PrivateData, TJsonTreeReader<&ReadOptionalPrivateData>>(u"privateData"),
            JsonField<&FLobbyModel::MemberData, TJsonTreeReader<&ReadOptionalLobbyMemberData>>(u"memberData"),
            JsonField<&FLobbyModel::Room, TJsonTreeReader<&ReadOptionalRTCRoom>>(u"room"),
            JsonField<&FLobbyModel::RequestId, FJsonOptionalStringReader>(u"requestId"),
            JsonField<&FLobbyModel::Name, FJsonStringReader>(u"name"));
    }
};

// The lobbies of a search, under "sessions".
struct FLobbyListModel : TMultiplayerList<FLobbyPublicDataModel>
{
    TAV_BITWISE_RELOCATABLE;
    static bool ReadJson(const FJsonVariant& Value, FLobbyListModel& Out);
};

struct FGetLobbyParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString LobbyId;
    TOptionalValue<FWideString> Locks;
};
struct FFilterLobbiesParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FFilterRequestModel Body;
};
struct FFindPlayerLobbiesParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
};
struct FGetAllLobbyInvitesParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
};
struct FGetLobbyViaInviteParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    FWideString InviteId;
};

struct FLobbyOperation : FWebOperationDefaults
{
    static constexpr const char16_t* ServiceName = u"Lobby";
    static constexpr const char16_t* Accept = u"application/json";
};

struct FGetLobbyOperation : FLobbyOperation
{
    using ParamsType = FGetLobbyParams;
    static constexpr const char16_t* OperationName = u"GetLobby";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/lobbies/{lobbyId}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment),
                                                 PathSegment(u"lobbyId", &ParamsType::LobbyId));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
    static constexpr TWebReadRoot<FLobbyModel> Response{&FLobbyModel::ReadJson};
};

struct FFilterLobbiesOperation : FLobbyOperation
{
    using ParamsType = FFilterLobbiesParams;
    static constexpr const char16_t* OperationName = u"FilterLobbies";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/lobbies/filter";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr TWebReadRoot<FLobbyListModel> Response{&FLobbyListModel::ReadJson};
};

struct FFindPlayerLobbiesOperation : FLobbyOperation
{
    using ParamsType = FFindPlayerLobbiesParams;
    static constexpr const char16_t* OperationName = u"FindPlayerLobbies";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/lobbies/find/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr TWebReadRoot<FLobbyListModel> Response{&FLobbyListModel::ReadJson};
};

struct FGetAllLobbyInvitesOperation : FLobbyOperation
{
    using ParamsType = FGetAllLobbyInvitesParams;
    static constexpr const char16_t* OperationName = u"GetAllLobbyInvites";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/lobbies/invites/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr TWebReadMember<TArray<FInviteModel>> Response{u"invites", &ReadJsonFieldsArray<FInviteModel>};
};

struct FGetLobbyViaInviteOperation : FLobbyOperation
{
    using ParamsType = FGetLobbyViaInviteParams;
    static constexpr const char16_t* OperationName = u"GetLobbyViaInvite";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/lobbies/invites/{puid}/{inviteId}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid),
                        PathSegment(u"inviteId", &ParamsType::InviteId));
    static constexpr TWebReadRoot<FLobbyPublicDataModel> Response{&FLobbyPublicDataModel::ReadJson};
};

namespace LobbyWebApi
{
TAV_WEB_OPERATION(GetLobby, FGetLobbyOperation);
TAV_WEB_OPERATION(FilterLobbies, FFilterLobbiesOperation);
TAV_WEB_OPERATION(FindPlayerLobbies, FFindPlayerLobbiesOperation);
TAV_WEB_OPERATION(GetAllLobbyInvites, FGetAllLobbyInvitesOperation);
TAV_WEB_OPERATION(GetLobbyViaInvite, FGetLobbyViaInviteOperation);
} // namespace LobbyWebApi
