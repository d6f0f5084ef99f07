/// \file The console-command executor base.
#include "Core/Misc/Exec.h"

FExec::~FExec() = default;
