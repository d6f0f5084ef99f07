/// \file Fuzzes reading STUN messages: no crash and no read outside the datagram, whatever its lengths say.
#include "LibRtc/WebRtc/StunMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    FStunMessage Message;
    if (!Message.Parse(Data, Size))
        return 0;
    FStunAddress Address;
    Message.GetXorAddress(StunAttr::XorMappedAddress, Address);
    Message.GetXorAddress(StunAttr::XorRelayedAddress, Address);
    Message.GetMappedAddress(Address);
    (void)Address.ToText();
    int32_t Code = 0;
    FRtcString Text;
    Message.GetErrorCode(Code, Text);
    Message.GetText(StunAttr::Realm, Text);
    Message.GetText(StunAttr::Nonce, Text);
    Message.CheckFingerprint();
    static const uint8_t Key[] = "VOkJxbRl1RmTxUk/WvJxBt";
    Message.CheckMessageIntegrity(Key, sizeof(Key) - 1);
    return 0;
}
