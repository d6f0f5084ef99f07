/// \file The table of expected file hashes and the SHA-1 check of loaded file bytes.
#pragma once

#include <cstdint>

#include "Core/Containers/WideString.h"
#include "Core/Hash/Sha1.h"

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
