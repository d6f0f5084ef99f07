/// \file FVaveRazidPlatform, the platform object, as far as the analytics component lookup needs it so far.
#pragma once

#include "Core/Containers/SharedPointer.h"

namespace Vell::Tarnwick
{
class FAnalyticsClient;
}

// Held through shared pointers: the game's platform handle is one; components and tasks hold it weakly.
// Stand-in until the platform core lands: it only hands out the analytics client that start-up gave it.
class FVaveRazidPlatform
{
public:
    virtual ~FVaveRazidPlatform();

    // A new reference to the analytics client, the first component that start-up creates; empty before that.
    virtual TSharedPointer<Vell::Tarnwick::FAnalyticsClient> GetAnalyticsClient() const;

    // Start-up's step that creates the analytics client.
    void SetAnalyticsClient(TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Client);

private:
    TSharedPointer<Vell::Tarnwick::FAnalyticsClient> AnalyticsClient;
};
