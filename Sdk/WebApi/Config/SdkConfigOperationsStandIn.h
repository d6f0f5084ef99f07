/// \file Stand-in for the catalogue's two "SDKConfig" operations until the catalogue lands: the builders with the
/// catalogue's signature, bound through the shared completion binding.
#pragma once

#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/WebApi/Config/SdkConfigModel.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"

struct FSDKConfigGetPlatformConfigRoute
{
    using ModelType = FSDKConfigModel;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"GetPlatformConfigRoute";
    static bool ReadModel(const TArray<uint8>& Body, FSDKConfigModel& Out);
};
struct FSDKConfigGetProductConfigRoute
{
    using ModelType = FSDKConfigModel;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"GetProductConfigRoute";
    static bool ReadModel(const TArray<uint8>& Body, FSDKConfigModel& Out);
};

namespace SDKConfigOperations
{
// GET "/v1/default?platformId=..." on the service's base URL; empty when no request can be made.
FHttpRequestPtr GetPlatformConfigRoute(const TSharedPointer<FVaveRazidPlatform>& Platform, const FWideString& PlatformId,
                                       TWebOperationCompletion<FSDKConfigModel>&& Completion,
                                       FWebOperationProgress&& Progress);
// GET "/v1/product/{productId}?platformId=...&deploymentId=..." with "If-None-Match".
FHttpRequestPtr GetProductConfigRoute(const TSharedPointer<FVaveRazidPlatform>& Platform, const FWideString& ProductId,
                                      const FWideString& PlatformId, const FWideString& DeploymentId,
                                      const FWideString& IfNoneMatch,
                                      TWebOperationCompletion<FSDKConfigModel>&& Completion,
                                      FWebOperationProgress&& Progress);
} // namespace SDKConfigOperations
