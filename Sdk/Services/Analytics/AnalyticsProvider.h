/// \file FAnalyticsProviderInterface, what an analytics back end offers its owner: sessions, identity, events (with
/// the typed recorders built on RecordEvent), default attributes, endpoints and uploading.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AnalyticsAttribute.h"

namespace Vell::Tarnwick
{
using FAnalyticsAttributes = TArray<FAnalyticsAttribute>;
// Header name to value; names compare without regard to ASCII case.
using FAnalyticsHeaderMap = THashMap<FWideString, FWideString>;
using FEventRecordedListener = TCallable<void(const FWideString&, const FAnalyticsAttributes&)>;
using FEventFilter = TCallable<bool(const FWideString&, const FAnalyticsAttributes&)>;

struct FEtAnalyticsConfig;

// Held by TSharedPointer; driven from the game thread. The typed recorders build their attributes (the caller's
// first) and record through RecordEvent.
class FAnalyticsProviderInterface
{
public:
    // A fresh braced GUID as the session id.
    virtual bool StartSession(const FAnalyticsAttributes& Attributes);
    virtual void EndSession() = 0;
    virtual FWideString GetSessionId() const = 0;
    virtual bool ForceSessionId(const FWideString& SessionId) = 0;
    virtual void FlushEvents() = 0;
    virtual void SetUserId(const FWideString& UserId) = 0;
    virtual FWideString GetUserId() const = 0;
    virtual void RecordBuildInfoEvent(const FWideString& BuildInfo);
    virtual void RecordGenderEvent(const FWideString& Gender);
    virtual void RecordLocationEvent(const FWideString& Location);
    virtual void RecordAgeEvent(int32 Age);
    virtual void RecordEvent(const FWideString& EventName, const FAnalyticsAttributes& Attributes);
    virtual void RecordItemPurchaseEvent(const FWideString& ItemId, int32 ItemQuantity,
                                         const FAnalyticsAttributes& Attributes);
    virtual void RecordItemPurchaseEvent(const FWideString& ItemId, const FWideString& Currency, int32 PerItemCost,
                                         int32 ItemQuantity);
    virtual void RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType, int32 GameCurrencyAmount);
    virtual void RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType, int32 GameCurrencyAmount,
                                             const FAnalyticsAttributes& Attributes);
    virtual void RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType, int32 GameCurrencyAmount,
                                             const FWideString& RealCurrencyType, float RealMoneyCost,
                                             const FWideString& PaymentProvider);
    virtual void RecordCurrencyGivenEvent(const FWideString& GameCurrencyType, int32 GameCurrencyAmount,
                                          const FAnalyticsAttributes& Attributes);
    virtual void RecordCurrencyGivenEvent(const FWideString& GameCurrencyType, int32 GameCurrencyAmount);
    virtual void RecordGameErrorEvent(const FWideString& Error);
    virtual void RecordGameErrorEvent(const FWideString& Error, const FAnalyticsAttributes& Attributes);
    virtual void RecordProgressionEvent(const FWideString& ProgressType, const FWideString& Hierarchy,
                                        const FAnalyticsAttributes& Attributes);
    virtual void RecordProgressionEvent(const FWideString& ProgressType, const FWideString& Hierarchy);
    // "ProgressHierarchy" is the list joined with "." (an empty element adds nothing, its dots stay).
    virtual void RecordProgressionEvent(const FWideString& ProgressType, const TArray<FWideString>& Hierarchy,
                                        const FAnalyticsAttributes& Attributes);
    virtual ~FAnalyticsProviderInterface() = default;
    virtual bool StartSession(FWideString&& SessionId, const FAnalyticsAttributes& Attributes) = 0;
    virtual void RecordEvent(FWideString&& EventName, const FAnalyticsAttributes& Attributes) = 0;
    virtual void UpdateAppId(const FWideString& AppId) = 0;
    virtual void UpdateAppVersion(const FWideString& AppVersion) = 0;
    virtual void UpdateExtraHeaders(const FAnalyticsHeaderMap& Headers) = 0;
    virtual const FAnalyticsHeaderMap& GetExtraHeaders() const = 0;
    virtual bool ShouldRecordEvent(const FWideString& EventName, const FAnalyticsAttributes& Attributes) const = 0;
    virtual void ReplaceDefaultAttributes(FAnalyticsAttributes&& Attributes) = 0;
    virtual FAnalyticsAttributes CopyDefaultAttributes() const = 0;
    virtual int32 CountDefaultAttributes() const = 0;
    virtual FAnalyticsAttribute GetDefaultAttributeAt(int32 Index) const = 0;
    virtual void UpdateServerEndpoints(const FWideString& ApiServer, const TArray<FWideString>& AlternativeServers) = 0;
    virtual void AddEventRecordedListener(FEventRecordedListener&& Listener) = 0;
    virtual void WaitForUploads(float TimeoutSeconds) = 0;
    virtual const FEtAnalyticsConfig& GetConfig() const = 0;
    virtual void SetEventFilter(FEventFilter&& Filter) = 0;
    virtual void SetNetworkEnabled(bool bEnabled) = 0;

protected:
    FAnalyticsProviderInterface() = default;
};

// An engine module that makes analytics providers from the settings a getter answers.
class FAnalyticsProviderModule : public FModuleInterface
{
public:
    // Takes (key, required) and answers the key's value text (empty when absent).
    using FConfigGetter = TSingleDelegate<FWideString(const FWideString&, bool)>;

    // Null, with a Warning, when the settings do not make a provider.
    virtual TSharedPointer<FAnalyticsProviderInterface> CreateAnalyticsProvider(const FConfigGetter& Getter) const = 0;
};
} // namespace Vell::Tarnwick
