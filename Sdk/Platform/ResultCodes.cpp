/// \file Result-code names, the interim-result test, byte-array text and the platform status names.
#include "Sdk/Platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TavHandWritten
{
const char* TAV_EResult_ToString(TAV_EResult Result)
{
    // A switch over the table: the compiler picks jump tables for the dense groups.
    switch (Result)
    {
#define TAV_RESULT(Name, Number)                                                                                       \
    case Number:                                                                                                       \
        return #Name;
#include "Sdk/Platform/ResultCodes.def"
#undef TAV_RESULT
    default:
        return "UNKNOWN_RESULT";
    }
}

TAV_Bool TAV_EResult_IsOperationComplete(TAV_EResult Result)
{
    return Result != TAV_OperationWillRetry && Result != TAV_Auth_PinGrantCode && Result != TAV_Auth_MFARequired;
}

TAV_EResult TAV_ByteArray_ToString(const uint8_t* ByteArray, uint32_t Length, char* OutBuffer,
                                   uint32_t* InOutBufferLength)
{
    if (!ByteArray || Length == 0 || !OutBuffer || !InOutBufferLength || *InOutBufferLength == 0)
        return TAV_InvalidParameters;

    // Computed wide: from 2^31 bytes on, 2 * Length + 1 no longer fits the 32-bit length, and a wrapped
    // size would let a small buffer pass the check below.
    const uint64_t Needed = uint64_t(Length) * 2 + 1;
    if (Needed > UINT32_MAX)
        return TAV_InvalidParameters;

    const uint32_t Given = *InOutBufferLength;
    *InOutBufferLength = uint32_t(Needed);
    if (Given < Needed)
        return TAV_LimitExceeded;

    static constexpr char Digits[] = "0123456789ABCDEF";
    char* Out = OutBuffer;
    for (uint32_t Index = 0; Index < Length; ++Index)
    {
        *Out++ = Digits[ByteArray[Index] >> 4];
        *Out++ = Digits[ByteArray[Index] & 0xF];
    }
    *Out = '\0';
    return TAV_Success;
}
} // namespace TavHandWritten

namespace
{
// Status names indexed by value; anything outside the table reads "Unknown".
constexpr size_t LongestResultName()
{
    size_t Longest = 0;
#define TAV_RESULT(Name, Number) Longest = sizeof(#Name) > Longest ? sizeof(#Name) : Longest;
#include "Sdk/Platform/ResultCodes.def"
#undef TAV_RESULT
    return Longest;
}

constexpr size_t NameBufferUnits = 96;
static_assert(LongestResultName() <= NameBufferUnits, "a result name outgrew the widening buffer");

// The names are ASCII, so each byte is one unit.
FWideString WidenName(const char* Name)
{
    char16_t Units[NameBufferUnits];
    const size_t Length = std::strlen(Name);
    for (size_t Index = 0; Index < Length; ++Index)
        Units[Index] = char16_t(uint8_t(Name[Index]));
    return FWideString(int32_t(Length), Units);
}

template <size_t N> const char* StatusName(const char* const (&Names)[N], int32_t Value)
{
    return Value >= 0 && size_t(Value) < N ? Names[Value] : "Unknown";
}

constexpr const char* ApplicationStatusNames[] = {"TAV_AS_BackgroundConstrained", "TAV_AS_BackgroundUnconstrained",
                                                  "TAV_AS_BackgroundSuspended", "TAV_AS_Foreground"};
constexpr const char* NetworkStatusNames[] = {"TAV_NS_Disabled", "TAV_NS_Offline", "TAV_NS_Online"};
} // namespace

namespace TavHandWritten
{
const char* TAV_EApplicationStatus_ToString(TAV_EApplicationStatus ApplicationStatus)
{
    return StatusName(ApplicationStatusNames, ApplicationStatus);
}

const char* TAV_ENetworkStatus_ToString(TAV_ENetworkStatus NetworkStatus)
{
    return StatusName(NetworkStatusNames, NetworkStatus);
}
} // namespace TavHandWritten

FWideString ResultCodeToWideString(TAV_EResult Result)
{
    return WidenName(TAV_EResult_ToString(Result));
}

FWideString NetworkStatusToWideString(int32_t NetworkStatus)
{
    return WidenName(TAV_ENetworkStatus_ToString(NetworkStatus));
}
