/// \file What the lobby code reports to the platform's analytics client: usage outcomes of its calls under the
/// component name "LobbyClient", and the four lobby lifetime events.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The Lobby component's usage metrics: a kind, and so a metric index, of their own.
using FLobbyUsageMetrics = TUsageMetrics<struct FLobbyUsageKind>;

// The lifetime events; each class has an index of its own, so destroy and leave differ only in their name.
class FLobbyCreateAnalyticsEvent final : public FAnalyticsEventComponent
{
public:
    FLobbyCreateAnalyticsEvent() : FAnalyticsEventComponent(u"DEVERU.CreateLobby", 3) {}
};
class FLobbyJoinAnalyticsEvent final : public FAnalyticsEventComponent
{
public:
    FLobbyJoinAnalyticsEvent() : FAnalyticsEventComponent(u"DEVERU.JoinLobby", 4) {}
};
class FLobbyDestroyAnalyticsEvent final : public FAnalyticsEventComponent
{
public:
    FLobbyDestroyAnalyticsEvent() : FAnalyticsEventComponent(u"DEVERU.DestroyLobby", 5) {}
};
class FLobbyLeaveAnalyticsEvent final : public FAnalyticsEventComponent
{
public:
    FLobbyLeaveAnalyticsEvent() : FAnalyticsEventComponent(u"DEVERU.LeaveLobby", 5) {}
};

struct FLobbyCreateEventData
{
    FWideString LobbyId;
    int64 UnixTimestampInSec = 0;
    FWideString PermissionLevel;
};
struct FLobbyJoinEventData
{
    FWideString LobbyId;
    int64 UnixTimestampInSec = 0;
    uint32 CurrentLobbyMembers = 0;
    FWideString PermissionLevel;
};
struct FLobbyExitEventData
{
    FWideString LobbyId;
    uint32 TotalLobbyLifetimeInSec = 0;
    uint32 CurrentLobbyMembers = 0;
    FWideString PermissionLevel;
    TAV_EResult OperationResult = TAV_Success;
};

// Every report below does nothing while the platform is gone or the analytics client refuses recording (then no
// metric object is made either); none changes what the caller does. Game thread.

// An outcome known at the call site.
void RecordLobbyUsageOutcome(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                             FWideString ApiName, EUsageOutcome Outcome);
// The outcome of a completion's result; TAV_Auth_PinGrantCode and TAV_Auth_MFARequired count nothing.
void RecordLobbyUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                      FWideString ApiName, TAV_EResult Result);
// Same as ResultCodeToUsageOutcome; NotRecorded stands for none.
EUsageOutcome UsageOutcomeFromResult(TAV_EResult Result);
// The platform's lobby usage metrics, made and registered on first use.
TSharedPointer<FLobbyUsageMetrics> GetLobbyUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform);

// The attributes of each event, in the event's order: text values as strings, numbers as number text.
void AddCreateLobbyEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyCreateEventData& Data);
void AddJoinLobbyEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyJoinEventData& Data);
void AddLobbyExitEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyExitEventData& Data);

// One event each, unless the event name is disabled (the event object is then still made).
void RecordCreateLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyCreateEventData& Data);
void RecordJoinLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyJoinEventData& Data);
void RecordDestroyLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyExitEventData& Data);
void RecordLeaveLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyExitEventData& Data);
} // namespace Vell::Tarnwick
