/// \file The platform's way to its analytics component, kept apart so the platform object names no service class.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Platform/AnalyticsAttribute.h"

class FVaveRazidPlatform;

bool HasPlatformAnalytics(const FVaveRazidPlatform& Platform);
// Records one event through the platform's analytics component; false when it has none.
bool RecordPlatformAnalyticsEvent(const FVaveRazidPlatform& Platform, const char16_t* EventName,
                                  TArray<FAnalyticsAttribute>&& Attributes);
