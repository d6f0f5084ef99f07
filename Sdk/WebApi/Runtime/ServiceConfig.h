/// \file FServiceConfig: one backend service's shared base-URL record.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

class FHttpComponentInterface;

// One per configuration name, owned by the SDK configuration client; HTTP components hold it weakly, so a URL
// changed in place reaches every later request of the service. Game thread only.
struct FServiceConfig
{
    // The component that first asked for the record: its retry settings are the ones this record's reads update.
    TSharedPointer<FHttpComponentInterface> Owner;
    FWideString BaseUrl;
    FWideString RedirectUrl;
};
