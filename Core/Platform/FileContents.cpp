/// \file Buffer readers and whole-file loading and saving with byte-order-mark detection.
#include "Core/Platform/FileContents.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/FileHashCheck.h"
#include "Core/Platform/FileService.h"

#include <atomic>
#include <cstring>

// ---- Buffer readers -------------------------------------------------------------------------------------------

FBufferReaderBase::FBufferReaderBase(void* InData, int64_t InSize, bool bInFreeOnClose)
    : Data(static_cast<uint8_t*>(InData)), Size(InSize), FreeOnClose(bInFreeOnClose)
{
    // Marks the archive as loading, since SerializeBytes copies out of the block and never into
    // it.
    SetIsLoading(true);
}

FBufferReaderBase::~FBufferReaderBase()
{
    ReleaseData();
}

// Clearing Data after the free lets Close and then the destructor call this without freeing twice.
// A borrowed block keeps its pointer, so it can still be read after Close.
void FBufferReaderBase::ReleaseData()
{
    if (FreeOnClose && Data != nullptr)
        GetSdkAllocator().Free(Data);
    if (FreeOnClose)
        Data = nullptr;
}

void FBufferReaderBase::SerializeBytes(void* Destination, int64_t Length)
{
    // A negative length must stop here, because the casts to size_t below would turn it into a
    // huge count.
    if (Length <= 0)
        return;
    // Checked here although callers keep within the buffer: a stray read must never leave it.
    if (IsError() || Data == nullptr || Position < 0 || Position > Size || Length > Size - Position)
    {
        // The request fails as a whole, with no partial copy: with Size 10 and Position 8, a
        // Length of 4 exceeds the 2 bytes left. Comparing against Size - Position avoids the
        // overflow that Position + Length could cause.
        SetError();
        std::memset(Destination, 0, size_t(Length));
        return;
    }
    std::memcpy(Destination, Data + Position, size_t(Length));
    Position += Length;
}

bool FBufferReaderBase::Close()
{
    ReleaseData();
    return !IsError();
}

FBufferReaderWithSHA::FBufferReaderWithSHA(void* InData, int64_t InSize, bool bInFreeOnClose,
                                           const FWideString& InSourcePath, bool bInUnfoundHashIsError)
    : FBufferReaderBase(InData, InSize, bInFreeOnClose), SourcePath(InSourcePath),
      UnfoundHashIsError(bInUnfoundHashIsError)
{
}

// Hands the block over before the base destructor runs. Data is null afterwards, so the base frees
// nothing.
FBufferReaderWithSHA::~FBufferReaderWithSHA()
{
    StartVerification();
}

// Runs the check at most once per block: the null Data left behind makes the second call, from the
// destructor after Close, return at once.
void FBufferReaderWithSHA::StartVerification()
{
    if (Data == nullptr)
        return;
    // Orders earlier writes to the block before the handover, which matters if the job reads it on
    // another thread.
    std::atomic_thread_fence(std::memory_order_release);
    // No thread pool is installed: the job runs here and takes over the block.
    FAsyncSHAVerify::Start(Data, uint64_t(Size), FreeOnClose, *SourcePath, UnfoundHashIsError);
    // Cleared for a borrowed block too, so reads of one or more bytes fail once the check has
    // started.
    Data = nullptr;
}

bool FBufferReaderWithSHA::Close()
{
    StartVerification();
    return !IsError();
}

// ---- Whole files ----------------------------------------------------------------------------------------------

bool FFileContents::LoadFileToBytes(TArray<uint8_t>& Out, const FWideString& Path, uint32_t ReadFlags)
{
    // SilentMissing is handled in this function, so it is masked out of the flags passed to the
    // file service.
    std::unique_ptr<FArchive> Reader = FFileService::Get().CreateFileReader(Path, ReadFlags & ~SilentMissing);
    if (Reader == nullptr)
    {
        if ((ReadFlags & SilentMissing) == 0)
            TAV_LOG(LogStreaming, Warning, u"Failed to read file '%s' error.", *Path);
        return false;
    }
    // Out is still untouched up to here, so a missing or oversized file leaves the caller's old
    // contents in place.
    const int64_t Size = Reader->GetTotalSize();
    // The byte array counts in int32; a larger file cannot be held.
    if (Size < 0 || Size > int64_t(MaxInt32) - 2)
    {
        Reader.reset();
        return false;
    }
    // Reserves two bytes more than the element count. The limit above keeps Size + 2 within int32.
    Out.Empty(int32(Size + 2));
    Out.SetNumUnconstructed(int32(Size));
    Reader->SerializeBytes(Out.GetData(), Size);
    // Read errors are collected here through Close. On failure Out still has the full file size,
    // so callers must go by the return value.
    const bool bOk = Reader->Close();
    Reader.reset();
    return bOk;
}

// Decodes into Out, which ends up empty for null, empty or oversized input; no error is reported.
void FFileContents::BytesToString(FWideString& Out, const uint8_t* Bytes, int64_t Count)
{
    Out.Empty();
    if (Bytes == nullptr || Count <= 0 || Count > int64_t(MaxInt32) - 2)
        return;
    // UTF-16 needs whole two-byte units, so an odd count falls through to the UTF-8 path even if
    // it starts with a UTF-16 mark.
    const bool bEven = Count >= 2 && Count % 2 == 0;
    if (bEven && ((Bytes[0] == 0xFF && Bytes[1] == 0xFE) || (Bytes[0] == 0xFE && Bytes[1] == 0xFF)))
    {
        const bool bLittle = Bytes[0] == 0xFF;
        // The mark takes one unit off the count: FF FE 41 00 has Count 4, giving one unit, 0x0041.
        // A mark alone gives zero units and leaves Out empty.
        const int32 Units = int32(Count / 2 - 1);
        if (Units == 0)
            return;
        // SetLength counts the terminator, hence the extra one here and in the calls below.
        Out.SetLength(Units + 1);
        char16_t* Text = Out.GetCharArray().GetData();
        for (int32 Index = 0; Index < Units; ++Index)
        {
            const uint8_t* Pair = Bytes + 2 + 2 * Index;
            Text[Index] = bLittle ? char16_t(Pair[0] | (Pair[1] << 8)) : char16_t((Pair[0] << 8) | Pair[1]);
        }
        return;
    }
    if (Count > 2 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
    {
        Bytes += 3;
        Count -= 3;
    }
    const char* Utf8 = reinterpret_cast<const char*>(Bytes);
    int32 Units = 0;
    // The first pass only measures, so that the string can be sized before the second pass writes
    // through Cursor.
    Utf8ToUtf16Length(&Units, Utf8, int32(Count));
    if (Units <= 0)
        return;
    Out.SetLength(Units + 1);
    char16_t* Cursor = Out.GetCharArray().GetData();
    Utf8ToUtf16(&Cursor, Units, Utf8, int32(Count));
    // Embedded zero bytes end the text as a terminator would.
    const int32 Length = int32(Cursor - Out.GetCharArray().GetData());
    if (Length < Units)
        Out.SetLength(Length + 1);
    // A text starting with a zero byte would leave just a terminator; Empty makes it the same as a
    // string that was never filled.
    if (Out.Len() == 0)
        Out.Empty();
}

bool FFileContents::LoadArchiveToString(FWideString& Out, FArchive& Reader, uint32_t VerifyFlags)
{
    // An empty archive succeeds before the position check and is not closed here.
    const int64_t Size = Reader.GetTotalSize();
    if (Size == 0)
    {
        Out.Empty();
        return true;
    }
    // The whole size is read from the current position, so the archive must still be at its start.
    if (Reader.GetPosition() != 0)
    {
        TAV_LOG(LogStreaming, Warning, u"Archive '%s' has already been read from.", *Reader.ArchiveDisplayName());
        return false;
    }
    if (Size < 0)
        return false;
    uint8_t* Buffer = static_cast<uint8_t*>(GetSdkAllocator().Allocate(size_t(Size), 16));
    Reader.SerializeBytes(Buffer, Size);
    const bool bClosed = Reader.Close();
    // Decoding has to come before the verification below, which frees Buffer.
    BytesToString(Out, Buffer, Size);
    const FWideString Name = Reader.ArchiveDisplayName();
    // VerifyBit alone checks just the files found in the hash table; adding VerifyEvenUnknownBit
    // (value 3) checks the others too. VerifyEvenUnknownBit without VerifyBit does nothing.
    const bool bVerify = (VerifyFlags & VerifyBit) != 0 &&
                         ((VerifyFlags & VerifyEvenUnknownBit) != 0 || FFileHashTable::Find(Name, nullptr));
    // The verifier lives only for this statement: its destructor runs the check, and the block it
    // was given ownership of is freed there. Either branch thus frees Buffer exactly once.
    if (bVerify)
        FBufferReaderWithSHA Verifier(Buffer, Size, true, Name, true);
    else
        GetSdkAllocator().Free(Buffer);
    return bClosed;
}

bool FFileContents::LoadFileToString(FWideString& Out, const FWideString& Path)
{
    std::unique_ptr<FArchive> Reader = FFileService::Get().CreateFileReader(Path, 0);
    if (Reader == nullptr)
        return false;
    const bool bOk = LoadArchiveToString(Out, *Reader, 0);
    Reader.reset();
    return bOk;
}

bool FFileContents::SaveStringToFile(const FWideString& Text, const FWideString& Path, int32_t Encoding,
                                     FFileService& Service)
{
    std::unique_ptr<FArchive> Writer = Service.CreateFileWriter(Path, 0);
    if (Writer == nullptr)
        return false;
    // Empty text still creates the writer, and counts as success without writing a byte.
    if (Text.GetCharArray().Num() == 0)
    {
        Writer.reset();
        return true;
    }
    const char16_t* Units = *Text;
    const int32 Length = Text.Len();
    auto WriteNarrow = [&]
    {
        TArray<uint8_t> Narrow;
        Narrow.SetNumUnconstructed(Length);
        for (int32 Index = 0; Index < Length; ++Index)
            Narrow[Index] = Units[Index] < 128 ? uint8_t(Units[Index]) : uint8_t('?');
        Writer->SerializeBytes(Narrow.GetData(), Length);
    };
    if (Encoding == EncodingAutomatic)
    {
        bool bAscii = true;
        // Stops at the first unit outside ASCII, as one is enough to choose UTF-16.
        for (int32 Index = 0; Index < Length && bAscii; ++Index)
            bAscii = Units[Index] < 128;
        if (bAscii)
        {
            WriteNarrow();
        }
        else
        {
            // Little-endian UTF-16 behind its mark, which BytesToString recognises: "A" followed
            // by U+00E9 becomes FF FE 41 00 E9 00.
            TArray<uint8_t> Wide;
            Wide.SetNumUnconstructed(2 + 2 * Length);
            Wide[0] = 0xFF;
            Wide[1] = 0xFE;
            for (int32 Index = 0; Index < Length; ++Index)
            {
                Wide[2 + 2 * Index] = uint8_t(Units[Index] & 0xFF);
                Wide[3 + 2 * Index] = uint8_t(Units[Index] >> 8);
            }
            Writer->SerializeBytes(Wide.GetData(), Wide.Num());
        }
    }
    else if (Encoding == EncodingUtf8NoBom)
    {
        // The cast is needed because SerializeBytes takes a mutable pointer for reading and
        // writing alike.
        TWideToUtf8Buffer Utf8(Units, Length, 0);
        Writer->SerializeBytes(const_cast<char*>(Utf8.GetData()), Utf8.GetLength());
    }
    else
    {
        WriteNarrow();
    }
    // Buffered bytes may reach the file only on Close, so the error flags are read after it and
    // before the writer is destroyed.
    Writer->Close();
    const bool bOk = !Writer->IsError() && !Writer->IsCriticalError();
    Writer.reset();
    return bOk;
}
