#include "LibRtc/MediaService/ControlMessages.h"

#include "LibRtc/Core/Logging.h"

#include <cmath>
#include <string>

namespace LibRtc
{
namespace
{
void PutKey(FJsonTextWriter& Writer, const char16_t* Key)
{
    Writer.WriteKey(Key, static_cast<int32>(std::char_traits<char16_t>::length(Key)));
}

void PutString(FJsonTextWriter& Writer, const char16_t* Key, const FWideString& Value)
{
    PutKey(Writer, Key);
    Writer.WriteString(*Value, Value.Len());
}

void PutInt32(FJsonTextWriter& Writer, const char16_t* Key, int32 Value)
{
    PutKey(Writer, Key);
    Writer.WriteInt32(Value);
}

void PutUInt32(FJsonTextWriter& Writer, const char16_t* Key, uint32 Value)
{
    PutKey(Writer, Key);
    Writer.WriteUInt32(Value);
}

void PutBool(FJsonTextWriter& Writer, const char16_t* Key, bool Value)
{
    PutKey(Writer, Key);
    Writer.WriteBool(Value);
}

void PutStringArray(FJsonTextWriter& Writer, const char16_t* Key, const TArray<FWideString>& Values)
{
    PutKey(Writer, Key);
    Writer.StartArray();
    for (const FWideString& Value : Values)
        Writer.WriteString(*Value, Value.Len());
    Writer.EndArray();
}

// Opens the message object, the key first when given, and writes "type".
void OpenMessage(FJsonTextWriter& Writer, const FWideString* Key, const char16_t* TypeText)
{
    if (Key)
        Writer.WriteKey(**Key, Key->Len());
    Writer.StartObject();
    PutString(Writer, u"type", FWideString(TypeText));
}

void PutUserStatus(FJsonTextWriter& Writer, const char16_t* Key, const FUserStatus& Status)
{
    PutKey(Writer, Key);
    Writer.StartObject();
    PutUInt32(Writer, u"is_muted", Status.IsMuted);
    if (Status.AudioMutedReason)
        PutUInt32(Writer, u"audio_muted_reason", static_cast<uint32>(*Status.AudioMutedReason));
    PutUInt32(Writer, u"is_audio_only", Status.IsAudioOnly);
    if (Status.ReasonEnum)
        PutUInt32(Writer, u"reason_enum", static_cast<uint32>(*Status.ReasonEnum));
    PutUInt32(Writer, u"is_screencast", Status.IsScreencast);
    Writer.EndObject();
}

// ---- Reading ------------------------------------------------------------------------------------------------------

// Integer conversion: true and false as 1 and 0; a double within 1e-8 of an integer snaps to it, others are cut
// toward zero; then the range is checked.
bool ReadInteger(const FJsonVariant& Value, double Min, double Max, int64& Out)
{
    if (Value.GetKind() == EJsonValueKind::Bool)
    {
        bool bValue = false;
        Value.TryGetBool(bValue);
        Out = bValue ? 1 : 0;
        return true;
    }
    const FJsonNumber* Number = Value.GetNumber();
    if (!Number)
        return false;
    switch (Number->Kind)
    {
    case EJsonNumberKind::Int64:
        if (static_cast<double>(Number->Int64Value) < Min || static_cast<double>(Number->Int64Value) > Max)
            return false;
        Out = Number->Int64Value;
        return true;
    case EJsonNumberKind::UInt64:
        if (Number->UInt64Value > static_cast<uint64>(Max))
            return false;
        Out = static_cast<int64>(Number->UInt64Value);
        return true;
    case EJsonNumberKind::Double:
    {
        if (std::isnan(Number->DoubleValue))
            return false;
        const double Cut = std::trunc(SnapNearInteger(Number->DoubleValue));
        if (!(Cut >= Min && Cut <= Max))
            return false;
        Out = static_cast<int64>(Cut);
        return true;
    }
    }
    return false;
}

bool ReadInt32(const FJsonVariant& Value, int32& Out)
{
    int64 Wide = 0;
    if (!ReadInteger(Value, -2147483648.0, 2147483647.0, Wide))
        return false;
    Out = static_cast<int32>(Wide);
    return true;
}

bool ReadUInt32(const FJsonVariant& Value, uint32& Out)
{
    int64 Wide = 0;
    if (!ReadInteger(Value, 0.0, 4294967295.0, Wide))
        return false;
    Out = static_cast<uint32>(Wide);
    return true;
}

bool ReadFloat(const FJsonVariant& Value, float& Out)
{
    if (Value.GetKind() == EJsonValueKind::Bool)
    {
        bool bValue = false;
        Value.TryGetBool(bValue);
        Out = bValue ? 1.0f : 0.0f;
        return true;
    }
    return Value.GetKind() == EJsonValueKind::Number && Value.TryGetFloat(Out);
}

bool ReadString(const FJsonVariant& Value, FWideString& Out) { return Value.TryGetString(Out); }

bool ReadBool(const FJsonVariant& Value, bool& Out)
{
    if (Value.GetKind() == EJsonValueKind::Bool)
        return Value.TryGetBool(Out);
    const FJsonNumber* Number = Value.GetNumber();
    if (!Number)
        return false;
    switch (Number->Kind)
    {
    case EJsonNumberKind::Int64:
        Out = Number->Int64Value != 0;
        return true;
    case EJsonNumberKind::UInt64:
        Out = Number->UInt64Value != 0;
        return true;
    case EJsonNumberKind::Double:
        Out = std::fabs(Number->DoubleValue) > 1e-8;
        return true;
    }
    return false;
}

// A JSON array within the element cap, or null.
const FJsonElementArray* CappedArray(const FJsonVariant& Value)
{
    const FJsonElementArray* Elements = Value.GetArray();
    return Elements && Elements->Num() <= MaxControlArrayElements ? Elements : nullptr;
}

// Reads every element or leaves Out empty.
template <typename ElementType, typename ReaderType>
bool ReadArrayOf(const FJsonVariant& Value, TArray<ElementType>& Out, ReaderType&& Reader)
{
    Out.Empty();
    const FJsonElementArray* Elements = CappedArray(Value);
    if (!Elements)
        return false;
    Out.Reserve(Elements->Num());
    for (const FJsonVariant& Element : *Elements)
    {
        ElementType Item{};
        if (!Reader(Element, Item))
        {
            Out.Empty();
            return false;
        }
        Out.Add(std::move(Item));
    }
    return true;
}

bool ReadStringArray(const FJsonVariant& Value, TArray<FWideString>& Out) { return ReadArrayOf(Value, Out, ReadString); }

bool ReadStringMap(const FJsonVariant& Value, FControlStringMap& Out)
{
    Out.Empty();
    const FJsonMemberMap* Members = Value.GetObject();
    if (!Members || Members->Num() > MaxControlArrayElements)
        return false;
    Out.Reserve(Members->Num());
    for (const auto& Member : *Members)
    {
        const FWideString* Text = Member.Value.GetString();
        if (!Text)
        {
            Out.Empty();
            return false;
        }
        Out.Emplace(Member.Key, *Text);
    }
    return true;
}

// Optional member: absent or null leaves it unset and succeeds.
template <typename ValueType, typename ReaderType>
bool ReadOptional(const FJsonVariant& Value, std::optional<ValueType>& Out, ReaderType&& Reader)
{
    Out.reset();
    if (Value.IsNull())
        return true;
    ValueType Item{};
    if (!Reader(Value, Item))
        return false;
    Out = std::move(Item);
    return true;
}

std::optional<int32> ReadOptionalEnum(const FJsonVariant& Value, const FControlEnumInfo& Info)
{
    if (Value.IsNull())
        return std::nullopt;
    return ReadControlEnum(Value, Info);
}

bool ReadUserSsrc(const FJsonVariant& Value, FUserSsrc& Out)
{
    return Value.IsObject() && ReadUInt32(Value.GetMember(u"video"), Out.Video) &&
           ReadUInt32(Value.GetMember(u"audio"), Out.Audio) && ReadUInt32(Value.GetMember(u"rtx"), Out.Rtx);
}

bool ReadUserStatus(const FJsonVariant& Value, FUserStatus& Out)
{
    if (!Value.IsObject() || !ReadUInt32(Value.GetMember(u"is_muted"), Out.IsMuted))
        return false;
    ReadMuteReason(Value.GetMember(u"audio_muted_reason"), Out.AudioMutedReason);
    if (!ReadUInt32(Value.GetMember(u"is_audio_only"), Out.IsAudioOnly))
        return false;
    Out.ReasonEnum = ReadOptionalEnum(Value.GetMember(u"reason_enum"), VideoOffReasonEnum);
    return ReadUInt32(Value.GetMember(u"is_screencast"), Out.IsScreencast);
}

bool ReadJoinResSsrc(const FJsonVariant& Value, FJoinResSsrc& Out)
{
    return Value.IsObject() && ReadUInt32(Value.GetMember(u"video"), Out.Video) &&
           ReadUInt32(Value.GetMember(u"audio"), Out.Audio) &&
           ReadUInt32(Value.GetMember(u"video_rtx"), Out.VideoRtx) &&
           ReadUInt32List(Value.GetMember(u"video_sim"), Out.VideoSim) &&
           ReadUInt32List(Value.GetMember(u"video_sim_rtx"), Out.VideoSimRtx);
}

bool ReadIceServer(const FJsonVariant& Value, FIceServer& Out)
{
    return Value.IsObject() && ReadString(Value.GetMember(u"urls"), Out.Urls) &&
           ReadString(Value.GetMember(u"username"), Out.Username) &&
           ReadString(Value.GetMember(u"credential"), Out.Credential);
}

bool ReadIceInfo(const FJsonVariant& Value, FIceInfo& Out)
{
    return Value.IsObject() && ReadIceServerList(Value.GetMember(u"servers"), Out.Servers) &&
           ReadString(Value.GetMember(u"ufrag"), Out.Ufrag) && ReadString(Value.GetMember(u"pwd"), Out.Pwd);
}

bool ReadPowerModeEntry(const FJsonVariant& Value, FPowerModeEntry& Out)
{
    Out = FPowerModeEntry();
    return Value.IsObject() && ReadUInt32(Value.GetMember(u"battery_level"), Out.BatteryLevel) &&
           ReadFloat(Value.GetMember(u"scale"), Out.Scale) && ReadUInt32(Value.GetMember(u"fps"), Out.Fps);
}

// The reserved stream's source is a uint32 like every other SSRC: as int32, half of all random sources would fail
// the join.
bool ReadReservedAudioStream(const FJsonVariant& Value, FReservedAudioStream& Out)
{
    return Value.IsObject() && ReadUInt32(Value.GetMember(u"ssrc"), Out.Ssrc);
}

bool ReadProximityRadius(const FJsonVariant& Value, float& Out)
{
    return Value.IsObject() && ReadFloat(Value.GetMember(u"radius"), Out);
}

// The nesting depth of the text's containers, counted outside strings; stops early once past the cap.
bool IsWithinDepthCap(const FWideString& Text)
{
    const char16_t* Units = *Text;
    const int32 Count = Text.Len();
    // A text with no more openers than the cap, strings included, cannot nest past it. This branch-free count
    // vectorises, and it settles nearly every message; only the rest walks the text unit by unit.
    int32 Openers = 0;
    for (int32 Index = 0; Index < Count; ++Index)
        Openers += (Units[Index] | 0x20) == u'{' ? 1 : 0; // '[' is '{' without bit 5
    if (Openers <= MaxControlMessageDepth)
        return true;
    int32 Depth = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Units[Index];
        if (bInString)
        {
            if (bEscaped)
                bEscaped = false;
            else if (Unit == u'\\')
                bEscaped = true;
            else if (Unit == u'"')
                bInString = false;
        }
        else if (Unit == u'"')
            bInString = true;
        else if (Unit == u'{' || Unit == u'[')
        {
            if (++Depth > MaxControlMessageDepth)
                return false;
        }
        else if (Unit == u'}' || Unit == u']')
            --Depth;
    }
    return true;
}
} // namespace

// ---- Writers ------------------------------------------------------------------------------------------------------

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FUserLeftMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutString(Writer, u"user_token", Message.UserToken);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FMuteAudioMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutInt32(Writer, u"is_muted", Message.IsMuted);
    PutString(Writer, u"user_token", Message.UserToken);
    if (Message.ReasonEnum)
        PutUInt32(Writer, u"reason_enum", *Message.ReasonEnum);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FAudioOnlyMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutInt32(Writer, u"is_audio_only", Message.IsAudioOnly);
    PutString(Writer, u"user_token", Message.UserToken);
    PutUInt32(Writer, u"reason_enum", Message.ReasonEnum);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FSubscribeMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutString(Writer, u"sender_token", Message.SenderToken);
    PutBool(Writer, u"audio", Message.bAudio);
    PutBool(Writer, u"video", Message.bVideo);
    PutInt32(Writer, u"message_id", Message.MessageId);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FVideoResolutionMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutString(Writer, u"user_token", Message.UserToken);
    PutString(Writer, u"sender_token", Message.SenderToken);
    PutKey(Writer, u"resolution");
    Writer.StartObject();
    PutUInt32(Writer, u"width", Message.Width);
    PutUInt32(Writer, u"height", Message.Height);
    Writer.EndObject();
    PutUInt32(Writer, u"framerate", Message.Framerate);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FBlockMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutString(Writer, u"sender_token", Message.SenderToken);
    PutBool(Writer, u"block", Message.bBlock);
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FPositionMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutKey(Writer, u"position");
    Writer.StartArray();
    for (const float Coordinate : Message.Position)
        Writer.WriteFloat(nullptr, Coordinate);
    Writer.EndArray();
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FJoinUpdateMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutKey(Writer, u"fingerprint");
    Writer.StartObject();
    PutString(Writer, u"fingerprint", Message.Fingerprint);
    Writer.EndObject();
    Writer.EndObject();
}

void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FJoinMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutString(Writer, u"ticket", Message.Ticket);
    PutString(Writer, u"user_token", Message.UserToken);
    PutStringArray(Writer, u"options", Message.Options);
    PutString(Writer, u"version", Message.Version);
    PutKey(Writer, u"device");
    Writer.StartObject();
    PutString(Writer, u"os", Message.Device.Os);
    PutString(Writer, u"model", Message.Device.Model);
    PutString(Writer, u"manufacturer", Message.Device.Manufacturer);
    PutString(Writer, u"online_platform_type", Message.Device.OnlinePlatformType);
    Writer.EndObject();
    PutUserStatus(Writer, u"status", Message.Status);
    PutString(Writer, u"connection_id", Message.ConnectionId);
    if (Message.Data)
    {
        PutKey(Writer, u"data");
        Writer.StartObject();
        PutBool(Writer, u"reliable", Message.Data->bReliable);
        PutBool(Writer, u"tlv", Message.Data->bTlv);
        Writer.EndObject();
    }
    PutKey(Writer, u"video");
    Writer.StartObject();
    PutUInt32(Writer, u"width", Message.Video.Width);
    PutUInt32(Writer, u"height", Message.Video.Height);
    PutStringArray(Writer, u"codecs", Message.Video.Codecs);
    Writer.EndObject();
    if (Message.ReservedAudioStreamsMaxPoolSize)
        PutInt32(Writer, u"reserved_audio_streams_max_pool_size", *Message.ReservedAudioStreamsMaxPoolSize);
    if (Message.Test)
    {
        PutKey(Writer, u"test");
        Writer.StartObject();
        const FWideString RadiusKey(u"force_proximity_radius");
        Writer.WriteFloat(&RadiusKey, Message.Test->ForceProximityRadius);
        Writer.EndObject();
    }
    Writer.EndObject();
}

// ---- Readers ------------------------------------------------------------------------------------------------------

bool ParseControlMessageText(const FWideString& Text, FJsonVariant& OutRoot)
{
    if (Text.IsEmpty() || Text.Len() > MaxControlMessageUnits || !IsWithinDepthCap(Text))
        return false;
    FJsonVariant Root;
    if (!FJsonVariant::ParseWideText(Text, Root) || !Root.IsObject())
        return false;
    OutRoot.MoveAssign(Root);
    return true;
}

bool ReadControlMessageType(const FJsonVariant& Root, FWideString& OutType)
{
    return Root.IsObject() && ReadString(Root.GetMember(u"type"), OutType);
}

bool ReadControlMessageType(const FWideString& Text, FWideString& OutType)
{
    FJsonVariant Root;
    return ParseControlMessageText(Text, Root) && ReadControlMessageType(Root, OutType);
}

bool ReadControlMessage(const FJsonVariant& Root, FUserJoinedMessage& Out)
{
    return Root.IsObject() && ReadUserSsrc(Root.GetMember(u"ssrc"), Out.Ssrc) &&
           ReadUserStatus(Root.GetMember(u"status"), Out.Status) &&
           ReadStringMap(Root.GetMember(u"metadata"), Out.Metadata) &&
           ReadString(Root.GetMember(u"user_token"), Out.UserToken);
}

bool ReadControlMessage(const FJsonVariant& Root, FUserLeftMessage& Out)
{
    return Root.IsObject() && ReadString(Root.GetMember(u"user_token"), Out.UserToken);
}

bool ReadControlMessage(const FJsonVariant& Root, FMuteAudioMessage& Out)
{
    if (!Root.IsObject() || !ReadInt32(Root.GetMember(u"is_muted"), Out.IsMuted) ||
        !ReadString(Root.GetMember(u"user_token"), Out.UserToken))
        return false;
    std::optional<int32> Reason;
    ReadMuteReason(Root.GetMember(u"reason_enum"), Reason);
    Out.ReasonEnum.reset();
    if (Reason)
        Out.ReasonEnum = static_cast<uint32>(*Reason);
    return true;
}

bool ReadControlMessage(const FJsonVariant& Root, FRemoteMuteAudioMessage& Out)
{
    return Root.IsObject() && ReadInt32(Root.GetMember(u"is_muted"), Out.IsMuted);
}

bool ReadControlMessage(const FJsonVariant& Root, FKickUserMessage& Out)
{
    return Root.IsObject() && ReadOptional(Root.GetMember(u"reason"), Out.Reason, ReadString);
}

bool ReadControlMessage(const FJsonVariant& Root, FTransferMessage& Out)
{
    return Root.IsObject() && ReadString(Root.GetMember(u"url"), Out.Url) &&
           ReadString(Root.GetMember(u"ticket"), Out.Ticket);
}

bool ReadControlMessage(const FJsonVariant& Root, FAudioOnlyMessage& Out)
{
    if (!Root.IsObject() || !ReadInt32(Root.GetMember(u"is_audio_only"), Out.IsAudioOnly) ||
        !ReadString(Root.GetMember(u"user_token"), Out.UserToken))
        return false;
    Out.ReasonEnum = static_cast<uint32>(ReadControlEnum(Root.GetMember(u"reason_enum"), VideoOffReasonEnum));
    return true;
}

bool ReadControlMessage(const FJsonVariant& Root, FScreencastMessage& Out)
{
    return Root.IsObject() && ReadUInt32(Root.GetMember(u"is_screencast"), Out.IsScreencast) &&
           ReadString(Root.GetMember(u"user_token"), Out.UserToken);
}

bool ReadControlMessage(const FJsonVariant& Root, FNetworkStatusMessage&) { return Root.IsObject(); }

bool ReadControlMessage(const FJsonVariant& Root, FSpeakingStatusMessage& Out)
{
    return Root.IsObject() && ReadString(Root.GetMember(u"user_token"), Out.UserToken) &&
           ReadInt32(Root.GetMember(u"is_speaking"), Out.IsSpeaking);
}

bool ReadControlMessage(const FJsonVariant& Root, FControlSecondaryMessage& Out)
{
    return Root.IsObject() && ReadInt32(Root.GetMember(u"enabled"), Out.Enabled) &&
           ReadOptional(Root.GetMember(u"audio_sending_enabled"), Out.AudioSendingEnabled, ReadInt32);
}

bool ReadControlMessage(const FJsonVariant& Root, FSubscribeResMessage& Out)
{
    if (!Root.IsObject())
        return false;
    Out.Status = ReadControlEnum(Root.GetMember(u"status"), SubscribeResStatusEnum);
    return ReadOptional(Root.GetMember(u"message_id"), Out.MessageId, ReadInt32);
}

bool ReadControlMessage(const FJsonVariant& Root, FAudioStreamMappingMessage& Out)
{
    return Root.IsObject() && ReadStringMap(Root.GetMember(u"mapping"), Out.Mapping);
}

bool ReadControlMessage(const FJsonVariant& Root, FJoinResMessage& Out)
{
    if (!Root.IsObject() || !ReadString(Root.GetMember(u"user_token"), Out.UserToken) ||
        !ReadJoinResSsrc(Root.GetMember(u"ssrc"), Out.Ssrc) ||
        !ReadOptionalCodecNames(Root.GetMember(u"video"), Out.VideoCodecs) ||
        !ReadUInt32(Root.GetMember(u"udp_port"), Out.UdpPort) ||
        !ReadUInt32(Root.GetMember(u"ssltcp_port"), Out.SsltcpPort) ||
        !ReadUInt32(Root.GetMember(u"tcp_port"), Out.TcpPort))
        return false;
    Out.Status = ReadControlEnum(Root.GetMember(u"status"), JoinResStatusEnum);
    FWideString Fingerprint;
    const FJsonVariant& FingerprintValue = Root.GetMember(u"fingerprint");
    if (!ReadUInt32(Root.GetMember(u"maxaveragebitrate"), Out.MaxAverageBitrate) ||
        !ReadUInt32(Root.GetMember(u"ptime"), Out.Ptime) ||
        !ReadUInt32(Root.GetMember(u"video_max_bitrate_p2p"), Out.VideoMaxBitrateP2p) ||
        !ReadStringArray(Root.GetMember(u"options"), Out.Options) ||
        !ReadIceInfo(Root.GetMember(u"ice"), Out.Ice) || !FingerprintValue.IsObject() ||
        !ReadString(FingerprintValue.GetMember(u"fingerprint"), Out.Fingerprint) ||
        !ReadStringArray(Root.GetMember(u"users"), Out.Users) || !ReadString(Root.GetMember(u"ipv4"), Out.Ipv4) ||
        !ReadString(Root.GetMember(u"ipv6"), Out.Ipv6) ||
        !ReadOptionalPowerModeList(Root.GetMember(u"power_mode"), Out.PowerMode) ||
        !ReadBool(Root.GetMember(u"abort_on_inactivity"), Out.bAbortOnInactivity))
        return false;
    return ReadOptional(Root.GetMember(u"reserved_audio_streams"), Out.ReservedAudioStreams,
                        [](const FJsonVariant& Value, TArray<FReservedAudioStream>& Streams)
                        { return ReadArrayOf(Value, Streams, ReadReservedAudioStream); }) &&
           ReadOptional(Root.GetMember(u"proximity"), Out.ProximityRadius, ReadProximityRadius);
}

bool ReadMuteReason(const FJsonVariant& Value, std::optional<int32>& Out)
{
    Out = ReadOptionalEnum(Value, MuteReasonEnum);
    return true;
}

bool ReadUInt32List(const FJsonVariant& Value, TArray<uint32>& Out) { return ReadArrayOf(Value, Out, ReadUInt32); }

bool ReadIceServerList(const FJsonVariant& Value, TArray<FIceServer>& Out)
{
    return ReadArrayOf(Value, Out, ReadIceServer);
}

bool ReadOptionalCodecNames(const FJsonVariant& Value, std::optional<TArray<FWideString>>& Out)
{
    return ReadOptional(Value, Out,
                        [](const FJsonVariant& Video, TArray<FWideString>& Codecs)
                        { return Video.IsObject() && ReadStringArray(Video.GetMember(u"codecs"), Codecs); });
}

bool ReadOptionalPowerModeList(const FJsonVariant& Value, std::optional<TArray<FPowerModeEntry>>& Out)
{
    return ReadOptional(Value, Out,
                        [](const FJsonVariant& List, TArray<FPowerModeEntry>& Entries)
                        { return ReadArrayOf(List, Entries, ReadPowerModeEntry); });
}

int32 ReadControlEnum(const FJsonVariant& Value, const FControlEnumInfo& Info)
{
    int32 Number = 0;
    if (!ReadInt32(Value, Number))
    {
        // Strings and containers are the server's text: abbreviated like every other text in a line.
        const bool bText = Value.GetKind() >= EJsonValueKind::String;
        LogEnumDeserializeFailure(Info.Name, bText ? AbbreviateForLog(Value.ToJsonText()) : Value.ToJsonText(),
                                  ControlEnumDefault);
        return ControlEnumDefault;
    }
    if (Number < 0 || Number > Info.Max)
    {
        LogEnumMapFailure(Info.Name, Number, ControlEnumDefault);
        return ControlEnumDefault;
    }
    return Number;
}

uint32 MapMuteReason(std::optional<int32> Reason)
{
    if (!Reason)
        return 1;
    switch (*Reason)
    {
    case 1:
        return 1;
    case 2:
        return 3;
    default:
        return 2;
    }
}

void LogControlMessageReceived(const FWideString& TypeText, const char16_t* Separator, const char16_t* Body)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::VeryVerbose, u"Control message received \"{0}\"{1}{2}",
                        TypeText, Separator, Body);
}

void LogEnumMapFailure(const char16_t* EnumName, int32 Value, int32 Default)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::Warning,
                        u"Failed to map {0} enum value to {1}. Used default value: {2}", EnumName, Value, Default);
}

void LogEnumDeserializeFailure(const char16_t* EnumName, const FWideString& ValueText, int32 Default)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::Warning,
                        u"Failed to deserialize {0} enum value from {1}. Used default value: {2}", EnumName, ValueText,
                        Default);
}

void LogForceReconnectRequested(bool bResult)
{
    FLogger::LogAtLevel(ELogCategory::Core, ELogLevel::Verbose, u"The conference force reconnect requested: {0}",
                        bResult);
}
} // namespace LibRtc
