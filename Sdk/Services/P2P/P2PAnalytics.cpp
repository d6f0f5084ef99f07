/// \file The P2P event attributes, their recorders and the P2P usage counts.
#include "Sdk/Services/P2P/P2PAnalytics.h"

#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
FAnalyticsAttribute Literal(const char16_t* Name, FWideString&& Text)
{
    FAnalyticsAttribute Attribute(FWideString(Name), std::move(Text));
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

FAnalyticsAttribute Int64Literal(const char16_t* Name, int64 Value)
{
    return Literal(Name, FWideString::Sprintf(u"%lld", static_cast<long long>(Value)));
}

FAnalyticsAttribute BoolLiteral(const char16_t* Name, bool bValue)
{
    return Literal(Name, FWideString::FromBool(bValue));
}

FAnalyticsAttribute Text(const char16_t* Name, FWideString&& Value)
{
    return FAnalyticsAttribute(FWideString(Name), std::move(Value));
}
} // namespace

void FP2PUsageCollector::Reset()
{
    UniquePeers.Empty();
    UniqueSockets.Empty();
    BytesSent = 0;
    BytesReceived = 0;
    BytesDropped = 0;
}

FWideString NatTypeToAnalyticsText(int32 NatType)
{
    static const char16_t* const Names[] = {u"TAV_ENatType::Unknown", u"TAV_ENatType::Open", u"TAV_ENatType::Moderate",
                                            u"TAV_ENatType::Strict"};
    return NatType >= 0 && NatType < 4 ? FWideString(Names[NatType]) : FWideString();
}

FWideString CloseReasonToText(uint32 Reason)
{
    static const char16_t* const Names[] = {
        u"Unknown",        u"ClosedLocally", u"ClosedRemotely",   u"TimedOut",         u"TooManyConnections",
        u"InvalidMessage", nullptr,          u"ConnectionFailed", u"ConnectionClosed", u"NegotiationError",
        u"UnexpectedError"};
    return Reason < 11 && Names[Reason] != nullptr ? FWideString(Names[Reason]) : FWideString();
}

void WriteHeartbeatAttributes(TArray<FAnalyticsAttribute>& Out, uint32 UniquePeers, uint32 UniqueSessions,
                              int64 BytesSent, int64 BytesReceived)
{
    Out.Add(Literal(u"UniquePeersCount", FWideString::Sprintf(u"%d", int32(UniquePeers))));
    Out.Add(Literal(u"UniqueSessionsCount", FWideString::Sprintf(u"%d", int32(UniqueSessions))));
    Out.Add(Int64Literal(u"BytesSent", BytesSent));
    Out.Add(Int64Literal(u"BytesReceived", BytesReceived));
}

void WriteNatResultAttributes(TArray<FAnalyticsAttribute>& Out, int32 RequestStatus,
                              const TOptionalValue<int32>& NatType)
{
    Out.Add(Literal(u"RequestStatus", FWideString::Sprintf(u"%d", RequestStatus)));
    Out.Add(Text(u"NatType", NatTypeToAnalyticsText(NatType.IsSet() ? NatType.GetValue() : TAV_NAT_Unknown)));
}

void WriteConnectionStartedAttributes(TArray<FAnalyticsAttribute>& Out, const TAV_P2P_SocketId& SocketId,
                                      const FP2PSessionGuid& SessionGuid)
{
    Out.Add(Text(u"SocketId", SocketIdToString(SocketId)));
    Out.Add(Text(u"SessionGuid", SessionGuidToString(SessionGuid)));
}

void WriteSignalingCompleteAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PSessionGuid& SessionGuid,
                                      bool bWasSuccessful, double SignalingStartTime, double Now)
{
    Out.Add(Text(u"SessionGuid", SessionGuidToString(SessionGuid)));
    Out.Add(BoolLiteral(u"WasSuccessful", bWasSuccessful));
    Out.Add(FAnalyticsAttribute(FWideString(u"SignalingTimeSeconds"), Now - SignalingStartTime));
}

void WriteConnectingCompleteAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PConnectingCompleteData& Data,
                                       double Now)
{
    Out.Add(Text(u"SessionGuid", SessionGuidToString(Data.SessionGuid)));
    Out.Add(BoolLiteral(u"WasSuccessful", Data.bWasSuccessful));
    Out.Add(Literal(u"LocalIceCandidateCount", FWideString::Sprintf(u"%d", Data.LocalIceCandidateCount)));
    Out.Add(Literal(u"RemoteIceCandidateCount", FWideString::Sprintf(u"%d", Data.RemoteIceCandidateCount)));
    Out.Add(FAnalyticsAttribute(FWideString(u"SignalingTimeSeconds"), Now - Data.SignalingStartTime));
    if (Data.ConnectionStartTime.IsSet())
        Out.Add(FAnalyticsAttribute(FWideString(u"ConnectionTimeSeconds"), Now - Data.ConnectionStartTime.GetValue()));
    if (Data.RelayIPAddress.IsSet())
        Out.Add(Text(u"RelayIPAddress", FWideString(Data.RelayIPAddress.GetValue())));
}

void WriteConnectionEndAttributes(TArray<FAnalyticsAttribute>& Out, const FP2PSessionGuid& SessionGuid,
                                  uint32 CloseReason, double SessionStartTime, int64 BytesSent, int64 BytesReceived,
                                  double Now)
{
    Out.Add(Text(u"SessionGuid", SessionGuidToString(SessionGuid)));
    Out.Add(Text(u"Reason", CloseReasonToText(CloseReason)));
    Out.Add(FAnalyticsAttribute(FWideString(u"SessionDurationSeconds"), Now - SessionStartTime));
    Out.Add(Int64Literal(u"BytesSent", BytesSent));
    Out.Add(Int64Literal(u"BytesReceived", BytesReceived));
}

void RecordP2PHeartbeat(const TSharedPointer<FVaveRazidPlatform>& Platform, uint32 UniquePeers, uint32 UniqueSessions,
                        int64 BytesSent, int64 BytesReceived)
{
    SendNamedEvent<FP2PHeartbeatEvent>(
        Platform, [&](TArray<FAnalyticsAttribute>& Out)
        { WriteHeartbeatAttributes(Out, UniquePeers, UniqueSessions, BytesSent, BytesReceived); });
}

void RecordP2PNatResult(const TSharedPointer<FVaveRazidPlatform>& Platform, int32 RequestStatus,
                        const TOptionalValue<int32>& NatType)
{
    SendNamedEvent<FP2PNatResultEvent>(Platform, [&](TArray<FAnalyticsAttribute>& Out)
                                       { WriteNatResultAttributes(Out, RequestStatus, NatType); });
}

void RecordP2PConnectionStarted(const TSharedPointer<FVaveRazidPlatform>& Platform, const TAV_P2P_SocketId& SocketId,
                                const FP2PSessionGuid& SessionGuid)
{
    SendNamedEvent<FP2PConnectionStartedEvent>(Platform, [&](TArray<FAnalyticsAttribute>& Out)
                                               { WriteConnectionStartedAttributes(Out, SocketId, SessionGuid); });
}

void RecordP2PSignalingComplete(const TSharedPointer<FVaveRazidPlatform>& Platform, const FP2PSessionGuid& SessionGuid,
                                bool bWasSuccessful, double SignalingStartTime)
{
    SendNamedEvent<FP2PSignalingCompleteEvent>(Platform,
                                               [&](TArray<FAnalyticsAttribute>& Out)
                                               {
                                                   WriteSignalingCompleteAttributes(Out, SessionGuid, bWasSuccessful,
                                                                                    SignalingStartTime,
                                                                                    FPlatformClockSeam::Seconds());
                                               });
}

void RecordP2PConnectingComplete(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                 const FP2PConnectingCompleteData& Data)
{
    SendNamedEvent<FP2PConnectingCompleteEvent>(
        Platform, [&](TArray<FAnalyticsAttribute>& Out)
        { WriteConnectingCompleteAttributes(Out, Data, FPlatformClockSeam::Seconds()); });
}

void RecordP2PConnectionEnd(const TSharedPointer<FVaveRazidPlatform>& Platform, const FP2PSessionGuid& SessionGuid,
                            uint32 CloseReason, double SessionStartTime, int64 BytesSent, int64 BytesReceived)
{
    SendNamedEvent<FP2PConnectionEndEvent>(Platform,
                                           [&](TArray<FAnalyticsAttribute>& Out)
                                           {
                                               WriteConnectionEndAttributes(Out, SessionGuid, CloseReason,
                                                                            SessionStartTime, BytesSent, BytesReceived,
                                                                            FPlatformClockSeam::Seconds());
                                           });
}

void RecordP2PUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName, EUsageOutcome Outcome)
{
    RecordApiUsage<FP2PUsageMetrics>(Platform, FWideString(u"P2PClient"), FWideString(ApiName), Outcome);
}

void RecordP2PUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName, EUsageOutcome Outcome)
{
    RecordApiUsageIfAlive<FP2PUsageMetrics>(Platform, FWideString(u"P2PClient"), FWideString(ApiName), Outcome);
}

void RecordP2PUsageResult(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName,
                          TAV_EResult Result)
{
    RecordApiResultUsage<FP2PUsageMetrics>(Platform, FWideString(u"P2PClient"), FWideString(ApiName), Result);
}
} // namespace Vell::Tarnwick
