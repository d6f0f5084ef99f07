/// Fuzzes UTF-8 decoding: count and conversion agree, and the decoded text survives a round trip unchanged.
#include "Core/Containers/StringConversion.h"

#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Data, std::size_t Size)
{
    if (Size > (1u << 16))
    {
        return 0;
    }
    const auto* Bytes = reinterpret_cast<const char*>(Data);
    const auto Count = static_cast<std::int32_t>(Size);
    std::int32_t Units = 0;
    Utf8ToUtf16Length(&Units, Bytes, Count);
    std::vector<char16_t> Wide(static_cast<std::size_t>(Units) + 1);
    char16_t* Cursor = Wide.data();
    Utf8ToUtf16(&Cursor, Units, Bytes, Count);
    if (Cursor - Wide.data() != Units)
    {
        std::abort();
    }

    // Decoded text holds only well-formed code points and '?', so encoding and decoding again is exact.
    std::int32_t Size8 = 0;
    if (Utf16ToUtf8Size(&Size8, Units * 3 + 1, Wide.data(), Units) < 0)
    {
        std::abort();
    }
    std::vector<char> Narrow(static_cast<std::size_t>(Size8) + 1);
    char* Out = Narrow.data();
    if (FUtf8Conv::FromWide(&Out, Size8, Wide.data(), Units) != Size8)
    {
        std::abort();
    }
    std::vector<char16_t> Again(static_cast<std::size_t>(Units) + 1);
    Cursor = Again.data();
    Utf8ToUtf16(&Cursor, Units, Narrow.data(), Size8);
    if (Cursor - Again.data() != Units || !std::equal(Again.begin(), Again.begin() + Units, Wide.begin()))
    {
        std::abort();
    }

    TUtf8ToWideBuffer Buffer(std::string(Bytes, Size).c_str());
    if (Buffer.GetData()[Buffer.GetLength()] != 0)
    {
        std::abort();
    }
    return 0;
}
