/// \file The RTCData interface of the RTC client: the checks of the game's calls, the lookup of the local user's
/// room, and the hand-over to the room's data channel.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/GameCalls.h"
#include "tav_rtcdata.h"

namespace Vell::Tarnwick
{
class FRTCClient;
class FRTCPlatform;
class FRTCData;

// Game thread, but for SendData (any thread). The game's handle lives as long as this object.
class FRTCDataClient
{
public:
    explicit FRTCDataClient(TWeakPointer<FRTCClient> InOwner) : Owner(std::move(InOwner)) {}
    ~FRTCDataClient();
    FRTCDataClient(const FRTCDataClient&) = delete;
    FRTCDataClient& operator=(const FRTCDataClient&) = delete;

    bool Init(const TSharedPointer<FRTCPlatform>& InPlatform);
    void Shutdown();
    void Tick(float DeltaSeconds);

    uint64 AddNotifyDataReceived(const TAV_RTCData_AddNotifyDataReceivedOptions* Options, void* ClientData,
                                 TGameFunction<TAV_RTCData_OnDataReceivedCallback> Callback);
    void RemoveNotifyDataReceived(uint64 NotificationId);
    TAV_EResult SendData(const TAV_RTCData_SendDataOptions* Options);
    void UpdateSending(const TAV_RTCData_UpdateSendingOptions* Options, void* ClientData,
                       TGameFunction<TAV_RTCData_OnUpdateSendingCallback> Callback);
    void UpdateReceiving(const TAV_RTCData_UpdateReceivingOptions* Options, void* ClientData,
                         TGameFunction<TAV_RTCData_OnUpdateReceivingCallback> Callback);

    // The game's handle, made by Init.
    TAV_HRTCData GetHandle() const { return Handle; }

#if TAV_TEST_SEAMS
    bool IsInitializedForTesting() const
    {
        return bInitialized;
    }
    bool IsShutDownForTesting() const
    {
        return bShutDown;
    }
    int32 GetTicksForTesting() const
    {
        return Ticks;
    }
#endif

private:
    // The room's data channel, under the two tables' reader locks one at a time; null when any is missing.
    TSharedPointer<FRTCData> FindData(TAV_ProductUserId User, const char* RoomName) const;

    TWeakPointer<FRTCClient> Owner;
    TWeakPointer<FRTCPlatform> Platform;
    TAV_HRTCData Handle = nullptr;
    int32 Ticks = 0;
    bool bInitialized = false;
    bool bShutDown = false;
};
} // namespace Vell::Tarnwick
