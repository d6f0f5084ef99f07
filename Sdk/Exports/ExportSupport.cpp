/// \file The null-parameter report of the generated wrappers.
#include "Sdk/Exports/ExportSupport.h"

#include "Core/Logging/LogMacros.h"

namespace TavExports
{
void ReportNullParameters(const char16_t* Message)
{
    TAV_LOG(LogTAV, Error, Message);
}
} // namespace TavExports
