/// \file The socket-id rules and the P2P text forms.
#include "Sdk/Services/P2P/P2PText.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Text/Base64.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Checks, compares, hashes and builds socket ids, and gives session GUIDs and connection enums a
// text form for log lines. SocketIdEquals and SocketIdHash both fold ASCII case through FoldAscii
// and stop at the NUL, so ids that compare equal hash alike and can key a hash table; a change to
// one must be made in the other. MakeSocketId does not check characters, so its result can still
// fail IsValidSocketId, which SocketIdToString asks before it reads the name.
constexpr int32 NameBytes = TAV_P2P_SOCKETID_SOCKETNAME_SIZE;

bool IsSocketNameCharacter(unsigned char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ' ' || C == '+' ||
           C == '-' || C == '.' || C == '=' || C == '_';
}

unsigned char FoldAscii(unsigned char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<unsigned char>(C + 32) : C;
}
} // namespace

bool IsValidSocketId(const TAV_P2P_SocketId& SocketId)
{
    if (SocketId.ApiVersion != 1)
        return false;
    for (int32 Index = 0; Index < NameBytes; ++Index)
    {
        const unsigned char C = static_cast<unsigned char>(SocketId.Name[Index]);
        // A NUL at index 0 is an empty name and fails; at any later index the name is complete and
        // passes.
        if (C == 0)
            return Index > 0;
        if (!IsSocketNameCharacter(C))
            return false;
    }
    // No NUL in the whole array means the name is not terminated.
    return false;
}

TAV_P2P_SocketId CopySocketId(const TAV_P2P_SocketId* SocketId)
{
    if (SocketId != nullptr)
        return *SocketId;
    TAV_P2P_SocketId Empty{};
    Empty.ApiVersion = 1;
    return Empty;
}

bool SocketIdEquals(const TAV_P2P_SocketId& A, const TAV_P2P_SocketId& B)
{
    if (A.ApiVersion != B.ApiVersion)
        return false;
    for (int32 Index = 0; Index < NameBytes; ++Index)
    {
        const unsigned char CA = static_cast<unsigned char>(A.Name[Index]);
        const unsigned char CB = static_cast<unsigned char>(B.Name[Index]);
        if (FoldAscii(CA) != FoldAscii(CB))
            return false;
        // Both names end here: no other byte folds to zero, so CB is zero too. Bytes after the NUL
        // do not count.
        if (CA == 0)
            return true;
    }
    return true;
}

uint32 SocketIdHash(const TAV_P2P_SocketId& SocketId)
{
    // FNV-1a over the folded name.
    uint32 Hash = 2166136261u;
    for (int32 Index = 0; Index < NameBytes && SocketId.Name[Index] != 0; ++Index)
        Hash = (Hash ^ FoldAscii(static_cast<unsigned char>(SocketId.Name[Index]))) * 16777619u;
    // ApiVersion is left out, so ids that differ only there collide and SocketIdEquals tells them
    // apart.
    return Hash;
}

FWideString SocketIdToString(const TAV_P2P_SocketId& SocketId)
{
    if (!IsValidSocketId(SocketId))
        return u"INVALID SOCKET ID!";
    const int32 Length = static_cast<int32>(strnlen(SocketId.Name, NameBytes));
    char16_t Wide[NameBytes] = {};
    FCharConv::AnsiToWide(Wide, Length, SocketId.Name, Length);
    return FWideString(Length, Wide);
}

TAV_P2P_SocketId MakeSocketId(const FWideString& Text)
{
    TAV_P2P_SocketId Made{};
    Made.ApiVersion = 1;
    const int32 Length = Text.Len();
    if (Length > 0)
    {
        const int32 Count = Length < NameBytes ? Length : NameBytes;
        ConvertWideToAnsi(Made.Name, Count, *Text, Count);
        // Text of 40 units fills the whole array and loses its last byte to the NUL here; text of
        // 5 is already followed by zeros from the initializer.
        Made.Name[NameBytes - 1] = 0;
    }
    return Made;
}

FWideString SessionGuidToString(const FP2PSessionGuid& Guid)
{
    uint8 Bytes[16];
    static_assert(sizeof(Guid.Words) == sizeof(Bytes));
    std::memcpy(Bytes, Guid.Words, sizeof(Bytes));
    // Sixteen bytes give 22 Base64 digits and two of padding, so 24 units and a NUL; the return
    // keeps the 22 digits.
    char16_t Text[25] = {};
    FBase64Codec::Encode(Bytes, 16, Text, false);
    for (char16_t& Unit : Text)
        Unit = Unit == u'+' ? u'-' : Unit == u'/' ? u'_' : Unit;
    return FWideString(22, Text);
}

FWideString SessionGuidToStringOrUnset(const FP2PSessionGuid& Guid)
{
    return Guid.IsZero() ? FWideString(u"<Unset>") : SessionGuidToString(Guid);
}

const char16_t* IceConnectionStateToString(int32 State)
{
    static const char16_t* const Names[] = {
        u"IceConnectionNew",    u"IceConnectionChecking",     u"IceConnectionConnected", u"IceConnectionCompleted",
        u"IceConnectionFailed", u"IceConnectionDisconnected", u"IceConnectionClosed",    u"IceConnectionMax"};
    // The range check also catches negative values, which would index before the table.
    return State >= 0 && State < 8 ? Names[State] : u"Unknown";
}

const char16_t* SdpTypeToString(int32 Type)
{
    static const char16_t* const Names[] = {u"Offer", u"PrAnswer", u"Answer", u"Rollback"};
    return Type >= 0 && Type < 4 ? Names[Type] : u"Unknown";
}
} // namespace Vell::Tarnwick
