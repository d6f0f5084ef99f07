/// \file Fuzzes SRTP and SRTCP unprotection: a forged or cut packet is refused without a crash or an over-read, and
/// a packet that passes never grows.
#include "LibRtc/WebRtc/SrtpSession.h"

#include "FuzzInput.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    if (Size == 0)
        return 0;
    static const uint8_t Key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    static const uint8_t Salt[14] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    const ESrtpSuite Suites[] = {ESrtpSuite::AesCm128HmacSha1_80, ESrtpSuite::AeadAes128Gcm, ESrtpSuite::AeadAes256Gcm};
    const ESrtpSuite Suite = Suites[Data[0] % 3];
    const bool bRtcp = (Data[0] & 4) != 0;
    ++Data;
    --Size;
    FSrtpSession Session;
    TavFuzz::Check(Session.Start(Suite, false, Key, SrtpMasterKeyBytes(Suite), Salt, SrtpMasterSaltBytes(Suite)));
    // An exact copy, so that the sanitizer sees a read past the end.
    std::unique_ptr<uint8_t[]> Packet(new uint8_t[Size ? Size : 1]);
    if (Size)
        std::memcpy(Packet.get(), Data, Size);
    size_t Length = Size;
    const ESrtpResult Result =
        bRtcp ? Session.UnprotectRtcp(Packet.get(), Length) : Session.UnprotectRtp(Packet.get(), Length);
    if (Result == ESrtpResult::Ok)
        TavFuzz::Check(Length <= Size);
    return 0;
}
