/// \file The storage transfer-result events and the storage usage counts.
#include "Sdk/Services/Storage/StorageMetrics.h"

#include "Core/Text/ValueText.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"

namespace Vell::Tarnwick
{
using Vell::Tarnwick::FAnalyticsClient;

namespace
{
// Turns a finished storage transfer or one API call into analytics. A transfer result passes
// through a writer that fills the attribute list, and RecordTransferResults sends it once the
// platform, the client, the development phase and the event name all allow it. Usage calls go
// straight to the component's own counters. The overloads that take a weak platform pin it and
// forward to the strong ones, so a platform that is gone records nothing.
FAnalyticsAttribute NumberAttribute(const char16_t* Name, FWideString&& Value)
{
    FAnalyticsAttribute Attribute(FWideString(Name), std::move(Value));
    Attribute.Kind = FAnalyticsAttribute::KindNumber;
    return Attribute;
}

// An unset measurement is sent as 0, so the attribute list keeps its length and order; the event
// cannot tell "not measured" from a true zero.
float ValueOrZero(const TOptionalValue<float>& Value)
{
    return Value.IsSet() ? Value.GetValue() : 0.0f;
}

// Adds the five attributes both events share. They are the whole title storage event, declared
// with 5; the player data event adds one more and is declared with 6. A new attribute here changes
// both counts.
void WriteCommon(const FStorageTransferResult& Result, TArray<FAnalyticsAttribute>& Out)
{
    Out.Add(NumberAttribute(u"TransferStatus", FWideString::Sprintf(u"%d", Result.Status)));
    Out.Add(NumberAttribute(u"TransferDurationSeconds", FloatToNumberText(ValueOrZero(Result.DurationSeconds))));
    Out.Add(NumberAttribute(u"AverageSpeedKBytesPerSecond",
                            FloatToNumberText(ValueOrZero(Result.AverageSpeedKBytesPerSecond))));
    // The cast gives "%lld" the exact type it expects, whatever type int64 is on the platform.
    const long long Total = Result.TotalSizeBytes.IsSet() ? (long long)Result.TotalSizeBytes.GetValue() : 0;
    Out.Add(NumberAttribute(u"TransferTotalSizeBytes", FWideString::Sprintf(u"%lld", Total)));
    Out.Add(NumberAttribute(u"TransferLatencySeconds", FloatToNumberText(ValueOrZero(Result.LatencySeconds))));
}

// EventType selects the event object and Write fills its attributes. Every gate comes before the
// list is built, so a suppressed event costs no formatting.
template <typename EventType, typename WriteType>
void RecordTransferResults(const TSharedPointer<FVaveRazidPlatform>& Platform, const FStorageTransferResult& Result,
                           WriteType Write)
{
    if (!Platform)
        return;
    const TSharedPointer<FAnalyticsClient> Client = Platform->GetComponent<FAnalyticsClient>();
    if (!Client || !Client->IsDevPhaseEnabled(2))
        return;
    const TSharedPointer<EventType> Event = GetComponent<EventType>(Platform);
    if (!Event)
        return;
    FWideString Name = Event->GetEventName();
    // Suppression goes by the event's name, so one storage event can be switched off while the
    // other is still sent.
    if (!Client->IsEventEnabled(Name))
        return;
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(Event->GetAttributeCount());
    Write(Result, Attributes);
    Event->AppendCommonAttributes(Attributes);
    Client->RecordEvent(Name, std::move(Attributes), Event->GetRecordFlag(), 0);
}
} // namespace

const char16_t* GetStorageComponentName(EStorageComponent Component)
{
    return Component == EStorageComponent::TitleStorage ? u"TitleStorageClient" : u"PlayerDataStorageClient";
}

void WritePlayerDataStorageTransferResults(const FStorageTransferResult& Result, TArray<FAnalyticsAttribute>& Out)
{
    WriteCommon(Result, Out);
    // The number kind is what keeps true and false unquoted here, although they are words.
    Out.Add(NumberAttribute(u"TransferIsDownload", FWideString(Result.bIsDownload ? u"true" : u"false")));
}

void WriteTitleStorageTransferResults(const FStorageTransferResult& Result, TArray<FAnalyticsAttribute>& Out)
{
    WriteCommon(Result, Out);
}

void RecordPlayerDataStorageTransferResults(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                            const FStorageTransferResult& Result)
{
    RecordTransferResults<FPlayerDataStorageTransferResultsEvent>(Platform, Result,
                                                                  &WritePlayerDataStorageTransferResults);
}

void RecordPlayerDataStorageTransferResults(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                            const FStorageTransferResult& Result)
{
    // Pinned keeps the platform alive until the record is made.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordPlayerDataStorageTransferResults(Pinned, Result);
}

void RecordTitleStorageTransferResults(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                       const FStorageTransferResult& Result)
{
    RecordTransferResults<FTitleStorageTransferResultsEvent>(Platform, Result, &WriteTitleStorageTransferResults);
}

void RecordStorageUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                        const char16_t* ApiName, EUsageOutcome Outcome)
{
    FWideString Name(GetStorageComponentName(Component));
    // Each component has its own counter type, so the same ApiName called on both is counted
    // apart.
    if (Component == EStorageComponent::TitleStorage)
        RecordApiUsage<FTitleStorageUsageMetrics>(Platform, std::move(Name), FWideString(ApiName), Outcome);
    else
        RecordApiUsage<FPlayerDataStorageUsageMetrics>(Platform, std::move(Name), FWideString(ApiName), Outcome);
}

void RecordStorageUsage(const TWeakPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                        const char16_t* ApiName, EUsageOutcome Outcome)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordStorageUsage(Pinned, Component, ApiName, Outcome);
}

void RecordStorageUsageResult(const TSharedPointer<FVaveRazidPlatform>& Platform, EStorageComponent Component,
                              const char16_t* ApiName, TAV_EResult Result)
{
    // Some result codes map to no outcome; those calls leave the counters untouched.
    const EApiUsageOutcome Outcome = ResultCodeToUsageOutcome(Result);
    if (Outcome != EApiUsageOutcome::NotRecorded)
        RecordStorageUsage(Platform, Component, ApiName, Outcome);
}
} // namespace Vell::Tarnwick
