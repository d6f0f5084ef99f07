/// \file The operations behind the Metrics handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Analytics/MetricsClient.h"
#include "tav_metrics.h"

namespace TavExports
{
// The Metrics handle is a live handle of the Metrics component.
class FMetricsInterface
{
public:
    explicit FMetricsInterface(Vell::Tarnwick::FMetricsClient& InClient) : Client(InClient) {}

    TAV_EResult BeginPlayerSession(const TAV_Metrics_BeginPlayerSessionOptions* Options)
    {
        return Client.BeginPlayerSession(Options);
    }
    TAV_EResult EndPlayerSession(const TAV_Metrics_EndPlayerSessionOptions* Options)
    {
        return Client.EndPlayerSession(Options);
    }

private:
    Vell::Tarnwick::FMetricsClient& Client;
};

using MetricsObject = Vell::Tarnwick::FMetricsClient;
inline FMetricsInterface MetricsInterface(MetricsObject& Object)
{
    return FMetricsInterface(Object);
}
} // namespace TavExports
