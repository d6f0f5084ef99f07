/// \file Writing and reading the data channel's TLV messages; reading trusts no length.
#include "LibRtc/Transport/TlvMessage.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/WebRtc/NetworkBytes.h"

#include <algorithm>

namespace LibRtc
{
namespace
{
// Builds and reads messages made of elements, each a four-byte header and its value.
// WriteTlvMessage appends the text and list entries first and gives the payload what space
// remains, so the payload is the part that may be cut short. ParseTlvMessage walks the same
// layout, checking each length before it uses the value.
bool AppendTlvElement(FRtcBytes& Out, size_t ChunkSize, ETlvType Type, const uint8* Bytes, size_t Size)
{
    // The length field has 16 bits. Checking before the first byte is written leaves Out unchanged
    // on failure.
    if (Size > 0xFFFF || Out.size() + TlvElementHeader + Size > ChunkSize)
        return false;
    const uint16 TypeValue = static_cast<uint16>(Type);
    Out.push_back(static_cast<uint8>(TypeValue >> 8));
    Out.push_back(static_cast<uint8>(TypeValue));
    Out.push_back(static_cast<uint8>(Size >> 8));
    Out.push_back(static_cast<uint8>(Size));
    Out.insert(Out.end(), Bytes, Bytes + Size);
    return true;
}

// An empty text writes no element and counts as success.
bool AppendTlvText(FRtcBytes& Out, size_t ChunkSize, ETlvType Type, const FWideString& Text)
{
    if (Text.IsEmpty())
        return true;
    const std::string Utf8 = ToUtf8(Text);
    return Utf8.empty() ||
           AppendTlvElement(Out, ChunkSize, Type, reinterpret_cast<const uint8*>(Utf8.data()), Utf8.size());
}
} // namespace

TOptionalValue<uint16> WriteTlvMessage(FRtcBytes& Out, size_t ChunkSize, FDataChunkView Payload,
                                       const FDataSendOptions& Header)
{
    Out.clear();
    Out.reserve(ChunkSize);
    if (!AppendTlvText(Out, ChunkSize, ETlvType::Text, Header.TextField))
        return {};
    for (const FWideString& Entry : Header.TextListField)
    {
        if (!AppendTlvText(Out, ChunkSize, ETlvType::TextListEntry, Entry))
            return {};
    }
    // Also keeps the subtraction below from wrapping. With no room for even one payload byte the
    // write fails, though the payload may be empty.
    if (ChunkSize <= Out.size() + TlvElementHeader)
        return {};
    const size_t Room = ChunkSize - Out.size() - TlvElementHeader;
    const size_t Length = Payload.Size > 0 ? static_cast<size_t>(Payload.Size) : 0;
    // With a ChunkSize of 1174 and 104 bytes already written, Room is 1066: a payload of 2000
    // bytes carries 1066, and the return value tells the caller so.
    const uint16 Carried = static_cast<uint16>(std::min<size_t>({Length, Room, 0xFFFF}));
    if (Carried > 0 && !AppendTlvElement(Out, ChunkSize, ETlvType::Payload, Payload.Bytes, Carried))
        return {};
    return Carried;
}

bool ParseTlvMessage(const uint8* Bytes, size_t Size, FTlvMessageView& Out)
{
    Out = FTlvMessageView();
    if (Bytes == nullptr || Size == 0)
        return false;
    size_t At = 0;
    while (Size - At >= TlvElementHeader)
    {
        const uint16 Type = LibRtc::ReadNet16(Bytes + At);
        const size_t Length = LibRtc::ReadNet16(Bytes + At + 2);
        // Comparing with the bytes left, not adding to At, avoids overflow; the loop condition has
        // already ensured that the header fits.
        if (Length > Size - At - TlvElementHeader)
            break;
        const uint8* Value = Bytes + At + TlvElementHeader;
        if (Type == static_cast<uint16>(ETlvType::Payload))
        {
            // Points into the caller's bytes, so the view must not outlive them.
            Out.Payload = Value;
            Out.PayloadSize = Length;
        }
        else if (Type == static_cast<uint16>(ETlvType::Text))
        {
            Out.Text = FromUtf8(reinterpret_cast<const char*>(Value), static_cast<int32>(Length));
        }
        At += TlvElementHeader + Length;
    }
    // False after a length that overruns or with one to three bytes left over. Out may by then
    // hold earlier elements, so callers must check the result.
    return At == Size;
}
} // namespace LibRtc
