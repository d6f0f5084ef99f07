/// \file TAV_Platform_Create and TAV_Platform_Release.
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <new>

namespace
{
// The game's handle: a 16-byte block holding one shared reference to the platform.
using FPlatformHandleBlock = TSharedPointer<FVaveRazidPlatform>;
static_assert(sizeof(FPlatformHandleBlock) == 16);
} // namespace

TAV_API TAV_HPlatform TAV_Platform_Create(const TAV_Platform_Options* Options)
{
    const FSdkGlobalState& State = FSdkGlobalState::Get();
    if (State.InitState != 1 || !Options)
    {
        return nullptr;
    }
    TSharedPointer<FVaveRazidPlatform> Platform =
        CreatePlatform(State.ProductName, State.ProductVersion, State.CallingLanguage, Options);
    if (!Platform)
    {
        return nullptr;
    }
    void* Block = GetSdkAllocator().Allocate(sizeof(FPlatformHandleBlock), 0);
    if (!Block)
    {
        Platform->Shutdown();
        return nullptr;
    }
    ::new (Block) FPlatformHandleBlock(std::move(Platform));
    return static_cast<TAV_HPlatform>(Block);
}

TAV_API void TAV_Platform_Release(TAV_HPlatform Handle)
{
    if (!Handle)
    {
        return;
    }
    auto* Block = reinterpret_cast<FPlatformHandleBlock*>(Handle);
    {
        const TSharedPointer<FVaveRazidPlatform> Platform = *Block;
        if (Platform)
        {
            Platform->Shutdown();
        }
    }
    Block->~FPlatformHandleBlock();
    GetSdkAllocator().Free(Block);
}
