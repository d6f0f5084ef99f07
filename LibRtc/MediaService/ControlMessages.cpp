/*
 * Turns the media service's control messages into JSON and back. Outgoing structs go through a
 * WriteControlMessageJson overload, which opens an object, writes its type first and then the
 * fields through the small Put helpers. Incoming text goes through ParseControlMessageText, which
 * bounds size and nesting before it parses; the caller then looks up the type and passes the same
 * root to the matching ReadControlMessage overload. Readers return false on the first bad field
 * and may leave earlier fields filled, so a result counts only on true. Control enums do not fail:
 * a bad value is logged and replaced by ControlEnumDefault.
 */
#include "LibRtc/MediaService/ControlMessages.h"

#include "Core/Containers/ContainerHashes.h"
#include "LibRtc/Core/Logging.h"

#include <cmath>
#include <string>

namespace LibRtc
{
namespace
{
// Writes only the name, so exactly one value, object or array must follow. The key must end in a
// zero, since its length is measured here.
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

// An empty array still writes the key with an empty list, which ReadStringArray accepts; a missing
// key would make it fail.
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
    // With a key the message becomes a member of an object the caller has already opened; with
    // null it stands without a name.
    if (Key)
        Writer.WriteKey(**Key, Key->Len());
    // Left open on return: the calling writer adds its fields and must close it with EndObject.
    Writer.StartObject();
    PutString(Writer, u"type", FWideString(TypeText));
}

// The flags go out as unsigned numbers, not JSON booleans. The two reasons are left out when
// unset, and ReadUserStatus turns a missing reason back into an unset one.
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

// A member name as a template argument, so that each name's caseless hash is made once rather than per lookup.
template <size_t Count> struct FControlMemberName
{
    // Public because a class type used as a template argument may have no private members. The
    // terminating zero is included, so u"type" takes five units.
    char16_t Units[Count];
    constexpr FControlMemberName(const char16_t (&Text)[Count])
    {
        for (size_t Index = 0; Index < Count; ++Index)
            Units[Index] = Text[Index];
    }
};

// What Value.GetMember(Name) finds (ignoring ASCII case; the Null value when missing or Value is no object).
template <FControlMemberName Name> const FJsonVariant& Member(const FJsonVariant& Value)
{
    // Drops the terminator from the count: u"type" has five units and gives 4.
    constexpr int32 Length = static_cast<int32>(sizeof(Name.Units) / sizeof(char16_t)) - 1;
    static_assert(Length > 0);
    // One static per distinct name, since each name instantiates its own function. The hash must
    // be made the same way as the map hashes its keys, or lookups would miss.
    static const uint32 Hash = CaselessWideCrc32(Length, Name.Units);
    const FJsonMemberMap* Members = Value.GetObject();
    if (!Members)
        return FJsonVariant::NullValue();
    // The hash only narrows the search; the comparison settles collisions. A key's character array
    // counts its terminator, hence Length + 1 against the name's units.
    const int32 Index = Members->FindIndexByHashIf(
        Hash, [](const FWideString& Key)
        { return CaselessWideEquals(Key.GetCharArray().Num(), Key.GetCharArray().GetData(), Length + 1, Name.Units); });
    return Index < 0 ? FJsonVariant::NullValue() : (*Members)[Index].Value;
}

// Integer conversion: true and false as 1 and 0; a double within 1e-8 of an integer snaps to it, others are cut
// toward zero; then the range is checked.
bool ReadInteger(const FJsonVariant& Value, double Min, double Max, int64& Out)
{
    // Returns without a range check, which holds because both callers' ranges contain 0 and 1.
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
        // Compared as doubles. The 32-bit limits are exact in a double, and a large int64 that
        // gets rounded is still far outside them, so no wrong value slips in.
        if (static_cast<double>(Number->Int64Value) < Min || static_cast<double>(Number->Int64Value) > Max)
            return false;
        Out = Number->Int64Value;
        return true;
    case EJsonNumberKind::UInt64:
        // Min is not tested here, as an unsigned value is at least 0 and no caller's Min is above
        // that. Max must not be negative, or the cast would be undefined.
        if (Number->UInt64Value > static_cast<uint64>(Max))
            return false;
        Out = static_cast<int64>(Number->UInt64Value);
        return true;
    case EJsonNumberKind::Double:
    {
        if (std::isnan(Number->DoubleValue))
            return false;
        // 2.9999999999 snaps to 3, while 2.9 is cut to 2. The range check comes after the cut, so
        // -0.5 becomes zero and passes for an unsigned field, and -1.5 becomes -1 and fails there.
        const double Cut = std::trunc(SnapNearInteger(Number->DoubleValue));
        if (!(Cut >= Min && Cut <= Max))
            return false;
        // The cast is defined only because the range check has already refused infinities and huge
        // values.
        Out = static_cast<int64>(Cut);
        return true;
    }
    }
    return false;
}

// Out is written only on success, so a refused value leaves the caller's number as it was.
// 2147483648 fails rather than wrapping to a negative.
bool ReadInt32(const FJsonVariant& Value, int32& Out)
{
    int64 Wide = 0;
    if (!ReadInteger(Value, -2147483648.0, 2147483647.0, Wide))
        return false;
    Out = static_cast<int32>(Wide);
    return true;
}

// Accepts 0 to 4294967295, the full range an SSRC needs; -1 fails instead of wrapping to the
// maximum.
bool ReadUInt32(const FJsonVariant& Value, uint32& Out)
{
    int64 Wide = 0;
    if (!ReadInteger(Value, 0.0, 4294967295.0, Wide))
        return false;
    Out = static_cast<uint32>(Wide);
    return true;
}

// Booleans count as 1 and 0, as in ReadInteger. Only numbers get as far as TryGetFloat; null,
// strings and containers fail first.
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

// A plain function around the member call, so that ReadArrayOf and ReadOptional can take it as
// their reader.
bool ReadString(const FJsonVariant& Value, FWideString& Out)
{
    return Value.TryGetString(Out);
}

// Numbers are accepted as flags too: any integer other than 0 is true.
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
        // The same tolerance as the integer snap, so 1e-9 reads as false here and as 0 in
        // ReadInteger. NaN compares false and so reads as false.
        Out = std::fabs(Number->DoubleValue) > 1e-8;
        return true;
    }
    return false;
}

// A JSON array within the element cap, or null.
const FJsonElementArray* CappedArray(const FJsonVariant& Value)
{
    const FJsonElementArray* Elements = Value.GetArray();
    // Null stands both for a value that is no array and for one that is too long, so callers
    // refuse the two alike. Exactly MaxControlArrayElements is still accepted.
    return Elements && Elements->Num() <= MaxControlArrayElements ? Elements : nullptr;
}

// Reads every element or leaves Out empty.
template <typename ElementType, typename ReaderType>
bool ReadArrayOf(const FJsonVariant& Value, TArray<ElementType>& Out, ReaderType&& Reader)
{
    // Emptied first, so a reused Out keeps nothing from an earlier message even when this read
    // fails.
    Out.Empty();
    const FJsonElementArray* Elements = CappedArray(Value);
    if (!Elements)
        return false;
    // The cap was checked just above, so the message cannot make this reserve more than
    // MaxControlArrayElements entries.
    Out.Reserve(Elements->Num());
    for (const FJsonVariant& Element : *Elements)
    {
        // Made anew for each element, so fields cannot carry over from the one before.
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

bool ReadStringArray(const FJsonVariant& Value, TArray<FWideString>& Out)
{
    return ReadArrayOf(Value, Out, ReadString);
}

// All or nothing, like ReadArrayOf: one value that is no string empties the map and fails. An
// empty object succeeds with an empty map, while a missing member fails.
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
bool ReadOptional(const FJsonVariant& Value, TOptionalValue<ValueType>& Out, ReaderType&& Reader)
{
    // Three outcomes: null gives unset and true, a good value gives set and true, a bad value
    // gives unset and false. A present but malformed member therefore still fails the whole
    // message.
    Out.Reset();
    if (Value.IsNull())
        return true;
    // Read into a local, so a reader that fails halfway leaves no partly filled value in Out.
    ValueType Item{};
    if (!Reader(Value, Item))
        return false;
    Out = std::move(Item);
    return true;
}

// Unlike ReadOptional this cannot fail. Null stays unset without a log line, and a present but bad
// value comes back set to ControlEnumDefault.
TOptionalValue<int32> ReadOptionalEnum(const FJsonVariant& Value, const FControlEnumInfo& Info)
{
    if (Value.IsNull())
        return {};
    return ReadControlEnum(Value, Info);
}

// The chain stops at the first failure, with the sources before it already stored. The
// retransmission-style key is rtx here but video_rtx in the join answer, so the two readers are
// not interchangeable.
bool ReadUserSsrc(const FJsonVariant& Value, FUserSsrc& Out)
{
    return Value.IsObject() && ReadUInt32(Member<u"video">(Value), Out.Video) &&
           ReadUInt32(Member<u"audio">(Value), Out.Audio) && ReadUInt32(Member<u"rtx">(Value), Out.Rtx);
}

bool ReadUserStatus(const FJsonVariant& Value, FUserStatus& Out)
{
    if (!Value.IsObject() || !ReadUInt32(Member<u"is_muted">(Value), Out.IsMuted))
        return false;
    // The result can be ignored because ReadMuteReason returns true for whatever it is given.
    ReadMuteReason(Member<u"audio_muted_reason">(Value), Out.AudioMutedReason);
    if (!ReadUInt32(Member<u"is_audio_only">(Value), Out.IsAudioOnly))
        return false;
    Out.ReasonEnum = ReadOptionalEnum(Member<u"reason_enum">(Value), VideoOffReasonEnum);
    return ReadUInt32(Member<u"is_screencast">(Value), Out.IsScreencast);
}

// The two video_sim lists must be present but may be empty, since ReadArrayOf refuses a missing
// member and accepts an empty array.
bool ReadJoinResSsrc(const FJsonVariant& Value, FJoinResSsrc& Out)
{
    return Value.IsObject() && ReadUInt32(Member<u"video">(Value), Out.Video) &&
           ReadUInt32(Member<u"audio">(Value), Out.Audio) && ReadUInt32(Member<u"video_rtx">(Value), Out.VideoRtx) &&
           ReadUInt32List(Member<u"video_sim">(Value), Out.VideoSim) &&
           ReadUInt32List(Member<u"video_sim_rtx">(Value), Out.VideoSimRtx);
}

bool ReadIceServer(const FJsonVariant& Value, FIceServer& Out)
{
    return Value.IsObject() && ReadString(Member<u"urls">(Value), Out.Urls) &&
           ReadString(Member<u"username">(Value), Out.Username) &&
           ReadString(Member<u"credential">(Value), Out.Credential);
}

bool ReadIceInfo(const FJsonVariant& Value, FIceInfo& Out)
{
    return Value.IsObject() && ReadIceServerList(Member<u"servers">(Value), Out.Servers) &&
           ReadString(Member<u"ufrag">(Value), Out.Ufrag) && ReadString(Member<u"pwd">(Value), Out.Pwd);
}

bool ReadPowerModeEntry(const FJsonVariant& Value, FPowerModeEntry& Out)
{
    // Starts from the defaults whatever the caller passed in, so a failed read cannot mix old
    // numbers with new ones.
    Out = FPowerModeEntry();
    return Value.IsObject() && ReadUInt32(Member<u"battery_level">(Value), Out.BatteryLevel) &&
           ReadFloat(Member<u"scale">(Value), Out.Scale) && ReadUInt32(Member<u"fps">(Value), Out.Fps);
}

// The reserved stream's source is a uint32 like every other SSRC: as int32, half of all random sources would fail
// the join.
bool ReadReservedAudioStream(const FJsonVariant& Value, FReservedAudioStream& Out)
{
    return Value.IsObject() && ReadUInt32(Member<u"ssrc">(Value), Out.Ssrc);
}

// Flattens the object to its one number: {"radius": 50} gives 50. A bare 50 without the object
// fails.
bool ReadProximityRadius(const FJsonVariant& Value, float& Out)
{
    return Value.IsObject() && ReadFloat(Member<u"radius">(Value), Out);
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
    // Reached only by texts with many openers, where brackets inside strings have to be told apart
    // from real nesting.
    int32 Depth = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Units[Index];
        if (bInString)
        {
            // Skips the one unit after a backslash, so an escaped quote does not end the string.
            // In "a\"[" the bracket is still text and adds no depth.
            if (bEscaped)
                bEscaped = false;
            else if (Unit == u'\\')
                bEscaped = true;
            else if (Unit == u'"')
                bInString = false;
        }
        else if (Unit == u'"')
        {
            bInString = true;
        }
        else if (Unit == u'{' || Unit == u'[')
        {
            // Nesting of exactly MaxControlMessageDepth passes; the first container beyond it ends
            // the walk.
            if (++Depth > MaxControlMessageDepth)
                return false;
        }
        else if (Unit == u'}' || Unit == u']')
        {
            // Brackets and braces share one counter and are not matched by kind: this walk only
            // bounds depth, and syntax is left to the parser.
            --Depth;
        }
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

// is_muted is a signed number here, whereas PutUserStatus writes its flag of the same name
// unsigned. An unset reason is left out, not written as null.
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
    // Written unconditionally, unlike the mute message's reason: ReadControlMessage for this type
    // logs a warning when it is missing.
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

// Only width and height sit inside the nested resolution object; framerate belongs to the message
// itself, so it must follow the inner EndObject.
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
    // Array elements have no name, hence the null key. The coordinates go out in their stored
    // order, which is their only meaning on the wire.
    for (const float Coordinate : Message.Position)
        Writer.WriteFloat(nullptr, Coordinate);
    Writer.EndArray();
    Writer.EndObject();
}

// The name appears twice by design of the format: {"fingerprint": {"fingerprint": "..."}}, the
// same nesting the join answer is read with. The first EndObject closes the inner object, the
// second the message.
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FJoinUpdateMessage& Message)
{
    OpenMessage(Writer, Key, Message.TypeText);
    PutKey(Writer, u"fingerprint");
    Writer.StartObject();
    PutString(Writer, u"fingerprint", Message.Fingerprint);
    Writer.EndObject();
    Writer.EndObject();
}

// The ticket, tokens, device, status and video parts are written unconditionally. The data,
// reserved pool size and test parts appear only when set, so an absent key means unset rather than
// false or 0.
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
        // WriteFloat takes its key as a string pointer and writes the name itself, so PutKey must
        // not be called before it.
        const FWideString RadiusKey(u"force_proximity_radius");
        Writer.WriteFloat(&RadiusKey, Message.Test->ForceProximityRadius);
        Writer.EndObject();
    }
    Writer.EndObject();
}

// ---- Readers ------------------------------------------------------------------------------------------------------

bool ParseControlMessageText(const FWideString& Text, FJsonVariant& OutRoot)
{
    // Ordered by cost: the length checks bound the depth scan, and the depth scan keeps deeply
    // nested text from reaching the parser.
    if (Text.IsEmpty() || Text.Len() > MaxControlMessageUnits || !IsWithinDepthCap(Text))
        return false;
    // Parsed into a local and moved over only after the checks, so a refused text leaves OutRoot
    // as it was.
    FJsonVariant Root;
    if (!FJsonVariant::ParseWideText(Text, Root) || !Root.IsObject())
        return false;
    OutRoot.MoveAssign(Root);
    return true;
}

// Points into Root without copying, so it is good only while Root lives unchanged. Null means that
// the type is missing or is no string.
const FWideString* FindControlMessageType(const FJsonVariant& Root)
{
    return Member<u"type">(Root).GetString();
}

bool ReadControlMessageType(const FJsonVariant& Root, FWideString& OutType)
{
    return Root.IsObject() && ReadString(Member<u"type">(Root), OutType);
}

// Parses the whole text just for its type. To read the message as well, parse once and use the
// overloads that take the root.
bool ReadControlMessageType(const FWideString& Text, FWideString& OutType)
{
    FJsonVariant Root;
    return ParseControlMessageText(Text, Root) && ReadControlMessageType(Root, OutType);
}

// All four members are required; metadata may be an empty object but not missing. The flags and
// reasons inside status follow ReadUserStatus, where a bad reason does not fail the message.
bool ReadControlMessage(const FJsonVariant& Root, FUserJoinedMessage& Out)
{
    return Root.IsObject() && ReadUserSsrc(Member<u"ssrc">(Root), Out.Ssrc) &&
           ReadUserStatus(Member<u"status">(Root), Out.Status) &&
           ReadStringMap(Member<u"metadata">(Root), Out.Metadata) &&
           ReadString(Member<u"user_token">(Root), Out.UserToken);
}

bool ReadControlMessage(const FJsonVariant& Root, FUserLeftMessage& Out)
{
    return Root.IsObject() && ReadString(Member<u"user_token">(Root), Out.UserToken);
}

bool ReadControlMessage(const FJsonVariant& Root, FMuteAudioMessage& Out)
{
    if (!Root.IsObject() || !ReadInt32(Member<u"is_muted">(Root), Out.IsMuted) ||
        !ReadString(Member<u"user_token">(Root), Out.UserToken))
        return false;
    TOptionalValue<int32> Reason;
    ReadMuteReason(Member<u"reason_enum">(Root), Reason);
    // Cleared first, so a reused message does not keep the reason of an earlier one when this text
    // has none.
    Out.ReasonEnum.Reset();
    if (Reason)
        Out.ReasonEnum = static_cast<uint32>(*Reason);
    return true;
}

bool ReadControlMessage(const FJsonVariant& Root, FRemoteMuteAudioMessage& Out)
{
    return Root.IsObject() && ReadInt32(Member<u"is_muted">(Root), Out.IsMuted);
}

// A missing or null reason is accepted and leaves it unset.
bool ReadControlMessage(const FJsonVariant& Root, FKickUserMessage& Out)
{
    return Root.IsObject() && ReadOptional(Member<u"reason">(Root), Out.Reason, ReadString);
}

bool ReadControlMessage(const FJsonVariant& Root, FTransferMessage& Out)
{
    return Root.IsObject() && ReadString(Member<u"url">(Root), Out.Url) &&
           ReadString(Member<u"ticket">(Root), Out.Ticket);
}

bool ReadControlMessage(const FJsonVariant& Root, FAudioOnlyMessage& Out)
{
    if (!Root.IsObject() || !ReadInt32(Member<u"is_audio_only">(Root), Out.IsAudioOnly) ||
        !ReadString(Member<u"user_token">(Root), Out.UserToken))
        return false;
    // Read as a required enum: when it is missing, the message still succeeds with
    // ControlEnumDefault and a warning is logged. The mute message treats the same gap as unset,
    // without a warning.
    Out.ReasonEnum = static_cast<uint32>(ReadControlEnum(Member<u"reason_enum">(Root), VideoOffReasonEnum));
    return true;
}

bool ReadControlMessage(const FJsonVariant& Root, FScreencastMessage& Out)
{
    return Root.IsObject() && ReadUInt32(Member<u"is_screencast">(Root), Out.IsScreencast) &&
           ReadString(Member<u"user_token">(Root), Out.UserToken);
}

// Only the shape is checked; no field is read, so the out parameter is unnamed and left untouched.
bool ReadControlMessage(const FJsonVariant& Root, FNetworkStatusMessage&)
{
    return Root.IsObject();
}

bool ReadControlMessage(const FJsonVariant& Root, FSpeakingStatusMessage& Out)
{
    return Root.IsObject() && ReadString(Member<u"user_token">(Root), Out.UserToken) &&
           ReadInt32(Member<u"is_speaking">(Root), Out.IsSpeaking);
}

// enabled must be present. audio_sending_enabled may be missing, and staying unset keeps that
// distinct from an explicit 0.
bool ReadControlMessage(const FJsonVariant& Root, FControlSecondaryMessage& Out)
{
    return Root.IsObject() && ReadInt32(Member<u"enabled">(Root), Out.Enabled) &&
           ReadOptional(Member<u"audio_sending_enabled">(Root), Out.AudioSendingEnabled, ReadInt32);
}

bool ReadControlMessage(const FJsonVariant& Root, FSubscribeResMessage& Out)
{
    if (!Root.IsObject())
        return false;
    // Outside the failure chain because it cannot fail: an unknown or missing status becomes
    // ControlEnumDefault and the message is still accepted.
    Out.Status = ReadControlEnum(Member<u"status">(Root), SubscribeResStatusEnum);
    return ReadOptional(Member<u"message_id">(Root), Out.MessageId, ReadInt32);
}

bool ReadControlMessage(const FJsonVariant& Root, FAudioStreamMappingMessage& Out)
{
    return Root.IsObject() && ReadStringMap(Member<u"mapping">(Root), Out.Mapping);
}

bool ReadControlMessage(const FJsonVariant& Root, FJoinResMessage& Out)
{
    // The chain is split around the status, which has no failure to report. video may be missing,
    // but if present it must hold a codecs array; the three ports are required even when unused.
    if (!Root.IsObject() || !ReadString(Member<u"user_token">(Root), Out.UserToken) ||
        !ReadJoinResSsrc(Member<u"ssrc">(Root), Out.Ssrc) ||
        !ReadOptionalCodecNames(Member<u"video">(Root), Out.VideoCodecs) ||
        !ReadUInt32(Member<u"udp_port">(Root), Out.UdpPort) ||
        !ReadUInt32(Member<u"ssltcp_port">(Root), Out.SsltcpPort) ||
        !ReadUInt32(Member<u"tcp_port">(Root), Out.TcpPort))
        return false;
    Out.Status = ReadControlEnum(Member<u"status">(Root), JoinResStatusEnum);
    FWideString Fingerprint;
    // Kept by reference because it is used twice, first for the object check and then for the
    // string inside it. It points into Root or to the shared null value.
    const FJsonVariant& FingerprintValue = Member<u"fingerprint">(Root);
    if (!ReadUInt32(Member<u"maxaveragebitrate">(Root), Out.MaxAverageBitrate) ||
        !ReadUInt32(Member<u"ptime">(Root), Out.Ptime) ||
        !ReadUInt32(Member<u"video_max_bitrate_p2p">(Root), Out.VideoMaxBitrateP2p) ||
        !ReadStringArray(Member<u"options">(Root), Out.Options) || !ReadIceInfo(Member<u"ice">(Root), Out.Ice) ||
        !FingerprintValue.IsObject() || !ReadString(Member<u"fingerprint">(FingerprintValue), Out.Fingerprint) ||
        !ReadStringArray(Member<u"users">(Root), Out.Users) || !ReadString(Member<u"ipv4">(Root), Out.Ipv4) ||
        !ReadString(Member<u"ipv6">(Root), Out.Ipv6) ||
        !ReadOptionalPowerModeList(Member<u"power_mode">(Root), Out.PowerMode) ||
        !ReadBool(Member<u"abort_on_inactivity">(Root), Out.bAbortOnInactivity))
        return false;
    // The lambda fits ReadArrayOf, which needs an element reader as a third argument, to the two
    // arguments ReadOptional passes. Leaving these members out is fine, but one stream without a
    // valid ssrc fails the entire join answer.
    return ReadOptional(Member<u"reserved_audio_streams">(Root), Out.ReservedAudioStreams,
                        [](const FJsonVariant& Value, TArray<FReservedAudioStream>& Streams)
                        { return ReadArrayOf(Value, Streams, ReadReservedAudioStream); }) &&
           ReadOptional(Member<u"proximity">(Root), Out.ProximityRadius, ReadProximityRadius);
}

// Returns true even for a bad value, which becomes ControlEnumDefault and is logged; only a
// missing or null one leaves Out unset.
bool ReadMuteReason(const FJsonVariant& Value, TOptionalValue<int32>& Out)
{
    Out = ReadOptionalEnum(Value, MuteReasonEnum);
    return true;
}

bool ReadUInt32List(const FJsonVariant& Value, TArray<uint32>& Out)
{
    return ReadArrayOf(Value, Out, ReadUInt32);
}

bool ReadIceServerList(const FJsonVariant& Value, TArray<FIceServer>& Out)
{
    return ReadArrayOf(Value, Out, ReadIceServer);
}

// Reduces the video object to its codec list. {"codecs": []} gives a set but empty list, null
// gives unset, and an object without codecs fails.
bool ReadOptionalCodecNames(const FJsonVariant& Value, TOptionalValue<TArray<FWideString>>& Out)
{
    return ReadOptional(Value, Out,
                        [](const FJsonVariant& Video, TArray<FWideString>& Codecs)
                        { return Video.IsObject() && ReadStringArray(Member<u"codecs">(Video), Codecs); });
}

// Missing and empty stay distinct: no member leaves it unset, while [] gives a set, empty list.
bool ReadOptionalPowerModeList(const FJsonVariant& Value, TOptionalValue<TArray<FPowerModeEntry>>& Out)
{
    return ReadOptional(Value, Out,
                        [](const FJsonVariant& List, TArray<FPowerModeEntry>& Entries)
                        { return ReadArrayOf(List, Entries, ReadPowerModeEntry); });
}

// Valid values run from 0 to Info.Max inclusive, after ReadInt32's conversions, so true counts as
// 1 and 2.0 as 2.
int32 ReadControlEnum(const FJsonVariant& Value, const FControlEnumInfo& Info)
{
    int32 Number = 0;
    if (!ReadInt32(Value, Number))
    {
        // Strings and containers are the server's text: abbreviated like every other text in a line.
        const bool bText = Value.GetKind() >= EJsonValueKind::String;
        // Numbers outside int32 end up here as well: 3000000000 is logged as a failed read, while
        // a 7 against a Max of 3 is logged as a failed mapping below.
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

// Translates 0 to 2, 1 to 1 and 2 to 3. An unset reason gives 1 and a number outside the table
// gives 2, so unset and unknown stay apart.
uint32 MapMuteReason(TOptionalValue<int32> Reason)
{
    static constexpr uint32 Mapped[] = {2, 1, 3};
    if (!Reason)
        return 1;
    return *Reason >= 0 && *Reason < static_cast<int32>(std::size(Mapped)) ? Mapped[*Reason] : 2;
}

// Separator and Body follow the quoted type directly, so the caller supplies any spacing between
// them.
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

// Takes the value as text, unlike LogEnumMapFailure, because what failed to read need not be a
// number.
void LogEnumDeserializeFailure(const char16_t* EnumName, const FWideString& ValueText, int32 Default)
{
    FLogger::LogAtLevel(ELogCategory::MediaService, ELogLevel::Warning,
                        u"Failed to deserialize {0} enum value from {1}. Used default value: {2}", EnumName, ValueText,
                        Default);
}

// Logged under the Core category, not MediaService like the other lines here, so a filter on
// MediaService does not show it.
void LogForceReconnectRequested(bool bResult)
{
    FLogger::LogAtLevel(ELogCategory::Core, ELogLevel::Verbose, u"The conference force reconnect requested: {0}",
                        bResult);
}
} // namespace LibRtc
