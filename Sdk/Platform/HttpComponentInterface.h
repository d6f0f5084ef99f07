/// \file FHttpComponentInterface: what the platform's service registry and the SDK configuration ask of a
/// component's backend part. The web-API runtime implements it (FHttpCompomentCommon).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpRetryRequest.h"

struct FServiceConfig;

// What the platform's service registry and the SDK configuration client ask of a component. Game thread only.
class FHttpComponentInterface
{
public:
    virtual ~FHttpComponentInterface() = default;
    virtual const TArray<FWideString>& GetServiceNames() const = 0;
    virtual void AddService(const FWideString& ServiceName, const FWideString& ConfigName) = 0;
    // Empty (after a Warning) for a name the component does not offer.
    virtual const FWideString& GetServiceConfigName(const FWideString& ServiceName) const = 0;
    // Empty (after a Warning) when the name has no live record.
    virtual FWideString GetBaseURL(const FWideString& ServiceName, const FWideString& OperationName) const = 0;
    virtual const FHttpRetrySettings& GetHttpSettings(const FWideString& OperationName) const = 0;
    virtual void SetHttpSettings(const FHttpRetrySettings& Settings) = 0;
    virtual bool CheckRateLimit(const FWideString& OperationName, bool bConsume) const = 0;
    virtual void SetServiceConfiguration(const FWideString& ServiceName, TSharedPointer<FServiceConfig> Config) = 0;
    // The name of the component that owns this part (its FSdkComponent::GetName).
    virtual FWideString GetOwnerComponentName() const = 0;
};
