/// \file The lobby usage outcomes and the lobby lifetime events.
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"

namespace Vell::Tarnwick
{
using Vell::Tarnwick::FAnalyticsClient;

namespace
{
template <typename EventClass, typename DataType, typename BuilderType>
void RecordLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const DataType& Data, BuilderType Build)
{
    SendNamedEvent<EventClass>(Platform, [&](TArray<FAnalyticsAttribute>& Out) { Build(Out, Data); });
}

FAnalyticsAttribute NumberAttribute(const char16_t* Name, FWideString&& Text)
{
    FAnalyticsAttribute Attribute(FWideString(Name), std::move(Text));
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}
} // namespace

EUsageOutcome UsageOutcomeFromResult(TAV_EResult Result)
{
    return ResultCodeToUsageOutcome(Result);
}

TSharedPointer<FLobbyUsageMetrics> GetLobbyUsageMetrics(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return GetOrCreateUsageMetrics<FLobbyUsageMetrics>(Platform);
}

void RecordLobbyUsageOutcome(const TWeakPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                             FWideString ApiName, EUsageOutcome Outcome)
{
    RecordApiUsageIfAlive<FLobbyUsageMetrics>(Platform, std::move(ComponentName), std::move(ApiName), Outcome);
}

void RecordLobbyUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, FWideString ComponentName,
                      FWideString ApiName, TAV_EResult Result)
{
    RecordApiResultUsage<FLobbyUsageMetrics>(Platform, std::move(ComponentName), std::move(ApiName), Result);
}

void AddCreateLobbyEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyCreateEventData& Data)
{
    Out.Add(FAnalyticsAttribute(FWideString(u"LobbyId"), Data.LobbyId));
    Out.Add(NumberAttribute(u"UnixTimestampInSec",
                            FWideString::Sprintf(u"%lld", static_cast<long long>(Data.UnixTimestampInSec))));
    Out.Add(FAnalyticsAttribute(FWideString(u"PermissionLevel"), Data.PermissionLevel));
}

void AddJoinLobbyEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyJoinEventData& Data)
{
    Out.Add(FAnalyticsAttribute(FWideString(u"LobbyId"), Data.LobbyId));
    Out.Add(NumberAttribute(u"UnixTimestampInSec",
                            FWideString::Sprintf(u"%lld", static_cast<long long>(Data.UnixTimestampInSec))));
    Out.Add(NumberAttribute(u"CurrentLobbyMembers", FWideString::Sprintf(u"%u", Data.CurrentLobbyMembers)));
    Out.Add(FAnalyticsAttribute(FWideString(u"PermissionLevel"), Data.PermissionLevel));
}

void AddLobbyExitEventAttributes(TArray<FAnalyticsAttribute>& Out, const FLobbyExitEventData& Data)
{
    Out.Add(FAnalyticsAttribute(FWideString(u"LobbyId"), Data.LobbyId));
    Out.Add(NumberAttribute(u"TotalLobbyLifetimeInSec", FWideString::Sprintf(u"%u", Data.TotalLobbyLifetimeInSec)));
    Out.Add(NumberAttribute(u"CurrentLobbyMembers", FWideString::Sprintf(u"%u", Data.CurrentLobbyMembers)));
    Out.Add(FAnalyticsAttribute(FWideString(u"PermissionLevel"), Data.PermissionLevel));
    Out.Add(FAnalyticsAttribute(FWideString(u"OperationResult"), ResultCodeToWideString(Data.OperationResult)));
}

void RecordCreateLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyCreateEventData& Data)
{
    RecordLobbyEvent<FLobbyCreateAnalyticsEvent>(Platform, Data, &AddCreateLobbyEventAttributes);
}

void RecordJoinLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyJoinEventData& Data)
{
    RecordLobbyEvent<FLobbyJoinAnalyticsEvent>(Platform, Data, &AddJoinLobbyEventAttributes);
}

void RecordDestroyLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyExitEventData& Data)
{
    RecordLobbyEvent<FLobbyDestroyAnalyticsEvent>(Platform, Data, &AddLobbyExitEventAttributes);
}

void RecordLeaveLobbyEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, const FLobbyExitEventData& Data)
{
    RecordLobbyEvent<FLobbyLeaveAnalyticsEvent>(Platform, Data, &AddLobbyExitEventAttributes);
}
} // namespace Vell::Tarnwick
