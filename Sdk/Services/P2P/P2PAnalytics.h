/// \file The P2P analytics events (their classes, attribute writers and recorders), the usage collector behind
/// the minute's heartbeat, and the usage counts of the P2P functions.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/P2P/P2PText.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The P2P event objects: one class (and so one table entry) each, recorded on the first analytics route only.
template <typename KindTag> class TP2PEvent : public FAnalyticsEventComponent
{
public:
    TP2PEvent(const char16_t* Name, int32 Count) : FAnalyticsEventComponent(Name, Count) {}
    bool SendsToAllRoutes() const override { return false; }
};
#define TAV_P2P_EVENT(ClassName, EventName, Count)                                                                     \
    class ClassName final : public TP2PEvent<ClassName>                                                                \
    {                                                                                                                  \
    public:                                                                                                            \
        ClassName() : TP2PEvent<ClassName>(EventName, Count) {}                                                        \
    }
TAV_P2P_EVENT(FP2PHeartbeatEvent, u"Heartbeat", 4);
TAV_P2P_EVENT(FP2PConnectionStartedEvent, u"ConnectionStarted", 2);
TAV_P2P_EVENT(FP2PNatResultEvent, u"NatResult", 2);
TAV_P2P_EVENT(FP2PSignalingCompleteEvent, u"ConnectionSignalingComplete", 3);
TAV_P2P_EVENT(FP2PConnectingCompleteEvent, u"ConnectionConnectingComplete", 6);
TAV_P2P_EVENT(FP2PConnectionEndEvent, u"ConnectionEnd", 5);
#undef TAV_P2P_EVENT

// The P2P component's own "UsageMetric" counters.
using FP2PUsageMetrics = TUsageMetrics<struct FP2PUsageKind>;

using FSocketIdSet = THashSet<TAV_P2P_SocketId, TSetKeyFuncs<TAV_P2P_SocketId, FSocketIdHashTraits>>;

// What happened since the last heartbeat: remote users of peers that went away, sockets seen and payload bytes.
// Game thread only; plain counts.
struct FP2PUsageCollector
{
    THashSet<TAV_ProductUserId> UniquePeers;
    FSocketIdSet UniqueSockets;
    int64 BytesSent = 0;
    int64 BytesReceived = 0;
    int64 BytesDropped = 0;

    // Empties both sets, giving back their memory, and zeroes the three counts.
    void Reset();
};

// The payloads of the connection events.
struct FP2PConnectingCompleteData
{
    FP2PSessionGuid SessionGuid;
    bool bWasSuccessful = false;
    int32 LocalIceCandidateCount = 0;
    int32 RemoteIceCandidateCount = 0;
    double SignalingStartTime = 0.0;
    TOptionalValue<double> ConnectionStartTime;
    TOptionalValue<FWideString> RelayIPAddress;
};

// The attribute writers, in the events' order; times are Now minus the stored start, in seconds.
void WriteHeartbeatAttributes(TArray<FAnalyticsAttribute>& Out, uint32 UniquePeers, uint32 UniqueSessions,
                              int64 BytesSent, int64 BytesReceived);
void WriteNatResultAttributes(TArray<FAnalyticsAttribute>& Out, int32 RequestStatus,
                              const TOptionalValue<int32>& NatType);
void WriteConnectionStartedAttributes(TArray<FAnalyticsAttribute>& Out, const TAV_P2P_SocketId& SocketId,
                                      const FP2PSessionGuid& SessionGuid);
void WriteSignalingCompleteAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PSessionGuid& SessionGuid,
                                      bool bWasSuccessful, double SignalingStartTime, double Now);
void WriteConnectingCompleteAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PConnectingCompleteData& Data,
                                       double Now);
void WriteConnectionEndAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PSessionGuid& SessionGuid,
                                  uint32 CloseReason, double SessionStartTime, int64 BytesSent, int64 BytesReceived,
                                  double Now);

// "TAV_ENatType::..." for 0 to 3, empty otherwise.
FWideString NatTypeToAnalyticsText(int32 NatType);
// The close reason's log name; empty for 6 and above 10.
FWideString CloseReasonToText(uint32 Reason);

// The recorders: nothing without platform or analytics client, while category 0 is refused or the event's name is
// switched off. Times are read from the platform's monotonic clock. Game thread.
void RecordP2PHeartbeat(const TSharedPointer<FVaveRazidPlatform>& Platform, uint32 UniquePeers, uint32 UniqueSessions,
                        int64 BytesSent, int64 BytesReceived);
void RecordP2PNatResult(const TSharedPointer<FVaveRazidPlatform>& Platform, int32 RequestStatus,
                        const TOptionalValue<int32>& NatType);
void RecordP2PConnectionStarted(const TSharedPointer<FVaveRazidPlatform>& Platform, const TAV_P2P_SocketId& SocketId,
                                const FP2PSessionGuid& SessionGuid);
void RecordP2PSignalingComplete(const TSharedPointer<FVaveRazidPlatform>& Platform, const FP2PSessionGuid& SessionGuid,
                                bool bWasSuccessful, double SignalingStartTime);
void RecordP2PConnectingComplete(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                 const FP2PConnectingCompleteData& Data);
void RecordP2PConnectionEnd(const TSharedPointer<FVaveRazidPlatform>& Platform, const FP2PSessionGuid& SessionGuid,
                            uint32 CloseReason, double SessionStartTime, int64 BytesSent, int64 BytesReceived);

// One call of ApiName ("TAV_P2P_SendPacket") under "P2PClient": with an explicit outcome class, or with the
// outcome of its result code (1020 and 1060 count nothing).
void RecordP2PUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName, EUsageOutcome Outcome);
void RecordP2PUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName, EUsageOutcome Outcome);
void RecordP2PUsageResult(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName,
                          TAV_EResult Result);
} // namespace Vell::Tarnwick
