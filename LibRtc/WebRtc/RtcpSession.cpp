/// \file FRtcpSession: the reports written each interval and those read.
#include "LibRtc/WebRtc/RtcpSession.h"

#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/RtcpPacket.h"
#include "LibRtc/WebRtc/RtpStatistics.h"

#include <algorithm>

namespace LibRtc
{
namespace
{
// Well under an MTU: an SR with 31 blocks and the SDES fits.
constexpr size_t MaxReportBytes = 1200;
// Blocks one packet can hold (5 bits of count).
constexpr uint8_t MaxBlocks = 31;
} // namespace

// Replaces both lists and the mode under the lock, so MakeReports and HandleRtcp see either the
// old set or the new one, never a mix. The session shares ownership of the streams until the next
// call.
void FRtcpSession::SetStreams(TRtcVector<std::shared_ptr<FAudioSendStream>> InSend,
                              TRtcVector<std::shared_ptr<FAudioReceiveStream>> InReceive, bool bInReducedSize)
{
    std::lock_guard<std::mutex> Guard(Lock);
    Send = std::move(InSend);
    Receive = std::move(InReceive);
    bReducedSize = bInReducedSize;
}

// Gathers the receive blocks first, then builds one datagram for each send stream that has a
// report. Without any sender report, the blocks go out in a receiver report; without blocks
// either, the result is empty.
TRtcVector<FRtcBytes> FRtcpSession::MakeReports(uint64_t NtpTime, int64_t NowUs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    TRtcVector<FRtcBytes> Datagrams;
    FRtcpReportBlock Blocks[MaxBlocks];
    uint8_t BlockCount = 0;
    for (const std::shared_ptr<FAudioReceiveStream>& Stream : Receive)
    {
        // BlockCount moves on only when a block was made, so a stream with nothing to report
        // leaves its slot to the next one. Streams beyond the 31st block are left out.
        if (BlockCount < MaxBlocks &&
            Stream->GetStatistics().MakeReportBlock(Stream->GetSsrc(), NowUs, Blocks[BlockCount]))
            ++BlockCount;
    }
    const auto Finish = [&](FRtcpWriter& Writer, uint32_t Ssrc, FRtcBytes& Datagram)
    {
        // A compound packet names its source (RFC 3550 6.1); a reduced-size one goes alone (RFC 5506).
        if (!bReducedSize)
            Writer.SdesCname(Ssrc, Cname.data(), uint8_t(std::min<size_t>(Cname.size(), 255)));
        if (Writer.Failed())
            return;
        // The buffer starts at MaxReportBytes and is cut to what was written. The writer still
        // points into it and must not be used after this.
        Datagram.resize(Writer.Size());
        Datagrams.push_back(std::move(Datagram));
    };
    bool bBlocksSent = false;
    for (const std::shared_ptr<FAudioSendStream>& Stream : Send)
    {
        FRtcpSenderReport Report;
        if (!Stream->GetStatistics().MakeSenderReport(Stream->GetSsrc(), NtpTime, NowUs, Report))
            continue;
        // Blocks go into the first report actually made, which need not belong to the first stream
        // in the list.
        if (!bBlocksSent)
        {
            std::copy(Blocks, Blocks + BlockCount, Report.Blocks);
            Report.BlockCount = BlockCount;
            bBlocksSent = true;
        }
        FRtcBytes Datagram(MaxReportBytes);
        FRtcpWriter Writer(Datagram.data(), Datagram.size());
        Writer.SenderReport(Report);
        Finish(Writer, Report.Ssrc, Datagram);
    }
    // bBlocksSent is still false only if no send stream produced a report.
    if (!bBlocksSent && BlockCount > 0)
    {
        FRtcpReceiverReport Report;
        Report.Ssrc = ReceiverSsrc;
        std::copy(Blocks, Blocks + BlockCount, Report.Blocks);
        Report.BlockCount = BlockCount;
        FRtcBytes Datagram(MaxReportBytes);
        FRtcpWriter Writer(Datagram.data(), Datagram.size());
        Writer.ReceiverReport(Report);
        Finish(Writer, ReceiverSsrc, Datagram);
    }
    return Datagrams;
}

void FRtcpSession::OnRtcpPacket(const uint8_t* Data, size_t Size)
{
    HandleRtcp(Data, Size, MonotonicUs());
}

// The caller must hold Lock, which is not recursive. Blocks about an SSRC that is not in Send have
// no effect.
void FRtcpSession::ReportBlock(const FRtcpReportBlock& Block, int64_t NowUs)
{
    for (const std::shared_ptr<FAudioSendStream>& Stream : Send)
    {
        if (Stream->GetSsrc() == Block.Ssrc)
        {
            Stream->GetStatistics().OnReportBlock(Block, NowUs);
            Stream->OnReportedLoss(Block.FractionLost);
        }
    }
}

void FRtcpSession::HandleRtcp(const uint8_t* Data, size_t Size, int64_t NowUs)
{
    // A compound that fails its checks anywhere is dropped whole (RFC 3550 A.2).
    FRtcpHeader Header;
    // This first pass only validates, so that no statistics change before the last packet has been
    // checked. It touches no shared state and runs without the lock.
    FRtcpReader Check(Data, Size);
    while (Check.Next(Header))
        continue;
    if (Check.IsMalformed())
        return;
    std::lock_guard<std::mutex> Guard(Lock);
    FRtcpReader Reader(Data, Size);
    while (Reader.Next(Header))
    {
        if (Header.Type == RtcpType::SenderReport)
        {
            FRtcpSenderReport Report;
            // A body that does not match its header skips this packet only; the rest of the
            // compound is still handled.
            if (!ReadSenderReport(Header, Report))
                continue;
            for (const std::shared_ptr<FAudioReceiveStream>& Stream : Receive)
            {
                if (Stream->GetSsrc() == Report.Ssrc)
                    Stream->GetStatistics().OnSenderReport(Report.NtpTime, NowUs);
            }
            // A peer that also sends media puts its blocks about our streams in its sender report,
            // so they are handled just like those of a receiver report.
            for (uint8_t I = 0; I < Report.BlockCount; ++I)
                ReportBlock(Report.Blocks[I], NowUs);
        }
        else if (Header.Type == RtcpType::ReceiverReport)
        {
            FRtcpReceiverReport Report;
            if (!ReadReceiverReport(Header, Report))
                continue;
            for (uint8_t I = 0; I < Report.BlockCount; ++I)
                ReportBlock(Report.Blocks[I], NowUs);
        }
    }
}
} // namespace LibRtc
