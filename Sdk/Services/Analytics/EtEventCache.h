/// \file FLockedEventCache: analytics events kept as one complete UTF-8 JSON document ({"Events":[...]}) with a
/// first-in first-out queue of closed payloads, and the JSON text writers it uses.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AnalyticsAttribute.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick
{
// One event of the current payload: when it was added, where its 13-character age text sits and how many bytes
// it added (its comma included).
struct FCachedEventInfo
{
    TAV_BITWISE_RELOCATABLE;

    FWideString EventName;
    FCalendarTime Time;
    int32 DateOffsetPosition = 0;
    int32 ByteSize = 0;
};

// Any thread may call any operation: each holds the cache's re-entrant lock for its whole duration, and an owner
// may hold GetLock() across several calls. The payload is serialised as events arrive; closing it only patches the
// ages in place. There are no error results: an event larger than the limit still gets a payload of its own.
class FLockedEventCache
{
public:
    static constexpr int32 DefaultMaximumPayloadSize = 102400;

    // A negative maximum takes "MaximumPayloadSize" of section "AnalyticsProviderETEventCache", else 102400; a
    // negative initial capacity equals the maximum.
    explicit FLockedEventCache(int32 InMaximumPayloadSize = -1, int32 InInitialPayloadCapacity = -1);
    FLockedEventCache(const FLockedEventCache&) = delete;
    FLockedEventCache& operator=(const FLockedEventCache&) = delete;

    // Appends one event, first closing the current payload when the event may not fit.
    void AddToCache(FWideString&& EventName, const TArray<FAnalyticsAttribute>& Attributes);
    // Closes the current payload when it holds events: every age is written and the payload queued.
    void QueuePayloadForFlush();
    // The oldest closed payload (closing the current one first when none is queued); empty when there is nothing.
    TArray<uint8> PopQueuedPayload();
    bool HasPendingEvents() const;
    int32 GetQueuedPayloadCount() const;
    // The counts without the lock, for a tick's idle check; another thread's change shows a moment later.
    int32 GetQueuedPayloadCountUnlocked() const { return QueuedCount.load(std::memory_order_acquire); }
    bool HasPendingEventsUnlocked() const { return PendingCount.load(std::memory_order_acquire) != 0; }

    // Written into every event added from now on; events already cached keep theirs.
    void ReplaceDefaultAttributes(TArray<FAnalyticsAttribute>&& Attributes);
    TArray<FAnalyticsAttribute> CopyDefaultAttributes() const;
    int32 CountDefaultAttributes() const;
    // An empty attribute, with a Warning, for an index out of range.
    FAnalyticsAttribute GetDefaultAttributeAt(int32 Index) const;

    std::recursive_mutex& GetLock() const { return Lock; }
    int32 GetMaximumPayloadSize() const { return MaximumPayloadSize; }
    int32 GetInitialPayloadCapacity() const { return InitialPayloadCapacity; }

    // Views for tests; call under GetLock() when other threads add events.
    const TArray<uint8>& GetPayload() const { return Payload; }
    const TArray<FCachedEventInfo>& GetEvents() const { return Events; }

    // The estimate of what a list of attributes adds: name and value lengths plus 4 each, 2 more when quoted.
    static int32 EstimateAttributesSize(const TArray<FAnalyticsAttribute>& Attributes);
    // Text as a JSON string literal in UTF-8: the five short escapes, other units below 0x20 as "\u%04x", the
    // quote and backslash escaped, nothing else (neither '/' nor non-ASCII text).
    static void AppendJsonString(TArray<uint8>& Out, const char16_t* Units, int32 Count);
    // Text as UTF-8: surrogate pairs as one sequence; an unpaired surrogate, U+FFFE and U+FFFF as '?'.
    static void AppendUtf8(TArray<uint8>& Out, const char16_t* Units, int32 Count);
    // The 13 characters "+HH:MM:SS.mmm" of an age in 100 ns ticks, clamped to 0 and 23:59:59.000.
    static void FormatDateOffset(int64 Ticks, char Out[13]);

private:
    void ResetPayload(int32 Capacity);
    // ',' name ':' value, the value raw for numbers and quoted otherwise.
    static void AppendAttribute(TArray<uint8>& Out, const FAnalyticsAttribute& Attribute);

    int32 MaximumPayloadSize;
    int32 InitialPayloadCapacity;
    TArray<FCachedEventInfo> Events;
    TArray<uint8> Payload;
    TArray<FAnalyticsAttribute> DefaultAttributes;
    TArray<uint8> DefaultAttributesJson;
    TArray<TArray<uint8>> QueuedPayloads;
    // Called under the lock after every change of Events or QueuedPayloads.
    void PublishCounts();

    // QueuedPayloads.Num() and that plus Events.Num(), written under the lock.
    std::atomic<int32> QueuedCount{0};
    std::atomic<int32> PendingCount{0};
    mutable std::recursive_mutex Lock;
};
} // namespace Vell::Tarnwick
