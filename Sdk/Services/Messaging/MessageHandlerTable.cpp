/// \file The message-type pattern rule and the WebSocket address rule of the push components.
#include "Sdk/Services/Messaging/MessageHandlerTable.h"

#include "Core/Text/StringUtilities.h"

namespace Vell::Tarnwick
{
// Decides from text alone whether a message type fits a handler or block-list pattern, and whether
// a WebSocket address may carry a bearer token. The address check takes a wss address at once;
// from a ws address it cuts out the host, without port or path, and accepts only a loopback one.
// The caseless prefix test serves that check and the connection code.
bool MatchesMessageTypePattern(const FWideString& Type, const FWideString& Pattern)
{
    return Type.EqualsIgnoreCase(Pattern) || WildcardMatch(Type, Pattern);
}

bool HasCaselessPrefix(const FWideString& Text, const char16_t* Prefix)

{
    int32 Length = 0;
    while (Prefix[Length] != 0)
        ++Length;
    // The length test runs first, so the comparison stays inside Text.
    return Text.Len() >= Length && FWideString::EqualsIgnoreCase(*Text, Length, Prefix, Length);
}

bool IsSecureOrLoopbackSocketUrl(const FWideString& Url)
{
    if (HasCaselessPrefix(Url, u"wss://"))
        return true;
    if (!HasCaselessPrefix(Url, u"ws://"))
        return false;
    // The host: after the scheme up to the first "/", "?" or "#"; a bracketed IPv6 host keeps its brackets.
    const char16_t* At = *Url + 5;
    int32 Length = 0;
    while (At[Length] != 0 && At[Length] != u'/' && At[Length] != u'?' && At[Length] != u'#')
        ++Length;
    const FWideString Authority(Length, At);
    // Text before an "@" is user information, not the host.
    if (Authority.Contains(u"@"))
        return false;
    int32 HostLength = Authority.Len();
    if (Authority.Len() > 0 && Authority[0] == u'[')
    {
        const int32 Close = Authority.FindChar(u']');
        if (Close < 0)
            return false;
        HostLength = Close + 1;
    }
    else if (const int32 Colon = Authority.FindChar(u':'); Colon >= 0)
    {
        HostLength = Colon;
    }
    const FWideString Host(HostLength, *Authority);
    if (Host.EqualsIgnoreCase(u"localhost") || Host == u"[::1]")
        return true;
    // 127.0.0.0/8 in dotted form.
    if (!HasCaselessPrefix(Host, u"127."))
        return false;
    int32 Dots = 0;
    for (int32 Index = 0; Index < Host.Len(); ++Index)
    {
        const char16_t Unit = Host[Index];
        if (Unit == u'.')
            ++Dots;
        else if (Unit < u'0' || Unit > u'9')
            return false;
    }
    return Dots == 3;
}
} // namespace Vell::Tarnwick
