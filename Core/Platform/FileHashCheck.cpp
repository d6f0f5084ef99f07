/// \file The file hash table and the SHA-1 verification task.
#include "Core/Platform/FileHashCheck.h"

#include <cstring>
#include <utility>

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/HashMap.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"

// ---- FFileHashTable ----------------------------------------------------------------

namespace
{
// Keys must be lower-case file names without a directory, since Find looks up nothing else. Each
// value points to DigestSize bytes.
THashMap<FWideString, const uint8_t*>& FileHashes()
{
    // Nothing adds entries; the table exists so that lookups have a real place to miss.
    static TNeverDestroyed<THashMap<FWideString, const uint8_t*>> Table;
    return Table.Get();
}
} // namespace

bool FFileHashTable::Find(const FWideString& Path, uint8_t* OutHash, bool /*bIsPackage*/)
{
    THashMap<FWideString, const uint8_t*>& Table = FileHashes();
    if (Table.Num() == 0)
        return false;
    const char16_t* Text = *Path;
    int32_t Start = 0;
    // Keeps the position after the last separator of either kind: for "Dir/Sub\File.TXT" Start
    // goes to 4, then 8, and the key is "file.txt". Files of the same name in different
    // directories therefore share one entry.
    for (int32_t Index = 0; Index < Path.Len(); ++Index)
    {
        if (Text[Index] == u'/' || Text[Index] == u'\\')
            Start = Index + 1;
    }
    const FWideString Name = FWideString(Path.Len() - Start, Text + Start).ToLowerAscii();
    const uint8_t* const* Found = Table.Find(Name);
    if (Found == nullptr)
        return false;
    // A null OutHash asks only whether the file is known, as LoadArchiveToString does.
    if (OutHash != nullptr)
        std::memcpy(OutHash, *Found, FSha1Digest::DigestSize);
    return true;
}

// ---- FAsyncSHAVerify ---------------------------------------------------------------

void* FAsyncSHAVerify::operator new(size_t Size)
{
    void* Memory = GetSdkAllocator().Allocate(Size, alignof(FAsyncSHAVerify));
    // A new expression does not test the result of a throwing operator new, so a null must not
    // simply be passed on to the constructor.
    if (Memory == nullptr)
        SdkOutOfMemory(Size);
    return Memory;
}

void FAsyncSHAVerify::operator delete(void* Ptr)
{
    GetSdkAllocator().Free(Ptr);
}

// The expected hash is copied, but the buffer is only referenced and must stay valid until the
// task has run or been abandoned.
FAsyncSHAVerify::FAsyncSHAVerify(void* InBuffer, uint64_t InBufferSize, bool bInOwnsBuffer, const char16_t* InPathName,
                                 bool bInUnfoundHashIsError, const uint8_t* InExpectedHash)
    : Buffer(InBuffer), BufferSize(InBufferSize), PathName(InPathName), bUnfoundHashIsError(bInUnfoundHashIsError),
      bOwnsBuffer(bInOwnsBuffer), bHasExpectedHash(InExpectedHash != nullptr)
{
    if (InExpectedHash != nullptr)
        std::memcpy(ExpectedHash, InExpectedHash, sizeof(ExpectedHash));
    else
        std::memset(ExpectedHash, 0, sizeof(ExpectedHash));
}

// Drops the pointer in either case, but frees only an owned buffer.
void FAsyncSHAVerify::ReleaseBuffer()
{
    if (bOwnsBuffer && Buffer != nullptr)
        GetSdkAllocator().Free(Buffer);
    Buffer = nullptr;
}

void FAsyncSHAVerify::Abandon()
{
    ReleaseBuffer();
    delete this;
}

bool FAsyncSHAVerify::DoWork()
{
    TAV_LOG(LogSHA, Log, u"FAsyncSHAVerify running for hash [%s]", *PathName);
    bool bFound = bHasExpectedHash;
    // A path takes precedence: the table's answer replaces bHasExpectedHash, so a miss counts as
    // unfound even if a hash was supplied.
    if (!PathName.IsEmpty())
        bFound = FFileHashTable::Find(PathName, ExpectedHash);

    bool bFailed = false;
    const char16_t* Reason = u"";
    if (bFound)
    {
        uint8_t Hash[FSha1Digest::DigestSize];
        FSha1Digest::HashBuffer(Buffer, BufferSize, Hash);
        if (std::memcmp(Hash, ExpectedHash, sizeof(Hash)) != 0)
        {
            bFailed = true;
            Reason = u"Bad hash";
        }
    }
    else if (bUnfoundHashIsError)
    {
        bFailed = true;
        Reason = u"Missing hash";
    }
    ReleaseBuffer();
    if (bFailed)
        TAV_LOG(LogSHA, Log, u"SHA Verification failed for '%s'. Reason: %s",
                PathName.IsEmpty() ? u"Unknown file" : *PathName, Reason);
    // The task goes last because the log line still reads PathName; the result is in a local, so
    // it outlives the members.
    delete this;
    return !bFailed;
}

// The task must come from new, as DoWork deletes it. When bOwnsBuffer is set, the caller must not
// touch Buffer after this call.
bool FAsyncSHAVerify::Start(void* Buffer, uint64_t BufferSize, bool bOwnsBuffer, const char16_t* PathName,
                            bool bUnfoundHashIsError)
{
    // No work pool is installed in this library: the check runs here and its result reaches the caller.
    return (new FAsyncSHAVerify(Buffer, BufferSize, bOwnsBuffer, PathName, bUnfoundHashIsError))->DoWork();
}
