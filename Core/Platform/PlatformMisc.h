/// \file Platform miscellany: memory figures, OS version, registry readers and stored values, environment,
/// processor counts, the exit request and the unattended switches.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/RegistryStore.h"

#include <atomic>

struct FMemoryConstants
{
    uint64 TotalPhysical = 0; // 0: not computed yet
    uint64 TotalVirtual = 0;
    uint64 PageSize = 0;
    uint64 AllocationGranularity = 0;
    uint64 AllocationGranularity2 = 0;
    uint64 PageSize2 = 0;
    uint64 AddressLimit = 0; // smallest power of two not below TotalPhysical
    uint32 TotalPhysicalGiB = 0;
};

struct FMemoryStats : FMemoryConstants
{
    uint64 AvailablePhysical = 0;
    uint64 AvailableVirtual = 0;
    uint64 UsedPhysical = 0;
    uint64 PeakUsedPhysical = 0;
    uint64 UsedVirtual = 0;
    uint64 PeakUsedVirtual = 0;
    uint64 Unused = 0;

    // The constants (computed if needed) and zero statistics.
    FMemoryStats();
};

// Safe on any thread; GetConstants computes once and then returns the same record.
class FMemoryInfo
{
public:
    static const FMemoryConstants& GetConstants();
    static FMemoryStats GetStats();
};

// Stateless apart from values computed once and kept (also under concurrent first calls). Registry readers never
// log and leave their outputs as documented on failure. Safe on any thread.
class FWindowsPlatformMisc
{
public:
    static constexpr int32 OSLabelUnits = 128;

    static void GetOSVersions(FWideString& OutLabel, FWideString& OutSubLabel);
    // "%d.%d.%d.%d.%d.%s": kernel major, minor and patch, product type 1, suite mask 0, "64bit".
    static FWideString GetOSVersionString();
    // Gives the values above back at the library's shutdown; a later call computes them again.
    static void ReleaseOSVersions();
    // Label from /etc/os-release (PRETTY_NAME, else NAME and VERSION), sub-label the kernel release; each cut to
    // 127 units. Status 0, or 1 when the distribution is unknown, 4 when uname fails.
    static int32 ResolveOSVersionLabels(char16_t* Label, char16_t* SubLabel);

    static bool ReadRegistryValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                  uint32 ExpectedType, TArray<uint8>& OutBytes);
    static bool ReadRegistryString(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                   FWideString& OutValue);
    static bool ReadRegistryDword(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                  uint32& OutValue);
    static bool SetStoredValue(const FWideString& StoreId, const FWideString& Section, const FWideString& Key,
                               const FWideString& Value);
    static bool GetStoredValue(const FWideString& StoreId, const FWideString& Section, const FWideString& Key,
                               FWideString& OutValue);
    // "Software\<store>\<section>" with every '/' turned into '\'.
    static FWideString StoredValueKeyPath(const FWideString& StoreId, const FWideString& Section);

    static FWideString GetEnvironmentValue(const FWideString& Name);
    static int32 GetMaxPathLength();
    // Empties the buffer and writes the system text of Code (errno; 0 means the current errno), cut at the first
    // line break. Returns the buffer.
    static char16_t* GetSystemErrorMessage(char16_t* Buffer, int32 Capacity, int32 Code);
    static void QueryProcessorTopology(int32& OutGroups, int32& OutNumaNodes, int32& OutCores, int32& OutLogical);
    // The processors this process may run on, capped once by "-corelimit=" (values below 1 are ignored).
    static int32 GetLogicalProcessorCount();
    static void MaybeKillPopUpBlockingWindows();
    // Shows a modal box of dialog kind 0..7 through the dialog backend and returns the dialog result; kinds outside
    // 0..7 return 4 (Cancel) without showing anything. A backend that cannot ask anyone yields NoAnswerResult.
    static int32 ShowMessageBox(int32 Kind, const char16_t* Text, const char16_t* Caption, int32 NoAnswerResult = 4);
};

// The process-wide exit request: it never ends the process; it raises ExitRequested for the library's loops.
class FPlatformMisc
{
public:
    static void RequestExit(bool bForce);
    static void RequestExitWithStatus(bool bForce, uint8 Status);
    static bool IsExitRequested() { return ExitRequested.load(std::memory_order_acquire); }

    static inline std::atomic<bool> ExitRequested{false};
    static inline std::atomic<bool> ExitRequestedMirror{false};
    // Broadcast on every request, on the requesting thread.
    static TMultiDelegateLocked<void()>& OnExitRequested();

    // Formats like the log call and writes the text to stderr while a debugger is attached; dropped otherwise.
    static void DebugOutputf(const char16_t* Format, ...);
};

// Whether the switch "unattended" is on the stored command line (decided once).
bool IsUnattendedRun();
