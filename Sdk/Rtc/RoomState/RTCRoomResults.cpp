#include "Sdk/Rtc/RoomState/RTCRoomResults.h"

#include "Core/Text/PatternFormat.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Platform.h"

namespace Vell::Tarnwick
{
TAV_EResult ConvertLibRtcResult(int32 Code)
{
    switch (Code)
    {
    case 0:
        return TAV_Success;
    case 1:
    case 8:
        return TAV_InvalidState;
    case 4:
        return TAV_InvalidParameters;
    case 9:
        return TAV_RTC_ShutdownInvoked;
    case 1000:
    case 1010:
    case 1011:
    case 1012:
    case 3001:
    case 3003:
    case 3004:
    case 3005:
    case 3006:
    case 3009:
    case 4007:
    case 4012:
    case 4013:
        return TAV_NoConnection;
    case 2001:
        return TAV_NetworkDisconnected;
    case 2002:
        return TAV_ApplicationSuspended;
    case 3000:
    case 3007:
    case 3008:
    case 4014:
    case 4016:
        return TAV_ServiceFailure;
    case 3002:
        return TAV_RTC_ReconnectionTimegateExpired;
    case 4006:
        return TAV_RTC_RoomAlreadyExists;
    case 4008:
    case 5001:
    case 7001:
        return TAV_NotFound;
    case 4009:
        return TAV_RTC_UserKicked;
    case 4010:
        return TAV_RTC_TooManyParticipants;
    case 4011:
        return TAV_RTC_UserBanned;
    case 4015:
        return TAV_InvalidAuth;
    case 7002:
        return TAV_NoChange;
    default:
        return TAV_UnexpectedError;
    }
}

FWideString FormatLibRtcError(int32 Code)
{
    static constexpr const char16_t* Pattern = u"ErrorCode=[{0}] ErrorDescription=[\"{1}\"]";
    TArray<FFormatArgValue> Args;
    Args.Add(FFormatArgValue::FromInt(Code));
    Args.Add(FFormatArgValue::FromText(LibRtc::GetResultInfo(Code).Description));
    const FStringFormatter* Formatter = FStringFormatter::Get();
    return Formatter ? Formatter->FormatOrderedOrPattern(Pattern, Args) : FWideString(Pattern);
}

int32 CheckRoomConference(uint64 SessionId)
{
    int32 Code = LibRtc::ShutdownInProgressChecker();
    if (Code == 0)
        Code = LibRtc::InitializeChecker();
    if (Code == 0)
        Code = LibRtc::InGameThreadChecker();
    if (Code == 0)
    {
        Code = LibRtc::GetPlatform()->ValidateSession(SessionId);
        LibRtc::SessionChecker(Code);
    }
    return Code;
}
} // namespace Vell::Tarnwick
