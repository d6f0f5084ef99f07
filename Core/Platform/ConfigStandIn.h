/// \file The configuration reads of the platform layer until the configuration cache takes them over.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// The configuration cache is not part of the platform layer; until it exists nothing is ever ready, so callers
// keep their built-in defaults. Safe on any thread.
namespace TavConfigStandIn
{
// Which configuration file a value comes from.
enum class EConfigFile : uint8
{
    Engine,
    Editor,
    Game,
};

// False while the configuration is not ready (Out untouched); true with the array value otherwise.
bool ReadArray(EConfigFile File, const char16_t* Section, const char16_t* Key, TArray<FWideString>& Out);
}
