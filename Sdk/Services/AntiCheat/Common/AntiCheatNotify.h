/// \file The anti-cheat components' AddNotify step: the version and function checks and the listener that hands the
/// game its own client data in the info record.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/SdkComponent.h"

namespace Vell::Tarnwick
{
template <typename InfoType> struct TAntiCheatCallbackInfoOf;
template <typename InfoType> struct TAntiCheatCallbackInfoOf<void (*)(const InfoType*)>
{
    using Type = InfoType;
};

// Version 1 and a function, else 0 after the line of the failed check (Prefix is the component's "[Name] ");
// otherwise the new listener's id, logged as bound under BoundName. Game thread. Every info record the list is
// broadcast with begins with the ClientData pointer, which the listener replaces with the game's.
template <typename CallbackType>
uint64 BindAntiCheatListener(TPlatformListenerList<void(const void*)>& List, int32 ApiVersion, const char16_t* Prefix,
                             const char16_t* ApiName, const char16_t* BoundName, void* ClientData,
                             CallbackType NotificationFn)
{
    if (CheckApiVersion(ApiName, ApiVersion, 1, 1, LogTAVAntiCheat) != TAV_Success)
        return 0;
    if (!NotificationFn)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"%sInvalid parameter in %s: NotificationFn must not be null", Prefix, ApiName);
        return 0;
    }
    using FInfo = typename TAntiCheatCallbackInfoOf<CallbackType>::Type;
    const uint64 Id = List.Add(
        [ClientData, NotificationFn](const void* Info)
        {
            FInfo Copy = *static_cast<const FInfo*>(Info);
            Copy.ClientData = ClientData;
            NotificationFn(&Copy);
        });
    TAV_LOG(LogTAVAntiCheat, Log, u"%s%s bound with NotificationId=[%llu]", Prefix, BoundName, (unsigned long long)Id);
    return Id;
}
} // namespace Vell::Tarnwick
