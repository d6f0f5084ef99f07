/// \file The console-command executor base.
#include "Core/Misc/Exec.h"

#include "Core/LogOutput/FatalError.h"
#include "Core/Logging/LogMacros.h"

FExec::~FExec() = default;

bool FExec::Exec(const char16_t* /*Command*/, FOutputDevice& /*Output*/)
{
    // Every executor overrides this; reaching the base is a programming error, reported without ending the process.
    LowLevelFatalError(__FILE__, __LINE__, u"Pure virtual not implemented (%s)", u"FExec::Exec");
    FLogDispatch::ReportFatalToErrorDevice();
    return false;
}
