/// \file What every generated wrapper shares: the null-parameter report and the immediate completion of an
/// asynchronous call refused for a null handle or options.
#pragma once

#include "tav_result.h"

#include <cstring>

namespace TavExports
{
// Writes Message to LogTAV at Error when the category admits it; nothing from the start of the process's exit on or in
// a forked child. Kept out of line so a wrapper's fast path stays a few tests and one call.
[[gnu::cold]] void ReportNullParameters(const char16_t* Message);

// The caller's callback (a TGameFunction), at once, with a zeroed record holding only the result and the caller's
// client data.
template <typename RecordType, typename CallbackType>
[[gnu::cold]] void CompleteWithInvalidParameters(const CallbackType& Callback, void* ClientData)
{
    RecordType Info;
    std::memset(static_cast<void*>(&Info), 0, sizeof(Info));
    Info.ResultCode = TAV_InvalidParameters;
    Info.ClientData = ClientData;
    Callback(&Info);
}
} // namespace TavExports
