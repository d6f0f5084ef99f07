/// \file The join tokens of a game server's RTCAdmin answer, copied inside its callback, for the tests in which
/// conference clients join with them. Included by one source per process.
#pragma once

#include "tav_rtcadmin.h"

#include <string>
#include <vector>

namespace TavTest
{
struct FAdminTokens
{
    TAV_EResult Code = TAV_UnexpectedError;
    std::string BaseUrl;
    std::vector<std::string> ByIndex;
    bool bDone = false;
};
inline FAdminTokens GTokens;
// The server's RTCAdmin interface the answers are copied from.
inline TAV_HRTCAdmin GAdmin = nullptr;

inline void OnTokens(const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    GTokens.Code = Info->ResultCode;
    GTokens.BaseUrl = Info->ClientBaseUrl ? Info->ClientBaseUrl : "";
    for (uint32_t Index = 0; Index < Info->TokenCount; ++Index)
    {
        const TAV_RTCAdmin_CopyUserTokenByIndexOptions Options{TAV_RTCADMIN_COPYUSERTOKENBYINDEX_API_LATEST, Index,
                                                               Info->QueryId};
        TAV_RTCAdmin_UserToken* Token = nullptr;
        GTokens.ByIndex.push_back(
            TAV_RTCAdmin_CopyUserTokenByIndex(GAdmin, &Options, &Token) == TAV_Success ? Token->Token : "");
        TAV_RTCAdmin_UserToken_Release(Token);
    }
    GTokens.bDone = true;
}
} // namespace TavTest
