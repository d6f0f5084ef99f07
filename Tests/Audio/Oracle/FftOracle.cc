/// \file The library side of the FFT oracle test: transforms the requests that fft_oracle.py writes to stdin and
/// writes the results to stdout. Each request: int32 implementation (0 radix-2, 1 vector, -1 ends), int32
/// direction (0 forward, 1 inverse), int32 SizeLog2, then N floats (forward) or N + 2 floats (inverse).
#include "Audio/SignalProcessing/SignalProcessingModule.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
bool ReadAll(void* Data, size_t Bytes)
{
    return std::fread(Data, 1, Bytes, stdin) == Bytes;
}

float* AlignedFloats(size_t Count)
{
    return static_cast<float*>(std::aligned_alloc(16, ((Count * sizeof(float) + 15) / 16) * 16));
}
} // namespace

int main()
{
    if (!FModuleRegistry::Get().LoadModule(u"SignalProcessing"))
        return 2;
    const FInternedName Names[2] = {FInternedName::FromWideCString(u"OriginalFFT_Deprecated"),
                                    FInternedName::FromWideCString(u"FVectorFFTFactory")};
    for (;;)
    {
        int32 Header[3];
        if (!ReadAll(Header, sizeof(Header)) || Header[0] < 0)
            break;
        if (Header[0] > 1 || Header[2] < 1 || Header[2] > 24)
            return 3;
        const int32 N = 1 << Header[2];
        const bool bInverse = Header[1] == 1;
        const size_t InCount = bInverse ? N + 2 : N;
        const size_t OutCount = bInverse ? N : N + 2;
        FFFTAlgorithmPtr Fft = CreateFFTAlgorithm(FFFTSettings{Header[2], true, false}, Names[Header[0]]);
        float* In = AlignedFloats(InCount);
        float* Out = AlignedFloats(OutCount);
        const bool bRead = ReadAll(In, InCount * sizeof(float));
        if (bRead && Fft)
        {
            if (bInverse)
                Fft->ComplexToReal(In, Out);
            else
                Fft->RealToComplex(In, Out);
        }
        const bool bWritten = bRead && Fft && std::fwrite(Out, sizeof(float), OutCount, stdout) == OutCount;
        std::fflush(stdout);
        std::free(In);
        std::free(Out);
        if (!bWritten)
            return 4;
    }
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"SignalProcessing"), false);
    return 0;
}
