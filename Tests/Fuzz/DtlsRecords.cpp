/// \file Fuzzes DTLS records as the WebRTC layer reads them: two of our transports shake hands in memory while the
/// input replaces, corrupts, cuts, drops or adds the datagrams between them, then sends the rest to either side as it
/// is. No crash or leak whatever arrives; a side connected only with a checked peer, and keys only once connected.
#include "LibRtc/WebRtc/DtlsTransport.h"

#include "FuzzInput.h"

#include <deque>
#include <memory>
#include <vector>

using namespace LibRtc;

namespace
{
struct FFuzzSink : IDtlsSink
{
    std::deque<std::vector<uint8_t>> Outgoing;
    bool bConnected = false;
    void SendDtlsDatagram(const uint8_t* Data, size_t Size) override
    {
        if (Outgoing.size() < 64)
            Outgoing.emplace_back(Data, Data + Size);
    }
    void OnDtlsConnected() override { bConnected = true; }
    void OnDtlsData(const uint8_t* Data, size_t Size) override { TavFuzz::Check(Data != nullptr || Size == 0); }
    void OnDtlsClosed() override {}
    void OnDtlsFailed(const char*) override {}
    void ScheduleDtlsTimer(uint32_t) override {}
};

// Made once: key generation would cost more than every input.
const std::shared_ptr<FRtcCertificate>& ClientCertificate()
{
    static const std::shared_ptr<FRtcCertificate> Made = FRtcCertificate::Generate();
    return Made;
}
const std::shared_ptr<FRtcCertificate>& ServerCertificate()
{
    static const std::shared_ptr<FRtcCertificate> Made = FRtcCertificate::Generate();
    return Made;
}

// What the input does with a datagram on its way: 0 passes it, 1 replaces it, 2 flips bits in it from an offset,
// 3 cuts it, 4 drops it; bit 3 also delivers the chunk itself first.
void Alter(TavFuzz::FInput& In, std::vector<uint8_t>& Datagram, FDtlsTransport& To, bool& bDrop)
{
    const uint8_t Op = In.Byte();
    std::vector<uint8_t> Given = (Op & 7) == 0 ? std::vector<uint8_t>() : In.Chunk();
    if (Op & 8)
        To.HandleDatagram(Given.data(), Given.size());
    switch (Op & 7)
    {
    case 1:
        Datagram = Given;
        break;
    case 2:
        if (!Given.empty() && !Datagram.empty())
        {
            for (size_t At = 1; At < Given.size(); ++At)
                Datagram[(Given[0] + At - 1) % Datagram.size()] ^= Given[At];
        }
        break;
    case 3:
        if (!Given.empty())
            Datagram.resize(Datagram.size() * Given[0] / 256);
        break;
    case 4:
        bDrop = true;
        break;
    default:
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TavFuzz::FInput In{Data, Size};
    const uint8_t Flags = In.Byte();
    FFuzzSink ClientSink;
    FFuzzSink ServerSink;
    FDtlsTransport Client(ClientSink, ClientCertificate());
    FDtlsTransport Server(ServerSink, ServerCertificate());
    // Bit 0: the client expects another fingerprint than the server's, so the handshake must not connect.
    const FRtcString Expected =
        (Flags & 1) ? ClientCertificate()->GetFingerprint() : ServerCertificate()->GetFingerprint();
    if (!Server.Start(false, ClientCertificate()->GetFingerprint(), (Flags & 2) != 0) ||
        !Client.Start(true, Expected, (Flags & 4) != 0))
        return 0;
    for (int Step = 0; Step < 40 && (!ClientSink.Outgoing.empty() || !ServerSink.Outgoing.empty()); ++Step)
    {
        for (FFuzzSink* From : {&ClientSink, &ServerSink})
        {
            FDtlsTransport& To = From == &ClientSink ? Server : Client;
            while (!From->Outgoing.empty())
            {
                std::vector<uint8_t> Datagram = std::move(From->Outgoing.front());
                From->Outgoing.pop_front();
                bool bDrop = false;
                Alter(In, Datagram, To, bDrop);
                if (!bDrop)
                    To.HandleDatagram(Datagram.data(), Datagram.size());
            }
        }
        if (Step % 8 == 7)
        {
            Client.OnTimer();
            Server.OnTimer();
        }
    }
    if (Flags & 1)
        TavFuzz::Check(!ClientSink.bConnected);
    TavFuzz::Check(Client.IsConnected() == ClientSink.bConnected && Server.IsConnected() == ServerSink.bConnected);
    FDtlsSrtpKeys Keys;
    if (Client.ExportSrtpKeys(Keys))
        TavFuzz::Check(ClientSink.bConnected && Keys.KeySize > 0);
    Keys.Wipe();
    // Whatever is left goes to either side as a record after the handshake, and a little application data back.
    while (In.Size > 0)
    {
        FDtlsTransport& To = In.Byte() & 1 ? Client : Server;
        const std::vector<uint8_t> Datagram = In.Chunk();
        To.HandleDatagram(Datagram.data(), Datagram.size());
    }
    if (Client.IsConnected())
        Client.Send(Data, Size < 1000 ? Size : 1000);
    Client.Close();
    Server.Close();
    return 0;
}
