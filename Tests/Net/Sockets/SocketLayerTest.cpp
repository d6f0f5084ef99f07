/// \file The socket layer: finding layers by name, the error table with its Linux and Windows numbers, and the layer
/// registry's rules.
#include "Net/Sockets/SocketLayer.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/Socket.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{
using SocketLayer = TavTest::FProcessLogTest;

// The cast is unchecked, so it is valid only while the default layer really is an
// FWinSockSocketLayer. The dereference also needs Get() to be non-null, which the test environment
// asserts before any test runs.
FWinSockSocketLayer& WinSock()
{
    return static_cast<FWinSockSocketLayer&>(*FSocketLayer::Get());
}
} // namespace

TEST_F(SocketLayer, FindsTheWindowsLayerByDefaultAndByName)
{
    FSocketLayer* Default = FSocketLayer::Get();
    ASSERT_NE(Default, nullptr);
    EXPECT_EQ(FSocketLayer::Get(FInternedName::FromWideCString(u"WINDOWS")), Default);
    EXPECT_EQ(Default, GetWinSockSocketLayer());
    EXPECT_EQ(std::u16string(Default->GetApiName()), u"WinSock");
    EXPECT_EQ(Default->GetDefaultProtocol(), GetIPv4ProtocolName());
    // Drops what was logged so far, so that the scan below can only match a line from the lookup
    // that follows.
    Device.TakeLines();

    // An unknown name gives null; it does not fall back to the default layer.
    EXPECT_EQ(FSocketLayer::Get(FInternedName::FromWideCString(u"Elsewhere")), nullptr);
    bool bFound = false;
    // Scans for one matching line instead of comparing the whole capture, so other lines logged
    // during the failed load do not break the test.
    for (const std::u16string& Line : Device.TakeTexts())
        bFound = bFound || Line == u"Unable to load SocketSubsystem module Elsewhere";
    EXPECT_TRUE(bFound);

    FWideString Error;
    EXPECT_FALSE(Default->Init(Error)) << "a second Init does nothing";
}

TEST_F(SocketLayer, TranslatesWindowsNumbersAndErrnoNames)
{
    FWinSockSocketLayer& Layer = WinSock();
    // Every Windows number of the table.
    struct FWindowsCase
    {
        int32 Number;
        ESocketErrorCode Code;
    };
    // Two numbers share a code: 10054 and 6 both become SE_ECONNRESET, so the translation cannot
    // be reversed.
    const FWindowsCase Windows[] = {
        {10004, ESocketErrorCode::SE_EINTR},
        {10009, ESocketErrorCode::SE_EBADF},
        {10013, ESocketErrorCode::SE_EACCES},
        {10014, ESocketErrorCode::SE_EFAULT},
        {10022, ESocketErrorCode::SE_EINVAL},
        {10024, ESocketErrorCode::SE_EMFILE},
        {10035, ESocketErrorCode::SE_EWOULDBLOCK},
        {10036, ESocketErrorCode::SE_EINPROGRESS},
        {10048, ESocketErrorCode::SE_EADDRINUSE},
        {10054, ESocketErrorCode::SE_ECONNRESET},
        {6, ESocketErrorCode::SE_ECONNRESET},
        {10060, ESocketErrorCode::SE_ETIMEDOUT},
        {10061, ESocketErrorCode::SE_ECONNREFUSED},
        {10071, ESocketErrorCode::SE_EREMOTE},
        {10101, ESocketErrorCode::SE_EDISCON},
        {10091, ESocketErrorCode::SE_SYSNOTREADY},
        {10092, ESocketErrorCode::SE_VERNOTSUPPORTED},
        {10093, ESocketErrorCode::SE_NOTINITIALISED},
        {11001, ESocketErrorCode::SE_HOST_NOT_FOUND},
        {11002, ESocketErrorCode::SE_TRY_AGAIN},
        {11003, ESocketErrorCode::SE_NO_RECOVERY},
        {11004, ESocketErrorCode::SE_NO_DATA},
        {0, ESocketErrorCode::SE_NO_ERROR},
    };
    for (const FWindowsCase& Case : Windows)
        EXPECT_EQ(Layer.TranslateErrorCode(Case.Number), Case.Code) << Case.Number;
    // Pins the numeric value of the enumerators, not just their names. 10035 is 7, and the reset
    // code is 7 + (10054 - 10035) = 26, which 6 must reach as well. Inserting an enumerator in the
    // middle of this run breaks these checks.
    EXPECT_EQ(int32(Layer.TranslateErrorCode(10035)), 7);
    EXPECT_EQ(int32(Layer.TranslateErrorCode(6)), 26);
    // Every WSA number from 10035 to 10071 lands on the code of the same name.
    for (int32 Number = 10035; Number <= 10071; ++Number)
        EXPECT_EQ(int32(Layer.TranslateErrorCode(Number)), 7 + (Number - 10035));

    // The same function takes errno values and Windows numbers, which works because the two ranges
    // used here do not overlap. The expected result is a name, so each row checks the translation
    // and the name lookup together. EPIPE and ESHUTDOWN share one name.
    const struct
    {
        int32 Errno;
        const char16_t* Name;
    } Errnos[] = {
        {EINTR, u"SE_EINTR"},
        {EBADF, u"SE_EBADF"},
        {EACCES, u"SE_EACCES"},
        {EFAULT, u"SE_EFAULT"},
        {EINVAL, u"SE_EINVAL"},
        {EMFILE, u"SE_EMFILE"},
        {EAGAIN, u"SE_EWOULDBLOCK"},
        {EINPROGRESS, u"SE_EINPROGRESS"},
        {EALREADY, u"SE_EALREADY"},
        {ENOTSOCK, u"SE_ENOTSOCK"},
        {EMSGSIZE, u"SE_EMSGSIZE"},
        {ENOPROTOOPT, u"SE_ENOPROTOOPT"},
        {EAFNOSUPPORT, u"SE_EAFNOSUPPORT"},
        {EADDRINUSE, u"SE_EADDRINUSE"},
        {EADDRNOTAVAIL, u"SE_EADDRNOTAVAIL"},
        {ENETUNREACH, u"SE_ENETUNREACH"},
        {ECONNABORTED, u"SE_ECONNABORTED"},
        {ECONNRESET, u"SE_ECONNRESET"},
        {ENOBUFS, u"SE_ENOBUFS"},
        {EISCONN, u"SE_EISCONN"},
        {ENOTCONN, u"SE_ENOTCONN"},
        {ESHUTDOWN, u"SE_ESHUTDOWN"},
        {EPIPE, u"SE_ESHUTDOWN"},
        {ETIMEDOUT, u"SE_ETIMEDOUT"},
        {ECONNREFUSED, u"SE_ECONNREFUSED"},
        {EHOSTUNREACH, u"SE_EHOSTUNREACH"},
        {ENAMETOOLONG, u"SE_ENAMETOOLONG"},
        {ENODEV, u"SE_NODEV"},
    };
    for (const auto& Case : Errnos)
    {
        EXPECT_EQ(std::u16string(Layer.GetErrorName(Layer.TranslateErrorCode(Case.Errno))), Case.Name) << Case.Errno;
        // errno is set again right before each lookup, because calls made in between, including
        // the test macros, may overwrite it.
        errno = Case.Errno;
        EXPECT_EQ(std::u16string(Layer.GetErrorName(ESocketErrorCode::UseLastError)), Case.Name);
        // Passing -1 to TranslateErrorCode also means "use the current errno", so it must give the
        // same name as UseLastError.
        errno = Case.Errno;
        EXPECT_EQ(std::u16string(Layer.GetErrorName(Layer.TranslateErrorCode(-1))), Case.Name);
    }
    // Known numbers translate silently. This also empties the capture, which the exact comparison
    // below relies on.
    EXPECT_TRUE(Device.TakeLines().empty());

    // An unknown number comes back as SE_NO_ERROR, so the return value alone cannot tell it from
    // success; only the log line shows the difference.
    EXPECT_EQ(Layer.TranslateErrorCode(12345), ESocketErrorCode::SE_NO_ERROR);
    EXPECT_EQ(Device.TakeTexts(), std::vector<std::u16string>{u"Unhandled socket error! Error Code: 12345"});
    EXPECT_EQ(std::u16string(Layer.GetErrorName(ESocketErrorCode(57))), u"Unknown Error");
    // As an enumerator, -1 is just out of range and gets the fallback text, unlike the -1 passed
    // to TranslateErrorCode above.
    EXPECT_EQ(std::u16string(Layer.GetErrorName(ESocketErrorCode(-1))), u"Unknown Error");
    EXPECT_EQ(std::u16string(Layer.GetErrorName(ESocketErrorCode(55))), u"SE_NODEV");
    EXPECT_EQ(std::u16string(Layer.GetErrorName(ESocketErrorCode(52))), u"SE_UDP_ERR_PORT_UNREACH");
}

TEST_F(SocketLayer, FamilyAndKindConversions)
{
    FWinSockSocketLayer& Layer = WinSock();
    EXPECT_EQ(Layer.ProtocolToAddressFamily(GetIPv4ProtocolName()), AF_INET);
    EXPECT_EQ(Layer.ProtocolToAddressFamily(GetIPv6ProtocolName()), AF_INET6);
    // The None name maps to AF_UNSPEC, and in the other direction an unsupported family such as
    // AF_UNIX maps to None. Neither falls back to IPv4.
    EXPECT_EQ(Layer.ProtocolToAddressFamily(FInternedName()), AF_UNSPEC);
    EXPECT_EQ(Layer.AddressFamilyToProtocol(AF_INET6), GetIPv6ProtocolName());
    EXPECT_TRUE(Layer.AddressFamilyToProtocol(AF_UNIX).IsNone());
    EXPECT_EQ(Layer.AddressFamilyToFamily(AF_INET), ENetProtocolFamily::IPv4);
    EXPECT_EQ(Layer.FamilyToAddressFamily(ENetProtocolFamily::IPv6), AF_INET6);
    EXPECT_EQ(Layer.GetFamilyFromProtocol(GetIPv6ProtocolName()), ENetProtocolFamily::IPv6);
    EXPECT_EQ(Layer.GetProtocolFromFamily(ENetProtocolFamily::IPv4), GetIPv4ProtocolName());
    EXPECT_EQ(Layer.SocketTypeToKind(SOCK_STREAM), ESocketKind::Streaming);
    // SocketTypeToKind accepts IPPROTO_ numbers as well as SOCK_ types. On Linux the four values
    // are distinct (1, 2, 6 and 17), so one argument can carry either sort.
    EXPECT_EQ(Layer.SocketTypeToKind(IPPROTO_TCP), ESocketKind::Streaming);
    EXPECT_EQ(Layer.SocketTypeToKind(SOCK_DGRAM), ESocketKind::Datagram);
    EXPECT_EQ(Layer.SocketTypeToKind(IPPROTO_UDP), ESocketKind::Datagram);
    EXPECT_EQ(Layer.SocketTypeToKind(0), ESocketKind::Unspecified);

    // This overload takes a protocol family instead of a protocol name. The result is a raw
    // pointer that the caller must hand back through DestroySocket, which also accepts null.
    FSocketInterface* Udp =
        Layer.CreateSocket(FInternedName::FromFixed(EFixedName::DGram), FWideString(u"u"), ENetProtocolFamily::IPv6);
    ASSERT_NE(Udp, nullptr);
    EXPECT_EQ(Udp->GetProtocol(), GetIPv6ProtocolName());
    EXPECT_EQ(Udp->GetKind(), ESocketKind::Datagram);
    Layer.DestroySocket(Udp);
    Layer.DestroySocket(nullptr);

    // Both calls return an empty result and log one line each. The exact comparison below depends
    // on their order, and also shows that the conversions above logged nothing.
    EXPECT_EQ(Layer.CreateRecvMulti(1, 1), nullptr);
    EXPECT_EQ(Layer.TranslatePacketTimestamp(5), 0.0);
    const std::vector<std::u16string> Expected = {
        u"RecvMulti is not supported by current socket subsystem.",
        u"TranslatePacketTimestamp is not supported by current socket subsystem."};
    EXPECT_EQ(Device.TakeTexts(), Expected);
}

TEST_F(SocketLayer, RegistryKeepsTheFirstLayerOfANameButMovesTheDefault)
{
    // Declared before the layers, so it is destroyed after them. The registry holds plain pointers
    // to these locals, and the name is unregistered before they go away.
    FSocketsModule Module;
    FWinSockSocketLayer First;
    FWinSockSocketLayer Second;
    const FInternedName Name = FInternedName::FromWideCString(u"TESTLAYER");
    Module.RegisterSocketLayer(Name, &First, false);
    EXPECT_TRUE(Module.GetDefaultLayerName().IsNone());
    // Registering a taken name does not replace the stored layer, but the default flag is still
    // honoured: the default name moves to TESTLAYER while the lookup keeps returning First.
    Module.RegisterSocketLayer(Name, &Second, true);
    EXPECT_EQ(Module.GetDefaultLayerName(), Name);
    EXPECT_EQ(Module.GetSocketLayer(Name), &First);
    // A None name resolves through the default name, so it reaches the same layer.
    EXPECT_EQ(Module.GetSocketLayer(FInternedName()), &First);
    Module.UnregisterSocketLayer(Name);
    EXPECT_EQ(Module.GetDefaultLayerName(), Name) << "unregistering keeps the default name";
    Device.TakeLines();
    // With the entry gone, the lookup tries to load a module of that name, logs the failure and
    // returns null.
    EXPECT_EQ(Module.GetSocketLayer(Name), nullptr);
    bool bFound = false;
    for (const std::u16string& Line : Device.TakeTexts())
        bFound = bFound || Line == u"Unable to load SocketSubsystem module TESTLAYER";
    EXPECT_TRUE(bFound);
}
