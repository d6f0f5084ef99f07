/// \file The process-wide library state record.
#include "Sdk/Platform/SdkGlobalState.h"

#include <new>

FSdkGlobalState& FSdkGlobalState::Get()
{
    alignas(FSdkGlobalState) static unsigned char Storage[sizeof(FSdkGlobalState)];
    static FSdkGlobalState* const Instance = ::new (Storage) FSdkGlobalState();
    return *Instance;
}
