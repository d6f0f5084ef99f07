/// \file The "Metrics" service: uploading a batch of backend events with the application's identity in the query,
/// answered with the sessions the backend reports as created.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// One event; every field but the name is written only when set.
struct FBackendEventModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString EventName;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> PlayerName;
    TOptionalValue<int32> ControllerType;
    TOptionalValue<FWideString> ServerIp;
    TOptionalValue<FWideString> GameSessionId;
    TOptionalValue<FWideString> Platform;
    TOptionalValue<FWideString> MachineId;
    TOptionalValue<FWideString> BackendSessionId;
    TOptionalValue<FWideString> Source;
    TOptionalValue<FWideString> DeploymentId;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

// Each created session is kept whole (the parsed object's member map, shared); the Metrics component reads its
// members.
struct FSendBackendEventResponseModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<TArray<FJsonObjectPointer>> CreatedSessions;

    static bool ReadJson(const FJsonVariant& Value, FSendBackendEventResponseModel& Out);
};

// The five query items are always sent, also when empty.
struct FSendBackendEventParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AppID;
    FWideString AppVersion;
    FWideString AppEnvironment;
    FWideString UploadType;
    FWideString SessionID;
    TArray<FBackendEventModel> Events;
};

void WriteSendBackendEventBody(FJsonTextWriter& Writer, const FSendBackendEventParams& Params);

struct FSendBackendEventOperation : FWebOperationDefaults
{
    using ParamsType = FSendBackendEventParams;
    static constexpr const char16_t* ServiceName = u"Metrics";
    static constexpr const char16_t* OperationName = u"SendBackendEvent";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/api/v1/public/data/clients";
    static constexpr auto Query =
        std::make_tuple(Item(u"AppID", &ParamsType::AppID), Item(u"AppVersion", &ParamsType::AppVersion),
                        Item(u"AppEnvironment", &ParamsType::AppEnvironment),
                        Item(u"UploadType", &ParamsType::UploadType), Item(u"SessionID", &ParamsType::SessionID));
    static constexpr auto Body = JsonBody(&WriteSendBackendEventBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FSendBackendEventResponseModel> Response{&FSendBackendEventResponseModel::ReadJson};
};

namespace MetricsWebApi
{
TAV_WEB_OPERATION(SendBackendEvent, FSendBackendEventOperation);
} // namespace MetricsWebApi
