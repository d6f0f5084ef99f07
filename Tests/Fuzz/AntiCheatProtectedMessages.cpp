/// \file Fuzzes opening protected anti-cheat messages under both keys: no crash, no write past the stated room, and
/// a message the fuzzer alters never opens.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Common/MessageProtection.h"

#include <vector>

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const TArray<uint8> BuiltinKey = []
    {
        TArray<uint8> Key;
        for (int32 Index = 0; Index < 32; ++Index)
            Key.Add(uint8(Index * 3));
        return Key;
    }();
    // One context with a session key for foreign input, one without it for the round trip (whose built-in-key
    // messages stay acceptable however long the run).
    static FProtectedMessageContext& Context = []() -> FProtectedMessageContext&
    {
        static FProtectedMessageContext Made(BuiltinKey, FAntiCheatClock::Monotonic());
        const uint8 Value[16] = {9, 8, 7};
        Made.InstallSessionKey(Value);
        return Made;
    }();
    static FProtectedMessageContext RoundTrip(BuiltinKey, FAntiCheatClock::Monotonic());
    const uint32 Length = uint32(Size > 1 << 16 ? 1 << 16 : Size);
    std::vector<uint8_t> Out(Length + 1);
    uint32 Written = Length >= 22 ? Length - 22 : 0;
    const uint32 Room = Written;
    const EProtectStepResult Result = Context.Unprotect(Data, Length, Out.data(), Written);
    TavFuzz::Check(Result != EProtectStepResult::Done || Written <= Room);

    // A message of our own opens, and with its first byte changed it never does.
    if (Length > 0)
    {
        std::vector<uint8_t> Sealed(Length + 22);
        uint32 SealedLength = uint32(Sealed.size());
        TavFuzz::Check(RoundTrip.Protect(Data, Length, Sealed.data(), SealedLength) == EProtectStepResult::Done);
        uint32 Opened = Length;
        TavFuzz::Check(RoundTrip.Unprotect(Sealed.data(), SealedLength, Out.data(), Opened) ==
                       EProtectStepResult::Done);
        Sealed[0] ^= 0x80;
        Opened = Length;
        TavFuzz::Check(RoundTrip.Unprotect(Sealed.data(), SealedLength, Out.data(), Opened) !=
                       EProtectStepResult::Done);
    }
    return 0;
}
