/// \file FPlatformDirs (root, engine and project directories, the log file name) and FPlatformIdentity (machine id).
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Text/Guid.h"

// The program name used in directory and file names.
inline constexpr const char16_t* ProgramName = u"DEVERU";

// Process-wide answers, each computed once on first use (also under concurrent first calls) and kept. Safe on any
// thread.
class FPlatformDirs
{
public:
    // Absolute, ends with '/': the base directory's third ancestor.
    static FWideString RootDir();
    // Always "../../../Engine/"; warns when no Binaries directory is found there.
    static void ComputeEngineDir(FWideString& Target);
    static FWideString ProjectDir();
    // The project log directory plus "LOG=" (or "ABSLOG=" alone) when it names a .log or .txt file, else
    // "DEVERU.log". A name that would make the whole longer than 1023 units is refused for the default.
    static FWideString AbsoluteLogFilename();
    // The rule of AbsoluteLogFilename on a given log directory and command line.
    static FWideString LogFilenameFor(const FWideString& LogDirectory, const char16_t* CommandLine);
};

class FPlatformIdentity
{
public:
    // The stored machine id, or a new one that is stored first. All zero when it cannot be stored (the next call
    // tries again); once a value is returned every later call returns it.
    static FGuidValue GetMachineId();
};
