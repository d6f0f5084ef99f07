/// \file The "Telemetry" service: a batch of telemetry events, sent as the caller gathered it.
#pragma once

#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// All six query items are always sent, also when empty; Body goes out unchanged.
struct FSendEventsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AppID;
    FWideString AppVersion;
    FWideString AppEnvironment;
    FWideString UserID;
    FWideString UploadType;
    FWideString SessionID;
    FWideString Body;
};

struct FSendEventsOperation : FWebOperationDefaults
{
    using ParamsType = FSendEventsParams;
    static constexpr const char16_t* ServiceName = u"Telemetry";
    static constexpr const char16_t* OperationName = u"SendEvents";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/data";
    static constexpr auto Query =
        std::make_tuple(Item(u"AppID", &ParamsType::AppID), Item(u"AppVersion", &ParamsType::AppVersion),
                        Item(u"AppEnvironment", &ParamsType::AppEnvironment), Item(u"UserID", &ParamsType::UserID),
                        Item(u"UploadType", &ParamsType::UploadType), Item(u"SessionID", &ParamsType::SessionID));
    static constexpr auto Body = TextBody(&ParamsType::Body, u"application/json");
};

namespace TelemetryWebApi
{
TAV_WEB_OPERATION(SendEvents, FSendEventsOperation);
} // namespace TelemetryWebApi
