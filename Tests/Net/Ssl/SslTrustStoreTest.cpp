/// \file The trust store's pins (shapes, digest sizes, entry order and matching) and the SSL manager's contexts.
#include "Net/Ssl/SslLayer.h"

#include "Core/Config/ConfigCache.h"
#include "Tests/Support/LogCapture.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// 32 bytes of 0x01, Base64: 43 significant characters and one '='.
constexpr const char16_t* DigestA = u"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
// 32 bytes of 0x02.
constexpr const char16_t* DigestB = u"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=";

// Fills the whole array but declares 32 bytes as the length, matching the decoded size of the pins
// above.
FKeyDigest Digest(uint8 Byte)
{
    FKeyDigest Out;
    for (uint8& Each : Out.Bytes)
        Each = Byte;
    Out.Length = 32;
    return Out;
}

// Keeps the store's own order, so callers can check sorting as well as content.
std::vector<std::u16string> Domains(const FSslTrustStore& Store)
{
    std::vector<std::u16string> Out;
    for (const FPinnedDomain& Entry : Store.GetPinnedDomains())
        Out.emplace_back(*Entry.Domain, size_t(Entry.Domain.Len()));
    return Out;
}

bool Verifies(const FSslTrustStore& Store, uint8 Byte, const char16_t* Host)
{
    TArray<FKeyDigest> Offered;
    Offered.Add(Digest(Byte));
    return Store.VerifyKeyDigests(Offered, Host);
}
} // namespace

TEST(SslTrustStore, DigestTextsOfTheWrongSizeAreSkippedButTheDomainStaysPinned)
{
    FSslTrustStore Store;
    // Takes the first 43 characters of DigestA, which drops the trailing '='.
    const FWideString NoPad = FWideString(43, DigestA);
    // The list has three parts: the padded text, an empty one and the unpadded text. A count of 2
    // shows that the empty part is skipped, the missing '=' is accepted and equal digests are not
    // merged.
    Store.SetPins(u"a.test", FWideString(DigestA) + u";;" + NoPad);
    ASSERT_EQ(Store.GetPinnedDomains().Num(), 1);
    EXPECT_EQ(Store.GetPinnedDomains()[0].Digests.Num(), 2);
    // 44 characters ending "==" decode to 31 bytes.
    Store.SetPins(u"b.test", u"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ==;not*base64*at*all*but*forty*four*chars==");
    // Right size, wrong alphabet.
    Store.SetPins(u"c.test", FWideString(u"QUJD;") + FWideString::MakeFilled(43, u'%') + u"=");
    EXPECT_EQ(Store.GetPinnedDomains().Num(), 3);
    for (const FPinnedDomain& Entry : Store.GetPinnedDomains())
    {
        if (Entry.Domain == u"b.test" || Entry.Domain == u"c.test")
        {
            EXPECT_EQ(Entry.Digests.Num(), 0);
        }
    }
    // The port is ignored when a host is matched against the pinned domains.
    EXPECT_TRUE(Store.IsPinnedDomain(u"b.test:443"));
    // A pinned domain left without usable digests refuses every key instead of counting as
    // unpinned, so a mistyped pin blocks the host.
    EXPECT_FALSE(Verifies(Store, 1, u"b.test"));
    EXPECT_TRUE(Verifies(Store, 1, u"a.test"));
    EXPECT_FALSE(Verifies(Store, 2, u"a.test"));
    EXPECT_FALSE(Store.VerifyKeyDigests(TArray<FKeyDigest>(), u"a.test"));
    // A host without a matching entry passes with any digest; pins restrict only the domains they
    // name.
    EXPECT_TRUE(Verifies(Store, 2, u"unpinned.test"));
}

TEST(SslTrustStore, EntriesSortPlainFirstThenMoreDotsAndLaterValuesReplace)
{
    FSslTrustStore Store;
    Store.SetPins(u".d.test", DigestB);
    Store.SetPins(u".a.d.test", DigestA);
    Store.SetPins(u"d.test", DigestA);
    Store.SetPins(u"Z.test", DigestA);
    Store.SetPins(u"D.TEST", DigestB); // the same domain, any case: replaces the digests
    // Plain names come first, then dotted ones with more dots ahead: .a.d.test has three and
    // .d.test two. The replaced entry keeps its first spelling, d.test.
    EXPECT_EQ(Domains(Store), (std::vector<std::u16string>{u"d.test", u"Z.test", u".a.d.test", u".d.test"}));
    EXPECT_TRUE(Verifies(Store, 2, u"d.test"));
    EXPECT_FALSE(Verifies(Store, 1, u"d.test"));
    EXPECT_TRUE(Verifies(Store, 2, u"x.d.test"));
    EXPECT_TRUE(Verifies(Store, 1, u"x.a.d.test"));
    // x.a.d.test fits both dotted entries, and .d.test would accept this digest. The more specific
    // entry decides alone, which is why the order matters.
    EXPECT_FALSE(Verifies(Store, 2, u"x.a.d.test"));
    EXPECT_TRUE(Verifies(Store, 2, u".d.test"));
    // An empty pin text removes the domain's entry, while an empty domain, tried below, is
    // ignored.
    Store.SetPins(u"d.test", FWideString());
    EXPECT_EQ(Domains(Store), (std::vector<std::u16string>{u"Z.test", u".a.d.test", u".d.test"}));
    Store.SetPins(FWideString(), DigestA);
    EXPECT_EQ(Store.GetPinnedDomains().Num(), 3);
    Store.ClearPins();
    EXPECT_FALSE(Store.HasPins());
}

TEST(SslTrustStore, AnEmptyChainFailsWithoutAnOpenSslError)
{
    FSslTrustStore Store;
    Store.SetPins(u"a.test", DigestA);
    EXPECT_FALSE(Store.VerifyPeerChain(nullptr, u"a.test"));
}

TEST(SslManager, ContextsNeedAnAcquireAndSetOnlyTheOptionsAsked)
{
    FSslManager Manager;
    FSslContextOptions Options;
    EXPECT_EQ(Manager.CreateSslContext(&Options), nullptr);
    ASSERT_TRUE(Manager.AcquireSsl());
    SSL_CTX* All = Manager.CreateSslContext(&Options);
    ASSERT_NE(All, nullptr);
    // The mask limits the comparison to the protocol switches, since OpenSSL sets other option
    // bits by default.
    const uint64_t Protocols = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2;
    EXPECT_EQ(SSL_CTX_get_options(All) & Protocols, 0u);
    Manager.FreeSslContext(All);
    Options.MinProtocol = 3;
    Options.MaxProtocol = 3;
    Options.bAllowCompression = 0;
    SSL_CTX* Narrow = Manager.CreateSslContext(&Options);
    ASSERT_NE(Narrow, nullptr);
    // With both bounds at 3, the bits on either side are set and only SSL_OP_NO_TLSv1_1 stays
    // clear, so exactly one of the masked versions remains allowed.
    EXPECT_EQ(SSL_CTX_get_options(Narrow) & Protocols, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_2);
    EXPECT_NE(SSL_CTX_get_options(Narrow) & SSL_OP_NO_COMPRESSION, 0u);
    Manager.FreeSslContext(Narrow);
    // Balances the single AcquireSsl, bringing the use count back to 0 after both contexts were
    // freed.
    Manager.ReleaseSsl();
    EXPECT_EQ(Manager.GetUseCount(), 0);
}

TEST(SslLayer, PinValuesOfTheWrongShapeAreIgnoredAtStartUp)
{
    FConfigStore Store;
    // The globals are pointed at a local store and must be restored before it goes out of scope.
    // Only EXPECT checks are used in between, because a failing ASSERT would return early and
    // leave GConfig dangling.
    FConfigStore* PreviousStore = GConfig;
    const FWideString PreviousName = GDefaultConfigFile;
    GDefaultConfigFile = u"SslTestDefault.ini";
    GConfig = &Store;
    // Four pins are given: one without a colon, one with nothing after it, one with a third part
    // and one well formed. Only good.test may reach the trust store.
    const FWideString Text = FWideString(u"[SSL]\nbUsePlatformProvidedCertificates=false\n"
                                         u"PinnedPublicKeys=nocolon.test\nPinnedPublicKeys=endcolon.test:\n"
                                         u"PinnedPublicKeys=two.test:") +
                             DigestA + u":x\nPinnedPublicKeys=good.test:" + DigestA + u"\n";
    Store.Find(GDefaultConfigFile, true)->ParseTextPlain(*Text);
    {
        // The inner block ends the layer's life before the previous configuration is put back.
        FSslLayer Layer;
        Layer.Startup();
        EXPECT_EQ(FSslLayer::GetIfRunning(), &Layer);
        EXPECT_FALSE(Layer.GetTrustStore()->HasRootCertificates());
        EXPECT_EQ(Domains(*Layer.GetTrustStore()), (std::vector<std::u16string>{u"good.test"}));
        Layer.Shutdown();
        EXPECT_EQ(FSslLayer::GetIfRunning(), nullptr);
    }
    GConfig = PreviousStore;
    GDefaultConfigFile = PreviousName;
}
