/// \file Fuzzes the session-description parser: no crash, no leak, and whatever parses writes text that parses again.
#include "LibRtc/WebRtc/SessionDescription.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    FSdpParseError Error;
    auto Description = CreateSessionDescription(ESdpType::Offer, Text, &Error);
    if (!Description)
    {
        if (Error.Description.empty() || Error.Line.size() > 256)
            std::abort();
        return 0;
    }
    const FRtcString Written = Description->ToString();
    if (Written.size() <= MaxSdpBytes && !CreateSessionDescription(ESdpType::Offer, Written, &Error))
        std::abort();
    return 0;
}
