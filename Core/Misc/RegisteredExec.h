/// Stand-in for the registered console-command handler base until the logging subsystem provides it.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Misc/Exec.h"

// A console-command handler that is on the process-wide handler list from construction to destruction.
// Nothing in the library walks the list. Construct and destroy handlers on one thread at a time.
class FRegisteredExec : public FExec
{
public:
    FRegisteredExec();
    ~FRegisteredExec() override;
    FRegisteredExec(const FRegisteredExec&) = delete;
    FRegisteredExec& operator=(const FRegisteredExec&) = delete;

    static const TArray<FRegisteredExec*>& GetHandlers();
};
