/// The process-wide list of registered console-command handlers.
#include "Core/Misc/RegisteredExec.h"

namespace
{
// Constant-initialised, so it outlives every handler made during dynamic initialisation.
constinit TArray<FRegisteredExec*> GHandlers;
} // namespace

FRegisteredExec::FRegisteredExec()
{
    GHandlers.Add(this);
}

FRegisteredExec::~FRegisteredExec()
{
    for (int32 Index = GHandlers.Num() - 1; Index >= 0; --Index)
    {
        if (GHandlers[Index] == this)
        {
            GHandlers.RemoveAt(Index, 1, false);
        }
    }
}

const TArray<FRegisteredExec*>& FRegisteredExec::GetHandlers()
{
    return GHandlers;
}
