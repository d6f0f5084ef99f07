/// \file Tests of the Authorization header of the WebSocket openers.
#include "Net/WebSockets/UpgradeHeaders.h"

#include "Support/ContainerPrinters.h"

#include <gtest/gtest.h>

TEST(AuthorizationHeader, AddsOrReplacesTheOneEntryOfAnyCase)
{
    FHttpHeaderMap Headers;
    Headers.Add(FWideString(u"Accept"), FWideString(u"application/json"));
    FWideString& Stored = AddAuthorizationHeader(Headers, FWideString(u"Bearer first"));
    EXPECT_EQ(Stored, FWideString(u"Bearer first"));
    EXPECT_EQ(Headers.Num(), 2);

    Headers.Add(FWideString(u"authorization"), FWideString(u"Basic old"));
    EXPECT_EQ(Headers.Num(), 2);
    EXPECT_EQ(AddAuthorizationHeader(Headers, FWideString(u"Bearer second")), FWideString(u"Bearer second"));
    EXPECT_EQ(Headers.Num(), 2);
    int32 AuthorizationEntries = 0;
    for (const auto& Pair : Headers)
    {
        if (Pair.Key.EqualsIgnoreCase(u"authorization"))
        {
            ++AuthorizationEntries;
            EXPECT_EQ(Pair.Key, FWideString(u"Authorization"));
            EXPECT_EQ(Pair.Value, FWideString(u"Bearer second"));
        }
    }
    EXPECT_EQ(AuthorizationEntries, 1);
    EXPECT_EQ(*Headers.Find(FWideString(u"Accept")), FWideString(u"application/json"));
}
