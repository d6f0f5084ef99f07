/// \file The ET event cache byte for byte: the empty and one-event documents, string escapes and UTF-8, raw and
/// quoted values, default attributes, closing by size, ages patched at close, oversized events and events added from
/// several threads while payloads are taken.
#include "Sdk/Services/Analytics/EtEventCache.h"
#include "Core/Json/JsonVariant.h"
#include "Sdk/Platform/PlatformClockSeam.h"

#include "Support/LogCapture.h"
#include "Support/TestConfigStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
std::string Text(const TArray<uint8>& Bytes)
{
    return std::string(reinterpret_cast<const char*>(Bytes.GetData()), size_t(Bytes.Num()));
}

TArray<FAnalyticsAttribute> Attributes(std::initializer_list<FAnalyticsAttribute> List)
{
    TArray<FAnalyticsAttribute> Out;
    for (const FAnalyticsAttribute& Each : List)
        Out.Add(Each);
    return Out;
}

FAnalyticsAttribute Raw(const char16_t* Name, const char16_t* Value)
{
    FAnalyticsAttribute Attribute{FWideString(Name), FWideString(Value)};
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

// The UTC clock the cache reads, set by each test.
FCalendarTime GNow = FCalendarTime(2026, 3, 1, 12, 0, 0);
FCalendarTime FixedUtcNow()
{
    return GNow;
}

class EtEventCache : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FPlatformClockSeam::SetForTesting(nullptr, &FixedUtcNow);
    }
    void TearDown() override
    {
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }
    std::vector<std::u16string> Warnings()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogAnalytics" && Line.Verbosity == uint8(EVerbosity::Warning))
                Out.push_back(Line.Text);
        }
        return Out;
    }
    TavTest::FTestConfigStore Config{u"EtEventCacheTest.ini"};
};
} // namespace

TEST_F(EtEventCache, NewCacheIsAnEmptyDocumentWithDefaultSizes)
{
    FLockedEventCache Cache;
    EXPECT_EQ(Text(Cache.GetPayload()), "{\"Events\":[]}");
    EXPECT_EQ(Cache.GetMaximumPayloadSize(), 102400);
    EXPECT_EQ(Cache.GetInitialPayloadCapacity(), 102400);
    EXPECT_EQ(Cache.GetPayload().Max(), 122880);
    EXPECT_FALSE(Cache.HasPendingEvents());
    EXPECT_EQ(Cache.PopQueuedPayload().Num(), 0);
    EXPECT_EQ(Cache.GetQueuedPayloadCount(), 0) << "popping an empty cache queues nothing";

    Config.Add(u"[AnalyticsProviderETEventCache]\nMaximumPayloadSize=5000\n");
    FLockedEventCache Configured;
    EXPECT_EQ(Configured.GetMaximumPayloadSize(), 5000);
    EXPECT_EQ(Configured.GetPayload().Max(), 6000);
    FLockedEventCache Given(300, 10);
    EXPECT_EQ(Given.GetMaximumPayloadSize(), 300) << "a given limit ignores the configuration";
}

TEST_F(EtEventCache, EventsAppendByteExactlyWithTheirSizes)
{
    FLockedEventCache Cache;
    Cache.AddToCache(FWideString(u"A"), {});
    EXPECT_EQ(Text(Cache.GetPayload()), R"({"Events":[{"EventName":"A","DateOffset":"+00:00:00.000"}]})");
    ASSERT_EQ(Cache.GetEvents().Num(), 1);
    EXPECT_EQ(Cache.GetEvents()[0].ByteSize, 46);
    Cache.AddToCache(FWideString(u"A"), {});
    EXPECT_EQ(Cache.GetEvents()[1].ByteSize, 47) << "the comma counts";

    // Defaults come first; kind 4 is raw, any other kind a string.
    FLockedEventCache Login;
    Login.ReplaceDefaultAttributes(Attributes({FAnalyticsAttribute(FWideString(u"Source"), FWideString(u"client"))}));
    Login.AddToCache(FWideString(u"Login"),
                     Attributes({Raw(u"Count", u"3"), Raw(u"Raw", u"12"),
                                 FAnalyticsAttribute(FWideString(u"Text"), FWideString(u"12"))}));
    GNow.TickCount += 12500000;
    Login.QueuePayloadForFlush();
    EXPECT_EQ(Text(Login.PopQueuedPayload()),
              R"({"Events":[{"EventName":"Login","DateOffset":"+00:00:01.250","Source":"client","Count":3,"Raw":12,)"
              R"("Text":"12"}]})");
}

TEST_F(EtEventCache, StringsEscapeControlUnitsAndEncodeUtf8)
{
    const struct
    {
        std::u16string Input;
        std::string Written;
    } Cases[] = {
        {u"q\"b\\t\tc\x01", R"("q\"b\\t\tc\u0001")"},
        {u"\b\f\n\r\x1f", R"("\b\f\n\r\u001f")"},
        {u"a/b", R"("a/b")"},
        {u"\u00e9\u20ac", "\"\xc3\xa9\xe2\x82\xac\""},
        {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
        {u"x\xd800y", "\"x?y\""},
        {u"\xdc00\xd83d", "\"??\""},
        {u"\xfffe\xffff", "\"??\""},
        {u"", "\"\""},
    };
    for (const auto& Case : Cases)
    {
        TArray<uint8> Out;
        FLockedEventCache::AppendJsonString(Out, Case.Input.data(), int32(Case.Input.size()));
        EXPECT_EQ(Text(Out), Case.Written);
    }
    // The same text as a raw value: no escapes at all.
    TArray<uint8> Out;
    FLockedEventCache::AppendUtf8(Out, u"\"\x01\U0001F600", 4);
    EXPECT_EQ(Text(Out), "\"\x01\xf0\x9f\x98\x80");
}

TEST_F(EtEventCache, FourthEventClosesUnderATwoHundredByteLimit)
{
    FLockedEventCache Cache(200, -1);
    for (int32 Index = 0; Index < 3; ++Index)
        Cache.AddToCache(FWideString(u"A"), {});
    EXPECT_EQ(Cache.GetPayload().Num(), 153);
    EXPECT_EQ(Cache.GetQueuedPayloadCount(), 0);
    Cache.AddToCache(FWideString(u"A"), {});
    ASSERT_EQ(Cache.GetQueuedPayloadCount(), 1);
    EXPECT_EQ(Cache.GetEvents().Num(), 1);
    const std::string First = Text(Cache.PopQueuedPayload());
    EXPECT_EQ(First.size(), 153u);
    EXPECT_EQ(Text(Cache.PopQueuedPayload()), R"({"Events":[{"EventName":"A","DateOffset":"+00:00:00.000"}]})")
        << "the current payload is closed when the queue is empty";
    EXPECT_FALSE(Cache.HasPendingEvents());
}

TEST_F(EtEventCache, AgesAreWrittenAtCloseAndClamped)
{
    const FCalendarTime Close(2026, 3, 10, 12, 0, 0);
    const int64 Hours3 = 3LL * 36000000000 + 4LL * 600000000 + 5678LL * 10000;
    const struct
    {
        int64 AddedBefore;
        const char* Age;
    } Cases[] = {
        {2LL * FCalendarTime::TicksInDay, "+23:59:59.000"},
        {-36000000000LL, "+00:00:00.000"},
        {Hours3, "+03:04:05.678"},
        {999, "+00:00:00.000"},
        {FCalendarTime::TicksInDay - 10000, "+23:59:59.999"},
    };
    FLockedEventCache Cache;
    for (const auto& Case : Cases)
    {
        GNow = FCalendarTime::FromTicks(Close.TickCount - Case.AddedBefore);
        Cache.AddToCache(FWideString(u"E"), {});
    }
    GNow = Close;
    Cache.QueuePayloadForFlush();
    std::string Expected = "{\"Events\":[";
    for (const auto& Case : Cases)
        Expected += std::string(Expected.back() == '[' ? "" : ",") + "{\"EventName\":\"E\",\"DateOffset\":\"" +
                    Case.Age + "\"}";
    Expected += "]}";
    EXPECT_EQ(Text(Cache.PopQueuedPayload()), Expected);
    EXPECT_EQ(Text(Cache.GetPayload()), "{\"Events\":[]}");
}

TEST_F(EtEventCache, DefaultAttributesApplyToLaterEventsOnly)
{
    FLockedEventCache Cache;
    Cache.ReplaceDefaultAttributes(Attributes({FAnalyticsAttribute(FWideString(u"V"), FWideString(u"old"))}));
    Cache.AddToCache(FWideString(u"First"), {});
    Cache.ReplaceDefaultAttributes(
        Attributes({Raw(u"N", u"1"), FAnalyticsAttribute(FWideString(u"V"), FWideString(u"new"))}));
    Cache.AddToCache(FWideString(u"Second"), Attributes({Raw(u"Own", u"true")}));
    EXPECT_EQ(Text(Cache.GetPayload()),
              R"({"Events":[{"EventName":"First","DateOffset":"+00:00:00.000","V":"old"},)"
              R"({"EventName":"Second","DateOffset":"+00:00:00.000","N":1,"V":"new","Own":true}]})");
    EXPECT_EQ(Cache.CountDefaultAttributes(), 2);
    EXPECT_EQ(Cache.GetDefaultAttributeAt(1).Value, FWideString(u"new"));
    EXPECT_EQ(Cache.CopyDefaultAttributes().Num(), 2);
    Warnings();
    EXPECT_TRUE(Cache.GetDefaultAttributeAt(2).Name.IsEmpty());
    EXPECT_EQ(Warnings().size(), 1u) << "an index out of range is reported, not read";
}

TEST_F(EtEventCache, AnEventLargerThanTheLimitGetsAPayloadOfItsOwn)
{
    FLockedEventCache Cache(100, -1);
    const FWideString Long = FWideString::MakeFilled(500, u'x');
    Cache.AddToCache(FWideString(u"Big"), Attributes({FAnalyticsAttribute(FWideString(u"V"), Long)}));
    EXPECT_EQ(Cache.GetQueuedPayloadCount(), 0) << "nothing to close before the first event";
    Cache.AddToCache(FWideString(u"Small"), {});
    ASSERT_EQ(Cache.GetQueuedPayloadCount(), 1);
    const std::string Big = Text(Cache.PopQueuedPayload());
    EXPECT_EQ(Big,
              R"({"Events":[{"EventName":"Big","DateOffset":"+00:00:00.000","V":")" + std::string(500, 'x') + "\"}]}");
    const std::vector<std::u16string> Lines = Warnings();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_NE(Lines[0].find(u"had a very large payload"), std::u16string::npos);
    EXPECT_NE(Lines[0].find(u", 1 events)"), std::u16string::npos);
    const FWideString Listed = FWideString::Sprintf(u"    Big,%d", int32(Big.size() - 13));
    EXPECT_EQ(Lines[1], std::u16string(*Listed));
}

TEST_F(EtEventCache, EventsFromSeveralThreadsEachLeaveOnceInCompleteDocuments)
{
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    FLockedEventCache Cache(2000, -1);
    constexpr int32 Threads = 4;
    constexpr int32 PerThread = 300;
    std::atomic<int32> Running{Threads};
    std::vector<std::thread> Writers;
    for (int32 Thread = 0; Thread < Threads; ++Thread)
        Writers.emplace_back(
            [&, Thread]
            {
                for (int32 Index = 0; Index < PerThread; ++Index)
                    Cache.AddToCache(
                        FWideString::Sprintf(u"T%d-%d", Thread, Index),
                        Attributes({FAnalyticsAttribute(FWideString(u"Text"), FWideString(u"\"\u00e9\""))}));
                --Running;
            });
    std::vector<int32> Seen(Threads * PerThread, 0);
    int32 Documents = 0;
    const auto Take = [&](TArray<uint8>&& Payload)
    {
        FJsonVariant Document;
        ASSERT_TRUE(FJsonVariant::ParseUtf8Bytes(Payload.GetData(), Payload.Num(), Document)) << Text(Payload);
        ASSERT_LE(Payload.Num(), 2000);
        ++Documents;
        const FJsonElementArray* Events = Document.GetMember(u"Events").GetArray();
        ASSERT_TRUE(Events);
        for (const FJsonVariant& Event : *Events)
        {
            FWideString Name;
            Event.GetMember(u"EventName").TryGetString(Name);
            const std::string Ascii(*Name, *Name + Name.Len());
            int32 Thread = 0;
            int32 Number = 0;
            ASSERT_EQ(std::sscanf(Ascii.c_str(), "T%d-%d", &Thread, &Number), 2);
            ++Seen[Thread * PerThread + Number];
        }
    };
    while (Running.load() > 0)
    {
        if (TArray<uint8> Payload = Cache.PopQueuedPayload(); Payload.Num() > 0)
            Take(std::move(Payload));
    }
    for (std::thread& Writer : Writers)
        Writer.join();
    while (Cache.HasPendingEvents())
        Take(Cache.PopQueuedPayload());
    for (int32 Count : Seen)
        ASSERT_EQ(Count, 1);
    EXPECT_GT(Documents, 1);
}
