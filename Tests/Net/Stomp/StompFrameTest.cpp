/// \file The STOMP frame writer and parser against exact byte strings: escaping, heart-beats, rejections with their
/// lines, counted and NUL-ended bodies arriving in pieces, and line ends after a frame.
#include "Net/Stomp/StompFrame.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace TavTest;
using namespace std::string_literals;

namespace
{
// Built from pointer and length, because the frames contain NUL bytes at which a C string would
// end.
std::string Bytes(const TArray<uint8>& Array)
{
    return std::string(reinterpret_cast<const char*>(Array.GetData()), size_t(Array.Num()));
}

TArray<uint8> Array(const std::string& Text)
{
    TArray<uint8> Out;
    Out.Append(reinterpret_cast<const uint8*>(Text.data()), int32(Text.size()));
    return Out;
}

std::u16string Value(const FStompFrame& Frame, const char16_t* Name)
{
    const FWideString* Found = Frame.Headers.Find(FInternedName::FromWideCString(Name));
    return Found ? std::u16string(**Found, size_t(Found->Len())) : u"<none>";
}

// Returns the number of bytes used, which is 0 when the frame is rejected.
int32 Parse(FStompFrame& Frame, const std::string& Text)
{
    return FStompFrame::Parse(Frame, reinterpret_cast<const uint8*>(Text.data()), int32(Text.size()));
}

class StompFrames : public FProcessLogTest
{
protected:
    std::vector<std::u16string> Lines()
    {
        // Log lines are queued, so they are flushed before the device is read. Reading takes them
        // out, and each call returns only what came since the last one.
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }
    // Uses up all lines logged so far, whether they match or not. A second call therefore cannot
    // find a line from the same batch, and the cases of a loop do not see each other's lines.
    bool Logged(const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines())
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
};
} // namespace

TEST_F(StompFrames, WriterBytes)
{
    FStompHeaders None;
    TArray<uint8> Out;
    FStompFrame(StompCommand(EStompCommand::Send), None, Array("hello")).Serialize(Out);
    // The length counts the body without the closing NUL. The frames below with an empty body
    // carry no content-length.
    EXPECT_EQ(Bytes(Out), "SEND\ncontent-length:5\n\nhello\0"s);

    FStompHeaders WithColon;
    WithColon.Add(FInternedName::FromWideCString(u"Host"), FWideString(u"a:b\\c\nd"));
    Out.Reset();
    FStompFrame(StompCommand(EStompCommand::Connect), WithColon, {}).Serialize(Out);
    // CONNECT writes values as they are, even a colon or an LF. The same header in the SEND below
    // is escaped: ':' becomes \c, the backslash is doubled and LF becomes \n. In both, the name
    // "Host" is written in lower case.
    EXPECT_EQ(Bytes(Out), "CONNECT\nhost:a:b\\c\nd\n\n\0"s);
    Out.Reset();
    FStompFrame(StompCommand(EStompCommand::Send), WithColon, {}).Serialize(Out);
    EXPECT_EQ(Bytes(Out), "SEND\nhost:a\\cb\\\\c\\nd\n\n\0"s);

    // Heart-beat: one LF whatever the frame holds, with the two warnings.
    Out.Reset();
    FStompFrame(FInternedName(), WithColon, Array("x")).Serialize(Out);
    EXPECT_EQ(Bytes(Out), "\n");
    EXPECT_TRUE(Logged(u"Ignoring header fields for heartbeat frame."));

    // An empty value is written, and read back.
    FStompHeaders Empty;
    Empty.Add(FInternedName::FromWideCString(u"x-empty"), FWideString());
    Empty.Add(FInternedName::FromWideCString(u"destination"), FWideString(u"/d"));
    Out.Reset();
    FStompFrame(StompCommand(EStompCommand::Send), Empty, {}).Serialize(Out);
    EXPECT_EQ(Bytes(Out), "SEND\nx-empty:\ndestination:/d\n\n\0"s);
    FStompFrame Back;
    EXPECT_EQ(FStompFrame::Parse(Back, Out.GetData(), Out.Num()), Out.Num());
    EXPECT_TRUE(Back.bBodyComplete);
    EXPECT_EQ(Value(Back, u"x-empty"), u"");
}

TEST_F(StompFrames, HeartbeatsAndLineEndsAfterAFrame)
{
    FStompFrame Lf;
    EXPECT_EQ(Parse(Lf, "\n"), 1);
    EXPECT_TRUE(Lf.bBodyComplete && Lf.Command.IsNone());
    FStompFrame CrLf;
    // CR LF is one beat of two bytes; "MORE" is left for the next call.
    EXPECT_EQ(Parse(CrLf, "\r\nMORE"), 2);
    EXPECT_TRUE(CrLf.bBodyComplete);
    const std::string Framed = "RECEIPT\nreceipt-id:r-1\n\n\0\n\r\n\n"s;
    FStompFrame Receipt;
    // The four bytes of line ends after the NUL are used up with the frame, so they do not come
    // back as heart-beats.
    EXPECT_EQ(Parse(Receipt, Framed), int32(Framed.size()));
    EXPECT_EQ(StompCommandToString(Receipt.Command), FWideString(u"Receipt"));
}

TEST_F(StompFrames, ParsedHeadersAndCommands)
{
    FStompFrame Frame;
    // The command is accepted in lower case, and a header is split at its first colon with the
    // blanks around it kept.
    const std::string Text = "connected\nversion:1.2\nserver:a\\cb\\nc\nversion:1.0\nx: spaced : value\n\n\0"s;
    ASSERT_EQ(Parse(Frame, Text), int32(Text.size()));
    EXPECT_EQ(Frame.Command, StompCommand(EStompCommand::Connected));
    EXPECT_EQ(Value(Frame, u"version"), u"1.2");
    // CONNECTED is read without unescaping; the first of two equal names wins.
    EXPECT_EQ(Value(Frame, u"server"), u"a\\cb\\nc");
    EXPECT_EQ(Value(Frame, u"x"), u" spaced : value");

    FStompFrame Escaped;
    // Unlike CONNECTED, a MESSAGE is unescaped: \c gives ':' and \n gives LF.
    const std::string Message = "MESSAGE\ndestination:/q\\c1\\n\nmessage-id:7\nsubscription:sub-0\n\nbody\0"s;
    ASSERT_EQ(Parse(Escaped, Message), int32(Message.size()));
    EXPECT_EQ(Value(Escaped, u"destination"), u"/q:1\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Escaped.Body.GetData()), 4), "body");
}

TEST_F(StompFrames, RejectionsLogTheirReason)
{
    struct FCase
    {
        std::string Bytes;
        std::u16string Line;
    };
    // Some cases differ by little. With its LF, "destination:/a" is a whole header and only the
    // blank line is missing; without it, the header itself is invalid. \t is no known escape. With
    // content-length:2 the byte after "ab" must be NUL, but it is 'c'.
    const FCase Cases[] = {
        {"FOO\n\n\0"s, u"Unknown stomp command 'FOO' received"},
        {"CONNECT_2\n\n\0"s, u"Unknown stomp command 'CONNECT_2' received"},
        {"MESSAGE\ndestination:/a\nmessage-id:1\n\n\0"s,
         u"Stomp command 'Message' missing required header 'subscription'"},
        {"SEND\n:novalue\n\n\0"s, u"Stomp command 'Send' received with invalid header"},
        {"SEND\nnocolon\n\n\0"s, u"Stomp command 'Send' received with invalid header"},
        {"SEND\ndestination:a\\tb\n\n\0"s, u"Stomp command 'Send' received with invalid header"},
        {"SEND\ndestination:/a\n"s, u"Stomp command 'Send' headers ended unexpectedly"},
        {"SEND\ndestination:/a"s, u"Stomp command 'Send' received with invalid header"},
        {"SEND\ndestination:/a\ncontent-length:2\n\nabc\0"s, u"Stomp command 'Send' was missing body null-terminator"},
        {"SEND\0\n"s, u"Unable to read stomp frame command name"},
        {"SEND"s, u"Unable to read stomp frame command name"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Bytes);
        FStompFrame Frame;
        EXPECT_EQ(Parse(Frame, Case.Bytes), 0);
        EXPECT_TRUE(Logged(Case.Line));
    }
}

TEST_F(StompFrames, BodiesCompletedByLaterCalls)
{
    FStompFrame Counted;
    const std::string Head = "SEND\ndestination:/a\ncontent-length:10\n\n";
    // With a content-length the NUL after "ab" is body like any other byte, so all four bytes are
    // taken and the body stays open.
    EXPECT_EQ(Parse(Counted, Head + "ab\0d"s), int32(Head.size() + 4));
    EXPECT_TRUE(Counted.bHeadersComplete);
    EXPECT_FALSE(Counted.bBodyComplete);
    // Six bytes fill the body up to 10, and the seventh is the closing NUL.
    EXPECT_EQ(Parse(Counted, "efghij\0"s), 7);
    EXPECT_TRUE(Counted.bBodyComplete);
    EXPECT_EQ(Bytes(Counted.Body), "ab\0defghij"s);

    FStompFrame Open;
    const std::string OpenHead = "SEND\ndestination:/a\n\n";
    // Without a content-length the body runs to the first NUL, and line ends on the way belong to
    // it: "line" and CR LF are 6 bytes.
    EXPECT_EQ(Parse(Open, OpenHead + "line\r\n"), int32(OpenHead.size() + 6));
    EXPECT_FALSE(Open.bBodyComplete);
    // Four bytes of body, the NUL that ends it, and the LF after the frame.
    EXPECT_EQ(Parse(Open, "more\0\n"s), 6);
    EXPECT_TRUE(Open.bBodyComplete);
    EXPECT_EQ(Bytes(Open.Body), "line\r\nmore");

    // A header section must arrive whole; the body may follow on its own.
    FStompFrame Split;
    EXPECT_EQ(Parse(Split, Head), int32(Head.size()));
    EXPECT_TRUE(Split.bHeadersComplete);
    EXPECT_EQ(Parse(Split, "0123456789\0"s), 11);
    EXPECT_TRUE(Split.bBodyComplete);
}

TEST_F(StompFrames, TokenReader)
{
    TArray<uint8> Out;
    int32 Consumed = 0;
    const std::string Line = "a\\cb\rc\r\nrest";
    EXPECT_TRUE(
        ReadStompToken(reinterpret_cast<const uint8*>(Line.data()), int32(Line.size()), Consumed, Out, true, true));
    // Eight bytes up to and including the CR LF; "rest" is untouched. The CR before 'c' has no LF
    // behind it and stays in the token, while the CR LF at the end is stored as a single LF with a
    // NUL after it.
    EXPECT_EQ(Consumed, 8);
    EXPECT_EQ(Bytes(Out), "a:b\rc\n\0"s);
    Out.Reset();
    // Ends inside an escape and without a line end. The failed read sets Consumed back from 8 to 0
    // and leaves no partial text in Out.
    const std::string Cut = "abc\\";
    EXPECT_FALSE(
        ReadStompToken(reinterpret_cast<const uint8*>(Cut.data()), int32(Cut.size()), Consumed, Out, true, true));
    EXPECT_EQ(Consumed, 0);
    EXPECT_TRUE(Out.IsEmpty());
}
