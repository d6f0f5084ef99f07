/// \file The scope hooks: installation and removal, the thread-notification bindings and the WebRTC trace filter.
#include "Sdk/Platform/ScopeEvents.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/HashSet.h"
#include "Core/Hash/Crc.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/ThreadRegistry.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/SdkStringUtilities.h"

#include <cstring>
#include <new>

namespace
{
struct FTraceNameTraits
{
    static uint32 Hash(const char* Name) { return MemCrc32(Name, int32(std::strlen(Name))); }
    static bool Equals(const char* A, const char* B) { return std::strcmp(A, B) == 0; }
};
using FTraceFilter = THashSet<const char*, TSetKeyFuncs<const char*, FTraceNameTraits>>;

const FTraceFilter& TraceFilter()
{
    static const TNeverDestroyed<FTraceFilter> Filter(
        []
        {
            FTraceFilter Names;
            for (const char* Name :
                 {"AudioEncoder::Encode", "AudioDecoder::Decode", "VCMGenericEncoder::Encode",
                  "VCMGenericDecoder::Decode", "NetEqImpl::GetAudio", "AudioProcessing::ProcessStream_AudioFrame"})
                Names.Add(Name);
            return Names;
        }());
    return Filter.Get();
}

// "|TAV|  " and the thread's name as UTF-8, in a block of the library allocator that lives for the one call.
template <typename FunctionType> void CallWithThreadText(FunctionType Function, uint32_t Id, FPlatformThread* Thread)
{
    FWideString Text(u"|TAV|  ");
    if (Thread != nullptr)
        Text += Thread->GetName();
    char* Utf8 = WideStringToNewUtf8(Text);
    Function(Id, Utf8);
    GetSdkAllocator().Free(Utf8);
}
} // namespace

FScopeEventHooks& FScopeEventHooks::Get()
{
    // Never destroyed (nothing in it needs it): the unload handler may run after static destructors.
    alignas(FScopeEventHooks) static unsigned char Storage[sizeof(FScopeEventHooks)];
    static FScopeEventHooks* const Hooks = ::new (Storage) FScopeEventHooks();
    return *Hooks;
}

void FScopeEventHooks::InstallScopeHooks(TGameFunction<TAV_BeginScopeFunc> Begin, TGameFunction<TAV_EndScopeFunc> End)
{
    FScopeEventHooks& Hooks = Get();
    Hooks.BeginScope.store(Begin, std::memory_order_release);
    Hooks.EndScope.store(End, std::memory_order_release);
    // The conference client sits below this layer and brackets its operations through hooks of its own.
    LibRtc::FRtcScopeHooks::Get().Begin.store(Begin, std::memory_order_release);
    LibRtc::FRtcScopeHooks::Get().End.store(End, std::memory_order_release);
    LibRtc::FWebRtcFacade::SetupEventTracer(&FScopeEventHooks::GetCategoryEnabled, &FScopeEventHooks::AddTraceEvent);
}

void FScopeEventHooks::InstallThreadHooks(TGameFunction<TAV_ThreadAddedFunc> Added,
                                          TGameFunction<TAV_ThreadRemovedFunc> Removed)
{
    FThreadRegistry* Registry = FThreadRegistry::Get();
    if (Registry == nullptr)
        return;
    FScopeEventHooks& Hooks = Get();
    Hooks.ThreadAddedHandle = Registry->OnThreadAdded.AddLambda([Added](uint32_t Id, FPlatformThread* Thread)
                                                                { CallWithThreadText(Added, Id, Thread); });
    Hooks.ThreadRemovedHandle = Registry->OnThreadRemoved.AddLambda([Removed](uint32_t Id, FPlatformThread* Thread)
                                                                    { CallWithThreadText(Removed, Id, Thread); });
}

void FScopeEventHooks::Remove()
{
    FScopeEventHooks& Hooks = Get();
    FThreadRegistry* Registry = FThreadRegistry::Get();
    if (Hooks.ThreadAddedHandle != 0)
    {
        if (Registry != nullptr)
            Registry->OnThreadAdded.Remove(Hooks.ThreadAddedHandle);
        Hooks.ThreadAddedHandle = 0;
    }
    if (Hooks.ThreadRemovedHandle != 0)
    {
        if (Registry != nullptr)
            Registry->OnThreadRemoved.Remove(Hooks.ThreadRemovedHandle);
        Hooks.ThreadRemovedHandle = 0;
    }
    LibRtc::FWebRtcFacade::SetupEventTracer(nullptr, nullptr);
    Hooks.BeginScope.store(nullptr, std::memory_order_release);
    Hooks.EndScope.store(nullptr, std::memory_order_release);
    LibRtc::FRtcScopeHooks::Get().Begin.store(nullptr, std::memory_order_release);
    LibRtc::FRtcScopeHooks::Get().End.store(nullptr, std::memory_order_release);
}

const unsigned char* FScopeEventHooks::GetCategoryEnabled(const char* CategoryName)
{
    return reinterpret_cast<const unsigned char*>(CategoryName);
}

void FScopeEventHooks::AddTraceEvent(char Phase, const unsigned char*, const char* Name, unsigned long long, int,
                                     const char**, const unsigned char*, const unsigned long long*, unsigned char)
{
    if (Name == nullptr || (Phase != 'B' && Phase != 'E') || !TraceFilter().Contains(Name))
        return;
    if (Phase == 'B')
        BeginScopeEvent(Name);
    else
        EndScopeEvent(Name);
}

namespace TavHandWritten
{
void TAV_BeginScopeEvent(const char* ScopeName)
{
    BeginScopeEvent(ScopeName);
}

void TAV_EndScopeEvent(const char* ScopeName)
{
    EndScopeEvent(ScopeName);
}
} // namespace TavHandWritten
