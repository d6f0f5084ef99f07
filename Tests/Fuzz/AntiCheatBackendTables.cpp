/// \file Fuzzes decoding the anti-cheat backend's answer tables: verified before reading, and a decoded message's
/// fields keep to their record rules.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FAntiCheatBackendMessage Message;
    if (Message.ReadFromBuffer(Data, int32(Size > 1 << 20 ? 1 << 20 : Size)))
    {
        TavFuzz::Check(Message.Kind >= 0 && Message.Kind <= 5);
        TavFuzz::Check(!Message.KeyRecord || Message.KeyRecord->Num() == 24);
        TavFuzz::Check(Message.BanText.Len() <= 255);
    }
    FAntiCheatBackendMessage Record;
    Record.ReadTypedRecord(Data, int32(Size > 1 << 20 ? 1 << 20 : Size));
    return 0;
}
