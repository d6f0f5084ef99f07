/// \file Fuzzes the candidate-line parser: no crash, and a parsed candidate's written line parses to the same line.
#include "LibRtc/WebRtc/IceCandidate.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    FSdpParseError Error;
    auto Candidate = CreateIceCandidate("0", 0, Text, &Error);
    if (!Candidate)
        return 0;
    const FRtcString Line = Candidate->ToString();
    auto Again = CreateIceCandidate("0", 0, Line, &Error);
    if (!Again || Again->ToString() != Line)
        std::abort();
    return 0;
}
