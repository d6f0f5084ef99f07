/// \file The installed states and the threading-for-performance answer.
#include "Core/Platform/AppState.h"

#include "Core/Containers/WideString.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformThreading.h"

#include <mutex>

namespace
{
bool HasSwitch(const char16_t* Name)
{
    return FProcessCommandLine::IsInitialised() && FTokenParse::HasSwitch(FProcessCommandLine::Get(), Name);
}

bool BuildMarkerExists(const char16_t* RelativeName)
{
    FWideString Path = FPlatformDirs::RootDir();
    Path.AppendPath(RelativeName, WideTextLength(RelativeName));
    Path.ReplaceAllInPlace(u"\\", u"/");
    return FFileService::Get().FileExists(Path);
}
} // namespace

bool FAppState::IsInstalled()
{
    // Asked before the command line is stored, the answer is given but not remembered.
    if (!FProcessCommandLine::IsInitialised())
        return true;
    static std::once_flag Once;
    static bool bInstalled = false;
    std::call_once(Once,
                   []
                   {
                       // The probe cannot change the answer (an installed build is the default); it is made all the
                       // same.
                       BuildMarkerExists(u"Engine/Build/InstalledProjectBuild.txt");
                       bInstalled = !HasSwitch(u"NotInstalled");
                   });
    return bInstalled;
}

bool FAppState::IsEngineInstalled()
{
    if (!FProcessCommandLine::IsInitialised())
        return true;
    static std::once_flag Once;
    static bool bInstalled = false;
    std::call_once(Once,
                   []
                   {
                       const bool bProgramInstalled = IsInstalled();
                       const bool bMarker = BuildMarkerExists(u"Engine/Build/InstalledBuild.txt");
                       if (bProgramInstalled || bMarker)
                           bInstalled = !HasSwitch(u"NotInstalledEngine");
                       else
                           bInstalled = HasSwitch(u"InstalledEngine");
                   });
    return bInstalled;
}

bool FAppState::ShouldUseThreadingForPerformance()
{
    if (!FProcessCommandLine::IsInitialised())
        return FPlatformThreading::IsMultithreadingAllowed() && FWindowsPlatformMisc::GetLogicalProcessorCount() != 1;
    static std::once_flag SingleOnce;
    static bool bSingleThreaded = false;
    std::call_once(SingleOnce,
                   []
                   {
                       bSingleThreaded = HasSwitch(u"onethread") || HasSwitch(u"noperfthreads") ||
                                         !FPlatformThreading::IsMultithreadingAllowed() ||
                                         FWindowsPlatformMisc::GetLogicalProcessorCount() == 1;
                   });
    static std::once_flag ForcedOnce;
    static bool bForced = false;
    std::call_once(ForcedOnce, [] { bForced = HasSwitch(u"useperfthreads"); });
    return !bSingleThreaded || bForced;
}
