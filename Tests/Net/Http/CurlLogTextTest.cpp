/// \file The texts of the libcurl request's log lines: what signs a link or authorises a request stays out of them,
/// wherever libcurl or the server put it.
#include "Net/Http/CurlHttpRequest.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

namespace
{
struct FCase
{
    const char16_t* Given;
    const char16_t* Shown;
};

void ExpectShown(FWideString (*Show)(const FWideString&), std::initializer_list<FCase> Cases)
{
    for (const FCase& Case : Cases)
        EXPECT_EQ(TavTest::Narrow(Show(FWideString(Case.Given))), TavTest::Narrow(FWideString(Case.Shown)));
}
} // namespace

TEST(CurlLogText, WarningTextsShowAUrlAsItsSchemeAndHostOnly)
{
    ExpectShown(&FCurlHttpRequest::TextForWarning,
                {
                    {u"Issue another request to this URL: 'https://h.example:8443/blob/TOKEN?sig=S'",
                     u"Issue another request to this URL: 'https://h.example:8443'"},
                    {u"Redirect to https://[::1]:8443/blob/TOKEN and on", u"Redirect to https://[::1]:8443 and on"},
                    {u"Connect to https://user:secret@h.example/p", u"Connect to https://h.example"},
                    {u"Sent to 127.0.0.1 ?sig=S done", u"Sent to 127.0.0.1 ?<Redacted> done"},
                    // The request's target as libcurl names it on HTTP/2.
                    {u"h2h3 [:path: /blob/TOKEN?sig=S]", u"h2h3 [:path: <Redacted>]"},
                    {u"h2h3 [:authority: h.example:8443]", u"h2h3 [:authority: h.example:8443]"},
                });
    ExpectShown(&FCurlHttpRequest::HeaderLineForWarning,
                {
                    {u"Location: https://h.example/blob/TOKEN", u"Location: https://h.example"},
                    {u"Location: /blob/TOKEN", u"Location: <Redacted>"},
                    {u"content-location:/blob/TOKEN", u"content-location: <Redacted>"},
                    {u"Set-Cookie: session=SECRET", u"Set-Cookie: <Redacted>"},
                    {u"Retry-After: 2", u"Retry-After: 2"},
                });
}

TEST(CurlLogText, InfoTextsOfHttp2HeadersKeepNoSecretValue)
{
    ExpectShown(&FCurlHttpRequest::InfoTextForLog,
                {
                    {u"h2h3 [authorization: Bearer SECRET]", u"h2h3 [authorization: <Redacted>]"},
                    {u"[HTTP/2] [1] [cookie: k=SECRET]", u"[HTTP/2] [1] [cookie: <Redacted>]"},
                    {u"h2h3 [accept: */*]", u"h2h3 [accept: */*]"},
                    {u"Connected to h.example (127.0.0.1) port 443", u"Connected to h.example (127.0.0.1) port 443"},
                });
}
