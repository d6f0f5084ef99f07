/// \file The least stand-in for the RTC local user, as the RTC client's registry makes and ticks it: a product user
/// with its own copy of the client's settings. The local-user issue replaces it behind the same names.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Client/RTCSettings.h"

#include <cstdint>

namespace Vell::Tarnwick
{
class FRTCPlatform;

// Game thread only.
class FRTCLocalUser
{
public:
    FRTCLocalUser(TSharedPointer<FRTCPlatform> InPlatform, FProductUserId InUser, uintptr_t InSessionKey,
                  const FRTCSettings& ClientSettings)
        : Platform(std::move(InPlatform)), User(InUser), SessionKey(InSessionKey),
          Settings(ClientSettings.MakeRoomCopy())
    {
    }

    void Tick() { ++Ticks; }
    FProductUserId GetUserId() const { return User; }
    uintptr_t GetSessionKey() const { return SessionKey; }
    FRTCSettings& GetSettings() { return Settings; }
    int32 GetTicksForTesting() const { return Ticks; }

private:
    TSharedPointer<FRTCPlatform> Platform;
    FProductUserId User;
    uintptr_t SessionKey;
    FRTCSettings Settings;
    int32 Ticks = 0;
};
} // namespace Vell::Tarnwick
