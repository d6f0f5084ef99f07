/// \file SHA-1 and MD5 digests, the table of expected file hashes and the SHA-1 check of loaded file bytes.
#pragma once

#include <cstdint>

#include "Core/Containers/WideString.h"

// SHA-1 (FIPS 180-4). A plain value; one context per thread at a time; no allocation.
class FSha1Digest
{
public:
    static constexpr int32_t DigestSize = 20;

    FSha1Digest() { Reset(); }
    void Reset();
    void Update(const void* Data, uint64_t Count);
    // Pads, appends the bit count and fills Digest.
    void Final();
    void GetHash(uint8_t Out[DigestSize]) const;
    // One-shot digest with a fresh context.
    static void HashBuffer(const void* Data, uint64_t Count, uint8_t Out[DigestSize]);

private:
    uint32_t State[5];
    // The message length in bits, low half first.
    uint32_t BitCount[2];
    uint8_t Block[64];
    uint8_t Digest[DigestSize];
};

// The SHA-1 block transforms, for tests that hold the two against each other. The digest picks the accelerated one
// when the processor has the SHA extensions.
namespace SecureHashPrivate
{
bool HasSha1Acceleration();
void Sha1BlocksPortable(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);
void Sha1BlocksAccelerated(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);
} // namespace SecureHashPrivate

// MD5 (RFC 1321). A plain value; Final writes the digest and clears the whole context; no allocation.
class FMd5Digest
{
public:
    static constexpr int32_t DigestSize = 16;

    FMd5Digest() { Reset(); }
    void Reset();
    void Update(const void* Data, uint64_t Count);
    void Final(uint8_t Out[DigestSize]);

private:
    uint32_t State[4];
    uint32_t BitCount[2];
    uint8_t Block[64];
};

// The expected SHA-1 of known files by lower-cased file name. Nothing in the library adds entries, so every lookup
// misses; it is never written after load and has no lock.
class FFileHashTable
{
public:
    // The file-name part of the path, looked up without regard to ASCII case; copies the 20 bytes into OutHash
    // (when given) on a hit. The package flag is ignored.
    static bool Find(const FWideString& Path, uint8_t* OutHash, bool bIsPackage = false);
};

// Checks loaded file bytes against their expected SHA-1. No work pool is installed in this library, so
// verification runs at once on the calling thread, and its result lets the caller reject data that fails.
// A task owns itself and deletes itself when it has run or is abandoned.
class FAsyncSHAVerify
{
public:
    // Buffer: the bytes to check (freed with the library allocator when bOwnsBuffer). Expected: the hash to compare
    // with when PathName is empty; a task with neither a path nor an expected hash has nothing to check against and
    // counts as unfound.
    FAsyncSHAVerify(void* InBuffer, uint64_t InBufferSize, bool bInOwnsBuffer, const char16_t* InPathName,
                    bool bInUnfoundHashIsError, const uint8_t* InExpectedHash = nullptr);

    // Runs the check and deletes the task; true when the bytes passed (or needed no check), false when the caller
    // should reject them.
    bool DoWork();
    bool DoThreadedWork() { return DoWork(); }
    // Frees the buffer when owned and deletes the task without checking.
    void Abandon();

    // Makes a task and runs it on the calling thread (no pool is installed): the check of the buffer reader.
    static bool Start(void* Buffer, uint64_t BufferSize, bool bOwnsBuffer, const char16_t* PathName,
                      bool bUnfoundHashIsError);

    static void* operator new(size_t Size);
    static void operator delete(void* Ptr);

private:
    ~FAsyncSHAVerify() = default;
    void ReleaseBuffer();

    void* Buffer;
    uint64_t BufferSize;
    uint8_t ExpectedHash[FSha1Digest::DigestSize];
    FWideString PathName;
    bool bUnfoundHashIsError;
    bool bOwnsBuffer;
    bool bHasExpectedHash;
};
