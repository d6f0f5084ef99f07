/// \file The media server's control messages: one plain record per JSON message, the writers of the messages the
/// client sends, the readers of those it receives, the enumeration rule and its warning lines.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// A control message is outside input: texts, nesting and arrays beyond these are refused whole.
inline constexpr int32 MaxControlMessageUnits = 1 << 20;
// Separate from the text cap because a short text can still nest deeply: 33 opening brackets are
// only 33 units, yet already one level past this limit.
inline constexpr int32 MaxControlMessageDepth = 32;
inline constexpr int32 MaxControlArrayElements = 10000;

using FControlStringMap = THashMap<FWideString, FWideString>;

// The enumerations travel as numbers; only their ranges and defaults matter here.
struct FControlEnumInfo
{
    const char16_t* Name;
    // Inclusive upper bound for ReadControlEnum. With MuteReasonEnum's 4, the numbers 0 to 4 are
    // stored as they come, while 5, -1 or a text gives ControlEnumDefault and a warning line.
    int32 Max;
};
inline constexpr FControlEnumInfo MuteReasonEnum{u"LibRtc::EMuteReason", 4};
inline constexpr FControlEnumInfo VideoOffReasonEnum{u"LibRtc::EVideoOffReason", 6};
inline constexpr FControlEnumInfo JoinResStatusEnum{u"LibRtc::FJoinResMessage::STATUS_TYPE", 8};
inline constexpr FControlEnumInfo SubscribeResStatusEnum{u"LibRtc::ESubscribeResStatus", 2};
// Shared by all the enumerations above, so it must lie within each range; the smallest Max is 2.
// After the fallback the stored 1 looks just like a 1 that was sent; only the warning line tells
// them apart.
inline constexpr int32 ControlEnumDefault = 1;

// The flags are numbers, not bools, as on the wire. The two reasons are optional because 0 is
// itself a valid reason, so an unset reason must not be folded into 0.
struct FUserStatus
{
    uint32 IsMuted = 0;
    TOptionalValue<int32> AudioMutedReason;
    uint32 IsAudioOnly = 0;
    TOptionalValue<int32> ReasonEnum;
    uint32 IsScreencast = 0;
};

struct FUserSsrc
{
    uint32 Video = 0;
    uint32 Audio = 0;
    uint32 Rtx = 0;
};

// ---- Sent ---------------------------------------------------------------------------------------------------------

struct FUserLeftMessage
{
    // Sits among the sent records but travels both ways, as do FMuteAudioMessage and
    // FAudioOnlyMessage: each has a writer and a reader below, so a change to its members touches
    // both directions.
    static constexpr const char16_t* TypeText = u"user_left";
    FWideString UserToken;
};

struct FMuteAudioMessage
{
    static constexpr const char16_t* TypeText = u"mute_audio";
    int32 IsMuted = 0;
    FWideString UserToken;
    // Unsigned like the result of MapMuteReason, whereas FUserStatus::AudioMutedReason is signed
    // like the output of ReadMuteReason. The two numberings differ: a local reason 0 goes out as
    // 2, so a status reason must not be copied here unmapped.
    TOptionalValue<uint32> ReasonEnum;
};

struct FAudioOnlyMessage
{
    static constexpr const char16_t* TypeText = u"audio_only";
    int32 IsAudioOnly = 0;
    FWideString UserToken;
    // Not optional, unlike the reason of a mute message, so a record left at its default cannot be
    // told from one whose reason is 0.
    uint32 ReasonEnum = 0;
};

struct FSubscribeMessage
{
    static constexpr const char16_t* TypeText = u"subscribe";
    FWideString SenderToken;
    bool bAudio = false;
    bool bVideo = false;
    // FSubscribeResMessage has an id of the same type, but an optional one, so code that matches a
    // response to its request must cope with an unset id.
    int32 MessageId = 0;
};

struct FVideoResolutionMessage
{
    static constexpr const char16_t* TypeText = u"video_resolution";
    FWideString UserToken;
    FWideString SenderToken;
    uint32 Width = 0;
    uint32 Height = 0;
    uint32 Framerate = 0;
};

struct FBlockMessage
{
    static constexpr const char16_t* TypeText = u"block";
    FWideString SenderToken;
    bool bBlock = false;
};

struct FPositionMessage
{
    static constexpr const char16_t* TypeText = u"position";
    // The type does not fix the number of components; code that indexes the array has to check its
    // length first.
    TArray<float> Position;
};

struct FJoinUpdateMessage
{
    static constexpr const char16_t* TypeText = u"join_update";
    FWideString Fingerprint;
};

struct FJoinDeviceInfo
{
    FWideString Os;
    FWideString Model;
    FWideString Manufacturer;
    FWideString OnlinePlatformType;
};

// Both switches start on, so setting FJoinMessage::Data to a default record asks for both, while
// leaving Data unset gives no options at all.
struct FDataChannelOptions
{
    bool bReliable = true;
    bool bTlv = true;
};

struct FJoinVideoInfo
{
    uint32 Width = 0;
    uint32 Height = 0;
    TArray<FWideString> Codecs;
};

struct FJoinTestOptions
{
    float ForceProximityRadius = 0.0f;
};

struct FJoinMessage
{
    static constexpr const char16_t* TypeText = u"join";
    FWideString Ticket;
    FWideString UserToken;
    TArray<FWideString> Options;
    FWideString Version;
    FJoinDeviceInfo Device;
    FUserStatus Status;
    FWideString ConnectionId;
    TOptionalValue<FDataChannelOptions> Data;
    FJoinVideoInfo Video;
    // Unset and 0 are different states here, as with the other optional members; test IsSet rather
    // than comparing with 0.
    TOptionalValue<int32> ReservedAudioStreamsMaxPoolSize;
    TOptionalValue<FJoinTestOptions> Test;
};

// ---- Received -----------------------------------------------------------------------------------------------------

struct FUserJoinedMessage
{
    static constexpr const char16_t* TypeText = u"user_joined";
    FUserSsrc Ssrc;
    // Filled by position, so reordering FUserStatus changes its meaning. Unlike a plain
    // FUserStatus, both reasons start set and holding 0 here, so IsSet on them does not show that
    // the message carried a reason.
    FUserStatus Status{0, 0, 0, 0, 0};
    FControlStringMap Metadata;
    FWideString UserToken;
};

struct FRemoteMuteAudioMessage
{
    static constexpr const char16_t* TypeText = u"remote_mute_audio";
    int32 IsMuted = 0;
};

struct FKickUserMessage
{
    static constexpr const char16_t* TypeText = u"kick_user";
    // Unset means no reason, which differs from a reason that is an empty text.
    TOptionalValue<FWideString> Reason;
};

struct FTransferMessage
{
    static constexpr const char16_t* TypeText = u"transfer";
    FWideString Url;
    FWideString Ticket;
};

struct FScreencastMessage
{
    static constexpr const char16_t* TypeText = u"screencast";
    uint32 IsScreencast = 0;
    FWideString UserToken;
};

// Has no members, but keeps its own type and reader so that it can be handled through the same
// templates as the other messages.
struct FNetworkStatusMessage
{
    static constexpr const char16_t* TypeText = u"network_status";
};

struct FSpeakingStatusMessage
{
    static constexpr const char16_t* TypeText = u"speaking";
    FWideString UserToken;
    int32 IsSpeaking = 0;
};

struct FControlSecondaryMessage
{
    static constexpr const char16_t* TypeText = u"control_secondary";
    int32 Enabled = 0;
    // Three states: unset, 0 and non-zero. Reading unset as 0 would turn an absent value into an
    // explicit off.
    TOptionalValue<int32> AudioSendingEnabled;
};

struct FSubscribeResMessage
{
    static constexpr const char16_t* TypeText = u"subscribe_res";
    // Starts at the value ReadControlEnum falls back to, so an unfilled record and one whose
    // number was out of range show the same status.
    int32 Status = ControlEnumDefault;
    TOptionalValue<int32> MessageId;
};

struct FAudioStreamMappingMessage
{
    static constexpr const char16_t* TypeText = u"audio_streams_mapping";
    FControlStringMap Mapping;
};

struct FJoinResSsrc
{
    uint32 Video = 0;
    uint32 Audio = 0;
    uint32 VideoRtx = 0;
    // FMediaOptions pairs its simulcast and RTX lists by index. This record does not tie the
    // lengths of its two lists together, so compare them before pairing entries.
    TArray<uint32> VideoSim;
    TArray<uint32> VideoSimRtx;
};

struct FIceServer
{
    // Marks the record as movable by copying its bytes, which rules out adding a member that
    // points into the record itself.
    TAV_BITWISE_RELOCATABLE;
    FWideString Urls;
    FWideString Username;
    FWideString Credential;
};

// Ufrag and Pwd belong to the ICE session as a whole; the user name and credential in each
// FIceServer only log in to that one server.
struct FIceInfo
{
    TArray<FIceServer> Servers;
    FWideString Ufrag;
    FWideString Pwd;
};

struct FPowerModeEntry
{
    uint32 BatteryLevel = 0;
    // Starts at 1, the factor that changes nothing, where 0 would scale everything away.
    float Scale = 1.0f;
    uint32 Fps = 0;
};

struct FReservedAudioStream
{
    uint32 Ssrc = 0;
};

struct FJoinResMessage
{
    static constexpr const char16_t* TypeText = u"join_res";
    FWideString UserToken;
    FJoinResSsrc Ssrc;
    // An unset list and an empty list are distinct, here and for PowerMode and
    // ReservedAudioStreams; Options and Users cannot express that difference.
    TOptionalValue<TArray<FWideString>> VideoCodecs;
    // Ports are 32 bits wide here but 16 in FMediaOptions, so check the range before narrowing:
    // 65536 would become 0 and 65537 would become 1.
    uint32 UdpPort = 0;
    uint32 SsltcpPort = 0;
    uint32 TcpPort = 0;
    int32 Status = ControlEnumDefault;
    uint32 MaxAverageBitrate = 0;
    // Agrees with the default of FMediaOptions::PacketTimeMs and with the packet time the audio
    // section writes when it has no codec; keep the three in step.
    uint32 Ptime = 20;
    uint32 VideoMaxBitrateP2p = 800000;
    TArray<FWideString> Options;
    FIceInfo Ice;
    FWideString Fingerprint;
    TArray<FWideString> Users;
    FWideString Ipv4;
    FWideString Ipv6;
    TOptionalValue<TArray<FPowerModeEntry>> PowerMode;
    bool bAbortOnInactivity = false;
    TOptionalValue<TArray<FReservedAudioStream>> ReservedAudioStreams;
    TOptionalValue<float> ProximityRadius;
};

// ---- Writers ------------------------------------------------------------------------------------------------------

// Each writes the key (when given) and then the message as one object, "type" first.
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FUserLeftMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FMuteAudioMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FAudioOnlyMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FSubscribeMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FVideoResolutionMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FBlockMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FPositionMessage& Message);
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FJoinUpdateMessage& Message);
// The overload is picked by the record's type, so a new sent message needs its own one here before
// SerializeControlMessage compiles for it.
void WriteControlMessageJson(FJsonTextWriter& Writer, const FWideString* Key, const FJoinMessage& Message);

// The text of a whole message; empty unless the writer finished one complete document.
template <typename MessageType> FWideString SerializeControlMessage(const MessageType& Message)
{
    // A fresh writer for each call, with a null key so that the message becomes the root of the
    // document. A finished message holds at least its "type", so an empty result can only mean
    // failure and must not be sent.
    FJsonTextWriter Writer;
    WriteControlMessageJson(Writer, nullptr, Message);
    return Writer.IsComplete() ? Writer.TakeText() : FWideString();
}

// ---- Readers ------------------------------------------------------------------------------------------------------

// Parses a control text under the caps; false for an empty, oversized, too deeply nested or malformed text and for
// a root that is not an object.
bool ParseControlMessageText(const FWideString& Text, FJsonVariant& OutRoot);
// The "type" string of a control text.
bool ReadControlMessageType(const FWideString& Text, FWideString& OutType);
// For a root that is already parsed, which spares a second parse. This one fills the caller's own
// string, whereas the pointer from FindControlMessageType refers into Root and is good only while
// Root lives unchanged.
bool ReadControlMessageType(const FJsonVariant& Root, FWideString& OutType);
// The "type" string of a parsed root in place, or null.
const FWideString* FindControlMessageType(const FJsonVariant& Root);

// Readers of a parsed root object (the message's members; "type" is not read).
bool ReadControlMessage(const FJsonVariant& Root, FUserJoinedMessage& Out);
// As the readers skip "type", they cannot notice a root that belongs to another message. Look up
// the type first and choose the record by it.
bool ReadControlMessage(const FJsonVariant& Root, FUserLeftMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FMuteAudioMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FRemoteMuteAudioMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FKickUserMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FTransferMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FAudioOnlyMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FScreencastMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FNetworkStatusMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FSpeakingStatusMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FControlSecondaryMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FSubscribeResMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FAudioStreamMappingMessage& Out);
bool ReadControlMessage(const FJsonVariant& Root, FJoinResMessage& Out);

// The same from the whole text: parse (under the caps), then read.
template <typename MessageType> bool ReadControlMessageText(const FWideString& Text, MessageType& Out)
{
    FJsonVariant Root;
    // The order matters: the readers expect an object as root, which only a successful parse
    // guarantees. When the parse fails the reader is not called and Out stays as the caller passed
    // it.
    return ParseControlMessageText(Text, Root) && ReadControlMessage(Root, Out);
}

// Nested-value readers.
bool ReadMuteReason(const FJsonVariant& Value, TOptionalValue<int32>& Out);
bool ReadUInt32List(const FJsonVariant& Value, TArray<uint32>& Out);
bool ReadIceServerList(const FJsonVariant& Value, TArray<FIceServer>& Out);
bool ReadOptionalCodecNames(const FJsonVariant& Value, TOptionalValue<TArray<FWideString>>& Out);
bool ReadOptionalPowerModeList(const FJsonVariant& Value, TOptionalValue<TArray<FPowerModeEntry>>& Out);
// Stores the value when it is a number in 0..Info.Max, else the default with one warning line. Never fails.
int32 ReadControlEnum(const FJsonVariant& Value, const FControlEnumInfo& Info);

// The wire reason of a local mute: none 1, 0 2, 1 1, 2 3, anything else 2.
uint32 MapMuteReason(TOptionalValue<int32> Reason);

// Lines.
void LogControlMessageReceived(const FWideString& TypeText, const char16_t* Separator, const char16_t* Body);
// Takes the value as a number, so it suits one that was read but lies outside the range;
// LogEnumDeserializeFailure takes a text, for a value that gave no number.
void LogEnumMapFailure(const char16_t* EnumName, int32 Value, int32 Default);
void LogEnumDeserializeFailure(const char16_t* EnumName, const FWideString& ValueText, int32 Default);
void LogForceReconnectRequested(bool bResult);
} // namespace LibRtc
