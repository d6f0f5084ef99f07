/// \file The console-command executor base.
#include "Core/Misc/Exec.h"

FExec::~FExec() = default;

bool FExec::Exec(const char16_t* /*Command*/, FOutputDevice& /*Output*/)
{
    return false;
}
