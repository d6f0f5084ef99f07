/// \file The anti-cheat components' call frame (their own outcome of a result) and their AddNotify step: the
/// version and function checks and the listener that hands the game its own client data in the info record.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/SdkComponent.h"

#include <utility>

namespace Vell::Tarnwick
{
// One anti-cheat export answered by its return value, counted under its component. Its result counts success,
// invalid usage for invalid parameters, and failure for any other code.
class FAntiCheatCall : public TUsageCall<>
{
public:
    FAntiCheatCall(TWeakPointer<FVaveRazidPlatform> InPlatform, const char16_t* InUsageComponent,
                   const char16_t* InApiName)
        : TUsageCall<>(std::move(InPlatform), InUsageComponent, InApiName)
    {
    }

    bool CheckVersion(int32 Version, int32 MinVersion, int32 MaxVersion) const
    {
        return TUsageCall<>::CheckVersion(Version, MinVersion, MaxVersion, LogTAVAntiCheat);
    }
    // Counts the call as Outcome and returns Code.
    TAV_EResult Refuse(TAV_EResult Code, EUsageOutcome Outcome = EUsageOutcome::InvalidUsage) const
    {
        Record(Outcome);
        return Code;
    }
    // Counts the call by its result and returns it.
    TAV_EResult Result(TAV_EResult Code) const
    {
        Record(Code == TAV_Success             ? EUsageOutcome::Success
               : Code == TAV_InvalidParameters ? EUsageOutcome::InvalidUsage
                                               : EUsageOutcome::Failure);
        return Code;
    }
    // Counts the call by the code-to-outcome rule the other components share and returns it.
    TAV_EResult CommonResult(TAV_EResult Code) const
    {
        RecordResult(Code);
        return Code;
    }
};

template <typename InfoType> struct TAntiCheatCallbackInfoOf;
template <typename InfoType> struct TAntiCheatCallbackInfoOf<TGameFunction<void (*)(const InfoType*)>>
{
    using Type = InfoType;
};

// Version 1 and a function, else 0 after the line of the failed check (Prefix is the component's "[Name] "),
// counted as invalid usage; otherwise the new listener's id, logged as bound under BoundName. Game thread. Every
// info record the list is broadcast with begins with the ClientData pointer, which the listener replaces with the
// game's.
template <typename CallbackType>
uint64 BindAntiCheatListener(const FAntiCheatCall& Call, TPlatformListenerList<void(const void*)>& List,
                             int32 ApiVersion, const char16_t* Prefix, const char16_t* BoundName, void* ClientData,
                             CallbackType NotificationFn)
{
    if (!Call.CheckVersion(ApiVersion, 1, 1))
        return 0;
    if (!NotificationFn)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"%sInvalid parameter in %s: NotificationFn must not be null", Prefix,
                Call.GetApiName());
        Call.Record(EUsageOutcome::InvalidUsage);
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
