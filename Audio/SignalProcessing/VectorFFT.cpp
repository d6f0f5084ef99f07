/// \file The four-lane real FFT: split-array radix-4 complex stages and the real-spectrum split around them.
#include "Audio/SignalProcessing/VectorFFT.h"

#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{
constexpr double TwoPi = 6.283185307179586476925286766559;

inline __m128 Reverse(__m128 V)
{
    return _mm_shuffle_ps(V, V, _MM_SHUFFLE(0, 1, 2, 3));
}

struct FRadix4Out
{
    __m128 R0, I0, R1, I1, R2, I2, R3, I3;
};

// One radix-4 butterfly on four lanes, outputs 1..3 rotated by the twiddles.
inline FRadix4Out Butterfly4(__m128 AR, __m128 AI, __m128 BR, __m128 BI, __m128 CR, __m128 CI, __m128 DR, __m128 DI,
                             __m128 W1R, __m128 W1I, __m128 W2R, __m128 W2I, __m128 W3R, __m128 W3I)
{
    const __m128 ApcR = _mm_add_ps(AR, CR), ApcI = _mm_add_ps(AI, CI);
    const __m128 AmcR = _mm_sub_ps(AR, CR), AmcI = _mm_sub_ps(AI, CI);
    const __m128 BpdR = _mm_add_ps(BR, DR), BpdI = _mm_add_ps(BI, DI);
    const __m128 BmdR = _mm_sub_ps(BR, DR), BmdI = _mm_sub_ps(BI, DI);
    // amc - i bmd, apc - bpd, amc + i bmd
    const __m128 T1R = _mm_add_ps(AmcR, BmdI), T1I = _mm_sub_ps(AmcI, BmdR);
    const __m128 T2R = _mm_sub_ps(ApcR, BpdR), T2I = _mm_sub_ps(ApcI, BpdI);
    const __m128 T3R = _mm_sub_ps(AmcR, BmdI), T3I = _mm_add_ps(AmcI, BmdR);
    FRadix4Out Out;
    Out.R0 = _mm_add_ps(ApcR, BpdR);
    Out.I0 = _mm_add_ps(ApcI, BpdI);
    Out.R1 = _mm_sub_ps(_mm_mul_ps(W1R, T1R), _mm_mul_ps(W1I, T1I));
    Out.I1 = _mm_add_ps(_mm_mul_ps(W1R, T1I), _mm_mul_ps(W1I, T1R));
    Out.R2 = _mm_sub_ps(_mm_mul_ps(W2R, T2R), _mm_mul_ps(W2I, T2I));
    Out.I2 = _mm_add_ps(_mm_mul_ps(W2R, T2I), _mm_mul_ps(W2I, T2R));
    Out.R3 = _mm_sub_ps(_mm_mul_ps(W3R, T3R), _mm_mul_ps(W3I, T3I));
    Out.I3 = _mm_add_ps(_mm_mul_ps(W3R, T3I), _mm_mul_ps(W3I, T3R));
    return Out;
}

// First stage (stride 1): four twiddle indices p at a time, outputs transposed into place.
void FirstRadix4Stage(int32 N, const float* XR, const float* XI, float* YR, float* YI, const float* Tw)
{
    const int32 M = N / 4;
    const float *W1R = Tw, *W1I = Tw + M, *W2R = Tw + 2 * M, *W2I = Tw + 3 * M, *W3R = Tw + 4 * M, *W3I = Tw + 5 * M;
    for (int32 P = 0; P < M; P += 4)
    {
        FRadix4Out O =
            Butterfly4(_mm_load_ps(XR + P), _mm_load_ps(XI + P), _mm_load_ps(XR + P + M), _mm_load_ps(XI + P + M),
                       _mm_load_ps(XR + P + 2 * M), _mm_load_ps(XI + P + 2 * M), _mm_load_ps(XR + P + 3 * M),
                       _mm_load_ps(XI + P + 3 * M), _mm_load_ps(W1R + P), _mm_load_ps(W1I + P), _mm_load_ps(W2R + P),
                       _mm_load_ps(W2I + P), _mm_load_ps(W3R + P), _mm_load_ps(W3I + P));
        _MM_TRANSPOSE4_PS(O.R0, O.R1, O.R2, O.R3);
        _MM_TRANSPOSE4_PS(O.I0, O.I1, O.I2, O.I3);
        float* OutR = YR + 4 * P;
        float* OutI = YI + 4 * P;
        _mm_store_ps(OutR, O.R0);
        _mm_store_ps(OutR + 4, O.R1);
        _mm_store_ps(OutR + 8, O.R2);
        _mm_store_ps(OutR + 12, O.R3);
        _mm_store_ps(OutI, O.I0);
        _mm_store_ps(OutI + 4, O.I1);
        _mm_store_ps(OutI + 8, O.I2);
        _mm_store_ps(OutI + 12, O.I3);
    }
}

// Later stages (stride S a multiple of 4): four q at a time under one twiddle.
void Radix4Stage(int32 N, int32 S, const float* XR, const float* XI, float* YR, float* YI, const float* Tw)
{
    const int32 M = N / 4;
    for (int32 P = 0; P < M; ++P)
    {
        const __m128 W1R = _mm_set1_ps(Tw[P]), W1I = _mm_set1_ps(Tw[M + P]);
        const __m128 W2R = _mm_set1_ps(Tw[2 * M + P]), W2I = _mm_set1_ps(Tw[3 * M + P]);
        const __m128 W3R = _mm_set1_ps(Tw[4 * M + P]), W3I = _mm_set1_ps(Tw[5 * M + P]);
        const float *AR = XR + S * P, *AI = XI + S * P;
        const int32 Quarter = S * M;
        float *OutR = YR + S * 4 * P, *OutI = YI + S * 4 * P;
        for (int32 Q = 0; Q < S; Q += 4)
        {
            const FRadix4Out O = Butterfly4(_mm_load_ps(AR + Q), _mm_load_ps(AI + Q), _mm_load_ps(AR + Q + Quarter),
                                            _mm_load_ps(AI + Q + Quarter), _mm_load_ps(AR + Q + 2 * Quarter),
                                            _mm_load_ps(AI + Q + 2 * Quarter), _mm_load_ps(AR + Q + 3 * Quarter),
                                            _mm_load_ps(AI + Q + 3 * Quarter), W1R, W1I, W2R, W2I, W3R, W3I);
            _mm_store_ps(OutR + Q, O.R0);
            _mm_store_ps(OutI + Q, O.I0);
            _mm_store_ps(OutR + Q + S, O.R1);
            _mm_store_ps(OutI + Q + S, O.I1);
            _mm_store_ps(OutR + Q + 2 * S, O.R2);
            _mm_store_ps(OutI + Q + 2 * S, O.I2);
            _mm_store_ps(OutR + Q + 3 * S, O.R3);
            _mm_store_ps(OutI + Q + 3 * S, O.I3);
        }
    }
}

// Last stage of an odd log2 M (n = 2, stride S = M/2).
void Radix2LastStage(int32 S, const float* XR, const float* XI, float* YR, float* YI)
{
    for (int32 Q = 0; Q < S; Q += 4)
    {
        const __m128 AR = _mm_load_ps(XR + Q), AI = _mm_load_ps(XI + Q);
        const __m128 BR = _mm_load_ps(XR + Q + S), BI = _mm_load_ps(XI + Q + S);
        _mm_store_ps(YR + Q, _mm_add_ps(AR, BR));
        _mm_store_ps(YI + Q, _mm_add_ps(AI, BI));
        _mm_store_ps(YR + Q + S, _mm_sub_ps(AR, BR));
        _mm_store_ps(YI + Q + S, _mm_sub_ps(AI, BI));
    }
}
} // namespace

FVectorComplexFFT::FVectorComplexFFT(int32 InSizeLog2)
    : SizeLog2(InSizeLog2), Size(1 << InSizeLog2), DoubleSize(2 << InSizeLog2)
{
    int32 TableFloats = 0;
    for (int32 N = Size; N >= 4; N /= 4)
        TableFloats += 6 * (N / 4);
    StageTwiddles.SetNumZeroed(TableFloats);
    float* Table = StageTwiddles.GetData();
    for (int32 N = Size; N >= 4; N /= 4)
    {
        const int32 M = N / 4;
        for (int32 P = 0; P < M; ++P)
        {
            const double Angle = -TwoPi * double(P) / double(N);
            Table[P] = float(std::cos(Angle));
            Table[M + P] = float(std::sin(Angle));
            Table[2 * M + P] = float(std::cos(2 * Angle));
            Table[3 * M + P] = float(std::sin(2 * Angle));
            Table[4 * M + P] = float(std::cos(3 * Angle));
            Table[5 * M + P] = float(std::sin(3 * Angle));
        }
        Table += 6 * M;
    }
    Work.SetNumZeroed(DoubleSize);
}

float* FVectorComplexFFT::Transform(float* Buffer)
{
    float* From = Buffer;
    float* To = Work.GetData();
    const float* Table = StageTwiddles.GetData();
    int32 N = Size;
    int32 S = 1;
    while (N >= 4)
    {
        if (S == 1)
            FirstRadix4Stage(N, From, From + Size, To, To + Size, Table);
        else
            Radix4Stage(N, S, From, From + Size, To, To + Size, Table);
        Table += 6 * (N / 4);
        std::swap(From, To);
        N /= 4;
        S *= 4;
    }
    if (N == 2)
    {
        Radix2LastStage(S, From, From + Size, To, To + Size);
        std::swap(From, To);
    }
    return From;
}

FVectorFFT::FVectorFFT(int32 InSizeLog2) : Size(1 << InSizeLog2), SizeLog2(InSizeLog2)
{
    const int32 Half = Size / 2;
    Work.SetNumZeroed(Size);
    SplitCos.SetNumZeroed(Half);
    SplitSin.SetNumZeroed(Half);
    for (int32 K = 0; K < Half; ++K)
    {
        const double Angle = TwoPi * double(K) / double(Size);
        SplitCos[K] = float(std::cos(Angle));
        SplitSin[K] = float(std::sin(Angle));
    }
    Complex.reset(new FVectorComplexFFT(InSizeLog2 - 1));
}

void FVectorFFT::RealToComplex(const float* In, float* Out)
{
    const int32 M = Size / 2;
    float* ZR = Work.GetData();
    float* ZI = ZR + M;
    // z[n] = x[2n] + i x[2n+1]
    for (int32 Index = 0; Index < M; Index += 4)
    {
        const __m128 V0 = _mm_load_ps(In + 2 * Index);
        const __m128 V1 = _mm_load_ps(In + 2 * Index + 4);
        _mm_store_ps(ZR + Index, _mm_shuffle_ps(V0, V1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(ZI + Index, _mm_shuffle_ps(V0, V1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    const float* R = Complex->Transform(ZR);
    const float* I = R + M;
    const float* Cos = SplitCos.GetData();
    const float* Sin = SplitSin.GetData();

    // X[k] = E + e^(-i theta) O with E = (Z[k] + conj Z[M-k]) / 2, O = (Z[k] - conj Z[M-k]) / 2i.
    auto Scalar = [&](int32 K)
    {
        const float AR = R[K], AI = I[K], BR = R[M - K], BI = I[M - K];
        const float C = Cos[K], S = Sin[K];
        Out[2 * K] = 0.5f * ((AR + BR) + C * (AI + BI) - S * (AR - BR));
        Out[2 * K + 1] = 0.5f * ((AI - BI) - C * (AR - BR) - S * (AI + BI));
    };
    Out[0] = R[0] + I[0];
    Out[1] = 0.0f;
    Out[Size] = R[0] - I[0];
    Out[Size + 1] = 0.0f;
    for (int32 K = 1; K < 4; ++K)
        Scalar(K);
    const __m128 HalfV = _mm_set1_ps(0.5f);
    for (int32 K = 4; K < M; K += 4)
    {
        const __m128 AR = _mm_load_ps(R + K), AI = _mm_load_ps(I + K);
        const __m128 BR = Reverse(_mm_loadu_ps(R + M - K - 3)), BI = Reverse(_mm_loadu_ps(I + M - K - 3));
        const __m128 C = _mm_load_ps(Cos + K), S = _mm_load_ps(Sin + K);
        const __m128 SumR = _mm_add_ps(AR, BR), DiffR = _mm_sub_ps(AR, BR);
        const __m128 SumI = _mm_add_ps(AI, BI), DiffI = _mm_sub_ps(AI, BI);
        const __m128 XR = _mm_mul_ps(HalfV, _mm_sub_ps(_mm_add_ps(SumR, _mm_mul_ps(C, SumI)), _mm_mul_ps(S, DiffR)));
        const __m128 XI = _mm_mul_ps(HalfV, _mm_sub_ps(_mm_sub_ps(DiffI, _mm_mul_ps(C, DiffR)), _mm_mul_ps(S, SumI)));
        _mm_store_ps(Out + 2 * K, _mm_unpacklo_ps(XR, XI));
        _mm_store_ps(Out + 2 * K + 4, _mm_unpackhi_ps(XR, XI));
    }
}

void FVectorFFT::ComplexToReal(const float* In, float* Out)
{
    const int32 M = Size / 2;
    float* ZR = Work.GetData();
    float* ZI = ZR + M;
    const float* Cos = SplitCos.GetData();
    const float* Sin = SplitSin.GetData();

    // Z[k] = E + i O with E = (X[k] + conj X[M-k]) / 2, O = (X[k] - conj X[M-k]) e^(i theta) / 2; stored
    // conjugated, so the forward transform gives the conjugate of the inverse.
    ZR[0] = 0.5f * (In[0] + In[Size]);
    ZI[0] = -0.5f * (In[0] - In[Size]);
    auto Scalar = [&](int32 K)
    {
        const float XR = In[2 * K], XI = In[2 * K + 1], YR = In[2 * (M - K)], YI = In[2 * (M - K) + 1];
        const float C = Cos[K], S = Sin[K];
        const float DR = XR - YR, DI = XI + YI;
        const float OR = 0.5f * (DR * C - DI * S), OI = 0.5f * (DR * S + DI * C);
        ZR[K] = 0.5f * (XR + YR) - OI;
        ZI[K] = -(0.5f * (XI - YI) + OR);
    };
    for (int32 K = 1; K < 4; ++K)
        Scalar(K);
    const __m128 HalfV = _mm_set1_ps(0.5f);
    const __m128 SignMask = _mm_set1_ps(-0.0f);
    for (int32 K = 4; K < M; K += 4)
    {
        const __m128 V0 = _mm_load_ps(In + 2 * K), V1 = _mm_load_ps(In + 2 * K + 4);
        const __m128 XR = _mm_shuffle_ps(V0, V1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 XI = _mm_shuffle_ps(V0, V1, _MM_SHUFFLE(3, 1, 3, 1));
        // bins M-K-3 .. M-K, read backwards
        const __m128 U0 = _mm_loadu_ps(In + 2 * (M - K - 3)), U1 = _mm_loadu_ps(In + 2 * (M - K - 3) + 4);
        const __m128 YR = Reverse(_mm_shuffle_ps(U0, U1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 YI = Reverse(_mm_shuffle_ps(U0, U1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 C = _mm_load_ps(Cos + K), S = _mm_load_ps(Sin + K);
        const __m128 DR = _mm_sub_ps(XR, YR), DI = _mm_add_ps(XI, YI);
        const __m128 OR = _mm_mul_ps(HalfV, _mm_sub_ps(_mm_mul_ps(DR, C), _mm_mul_ps(DI, S)));
        const __m128 OI = _mm_mul_ps(HalfV, _mm_add_ps(_mm_mul_ps(DR, S), _mm_mul_ps(DI, C)));
        _mm_store_ps(ZR + K, _mm_sub_ps(_mm_mul_ps(HalfV, _mm_add_ps(XR, YR)), OI));
        _mm_store_ps(ZI + K, _mm_xor_ps(_mm_add_ps(_mm_mul_ps(HalfV, _mm_sub_ps(XI, YI)), OR), SignMask));
    }
    const float* R = Complex->Transform(ZR);
    const float* I = R + M;
    // x[2n] = Re z[n] / M, x[2n+1] = -Im(conj z)[n] / M
    const __m128 Scale = _mm_set1_ps(1.0f / float(M));
    const __m128 NegScale = _mm_set1_ps(-1.0f / float(M));
    for (int32 Index = 0; Index < M; Index += 4)
    {
        const __m128 Re = _mm_mul_ps(_mm_load_ps(R + Index), Scale);
        const __m128 Im = _mm_mul_ps(_mm_load_ps(I + Index), NegScale);
        _mm_store_ps(Out + 2 * Index, _mm_unpacklo_ps(Re, Im));
        _mm_store_ps(Out + 2 * Index + 4, _mm_unpackhi_ps(Re, Im));
    }
}
