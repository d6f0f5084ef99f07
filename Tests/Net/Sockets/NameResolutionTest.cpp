/// \file Name resolution: the resolver's error mapping and the host lookup's attempts with scripted answers (these
/// machines have no DNS), real numeric and "localhost" queries, the host-name cache and the adapter listing.
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Gives access to the members that the FSocketLayer interface lacks, such as the resolver hook and
// the flag translation. The cast is unchecked, so it relies on the current layer being the one
// from the "Sockets" module. The first call also loads that module if nothing has done so yet.
FWinSockSocketLayer& WinSock()
{
    return static_cast<FWinSockSocketLayer&>(*FSocketLayer::Get());
}

// Answers from a script: each call takes the next status (the last one repeats); a 0 status answers with the
// given addresses.
class FScriptedResolver final : public FAddressResolver
{
public:
    // An empty list means that every call succeeds. Tests replace it between steps to script the
    // next query.
    std::vector<int32> Statuses;
    std::vector<sockaddr_storage> Answers;
    // Hosts and Flags record what each call was given, in call order, so a test can check what the
    // layer really passed down.
    std::vector<std::string> Hosts;
    std::vector<int> Flags;
    // Serves both as the call count and as the position in Statuses, so setting it to 0 also
    // restarts the script.
    int32 Calls = 0;
    int32 Releases = 0;

    // Builds its answer as a linked list in the shape getaddrinfo returns. The service name is
    // ignored, so the entries carry just the port that is in Answers.
    int32 Resolve(const char* Host, const char*, const addrinfo* Hints, addrinfo** OutList) override
    {
        Hosts.push_back(Host != nullptr ? Host : "(null)");
        Flags.push_back(Hints->ai_flags);
        // With {EAI_AGAIN, 0}, call 0 gets EAI_AGAIN, call 1 gets 0, and each later call is past
        // the end and gets the last entry, 0 again.
        const int32 Status =
            Statuses.empty() ? 0 : Statuses[size_t(Calls) < Statuses.size() ? Calls : Statuses.size() - 1];
        ++Calls;
        *OutList = nullptr;
        // A failure hands out no list, so the caller has nothing to release. Tests rely on this
        // when they expect Releases to stay 0.
        if (Status != 0)
            return Status;
        // Tail points at the pointer to fill next: first *OutList, then the ai_next of the entry
        // just added. This keeps the order of Answers, and with no answers the list stays null
        // although the status is 0.
        addrinfo** Tail = OutList;
        for (const sockaddr_storage& Answer : Answers)
        {
            // The braces zero the entry, so ai_next is null and the list is terminated after every
            // step.
            addrinfo* Entry = new addrinfo{};
            Entry->ai_family = Answer.ss_family;
            Entry->ai_socktype = SOCK_STREAM;
            Entry->ai_protocol = IPPROTO_TCP;
            // The length is that of the family's own structure, not of the larger storage
            // allocated below, since the layer reports it as AddressLength.
            Entry->ai_addrlen = Answer.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            Entry->ai_addr = reinterpret_cast<sockaddr*>(new sockaddr_storage(Answer));
            *Tail = Entry;
            Tail = &Entry->ai_next;
        }
        return 0;
    }
    // Frees what Resolve allocated. The nodes come from new, so they must return here and not go
    // to freeaddrinfo. The addresses are deleted as sockaddr_storage, the type they were created
    // with.
    void Release(addrinfo* List) override
    {
        ++Releases;
        while (List != nullptr)
        {
            // Read before the node is deleted, since ai_next is gone afterwards.
            addrinfo* Next = List->ai_next;
            delete reinterpret_cast<sockaddr_storage*>(List->ai_addr);
            delete List;
            List = Next;
        }
    }
};

sockaddr_storage Record(const char* Text)
{
    sockaddr_storage Out{};
    if (std::strchr(Text, ':') != nullptr)
    {
        auto& Six = reinterpret_cast<sockaddr_in6&>(Out);
        Six.sin6_family = AF_INET6;
        inet_pton(AF_INET6, Text, &Six.sin6_addr);
    }
    else
    {
        auto& Four = reinterpret_cast<sockaddr_in&>(Out);
        Four.sin_family = AF_INET;
        inet_pton(AF_INET, Text, &Four.sin_addr);
    }
    return Out;
}

// Runs each test against the scripted resolver in place of the system's. The resolver and the
// IPv4-only switch are state of the process, not of the fixture, so both have to be put back after
// every test.
class NameResolution : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        WinSock().SetResolverForTesting(&Script);
        TavTest::FProcessLogTest::SetUp();
    }
    void TearDown() override
    {
        // The layer outlives the fixture, and Script is destroyed with the fixture. The pointer
        // must be withdrawn here, while Script still exists.
        WinSock().SetResolverForTesting(nullptr);
        // QueryRules turns this off. Left off, it would change what the RealResolution tests see,
        // as they expect IPv4 results only.
        SetResolvesIPv4OnlyForTesting(true);
        TavTest::FProcessLogTest::TearDown();
    }
    // Each test gets a new fixture object, so the counts start at 0 and the script starts empty.
    FScriptedResolver Script;
};

using RealResolution = TavTest::FProcessLogTest;
} // namespace

TEST_F(NameResolution, ResolverErrorsMapByNameAndWindowsNumber)
{
    struct FCase
    {
        int32 Status;
        ESocketErrorCode Code;
    };
    // The EAI_ names carry this platform's values and the plain numbers are the Windows ones.
    // Where both forms are listed they must map to the same code: EAI_NONAME and 11001 both give
    // SE_HOST_NOT_FOUND.
    const FCase Cases[] = {
        {EAI_MEMORY, ESocketErrorCode::SE_ENOBUFS},
        {8, ESocketErrorCode::SE_ENOBUFS},
        {EAI_BADFLAGS, ESocketErrorCode::SE_EINVAL},
        {10022, ESocketErrorCode::SE_EINVAL},
        {EAI_SOCKTYPE, ESocketErrorCode::SE_ESOCKTNOSUPPORT},
        {10044, ESocketErrorCode::SE_ESOCKTNOSUPPORT},
        {EAI_FAMILY, ESocketErrorCode::SE_EAFNOSUPPORT},
        {10047, ESocketErrorCode::SE_EAFNOSUPPORT},
        {10093, ESocketErrorCode::SE_NOTINITIALISED},
        {EAI_SERVICE, ESocketErrorCode::SE_EPFNOSUPPORT},
        {10109, ESocketErrorCode::SE_EPFNOSUPPORT},
        {EAI_NONAME, ESocketErrorCode::SE_HOST_NOT_FOUND},
        {11001, ESocketErrorCode::SE_HOST_NOT_FOUND},
        {EAI_AGAIN, ESocketErrorCode::SE_TRY_AGAIN},
        {11002, ESocketErrorCode::SE_TRY_AGAIN},
        {EAI_FAIL, ESocketErrorCode::SE_NO_RECOVERY},
        {11003, ESocketErrorCode::SE_NO_RECOVERY},
        {EAI_NODATA, ESocketErrorCode::SE_NO_DATA},
        {11004, ESocketErrorCode::SE_NO_DATA},
    };
    for (const FCase& Case : Cases)
    {
        Script.Statuses = {Case.Status};
        Script.Calls = 0;
        const FAddressQueryResult Result = WinSock().GetAddressInfo(u"host", nullptr, EAddressQueryFlags::None,
                                                                    FInternedName(), ESocketKind::Unspecified);
        EXPECT_EQ(Result.ReturnCode, Case.Code) << Case.Status;
        EXPECT_TRUE(Result.Entries.IsEmpty());
        // Taking the lines also empties the capture, so every round sees just its own line.
        const std::vector<std::u16string> Lines = Device.TakeTexts();
        ASSERT_EQ(Lines.size(), 1u) << Case.Status << " " << std::string(Lines[0].begin(), Lines[0].end());
        // The message pairs the name of the mapped code with the number the resolver returned, not
        // with the mapped code's own value. For 11001 it therefore ends in "[11001]".
        const FWideString Expected = FWideString::Sprintf(u"GetAddressInfo failed to resolve host with error %s [%d]",
                                                          WinSock().GetErrorName(Case.Code), Case.Status);
        EXPECT_EQ(Lines[0], std::u16string(*Expected));
    }
    // Codes without a mapping fall back to SE_EINVAL and log two lines, the first of which holds
    // the raw number. EAI_SYSTEM and EAI_ADDRFAMILY belong here too, although the platform defines
    // them.
    for (const int32 Unknown : {EAI_SYSTEM, EAI_ADDRFAMILY, 77, -12345})
    {
        Script.Statuses = {Unknown};
        const FAddressQueryResult Result = WinSock().GetAddressInfo(u"host", u"80", EAddressQueryFlags::None,
                                                                    FInternedName(), ESocketKind::Unspecified);
        EXPECT_EQ(Result.ReturnCode, ESocketErrorCode::SE_EINVAL);
        const std::vector<std::u16string> Lines = Device.TakeTexts();
        ASSERT_EQ(Lines.size(), 2u);
        EXPECT_EQ(Lines[0],
                  std::u16string(*FWideString::Sprintf(u"Unhandled getaddrinfo() socket error! Code: %d", Unknown)));
    }
    EXPECT_EQ(Script.Releases, 0) << "nothing to release after a failure";
}

TEST_F(NameResolution, QueryRules)
{
    const int32 Before = Script.Calls;
    FAddressQueryResult Empty =
        WinSock().GetAddressInfo(nullptr, nullptr, EAddressQueryFlags::None, FInternedName(), ESocketKind::Unspecified);
    EXPECT_EQ(Empty.ReturnCode, ESocketErrorCode::SE_NO_DATA);
    EXPECT_EQ(Script.Calls, Before) << "no resolver call";
    EXPECT_EQ(Device.TakeTexts(),
              std::vector<std::u16string>{
                  u"GetAddressInfo was passed with both a null host and service, returning empty result"});

    // Numeric services gain the numeric-service flag.
    const struct
    {
        const char16_t* Service;
        // The check looks at the shape of the text and not at its value: a sign and a single dot
        // are accepted, and even "-" passes without a digit. A second dot ("8.0.1"), a letter, a
        // space or an empty text makes it a name.
        bool bNumeric;
    } Services[] = {{u"80", true},     {u"8.0", true},  {u"+8", true},   {u"-", true},
                    {u"8.0.1", false}, {u"ftp", false}, {u"8 0", false}, {u"", false}};
    for (const auto& Case : Services)
    {
        // Cleared so that index 0 is this round's call. Statuses is still empty, so each query
        // succeeds with an empty list, and the size of 1 below shows that GetAddressInfo asks just
        // once.
        Script.Flags.clear();
        WinSock().GetAddressInfo(u"h", Case.Service, EAddressQueryFlags::None, FInternedName(),
                                 ESocketKind::Unspecified);
        ASSERT_EQ(Script.Flags.size(), 1u);
        EXPECT_EQ((Script.Flags[0] & AI_NUMERICSERV) != 0, Case.bNumeric);
    }
    // FullyQualifiedName is passed in but has no counterpart in the expected value: it adds no
    // bit.
    EXPECT_EQ(WinSock().TranslateQueryFlags(EAddressQueryFlags::AllResults | EAddressQueryFlags::NumericHost |
                                            EAddressQueryFlags::OnlyConfigured | EAddressQueryFlags::Passive |
                                            EAddressQueryFlags::CanonicalName | EAddressQueryFlags::MappedIPv4 |
                                            EAddressQueryFlags::FullyQualifiedName),
              AI_ALL | AI_NUMERICHOST | AI_ADDRCONFIG | AI_PASSIVE | AI_CANONNAME | AI_V4MAPPED);
    EXPECT_EQ(WinSock().TranslateQueryFlags(EAddressQueryFlags::None), 0);

    // A name that resolves only to IPv6 succeeds with no entries while resolution is IPv4-only.
    Script.Statuses = {0};
    // The resolver does answer here; the layer then drops the entry because of its family. The
    // result is a success with nothing in it, which a caller must tell apart from an error.
    Script.Answers = {Record("2001:db8::1")};
    FAddressQueryResult SixOnly =
        WinSock().GetAddressInfo(u"six", nullptr, EAddressQueryFlags::None, FInternedName(), ESocketKind::Unspecified);
    EXPECT_EQ(SixOnly.ReturnCode, ESocketErrorCode::SE_NO_ERROR);
    EXPECT_TRUE(SixOnly.Entries.IsEmpty());
    SetResolvesIPv4OnlyForTesting(false);
    // The IPv6 record comes first, which shows that the entries keep the resolver's order and are
    // not sorted by family.
    Script.Answers = {Record("2001:db8::1"), Record("10.0.0.7")};
    FAddressQueryResult Both =
        WinSock().GetAddressInfo(u"both", nullptr, EAddressQueryFlags::None, FInternedName(), ESocketKind::Unspecified);
    ASSERT_EQ(Both.Entries.Num(), 2);
    EXPECT_EQ(std::u16string(*Both.Entries[0].Address->ToString(false)), u"2001:db8::1");
    EXPECT_EQ(Both.Entries[0].Family, ENetProtocolFamily::IPv6);
    EXPECT_EQ(Both.Entries[1].Protocol, GetIPv4ProtocolName());
    EXPECT_EQ(Both.Entries[1].Kind, ESocketKind::Streaming);
    EXPECT_EQ(Both.Entries[1].AddressLength, int64(sizeof(sockaddr_in)));
    EXPECT_EQ(std::u16string(*Both.QueryHost), u"both");
    // One release for "six", whose entries were all dropped, and one for "both". The eight service
    // queries above returned null lists, and those are not released.
    EXPECT_EQ(Script.Releases, 2);

    int32 Seen = 0;
    // The script still holds the two records from before, hence the expected 2. Capturing Seen by
    // reference works because the callback runs inside the call.
    WinSock().GetAddressInfoAsync([&Seen](const FAddressQueryResult& Result) { Seen = Result.Entries.Num(); }, u"async",
                                  nullptr, EAddressQueryFlags::None, FInternedName(), ESocketKind::Unspecified);
    EXPECT_EQ(Seen, 2) << "the callback has run when the call returns";
}

TEST_F(NameResolution, HostLookupAttemptsAndCache)
{
    Script.Statuses = {EAI_NONAME};
    // The lookup finishes before LookupHost returns, so its result can be read without waiting. A
    // failed lookup still gives an object, with an error code and a null address.
    FHostLookupPtr NotFound = WinSock().LookupHost("missing.invalid");
    EXPECT_EQ(Script.Calls, 1) << "host-not-found ends at once";
    EXPECT_TRUE(NotFound->IsComplete());
    EXPECT_EQ(NotFound->GetErrorCode(), ESocketErrorCode::SE_HOST_NOT_FOUND);
    EXPECT_FALSE(NotFound->GetResolvedAddress());

    Script.Calls = 0;
    // A single status repeats for every call, so the number of calls is decided by the layer's
    // limit and not by the script.
    Script.Statuses = {EAI_AGAIN};
    FHostLookupPtr Again = WinSock().LookupHost("busy.invalid");
    EXPECT_EQ(Script.Calls, 3) << "try-again is retried up to three attempts";
    EXPECT_EQ(Again->GetErrorCode(), ESocketErrorCode::SE_TRY_AGAIN);

    // Success with no usable answer counts as a failed attempt, with SE_NO_DATA, and is retried.
    Script.Calls = 0;
    Script.Statuses = {0};
    Script.Answers = {};
    FHostLookupPtr NoData = WinSock().LookupHost("nodata.invalid");
    EXPECT_EQ(Script.Calls, 3);
    EXPECT_EQ(NoData->GetErrorCode(), ESocketErrorCode::SE_NO_DATA);

    Script.Calls = 0;
    // The first attempt fails and the second succeeds, so exactly two calls are expected: a
    // success ends the retries, and the error of the earlier attempt does not show in the result.
    Script.Statuses = {EAI_AGAIN, 0};
    Script.Answers = {Record("10.9.8.7")};
    FHostLookupPtr Found = WinSock().LookupHost("Cached.Example");
    EXPECT_EQ(Script.Calls, 2);
    EXPECT_EQ(Found->GetErrorCode(), ESocketErrorCode::SE_NO_ERROR);
    EXPECT_EQ(std::u16string(*Found->GetResolvedAddress()->ToString(false)), u"10.9.8.7");
    // The other casing must hit the entry stored for "Cached.Example", so the cache ignores case.
    // The script would still give the same address, which is why the unchanged call count is the
    // real proof.
    FHostLookupPtr Cached = WinSock().LookupHost("cached.EXAMPLE");
    EXPECT_EQ(Script.Calls, 2) << "the second lookup makes no resolver call";
    EXPECT_TRUE(Cached->IsComplete());
    EXPECT_EQ(Cached->GetErrorCode(), ESocketErrorCode::SE_NO_ERROR);
    EXPECT_EQ(std::u16string(*Cached->GetResolvedAddress()->ToString(false)), u"10.9.8.7");

    // Long names are cut to 255 characters.
    Script.Hosts.clear();
    // Host-not-found is not retried, so exactly one name is recorded.
    Script.Statuses = {EAI_NONAME};
    WinSock().LookupHost(std::string(400, 'a').c_str());
    ASSERT_EQ(Script.Hosts.size(), 1u);
    EXPECT_EQ(Script.Hosts[0], std::string(255, 'a'));

    // The direct form: no cache, no retries, the port kept.
    Script.Calls = 0;
    Script.Statuses = {EAI_AGAIN};
    FNetAddressPtr Out = WinSock().CreateAddress(0x01020304u, 8080);
    // This name is in the cache from above, yet the resolver is asked. The direct form also
    // reports the failure as SE_HOST_NOT_FOUND, although the resolver said EAI_AGAIN.
    EXPECT_EQ(WinSock().LookupHost("cached.example", *Out), ESocketErrorCode::SE_HOST_NOT_FOUND);
    EXPECT_EQ(Script.Calls, 1);
    Script.Statuses = {0};
    // Record leaves the port at 0, so the 8080 printed below can only come from Out, whose address
    // alone is replaced.
    Script.Answers = {Record("10.1.1.1")};
    EXPECT_EQ(WinSock().LookupHost("x", *Out), ESocketErrorCode::SE_NO_ERROR);
    EXPECT_EQ(std::u16string(*Out->ToString(true)), u"10.1.1.1:8080");
}

// Runs against the system's resolver, so it is limited to names that need no DNS server: a numeric
// address and "localhost".
TEST_F(RealResolution, NumericHostsAndLocalhost)
{
    FSocketLayer& Layer = *FSocketLayer::Get();
    FAddressQueryResult Numeric =
        Layer.GetAddressInfo(u"127.0.0.1", u"80", EAddressQueryFlags::None, FInternedName(), ESocketKind::Streaming);
    EXPECT_EQ(Numeric.ReturnCode, ESocketErrorCode::SE_NO_ERROR);
    ASSERT_EQ(Numeric.Entries.Num(), 1);
    EXPECT_EQ(std::u16string(*Numeric.Entries[0].Address->ToString(true)), u"127.0.0.1:80");
    EXPECT_EQ(Numeric.Entries[0].Kind, ESocketKind::Streaming);

    // Asked without a kind, one entry per address.
    FAddressQueryResult Local = Layer.GetAddressInfo(u"localhost", nullptr, EAddressQueryFlags::None, FInternedName(),
                                                     ESocketKind::Unspecified);
    EXPECT_EQ(Local.ReturnCode, ESocketErrorCode::SE_NO_ERROR);
    // Without a socket type, getaddrinfo normally lists an address once for each type it supports.
    // The count of 1 shows that these repeats are merged, and that no IPv6 loopback entry is
    // present.
    ASSERT_EQ(Local.Entries.Num(), 1);
    EXPECT_EQ(std::u16string(*Local.Entries[0].Address->ToString(false)), u"127.0.0.1");

    FHostLookupPtr Lookup = Layer.LookupHost("localhost");
    ASSERT_TRUE(Lookup->GetResolvedAddress());
    EXPECT_EQ(std::u16string(*Lookup->GetResolvedAddress()->ToString(false)), u"127.0.0.1");

    FWideString Name;
    ASSERT_TRUE(Layer.GetHostName(Name));
    char Expected[256];
    ASSERT_EQ(gethostname(Expected, sizeof(Expected)), 0);
    // The host name is widened one char at a time, which matches for ASCII names.
    EXPECT_EQ(std::u16string(*Name), std::u16string(Expected, Expected + std::strlen(Expected)));

    // With the IPv4-only switch on, binding is to the IPv4 any address.
    const TArray<FNetAddressPtr> Bind = Layer.GetBindAddresses();
    for (const FNetAddressPtr& Address : Bind)
        EXPECT_EQ(std::u16string(*Address->ToString(true)), u"0.0.0.0:0");
    EXPECT_EQ(std::u16string(*Layer.GetBindAddress()->ToString(false)), u"0.0.0.0");
}

TEST_F(RealResolution, AdapterListingMatchesTheInterfaceList)
{
    // A multiset, because the two listings need not agree in order, while an address held by two
    // interfaces has to be counted twice.
    std::multiset<std::u16string> Expected;
    ifaddrs* List = nullptr;
    ASSERT_EQ(getifaddrs(&List), 0);
    for (const ifaddrs* Entry = List; Entry != nullptr; Entry = Entry->ifa_next)
    {
        // Both flags are required. An interface that is up but not running gives IFF_UP alone,
        // which differs from Wanted, and is skipped.
        const unsigned Wanted = IFF_UP | IFF_RUNNING;
        // The null test has to come first: getifaddrs may list an interface without an address,
        // and the family is read through that pointer.
        if (Entry->ifa_addr == nullptr || Entry->ifa_addr->sa_family != AF_INET ||
            (Entry->ifa_flags & Wanted) != Wanted || (Entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char Text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr)->sin_addr, Text, sizeof(Text));
        Expected.insert(std::u16string(Text, Text + std::strlen(Text)));
    }
    freeifaddrs(List);

    FSocketLayer& Layer = *FSocketLayer::Get();
    TArray<FNetAddressPtr> Adapters;
    Adapters.Add(Layer.CreateAddress());
    ASSERT_TRUE(Layer.GetAdapterAddresses(Adapters));
    std::multiset<std::u16string> Listed;
    for (int32 Index = 1; Index < Adapters.Num(); ++Index)
    {
        Listed.insert(std::u16string(*Adapters[Index]->ToString(false)));
        EXPECT_EQ(Adapters[Index]->GetProtocol(), GetIPv4ProtocolName());
    }
    EXPECT_EQ(Listed, Expected);
    EXPECT_EQ(std::u16string(*Adapters[0]->ToString(false)), u"0.0.0.0") << "the list is appended to";

    TavTest::FLogCaptureDevice Output;
    // Starts as false, so the true expected below has to be written by the call.
    bool bCanBindAll = false;
    FNetAddressPtr Local = Layer.GetLocalHostAddress(Output, bCanBindAll);
    EXPECT_TRUE(bCanBindAll);
    if (Expected.empty())
    {
        EXPECT_EQ(std::u16string(*Local->ToString(false)), u"0.0.0.0");
        EXPECT_EQ(Output.TakeTexts(), std::vector<std::u16string>{u"Could not fetch the local adapter addresses"});
    }
    else
    {
        // Index 1 is the first adapter listed, since index 0 holds the seeded address.
        EXPECT_EQ(std::u16string(*Local->ToString(false)), std::u16string(*Adapters[1]->ToString(false)));
    }
}
