/// \file FRTCSettings, the named tuning values of the RTC client and of each room, shared copy-on-write between the
/// client and the rooms made from it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

#include <utility>

namespace Vell::Tarnwick
{
// One value in a block that copies of a record share. The count is plain: settings live on the game thread.
template <typename T> class TRTCSettingValue
{
public:
    explicit TRTCSettingValue(T Value) : Block(new FBlock{std::move(Value), 1}) {}
    TRTCSettingValue(const TRTCSettingValue& Other) : Block(Other.Block) { ++Block->Count; }
    TRTCSettingValue& operator=(const TRTCSettingValue& Other)
    {
        TRTCSettingValue Copy(Other);
        std::swap(Block, Copy.Block);
        return *this;
    }
    ~TRTCSettingValue()
    {
        if (--Block->Count == 0)
            delete Block;
    }

    const T& Get() const { return Block->Value; }
    bool IsShared() const { return Block->Count > 1; }
    // In place: every record sharing the block sees the value.
    void WriteShared(T Value) { Block->Value = std::move(Value); }
    // In place when no other record holds the block, else into a block of this record's own.
    void WriteOwn(T Value)
    {
        if (!IsShared())
        {
            Block->Value = std::move(Value);
            return;
        }
        --Block->Count;
        Block = new FBlock{std::move(Value), 1};
    }

private:
    struct FBlock
    {
        T Value;
        int32 Count;
    };
    FBlock* Block;
};

// The client's record owns its values; a room copy (MakeRoomCopy) shares them until the room sets a key itself,
// so a client write reaches every room that never set that key. Game thread only.
class FRTCSettings
{
public:
    FRTCSettings() = default;

    // A record of the room layer sharing every value with this one.
    FRTCSettings MakeRoomCopy() const;
    bool IsRoomCopy() const { return bRoomCopy; }

    // Key and value are NUL-terminated UTF-8. TAV_NotFound for an unknown key (or a client-only key in a room
    // copy), TAV_InvalidParameters for a log-level key whose value names no level; stored values are never refused.
    TAV_EResult Set(const char* Key, const char* Value);
    // Set, with the Warning line "RTCSettings Failed to ..." when it fails.
    TAV_EResult SetWithLog(const char* Key, const char* Value);

    TRTCSettingValue<FWideString> MigrationMode{FWideString(u"Smooth")};
    TRTCSettingValue<bool> ReliableDataChannel{true};
    TRTCSettingValue<int32> VideoWidth{1920};
    TRTCSettingValue<int32> VideoHeight{1080};
    // 0: not set.
    TRTCSettingValue<int32> VideoStartBitrateKbps{0};
    TRTCSettingValue<int32> VideoMinBitrateKbps{0};
    TRTCSettingValue<int32> VideoMaxBitrateKbps{0};
    TRTCSettingValue<bool> DisableEchoCancelation{false};
    TRTCSettingValue<bool> DisableNoiseSupression{false};
    TRTCSettingValue<bool> DisableAutoGainControl{false};
    TRTCSettingValue<bool> DisableDtx{false};
    TRTCSettingValue<bool> EnableExperimentalNoiseSuppression{false};
    TRTCSettingValue<bool> EnableExperimentalAGC{false};
    TRTCSettingValue<bool> EnableHighpassFilter{false};
    TRTCSettingValue<bool> EnableTypingSuppression{false};
    // Codec names separated by ",".
    TRTCSettingValue<FWideString> VideoCodecsEnabled{FWideString(u"VP9,VP8,H264")};
    TRTCSettingValue<bool> EnableVp9Svc{false};
    TRTCSettingValue<bool> DisableSimulcast{true};
    TRTCSettingValue<bool> EnableRtx{false};
    TRTCSettingValue<bool> DisableReservedAudioStreams{false};
    TRTCSettingValue<TOptionalValue<int32>> ReservedAudioStreamsMaxPoolSize{TOptionalValue<int32>()};

private:
    template <typename T> void Write(TRTCSettingValue<T>& Slot, T Value);

    bool bRoomCopy = false;
};

// The leading decimal integer of Text: white space skipped, an optional sign, the digits up to the first other
// character; 0 without digits, and the int32 bound nearest to a value beyond them.
int32 ParseLeadingInt32(const char* Text);
} // namespace Vell::Tarnwick
