/// \file The console-command executor base.
#include "Core/Commands/Exec.h"

#include "Core/Base/FatalHook.h"

FExec::~FExec() = default;

bool FExec::Exec(const char16_t* /*Command*/, FOutputDevice& /*Output*/)
{
    // Every executor overrides this; reaching the base is a programming error, reported without ending the process.
    CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, u"Pure virtual not implemented (FExec::Exec)");
    return false;
}
