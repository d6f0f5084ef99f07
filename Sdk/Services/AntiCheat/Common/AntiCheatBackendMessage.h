/// \file FAntiCheatBackendMessage: the anti-cheat backend's decoded answer to one relayed client message.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

namespace TavAntiCheat
{
struct BackendMessage;
}

namespace Vell::Tarnwick
{
// Kinds of answer.
enum class EAntiCheatBackendKind : int32
{
    Deliver = 0,
    ServiceUnavailable = 1,
    InvalidMessage = 2,
    Banned = 3,
    RuntimeCheckFailed = 4,
    UnexpectedError = 5,
};

// Typed records (u32 type, 4 bytes not read, body).
namespace AntiCheatBackendRecord
{
inline constexpr uint32 RetryAfter = 10001;
inline constexpr uint32 Ban = 10002;
inline constexpr uint32 Info = 10003;
inline constexpr uint32 SessionKey = 10012;
inline constexpr int32 SessionKeyRecordSize = 24;
inline constexpr int32 MaxBanTextBytes = 255;
} // namespace AntiCheatBackendRecord

// One decoded answer. Plain data: copied and read on the game thread by the relays.
struct FAntiCheatBackendMessage
{
    int32 Kind = 0;
    FWideString SessionId;
    FWideString Cookie;
    FWideString InfoText;
    TArray<uint8> Payload;
    FWideString BanText;
    // A copy of the whole 24-byte 10012 record: the key value is bytes 8 to 23.
    TSharedPointer<TArray<uint8>> KeyRecord;
    uint64 BanValue = 0;
    uint32 RetryAfterMilliseconds = 0;
    bool bHasRetryAfter = false;
    bool bValid = false;

    // Fills the message from a located table: false for a kind outside 0..5 or a typed record that breaks its
    // length rule (what was read before stays). Absent or empty texts and payload leave their fields empty.
    bool Read(const TavAntiCheat::BackendMessage& Table);
    // The typed-record step: false only for a 10002 record under 16 bytes, a 10003 under 9 or a 10012 of any
    // length but 24. Records under 8 bytes and unknown types are ignored (true).
    bool ReadTypedRecord(const uint8* Record, int32 Length);

    // Verifies Length bytes as a FlatBuffers table of this form, then reads it: false when either fails.
    bool ReadFromBuffer(const uint8* Bytes, int32 Length);
};
} // namespace Vell::Tarnwick
