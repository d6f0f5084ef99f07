/// \file The "Telemetry" operation.
#include "Sdk/WebApi/Telemetry/TelemetryWebApi.h"

TAV_WEB_OPERATION_DEFINE(TelemetryWebApi, SendEvents, FSendEventsOperation)
