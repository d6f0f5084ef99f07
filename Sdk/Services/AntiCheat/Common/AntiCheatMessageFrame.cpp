/// \file Writing and checking anti-cheat message frames.
#include "Sdk/Services/AntiCheat/Common/AntiCheatMessageFrame.h"

#include "Core/Hash/Crc32c.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include <cstring>

namespace Vell::Tarnwick
{
using AntiCheatWire::Load;
using AntiCheatWire::Store;

TArray<uint8> FAntiCheatMessageFrame::Write(const uint8* Payload, int32 Length)
{
    const int32 PayloadLength = Payload && Length > 0 ? Length : 0;
    TArray<uint8> Frame;
    // The zero fill matters for bytes 8 to 11: the CRC is taken with its own field at zero, as
    // Check does it. A 20-byte payload gives a frame of 32 bytes.
    Frame.SetNumZeroed(HeaderSize + PayloadLength);
    Store<uint32>(Frame.GetData(), uint32(Frame.Num()));
    Store<uint32>(Frame.GetData() + 4, 1);
    if (PayloadLength > 0)
        std::memcpy(Frame.GetData() + HeaderSize, Payload, size_t(PayloadLength));
    // Stored last, since the sum covers the length, the constant 1 and the payload.
    Store<uint32>(Frame.GetData() + 8, MemCrc32C(Frame.GetData(), size_t(Frame.Num())));
    return Frame;
}

EAntiCheatFrameCheck FAntiCheatMessageFrame::Check(const uint8* Frame, int32 Length)
{
    if (!Frame || Length < HeaderSize)
        return EAntiCheatFrameCheck::Incomplete;
    const uint32 Declared = Load<uint32>(Frame);
    if (Declared > MaximumLength)
        return EAntiCheatFrameCheck::TooLarge;
    if (uint32(Length) < Declared)
        return EAntiCheatFrameCheck::Incomplete;
    const uint32 Zero = 0;
    // The sum is chained over the first 8 bytes, four zeros in place of the stored CRC, and the
    // rest of the Length bytes delivered, including any past the declared length.
    uint32 Crc = MemCrc32C(Frame, 8);
    Crc = MemCrc32C(&Zero, sizeof Zero, Crc);
    Crc = MemCrc32C(Frame + HeaderSize, size_t(Length - HeaderSize), Crc);
    // A frame written for an empty payload declares 12 and so ends here; a 5-byte payload declares
    // 17 and gets ShortPayload below.
    if (Crc != Load<uint32>(Frame + 8) || Declared <= uint32(HeaderSize))
        return EAntiCheatFrameCheck::Corrupt;
    if (Length - HeaderSize < 12)
        return EAntiCheatFrameCheck::ShortPayload;
    return EAntiCheatFrameCheck::Valid;
}
} // namespace Vell::Tarnwick
