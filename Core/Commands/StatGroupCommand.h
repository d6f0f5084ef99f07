/// The "stat <group>" console command: reports a statistics group to two hooks and remembers its state.
#pragma once

#include "Core/Commands/RegisteredExec.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedName.h"

// A registered command handler with no state of its own. The command is never reported as consumed, so
// other handlers still see it. Game thread only (the hooks and sets are not locked).
class FStatGroupCommand : public FRegisteredExec
{
public:
    bool Exec(const char16_t* Command, FOutputDevice& Output) override;
    // The command without an output device.
    static bool ExecCommand(const char16_t* Command);
};

// False for the group None (after notifying its hook), true otherwise.
bool ToggleStatGroup(FInternedName Group);

// Hooks and sets the command reports to.
struct FStatGroupHooks
{
    // Called for the group None.
    static TMultiDelegate<void()>& NoneHook();
    // Called with the group text, an in/out enable flag and an in/out second flag.
    static TMultiDelegate<void(const FWideString&, bool&, bool&)>& EnableHook();
    static THashSet<FWideString>& EnabledStatGroups();
    static THashSet<FWideString>& DisabledStatGroups();
};
