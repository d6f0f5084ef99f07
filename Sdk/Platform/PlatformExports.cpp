/// \file TAV_Platform_Create and TAV_Platform_Release.
#include "Core/Containers/HandleTable.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/LibraryLifecycle.h"
#include "Sdk/Platform/SdkConfigUrlSwitch.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace TavHandWritten
{
TAV_HPlatform TAV_Platform_Create(const TAV_Platform_Options* Options)
{
    const FSdkGlobalState& State = FSdkGlobalState::Get();
    // A forked child has none of the threads a platform needs.
    if (State.InitState.load() != 1 || !Options || FForkedChild::IsForkedChild())
        return nullptr;
    // Here, not in TAV_Initialize: lines logged there reach no game, which sets its log callback only after it.
    FGameCallGate::WarnWhenMainIsNotWatched();
    LogSdkConfigUrlSwitchOutcome();
    TSharedPointer<FVaveRazidPlatform> Platform =
        CreatePlatform(State.ProductName, State.ProductVersion, State.CallingLanguage, Options);
    if (!Platform)
        return nullptr;
    // The game's handle: a live handle of the platform table owning one shared reference.
    FRefController* Controller = Platform.GetController();
    Controller->AddShared<ESharedPointerMode::Atomic>();
    const uint64 Handle = GHandleTableOf<FVaveRazidPlatform>.Add(Platform.Get(), Controller);
    if (Handle == 0)
    {
        Controller->ReleaseShared<ESharedPointerMode::Atomic>();
        Platform->Shutdown();
        return nullptr;
    }
    return HandleFromValue<TAV_HPlatform>(Handle);
}

void TAV_Platform_Release(TAV_HPlatform Handle)
{
    // A released or foreign handle is no live platform's: nothing happens, as for null.
    FRefController* Controller = nullptr;
    FVaveRazidPlatform* Platform = FindLiveHandle<FVaveRazidPlatform>(Handle);
    if (!Platform || !GHandleTableOf<FVaveRazidPlatform>.Remove(HandleValue(Handle), &Controller))
        return;
    Platform->Shutdown();
    Controller->ReleaseShared<ESharedPointerMode::Atomic>();
}
} // namespace TavHandWritten

int32 ReleaseUnreleasedPlatforms()
{
    int32 Released = 0;
    for (uint64 Handle = GHandleTableOf<FVaveRazidPlatform>.FindAnyLive(); Handle != 0;
         Handle = GHandleTableOf<FVaveRazidPlatform>.FindAnyLive())
    {
        if (Released == 0)
            TAV_LOG(LogTAV, Warning,
                    u"The library is shutting down with platforms the game did not release; it releases them. Call "
                    u"TAV_Platform_Release for each platform before TAV_Shutdown.");
        TAV_Platform_Release(HandleFromValue<TAV_HPlatform>(Handle));
        ++Released;
    }
    return Released;
}
