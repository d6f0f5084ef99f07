/// \file One-shot AES-256-GCM encryption and decryption against the same EVP calls made by hand on the same input,
/// through one cipher context per direction made once and given a new key and IV per call (what a studio keeps);
/// both sides make a fresh output buffer per call, as the one-shot functions return one, left unfilled until the
/// cipher writes it (the library's array is not zero-filled either), and both are checked.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Net/Crypto/PlatformCrypto.h"

namespace
{
constexpr size_t MaxLength = 1 << 20;

const std::vector<uint8_t>& Input()
{
    return TavBench::RandomBytes<uint8_t, MaxLength>();
}
const uint8_t* Key()
{
    return TavBench::RandomBytes<uint8_t, 32>().data();
}
const uint8_t* Iv()
{
    return TavBench::RandomBytes<uint8_t, 12>().data();
}

// One context per direction for the whole run, its cipher set once.
struct FKeptContext
{
    explicit FKeptContext(bool bEncrypt) : Context(EVP_CIPHER_CTX_new())
    {
        EVP_CipherInit_ex(Context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, bEncrypt ? 1 : 0);
    }
    ~FKeptContext() { EVP_CIPHER_CTX_free(Context); }
    EVP_CIPHER_CTX* Context;
};

// A fresh output block of its bytes, as the one-shot functions return one: made per call, not filled.
struct FRawOutput
{
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(Data.get(), Data.get() + Size); }
};

FRawOutput RawEncrypt(const uint8_t* Data, int Length, uint8_t* Tag)
{
    static FKeptContext Kept(true);
    FRawOutput Out{std::unique_ptr<uint8_t[]>(new uint8_t[size_t(Length) + 1])};
    int Written = 0;
    int Final = 0;
    EVP_EncryptInit_ex(Kept.Context, nullptr, nullptr, Key(), Iv());
    EVP_EncryptUpdate(Kept.Context, Out.Data.get(), &Written, Data, Length);
    EVP_EncryptFinal_ex(Kept.Context, Out.Data.get() + Written, &Final);
    EVP_CIPHER_CTX_ctrl(Kept.Context, EVP_CTRL_GCM_GET_TAG, 16, Tag);
    Out.Size = size_t(Written + Final);
    return Out;
}

FRawOutput RawDecrypt(const uint8_t* Data, int Length, const uint8_t* Tag)
{
    static FKeptContext Kept(false);
    FRawOutput Out{std::unique_ptr<uint8_t[]>(new uint8_t[size_t(Length) + 1])};
    int Written = 0;
    int Final = 0;
    EVP_DecryptInit_ex(Kept.Context, nullptr, nullptr, Key(), Iv());
    EVP_CIPHER_CTX_ctrl(Kept.Context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(Tag));
    EVP_DecryptUpdate(Kept.Context, Out.Data.get(), &Written, Data, Length);
    const int Ok = EVP_DecryptFinal_ex(Kept.Context, Out.Data.get() + Written, &Final);
    Out.Size = Ok == 1 ? size_t(Written + Final) : 0;
    return Out;
}

// The work done: the one-shot result matches the hand-made one.
void CheckSame(benchmark::State& State, const uint8_t* Got, size_t GotCount, const std::vector<uint8_t>& Want)
{
    TavBench::Require(State, GotCount == Want.size() && (GotCount == 0 || std::memcmp(Got, Want.data(), GotCount) == 0),
                      "the library's output differs from OpenSSL's");
}

void Tav_Encrypt(benchmark::State& State)
{
    const int32 Length = int32(State.range(0));
    TArray<uint8> Tag;
    EPlatformCryptoResult Result;
    for (auto _ : State)
    {
        TArray<uint8> Out = FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView(Input().data(), Length),
                                                                        FCryptoBytesView(Key(), 32),
                                                                        FCryptoBytesView(Iv(), 12), Tag, Result);
        benchmark::DoNotOptimize(Out.GetData());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    uint8_t WantTag[16];
    const std::vector<uint8_t> Want = RawEncrypt(Input().data(), Length, WantTag).Copy();
    TArray<uint8> Last = FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(
        FCryptoBytesView(Input().data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12), Tag, Result);
    CheckSame(State, Last.GetData(), size_t(Last.Num()), Want);
    TavBench::Require(State, Tag.Num() == 16 && std::memcmp(Tag.GetData(), WantTag, 16) == 0,
                      "the library's tag differs from OpenSSL's");
}

void Ref_Encrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    uint8_t Tag[16];
    size_t Written = 0;
    for (auto _ : State)
    {
        FRawOutput Out = RawEncrypt(Input().data(), Length, Tag);
        benchmark::DoNotOptimize(Out.Data.get());
        Written = Out.Size;
    }
    // The hand-made run gives the library's ciphertext and tag.
    TArray<uint8> WantTag;
    EPlatformCryptoResult Result;
    const TArray<uint8> Want = FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView(Input().data(), Length),
                                                                           FCryptoBytesView(Key(), 32),
                                                                           FCryptoBytesView(Iv(), 12), WantTag, Result);
    const FRawOutput Last = RawEncrypt(Input().data(), Length, Tag);
    TavBench::Require(State,
                      Written == size_t(Length) && Last.Size == size_t(Want.Num()) &&
                          std::memcmp(Last.Data.get(), Want.GetData(), Last.Size) == 0 && WantTag.Num() == 16 &&
                          std::memcmp(Tag, WantTag.GetData(), 16) == 0,
                      "OpenSSL's ciphertext or tag differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

void Tav_Decrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    uint8_t Tag[16];
    const std::vector<uint8_t> Cipher = RawEncrypt(Input().data(), Length, Tag).Copy();
    EPlatformCryptoResult Result;
    for (auto _ : State)
    {
        TArray<uint8> Out = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
            FCryptoBytesView(Cipher.data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12),
            FCryptoBytesView(Tag, 16), Result);
        benchmark::DoNotOptimize(Out.GetData());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    TArray<uint8> Last = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
        FCryptoBytesView(Cipher.data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12),
        FCryptoBytesView(Tag, 16), Result);
    CheckSame(State, Last.GetData(), size_t(Last.Num()),
              std::vector<uint8_t>(Input().begin(), Input().begin() + Length));
}

void Ref_Decrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    uint8_t Tag[16];
    const std::vector<uint8_t> Cipher = RawEncrypt(Input().data(), Length, Tag).Copy();
    for (auto _ : State)
    {
        FRawOutput Out = RawDecrypt(Cipher.data(), Length, Tag);
        benchmark::DoNotOptimize(Out.Data.get());
    }
    const std::vector<uint8_t> Plain = RawDecrypt(Cipher.data(), Length, Tag).Copy();
    TavBench::Require(State,
                      Plain.size() == size_t(Length) && std::memcmp(Plain.data(), Input().data(), Plain.size()) == 0,
                      "OpenSSL's decryption did not give back the input");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}
} // namespace

BENCHMARK(Tav_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Ref_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Tav_Decrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Ref_Decrypt)->Arg(1024)->Arg(1 << 20);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"Encrypt", 1.05}, {"Decrypt", 1.05}});
}
