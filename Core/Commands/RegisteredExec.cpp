/// The process-wide list of registered console-command handlers.
#include "Core/Commands/RegisteredExec.h"

namespace
{
// Constant-initialised, so it is valid for handlers made during dynamic initialisation.
constinit FRegisteredExec* GFirst = nullptr;
constinit FRegisteredExec* GLast = nullptr;
} // namespace

FRegisteredExec::FRegisteredExec() : Previous(GLast)
{
    (GLast != nullptr ? GLast->Next : GFirst) = this;
    GLast = this;
}

FRegisteredExec::~FRegisteredExec()
{
    (Previous != nullptr ? Previous->Next : GFirst) = Next;
    (Next != nullptr ? Next->Previous : GLast) = Previous;
}

FRegisteredExec* FRegisteredExec::GetFirstHandler()
{
    return GFirst;
}
