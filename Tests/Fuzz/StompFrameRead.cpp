/// \file Fuzz target: STOMP frames as they come off the socket, the bytes cut into reads of the sizes the input's
/// first bytes give, fed to the incremental parser the way the connection does. Every read consumes within its
/// bytes; a complete frame written out again parses back to the same command, headers and body.
#include "Core/Containers/SharedPointer.h"
#include "Net/Stomp/StompFrame.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

namespace
{
bool HasStompLineBreak(const FWideString& Text)
{
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if ((*Text)[Index] == u'\r' || (*Text)[Index] == u'\n')
            return true;
    }
    return false;
}

void CheckStompRoundTrip(const FStompFrame& Frame)
{
    // CONNECT and CONNECTED frames are written without escapes: a line break in a header has no written form.
    if (Frame.Command == StompCommand(EStompCommand::Connect) ||
        Frame.Command == StompCommand(EStompCommand::Connected))
    {
        for (const auto& Pair : Frame.Headers)
        {
            if (HasStompLineBreak(Pair.Key.ToWideString()) || HasStompLineBreak(Pair.Value))
                return;
        }
    }
    TArray<uint8> Wire;
    Frame.Serialize(Wire);
    FStompFrame Again;
    const int32 Consumed = FStompFrame::Parse(Again, Wire.GetData(), Wire.Num());
    TavFuzz::Check(Consumed == Wire.Num() && Again.bBodyComplete);
    TavFuzz::Check(Again.Command == Frame.Command && Again.Body == Frame.Body);
    TavFuzz::Check(Again.Headers.Num() == Frame.Headers.Num());
    for (const auto& Pair : Frame.Headers)
    {
        const FWideString* Value = Again.Headers.Find(Pair.Key);
        TavFuzz::Check(Value && *Value == Pair.Value);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    // Reads of 1 to 64 bytes, or the whole rest at once.
    const uint32 ReadSize = Data[0] % 65;
    Data += 1;
    Size -= 1;
    TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded> Partial;
    size_t Offset = 0;
    while (Offset < Size)
    {
        const int32 Count = int32(ReadSize == 0 || Size - Offset < ReadSize ? Size - Offset : ReadSize);
        int32 Within = 0;
        while (Within < Count)
        {
            if (!Partial)
                Partial = MakeShared<FStompFrame, ESharedPointerMode::SingleThreaded>();
            const int32 Consumed = FStompFrame::Parse(*Partial, Data + Offset + Within, Count - Within);
            TavFuzz::Check(Consumed >= 0 && Consumed <= Count - Within);
            if (Consumed == 0)
                return 0; // the connection drops the frame and disconnects
            Within += Consumed;
            if (Partial->bBodyComplete)
            {
                CheckStompRoundTrip(*Partial);
                Partial.Reset();
            }
        }
        Offset += size_t(Count);
    }
    return 0;
}
