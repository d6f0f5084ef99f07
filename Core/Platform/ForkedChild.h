/// \file A child forked from the process the library was initialised in. A fork copies only the thread that called
/// it: the child has none of the library's threads, and a lock one of them held stays held there. So the library does
/// nothing in such a child: its handles are found dead (a call answers as for a released handle), its exit and unload
/// do no release work and wait for nothing, and it writes no log line (the log's locks are among those).
#pragma once

class FForkedChild
{
public:
    // From TAV_Initialize on, a child forked from this process (or from such a child) is marked as it starts. Once
    // per load of the library; an unload takes the mark's handler with it.
    static void WatchForForks();
    // Whether this process is such a child. Safe on any thread, at any time.
    static bool IsForkedChild();
};
