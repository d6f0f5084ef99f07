/// \file The "RTC" service's room operations: register participants for a room (answering with their tokens),
/// remove one, and change one's hard mute; their parameters records and request bodies.
#pragma once

#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

struct FJoinRoomRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FRTCParticipantModel> Participants;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FJoinRoomRequestModel& Model);
};

struct FModifyParticipantRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    bool HardMuted = false;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                          const FModifyParticipantRequestModel& Model);
};

struct FJoinRoomParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeploymentId;
    FWideString ConferenceId;
    FJoinRoomRequestModel Body;
};
struct FRemoveParticipantParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeploymentId;
    FWideString ConferenceId;
    FProductUserId Puid;
};
struct FModifyParticipantParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeploymentId;
    FWideString ConferenceId;
    FProductUserId Puid;
    FModifyParticipantRequestModel Body;
};

struct FJoinRoomOperation : FWebOperationDefaults
{
    using ParamsType = FJoinRoomParams;
    static constexpr const char16_t* ServiceName = u"RTC";
    static constexpr const char16_t* OperationName = u"JoinRoom";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deploymentId}/room/{conferenceId}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deploymentId", &ParamsType::DeploymentId),
                                                 PathSegment(u"conferenceId", &ParamsType::ConferenceId));
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FRTCRoomModel> Response{&FRTCRoomModel::ReadJson};
};

struct FRemoveParticipantOperation : FWebOperationDefaults
{
    using ParamsType = FRemoveParticipantParams;
    static constexpr const char16_t* ServiceName = u"RTC";
    static constexpr const char16_t* OperationName = u"RemoveParticipant";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deploymentId}/room/{conferenceId}/participants/{puid}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deploymentId", &ParamsType::DeploymentId),
                                                 PathSegment(u"conferenceId", &ParamsType::ConferenceId),
                                                 PathSegment(u"puid", &ParamsType::Puid));
};

// The answer is not read, so no "Accept".
struct FModifyParticipantOperation : FWebOperationDefaults
{
    using ParamsType = FModifyParticipantParams;
    static constexpr const char16_t* ServiceName = u"RTC";
    static constexpr const char16_t* OperationName = u"ModifyParticipant";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deploymentId}/room/{conferenceId}/participants/{puid}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deploymentId", &ParamsType::DeploymentId),
                                                 PathSegment(u"conferenceId", &ParamsType::ConferenceId),
                                                 PathSegment(u"puid", &ParamsType::Puid));
    static constexpr auto Body = JsonBody(&WriteParamsBody<ParamsType>);
};

namespace RtcWebApi
{
TAV_WEB_OPERATION(JoinRoom, FJoinRoomOperation);
TAV_WEB_OPERATION(RemoveParticipant, FRemoveParticipantOperation);
TAV_WEB_OPERATION(ModifyParticipant, FModifyParticipantOperation);
} // namespace RtcWebApi
