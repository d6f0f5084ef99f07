/// \file Fuzzes the anti-cheat message frame check, and checks that every written frame of 12 or more payload bytes
/// is valid and that a flipped byte never is.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatMessageFrame.h"

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const int32 Length = int32(Size > 1 << 20 ? 1 << 20 : Size);
    const EAntiCheatFrameCheck Raw = FAntiCheatMessageFrame::Check(Data, Length);
    TavFuzz::Check(Raw == EAntiCheatFrameCheck::Valid || (int32(Raw) >= 0 && int32(Raw) <= 7));
    TArray<uint8> Frame = FAntiCheatMessageFrame::Write(Data, Length);
    TavFuzz::Check(Frame.Num() == Length + FAntiCheatMessageFrame::HeaderSize);
    const EAntiCheatFrameCheck Written = FAntiCheatMessageFrame::Check(Frame.GetData(), Frame.Num());
    TavFuzz::Check(Length >= 12 ? Written == EAntiCheatFrameCheck::Valid : Written != EAntiCheatFrameCheck::Valid);
    if (Length >= 12)
    {
        Frame[8 + int32(Data[0]) % (Frame.Num() - 8)] ^= 0x01;
        TavFuzz::Check(FAntiCheatMessageFrame::Check(Frame.GetData(), Frame.Num()) != EAntiCheatFrameCheck::Valid);
    }
    return 0;
}
