/// \file The P2P signalling envelope and payload texts.
#include "Sdk/Services/P2P/P2PSignalMessages.h"

#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Text/Base64.h"

#include <cmath>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
const char16_t* const TypeTexts[] = {
    u"com.vaverazid.p2p.request_connection",     u"com.vaverazid.p2p.leave_connection",
    u"com.vaverazid.p2p.accept_connection",      u"com.vaverazid.p2p.connection_offer",
    u"com.vaverazid.p2p.connection_answer",      u"com.vaverazid.p2p.connection_candidate_addresses",
    u"com.vaverazid.p2p.connection_renegotiate", u"com.vaverazid.p2p.acknowledge_messages",
};

void Key(FJsonTextWriter& Writer, const char16_t* Name)
{
    Writer.WriteKey(Name, int32(std::char_traits<char16_t>::length(Name)));
}

void WriteString(FJsonTextWriter& Writer, const char16_t* Name, const FWideString& Value)
{
    Key(Writer, Name);
    Writer.WriteString(*Value, Value.Len());
}

// "m"/"a": absent or null leaves it unset; a number must read as unsigned 32-bit; any other kind fails.
bool ReadOptionalUInt32(const FJsonVariant& Object, const char16_t* Name, TOptionalValue<uint32>& Out)
{
    Out.Reset();
    const FJsonVariant& Value = Object.GetMember(Name);
    if (Value.IsNull())
        return true;
    uint32 Number = 0;
    if (!Value.GetNumber() || !Value.TryGetUInt32(Number))
        return false;
    Out = Number;
    return true;
}

bool ReadUInt32(const FJsonVariant& Object, const char16_t* Name, uint32& Out)
{
    const FJsonVariant& Value = Object.GetMember(Name);
    return Value.GetNumber() && Value.TryGetUInt32(Out);
}

bool ReadInt32(const FJsonVariant& Object, const char16_t* Name, int32& Out)
{
    const FJsonVariant& Value = Object.GetMember(Name);
    return Value.GetNumber() && Value.TryGetInt32(Out);
}

bool ReadInt64(const FJsonVariant& Object, const char16_t* Name, int64& Out)
{
    const FJsonVariant& Value = Object.GetMember(Name);
    return Value.GetNumber() && Value.TryGetInt64(Out);
}

bool ReadString(const FJsonVariant& Object, const char16_t* Name, FWideString& Out)
{
    return Object.GetMember(Name).TryGetString(Out);
}

void WriteRange(FJsonTextWriter& Writer, const TOptionalValue<uint32>& Min, const TOptionalValue<uint32>& Max)
{
    if (Min.IsSet())
    {
        Key(Writer, u"m");
        Writer.WriteUInt32(Min.GetValue());
    }
    if (Max.IsSet())
    {
        Key(Writer, u"a");
        Writer.WriteUInt32(Max.GetValue());
    }
}

bool ParseObject(const FWideString& Text, FJsonVariant& Out)
{
    return Text.Len() > 0 && FJsonVariant::ParseWideText(Text, Out) && Out.IsObject();
}
} // namespace

FWideString SignalMessageTypeToString(int32 Type)
{
    return Type >= 0 && Type < 8 ? FWideString(TypeTexts[Type]) : FWideString();
}

TOptionalValue<int32> ParseSignalMessageType(const FWideString& Text)
{
    for (int32 Type = 0; Type < 8; ++Type)
    {
        if (Text.EqualsIgnoreCase(TypeTexts[Type]))
            return TOptionalValue<int32>(Type);
    }
    return TOptionalValue<int32>();
}

bool ParseSessionGuid(const FWideString& Text, FP2PSessionGuid& Out)
{
    // 22 units of URL-safe Base64 carry exactly 16 bytes; anything else cannot.
    if (Text.Len() != 22 || FBase64Codec::GetDecodedSize(Text) != 16)
        return false;
    uint8 Bytes[16] = {};
    if (!FBase64Codec::Decode(*Text, Text.Len(), Bytes, true))
        return false;
    std::memcpy(Out.Words, Bytes, sizeof(Bytes));
    return true;
}

FWideString WriteSignalEnvelope(const FSignalMessageEnvelope& Envelope)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    Key(Writer, u"v");
    Writer.WriteUInt32(Envelope.Version);
    WriteString(Writer, u"g", SessionGuidToString(Envelope.SessionGuid));
    Key(Writer, u"i");
    Writer.WriteInt64(Envelope.MessageId);
    const FWideString PayloadKey(u"p");
    Writer.WriteRawValue(&PayloadKey, Envelope.Payload);
    Writer.EndObject();
    return Envelope.Payload.IsEmpty() || !Writer.IsComplete() ? FWideString() : Writer.TakeText();
}

bool ReadSignalEnvelope(const FWideString& Text, FSignalMessageEnvelope& Out)
{
    FJsonVariant Root;
    if (!ParseObject(Text, Root))
        return false;
    FSignalMessageEnvelope Read;
    FWideString Guid;
    const FJsonVariant* Payload = Root.FindMember(FWideString(u"p"));
    if (!ReadUInt32(Root, u"v", Read.Version) || !ReadString(Root, u"g", Guid) ||
        !ReadInt64(Root, u"i", Read.MessageId) || Payload == nullptr)
        return false;
    // A GUID that does not decode, or decodes to none, names no session: the envelope is not valid.
    if (!ParseSessionGuid(Guid, Read.SessionGuid) || Read.SessionGuid.IsZero())
        return false;
    Read.Payload = Payload->ToJsonText();
    Out = std::move(Read);
    return true;
}

// ---- Members ----------------------------------------------------------------------------------------------------

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PInvitationPayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
    WriteRange(Writer, Payload.MinApiVersion, Payload.MaxApiVersion);
    WriteString(Writer, u"s", Payload.SocketName);
    Key(Writer, u"r");
    Writer.WriteInt32(Payload.RouteId);
}

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PAcceptancePayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
    WriteRange(Writer, Payload.MinApiVersion, Payload.MaxApiVersion);
    Key(Writer, u"r");
    Writer.WriteInt32(Payload.RouteId);
}

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PVersionPayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
}

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PDataPayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
    WriteString(Writer, u"d", Payload.Data);
}

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PCandidateAddressesPayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
    const FWideString CandidateKey(u"c");
    Writer.WriteRawValue(&CandidateKey, Payload.Candidate);
}

void WriteP2PPayloadMembers(FJsonTextWriter& Writer, const FP2PAcknowledgementPayload& Payload)
{
    Key(Writer, u"v");
    Writer.WriteUInt32(Payload.Version);
    Key(Writer, u"i");
    Writer.WriteInt64(Payload.HighestId);
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PInvitationPayload& Out)
{
    FP2PInvitationPayload Read;
    if (!Value.IsObject() || !ReadUInt32(Value, u"v", Read.Version) ||
        !ReadOptionalUInt32(Value, u"m", Read.MinApiVersion) || !ReadOptionalUInt32(Value, u"a", Read.MaxApiVersion) ||
        !ReadString(Value, u"s", Read.SocketName) || !ReadInt32(Value, u"r", Read.RouteId))
        return false;
    Out = std::move(Read);
    return true;
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PAcceptancePayload& Out)
{
    FP2PAcceptancePayload Read;
    if (!Value.IsObject() || !ReadUInt32(Value, u"v", Read.Version) ||
        !ReadOptionalUInt32(Value, u"m", Read.MinApiVersion) || !ReadOptionalUInt32(Value, u"a", Read.MaxApiVersion) ||
        !ReadInt32(Value, u"r", Read.RouteId))
        return false;
    Out = std::move(Read);
    return true;
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PVersionPayload& Out)
{
    return Value.IsObject() && ReadUInt32(Value, u"v", Out.Version);
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PDataPayload& Out)
{
    FP2PDataPayload Read;
    if (!Value.IsObject() || !ReadUInt32(Value, u"v", Read.Version) || !ReadString(Value, u"d", Read.Data))
        return false;
    Out = std::move(Read);
    return true;
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PCandidateAddressesPayload& Out)
{
    FP2PCandidateAddressesPayload Read;
    const FJsonVariant& Candidate = Value.GetMember(u"c");
    if (!Value.IsObject() || !ReadUInt32(Value, u"v", Read.Version) || !Candidate.IsObject())
        return false;
    Read.Candidate = Candidate.ToJsonText();
    Out = std::move(Read);
    return true;
}

bool ReadP2PPayloadMembers(const FJsonVariant& Value, FP2PAcknowledgementPayload& Out)
{
    FP2PAcknowledgementPayload Read;
    if (!Value.IsObject() || !ReadUInt32(Value, u"v", Read.Version) || !ReadInt64(Value, u"i", Read.HighestId))
        return false;
    Out = Read;
    return true;
}

// ---- Texts ------------------------------------------------------------------------------------------------------

template <typename RecordType> void WriteP2PPayloadText(const RecordType& Record, FWideString& Out)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    WriteP2PPayloadMembers(Writer, Record);
    Writer.EndObject();
    if (Writer.GetDepth() == 1 && (Writer.IsComplete() || Writer.GetState() == FJsonTextWriter::StateTopLevel))
        Out = Writer.TakeText();
}

template <typename RecordType> bool ReadP2PPayloadText(const FWideString& Text, RecordType& Out)
{
    FJsonVariant Value;
    return Text.Len() > 0 && FJsonVariant::ParseWideText(Text, Value) && ReadP2PPayloadMembers(Value, Out);
}

#define TAV_P2P_PAYLOAD_RECORD(Type)                                                                                   \
    template void WriteP2PPayloadText<Type>(const Type&, FWideString&);                                                \
    template bool ReadP2PPayloadText<Type>(const FWideString&, Type&);
TAV_P2P_PAYLOAD_RECORD(FP2PInvitationPayload)
TAV_P2P_PAYLOAD_RECORD(FP2PAcceptancePayload)
TAV_P2P_PAYLOAD_RECORD(FP2PVersionPayload)
TAV_P2P_PAYLOAD_RECORD(FP2PDataPayload)
TAV_P2P_PAYLOAD_RECORD(FP2PCandidateAddressesPayload)
TAV_P2P_PAYLOAD_RECORD(FP2PAcknowledgementPayload)
#undef TAV_P2P_PAYLOAD_RECORD

bool ReadP2PPayloadVersion(const FWideString& Text, uint32& Out)
{
    FJsonVariant Value;
    if (!ParseObject(Text, Value))
        return false;
    const FJsonVariant& Version = Value.GetMember(u"v");
    bool bFlag = false;
    if (Version.GetKind() == EJsonValueKind::Bool && Version.TryGetBool(bFlag))
    {
        Out = bFlag ? 1 : 0;
        return true;
    }
    const FJsonNumber* Number = Version.GetNumber();
    if (Number == nullptr)
        return false;
    switch (Number->Kind)
    {
    case EJsonNumberKind::Int64:
        Out = uint32(Number->Int64Value);
        break;
    case EJsonNumberKind::UInt64:
        Out = uint32(Number->UInt64Value);
        break;
    default:
        // Out of range or not a number converts to 0 rather than to an undefined value.
        Out = std::isfinite(Number->DoubleValue) && Number->DoubleValue >= 0.0 && Number->DoubleValue < 4294967296.0
                  ? uint32(Number->DoubleValue)
                  : 0u;
        break;
    }
    return true;
}

bool IsValidP2PApiRange(const TOptionalValue<uint32>& Min, const TOptionalValue<uint32>& Max)
{
    if (Min.IsSet() != Max.IsSet())
        return false;
    if (!Min.IsSet())
        return true;
    return (Min.GetValue() == 3 || Min.GetValue() == 4) && Max.GetValue() >= Min.GetValue();
}

bool IsValidInvitation(const FP2PInvitationPayload& Payload)
{
    return (Payload.Version == 1 || Payload.Version == 2) &&
           IsValidP2PApiRange(Payload.MinApiVersion, Payload.MaxApiVersion) &&
           IsValidSocketId(MakeSocketId(Payload.SocketName)) && Payload.RouteId >= 0 && Payload.RouteId <= 255;
}

bool IsValidAcceptance(const FP2PAcceptancePayload& Payload)
{
    return (Payload.Version == 1 || Payload.Version == 2) &&
           IsValidP2PApiRange(Payload.MinApiVersion, Payload.MaxApiVersion) && Payload.RouteId >= 0 &&
           Payload.RouteId <= 255;
}

FWideString WriteIceCandidateJson(const FP2PIceCandidate& Candidate)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    WriteString(Writer, u"candidate", Candidate.Candidate);
    WriteString(Writer, u"sdpMid", Candidate.SdpMid);
    Key(Writer, u"sdpMLineIndex");
    Writer.WriteInt32(Candidate.SdpMLineIndex);
    Writer.EndObject();
    return Writer.TakeText();
}

bool ReadIceCandidateJson(const FWideString& Text, FP2PIceCandidate& Out)
{
    FJsonVariant Value;
    FP2PIceCandidate Read;
    if (!ParseObject(Text, Value) || !ReadString(Value, u"candidate", Read.Candidate) ||
        !ReadString(Value, u"sdpMid", Read.SdpMid) || !ReadInt32(Value, u"sdpMLineIndex", Read.SdpMLineIndex))
        return false;
    Out = std::move(Read);
    return true;
}

FWideString WriteSessionDescriptionJson(const FP2PSessionDescriptionText& Description)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    WriteString(Writer, u"type", Description.Type);
    WriteString(Writer, u"data", Description.Sdp);
    Writer.EndObject();
    return Writer.TakeText();
}

bool ReadSessionDescription(const FWideString& Text, FP2PSessionDescriptionText& Out)
{
    FJsonVariant Value;
    FP2PSessionDescriptionText Read;
    if (!ParseObject(Text, Value) || !ReadString(Value, u"type", Read.Type) || !ReadString(Value, u"data", Read.Sdp))
        return false;
    Out = std::move(Read);
    return true;
}

FWideString WriteInvitationPayload(const FP2PInvitationPayload& Payload)
{
    FWideString Text;
    WriteP2PPayloadText(Payload, Text);
    return Text;
}

FWideString WriteAcceptancePayload(const FP2PAcceptancePayload& Payload)
{
    FWideString Text;
    WriteP2PPayloadText(Payload, Text);
    return Text;
}

FWideString WriteVersionPayload(uint32 Version)
{
    FWideString Text;
    WriteP2PPayloadText(FP2PVersionPayload{Version}, Text);
    return Text;
}

FWideString WriteDataPayload(uint32 Version, const FWideString& Data)
{
    FWideString Text;
    WriteP2PPayloadText(FP2PDataPayload{Version, Data}, Text);
    return Text;
}

FWideString WriteCandidateAddressesPayload(const FP2PIceCandidate& Candidate)
{
    FWideString Text;
    WriteP2PPayloadText(FP2PCandidateAddressesPayload{SignalPayloadVersion, WriteIceCandidateJson(Candidate)}, Text);
    return Text;
}

FWideString WriteAcknowledgementPayload(int64 HighestId)
{
    FWideString Text;
    WriteP2PPayloadText(FP2PAcknowledgementPayload{SignalPayloadVersion, HighestId}, Text);
    return Text;
}
} // namespace Vell::Tarnwick
