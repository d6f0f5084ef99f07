/// \file FStatusListeners: the application- and network-status listeners an analytics component keeps with its
/// platform.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
// Each listener holds its component weakly and does nothing once it is gone. Game thread.
struct FStatusListeners
{
    uint64 Application = 0;
    uint64 Network = 0;

    // Registers both; each change is handed to the component's handler with the new status.
    template <typename T>
    void Add(FVaveRazidPlatform& Platform, const TWeakPointer<T>& Weak, void (*OnApplication)(T&, int32),
             void (*OnNetwork)(T&, int32))
    {
        Application = Platform.AddApplicationStatusListener(
            [Weak, OnApplication](int32, int32 Current, double)
            {
                if (const TSharedPointer<T> Self = Weak.Pin())
                    OnApplication(*Self, Current);
            });
        Network = Platform.AddNetworkStatusListener(
            [Weak, OnNetwork](int32, int32 Current)
            {
                if (const TSharedPointer<T> Self = Weak.Pin())
                    OnNetwork(*Self, Current);
            });
    }

    // Removes what is registered (both handles end as 0), while the platform lives.
    void Remove(const TWeakPointer<FVaveRazidPlatform>& Platform)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            if (Application)
                Pinned->RemoveApplicationStatusListener(Application);
            if (Network)
                Pinned->RemoveNetworkStatusListener(Network);
        }
        Application = 0;
        Network = 0;
    }
};
} // namespace Vell::Tarnwick
