/// Stand-in for the registered console-command handler base until the logging subsystem provides it.
#pragma once

#include "Core/Commands/Exec.h"

// A console-command handler that is on the process-wide handler list from construction to destruction.
// Nothing in the library walks the list. The list is intrusive, so handlers made while the library loads
// allocate nothing (the game's allocator is not installed yet). Construct and destroy on one thread at a time.
class FRegisteredExec : public FExec
{
public:
    FRegisteredExec();
    ~FRegisteredExec() override;
    FRegisteredExec(const FRegisteredExec&) = delete;
    FRegisteredExec& operator=(const FRegisteredExec&) = delete;

    // The handlers in registration order.
    static FRegisteredExec* GetFirstHandler();
    FRegisteredExec* GetNextHandler() const { return Next; }

private:
    FRegisteredExec* Previous = nullptr;
    FRegisteredExec* Next = nullptr;
};
