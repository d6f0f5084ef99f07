/// \file What the anti-cheat server asks of its gameplay-data store: the session, the players and the backend
/// session ids. This form does nothing; the gameplay-data store fills it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"

namespace Vell::Tarnwick
{
class FAntiCheatGameplayData
{
public:
    TAV_SDK_HEAP_OBJECT

    virtual ~FAntiCheatGameplayData() = default;
    // Mode 1 without gameplay data, 2 with it.
    virtual void BeginSession(int32 Mode, const char* ServerName)
    {
        (void)Mode;
        (void)ServerName;
    }
    virtual void EndSession() {}
    // Whether a session with gameplay data runs (players are then kept).
    virtual bool HasGameplayData() const { return false; }
    virtual bool AddPlayer(void* ClientHandle, const char* AccountId, const FWideString& UserId, int32 ClientType,
                           int32 ClientPlatform)
    {
        (void)ClientHandle, (void)AccountId, (void)UserId, (void)ClientType, (void)ClientPlatform;
        return false;
    }
    virtual bool RemovePlayer(void* ClientHandle)
    {
        (void)ClientHandle;
        return false;
    }
    // Stores the details in the player's record; false when there is none.
    virtual bool SetPlayerDetails(void* ClientHandle, int32 ClientDetailFlags, int32 ClientInputKind)
    {
        (void)ClientHandle, (void)ClientDetailFlags, (void)ClientInputKind;
        return false;
    }
    virtual void SetPlayerBackendSessionId(void* ClientHandle, const FWideString& SessionId)
    {
        (void)ClientHandle;
        (void)SessionId;
    }
};
} // namespace Vell::Tarnwick
