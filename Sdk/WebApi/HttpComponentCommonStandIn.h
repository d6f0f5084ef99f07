/// \file Stand-in for the HTTP part of components until the web-API runtime lands: only what the platform's service
/// registry asks of it.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/SdkComponent.h"

// The HTTP part of a component that calls backend services. Game thread only.
class FHttpCompomentCommon : public virtual FSdkComponent
{
public:
    // The component's service names, in the order they were added.
    virtual TArray<FWideString> GetServiceNames() const { return {}; }
    // The base URL of a named service; empty for a name the component does not offer.
    virtual FWideString GetBaseURL(const FWideString& ServiceName) const
    {
        (void)ServiceName;
        return {};
    }
};
