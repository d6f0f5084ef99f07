/// \file The STOMP frame writer, token reader and incremental parser, and the two name tables.
#include "Net/Stomp/StompFrame.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"

#include <cstring>

namespace
{
// Turns STOMP frames into bytes and back. Two enum-indexed tables hold the command rules and
// header spellings, and each is interned once into the name array that the writer and the parser
// use. Serialize writes command, headers, body and a closing NUL, escaping header text on the way.
// Parse goes the other way: it reads lines through ReadStompToken, checks them against CommandInfo
// and then gathers the body, keeping its progress in the Partial frame so that a body may span
// several calls. Enum order, table order and the escape rule of both directions have to stay in
// step.
struct FCommandInfo
{
    const char16_t* Text;
    // Parse unescapes header lines by this flag, while Serialize decides by comparing names. The
    // two must agree, or a value written here would be read back differently.
    bool bEscaped;
    EStompHeader Required[3];
    // Bounds the loop over Required. Unused slots are zero-filled, and zero is AcceptVersion, so
    // reading past this count would demand a header the command does not need.
    int32 NumRequired;
};

// Indexed by the enum value, so row order must match EStompCommand: Subscribe is 4 and picks the
// fifth row. The last row has no text and stands for the heart-beat.
constexpr FCommandInfo CommandInfo[int32(EStompCommand::Count)] = {
    {u"Connect", false, {EStompHeader::AcceptVersion, EStompHeader::Host}, 2},
    {u"Stomp", true, {EStompHeader::AcceptVersion, EStompHeader::Host}, 2},
    {u"Connected", false, {EStompHeader::Version}, 1},
    {u"Send", true, {EStompHeader::Destination}, 1},
    {u"Subscribe", true, {EStompHeader::Destination, EStompHeader::Id}, 2},
    {u"Unsubscribe", true, {EStompHeader::Id}, 1},
    {u"Begin", true, {EStompHeader::Transaction}, 1},
    {u"Commit", true, {EStompHeader::Transaction}, 1},
    {u"Abort", true, {EStompHeader::Transaction}, 1},
    {u"Ack", true, {EStompHeader::Id}, 1},
    {u"Nack", true, {EStompHeader::Id}, 1},
    {u"Disconnect", true, {}, 0},
    {u"Message", true, {EStompHeader::Destination, EStompHeader::MessageId, EStompHeader::Subscription}, 3},
    {u"Receipt", true, {EStompHeader::ReceiptId}, 1},
    {u"Error", true, {}, 0},
    {nullptr, false, {}, 0},
};

// Same order as EStompHeader: Host is 6 and picks "host". A new header goes at the same position
// in both lists.
constexpr const char16_t* HeaderTexts[int32(EStompHeader::Count)] = {
    u"accept-version", u"ack",        u"content-length", u"content-type", u"destination",  u"heart-beat",
    u"host",           u"id",         u"login",          u"message",      u"message-id",   u"passcode",
    u"receipt",        u"receipt-id", u"session",        u"server",       u"subscription", u"transaction",
    u"version"};

// The empty name matches the default-constructed Heartbeat slot, which is why Parse rules that
// index out separately.
int32 FindCommandIndex(FInternedName Name)
{
    const FInternedName* Commands = GetStompCommands();
    for (int32 Index = 0; Index < int32(EStompCommand::Count); ++Index)
    {
        if (Commands[Index] == Name)
            return Index;
    }
    return -1;
}

void AppendUtf8(TArray<uint8>& Out, const FWideString& Text, bool bEscape)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    AppendStompEscaped(Out, reinterpret_cast<const uint8*>(Utf8.GetData()), Utf8.GetLength(), bEscape);
}

// The C runtime's reading of decimal text: leading white space, an optional sign, digits up to the first other
// character; no digits read as 0. Clamped to the int32 range.
int64 ReadDecimal(const FWideString& Text)
{
    const char16_t* At = *Text;
    while (*At == u' ' || (*At >= u'\t' && *At <= u'\r'))
        ++At;
    bool bNegative = false;
    if (*At == u'+' || *At == u'-')
        bNegative = *At++ == u'-';
    int64 Value = 0;
    while (*At >= u'0' && *At <= u'9')
    {
        // Digits stop accumulating once the limit is reached, so a long run cannot overflow. The
        // value before the multiplication is at most 2147483646, and ten times that plus 9 fits
        // easily in 64 bits. "99999999999" stops growing at 9999999999 and is then clamped to
        // 2147483647.
        if (Value < 0x7FFFFFFF)
            Value = Value * 10 + (*At - u'0');
        ++At;
    }
    if (Value > 0x7FFFFFFF)
        Value = 0x7FFFFFFF;
    return bNegative ? -Value : Value;
}

// Returns 0, Parse's rejection value, so a failing branch can log and leave in one statement.
// Formats with fewer than two placeholders leave the extra arguments unused.
int32 Reject(const char16_t* Format, const FWideString& First = FWideString(),
             const FWideString& Second = FWideString())
{
    TAV_LOG(LogStomp, Warning, Format, *First, *Second);
    return 0;
}
} // namespace

const FInternedName* GetStompCommands()
{
    static const struct FTable
    {
        FInternedName Names[int32(EStompCommand::Count)];
        FTable()
        {
            // Stops before Heartbeat because its Text is null; that slot keeps the default name,
            // which is what marks a heart-beat frame.
            for (int32 Index = 0; Index < int32(EStompCommand::Heartbeat); ++Index)
                Names[Index] = FInternedName::FromWideCString(CommandInfo[Index].Text);
        }
    } Table;
    return Table.Names;
}

const FInternedName* GetStompHeaderNames()
{
    static const struct FTable
    {
        FInternedName Names[int32(EStompHeader::Count)];
        FTable()
        {
            for (int32 Index = 0; Index < int32(EStompHeader::Count); ++Index)
                Names[Index] = FInternedName::FromWideCString(HeaderTexts[Index]);
        }
    } Table;
    return Table.Names;
}

FWideString StompCommandToString(FInternedName Command)
{
    return Command.IsNone() ? FWideString(u"HEARTBEAT") : Command.ToWideString();
}

FStompFrame::FStompFrame(FInternedName InCommand, const FStompHeaders& InHeaders, const TArray<uint8>& InBody)
    : Command(InCommand), Headers(InHeaders), Body(InBody)
{
    // The receiver needs the length when the body holds NUL bytes, since without it the first NUL
    // ends the body. A five-byte body gets "5"; a length supplied by the caller is kept as it is,
    // without a check against the body.
    if (!Body.IsEmpty() && !Headers.Contains(StompHeader(EStompHeader::ContentLength)))
        Headers.Add(StompHeader(EStompHeader::ContentLength), FWideString::Sprintf(u"%d", Body.Num()));
}

// Works byte by byte on UTF-8. The four escaped characters are ASCII and never occur inside a
// multi-byte sequence, so no character is split. "a:b" becomes the four bytes a, backslash, c, b.
void AppendStompEscaped(TArray<uint8>& Out, const uint8* Bytes, int32 Count, bool bEscape)
{
    if (!bEscape)
    {
        Out.Append(Bytes, Count);
        return;
    }
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const uint8 Byte = Bytes[Index];
        const char* Escape = Byte == '\r'   ? "\\r"
                             : Byte == '\n' ? "\\n"
                             : Byte == ':'  ? "\\c"
                             : Byte == '\\' ? "\\\\"
                                            : nullptr;
        if (Escape)
            Out.Append(reinterpret_cast<const uint8*>(Escape), 2);
        else
            Out.Add(Byte);
    }
}

void FStompFrame::Serialize(TArray<uint8>& Out) const
{
    // A heart-beat is a bare line feed with no closing NUL, so it leaves before any name table is
    // touched.
    if (Command.IsNone())
    {
        Out.Add(uint8('\n'));
        if (Headers.Num() > 0)
            TAV_LOG(LogStomp, Warning, u"Ignoring header fields for heartbeat frame.");
        if (!Body.IsEmpty())
            TAV_LOG(LogStomp, Warning, u"Ignoring body for heartbeat frame.");
        return;
    }
    // Out may already hold earlier bytes; the start is kept so that the logged length covers this
    // frame alone.
    const int32 Start = Out.Num();
    const bool bEscape =
        Command != StompCommand(EStompCommand::Connect) && Command != StompCommand(EStompCommand::Connected);
    // The interned text is mixed case, while STOMP commands are upper case on the wire:
    // "Subscribe" goes out as "SUBSCRIBE".
    const FWideString CommandText = Command.ToWideString().ToUpperAscii();
    AppendUtf8(Out, CommandText, false);
    Out.Add(uint8('\n'));
    for (const auto& Pair : Headers)
    {
        AppendUtf8(Out, Pair.Key.ToWideString().ToLowerAscii(), bEscape);
        Out.Add(uint8(':'));
        AppendUtf8(Out, Pair.Value, bEscape);
        Out.Add(uint8('\n'));
    }
    // The empty line ends the headers and has to be written even when there are none, because
    // Parse reads lines until it meets one.
    Out.Add(uint8('\n'));
    Out.Append(Body.GetData(), Body.Num());
    Out.Add(uint8(0));
    // Bodies and header values may carry tokens: the length is logged, never the text.
    TAV_LOG(LogStomp, VeryVerbose, u"Sending Stomp message. Command=[%s] Length=[%d]", *CommandText, Out.Num() - Start);
}

bool ReadStompToken(const uint8* Data, int32 Count, int32& Consumed, TArray<uint8>& Out, bool bStopAtLineEnd,
                    bool bUnescape)
{
    Consumed = 0;
    int32 Index = 0;
    while (Index < Count)
    {
        const uint8 Byte = Data[Index++];
        if (bStopAtLineEnd)
        {
            // A CR counts as a line end when an LF follows within the given bytes; otherwise it is
            // kept as ordinary data.
            if (Byte == '\n' || (Byte == '\r' && Index < Count && Data[Index] == '\n'))
            {
                if (Byte == '\r')
                    ++Index;
                Out.Add(uint8('\n'));
                Out.Add(uint8(0));
                Consumed = Index;
                return true;
            }
            // A NUL before the line end means the frame stopped inside its headers, so the read
            // fails.
            if (Byte == 0)
                break;
        }
        else if (Byte == 0)
        {
            Out.Add(uint8(0));
            Consumed = Index;
            return true;
        }
        if (bUnescape && Byte == '\\')
        {
            if (Index >= Count)
                break;
            const uint8 Escaped = Data[Index++];
            // Zero doubles as the mark for an unknown escape, which is possible because no valid
            // escape decodes to NUL. Backslash followed by t therefore fails the whole token.
            const uint8 Decoded = Escaped == 'r'    ? '\r'
                                  : Escaped == 'n'  ? '\n'
                                  : Escaped == 'c'  ? ':'
                                  : Escaped == '\\' ? '\\'
                                                    : 0;
            if (Decoded == 0)
                break;
            Out.Add(Decoded);
            // Decoded bytes skip the line-end test above, so an escaped line feed becomes part of
            // the text instead of ending the line.
            continue;
        }
        Out.Add(Byte);
    }
    Consumed = 0;
    // Clears the whole array, including anything the caller had in it before the call.
    Out.Reset();
    return false;
}

// Works in two stages, remembered in Partial. The command and headers must arrive complete in one
// call; the body may continue over later calls, which skip straight to it because bHeadersComplete
// is set. The return value can be smaller than Count when more frames follow.
int32 FStompFrame::Parse(FStompFrame& Partial, const uint8* Data, int32 Count)
{
    if (Count <= 0)
        return 0;
    int32 Total = 0;
    if (!Partial.bHeadersComplete)
    {
        // A line end where a command should start is a heart-beat. It is a finished frame with an
        // empty name, and one line end is consumed: "\n\n" gives 1 here and leaves the second byte
        // for the next frame.
        if (Data[0] == '\n' || (Count >= 2 && Data[0] == '\r' && Data[1] == '\n'))
        {
            Partial.Command = FInternedName();
            Partial.bHeadersComplete = true;
            Partial.bBodyComplete = true;
            return Data[0] == '\n' ? 1 : 2;
        }
        TArray<uint8> Line;
        int32 Consumed = 0;
        if (!ReadStompToken(Data, Count, Consumed, Line, true, false))
            return Reject(u"Unable to read stomp frame command name");
        Total += Consumed;
        // ReadStompToken appends LF and NUL to the line, so the text is two bytes shorter than the
        // array.
        const FWideString CommandText = WideFromUtf8(reinterpret_cast<const char*>(Line.GetData()), Line.Num() - 2);
        // Looked up only (the table's names are interned first): a command outside the table is refused, so remote
        // text never grows the name pool.
        GetStompCommands();
        const FInternedName Command =
            FInternedName::FromWideView(FNameStringView(*CommandText, CommandText.Len()), EFindName::Find);
        const int32 CommandIndex = Command.IsNone() ? -1 : FindCommandIndex(Command);
        if (CommandIndex < 0 || CommandIndex == int32(EStompCommand::Heartbeat))
            return Reject(u"Unknown stomp command '%s' received", CommandText);
        Partial.Command = Command;
        const FWideString ShownCommand = StompCommandToString(Command);
        const FCommandInfo& Info = CommandInfo[CommandIndex];
        for (;;)
        {
            if (Total >= Count)
                return Reject(u"Stomp command '%s' headers ended unexpectedly", ShownCommand);
            Line.Reset();
            if (!ReadStompToken(Data + Total, Count - Total, Consumed, Line, true, Info.bEscaped))
                return Reject(u"Stomp command '%s' received with invalid header", ShownCommand);
            Total += Consumed;
            const int32 Length = Line.Num() - 2;
            if (Length == 0)
                break;
            const uint8* Colon = static_cast<const uint8*>(std::memchr(Line.GetData(), ':', size_t(Length)));
            // An empty value is valid STOMP (and our writer makes one); an empty name is not.
            if (Colon == nullptr || Colon == Line.GetData())
                return Reject(u"Stomp command '%s' received with invalid header", ShownCommand);
            const int32 NameLength = int32(Colon - Line.GetData());
            const FWideString Name = WideFromUtf8(reinterpret_cast<const char*>(Line.GetData()), NameLength);
            const FInternedName Key = FInternedName::FromWideView(FNameStringView(*Name, Name.Len()));
            // The first occurrence of a repeated header wins, as STOMP specifies. Names are
            // interned, so "Id" and "id" count as the same header.
            if (Partial.Headers.Contains(Key))
                continue;
            Partial.Headers.Add(Key, WideFromUtf8(reinterpret_cast<const char*>(Colon + 1), Length - NameLength - 1));
        }
        for (int32 Index = 0; Index < Info.NumRequired; ++Index)
        {
            if (!Partial.Headers.Contains(StompHeader(Info.Required[Index])))
                return Reject(u"Stomp command '%s' missing required header '%s'", ShownCommand,
                              FWideString(HeaderTexts[int32(Info.Required[Index])]));
        }
        // Set only after the required headers are found, so a later call can rely on them being
        // present.
        Partial.bHeadersComplete = true;
        if (Total >= Count)
            return Total;
    }
    // Reached when Parse is called again on a finished frame: nothing is consumed and the result
    // is 0, the same as for a rejection. Callers therefore have to look at bBodyComplete before
    // calling again.
    if (Partial.bBodyComplete)
        return Total;
    const uint8* At = Data + Total;
    int32 Left = Count - Total;
    if (const FWideString* Length = Partial.FindHeader(EStompHeader::ContentLength))
    {
        // What is still missing, counting bytes from earlier calls. With a length of 10 and 4
        // bytes stored, 6 are needed; if 3 are left, 3 are taken and the next call needs 3.
        int64 Needed = ReadDecimal(*Length) - Partial.Body.Num();
        // A negative length counts as zero, so the next byte must then be the NUL.
        if (Needed < 0)
            Needed = 0;
        if (Needed > Left)
            Needed = Left;
        Partial.Body.Append(At, int32(Needed));
        Total += int32(Needed);
        At += Needed;
        Left -= int32(Needed);
        // The body may be whole by now, but its NUL has not come. The frame stays unfinished, and
        // the next call needs 0 bytes and goes on to check for the terminator.
        if (Left == 0)
            return Total;
        if (*At != 0)
            return Reject(u"Stomp command '%s' was missing body null-terminator",
                          StompCommandToString(Partial.Command));
        ++Total;
        ++At;
        --Left;
    }
    else
    {
        // Without a length the first NUL ends the body. "ab" with no NUL is stored and the frame
        // stays open; a later "c" and NUL complete it as "abc".
        const uint8* Nul = static_cast<const uint8*>(std::memchr(At, 0, size_t(Left)));
        if (Nul == nullptr)
        {
            Partial.Body.Append(At, Left);
            return Total + Left;
        }
        const int32 BodyBytes = int32(Nul - At);
        Partial.Body.Append(At, BodyBytes);
        Total += BodyBytes + 1;
        At += BodyBytes + 1;
        Left -= BodyBytes + 1;
    }
    // Line ends after the NUL are taken with this frame. Left in the input, they would read as
    // heart-beats on a fresh Partial.
    for (;;)
    {
        if (Left >= 1 && At[0] == '\n')
        {
            ++Total;
            ++At;
            --Left;
        }
        else if (Left >= 2 && At[0] == '\r' && At[1] == '\n')
        {
            Total += 2;
            At += 2;
            Left -= 2;
        }
        else
        {
            break;
        }
    }
    Partial.bBodyComplete = true;
    return Total;
}
