/// \file The ET analytics provider against the local test backend's analytics sink, driven by the platform tick: the
/// literal upload (URL, query, headers, body bytes as Python's json reads them), sessions, identity updates flushing
/// under the old value, the schedule, one upload per tick across providers, network switching, the legacy GET, the
/// retry on an alternative host, a missing "HTTP" module, destruction, and the factories of both modules.
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Analytics/AnalyticsModule.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// Works per UTF-16 unit: each unit from 128 up becomes one '?', so a character stored as a
// surrogate pair gives two. Use it for ASCII fields; event names stay FWideString because they may
// hold other characters.
std::string Narrow(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out.push_back(Text[Index] < 128 ? char(Text[Index]) : '?');
    return Out;
}

// Turns two hex digits into one byte, so "7b22" becomes the two characters {". The loop needs a
// full pair, so a single digit left at the end is dropped. A pair that doesn't start with a number
// makes stoi throw.
std::string FromHex(const std::string& Hex)
{
    std::string Out;
    for (size_t At = 0; At + 1 < Hex.size(); At += 2)
        Out.push_back(char(std::stoi(Hex.substr(At, 2), nullptr, 16)));
    return Out;
}

// With time standing still, the span between recording an event and building its payload is zero,
// so DateOffset has one predictable text, +00:00:00.000.
FCalendarTime FixedUtcNow()
{
    return FCalendarTime(2026, 3, 1, 12, 0, 0);
}

// The time that TestSeconds reports once it is installed as the provider's clock. It is a global
// that outlives a test, so a test using it must set its own starting value.
double GSeconds = 100.0;
double TestSeconds()
{
    return GSeconds;
}

// One upload as the sink recorded it.
struct FUpload
{
    std::string Method;
    std::string Path;
    std::string Host;
    std::string RawQuery;
    std::string Body;
    // The parsed record is kept whole because the accessors below read the query, headers,
    // problems and document from it on demand.
    FJsonVariant Record;

    // The sink lists the query as an array of [name, value] pairs. The first match wins, and
    // "<absent>" lets a test tell a parameter that is missing from one that was sent empty.
    std::string Query(const char16_t* Name) const
    {
        if (const FJsonElementArray* Pairs = Record.GetMember(u"query").GetArray())
        {
            for (const FJsonVariant& Pair : *Pairs)
            {
                FWideString Key;
                FWideString Value;
                (*Pair.GetArray())[0].TryGetString(Key);
                (*Pair.GetArray())[1].TryGetString(Value);
                if (Key == Name)
                    return Narrow(Value);
            }
        }
        return "<absent>";
    }
    // Unlike Query, this gives an empty string for a missing header, which the session test relies
    // on for uploads sent without Authorization.
    std::string Header(const char16_t* Name) const
    {
        FWideString Value;
        Record.GetMember(u"headers").GetMember(Name).TryGetString(Value);
        return Narrow(Value);
    }
    // A record without a problems array counts as not accepted, so a changed record format fails
    // the test instead of passing unnoticed.
    bool Accepted() const
    {
        const FJsonElementArray* Problems = Record.GetMember(u"problems").GetArray();
        return Problems && Problems->IsEmpty();
    }
    // The event names as Python's json read them.
    std::vector<FWideString> EventNames() const
    {
        std::vector<FWideString> Out;
        if (const FJsonElementArray* Events = Record.GetMember(u"document").GetMember(u"Events").GetArray())
        {
            for (const FJsonVariant& Event : *Events)
            {
                // Declared inside the loop so that an event without a name adds an empty string
                // and not the name of the event before it.
                FWideString Name;
                Event.GetMember(u"EventName").TryGetString(Name);
                Out.push_back(Name);
            }
        }
        return Out;
    }
};

// A TCP port on loopback that refuses connections: bound, then closed.
int ClosedPort()
{
    // The address is zeroed, so its port is 0 and the system picks a free one when the socket is
    // bound; getsockname then reads back which. The socket never listens and is closed before the
    // port is returned in host byte order.
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
    socklen_t Length = sizeof(Address);
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    close(Socket);
    return ntohs(Address.sin_port);
}

// Fixture for the provider tests. SetUp gives each test an empty sink, a fresh platform and the
// loaded module; Make creates providers; the Tick helpers move uploads along; Uploads and Lines
// show what reached the sink and the log. Nothing is sent in the background by the fixture itself,
// so a test has to tick or wait before it reads the sink.
class EtAnalyticsProvider : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // The verbosity belongs to a global log category that several tests raise, so it is saved
        // here and put back in TearDown.
        PreviousVerbosity = LogAnalytics.GetVerbosity();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        // The sink's upload list is cleared by a request of its own, so that the upload counts in
        // a test start at 0.
        Backend().Control("POST", "/control/analytics/clear");
        // The allowed domains must be in the config before the module below loads HTTP. Both
        // spellings of the loopback host are listed because the retry test reaches the backend as
        // localhost.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\nAllowedDomains=localhost\n");
        Made = std::make_unique<TavTest::FTestPlatform>();
        ASSERT_TRUE(Made->Platform);
        // The marker is static and so shared by all providers in the process; resetting it keeps
        // an earlier test's upload from influencing this one.
        FEtAnalyticsProvider::ResetUploadMarkerForTesting();
        Module = FEtAnalyticsModule::Get();
        ASSERT_TRUE(Module);
        ASSERT_TRUE(FModuleRegistry::Get().IsModuleLoaded(u"HTTP")) << "the module loads HTTP when it starts";
    }
    // The order matters. Providers go first because their destruction sends what is cached, which
    // needs the platform and HTTP. The clock overrides are lifted next, and AnalyticsET is
    // unloaded before the HTTP module it uses.
    void TearDown() override
    {
        Providers.clear();
        Made.reset();
        FEtAnalyticsProvider::SetClockForTesting(nullptr);
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"AnalyticsET"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        LogAnalytics.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    FEtAnalyticsConfig BaseConfig(const char16_t* AppId = u"TestApp") const
    {
        FEtAnalyticsConfig Out;
        Out.APIKey = AppId;
        // The added slash gives a base URL that ends in one. The literal request test replaces it
        // with a URL that has none, so both forms are exercised.
        Out.APIServer = TavTest::WidenBytes(Backend().Url() + "/");
        Out.AppVersion = u"1.0";
        return Out;
    }
    TSharedPointer<FEtAnalyticsProvider> Make(const FEtAnalyticsConfig& Record)
    {
        // This local hides the member Made, which is the platform. The cast below it is unchecked
        // and relies on the ET module creating this very class.
        const TSharedPointer<FAnalyticsProviderInterface> Made = Module->CreateAnalyticsProvider(Record);
        EXPECT_TRUE(Made);
        // The fixture keeps a reference of its own, so a provider lives until TearDown even if the
        // test drops its pointer. A test about destruction has to clear this list as well.
        Providers.push_back(StaticCastSharedPointer<FEtAnalyticsProvider>(Made));
        return Providers.back();
    }
    std::vector<FUpload> Uploads() const
    {
        std::vector<FUpload> Out;
        // Each call fetches the whole list since the last clear, so results are cumulative: a test
        // that has seen one upload waits for two next.
        const std::string Text = Backend().Control("GET", "/control/analytics", "");
        FJsonVariant Log;
        EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Log));
        if (const FJsonElementArray* Records = Log.GetArray())
        {
            for (const FJsonVariant& Record : *Records)
            {
                FUpload Upload;
                FWideString Value;
                Record.GetMember(u"method").TryGetString(Value);
                Upload.Method = Narrow(Value);
                Record.GetMember(u"path").TryGetString(Value);
                Upload.Path = Narrow(Value);
                Record.GetMember(u"host").TryGetString(Value);
                Upload.Host = Narrow(Value);
                Record.GetMember(u"raw_query").TryGetString(Value);
                Upload.RawQuery = Narrow(Value);
                Record.GetMember(u"body_hex").TryGetString(Value);
                // The body crosses the control interface as hex and is decoded back to bytes, so
                // tests can compare exactly what was sent, whatever characters it holds.
                Upload.Body = FromHex(Narrow(Value));
                Upload.Record = Record;
                Out.push_back(std::move(Upload));
            }
        }
        return Out;
    }
    // The first dereference reaches the FTestPlatform inside the unique_ptr, and its arrow
    // operator then reaches the platform.
    void Tick() { (*Made)->Tick(); }
    // Ticks the platform until the sink holds Count uploads (false after Seconds).
    bool TickUntilUploads(size_t Count, double Seconds = 20.0)
    {
        // The deadline uses the real steady clock, so the fake times that some tests install can't
        // stretch or cut the wait.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (int32 Step = 0; std::chrono::steady_clock::now() < Deadline; ++Step)
        {
            Tick();
            // Asking the sink is a request in itself, so it happens on steps 9, 19, 29 and so on,
            // roughly every 50 ms of sleeping. The comparison is "at least", so tests that need an
            // exact number check the size afterwards.
            if (Step % 10 == 9 && Uploads().size() >= Count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One last look, because uploads may have arrived since the last tenth step.
        return Uploads().size() >= Count;
    }
    // Ticks for a while so that anything sent would have arrived.
    void TickFor(double Seconds)
    {
        // There is no condition to wait for when a test wants to show that nothing more is sent,
        // so this runs for its full time. Tests call it after TickUntilUploads to catch a surplus
        // upload.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Queued lines are flushed first so that none is missed. Taking the lines also removes them,
    // so a bare call to Lines() discards what was logged so far, and a result that is checked more
    // than once must be stored.
    std::vector<TavTest::FCapturedLogLine> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<TavTest::FCapturedLogLine> Out;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogAnalytics")
                Out.push_back(std::move(Line));
        }
        return Out;
    }
    // A plain substring search, used both ways: to find an expected message and to show that a
    // user id or header value doesn't occur in any line.
    static bool Has(const std::vector<TavTest::FCapturedLogLine>& Lines, const std::u16string& Part)
    {
        for (const TavTest::FCapturedLogLine& Line : Lines)
        {
            if (Line.Text.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the config store outlives the platform and the
    // platform outlives the providers, even if TearDown hasn't run.
    TavTest::FTestConfigStore Config{u"EtAnalyticsProviderTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    FEtAnalyticsModule* Module = nullptr;
    std::vector<TSharedPointer<FEtAnalyticsProvider>> Providers;
    uint8 PreviousVerbosity = 0;
};

// Marks the text as a number, so the payload carries it without quotes: Raw gives "N":12 where
// Text gives "T":"12".
FAnalyticsAttribute Raw(const char16_t* Name, const char16_t* Value)
{
    FAnalyticsAttribute Attribute{FWideString(Name), FWideString(Value)};
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

FAnalyticsAttribute Text(const char16_t* Name, const char16_t* Value)
{
    return FAnalyticsAttribute{FWideString(Name), FWideString(Value)};
}

// Lets a test write its attributes as a braced list; their order is kept, and the expected bodies
// depend on it.
TArray<FAnalyticsAttribute> List(std::initializer_list<FAnalyticsAttribute> Items)
{
    TArray<FAnalyticsAttribute> Out;
    for (const FAnalyticsAttribute& Item : Items)
        Out.Add(Item);
    return Out;
}
} // namespace

TEST_F(EtAnalyticsProvider, UploadIsTheLiteralRequestWithTheExactBody)
{
    // The payload's time offsets are part of the exact body compared below, so the clock must
    // stand still.
    FPlatformClockSeam::SetForTesting(nullptr, &FixedUtcNow);
    // The space is there to be encoded: it has to reach the query as %20.
    FEtAnalyticsConfig Record = BaseConfig(u"Test App");
    Record.APIServer = TavTest::WidenBytes(Backend().Url() + "/base");
    // The placeholder is replaced by the build's version text while the "1." before it stays. The
    // plus signs in that text must be sent as %2B, since a bare plus in a query is commonly read
    // as a space.
    Record.AppVersion = u"1.%VERSION%";
    Record.ExtraHeaders.Add(FWideString(u"X-Extra"), FWideString(u"on"));
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(Record);
    EXPECT_EQ(Provider->GetConfig().AppEnvironment, FWideString(u"datacollector-binary"));
    EXPECT_EQ(Provider->GetConfig().UploadType, FWideString(u"eteventstream"));
    EXPECT_FALSE(Provider->GetRetryDomains()) << "no alternative servers";

    Provider->SetUserId(u"user@example.com");
    EXPECT_TRUE(Provider->StartSession(FWideString(u"{S-1}"), {}));
    const std::u16string Name = u"Q\"B\\T\tC\x01/\u00e9\U0001F600\xd800";
    // The same digits are sent as a number and as text to show that the attribute's kind decides
    // on the quotes.
    Provider->RecordEvent(FWideString(Name.c_str()), List({Raw(u"N", u"12"), Text(u"T", u"12")}));
    Provider->FlushEvents();
    ASSERT_TRUE(TickUntilUploads(1));

    const std::vector<FUpload> Sent = Uploads();
    ASSERT_EQ(Sent.size(), 1u);
    const FUpload& Upload = Sent[0];
    EXPECT_TRUE(Upload.Accepted());
    EXPECT_EQ(Upload.Method, "POST");
    EXPECT_EQ(Upload.Path, "/base/datarouter/api/v1/public/data") << "one slash between base URL and route";
    // The order of the parameters is part of the check. Braces arrive as %7B and %7D and the @ as
    // %40, so values are encoded one by one and not the query as a whole.
    EXPECT_EQ(Upload.RawQuery, "SessionID=%7BS-1%7D&AppID=Test%20App&AppVersion=1.%2B%2BDEVERU%2BRelease-1.16-CL-"
                               "27024038&UserID=user%40example.com&AppEnvironment=datacollector-binary&UploadType="
                               "eteventstream");
    EXPECT_EQ(Upload.Header(u"Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Upload.Header(u"X-Extra"), "on");
    EXPECT_EQ(Upload.Body, "{\"Events\":[{\"EventName\":\"SessionStart\",\"DateOffset\":\"+00:00:00.000\",\"Platform\":"
                           "\"Windows\"},{\"EventName\":\"Q\\\"B\\\\T\\tC\\u0001/\xc3\xa9\xf0\x9f\x98\x80?\","
                           "\"DateOffset\":\"+00:00:00.000\",\"N\":12,\"T\":\"12\"}]}");
    const std::vector<FWideString> Names = Upload.EventNames();
    ASSERT_EQ(Names.size(), 2u);
    EXPECT_EQ(Names[1], FWideString(u"Q\"B\\T\tC\x01/\u00e9\U0001F600?")) << "as Python's json decodes it";
}

// Each identity change must first send the events recorded so far, since the identity travels in
// the URL and headers of the whole upload. An event sent later would be credited to the new user,
// version or app.
TEST_F(EtAnalyticsProvider, SessionsIdentityUpdatesFlushUnderTheOldValue)
{
    LogAnalytics.SetVerbosity(EVerbosity::Verbose);
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    Provider->SetUserId(u"first-user-id");
    EXPECT_TRUE(Provider->StartSession(FWideString(u"S1"), List({Text(u"Mode", u"x")})));
    Provider->RecordEvent(FWideString(u"Before"), {});
    Provider->SetUserId(u"second-user-id");
    Provider->RecordEvent(FWideString(u"AfterUser"), {});
    Provider->UpdateAppVersion(u"2.0");
    Provider->RecordEvent(FWideString(u"AfterVersion"), {});
    FAnalyticsHeaderMap Headers;
    Headers.Add(FWideString(u"Authorization"), FWideString(u"Bearer secret-token"));
    Provider->UpdateExtraHeaders(Headers);
    Provider->RecordEvent(FWideString(u"AfterHeaders"), {});
    // Setting the same headers again must not alter how AfterHeaders is sent or add an upload of
    // its own; the total of six below covers that.
    Provider->UpdateExtraHeaders(Headers);
    Provider->UpdateAppId(u"OtherApp");
    Provider->RecordEvent(FWideString(u"AfterAppId"), {});
    // Sends AfterAppId under S1 before the id changes. The restart after it then has just the
    // SessionEnd event left to send, under s1-forced.
    EXPECT_TRUE(Provider->ForceSessionId(u"s1-forced"));
    // Restarting ends the running session and sends everything before the new start is cached.
    EXPECT_TRUE(Provider->StartSession(FWideString(u"S2"), {}));
    ASSERT_TRUE(TickUntilUploads(6));
    // Leaves time for a seventh upload to show up before the exact count is checked.
    TickFor(0.3);

    const std::vector<FUpload> Sent = Uploads();
    ASSERT_EQ(Sent.size(), 6u);
    // One row per expected upload, holding the identity that was valid when its events were
    // recorded. An empty Authorization stands for uploads made before the headers were set.
    const struct
    {
        const char* UserId;
        const char* AppVersion;
        const char* AppId;
        const char* SessionId;
        std::vector<FWideString> Events;
        const char* Authorization;
    } Expected[] = {
        {"first-user-id", "1.0", "TestApp", "S1", {u"SessionStart", u"Before"}, ""},
        {"second-user-id", "1.0", "TestApp", "S1", {u"AfterUser"}, ""},
        {"second-user-id", "2.0", "TestApp", "S1", {u"AfterVersion"}, ""},
        {"second-user-id", "2.0", "TestApp", "S1", {u"AfterHeaders"}, "Bearer secret-token"},
        {"second-user-id", "2.0", "OtherApp", "S1", {u"AfterAppId"}, "Bearer secret-token"},
        {"second-user-id", "2.0", "OtherApp", "s1-forced", {u"SessionEnd"}, "Bearer secret-token"},
    };
    // Uploads may arrive in any order over parallel connections: each is found by its events.
    for (const auto& Row : Expected)
    {
        SCOPED_TRACE(Narrow(Row.Events[0]));
        const FUpload* Found = nullptr;
        // The whole list of event names has to match, so an event that slipped into a neighbouring
        // upload leaves its row without a match.
        for (const FUpload& Upload : Sent)
        {
            if (Upload.EventNames() == Row.Events)
                Found = &Upload;
        }
        ASSERT_TRUE(Found);
        EXPECT_EQ(Found->Query(u"UserID"), Row.UserId);
        EXPECT_EQ(Found->Query(u"AppVersion"), Row.AppVersion);
        EXPECT_EQ(Found->Query(u"AppID"), Row.AppId);
        EXPECT_EQ(Found->Query(u"SessionID"), Row.SessionId);
        EXPECT_EQ(Found->Header(u"Authorization"), Row.Authorization);
        if (Row.Events[0] == u"SessionStart")
        {
            // The attributes given to StartSession come before the Platform attribute that the
            // provider adds.
            EXPECT_NE(Found->Body.find("\"Mode\":\"x\",\"Platform\":\"Windows\""), std::string::npos);
        }
    }

    // The new session's start waits in the cache.
    EXPECT_EQ(Provider->GetSessionId(), FWideString(u"S2"));
    // Six uploads were sent, and the SessionStart of S2 isn't among them: it was recorded after
    // the flush that closed the old session.
    EXPECT_TRUE(Provider->GetEventCache().HasPendingEvents());
    const std::vector<TavTest::FCapturedLogLine> Logged = Lines();
    // Redaction keeps three characters at each end here, so "first-user-id" becomes "fir...-id".
    // The prefix in brackets is the app id at the time of logging, which is why a later line
    // starts with OtherApp.
    EXPECT_TRUE(Has(Logged, u"[TestApp] SetUserId fir...-id"));
    EXPECT_TRUE(Has(Logged, u"[TestApp] Updating AppVersion to 2.0 from old value of 1.0"));
    EXPECT_TRUE(Has(Logged, u"[TestApp] ExtraHeaders setting Header: Authorization"));
    EXPECT_TRUE(Has(Logged, u"[OtherApp] Forcing SessionID to s1-forced."));
    EXPECT_FALSE(Has(Logged, u"first-user-id")) << "user ids are logged redacted";
    EXPECT_FALSE(Has(Logged, u"secret-token")) << "header values are never logged";
}

TEST_F(EtAnalyticsProvider, EqualValuesChangeNothingAndEndSessionAlwaysFlushes)
{
    LogAnalytics.SetVerbosity(EVerbosity::Verbose);
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    Provider->ForceSessionId(u"Session");
    Provider->RecordEvent(FWideString(u"Kept"), {});
    // Discards the lines logged during preparation, so that the check for an empty log covers the
    // calls below alone.
    Lines();
    // Session and app ids are compared without regard to case, so "SESSION" equals "Session" and
    // the stored spelling stays as it was first given.
    EXPECT_TRUE(Provider->ForceSessionId(u"SESSION"));
    Provider->UpdateAppId(u"testapp");
    Provider->UpdateAppVersion(u"1.0");
    Provider->UpdateServerEndpoints(Provider->GetConfig().APIServer, {});
    EXPECT_TRUE(Provider->GetEventCache().HasPendingEvents()) << "no flush for equal values";
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Provider->GetSessionId(), FWideString(u"Session"));

    // The session id was forced and no session was started, so no SessionEnd is recorded. The
    // cached event still has to leave under the old id before that id is cleared, as the query
    // check below shows.
    Provider->EndSession();
    EXPECT_FALSE(Provider->GetEventCache().HasPendingEvents()) << "flushed without a running session";
    EXPECT_TRUE(Provider->GetSessionId().IsEmpty());
    ASSERT_TRUE(TickUntilUploads(1));
    EXPECT_EQ(Uploads()[0].EventNames(), std::vector<FWideString>{FWideString(u"Kept")}) << "no SessionEnd";
    EXPECT_EQ(Uploads()[0].Query(u"SessionID"), "Session");

    // The same user twice: two lines and two flushes.
    Provider->RecordEvent(FWideString(u"One"), {});
    // SetUserId has no shortcut for equal values, unlike the calls above. The first call sends One
    // and the second sends Two, which makes three uploads together with Kept.
    Provider->SetUserId(u"same");
    Provider->RecordEvent(FWideString(u"Two"), {});
    Provider->SetUserId(u"same");
    ASSERT_TRUE(TickUntilUploads(3));
    int32 SetLines = 0;
    // The comparison adds 1 for each line that matches and 0 otherwise. The short id "same" is
    // redacted to one character at each end.
    for (const TavTest::FCapturedLogLine& Line : Lines())
        SetLines += Line.Text.find(u"SetUserId s...e") != std::u16string::npos;
    EXPECT_EQ(SetLines, 2);
}

TEST_F(EtAnalyticsProvider, ScheduleUploadsOnceAndSkipsToTheNextPointAfterNow)
{
    // The clock is installed before the provider is made because the first flush time is worked
    // out from it on creation: 100 plus the interval of 10 gives 110.
    FEtAnalyticsProvider::SetClockForTesting(&TestSeconds);
    GSeconds = 100.0;
    FEtAnalyticsConfig Record = BaseConfig();
    Record.FlushIntervalSeconds = 10.0f;
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(Record);
    EXPECT_DOUBLE_EQ(Provider->GetNextFlushTime(), 110.0);
    Provider->RecordEvent(FWideString(u"Scheduled"), {});
    GSeconds = 109.0;
    TickFor(0.3);
    EXPECT_TRUE(Uploads().empty()) << "not due yet";
    // The due time of 110 has been passed by more than three intervals. The upload must happen
    // once and not once per missed interval, and the next time moves in steps of 10 past 145: 120,
    // 130, 140, 150.
    GSeconds = 145.0;
    ASSERT_TRUE(TickUntilUploads(1));
    TickFor(0.3);
    EXPECT_EQ(Uploads().size(), 1u);
    EXPECT_DOUBLE_EQ(Provider->GetNextFlushTime(), 150.0) << "grown by 40, the first point after now";

    // A payload queued for its size leaves on the next tick and leaves the schedule alone.
    Provider->RecordEvent(FWideString(u"Queued"), {});
    // The clock still reads 145, so the schedule isn't due and the queued payload is the sole
    // reason for this upload.
    Provider->GetEventCache().QueuePayloadForFlush();
    ASSERT_TRUE(TickUntilUploads(2));
    EXPECT_DOUBLE_EQ(Provider->GetNextFlushTime(), 150.0);

    // An interval of 0 uploads on every tick.
    FEtAnalyticsConfig EveryTick = BaseConfig(u"EveryTick");
    // With no interval the next flush time is always the current time, so the provider stays due;
    // a single tick has to empty its cache.
    EveryTick.FlushIntervalSeconds = 0.0f;
    const TSharedPointer<FEtAnalyticsProvider> Eager = Make(EveryTick);
    Eager->RecordEvent(FWideString(u"Now"), {});
    Tick();
    EXPECT_FALSE(Eager->GetEventCache().HasPendingEvents());
    EXPECT_DOUBLE_EQ(Eager->GetNextFlushTime(), GSeconds);
    // The sink's list is cumulative: Scheduled, Queued and Now make three.
    ASSERT_TRUE(TickUntilUploads(3));
}

TEST_F(EtAnalyticsProvider, TwoProvidersWithPayloadsUploadOnTwoTicks)
{
    LogAnalytics.SetVerbosity(EVerbosity::Verbose);
    const TSharedPointer<FEtAnalyticsProvider> First = Make(BaseConfig(u"First"));
    const TSharedPointer<FEtAnalyticsProvider> Second = Make(BaseConfig(u"Second"));
    for (const TSharedPointer<FEtAnalyticsProvider>& Provider : {First, Second})
    {
        Provider->RecordEvent(FWideString(u"E"), {});
        // Queuing the payload makes both providers ready to upload at the same tick, whatever
        // their flush schedule says.
        Provider->GetEventCache().QueuePayloadForFlush();
    }
    Lines();
    Tick();
    // The sum is checked because either provider may be the one that goes first; the other must
    // keep its payload and log that it waits.
    EXPECT_EQ(First->GetEventCache().GetQueuedPayloadCount() + Second->GetEventCache().GetQueuedPayloadCount(), 1)
        << "one upload in the first tick";
    EXPECT_TRUE(
        Has(Lines(), u"another analytics provider has already flushed this frame. Deferring until next frame."));
    Tick();
    EXPECT_EQ(First->GetEventCache().GetQueuedPayloadCount() + Second->GetEventCache().GetQueuedPayloadCount(), 0);
    ASSERT_TRUE(TickUntilUploads(2));
    const std::vector<FUpload> Sent = Uploads();
    // The uploads may arrive in either order, so the test asks just that they come from different
    // apps.
    EXPECT_NE(Sent[0].Query(u"AppID"), Sent[1].Query(u"AppID"));
}

TEST_F(EtAnalyticsProvider, NetworkDisabledKeepsEventsForOnePostLater)
{
    // Must be raised before the flush, since the URL line checked at the end is logged at this
    // level while the upload is being sent.
    LogAnalytics.SetVerbosity(EVerbosity::VeryVerbose);
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    // Switching the network off must hold events back without losing them: the flush below is
    // skipped and logged, and the three events stay in the cache.
    Provider->SetNetworkEnabled(false);
    Provider->SetUserId(u"network-user-1");
    for (const char16_t* Name : {u"One", u"Two", u"Three"})
        Provider->RecordEvent(FWideString(Name), {});
    Provider->FlushEvents();
    EXPECT_TRUE(Has(Lines(), u"FlushEvents: Skipped due to network disabled."));
    TickFor(0.3);
    EXPECT_TRUE(Uploads().empty());
    Provider->SetNetworkEnabled(true);
    // The held events leave together in one upload and in the order they were recorded.
    Provider->FlushEvents();
    ASSERT_TRUE(TickUntilUploads(1));
    TickFor(0.2);
    const std::vector<FUpload> Sent = Uploads();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].EventNames(), (std::vector<FWideString>{u"One", u"Two", u"Three"}));
    // The VeryVerbose URL line shows the values unencoded, the user id redacted.
    const std::vector<TavTest::FCapturedLogLine> Logged = Lines();
    EXPECT_TRUE(Has(Logged, u"[TestApp] AnalyticsET URL:datarouter/api/v1/public/data?SessionID=&AppID=TestApp&"
                            u"AppVersion=1.0&UserID=net...r-1&AppEnvironment=datacollector-binary&UploadType="
                            u"eteventstream. Payload:{\"Events\":[{\"EventName\":\"One\""));
    EXPECT_TRUE(Has(Logged, u"ET response for [https://127.0.0.1:"));
    EXPECT_FALSE(Has(Logged, u"network-user-1"));
    // Redaction applies to the log alone; the request itself carries the full id.
    EXPECT_EQ(Sent[0].Query(u"UserID"), "network-user-1");
}

TEST_F(EtAnalyticsProvider, LegacyProtocolSendsEachEventAsAGetWithDefaultsFirst)
{
    FEtAnalyticsConfig Record = BaseConfig();
    Record.APIServer = TavTest::WidenBytes(Backend().Url() + "/legacy/");
    // In this mode RecordEvent sends its event at once as a request of its own, so the test needs
    // no flush and the cache has nothing pending.
    Record.UseLegacyProtocol = true;
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(Record);
    EXPECT_TRUE(Provider->GetConfig().AppEnvironment.IsEmpty()) << "no defaults in legacy mode";
    // A cache that won't build payloads reserves no room for one.
    EXPECT_EQ(Provider->GetEventCache().GetInitialPayloadCapacity(), 0);
    Provider->ForceSessionId(u"S");
    Provider->SetUserId(u"U");
    Provider->ReplaceDefaultAttributes(List({Text(u"Default", u"d v")}));
    Provider->RecordEvent(FWideString(u"Ev"), List({Raw(u"A", u"1"), Text(u"B&", u"x=y")}));
    Provider->RecordEvent(FWideString(u"Second"), {});
    EXPECT_FALSE(Provider->GetEventCache().HasPendingEvents()) << "no payload is built";
    ASSERT_TRUE(TickUntilUploads(2));
    const std::vector<FUpload> Sent = Uploads();
    ASSERT_EQ(Sent.size(), 2u);
    // The two requests may arrive in either order, so the first event is found by its name. The &
    // after it makes sure that the whole value matched.
    const FUpload& First = Sent[0].RawQuery.find("EventName=Ev&") != std::string::npos ? Sent[0] : Sent[1];
    EXPECT_EQ(First.Method, "GET");
    EXPECT_EQ(First.Path, "/legacy/SendEvent.1");
    // Attributes are numbered from 0 across both sources: the default one is 0, and the event's
    // own follow as 1 and 2. Names are encoded as well as values, so "B&" becomes B%26. The kind
    // makes no difference here, as the query has no quotes.
    EXPECT_EQ(First.RawQuery, "SessionID=S&AppID=TestApp&AppVersion=1.0&UserID=U&EventName=Ev&AttributeName0=Default&"
                              "AttributeValue0=d%20v&AttributeName1=A&AttributeValue1=1&AttributeName2=B%26&"
                              "AttributeValue2=x%3Dy");
    EXPECT_EQ(First.Header(u"Content-Type"), "text/plain");
}

TEST_F(EtAnalyticsProvider, FailedUploadIsRetriedOnTheAlternativeHost)
{
    // The primary server is a port where nothing listens, so the first attempt fails quickly and
    // the retry has to change hosts.
    const int Dead = ClosedPort();
    FEtAnalyticsConfig Record = BaseConfig();
    Record.APIServer = TavTest::WidenBytes("https://127.0.0.1:" + std::to_string(Dead) + "/");
    const std::string Alternative = "localhost:" + std::to_string(Backend().GetPort());
    Record.AlternativeServers.Add(TavTest::WidenBytes(Alternative));
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(Record);
    ASSERT_TRUE(Provider->GetRetryDomains());
    // The primary host comes first in the list, followed by the alternatives. One alternative
    // gives two domains and one retry.
    ASSERT_EQ(Provider->GetRetryDomains()->Domains.Num(), 2);
    EXPECT_EQ(Narrow(Provider->GetRetryDomains()->Domains[0]), "127.0.0.1:" + std::to_string(Dead));
    EXPECT_EQ(Provider->GetRetryManager()->DefaultRetryLimit.GetValue(), 1u);

    Provider->RecordEvent(FWideString(u"Moved"), {});
    Provider->FlushEvents();
    ASSERT_TRUE(TickUntilUploads(1));
    const std::vector<FUpload> Sent = Uploads();
    // The Host header shows which server got the request: the alternative, reached as localhost
    // and not as 127.0.0.1.
    EXPECT_EQ(Sent[0].Host, Alternative);
    EXPECT_EQ(Sent[0].EventNames(), std::vector<FWideString>{FWideString(u"Moved")});

    // An alternative equal to the primary's host is used as given; no alternatives: no domains, no retries.
    Provider->UpdateServerEndpoints(u"https://Primary.example/", {FWideString(u"primary.EXAMPLE"), FWideString(u"b")});
    ASSERT_TRUE(Provider->GetRetryDomains());
    EXPECT_EQ(Provider->GetRetryDomains()->Domains.Num(), 2);
    Provider->UpdateServerEndpoints(u"https://primary.example/", {});
    EXPECT_FALSE(Provider->GetRetryDomains());
    EXPECT_EQ(Provider->GetRetryManager()->DefaultRetryLimit.GetValue(), 0u);
}

TEST_F(EtAnalyticsProvider, WithoutTheHttpModulePayloadsStayQueuedAndFlushReturns)
{
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    // Unloaded after the provider was made, so the provider has to notice at the time of flushing
    // that there is no transport.
    ASSERT_TRUE(FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false));
    Provider->RecordEvent(FWideString(u"Waiting"), {});
    // Splits the cache into two states: Waiting is closed into a queued payload, while Current,
    // recorded afterwards, is still an open event.
    Provider->GetEventCache().QueuePayloadForFlush();
    Provider->RecordEvent(FWideString(u"Current"), {});
    // A flush that repeats until the cache is empty would spin forever here. It has to return
    // without progress and leave both the queued payload and the open event in place.
    Provider->FlushEvents();
    EXPECT_EQ(Provider->GetEventCache().GetQueuedPayloadCount(), 1);
    EXPECT_EQ(Provider->GetEventCache().GetEvents().Num(), 1);
    Provider->WaitForUploads(0.1f);

    ASSERT_TRUE(FModuleRegistry::Get().LoadModule(u"HTTP"));
    // Sends one payload and stops, so Current remains. FlushEvents below then sends the rest.
    EXPECT_TRUE(Provider->FlushEventsOnce());
    EXPECT_EQ(Provider->GetEventCache().GetQueuedPayloadCount(), 0) << "the oldest payload leaves first";
    EXPECT_EQ(Provider->GetEventCache().GetEvents().Num(), 1);
    Provider->FlushEvents();
    EXPECT_FALSE(Provider->GetEventCache().HasPendingEvents());
    ASSERT_TRUE(TickUntilUploads(2));
}

TEST_F(EtAnalyticsProvider, WaitForUploadsDrivesTheTransportWithoutAPlatformTick)
{
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    Provider->RecordEvent(FWideString(u"Waited"), {});
    // Nothing else flushes or ticks in this test, so this one call has to send the cached event,
    // drive the transfer and return when it is done or after 10 seconds.
    Provider->WaitForUploads(10.0f);
    EXPECT_EQ(Provider->GetRetryManager()->GetEntries().Num(), 0) << "the upload completed within the wait";
    const std::vector<FUpload> Sent = Uploads();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].EventNames(), std::vector<FWideString>{FWideString(u"Waited")});
}

TEST_F(EtAnalyticsProvider, DestructionEndsTheSessionAndSendsWhatIsCached)
{
    TSharedPointer<FEtAnalyticsProvider> Provider = Make(BaseConfig());
    // An empty id asks the provider to generate one. A braced GUID has 32 hex digits, 4 hyphens
    // and 2 braces, hence the length of 38 below.
    Provider->StartSession({});
    const std::string SessionId = Narrow(Provider->GetSessionId());
    EXPECT_EQ(SessionId.size(), 38u) << "a braced GUID";
    Provider->RecordEvent(FWideString(u"Last"), {});
    // The fixture's list and the local pointer both hold the provider, so both must let go before
    // it is destroyed.
    Providers.clear();
    Provider.Reset();
    // The provider is gone by now, so the upload it started has to survive it and be completed by
    // the platform's ticks.
    ASSERT_TRUE(TickUntilUploads(1));
    const std::vector<FUpload> Sent = Uploads();
    EXPECT_EQ(Sent[0].EventNames(), (std::vector<FWideString>{u"SessionStart", u"Last", u"SessionEnd"}));
    EXPECT_EQ(Sent[0].Query(u"SessionID"), SessionId);
}

TEST_F(EtAnalyticsProvider, RecordingPassesTheFilterThenTheListeners)
{
    FEtAnalyticsConfig Record = BaseConfig();
    const TSharedPointer<FEtAnalyticsProvider> Provider = Make(Record);
    std::vector<FWideString> Heard;
    Provider->AddEventRecordedListener([&Heard](const FWideString& Name, const FAnalyticsAttributes&)
                                       { Heard.push_back(Name); });
    // The filter returns false to drop an event. It must run before the listeners, so "Dropped"
    // may not appear among the names they heard.
    Provider->SetEventFilter([](const FWideString& Name, const FAnalyticsAttributes&) { return Name != u"Dropped"; });
    Provider->RecordEvent(FWideString(u"Dropped"), {});
    Provider->RecordItemPurchaseEvent(u"Sword", u"Gold", 5, 2);
    // The empty middle level keeps its place in the joined text, giving "World..Level" with two
    // dots.
    Provider->RecordProgressionEvent(u"Start", TArray<FWideString>{u"World", u"", u"Level"}, {});
    Provider->RecordCurrencyPurchaseEvent(u"Gems", 10, u"EUR", 1.5f, u"Store");
    Provider->RecordAgeEvent(30);
    EXPECT_EQ(Heard, (std::vector<FWideString>{u"Item Purchase", u"Progression", u"Currency Purchase", u"Age"}));
    FPlatformClockSeam::SetForTesting(nullptr, &FixedUtcNow);
    // Closing the payload and popping it lets the test read the body directly, without sending it.
    Provider->GetEventCache().QueuePayloadForFlush();
    const TArray<uint8> Payload = Provider->GetEventCache().PopQueuedPayload();
    const std::string Body(reinterpret_cast<const char*>(Payload.GetData()), size_t(Payload.Num()));
    // The closing brace in each pattern shows that these attributes are the last ones of their
    // event.
    EXPECT_NE(Body.find(R"("Currency":"Gold","PerItemCost":5,"ItemId":"Sword","ItemQuantity":2})"), std::string::npos);
    EXPECT_NE(Body.find(R"("ProgressType":"Start","ProgressHierarchy":"World..Level"})"), std::string::npos);
    EXPECT_NE(Body.find(R"("RealCurrencyType":"EUR","RealMoneyCost":1.5,"PaymentProvider":"Store",)"
                        R"("GameCurrencyType":"Gems","GameCurrencyAmount":10})"),
              std::string::npos);
    EXPECT_NE(Body.find(R"("Age":30})"), std::string::npos);

    // No base URL: nothing is recorded until one arrives.
    Lines();
    Provider->UpdateServerEndpoints(u"", {});
    Provider->RecordEvent(FWideString(u"Nowhere"), {});
    // The earlier payload was popped above, so anything pending here could come just from the
    // event recorded without a server.
    EXPECT_FALSE(Provider->GetEventCache().HasPendingEvents());
    const std::vector<TavTest::FCapturedLogLine> Logged = Lines();
    EXPECT_TRUE(Has(Logged, u"AnalyticsET: APIServerET is empty for APIKey (TestApp), converting to a NULL provider!"));
}

TEST_F(EtAnalyticsProvider, FactoriesCheckTheirSettings)
{
    // A getter that isn't bound can't be asked for settings, so the factory must give an empty
    // result and log the reason.
    EXPECT_FALSE(Module->CreateAnalyticsProvider(FEtAnalyticsModule::FConfigGetter()));
    EXPECT_TRUE(Has(Lines(), u"CreateAnalyticsProvider called with an unbound delegate"));
    FEtAnalyticsConfig NoKey = BaseConfig(u"");
    EXPECT_FALSE(Module->CreateAnalyticsProvider(NoKey));
    EXPECT_TRUE(Has(Lines(), u"CreateAnalyticsProvider config not contain required parameter APIKeyET"));

    // The getter form asks for its keys with their required flags.
    std::vector<std::pair<FWideString, bool>> Asked;
    // Records each question and answers two of them. The rest come back empty, even required ones,
    // and the provider is still created because the app key is there.
    const auto Getter = FEtAnalyticsModule::FConfigGetter::CreateLambda(
        [&Asked](const FWideString& Key, bool bRequired)
        {
            Asked.emplace_back(Key, bRequired);
            if (Key == u"APIKeyET")
                return FWideString(u"FromGetter");
            if (Key == u"APIServerET")
                return FWideString(u"https://127.0.0.1/");
            return FWideString();
        });
    const TSharedPointer<FAnalyticsProviderInterface> Made = Module->CreateAnalyticsProvider(Getter);
    ASSERT_TRUE(Made);
    // The version came back empty and is replaced by the build's own.
    EXPECT_EQ(Made->GetConfig().AppVersion, FWideString(EtBuildVersion));
    const std::vector<std::pair<FWideString, bool>> Keys = {{u"APIKeyET", true},       {u"APIServerET", true},
                                                            {u"AppVersionET", false},  {u"UseLegacyProtocol", false},
                                                            {u"AppEnvironment", true}, {u"UploadType", true}};
    // Checks the keys, their flags and the order in which they were asked for.
    EXPECT_EQ(Asked, Keys);

    // The generic module: None, an unknown module, then the configured one with its section.
    FAnalyticsModule* Generic = FAnalyticsModule::Get();
    ASSERT_TRUE(Generic);
    Lines();
    LogAnalytics.SetVerbosity(EVerbosity::Verbose);
    EXPECT_FALSE(Generic->CreateDefaultAnalyticsProvider());
    EXPECT_TRUE(Has(Lines(), u"CreateAnalyticsProvider called with a module name of None."));
    Config.Add(u"[Analytics]\nProviderModuleName=NoSuchProvider\n");
    EXPECT_FALSE(Generic->CreateDefaultAnalyticsProvider());
    EXPECT_TRUE(Has(Lines(), u"Failed to find Analytics provider named NoSuchProvider."));
    // Removes the section with the unknown provider name so that the next one is the sole source
    // of settings.
    Config.DefaultFile().RemoveSection(u"Analytics");
    // UploadType is left out on purpose: the provider must fall back to its default, and the
    // missing key must be logged. AppVersionET is missing too but optional, so it must not be
    // reported.
    Config.Add(u"[Analytics]\nProviderModuleName=AnalyticsET\nAPIKeyET=Configured\nAPIServerET=\"https://127.0.0.1/\"\n"
               u"AppEnvironment=env\n");
    const TSharedPointer<FAnalyticsProviderInterface> Default = Generic->CreateDefaultAnalyticsProvider();
    ASSERT_TRUE(Default);
    EXPECT_EQ(Default->GetConfig().APIKey, FWideString(u"Configured"));
    EXPECT_EQ(Default->GetConfig().AppEnvironment, FWideString(u"env"));
    EXPECT_EQ(Default->GetConfig().UploadType, FWideString(u"eteventstream"));
    const std::vector<TavTest::FCapturedLogLine> Logged = Lines();
    EXPECT_TRUE(Has(Logged, u"Creating configured Analytics provider AnalyticsET"));
    EXPECT_TRUE(Has(Logged, u"Analytics missing Key UploadType from EtAnalyticsProviderTest.ini[Analytics]."));
    EXPECT_FALSE(Has(Logged, u"Analytics missing Key AppVersionET")) << "optional keys are not reported";
    // Writes a value and reads it back through the same module to show that the two calls agree on
    // file, section and key.
    Generic->WriteConfigValueToIni(GDefaultConfigFile, u"Analytics", u"Written", u"yes");
    EXPECT_EQ(Generic->GetConfigValueFromIni(GDefaultConfigFile, u"Analytics", u"Written", true), FWideString(u"yes"));
}
