/// \file The event cache: incremental payload writing, closing with ages patched in place, the payload queue and the
/// default attributes.
#include "Sdk/Services/Analytics/EtEventCache.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformClockSeam.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr char EmptyPayload[] = "{\"Events\":[]}";
constexpr int32 EmptyPayloadBytes = 13;
constexpr char EventHead[] = "{\"EventName\":";
constexpr char DateOffsetHead[] = ",\"DateOffset\":\"+00:00:00.000\"";
constexpr int32 DateOffsetHeadBytes = 29;
constexpr int64 TicksPerMillisecond = 10000;
constexpr int64 TicksPerSecond = 10000000;
constexpr int64 TicksPerMinute = 600000000;
constexpr int64 TicksPerHour = 36000000000;
constexpr int64 LongestOffset = 863990000000; // 23:59:59.000

// Room for Extra more bytes, growing by at least half so that long runs of small appends stay linear.
void MakeRoom(TArray<uint8>& Out, int32 Extra)
{
    const int32 Needed = Out.Num() + Extra;
    if (Needed > Out.Max())
    {
        const int32 Grown = Out.Max() + Out.Max() / 2;
        Out.Reserve(Needed > Grown ? Needed : Grown);
    }
}

void AppendBytes(TArray<uint8>& Out, const char* Bytes, int32 Count)
{
    MakeRoom(Out, Count);
    const int32 At = Out.AddUnconstructed(Count);
    std::memcpy(Out.GetData() + At, Bytes, size_t(Count));
}
} // namespace

FLockedEventCache::FLockedEventCache(int32 InMaximumPayloadSize, int32 InInitialPayloadCapacity)
    : MaximumPayloadSize(InMaximumPayloadSize), InitialPayloadCapacity(InInitialPayloadCapacity)
{
    Events.Reserve(100);
    QueuedPayloads.Reserve(4);
    if (MaximumPayloadSize < 0)
    {
        MaximumPayloadSize = DefaultMaximumPayloadSize;
        int32 Configured = 0;
        if (GConfig && GConfig->GetInt(u"AnalyticsProviderETEventCache", u"MaximumPayloadSize", Configured))
            MaximumPayloadSize = Configured;
    }
    if (InitialPayloadCapacity < 0)
        InitialPayloadCapacity = MaximumPayloadSize;
    ResetPayload(InitialPayloadCapacity);
}

void FLockedEventCache::ResetPayload(int32 Capacity)
{
    Payload.Reserve(int32(double(Capacity) * 1.2));
    Payload.Reset(Payload.Max());
    AppendBytes(Payload, EmptyPayload, EmptyPayloadBytes);
}

int32 FLockedEventCache::EstimateAttributesSize(const TArray<FAnalyticsAttribute>& Attributes)
{
    int32 Size = 0;
    for (const FAnalyticsAttribute& Attribute : Attributes)
    {
        Size += Attribute.Name.Len() + Attribute.Value.Len() + 4;
        if (Attribute.Kind != FAnalyticsAttribute::KindNumber)
            Size += 2;
    }
    return Size;
}

void FLockedEventCache::AppendUtf8(TArray<uint8>& Out, const char16_t* Units, int32 Count)
{
    if (Count <= 0)
        return;
    int32 Size = 0;
    Utf16ToUtf8Size(&Size, MaxInt32, Units, Count);
    MakeRoom(Out, Size);
    const int32 At = Out.Num();
    Out.AddUnconstructed(Size);
    char* Cursor = reinterpret_cast<char*>(Out.GetData() + At);
    FUtf8Conv::FromWide(&Cursor, Size, Units, Count);
}

void FLockedEventCache::AppendJsonString(TArray<uint8>& Out, const char16_t* Units, int32 Count)
{
    static constexpr char Hex[] = "0123456789abcdef";
    // ASCII is written here directly (at most six bytes a unit); runs of other text go through the UTF-8 writer.
    MakeRoom(Out, Count * 6 + 2);
    uint8* Write = Out.GetData() + Out.Num();
    *Write++ = '"';
    for (int32 Index = 0; Index < Count;)
    {
        const char16_t Unit = Units[Index];
        if (Unit >= 0x80)
        {
            int32 End = Index + 1;
            while (End < Count && Units[End] >= 0x80)
                ++End;
            char* Cursor = reinterpret_cast<char*>(Write);
            // Three bytes a unit at most, within the six reserved.
            Write += FUtf8Conv::FromWide(&Cursor, (End - Index) * 3, Units + Index, End - Index);
            Index = End;
            continue;
        }
        ++Index;
        if (Unit >= 0x20 && Unit != u'"' && Unit != u'\\')
        {
            *Write++ = uint8(Unit);
            continue;
        }
        *Write++ = '\\';
        switch (Unit)
        {
        case u'"':
            *Write++ = '"';
            break;
        case u'\\':
            *Write++ = '\\';
            break;
        case u'\b':
            *Write++ = 'b';
            break;
        case u'\t':
            *Write++ = 't';
            break;
        case u'\n':
            *Write++ = 'n';
            break;
        case u'\f':
            *Write++ = 'f';
            break;
        case u'\r':
            *Write++ = 'r';
            break;
        default:
            *Write++ = 'u';
            *Write++ = '0';
            *Write++ = '0';
            *Write++ = uint8(Hex[(Unit >> 4) & 0xF]);
            *Write++ = uint8(Hex[Unit & 0xF]);
            break;
        }
    }
    *Write++ = '"';
    Out.SetNumUnconstructed(int32(Write - Out.GetData()), false);
}

void FLockedEventCache::AppendAttribute(TArray<uint8>& Out, const FAnalyticsAttribute& Attribute)
{
    AppendBytes(Out, ",", 1);
    AppendJsonString(Out, *Attribute.Name, Attribute.Name.Len());
    AppendBytes(Out, ":", 1);
    if (Attribute.Kind == FAnalyticsAttribute::KindNumber)
        AppendUtf8(Out, *Attribute.Value, Attribute.Value.Len());
    else
        AppendJsonString(Out, *Attribute.Value, Attribute.Value.Len());
}

void FLockedEventCache::AddToCache(FWideString&& EventName, const TArray<FAnalyticsAttribute>& Attributes)
{
    std::lock_guard Guard(Lock);
    const int32 Estimate = DefaultAttributesJson.Num() + EventName.Len() + EstimateAttributesSize(Attributes) + 46;
    if (MaximumPayloadSize < Payload.Num() + Estimate * 11 / 10)
    {
        TAV_LOG(LogAnalytics, VeryVerbose,
                u"AddToCache for event (%s) may overflow MaximumPayloadSize (%d). Payload is currently (%d) bytes, and "
                u"event will use an estimated (%d) bytes. Queuing up existing payload for flush before adding this "
                u"event.",
                *EventName, MaximumPayloadSize, Payload.Num(), Estimate);
        QueuePayloadForFlush();
    }
    MakeRoom(Payload, Estimate + 10);
    const int32 Before = Payload.Num();
    Payload.SetNumUnconstructed(Before - 2, false);
    if (Events.Num() > 0)
        AppendBytes(Payload, ",", 1);
    AppendBytes(Payload, EventHead, int32(sizeof(EventHead) - 1));
    AppendJsonString(Payload, *EventName, EventName.Len());
    // The plus sign of the age placeholder.
    const int32 OffsetPosition = Payload.Num() + DateOffsetHeadBytes - 14;
    AppendBytes(Payload, DateOffsetHead, DateOffsetHeadBytes);
    if (DefaultAttributesJson.Num() > 0)
        AppendBytes(Payload, reinterpret_cast<const char*>(DefaultAttributesJson.GetData()),
                    DefaultAttributesJson.Num());
    for (const FAnalyticsAttribute& Attribute : Attributes)
        AppendAttribute(Payload, Attribute);
    AppendBytes(Payload, "}]}", 3);
    FCachedEventInfo& Info = Events[Events.AddDefaulted()];
    Info.EventName = std::move(EventName);
    Info.Time = FPlatformClockSeam::UtcNow();
    Info.DateOffsetPosition = OffsetPosition;
    Info.ByteSize = Payload.Num() - Before;
    PublishCounts();
}

void FLockedEventCache::PublishCounts()
{
    QueuedCount.store(QueuedPayloads.Num(), std::memory_order_release);
    PendingCount.store(QueuedPayloads.Num() + Events.Num(), std::memory_order_release);
}

void FLockedEventCache::FormatDateOffset(int64 Ticks, char Out[13])
{
    if (Ticks < 0)
        Ticks = 0;
    else if (Ticks > FCalendarTime::TicksInDay)
        Ticks = LongestOffset;
    const int32 Hours = int32((Ticks / TicksPerHour) % 24);
    const int32 Minutes = int32((Ticks / TicksPerMinute) % 60);
    const int32 Seconds = int32((Ticks / TicksPerSecond) % 60);
    const int32 Milliseconds = int32((Ticks % TicksPerSecond) / TicksPerMillisecond);
    const auto Two = [](char* At, int32 Value)
    {
        At[0] = char('0' + Value / 10);
        At[1] = char('0' + Value % 10);
    };
    Out[0] = '+';
    Two(Out + 1, Hours);
    Out[3] = ':';
    Two(Out + 4, Minutes);
    Out[6] = ':';
    Two(Out + 7, Seconds);
    Out[9] = '.';
    Out[10] = char('0' + Milliseconds / 100);
    Two(Out + 11, Milliseconds % 100);
}

void FLockedEventCache::QueuePayloadForFlush()
{
    std::lock_guard Guard(Lock);
    const double Start = FPlatformClockSeam::Seconds();
    if (Events.IsEmpty())
        return;
    const int64 Now = FPlatformClockSeam::UtcNow().TickCount;
    for (const FCachedEventInfo& Info : Events)
        FormatDateOffset(Now - Info.Time.TickCount,
                         reinterpret_cast<char*>(Payload.GetData() + Info.DateOffsetPosition));
    const double Elapsed = FPlatformClockSeam::Seconds() - Start;
    if (Elapsed > 0.001 || Payload.Num() > MaximumPayloadSize)
    {
        TAV_LOG(LogAnalytics, Warning,
                u"EventCache either took too long to flush (%.3f ms) or had a very large payload (%.3f KB, %d events). "
                u"Listing events in the payload for investigation:",
                Elapsed * 1000.0, double(Payload.Num()) / 1024.0, Events.Num());
        for (const FCachedEventInfo& Info : Events)
        {
            TAV_LOG(LogAnalytics, Warning, u"    %s,%d", *Info.EventName, Info.ByteSize);
        }
    }
    Events.Reset(Events.Max());
    QueuedPayloads.Add(std::move(Payload));
    PublishCounts();
    Payload = TArray<uint8>();
    ResetPayload(InitialPayloadCapacity);
}

TArray<uint8> FLockedEventCache::PopQueuedPayload()
{
    std::lock_guard Guard(Lock);
    if (QueuedPayloads.IsEmpty() && !Events.IsEmpty())
        QueuePayloadForFlush();
    if (QueuedPayloads.IsEmpty())
        return TArray<uint8>();
    TArray<uint8> Oldest = std::move(QueuedPayloads[0]);
    QueuedPayloads.RemoveAt(0, 1, false);
    PublishCounts();
    return Oldest;
}

bool FLockedEventCache::HasPendingEvents() const
{
    std::lock_guard Guard(Lock);
    return !Events.IsEmpty() || !QueuedPayloads.IsEmpty();
}

int32 FLockedEventCache::GetQueuedPayloadCount() const
{
    std::lock_guard Guard(Lock);
    return QueuedPayloads.Num();
}

void FLockedEventCache::ReplaceDefaultAttributes(TArray<FAnalyticsAttribute>&& Attributes)
{
    std::lock_guard Guard(Lock);
    DefaultAttributes = std::move(Attributes);
    DefaultAttributesJson.Empty(EstimateAttributesSize(DefaultAttributes) + 10);
    for (const FAnalyticsAttribute& Attribute : DefaultAttributes)
        AppendAttribute(DefaultAttributesJson, Attribute);
}

TArray<FAnalyticsAttribute> FLockedEventCache::CopyDefaultAttributes() const
{
    std::lock_guard Guard(Lock);
    return DefaultAttributes;
}

int32 FLockedEventCache::CountDefaultAttributes() const
{
    std::lock_guard Guard(Lock);
    return DefaultAttributes.Num();
}

FAnalyticsAttribute FLockedEventCache::GetDefaultAttributeAt(int32 Index) const
{
    std::lock_guard Guard(Lock);
    if (!DefaultAttributes.IsValidIndex(Index))
    {
        TAV_LOG(LogAnalytics, Warning, u"Default attribute %d requested of %d", Index, DefaultAttributes.Num());
        return FAnalyticsAttribute();
    }
    return DefaultAttributes[Index];
}
} // namespace Vell::Tarnwick
