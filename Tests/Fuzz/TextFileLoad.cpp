/// \file Fuzzes the byte-order-mark text loader: direct decoding and loading through a buffer archive must agree,
/// and a UTF-16 marked input must give one unit per byte pair.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileContents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    // Exact-size copy: ASan catches any read past the input.
    uint8_t* Exact = static_cast<uint8_t*>(std::malloc(Size ? Size : 1));
    std::memcpy(Exact, Data, Size);
    FWideString Direct;
    FFileContents::BytesToString(Direct, Exact, int64_t(Size));
    const bool bUtf16 = Size >= 2 && Size % 2 == 0 &&
                        ((Exact[0] == 0xFF && Exact[1] == 0xFE) || (Exact[0] == 0xFE && Exact[1] == 0xFF));
    if (bUtf16 && Direct.Len() != int32_t(Size / 2 - 1))
        std::abort();
    if (Direct.Len() == 0 && Direct.GetCharArray().Max() != 0)
        std::abort();

    if (Size > 0)
    {
        void* Block = GetSdkAllocator().Allocate(Size, 16);
        std::memcpy(Block, Exact, Size);
        FBufferReaderBase Reader(Block, int64_t(Size), true);
        FWideString Loaded;
        if (!FFileContents::LoadArchiveToString(Loaded, Reader) || !(Loaded == Direct))
            std::abort();
    }
    std::free(Exact);
    return 0;
}
