/// \file Fuzzes reading DATA_CHANNEL_OPEN: no crash, and whatever reads writes back to the same bytes' meaning.
#include "LibRtc/WebRtc/Dcep.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    FDcepOpen Open;
    if (!ParseDcepOpen(Data, Size, Open))
        return 0;
    const FRtcBytes Written = WriteDcepOpen(Open);
    FDcepOpen Again;
    if (!ParseDcepOpen(Written.data(), Written.size(), Again) || Again.Label != Open.Label ||
        Again.Protocol != Open.Protocol || Again.bOrdered != Open.bOrdered ||
        Again.MaxRetransmits != Open.MaxRetransmits || Again.MaxPacketLifeTime != Open.MaxPacketLifeTime)
        std::abort();
    return 0;
}
