/// \file Fuzzes reading the conference data channel's TLV messages: no read past the bytes, and what reads writes
/// back to a message that reads the same.
#include "LibRtc/Transport/TlvMessage.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    FTlvMessageView View;
    if (!ParseTlvMessage(Data, Size, View))
        return 0;
    if (View.PayloadSize > 0 && (View.Payload < Data || View.Payload + View.PayloadSize > Data + Size))
        std::abort();
    FDataSendOptions Header;
    Header.TextField = View.Text;
    LibRtc::FRtcBytes Written;
    const TOptionalValue<uint16> Carried =
        WriteTlvMessage(Written, 1 << 18, {View.Payload, static_cast<int32>(View.PayloadSize)}, Header);
    if (!Carried)
        return 0; // a text that grew past 16 bits on its way through UTF-16
    if (Written.empty())
    {
        // Nothing the writer keeps: only skipped types and empty elements were read.
        if (View.PayloadSize != 0 || !View.Text.IsEmpty())
            std::abort();
        return 0;
    }
    FTlvMessageView Again;
    if (*Carried != View.PayloadSize || !ParseTlvMessage(Written.data(), Written.size(), Again) ||
        Again.PayloadSize != View.PayloadSize ||
        (View.PayloadSize > 0 && std::memcmp(Again.Payload, View.Payload, View.PayloadSize) != 0) ||
        !(Again.Text == View.Text))
        std::abort();
    return 0;
}
