/// \file Stand-ins for the HTTP retry manager and the request interface until the HTTP framework lands.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Base/CoreTypes.h"

// A request of the transport. Nothing can be made of it yet: the platform's request operations give none.
class FHttpRequestInterface
{
public:
    virtual ~FHttpRequestInterface() = default;
};

// Retries failed requests by policy. Game thread only; Update runs once per platform tick while online.
class FHttpRetryManager
{
public:
    FHttpRetryManager(TOptionalValue<uint32> InDefaultRetryLimit, TOptionalValue<double> InDefaultTimeout)
        : DefaultRetryLimit(InDefaultRetryLimit), DefaultTimeout(InDefaultTimeout)
    {
    }
    // Nothing waits for a retry yet; counts the calls.
    void Update() { ++Updates; }

    TOptionalValue<uint32> DefaultRetryLimit;
    TOptionalValue<double> DefaultTimeout;
    uint64 Updates = 0;
};
