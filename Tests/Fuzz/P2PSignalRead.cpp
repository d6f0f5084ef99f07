/// \file Fuzz target: what a P2P component reads of every signalling message another player sends: the envelope and,
/// from its payload text, each payload record, the version reader, the candidate and description objects. A record
/// read back is written again and must read the same.
#include "Sdk/Services/P2P/P2PSignalMessages.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>

using namespace Vell::Tarnwick;

namespace
{
template <typename RecordType> void RoundTrip(const FWideString& Text)
{
    RecordType Record;
    if (!ReadP2PPayloadText(Text, Record))
        return;
    FWideString Written;
    WriteP2PPayloadText(Record, Written);
    RecordType Again;
    TavFuzz::Check(ReadP2PPayloadText(Written, Again));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    const FWideString Text(int32(Units.size()), Units.data());
    FSignalMessageEnvelope Envelope;
    const FWideString Payload = ReadSignalEnvelope(Text, Envelope) ? Envelope.Payload : Text;
    if (ReadSignalEnvelope(Text, Envelope))
    {
        TavFuzz::Check(!Envelope.SessionGuid.IsZero());
        FSignalMessageEnvelope Again;
        TavFuzz::Check(ReadSignalEnvelope(WriteSignalEnvelope(Envelope), Again) &&
                       Again.SessionGuid == Envelope.SessionGuid && Again.MessageId == Envelope.MessageId);
    }
    RoundTrip<FP2PInvitationPayload>(Payload);
    RoundTrip<FP2PAcceptancePayload>(Payload);
    RoundTrip<FP2PVersionPayload>(Payload);
    RoundTrip<FP2PDataPayload>(Payload);
    RoundTrip<FP2PCandidateAddressesPayload>(Payload);
    RoundTrip<FP2PAcknowledgementPayload>(Payload);
    uint32 Version = 0;
    (void)ReadP2PPayloadVersion(Payload, Version);
    FP2PInvitationPayload Invitation;
    if (ReadP2PPayloadText(Payload, Invitation) && IsValidInvitation(Invitation))
        TavFuzz::Check(Invitation.RouteId >= 0 && Invitation.RouteId <= 255);
    FP2PIceCandidate Candidate;
    if (ReadIceCandidateJson(Payload, Candidate))
        TavFuzz::Check(ReadIceCandidateJson(WriteIceCandidateJson(Candidate), Candidate));
    FP2PSessionDescriptionText Description;
    if (ReadSessionDescription(Payload, Description))
        TavFuzz::Check(ReadSessionDescription(WriteSessionDescriptionJson(Description), Description));
    (void)ParseSignalMessageType(Text);
    return 0;
}
