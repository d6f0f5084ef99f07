/// \file FAppState: whether the program and its engine count as installed, and whether to use worker threads.
#pragma once

// Each answer is computed on first use (after the command line is stored) and then kept; concurrent first calls
// compute it once. Safe on any thread.
class FAppState
{
public:
    static bool IsInstalled();
    static bool IsEngineInstalled();
    static bool ShouldUseThreadingForPerformance();
};
