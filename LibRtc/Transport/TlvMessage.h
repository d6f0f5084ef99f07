/// \file The type-length-value form of one conference data-channel message: a text, a list of texts and a payload,
/// each element a 16-bit type and a 16-bit length (both big-endian) before its bytes.
#pragma once

#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/WebRtc/RtcTypes.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
enum class ETlvType : uint16
{
    Payload = 1,
    Text = 2,
    TextListEntry = 3,
};

// The largest message the channel sends.
inline constexpr size_t TlvChunkLimit = 1174;
inline constexpr size_t TlvElementHeader = 4;

// Writes the header's text, its non-empty list entries and then as much of the payload as fits within ChunkSize
// bytes. The payload bytes carried, or none when the header leaves no room for a payload element (Out is then
// undefined). Payload.Size must lie within 0..65535.
TOptionalValue<uint16> WriteTlvMessage(FRtcBytes& Out, size_t ChunkSize, FDataChunkView Payload,
                                       const FDataSendOptions& Header);

struct FTlvMessageView
{
    const uint8* Payload = nullptr;
    size_t PayloadSize = 0;
    FWideString Text;
};

// Elements must end exactly at the end of the bytes; an empty message fails. A later payload or text element
// replaces an earlier one; other types are skipped.
bool ParseTlvMessage(const uint8* Bytes, size_t Size, FTlvMessageView& Out);
} // namespace LibRtc
