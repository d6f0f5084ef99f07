/// \file One-shot AES-256-GCM encryption and decryption against the same EVP calls made by hand on the same input,
/// through one cipher context per direction made once and given a new key and IV per call (what a studio keeps);
/// both sides make a fresh output buffer per call, as the one-shot functions return one, left unfilled until the
/// cipher writes it (the library's array is not zero-filled either). Each side counts the timed calls that succeeded
/// with a whole output, and its last output is compared with one expected result made apart from both: the
/// ciphertext and tag of a fresh EVP context, or the input for a decryption.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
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

// What encrypting the first Length bytes of the input must give, from a context of its own made for the call.
struct FExpected
{
    std::vector<uint8_t> Cipher;
    uint8_t Tag[16] = {};
};
FExpected Expected(int Length)
{
    FExpected Out;
    Out.Cipher.resize(size_t(Length) + 16);
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    int Written = 0;
    int Final = 0;
    const bool bMade = EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Iv()) == 1 &&
                       EVP_EncryptUpdate(Context, Out.Cipher.data(), &Written, Input().data(), Length) == 1 &&
                       EVP_EncryptFinal_ex(Context, Out.Cipher.data() + Written, &Final) == 1 &&
                       EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Out.Tag) == 1;
    EVP_CIPHER_CTX_free(Context);
    Out.Cipher.resize(bMade ? size_t(Written + Final) : 0);
    return Out;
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

// A fresh output block of its bytes, as the one-shot functions return one: made per call, not filled. Size is 0
// when an EVP call failed.
struct FRawOutput
{
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
};

FRawOutput RawEncrypt(const uint8_t* Data, int Length, uint8_t* Tag)
{
    static FKeptContext Kept(true);
    FRawOutput Out{std::unique_ptr<uint8_t[]>(new uint8_t[size_t(Length) + 1])};
    int Written = 0;
    int Final = 0;
    const bool bDone = EVP_EncryptInit_ex(Kept.Context, nullptr, nullptr, Key(), Iv()) == 1 &&
                       EVP_EncryptUpdate(Kept.Context, Out.Data.get(), &Written, Data, Length) == 1 &&
                       EVP_EncryptFinal_ex(Kept.Context, Out.Data.get() + Written, &Final) == 1 &&
                       EVP_CIPHER_CTX_ctrl(Kept.Context, EVP_CTRL_GCM_GET_TAG, 16, Tag) == 1;
    Out.Size = bDone ? size_t(Written + Final) : 0;
    return Out;
}

FRawOutput RawDecrypt(const uint8_t* Data, int Length, const uint8_t* Tag)
{
    static FKeptContext Kept(false);
    FRawOutput Out{std::unique_ptr<uint8_t[]>(new uint8_t[size_t(Length) + 1])};
    int Written = 0;
    int Final = 0;
    const bool bDone = EVP_DecryptInit_ex(Kept.Context, nullptr, nullptr, Key(), Iv()) == 1 &&
                       EVP_CIPHER_CTX_ctrl(Kept.Context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(Tag)) == 1 &&
                       EVP_DecryptUpdate(Kept.Context, Out.Data.get(), &Written, Data, Length) == 1 &&
                       EVP_DecryptFinal_ex(Kept.Context, Out.Data.get() + Written, &Final) == 1;
    Out.Size = bDone ? size_t(Written + Final) : 0;
    return Out;
}

bool Same(const uint8_t* Got, size_t GotCount, const uint8_t* Want, size_t WantCount)
{
    return GotCount == WantCount && (GotCount == 0 || std::memcmp(Got, Want, GotCount) == 0);
}

// Every timed call succeeded with a whole output.
void CheckEveryCall(benchmark::State& State, int64_t Succeeded, const char* Side)
{
    TavBench::RequireEvery(State, Succeeded, 1, std::string(Side) + ": a timed call failed");
}

void Tav_Encrypt(benchmark::State& State)
{
    const int32 Length = int32(State.range(0));
    TArray<uint8> Tag;
    EPlatformCryptoResult Result;
    int64_t Succeeded = 0;
    for (auto _ : State)
    {
        TArray<uint8> Out = FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(FCryptoBytesView(Input().data(), Length),
                                                                        FCryptoBytesView(Key(), 32),
                                                                        FCryptoBytesView(Iv(), 12), Tag, Result);
        benchmark::DoNotOptimize(Out.GetData());
        Succeeded += Result == EPlatformCryptoResult::Success && Out.Num() == Length && Tag.Num() == 16;
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    CheckEveryCall(State, Succeeded, "the library");
    const FExpected Want = Expected(Length);
    const TArray<uint8> Last = FPlatformCryptoOpenSSL::Encrypt_AES_256_GCM(
        FCryptoBytesView(Input().data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12), Tag, Result);
    TavBench::Require(State,
                      Same(Last.GetData(), size_t(Last.Num()), Want.Cipher.data(), Want.Cipher.size()) &&
                          Same(Tag.GetData(), size_t(Tag.Num()), Want.Tag, 16),
                      "the library's ciphertext or tag is not the expected one");
}

void Ref_Encrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    uint8_t Tag[16];
    int64_t Succeeded = 0;
    for (auto _ : State)
    {
        FRawOutput Out = RawEncrypt(Input().data(), Length, Tag);
        benchmark::DoNotOptimize(Out.Data.get());
        Succeeded += Out.Size == size_t(Length);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    CheckEveryCall(State, Succeeded, "OpenSSL");
    const FExpected Want = Expected(Length);
    const FRawOutput Last = RawEncrypt(Input().data(), Length, Tag);
    TavBench::Require(
        State, Same(Last.Data.get(), Last.Size, Want.Cipher.data(), Want.Cipher.size()) && Same(Tag, 16, Want.Tag, 16),
        "OpenSSL's ciphertext or tag is not the expected one");
}

void Tav_Decrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    const FExpected Cipher = Expected(Length);
    EPlatformCryptoResult Result;
    int64_t Succeeded = 0;
    for (auto _ : State)
    {
        TArray<uint8> Out = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
            FCryptoBytesView(Cipher.Cipher.data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12),
            FCryptoBytesView(Cipher.Tag, 16), Result);
        benchmark::DoNotOptimize(Out.GetData());
        Succeeded += Result == EPlatformCryptoResult::Success && Out.Num() == Length;
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    CheckEveryCall(State, Succeeded, "the library");
    const TArray<uint8> Last = FPlatformCryptoOpenSSL::Decrypt_AES_256_GCM(
        FCryptoBytesView(Cipher.Cipher.data(), Length), FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv(), 12),
        FCryptoBytesView(Cipher.Tag, 16), Result);
    TavBench::Require(State, Same(Last.GetData(), size_t(Last.Num()), Input().data(), size_t(Length)),
                      "the library's decryption did not give back the input");
}

void Ref_Decrypt(benchmark::State& State)
{
    const int Length = int(State.range(0));
    const FExpected Cipher = Expected(Length);
    int64_t Succeeded = 0;
    for (auto _ : State)
    {
        FRawOutput Out = RawDecrypt(Cipher.Cipher.data(), Length, Cipher.Tag);
        benchmark::DoNotOptimize(Out.Data.get());
        Succeeded += Out.Size == size_t(Length);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
    CheckEveryCall(State, Succeeded, "OpenSSL");
    const FRawOutput Last = RawDecrypt(Cipher.Cipher.data(), Length, Cipher.Tag);
    TavBench::Require(State, Same(Last.Data.get(), Last.Size, Input().data(), size_t(Length)),
                      "OpenSSL's decryption did not give back the input");
}
} // namespace

BENCHMARK(Tav_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Ref_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Tav_Decrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Ref_Decrypt)->Arg(1024)->Arg(1 << 20);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each (1 KiB decrypts ran 1.08-1.09).
    return TavBench::RunWithRatios(Argc, Argv, {{"Encrypt", 1.35}, {"Decrypt", 1.35}, {"Decrypt/1024", 1.45}});
}
