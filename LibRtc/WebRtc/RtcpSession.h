/// \file FRtcpSession: a connection's RTCP. Each second every sending SSRC sends a sender report (the first one
/// carrying a block for every received SSRC), or, when nothing is sent, one receiver report does; compound with
/// the CNAME, or each packet alone when both sides said rtcp-rsize. Received sender reports and report blocks go
/// to the streams' statistics, and a block's fraction lost to the sender's encoder.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"
#include "LibRtc/WebRtc/RtcpPacket.h"
#include "LibRtc/WebRtc/RtpRouter.h"

#include <memory>
#include <mutex>

namespace LibRtc
{
class FAudioSendStream;
class FAudioReceiveStream;

class FRtcpSession final : public FRtpPacketSink
{
public:
    static constexpr uint32_t IntervalMs = 1000;

    FRtcpSession(FRtcString InCname, uint32_t InReceiverSsrc) : Cname(std::move(InCname)), ReceiverSsrc(InReceiverSsrc)
    {
    }

    // Any thread: the streams running now.
    void SetStreams(TRtcVector<std::shared_ptr<FAudioSendStream>> InSend,
                    TRtcVector<std::shared_ptr<FAudioReceiveStream>> InReceive, bool bInReducedSize);
    // This interval's datagrams, plain (the transport protects them); none while no stream runs or has data.
    TRtcVector<FRtcBytes> MakeReports(uint64_t NtpTime, int64_t NowUs);

    // Network thread, from the router.
    void OnRtpPacket(const FRtpPacket&, int64_t) override {}
    void OnRtcpPacket(const uint8_t* Data, size_t Size) override;
    // The same, at a given time (tests).
    void HandleRtcp(const uint8_t* Data, size_t Size, int64_t NowUs);

private:
    void ReportBlock(const FRtcpReportBlock& Block, int64_t NowUs);

    FRtcString Cname;
    uint32_t ReceiverSsrc;
    std::mutex Lock;
    TRtcVector<std::shared_ptr<FAudioSendStream>> Send;
    TRtcVector<std::shared_ptr<FAudioReceiveStream>> Receive;
    bool bReducedSize = false;
};
} // namespace LibRtc
