#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"

namespace Vell::Tarnwick
{
bool ConvertParticipantMetadataOnlinePlatformType(const FWideString& Text, TOptionalValue<int32>& Out)
{
    const char16_t* Units = *Text;
    const int32 Length = Text.Len();
    int32 Index = (Length > 0 && (Units[0] == u'-' || Units[0] == u'+')) ? 1 : 0;
    int32 Digits = 0;
    int32 Dots = 0;
    bool bNumeric = Index < Length;
    for (int32 At = Index; At < Length && bNumeric; ++At)
    {
        if (Units[At] >= u'0' && Units[At] <= u'9')
        {
            ++Digits;
        }
        else if (Units[At] == u'.' && ++Dots == 1)
        {
        }
        else
        {
            bNumeric = false;
        }
    }
    if (!bNumeric || Digits == 0)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"ConvertParticipantMetadataOnlinePlatformType: OnlinePlatformType passed in %s is not an integer",
                *Text);
        return false;
    }
    int64 Value = 0;
    for (int32 At = Index; At < Length && Units[At] != u'.'; ++At)
    {
        Value = Value * 10 + (Units[At] - u'0');
        if (Value > INT32_MAX)
        {
            Value = INT32_MAX;
        }
    }
    Out = static_cast<int32>(Units[0] == u'-' ? -Value : Value);
    return true;
}

bool ConvertParticipantMetadataPlatform(const FWideString& Text, TOptionalValue<int32>& Out)
{
    struct FPlatformName
    {
        const char16_t* Name;
        int32 Type;
    };
    static constexpr FPlatformName Names[] = {
        {u"xsx", 3000}, {u"xboxone", 3000}, {u"ps5", 1000}, {u"ps4", 1000}, {u"switch", 2000},
    };
    for (const FPlatformName& Entry : Names)
    {
        if (Text.EqualsIgnoreCase(Entry.Name))
        {
            Out = Entry.Type;
            return true;
        }
    }
    TAV_LOG(LogTAVRTC, Warning, u"ConvertParticipantMetadataPlatform: Unexpected platform passed in %s", *Text);
    return false;
}

TOptionalValue<int32> GetParticipantPlatformType(const FRTCParticipantMetadata& Metadata)
{
    TOptionalValue<int32> Type;
    if (const FWideString* Online = Metadata.Find(FWideString(u"online_platform_type")))
    {
        if (ConvertParticipantMetadataOnlinePlatformType(*Online, Type))
        {
            return Type;
        }
    }
    if (const FWideString* Platform = Metadata.Find(FWideString(u"platform")))
    {
        ConvertParticipantMetadataPlatform(*Platform, Type);
    }
    return Type;
}
} // namespace Vell::Tarnwick
