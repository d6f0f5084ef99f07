/// \file Decoding the anti-cheat backend's answer table and its typed records.
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"

#include "Core/Platform/PlatformText.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage_generated.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include <cstring>

namespace Vell::Tarnwick
{
using AntiCheatWire::Load;

namespace
{
// UTF-8 of at most Count bytes, ending at the first zero byte.
FWideString TextUpToZero(const uint8* Bytes, int32 Count)
{
    // memchr stops at Count, so text without a zero byte is still bounded. The bytes 'a' 'b' 0 'c'
    // give "ab", and a Count of 0 gives an empty string.
    const void* Zero = std::memchr(Bytes, 0, size_t(Count));
    const int32 Length = Zero ? int32(static_cast<const uint8*>(Zero) - Bytes) : Count;
    return Length > 0 ? WideFromUtf8(reinterpret_cast<const char*>(Bytes), Length) : FWideString();
}

// Absent or empty text leaves Out as it was, so a field stays empty only if the message was fresh.
void ReadText(const flatbuffers::String* Text, FWideString& Out)
{
    if (Text && Text->size() > 0)
        Out = WideFromUtf8(Text->c_str(), int32(Text->size()));
}
} // namespace

bool FAntiCheatBackendMessage::ReadTypedRecord(const uint8* Record, int32 Length)
{
    using namespace AntiCheatBackendRecord;
    // The type and the four bytes after it must both be present before a body at offset 8 can
    // exist.
    if (!Record || Length < 8)
        return true;
    switch (Load<uint32>(Record))
    {
    case RetryAfter:
        // The delay is bytes 8 to 11, so 12 bytes is the least that holds it. A shorter record is
        // no error: bHasRetryAfter just stays unset.
        if (Length > 11)
        {
            RetryAfterMilliseconds = Load<uint32>(Record + 8);
            bHasRetryAfter = true;
        }
        return true;
    case Ban:
        if (Length < 16)
            return false;
        BanValue = Load<uint64>(Record + 8);
        // The text begins after the 8-byte value. A 300-byte record offers 284 bytes, cut to 255,
        // while a record of exactly 16 bytes gives an empty text.
        BanText = TextUpToZero(Record + 16, std::min(Length - 16, MaxBanTextBytes));
        return true;
    case Info:
        if (Length < 9)
            return false;
        InfoText = TextUpToZero(Record + 8, Length - 8);
        return true;
    case SessionKey:
        if (Length != SessionKeyRecordSize)
            return false;
        KeyRecord = MakeShared<TArray<uint8>>(Record, Length);
        return true;
    default:
        return true;
    }
}

bool FAntiCheatBackendMessage::Read(const TavAntiCheat::BackendMessage& Table)
{
    Kind = Table.kind();
    // Kind is already stored here, so a refused message keeps its out-of-range number.
    if (Kind < int32(EAntiCheatBackendKind::Deliver) || Kind > int32(EAntiCheatBackendKind::UnexpectedError))
        return false;
    ReadText(Table.session_id(), SessionId);
    ReadText(Table.cookie(), Cookie);
    if (const flatbuffers::Vector<uint8_t>* Record = Table.record())
    {
        // A bad record ends the read before the payload is looked at, though both texts are
        // already filled in.
        if (!ReadTypedRecord(Record->data(), int32(Record->size())))
            return false;
    }
    if (const flatbuffers::Vector<uint8_t>* Bytes = Table.payload(); Bytes && Bytes->size() > 0)
        Payload = TArray<uint8>(Bytes->data(), int32(Bytes->size()));
    return true;
}

bool FAntiCheatBackendMessage::ReadFromBuffer(const uint8* Bytes, int32 Length)
{
    if (!Bytes || Length <= 0)
        return false;
    // The generated accessors follow offsets in the buffer without bounds checks, so the verifier
    // has to pass before GetBackendMessage is used.
    flatbuffers::Verifier Verifier(Bytes, size_t(Length));
    if (!TavAntiCheat::VerifyBackendMessageBuffer(Verifier))
        return false;
    return Read(*TavAntiCheat::GetBackendMessage(Bytes));
}
} // namespace Vell::Tarnwick
