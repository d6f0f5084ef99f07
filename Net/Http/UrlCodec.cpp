/// \file URL encoding, URL host and authority and the default user agent.
#include "Net/Http/UrlCodec.h"

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Version/LibraryVersion.h"

#include <mutex>

namespace
{
// Encodes text for URLs, cuts the host or authority out of a URL, and keeps the process's default
// user agent. The first two work on their arguments alone, apart from a constant lookup table. The
// user agent is a heap string behind a mutex: building or freeing it swaps the pointer under the
// lock, and readers take a copy under the same lock.
struct FUnreservedTable
{
    bool Flags[256] = {};
    FUnreservedTable()
    {
        // The casts index the table by byte value; the loop ends at the literal's terminator.
        for (const char* At = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"; *At; ++At)
            Flags[uint8(*At)] = true;
    }
};

const FUnreservedTable& Unreserved()
{
    // Built once, on first use; C++ makes concurrent first callers wait for it.
    static const FUnreservedTable Table;
    return Table;
}

// The candidate's end: the first '#', '/' or '?' (and ':' too for the host).
FWideString AuthorityPart(const FWideString& Url, bool bStopAtColon)
{
    int32 Start = Url.IndexOf(u"://");
    Start = Start < 0 ? 0 : Start + 3;
    const char16_t* Text = *Url;
    int32 End = Start;
    // With no delimiter, End stops at the length and the rest of the text is taken.
    while (End < Url.Len())
    {
        const char16_t Unit = Text[End];
        if (Unit == u'#' || Unit == u'/' || Unit == u'?' || (bStopAtColon && Unit == u':'))
            break;
        ++End;
    }
    return FWideString(End - Start, Text + Start);
}

std::mutex UserAgentLock;
FWideString* DefaultUserAgent = nullptr;

// Takes ownership of Made; null just clears. The old string is destroyed after the lock is
// released, so readers do not wait for that.
void ReplaceDefaultUserAgent(FWideString* Made)
{
    FWideString* Previous;
    {
        std::lock_guard Guard(UserAgentLock);
        Previous = DefaultUserAgent;
        DefaultUserAgent = Made;
    }
    if (Previous)
        SharedPointerInternal::DeleteObject(Previous);
}
} // namespace

FWideString FUrlCodec::Encode(const FWideString& Text)
{
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const FUnreservedTable& Table = Unreserved();
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    FWideString Out;
    // Worst case: each byte becomes a three-character escape.
    Out.Reserve(Utf8.GetLength() * 3);
    for (int32 Index = 0; Index < Utf8.GetLength(); ++Index)
    {
        // Unsigned, because a plain char above 127 may be negative and would index outside the
        // table.
        const uint8 Byte = uint8(Utf8.GetData()[Index]);
        if (Table.Flags[Byte])
        {
            Out.AppendChar(char16_t(Byte));
        }
        else if (Byte != 0)
        {
            // High half first: a blank, 0x20, gives "%20", and "é", the bytes C3 A9, gives
            // "%C3%A9".
            const char16_t Escape[3] = {u'%', Hex[Byte >> 4], Hex[Byte & 15]};
            Out.AppendRange(Escape, 3);
        }
    }
    return Out;
}

FWideString FUrlCodec::GetAuthority(const FWideString& Url)
{
    return AuthorityPart(Url, false);
}

FWideString FUrlCodec::GetHost(const FWideString& Url)
{
    return AuthorityPart(Url, true);
}

// Blanks and slashes separate the parts of the user agent, so a component may not contain them:
// "My App/2" becomes "MyApp+2".
FWideString SanitizeUserAgentComponent(const FWideString& Component)
{
    if (Component.FindChar(u' ') < 0 && Component.FindChar(u'/') < 0)
        return Component;
    FWideString Out;
    Out.Reserve(Component.Len());
    for (int32 Index = 0; Index < Component.Len(); ++Index)
    {
        const char16_t Unit = Component[Index];
        if (Unit != u' ')
            Out.AppendChar(Unit == u'/' ? u'+' : Unit);
    }
    return Out;
}

void BuildDefaultUserAgent()
{
    FWideString Label;
    FWideString Release;
    FWindowsPlatformMisc::GetOSVersions(Label, Release);
    FWideString* Made = SdkNewObject<FWideString>(FWideString::Sprintf(
        u"%s/%s %s/%s", *SanitizeUserAgentComponent(u"DEVERU"), *SanitizeUserAgentComponent(TAV_BRANCH_CHANGELIST_TEXT),
        *SanitizeUserAgentComponent(u"Linux"), *SanitizeUserAgentComponent(Release)));
    ReplaceDefaultUserAgent(Made);
}

void FreeDefaultUserAgent()
{
    ReplaceDefaultUserAgent(nullptr);
}

FWideString GetDefaultUserAgent()
{
    // The copy must be made under the lock, as a rebuild could otherwise free the string while it
    // is read.
    std::lock_guard Guard(UserAgentLock);
    return DefaultUserAgent ? *DefaultUserAgent : FWideString();
}
