/*
 * Stores named RTC settings given as text and sets the conference client's log levels.
 * FRTCSettings::Set first handles the keys that only the client's record accepts, then searches
 * one table per value type, converts the text and passes it to Write. Write picks between changing
 * a shared block and giving a room copy its own, according to bRoomCopy. Log levels are not stored
 * in the record; they go straight to the LibRtc log service.
 */
#include "Sdk/Rtc/Rooms/RTCSettings.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/MiscUtilities.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/ResultCodes.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace Vell::Tarnwick
{
namespace
{
struct FLevelKey
{
    const char* Key;
    int32 Category;
};
// The client-only keys that set one conference-client log category.
constexpr FLevelKey LevelKeys[] = {
    {"RtcLogLevelRTCP", 0},   {"RtcLogLevelMediaService", 1}, {"RtcLogLevelCore", 2},       {"RtcLogLevelAudio", 3},
    {"RtcLogLevelWebRTC", 5}, {"RtcLogLevelVideo", 6},        {"RtcLogLevelVideoCodec", 7},
};
// The categories "RtcLogLevelAll" sets, in this order.
constexpr int32 AllLevelCategories[] = {0, 1, 2, 3, 6, 7, 5};

// Matches the whole name in any letter case: "info" gives 400, while a number such as "400" is
// refused. Level is written only on success.
bool ParseLogLevel(const char* Text, int32& Level)
{
    struct FLevelName
    {
        const char16_t* Name;
        int32 Level;
    };
    static constexpr FLevelName Names[] = {{u"Off", 0},    {u"Fatal", 100},   {u"Error", 200},      {u"Warning", 300},
                                           {u"Info", 400}, {u"Verbose", 500}, {u"VeryVerbose", 600}};
    const FWideString Wide = WideFromUtf8(Text);
    for (const FLevelName& Name : Names)
    {
        if (Wide.EqualsIgnoreCase(Name.Name))
        {
            Level = Name.Level;
            return true;
        }
    }
    return false;
}

// Only while the conference client is not shutting down; a level set then has no effect.
void SetCategoryLevel(int32 Category, int32 Level)
{
    if (LibRtc::ShutdownInProgressChecker() == 0)
        LibRtc::GetLogService()->SetLowestLevel(Category, Level);
}
} // namespace

// Reads "  -12px" as -12, and null, "abc" or "+-5" as 0, since a single sign is skipped and the
// next character must then be a digit.
int32 ParseLeadingInt32(const char* Text)
{
    if (!Text)
        return 0;
    // std::isspace is undefined for negative values other than EOF, which bytes of non-ASCII UTF-8
    // would be as a signed char.
    const unsigned char* At = reinterpret_cast<const unsigned char*>(Text);
    while (*At && std::isspace(*At))
        ++At;
    const bool bNegative = *At == '-';
    if (*At == '-' || *At == '+')
        ++At;
    // Saturates instead of wrapping: a value of many digits reads as the nearest int32 bound.
    const int64 Limit = bNegative ? -int64(std::numeric_limits<int32>::min()) : std::numeric_limits<int32>::max();
    int64 Value = 0;
    for (; *At >= '0' && *At <= '9'; ++At)
    {
        Value = Value * 10 + (*At - '0');
        // Clamping inside the loop bounds the next multiplication, so further digits cannot
        // overflow Value: "-99999999999" ends as -2147483648.
        if (Value > Limit)
            Value = Limit;
    }
    return static_cast<int32>(bNegative ? -Value : Value);
}

// Copying the record shares each value's block and raises its count; no value is duplicated here.
// The flag is set on the copy alone, so this record goes on writing as before.
FRTCSettings FRTCSettings::MakeRoomCopy() const
{
    FRTCSettings Copy(*this);
    Copy.bRoomCopy = true;
    return Copy;
}

// Suppose the client holds VideoWidth 1920 and two rooms copy it. One room sets 1280 and gets its
// own block; the client then sets 640, which the other room sees while the first keeps 1280.
template <typename T> void FRTCSettings::Write(TRTCSettingValue<T>& Slot, T Value)
{
    if (bRoomCopy)
        Slot.WriteOwn(std::move(Value));
    else
        Slot.WriteShared(std::move(Value));
}

// Keys are compared with case, and the first match returns. A null key gives TAV_NotFound.
TAV_EResult FRTCSettings::Set(const char* Key, const char* Value)
{
    if (!Key)
        return TAV_NotFound;
    // A room copy skips this block, so these keys match no table further down and end in
    // TAV_NotFound.
    if (!bRoomCopy)
    {
        if (std::strcmp(Key, "MigrationDisabled") == 0)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    u"'MigrationDisabled' setting is deprecated. Use 'MigrationMode' with values 'Disabled', "
                    u"'Smooth' and 'Phased'");
            // Nothing is stored for this key; the caller gets the same result as for an unknown
            // one.
            return TAV_NotFound;
        }
        for (const FLevelKey& Level : LevelKeys)
        {
            if (std::strcmp(Key, Level.Key) == 0)
            {
                int32 Parsed = 0;
                if (!ParseLogLevel(Value, Parsed))
                    return TAV_InvalidParameters;
                SetCategoryLevel(Level.Category, Parsed);
                // SetCategoryLevel reports nothing back, so success means the level name was
                // valid, even if shutdown kept the level from being set.
                return TAV_Success;
            }
        }
        if (std::strcmp(Key, "RtcLogLevelAll") == 0)
        {
            int32 Parsed = 0;
            if (!ParseLogLevel(Value, Parsed))
                return TAV_InvalidParameters;
            // The value is parsed once beforehand, so a bad name changes no category. The list
            // holds the same categories as LevelKeys; one added there needs adding here too for
            // "RtcLogLevelAll" to cover it.
            for (const int32 Category : AllLevelCategories)
                SetCategoryLevel(Category, Parsed);
            return TAV_Success;
        }
    }

    struct FTextKey
    {
        const char* Key;
        // A pointer to member names the field without a record, so one static table serves every
        // FRTCSettings and is applied with this->*. A new key of this type needs a field and a
        // row.
        TRTCSettingValue<FWideString> FRTCSettings::*Slot;
    };
    static constexpr FTextKey TextKeys[] = {{"MigrationMode", &FRTCSettings::MigrationMode},
                                            {"VideoCodecsEnabled", &FRTCSettings::VideoCodecsEnabled}};
    struct FBoolKey
    {
        const char* Key;
        TRTCSettingValue<bool> FRTCSettings::*Slot;
    };
    static constexpr FBoolKey BoolKeys[] = {
        {"ReliableDataChannel", &FRTCSettings::ReliableDataChannel},
        {"DisableEchoCancelation", &FRTCSettings::DisableEchoCancelation},
        {"DisableNoiseSupression", &FRTCSettings::DisableNoiseSupression},
        {"DisableAutoGainControl", &FRTCSettings::DisableAutoGainControl},
        {"DisableDtx", &FRTCSettings::DisableDtx},
        {"EnableExperimentalNoiseSuppression", &FRTCSettings::EnableExperimentalNoiseSuppression},
        {"EnableExperimentalAGC", &FRTCSettings::EnableExperimentalAGC},
        {"EnableHighpassFilter", &FRTCSettings::EnableHighpassFilter},
        {"EnableTypingSuppression", &FRTCSettings::EnableTypingSuppression},
        {"EnableVp9Svc", &FRTCSettings::EnableVp9Svc},
        {"DisableSimulcast", &FRTCSettings::DisableSimulcast},
        {"EnableRtx", &FRTCSettings::EnableRtx},
        {"DisableReservedAudioStreams", &FRTCSettings::DisableReservedAudioStreams},
    };
    struct FIntKey
    {
        const char* Key;
        TRTCSettingValue<int32> FRTCSettings::*Slot;
    };
    static constexpr FIntKey IntKeys[] = {
        {"VideoWidth", &FRTCSettings::VideoWidth},
        {"VideoHeight", &FRTCSettings::VideoHeight},
        {"VideoStartBitrateKbps", &FRTCSettings::VideoStartBitrateKbps},
        {"VideoMinBitrateKbps", &FRTCSettings::VideoMinBitrateKbps},
        {"VideoMaxBitrateKbps", &FRTCSettings::VideoMaxBitrateKbps},
    };
    for (const FTextKey& Text : TextKeys)
    {
        if (std::strcmp(Key, Text.Key) == 0)
        {
            Write(this->*Text.Slot, WideFromUtf8(Value));
            return TAV_Success;
        }
    }
    for (const FBoolKey& Bool : BoolKeys)
    {
        if (std::strcmp(Key, Bool.Key) == 0)
        {
            Write(this->*Bool.Slot, WideStringToBoolean(*WideFromUtf8(Value)));
            return TAV_Success;
        }
    }
    for (const FIntKey& Int : IntKeys)
    {
        if (std::strcmp(Key, Int.Key) == 0)
        {
            // Text without digits is not an error: "abc" stores 0 and still returns TAV_Success.
            Write(this->*Int.Slot, ParseLeadingInt32(Value));
            return TAV_Success;
        }
    }
    // Handled apart from IntKeys because its slot holds an optional, which can be unset as well as
    // 0. A null value is stored as 0, not as unset.
    if (std::strcmp(Key, "ReservedAudioStreamsMaxPoolSize") == 0)
    {
        // Exactly "Empty" unsets; any other case of the word reads as the number 0.
        Write(ReservedAudioStreamsMaxPoolSize, Value && std::strcmp(Value, "Empty") == 0
                                                   ? TOptionalValue<int32>()
                                                   : TOptionalValue<int32>(ParseLeadingInt32(Value)));
        return TAV_Success;
    }
    return TAV_NotFound;
}

// Returns the result of Set unchanged. For "MigrationDisabled" on the client's record two warnings
// appear, the one about deprecation and this one.
TAV_EResult FRTCSettings::SetWithLog(const char* Key, const char* Value)
{
    const TAV_EResult Result = Set(Key, Value);
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCSettings Failed to %s. Name=[%s] Value=[%s] Result=[%s]",
                bRoomCopy ? u"SetRoomSettings" : u"SetSettings", *WideFromUtf8(Key), *WideFromUtf8(Value),
                *ResultCodeToWideString(Result));
    }
    return Result;
}
} // namespace Vell::Tarnwick
