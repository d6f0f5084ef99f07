/// \file Buffered file reader and writer archives over physical file handles.
#include "Core/Platform/FileArchives.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PhysicalFileLayer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// ---- Reader ---------------------------------------------------------------------------------------------------

FFileReaderArchive::FFileReaderArchive(std::unique_ptr<FPhysicalFileHandle> InHandle, const FWideString& InFileName,
                                       int64_t InSize)
    : FileName(InFileName), Size(InSize), Handle(std::move(InHandle)),
      BufferSize(std::min<int64_t>(InSize, MaxBufferSize))
{
    // The buffer is never larger than the file, so a file up to MaxBufferSize fits into it whole
    // and a single fill can serve all later reads.
    SetIsLoading(true);
    Buffer.Reserve(int32(BufferSize));
}

FFileReaderArchive::~FFileReaderArchive()
{
    ReleaseHandle();
}

bool FFileReaderArchive::SeekHandle(int64_t NewPosition)
{
    // A missing handle counts as a failed seek, so calls after Close report failure and do not
    // touch a null pointer.
    return Handle != nullptr && Handle->Seek(NewPosition);
}

bool FFileReaderArchive::ReleaseHandle()
{
    Handle.reset();
    return true;
}

bool FFileReaderArchive::ReadHandle(void* Destination, int64_t Count, int64_t& OutRead)
{
    // A partial transfer counts as nothing read: the bytes that did arrive are not known to be contiguous.
    const bool bOk = Handle != nullptr && Handle->Read(Destination, Count);
    OutRead = bOk ? Count : 0;
    return bOk;
}

void FFileReaderArchive::SetPosition(int64_t NewPosition)
{
    bool bSeeked;
    if (!InBuffer(NewPosition))
    {
        // Remembers that the caller jumped out of the window. The next read then goes straight to
        // the caller's memory, because filling a whole buffer would be wasted if another jump
        // follows.
        bFirstReadAfterSeek = true;
        bSeeked = SeekHandle(NewPosition);
    }
    else
    {
        bFirstReadAfterSeek = false;
        // Inside the window only Position moves back or forth; the handle goes to the window's
        // end, where the next fill continues. With base 0 and 4096 bytes held, a seek to 100 puts
        // the handle at 4096.
        bSeeked = SeekHandle(BufferBase + Buffer.Num());
    }
    if (!bSeeked)
    {
        // Saved first, since later calls may overwrite errno before the message is formatted.
        const int Error = errno;
        SetError();
        TAV_LOG(LogFileManager, Error, u"SetFilePointer on %s Failed %lld/%lld: %lld %s", *FileName,
                (long long)NewPosition, (long long)Size, (long long)Position,
                *FPhysicalFileLayer::SystemErrorText(Error));
    }
    Position = NewPosition;
}

// Loads the window that starts at Position and returns whether data is available there. It does
// not seek, so the handle must already stand at Position. For any other offset it reads nothing
// and only tells whether that offset is buffered.
bool FFileReaderArchive::FillBuffer(int64_t Offset)
{
    if (Offset != Position)
        return InBuffer(Offset);
    // Near the end of the file the fill shrinks: with 10 bytes left, Count is 10. At the end it is
    // 0, which returns false without an error.
    const int64_t Count = std::min(Size - Position, BufferSize);
    if (Count <= 0)
        return false;
    if (InBuffer(Position))
        return true;
    Buffer.SetNumUnconstructed(int32(Count));
    BufferBase = Position;
    int64_t Read = 0;
    if (ReadHandle(Buffer.GetData(), Count, Read))
        return true;
    TAV_LOG(LogFileManager, Warning, u"ReadFile failed: Count=%lld ReadCount=%lld Error=%s", (long long)Read,
            (long long)Count, *FPhysicalFileLayer::SystemErrorText(errno));
    // ReadHandle reports 0 bytes on failure, so this empties the window and later reads cannot
    // take its contents for file data.
    Buffer.SetNumUnconstructed(int32(Read));
    return Read > 0;
}

bool FFileReaderArchive::Precache(int64_t Offset, int64_t PrecacheSize)
{
    // The size only switches the call on or off; how much is read depends on the buffer. A failed
    // fill sets no error, and the next read tries again.
    if (PrecacheSize >= 0)
    {
        FillBuffer(Offset);
        bFirstReadAfterSeek = false;
    }
    return true;
}

void FFileReaderArchive::DropCaches()
{
    if (Handle != nullptr)
        Handle->Reopen();
}

void FFileReaderArchive::SerializeBytes(void* Data, int64_t Length)
{
    // The common case: the whole read lies inside the buffered window.
    if (Length > 0 && Position >= BufferBase && Position + Length <= BufferBase + Buffer.Num() && !IsError())
    {
        std::memcpy(Data, Buffer.GetData() + (Position - BufferBase), size_t(Length));
        Position += Length;
        bFirstReadAfterSeek = false;
        return;
    }
    if (IsError())
        return;
    // Checked before anything is copied: at position 90 of a 100-byte file, a request for 20 bytes
    // sets the error and leaves both Position and Data untouched.
    if (Length < 0 || Position + Length > Size)
    {
        SetError();
        TAV_LOG(LogFileManager, Error, u"Requested read of %lld bytes when %lld bytes remain (file=%s, size=%lld)",
                (long long)Length, (long long)(Size - Position), *FileName, (long long)Size);
        return;
    }
    bool bFirstRead = false;
    if (!InBuffer(Position))
    {
        // An empty window starting at Position makes Take zero below, which leads into the refill
        // branch. The seek flag has to be copied here because it is cleared right afterwards.
        BufferBase = Position;
        Buffer.SetNumUnconstructed(0, false);
        bFirstRead = bFirstReadAfterSeek;
    }
    bFirstReadAfterSeek = false;
    if (Length < 1)
        return;
    uint8_t* Destination = static_cast<uint8_t*>(Data);
    for (;;)
    {
        int64_t Take = std::min(BufferBase + Buffer.Num() - Position, Length);
        if (Take <= 0)
        {
            // Large requests skip the buffer. With BufferSize 1000 and 300 bytes still held, a
            // read of 1500 copies 300 and then reads 1200 directly; a read of 1100 copies 300 and
            // gets the remaining 800 through a refill.
            if (Length >= BufferSize || bFirstRead)
            {
                int64_t Read = 0;
                SeekHandle(Position);
                if (!ReadHandle(Destination, Length, Read) || Read < Length)
                {
                    SetError();
                    TAV_LOG(LogFileManager, Warning, u"ReadFile failed: Count=%lld Length=%lld Error=%s for file %s",
                            (long long)Read, (long long)Length, *FPhysicalFileLayer::SystemErrorText(errno), *FileName);
                }
                // Position advances even when the read failed; the error flag set above makes
                // later reads return early.
                Position += Length;
                return;
            }
            SeekHandle(Position);
            if (!FillBuffer(Position))
            {
                SetError();
                TAV_LOG(LogFileManager, Warning, u"ReadFile failed during precaching for file %s", *FileName);
                return;
            }
            Take = std::min(BufferBase + Buffer.Num() - Position, Length);
            if (Take <= 0)
            {
                SetError();
                TAV_LOG(LogFileManager, Error, u"ReadFile beyond EOF %lld+%lld/%lld for file %s", (long long)Position,
                        (long long)Length, (long long)Size, *FileName);
            }
            if (IsError())
                return;
        }
        std::memcpy(Destination, Buffer.GetData() + (Position - BufferBase), size_t(Take));
        Position += Take;
        Destination += Take;
        Length -= Take;
        if (Length < 1)
            return;
    }
}

bool FFileReaderArchive::Close()
{
    ReleaseHandle();
    return !IsError();
}

// ---- Writer ---------------------------------------------------------------------------------------------------

FFileWriterArchive::FFileWriterArchive(std::unique_ptr<FPhysicalFileHandle> InHandle, const FWideString& InFileName,
                                       int64_t InPosition, uint32_t InWriteFlags)
    : FileName(InFileName), WriteFlags(InWriteFlags), Position(InPosition), Handle(std::move(InHandle))
{
    SetIsSaving(true);
    Buffer.Reserve(int32(BufferSize));
}

FFileWriterArchive::~FFileWriterArchive()
{
    // Pending bytes need the handle, so they must go out before it is released. After an earlier
    // Close the buffer is already empty and this does nothing.
    FlushBuffer();
    if (!ReleaseHandle())
    {
        SetError();
        LogWriteError(u"Error closing file");
    }
}

bool FFileWriterArchive::SeekHandle(int64_t NewPosition)
{
    return Handle != nullptr && Handle->Seek(NewPosition);
}

bool FFileWriterArchive::ReleaseHandle()
{
    Handle.reset();
    return true;
}

bool FFileWriterArchive::WriteHandle(const void* Source, int64_t Count)
{
    return Handle != nullptr && Handle->Write(Source, Count);
}

int64_t FFileWriterArchive::GetTotalSize()
{
    // Bytes still in the buffer are not in the file yet, so they are written first to be counted.
    // Without a handle the result is -1.
    FlushBuffer();
    return Handle != nullptr ? Handle->Size() : -1;
}

void FFileWriterArchive::SerializeBytes(void* Data, int64_t Length)
{
    if (Length <= 0)
        return;
    // Counts accepted bytes, not written ones: it includes what is still buffered and also moves
    // on if a write fails later.
    Position += Length;
    const uint8_t* Source = static_cast<const uint8_t*>(Data);
    if (Length < BufferSize)
    {
        // With BufferSize 1000 and 900 bytes held, a write of 250 adds 100, flushes, and leaves
        // 150 for the append below. An exact fit stays buffered until the next write or flush.
        while (BufferSize - Buffer.Num() < Length)
        {
            const int32 Room = int32(BufferSize - Buffer.Num());
            Buffer.Append(Source, Room);
            Source += Room;
            Length -= Room;
            FlushBuffer();
        }
        Buffer.Append(Source, int32(Length));
        return;
    }
    // Older buffered bytes must reach the file before this direct write, or the two would land in
    // the wrong order.
    FlushBuffer();
    if (!WriteHandle(Source, Length))
    {
        SetError();
        LogWriteError(u"Error writing to file");
    }
}

bool FFileWriterArchive::FlushBuffer()
{
    // An empty buffer also returns false, but without setting the error flag, so false alone does
    // not mean failure.
    if (Buffer.Num() == 0)
        return false;
    const bool bOk = WriteHandle(Buffer.GetData(), Buffer.Num());
    if (!bOk)
    {
        SetError();
        LogWriteError(u"Error flushing file");
    }
    // The buffer is emptied after a failed write too: those bytes are dropped, not retried, and
    // the error flag keeps the loss visible to Close.
    Buffer.SetNumUnconstructed(0, false);
    return bOk;
}

void FFileWriterArchive::SetPosition(int64_t NewPosition)
{
    // Buffered bytes belong to the old position, so they are written before the handle moves.
    FlushBuffer();
    if (!SeekHandle(NewPosition))
    {
        SetError();
        LogWriteError(u"Error seeking file");
    }
    Position = NewPosition;
}

void FFileWriterArchive::Flush()
{
    if (FlushBuffer() && Handle != nullptr)
        Handle->Flush(false);
}

bool FFileWriterArchive::Close()
{
    FlushBuffer();
    if (!ReleaseHandle())
    {
        SetError();
        LogWriteError(u"Error closing file");
    }
    return !IsError();
}

void FFileWriterArchive::LogWriteError(const char16_t* Message)
{
    // Silent suppresses only the message, as callers have already set the error. The flag stops
    // endless recursion if logging itself ends in a failed write to this archive.
    if (bLoggingError || (WriteFlags & uint32_t(EFileWriteFlags::Silent)) != 0)
        return;
    const int Error = errno;
    bLoggingError = true;
    TAV_LOG(LogFileManager, Error, u"%s: %s (%s)", Message, *FileName, *FPhysicalFileLayer::SystemErrorText(Error));
    bLoggingError = false;
}

// ---- Dummy ----------------------------------------------------------------------------------------------------

FArchiveFileWriterDummy::FArchiveFileWriterDummy()
{
    SetIsSaving(true);
}
