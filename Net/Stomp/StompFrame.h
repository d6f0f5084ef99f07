/// \file FStompFrame: a STOMP 1.2 frame in memory, its writer, its incremental parser, and the command and header-name
/// tables every STOMP component compares against.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"

// Header names are interned, so they compare without regard to ASCII case; elements keep the order in which names
// were first added.
using FStompHeaders = THashMap<FInternedName, FWideString>;

enum class EStompCommand : int32
{
    Connect = 0,
    Stomp,
    Connected,
    Send,
    Subscribe,
    Unsubscribe,
    Begin,
    Commit,
    Abort,
    Ack,
    Nack,
    Disconnect,
    Message,
    Receipt,
    Error,
    Heartbeat,
    Count
};

enum class EStompHeader : int32
{
    AcceptVersion = 0,
    Ack,
    ContentLength,
    ContentType,
    Destination,
    HeartBeat,
    Host,
    Id,
    Login,
    Message,
    MessageId,
    Passcode,
    Receipt,
    ReceiptId,
    Session,
    Server,
    Subscription,
    Transaction,
    Version,
    Count
};

// Made once on first use (thread-safe), read-only afterwards.
const FInternedName* GetStompCommands();
const FInternedName* GetStompHeaderNames();
inline FInternedName StompCommand(EStompCommand Command)
{
    return GetStompCommands()[int32(Command)];
}
inline FInternedName StompHeader(EStompHeader Header)
{
    return GetStompHeaderNames()[int32(Header)];
}
// "HEARTBEAT" for the empty name, else the interned text ("Subscribe").
FWideString StompCommandToString(FInternedName Command);

// Frames are built, written and parsed on the game thread; the heart-beat frame needs no interning and may be
// written on any thread.
struct FStompFrame
{
    FInternedName Command;
    FStompHeaders Headers;
    TArray<uint8> Body;
    bool bHeadersComplete = false;
    bool bBodyComplete = false;

    FStompFrame() = default;
    // A non-empty body without a "content-length" header gets one with the body's length.
    FStompFrame(FInternedName InCommand, const FStompHeaders& InHeaders, const TArray<uint8>& InBody);

    // Appends the wire form to Out.
    void Serialize(TArray<uint8>& Out) const;

    // Consumes bytes into Partial; returns the bytes consumed, 0 when the frame is rejected (the caller drops
    // Partial). Called again with further bytes while bBodyComplete is false.
    static int32 Parse(FStompFrame& Partial, const uint8* Data, int32 Count);

    const FWideString* FindHeader(EStompHeader Header) const { return Headers.Find(StompHeader(Header)); }
};

// Reads a line (LF or CR LF ends it; LF and NUL are appended to Out) or a NUL-terminated body (the NUL is appended).
// With bUnescape "\r", "\n", "\c" and "\\" are decoded. On an error or a missing terminator: Consumed 0, Out empty,
// false.
bool ReadStompToken(const uint8* Data, int32 Count, int32& Consumed, TArray<uint8>& Out, bool bStopAtLineEnd,
                    bool bUnescape);
void AppendStompEscaped(TArray<uint8>& Out, const uint8* Bytes, int32 Count, bool bEscape);
