/// \file The platform options check, the flag names, the heartbeat record's JSON and the clock seam.
#include "Core/Json/JsonTextWriter.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <cstring>

namespace
{
constexpr int32 MaxIdLength = 64;

// Null, or 1 to 64 bytes each from 0x20 to 0x7F.
TAV_EResult CheckRequiredText(const char* Text, const char16_t* FieldName)
{
    if (!Text)
    {
        TAV_LOG(LogTAV, Error, u"%s cannot be null", FieldName);
        return TAV_NotConfigured;
    }
    size_t Length = 0;
    bool bPrintable = true;
    while (Length <= size_t(MaxIdLength) && Text[Length] != 0)
    {
        const unsigned char Byte = static_cast<unsigned char>(Text[Length]);
        bPrintable = bPrintable && Byte >= 0x20 && Byte <= 0x7F;
        ++Length;
    }
    if (Length < 1 || Length > size_t(MaxIdLength) || !bPrintable)
    {
        TAV_LOG(LogTAV, Error, u"%s must be an ANSI string between 1 and %i in length", FieldName, MaxIdLength);
        return TAV_NotConfigured;
    }
    return TAV_Success;
}

// Empty fails, more than Limit bytes fails; null is not checked here.
TAV_EResult CheckOverrideCode(const char* Code, const char16_t* FieldName, uint32 Limit)
{
    if (Code[0] == 0)
    {
        TAV_LOG(LogTAV, Error, u"%s cannot be empty", FieldName);
        return TAV_NotConfigured;
    }
    if (std::strlen(Code) > Limit)
    {
        TAV_LOG(LogTAV, Error, u"%s must be less than (%u) characters", FieldName, Limit);
        return TAV_LimitExceeded;
    }
    return TAV_Success;
}

bool IsHexDigit(char Unit)
{
    return (Unit >= '0' && Unit <= '9') || (Unit >= 'a' && Unit <= 'f') || (Unit >= 'A' && Unit <= 'F');
}
} // namespace

TAV_EResult ValidatePlatformOptions(const TAV_Platform_Options* Options)
{
    if (!Options)
        return TAV_InvalidParameters;
    const int32 Version = Options->ApiVersion;
    if (const TAV_EResult VersionCheck =
            CheckApiVersion(u"TAV_Platform_Create", Version, 1, TAV_PLATFORM_OPTIONS_API_LATEST);
        VersionCheck != TAV_Success)
        return VersionCheck;
    struct FField
    {
        const char* Text;
        const char16_t* Name;
    };
    const FField Fields[] = {
        {Options->ProductId, u"ProductId"},
        {Options->SandboxId, u"SandboxId"},
        {Options->ClientCredentials.ClientId, u"ClientCredentials.ClientId"},
        {Options->ClientCredentials.ClientSecret, u"ClientCredentials.ClientSecret"},
        {Options->DeploymentId, u"DeploymentId"},
    };
    // The deployment id is read from version 4 on.
    const int32 FieldCount = Version >= 4 ? 5 : 4;
    for (int32 Index = 0; Index < FieldCount; ++Index)
    {
        const TAV_EResult Result = CheckRequiredText(Fields[Index].Text, Fields[Index].Name);
        if (Result != TAV_Success)
            return Result;
    }
    if (Version >= 2 && Options->EncryptionKey)
    {
        const char* Key = Options->EncryptionKey;
        const size_t Length = std::strlen(Key);
        if (Length == 0)
        {
            TAV_LOG(LogTAV, Error, u"Encryption key cannot be empty");
            return TAV_NotConfigured;
        }
        for (size_t Index = 0; Index < Length; ++Index)
        {
            if (!IsHexDigit(Key[Index]))
            {
                TAV_LOG(LogTAV, Error, u"Encryption key can only be hex digits");
                return TAV_InvalidParameters;
            }
        }
        if (Length != 64)
        {
            TAV_LOG(LogTAV, Warning,
                    u"Encryption key length is %i; encryption keys must be %i in length to work with data storage",
                    int32(Length > 0x7FFFFFFF ? 0x7FFFFFFF : Length), 64);
        }
    }
    if (Version >= 3)
    {
        if (Options->OverrideCountryCode)
        {
            const TAV_EResult Result = CheckOverrideCode(Options->OverrideCountryCode, u"CountryCode", 4);
            if (Result != TAV_Success)
                return Result;
        }
        if (Options->OverrideLocaleCode)
        {
            const TAV_EResult Result = CheckOverrideCode(Options->OverrideLocaleCode, u"LocaleCode", 9);
            if (Result != TAV_Success)
                return Result;
        }
    }
    return TAV_Success;
}

FWideString PlatformFlagsToString(uint64 Flags)
{
    static constexpr struct
    {
        uint64 Bit;
        const char16_t* Name;
    } Names[] = {
        {0x1, u"LoadingInEditor"},    {0x2, u"DisableOverlay"},      {0x4, u"DisableSocialOverlay"},
        {0x10, u"EnableD3D9Overlay"}, {0x20, u"EnableD3D10Overlay"}, {0x40, u"EnableOpenGLOverlay"},
    };
    FWideString Text;
    for (const auto& Entry : Names)
    {
        if (Flags & Entry.Bit)
        {
            if (!Text.IsEmpty())
                Text += u"+";
            Text += Entry.Name;
        }
    }
    return Text.IsEmpty() ? FWideString(u"None") : Text;
}

// ---- Heartbeat record -------------------------------------------------------------------------------------------

namespace
{
void WriteKey(FJsonTextWriter& Writer, const char16_t* Key)
{
    Writer.WriteKey(Key, WideTextLength(Key));
}

void WriteLoginPart(FJsonTextWriter& Writer, const char16_t* Name, const FAuthEventData& Part)
{
    WriteKey(Writer, Name);
    Writer.StartObject();
    WriteKey(Writer, u"CurrentLoggedInUsers");
    Writer.WriteInt32(Part.CurrentLoggedInUsers);
    WriteKey(Writer, u"NumLogins");
    Writer.WriteInt32(Part.NumLogins);
    WriteKey(Writer, u"NumLogouts");
    Writer.WriteInt32(Part.NumLogouts);
    Writer.EndObject();
}
} // namespace

FWideString FSDKHeartbeatEventData::ToJsonText() const
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    WriteLoginPart(Writer, u"Auth", Auth);
    WriteLoginPart(Writer, u"Connect", Connect);
    WriteKey(Writer, u"Platform");
    Writer.StartObject();
    WriteKey(Writer, u"PlatformAgeInSeconds");
    Writer.WriteDouble(Platform.PlatformAgeInSeconds);
    WriteKey(Writer, u"SecondsSinceLastHeartbeat");
    Writer.WriteDouble(Platform.SecondsSinceLastHeartbeat);
    WriteKey(Writer, u"TickHz");
    Writer.WriteDouble(Platform.TickHz);
    WriteKey(Writer, u"NumTicks");
    Writer.WriteInt32(Platform.NumTicks);
    Writer.EndObject();
    Writer.EndObject();
    return FWideString(Writer.GetLength(), Writer.GetText());
}

// ---- Clock seam -------------------------------------------------------------------------------------------------

FPlatformClockSeam::FSecondsFunction FPlatformClockSeam::SecondsFunction = &FPlatformClock::Seconds;
FPlatformClockSeam::FUtcNowFunction FPlatformClockSeam::UtcNowFunction = &FCalendarTime::UtcNow;

#if TAV_TEST_SEAMS
void FPlatformClockSeam::SetForTesting(FSecondsFunction Seconds, FUtcNowFunction UtcNow)
{
    SecondsFunction = Seconds ? Seconds : &FPlatformClock::Seconds;
    UtcNowFunction = UtcNow ? UtcNow : &FCalendarTime::UtcNow;
}
#endif
