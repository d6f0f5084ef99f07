/// \file Protecting and opening anti-cheat messages of 64 B, 512 B and 4 KiB against one reused EVP_CIPHER_CTX doing
/// the same GCM work (nonce set-up, encryption or decryption, tag) on the same input.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/AntiCheat/Common/MessageProtection.h"

using namespace Vell::Tarnwick;

namespace
{
// The 4096 bytes match the largest size registered below, so each benchmark can read its first
// Length bytes without a bounds test. A larger Arg needs a larger buffer here.
const std::vector<uint8_t>& Input()
{
    return TavBench::RandomBytes<uint8_t, 4096>();
}
// 32 bytes, the key length of the AES-256 used by the reference side.
const uint8_t* Key()
{
    return TavBench::RandomBytes<uint8_t, 32>().data();
}
// Copies the same 32 bytes into the array type that FProtectedMessageContext takes, so both sides
// work under one key.
TArray<uint8> KeyArray()
{
    return TArray<uint8>(Key(), 32);
}

// Seals the same input again and again with one context, and after the loop opens one more sealed
// message to prove that the output is real.
void Tav_Protect(benchmark::State& State)
{
    const uint32 Length = uint32(State.range(0));
    FProtectedMessageContext Context(KeyArray(), FAntiCheatClock::Monotonic());
    // A protected message is 22 bytes longer than its input, so 64 bytes become 86. The reference
    // keeps to the same size: 6 bytes after the text, then the 16-byte tag.
    std::vector<uint8_t> Out(Length + 22);
    int64_t Sealed = 0;
    for (auto _ : State)
    {
        // Goes in as the room in Out and comes back as the length written, so it has to be set
        // again before every call.
        uint32 Written = uint32(Out.size());
        Sealed += Context.Protect(Input().data(), Length, Out.data(), Written) == EProtectStepResult::Done &&
                  Written == Length + 22;
    }
    TavBench::RequireEvery(State, Sealed, 1, "a message was not protected whole");
    // The last sealed message opens to the input.
    std::vector<uint8_t> Opened(Length);
    // A further message is sealed outside the timing and opened by the same context. Its own
    // result is not looked at, because a failure would show in the comparison below.
    uint32 SealedLength = uint32(Out.size());
    Context.Protect(Input().data(), Length, Out.data(), SealedLength);
    uint32 OpenedLength = Length;
    TavBench::Require(State,
                      Context.Unprotect(Out.data(), SealedLength, Opened.data(), OpenedLength) ==
                              EProtectStepResult::Done &&
                          OpenedLength == Length && std::memcmp(Opened.data(), Input().data(), Length) == 0,
                      "a protected message did not open to its input");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

// The baseline keeps one cipher context for all messages and gives it only a new nonce each time.
void Ref_Protect(benchmark::State& State)
{
    const int Length = int(State.range(0));
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    // Sets the cipher and the key once, with no nonce yet. The later init calls pass null for both
    // and so keep them, which leaves the key expansion out of the loop.
    EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), nullptr);
    std::vector<uint8_t> Out(size_t(Length) + 22);
    uint32_t Counter = 0;
    int64_t Sealed = 0;
    for (auto _ : State)
    {
        // GCM needs a different nonce for each message under one key, so a counter fills the first
        // four bytes and byte 8 is a fixed 1. The third message, with Counter at 2, has 2 in its
        // first byte on a little-endian machine.
        uint8_t Iv[12] = {};
        std::memcpy(Iv, &Counter, 4);
        Iv[8] = 1;
        ++Counter;
        int Written = 0, Final = 0;
        // The order is fixed: nonce, data, final, and only then is the tag there to be read. The
        // && chain stops at the first failure, so a message counts only if all four steps succeed.
        const bool bSealed = EVP_EncryptInit_ex(Context, nullptr, nullptr, nullptr, Iv) == 1 &&
                             EVP_EncryptUpdate(Context, Out.data(), &Written, Input().data(), Length) == 1 &&
                             EVP_EncryptFinal_ex(Context, Out.data() + Written, &Final) == 1 &&
                             EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Out.data() + Length + 6) == 1;
        benchmark::DoNotOptimize(Out.data());
        // GCM adds no padding, so the ciphertext has to be exactly as long as the input.
        Sealed += bSealed && Written + Final == Length;
    }
    TavBench::RequireEvery(State, Sealed, 1, "a message was not sealed whole");
    EVP_CIPHER_CTX_free(Context);
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

// Seals one message before the loop and opens it in every iteration. This relies on the context
// accepting the same message more than once; if it refused repeats, the count check would fail.
void Tav_Unprotect(benchmark::State& State)
{
    const uint32 Length = uint32(State.range(0));
    FProtectedMessageContext Context(KeyArray(), FAntiCheatClock::Monotonic());
    std::vector<uint8_t> Sealed(Length + 22), Out(Length);
    uint32 SealedLength = uint32(Sealed.size());
    Context.Protect(Input().data(), Length, Sealed.data(), SealedLength);
    int64_t Opened = 0;
    for (auto _ : State)
    {
        // In-out like the length in Tav_Protect: the room in Out on the way in, the opened length
        // on the way back.
        uint32 Written = Length;
        Opened += Context.Unprotect(Sealed.data(), SealedLength, Out.data(), Written) == EProtectStepResult::Done &&
                  Written == Length;
    }
    TavBench::RequireEvery(State, Opened, 1, "a message did not open whole");
    // Compares the contents once, after the loop, so that the comparison is not timed; within the
    // loop only the result and the length are checked.
    TavBench::Require(State, std::memcmp(Out.data(), Input().data(), Length) == 0,
                      "a message did not open to its input");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

// Encrypts once with plain EVP calls, keeps the tag apart from the text, and then times only the
// decryption.
void Ref_Unprotect(benchmark::State& State)
{
    const int Length = int(State.range(0));
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    // The first byte is 1 and the rest are zero. One fixed nonce is enough because only a single
    // message is encrypted here, and decryption has to use the same one.
    uint8_t Iv[12] = {1};
    uint8_t Tag[16];
    std::vector<uint8_t> Sealed(static_cast<size_t>(Length)), Out(static_cast<size_t>(Length));
    int Written = 0, Final = 0;
    EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Iv);
    EVP_EncryptUpdate(Context, Sealed.data(), &Written, Input().data(), Length);
    EVP_EncryptFinal_ex(Context, Sealed.data() + Written, &Final);
    EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Tag);
    EVP_CIPHER_CTX_free(Context);
    // A new context for decryption, again with cipher and key set once, so that each iteration
    // supplies only the nonce.
    Context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), nullptr);
    int64_t Opened = 0;
    for (auto _ : State)
    {
        // The expected tag must be set before the final call, because that is where GCM compares
        // it. EVP_DecryptFinal_ex returns 1 only when the tag matches, so bOpened also means the
        // message was authenticated.
        const bool bOpened = EVP_DecryptInit_ex(Context, nullptr, nullptr, nullptr, Iv) == 1 &&
                             EVP_DecryptUpdate(Context, Out.data(), &Written, Sealed.data(), Length) == 1 &&
                             EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, Tag) == 1 &&
                             EVP_DecryptFinal_ex(Context, Out.data() + Written, &Final) == 1;
        Opened += bOpened && Written + Final == Length;
    }
    TavBench::RequireEvery(State, Opened, 1, "a message did not open whole");
    TavBench::Require(State, std::memcmp(Out.data(), Input().data(), size_t(Length)) == 0,
                      "a message did not open to its input");
    EVP_CIPHER_CTX_free(Context);
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}
} // namespace

// The sizes are message lengths in bytes, the same three for each pair, and none may exceed the
// 4096 bytes of Input.
BENCHMARK(Tav_Protect)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Ref_Protect)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Tav_Unprotect)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Ref_Unprotect)->Arg(64)->Arg(512)->Arg(4096);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"Protect", 1.5}, {"Unprotect", 1.5}});
}
