/// \file Stand-in for the SDK configuration client until the web-API runtime lands: the stub component plus the
/// answers the rate limiter and the task manager ask of it.
#pragma once

#include "Sdk/Platform/StubComponent.h"
#include "Sdk/Platform/Tasks/TaskCredentialsStandIn.h"
#include "Sdk/WebApi/HttpComponentCommonStandIn.h"

namespace Vell::Tarnwick
{
// The component "SDKConfigClient". Fetches nothing: no product configuration ever arrives unless a test says so.
// Game thread only.
class FSDKConfigClient final : public FStubComponent, public FHttpCompomentCommon, public FSdkConfigReadinessStandIn
{
public:
    FSDKConfigClient() : FStubComponent(EStubComponent::SdkConfig) {}

    // Whether the remote product configuration has been fetched and merged.
    bool IsProductConfigLoaded() const { return bProductConfigLoaded; }
    void SetProductConfigLoadedForTesting(bool bLoaded) { bProductConfigLoaded = bLoaded; }

private:
    bool bProductConfigLoaded = false;
};
} // namespace Vell::Tarnwick
