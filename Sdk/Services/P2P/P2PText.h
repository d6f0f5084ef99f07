/// \file Socket ids (validity, identity, log form, making one from text) and the text forms of session GUIDs, ICE
/// connection states and session-description types in P2P log lines.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"
#include "tav_p2p.h"

namespace Vell::Tarnwick
{
// The 128-bit identity of one session between two peers; all four words zero means none.
struct FP2PSessionGuid
{
    uint32 Words[4] = {0, 0, 0, 0};

    bool IsZero() const { return (Words[0] | Words[1] | Words[2] | Words[3]) == 0; }
    bool operator==(const FP2PSessionGuid& Other) const
    {
        return Words[0] == Other.Words[0] && Words[1] == Other.Words[1] && Words[2] == Other.Words[2] &&
               Words[3] == Other.Words[3];
    }
};

// ApiVersion 1 and 1 to 32 of the allowed characters followed by a NUL within the name's 33 bytes.
bool IsValidSocketId(const TAV_P2P_SocketId& SocketId);
// A null pointer stands for version 1 with an empty name.
TAV_P2P_SocketId CopySocketId(const TAV_P2P_SocketId* SocketId);
// Equal versions and names equal without regard to ASCII case (bytes of 0x80 and above exactly).
bool SocketIdEquals(const TAV_P2P_SocketId& A, const TAV_P2P_SocketId& B);
// The hash that goes with SocketIdEquals: the name up to its NUL, ASCII letters folded.
uint32 SocketIdHash(const TAV_P2P_SocketId& SocketId);
// The name, or "INVALID SOCKET ID!" for an invalid id.
FWideString SocketIdToString(const TAV_P2P_SocketId& SocketId);
// Version 1 and the text narrowed ('?' outside ASCII) and cut to 32 characters.
TAV_P2P_SocketId MakeSocketId(const FWideString& Text);

// 22 characters of URL-safe Base64 of the 16 bytes in memory order.
FWideString SessionGuidToString(const FP2PSessionGuid& Guid);
// "<Unset>" for the zero GUID.
FWideString SessionGuidToStringOrUnset(const FP2PSessionGuid& Guid);
const char16_t* IceConnectionStateToString(int32 State);
const char16_t* SdpTypeToString(int32 Type);

// Hash traits of socket-id keys (THashSet, THashMap).
struct FSocketIdHashTraits
{
    static uint32 Hash(const TAV_P2P_SocketId& Key) { return SocketIdHash(Key); }
    static bool Equals(const TAV_P2P_SocketId& A, const TAV_P2P_SocketId& B) { return SocketIdEquals(A, B); }
};

// Hash traits of session-GUID keys.
struct FSessionGuidHashTraits
{
    static uint32 Hash(const FP2PSessionGuid& Key)
    {
        return Key.Words[0] ^ (Key.Words[1] * 0x9E3779B1u) ^ (Key.Words[2] * 0x85EBCA77u) ^
               (Key.Words[3] * 0xC2B2AE3Du);
    }
    static bool Equals(const FP2PSessionGuid& A, const FP2PSessionGuid& B) { return A == B; }
};
} // namespace Vell::Tarnwick
