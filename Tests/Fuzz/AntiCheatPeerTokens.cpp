/// \file Fuzzes peer-token verification against an RSA key no one holds the private half of: no crash, and nothing
/// the fuzzer makes ever verifies.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Common/PeerToken.h"

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const TArray<uint8> Modulus = []
    {
        // A fixed odd 2048-bit number from a counter's bytes: not a key anyone signed with.
        TArray<uint8> Bytes;
        for (int32 Index = 0; Index < 256; ++Index)
            Bytes.Add(uint8(0x80 | (Index * 37 + 11)));
        Bytes.Last() |= 1;
        return Bytes;
    }();
    static const TArray<uint8> Exponent = {1, 0, 1};
    FPeerTokenClaims Claims;
    TavFuzz::Check(!VerifyPeerToken(Data, int32(Size > 1 << 16 ? 1 << 16 : Size), Modulus, Exponent, Claims));
    return 0;
}
