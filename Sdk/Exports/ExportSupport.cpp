/// \file The null-parameter report of the generated wrappers.
#include "Sdk/Exports/ExportSupport.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Platform/GameCalls.h"

namespace TavExports
{
void ReportNullParameters(const char16_t* Message)
{
    // Once the process's exit has begun, the handles the game calls with were released by the library, not by a
    // mistake of the game's; a forked child's were never its own (and its log's locks may be held for good).
    if (!FGameCallGate::IsOpen() || FForkedChild::IsForkedChild())
        return;
    TAV_LOG(LogTAV, Error, Message);
}
} // namespace TavExports
