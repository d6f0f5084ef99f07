/// \file The P2P signalling wire format: the eight message types, the envelope {"v","g","i","p"} and the payload
/// records with their compact JSON text. Pure functions: no state, no logging, any thread.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/P2P/P2PText.h"

class FJsonTextWriter;
class FJsonVariant;

namespace Vell::Tarnwick
{
enum class ESignalMessageType : int32
{
    RequestConnection = 0,
    LeaveConnection = 1,
    AcceptConnection = 2,
    ConnectionOffer = 3,
    ConnectionAnswer = 4,
    ConnectionCandidateAddresses = 5,
    ConnectionRenegotiate = 6,
    AcknowledgeMessages = 7,
};

// The type's wire text; empty for a number outside 0 to 7.
FWideString SignalMessageTypeToString(int32 Type);
// The number of a wire text (ASCII case ignored); unset for any other text.
TOptionalValue<int32> ParseSignalMessageType(const FWideString& Text);

// Both sides' P2P API range and envelope version.
constexpr uint32 SignalEnvelopeVersion = 3;
constexpr uint32 SignalPayloadVersion = 1;
constexpr uint32 LowestP2PApiVersion = 3;
constexpr uint32 HighestP2PApiVersion = 4;

struct FSignalMessageEnvelope
{
    uint32 Version = SignalEnvelopeVersion;
    FP2PSessionGuid SessionGuid;
    int64 MessageId = 0;
    // The payload's JSON text, written in place.
    FWideString Payload;
};

// {"v":3,"g":"<22>","i":<id>,"p":<payload>}; empty when the payload is not one JSON value's text.
FWideString WriteSignalEnvelope(const FSignalMessageEnvelope& Envelope);
// False unless the text is an object with "v" (unsigned 32-bit), "g" (a 22-character GUID text decoding to 16
// bytes, not all zero), "i" (signed 64-bit) and "p" (any value, kept as its JSON text).
bool ReadSignalEnvelope(const FWideString& Text, FSignalMessageEnvelope& Out);
// The URL-safe text back to 16 bytes; false unless it decodes to exactly 16.
bool ParseSessionGuid(const FWideString& Text, FP2PSessionGuid& Out);

// ---- Payload records --------------------------------------------------------------------------------------------

// request_connection. Written with both "m" and "a".
struct FP2PInvitationPayload
{
    uint32 Version = SignalPayloadVersion;
    TOptionalValue<uint32> MinApiVersion;
    TOptionalValue<uint32> MaxApiVersion;
    FWideString SocketName;
    int32 RouteId = 0;
};

// accept_connection.
struct FP2PAcceptancePayload
{
    uint32 Version = SignalPayloadVersion;
    TOptionalValue<uint32> MinApiVersion;
    TOptionalValue<uint32> MaxApiVersion;
    int32 RouteId = 0;
};

// leave_connection and connection_renegotiate.
struct FP2PVersionPayload
{
    uint32 Version = SignalPayloadVersion;
};

// connection_offer and connection_answer: "d" holds the description object's JSON text as a string.
struct FP2PDataPayload
{
    uint32 Version = SignalPayloadVersion;
    FWideString Data;
};

// connection_candidate_addresses: "c" is the candidate object written in place.
struct FP2PCandidateAddressesPayload
{
    uint32 Version = SignalPayloadVersion;
    FWideString Candidate;
};

// acknowledge_messages.
struct FP2PAcknowledgementPayload
{
    uint32 Version = SignalPayloadVersion;
    int64 HighestId = -1;
};

// One ICE candidate as signalled.
struct FP2PIceCandidate
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Candidate;
    FWideString SdpMid;
    int32 SdpMLineIndex = 0;
};

// A session description as signalled: {"type", "data"}.
struct FP2PSessionDescriptionText
{
    FWideString Type;
    FWideString Sdp;
};

// Member writers and readers: the writer puts the record's members into an open object; the reader takes them
// from a parsed value and fails on a missing key or a value of another JSON kind (unknown keys are ignored).
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PInvitationPayload& Payload);
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PAcceptancePayload& Payload);
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PVersionPayload& Payload);
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PDataPayload& Payload);
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PCandidateAddressesPayload& Payload);
void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PAcknowledgementPayload& Payload);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PInvitationPayload& Out);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PAcceptancePayload& Out);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PVersionPayload& Out);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PDataPayload& Out);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PCandidateAddressesPayload& Out);
bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PAcknowledgementPayload& Out);

// Replaces Out with the record's compact JSON text when the writing finishes a whole object; else Out stays.
template <typename RecordType> void WriteP2PPayloadText(const RecordType& Record, FWideString& Out);
// True when the text parses and the record's reader accepts it.
template <typename RecordType> bool ReadP2PPayloadText(const FWideString& Text, RecordType& Out);
// "v" alone (caseless key): a number converts, a boolean gives 0 or 1; other kinds and a missing "v" fail.
bool ReadP2PPayloadVersion(const FWideString& Text, uint32& Out);

// What a receiver accepts of a version range: both or neither of "m" and "a", "m" 3 or 4, "a" not below "m".
bool IsValidP2PApiRange(const TOptionalValue<uint32>& Min, const TOptionalValue<uint32>& Max);
// Payload version 1 or 2, a valid range, a route id 0 to 255 (and for the invitation a valid socket name).
bool IsValidInvitation(const FP2PInvitationPayload& Payload);
bool IsValidAcceptance(const FP2PAcceptancePayload& Payload);

// The candidate object {"candidate","sdpMid","sdpMLineIndex"} and back.
FWideString WriteIceCandidateJson(const FP2PIceCandidate& Candidate);
bool ReadIceCandidateJson(const FWideString& Text, FP2PIceCandidate& Out);
// The description object {"type","data"} and back; false for empty or unparsable text.
FWideString WriteSessionDescriptionJson(const FP2PSessionDescriptionText& Description);
bool ReadSessionDescription(const FWideString& Text, FP2PSessionDescriptionText& Out);

// The payload texts the peers send.
FWideString WriteInvitationPayload(const FP2PInvitationPayload& Payload);
FWideString WriteAcceptancePayload(const FP2PAcceptancePayload& Payload);
FWideString WriteVersionPayload(uint32 Version = SignalPayloadVersion);
FWideString WriteDataPayload(uint32 Version, const FWideString& Data);
FWideString WriteCandidateAddressesPayload(const FP2PIceCandidate& Candidate);
FWideString WriteAcknowledgementPayload(int64 HighestId);
} // namespace Vell::Tarnwick
