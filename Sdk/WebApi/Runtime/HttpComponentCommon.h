/// \file FHttpCompomentCommon: a component's backend services, their configuration
/// names and base-URL records, its retry policy and its rate-limit check.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Sdk/Platform/HttpComponentInterface.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/ServiceConfig.h"

// The base of every component that calls the backend. Service and configuration names are fixed by the
// constructor; the records are owned by the SDK configuration client and held here weakly.
class FHttpCompomentCommon : public FHttpComponentInterface, public virtual FSdkComponent
{
public:
    // The primary service, whose configuration name is its own name.
    explicit FHttpCompomentCommon(const FWideString& PrimaryServiceName);

    const TArray<FWideString>& GetServiceNames() const override { return ServiceNames; }
    void AddService(const FWideString& ServiceName, const FWideString& ConfigName) override;
    const FWideString& GetServiceConfigName(const FWideString& ServiceName) const override;
    FWideString GetBaseURL(const FWideString& ServiceName, const FWideString& OperationName) const override;
    const FHttpRetrySettings& GetHttpSettings(const FWideString& OperationName) const override;
    void SetHttpSettings(const FHttpRetrySettings& Settings) override;
    bool CheckRateLimit(const FWideString& OperationName, bool bConsume) const override;
    void SetServiceConfiguration(const FWideString& ServiceName, TSharedPointer<FServiceConfig> Config) override;
    FWideString GetOwnerComponentName() const override { return GetName(); }

protected:
    // A component whose services are not built yet offers none (the stubs).
    FHttpCompomentCommon() = default;
    // Stored by the component's Init.
    void SetHttpPlatform(const TSharedPointer<FVaveRazidPlatform>& InPlatform) { HttpPlatform = InPlatform; }

    TArray<FWideString> ServiceNames;
    THashMap<FWideString, FWideString> ServiceConfigNames;
    FHttpRetrySettings HttpSettings;
    TWeakPointer<FVaveRazidPlatform> HttpPlatform;
    THashMap<FWideString, TWeakPointer<FServiceConfig>> ServiceConfigurations;
};
