/// \file The two "SDKConfig" operations' builders.
#include "Sdk/WebApi/Config/SdkConfigOperationsStandIn.h"

#include "Net/Http/UrlCodec.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"

bool FSDKConfigGetPlatformConfigRoute::ReadModel(const TArray<uint8>& Body, FSDKConfigModel& Out)
{
    return TryReadResponseBody(Body, Out, &TryReadSDKConfigModel);
}

bool FSDKConfigGetProductConfigRoute::ReadModel(const TArray<uint8>& Body, FSDKConfigModel& Out)
{
    return TryReadResponseBody(Body, Out, &TryReadSDKConfigModel);
}

namespace
{
template <typename OperationType>
FHttpRequestPtr BuildGet(const TSharedPointer<FVaveRazidPlatform>& Platform, const FWideString& PathAndQuery,
                         TWebOperationCompletion<FSDKConfigModel>&& Completion, FWebOperationProgress&& Progress)
{
    if (!Platform)
    {
        return {};
    }
    FHttpRequestPtr Request = Platform->CreateRetryHttpRequest(OperationType::ServiceName, OperationType::OperationName);
    if (!Request)
    {
        return {};
    }
    Request->SetURL(Platform->GetBaseURL(OperationType::ServiceName, OperationType::OperationName) + PathAndQuery);
    Request->SetVerb(u"GET");
    Request->SetHeader(u"Accept", u"application/json");
    BindWebOperation<OperationType>(Request, Platform, std::move(Completion), std::move(Progress));
    return Request;
}
} // namespace

FHttpRequestPtr SDKConfigOperations::GetPlatformConfigRoute(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                            const FWideString& PlatformId,
                                                            TWebOperationCompletion<FSDKConfigModel>&& Completion,
                                                            FWebOperationProgress&& Progress)
{
    return BuildGet<FSDKConfigGetPlatformConfigRoute>(
        Platform, FWideString(u"/v1/default?platformId=") + FUrlCodec::Encode(PlatformId), std::move(Completion),
        std::move(Progress));
}

FHttpRequestPtr SDKConfigOperations::GetProductConfigRoute(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                           const FWideString& ProductId, const FWideString& PlatformId,
                                                           const FWideString& DeploymentId,
                                                           const FWideString& IfNoneMatch,
                                                           TWebOperationCompletion<FSDKConfigModel>&& Completion,
                                                           FWebOperationProgress&& Progress)
{
    const FWideString Path = FWideString(u"/v1/product/") + FUrlCodec::Encode(ProductId) + u"?platformId=" +
                             FUrlCodec::Encode(PlatformId) + u"&deploymentId=" + FUrlCodec::Encode(DeploymentId);
    FHttpRequestPtr Request = BuildGet<FSDKConfigGetProductConfigRoute>(Platform, Path, std::move(Completion),
                                                                        std::move(Progress));
    if (Request)
    {
        Request->SetHeader(u"If-None-Match", IfNoneMatch);
    }
    return Request;
}
