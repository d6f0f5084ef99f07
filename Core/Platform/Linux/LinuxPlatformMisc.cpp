/// \file The Linux side of the platform miscellany: memory and processor figures, OS version, environment, errors.
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformText.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Text/WideCStr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
// The value in kB of "Key:" in a /proc file of "Key:   value kB" lines, in bytes; 0 when absent.
uint64 ReadProcKilobytes(const char* Path, const char* Key)
{
    // The "e" mode opens the file close-on-exec, so the descriptor does not leak into a child
    // process that execs.
    FILE* File = fopen(Path, "re");
    if (!File)
        return 0;
    const size_t KeyLength = strlen(Key);
    char Line[256];
    uint64 Result = 0;
    while (fgets(Line, sizeof(Line), File))
    {
        // The colon test makes the key match whole: "Mem" would not pick up "MemTotal:". Reading
        // Line[KeyLength] stays inside the string because the first KeyLength characters have just
        // matched.
        if (strncmp(Line, Key, KeyLength) == 0 && Line[KeyLength] == ':')
        {
            // strtoull skips the padding before the number and stops at " kB", so "MemTotal:   16
            // kB" gives 16384.
            Result = strtoull(Line + KeyLength + 1, nullptr, 10) * 1024;
            break;
        }
    }
    fclose(File);
    return Result;
}

uint64 UserAddressSpace()
{
    // The soft limit wins when one is set, since mappings beyond it fail; without one the whole
    // user half, 128 TiB, is reported.
    struct rlimit Limit;
    if (getrlimit(RLIMIT_AS, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
        return Limit.rlim_cur;
    // The x86-64 user half with 4-level paging.
    return uint64(1) << 47;
}

// Buffer must have room for OSLabelUnits units. At most OSLabelUnits - 1 are copied, which leaves
// one for the terminator.
void CopyLabel(char16_t* Buffer, const FWideString& Text)
{
    // Labels have a fixed room; longer text is cut.
    const int32 Count =
        Text.Len() < FWindowsPlatformMisc::OSLabelUnits - 1 ? Text.Len() : FWindowsPlatformMisc::OSLabelUnits - 1;
    std::memcpy(Buffer, *Text, static_cast<size_t>(Count) * 2);
    Buffer[Count] = 0;
}

// One field of an os-release file, its quotes removed; empty when absent.
FWideString OsReleaseField(const char* Contents, const char* Key)
{
    const size_t KeyLength = strlen(Key);
    for (const char* Line = Contents; *Line;)
    {
        const char* End = strchr(Line, '\n');
        const size_t Length = End ? static_cast<size_t>(End - Line) : strlen(Line);
        // The length test keeps the '=' lookup within this line. Matching from the line start up
        // to '=' keeps "NAME" from finding PRETTY_NAME and "VERSION" from finding VERSION_ID.
        if (Length > KeyLength && strncmp(Line, Key, KeyLength) == 0 && Line[KeyLength] == '=')
        {
            const char* Value = Line + KeyLength + 1;
            size_t ValueLength = Length - KeyLength - 1;
            // Quotes go only as a matching pair, and the minimum length of 2 stops a lone quote
            // from serving as both ends. A value of 7 characters with its quotes becomes 5.
            if (ValueLength >= 2 && (Value[0] == '"' || Value[0] == '\'') && Value[ValueLength - 1] == Value[0])
            {
                ++Value;
                ValueLength -= 2;
            }
            return WideFromUtf8(Value, static_cast<int32>(ValueLength));
        }
        // A last line without a newline lands on the terminator, which ends the loop.
        Line += Length + (End ? 1 : 0);
    }
    return FWideString();
}

// Room must be at least 1. Longer files are silently cut to Room - 1 bytes, and the text is
// terminated whenever true is returned; on false the buffer is left untouched.
bool ReadSmallFile(const char* Path, char* Buffer, size_t Room)
{
    FILE* File = fopen(Path, "re");
    if (!File)
        return false;
    const size_t Got = fread(Buffer, 1, Room - 1, File);
    Buffer[Got] = 0;
    fclose(File);
    return true;
}

struct FOSVersions
{
    char16_t Label[FWindowsPlatformMisc::OSLabelUnits] = {};
    char16_t SubLabel[FWindowsPlatformMisc::OSLabelUnits] = {};
    FWideString VersionString;
};

// Made on first use, given back when the library shuts down (its text is the library allocator's).
constinit std::mutex GOSVersionsLock;
// Guarded by GOSVersionsLock; null both before first use and after ReleaseOSVersions.
constinit FOSVersions* GOSVersions = nullptr;

// The lock is released on return, so the reference holds only until ReleaseOSVersions deletes the
// record; callers copy what they need straight away.
const FOSVersions& GetOSVersionsRecord()
{
    std::lock_guard Guard(GOSVersionsLock);
    if (GOSVersions == nullptr)
    {
        FOSVersions* Made = new FOSVersions();
        FWindowsPlatformMisc::ResolveOSVersionLabels(Made->Label, Made->SubLabel);
        struct utsname Name;
        if (uname(&Name) == 0)
        {
            // sscanf stops at the first mismatch and leaves the rest at zero: "6.8.0-45-generic"
            // gives 6, 8, 0 and the text "6.8.0.1.0.64bit". If uname fails, the text stays empty.
            int Major = 0, Minor = 0, Patch = 0;
            sscanf(Name.release, "%d.%d.%d", &Major, &Minor, &Patch);
            // Product type 1 (a workstation) and no suite bits: the fields exist only for the text's shape.
            Made->VersionString = FWideString::Sprintf(u"%d.%d.%d.%d.%d.%s", Major, Minor, Patch, 1, 0, u"64bit");
        }
        GOSVersions = Made;
    }
    return *GOSVersions;
}

// Logical processors in a "0-3,8,10-11" list file; -1 when unreadable.
int32 CountCpuList(const char* Path)
{
    char Text[4096];
    if (!ReadSmallFile(Path, Text, sizeof(Text)))
        return -1;
    int32 Count = 0;
    // Each pass takes one number or range, so "0-3,8,10-11" adds 4, 1 and 2 for a total of 7.
    for (char* Cursor = Text; *Cursor && *Cursor != '\n';)
    {
        char* End = nullptr;
        const long First = strtol(Cursor, &End, 10);
        // No digits were consumed, so going on would loop forever on the same character.
        if (End == Cursor)
            break;
        long Last = First;
        Cursor = End;
        if (*Cursor == '-')
        {
            Last = strtol(Cursor + 1, &End, 10);
            Cursor = End;
        }
        if (Last >= First)
            Count += static_cast<int32>(Last - First + 1);
        if (*Cursor == ',')
            ++Cursor;
    }
    return Count;
}
} // namespace

FMemoryStats::FMemoryStats()
{
    // Assigns just the base part, so every stats object starts with the constants and GetStats
    // fills in the changing figures.
    static_cast<FMemoryConstants&>(*this) = FMemoryInfo::GetConstants();
}

const FMemoryConstants& FMemoryInfo::GetConstants()
{
    static FMemoryConstants Constants;
    static std::once_flag Once;
    // The figures are worked out once, under call_once, so concurrent first callers wait for a
    // complete set and later calls only read it.
    std::call_once(Once,
                   []
                   {
                       Constants.TotalPhysical = ReadProcKilobytes("/proc/meminfo", "MemTotal");
                       Constants.TotalVirtual = UserAddressSpace();
                       const long Page = sysconf(_SC_PAGESIZE);
                       Constants.PageSize = Page > 0 ? static_cast<uint64>(Page) : 4096;
                       // Mappings are placed at page granularity here.
                       Constants.AllocationGranularity = Constants.PageSize;
                       Constants.AllocationGranularity2 = Constants.PageSize;
                       Constants.PageSize2 = Constants.PageSize;
                       // Finds the smallest power of two not below physical memory: 6 GiB gives 8
                       // GiB. The 2^63 bound stops the shift from wrapping to zero and looping
                       // forever.
                       uint64 Limit = 1;
                       while (Limit < Constants.TotalPhysical && Limit < (uint64(1) << 63))
                           Limit <<= 1;
                       Constants.AddressLimit = Limit;
                       // Rounds up to whole GiB, so 15.5 GiB is reported as 16.
                       Constants.TotalPhysicalGiB =
                           static_cast<uint32>((Constants.TotalPhysical + (uint64(1) << 30) - 1) / (uint64(1) << 30));
                   });
    return Constants;
}

FMemoryStats FMemoryInfo::GetStats()
{
    FMemoryStats Stats;
    const uint64 Total = ReadProcKilobytes("/proc/meminfo", "MemTotal");
    // A failed read keeps the total copied from the constants.
    if (Total != 0)
        Stats.TotalPhysical = Total;
    Stats.AvailablePhysical = ReadProcKilobytes("/proc/meminfo", "MemAvailable");
    // Available memory plus free swap is what could still be backed; the result below is the
    // smaller of this and the address space left.
    const uint64 Commit = Stats.AvailablePhysical + ReadProcKilobytes("/proc/meminfo", "SwapFree");
    const uint64 VmSize = ReadProcKilobytes("/proc/self/status", "VmSize");
    // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge value.
    const uint64 AddressLeft = Stats.TotalVirtual > VmSize ? Stats.TotalVirtual - VmSize : 0;
    Stats.AvailableVirtual = Commit < AddressLeft ? Commit : AddressLeft;
    Stats.UsedPhysical = ReadProcKilobytes("/proc/self/status", "VmRSS");
    Stats.PeakUsedPhysical = ReadProcKilobytes("/proc/self/status", "VmHWM");
    Stats.UsedVirtual = VmSize;
    Stats.PeakUsedVirtual = ReadProcKilobytes("/proc/self/status", "VmPeak");
    return Stats;
}

// Returns 0 on success, 4 when uname fails, or 1 when os-release yields no name; both labels are
// written in every case. GetOSVersionsRecord calls this while holding GOSVersionsLock, which is
// not recursive, so nothing here may ask for the cached record.
int32 FWindowsPlatformMisc::ResolveOSVersionLabels(char16_t* Label, char16_t* SubLabel)
{
    FWideString Main(u"Linux (unknown version)");
    FWideString Sub;
    int32 Status = 0;
    struct utsname Name;
    if (uname(&Name) != 0)
    {
        Status = 4;
    }
    else
    {
        Sub = WideFromUtf8(Name.release);
        char Contents[8192];
        // The second path is tried only when the first cannot be opened, not when it lacks the
        // wanted fields.
        if (ReadSmallFile("/etc/os-release", Contents, sizeof(Contents)) ||
            ReadSmallFile("/usr/lib/os-release", Contents, sizeof(Contents)))
        {
            FWideString Pretty = OsReleaseField(Contents, "PRETTY_NAME");
            if (Pretty.IsEmpty())
            {
                Pretty = OsReleaseField(Contents, "NAME");
                const FWideString Version = OsReleaseField(Contents, "VERSION");
                if (!Pretty.IsEmpty() && !Version.IsEmpty())
                {
                    Pretty += u" ";
                    Pretty += Version;
                }
            }
            if (!Pretty.IsEmpty())
                Main = Pretty;
            else
                Status |= 1;
        }
        else
        {
            Status |= 1;
        }
    }
    CopyLabel(Label, Main);
    CopyLabel(SubLabel, Sub);
    return Status;
}

void FWindowsPlatformMisc::GetOSVersions(FWideString& OutLabel, FWideString& OutSubLabel)
{
    const FOSVersions& Record = GetOSVersionsRecord();
    OutLabel = Record.Label;
    OutSubLabel = Record.SubLabel;
}

void FWindowsPlatformMisc::ReleaseOSVersions()
{
    // Taking the lock keeps this from overlapping with the record's creation. Deleting null does
    // nothing, so repeated calls are harmless, and a later query builds the record again.
    std::lock_guard Guard(GOSVersionsLock);
    delete GOSVersions;
    GOSVersions = nullptr;
}

FWideString FWindowsPlatformMisc::GetOSVersionString()
{
    return GetOSVersionsRecord().VersionString;
}

FWideString FWindowsPlatformMisc::GetEnvironmentValue(const FWideString& Name)
{
    if (Name.IsEmpty())
        return FWideString();
    TArray<char> Narrow;
    Utf8FromWide(Name, Narrow);
    const char* Value = getenv(Narrow.GetData());
    return Value ? WideFromUtf8(Value) : FWideString();
}

int32 FWindowsPlatformMisc::GetMaxPathLength()
{
    return PATH_MAX;
}

char16_t* FWindowsPlatformMisc::GetSystemErrorMessage(char16_t* Buffer, int32 Capacity, int32 Code)
{
    if (!Buffer || Capacity <= 0)
        return Buffer;
    Buffer[0] = 0;
    // Code 0 stands for the calling thread's current errno, read here before the calls below can
    // change it.
    if (Code == 0)
        Code = errno;
    char Text[512];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* Message = strerror_r(Code, Text, sizeof(Text));
    const FWideString Wide = Message ? WideFromUtf8(Message) : FWideString();
    int32 Count = 0;
    // Copies up to the first line break and keeps one unit for the terminator; a Capacity of 1
    // therefore gives an empty string.
    for (; Count < Wide.Len() && Count < Capacity - 1 && Wide[Count] != u'\r' && Wide[Count] != u'\n'; ++Count)
        Buffer[Count] = Wide[Count];
    Buffer[Count] = 0;
    return Buffer;
}

void FWindowsPlatformMisc::QueryProcessorTopology(int32& OutGroups, int32& OutNumaNodes, int32& OutCores,
                                                  int32& OutLogical)
{
    // All four results stay zero if the affinity mask cannot be read.
    OutGroups = OutNumaNodes = OutCores = OutLogical = 0;
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof(Set), &Set) != 0)
        return;
    // Counts the processors this process may run on, not those installed. The group count rounds
    // up, so 65 processors make 2 groups.
    OutLogical = CPU_COUNT(&Set);
    // Processor groups hold up to 64 processors each.
    OutGroups = (OutLogical + 63) / 64;

    // Cores: distinct (package, core) pairs among the processors this process may use.
    TArray<uint64> Seen;
    for (int32 Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
    {
        if (!CPU_ISSET(Cpu, &Set))
            continue;
        char Path[128];
        char Text[32];
        // Without readable topology files, each processor counts as a core of its own in package
        // 0.
        long Package = 0, Core = Cpu;
        snprintf(Path, sizeof(Path), "/sys/devices/system/cpu/cpu%d/topology/physical_package_id", Cpu);
        if (ReadSmallFile(Path, Text, sizeof(Text)))
            Package = strtol(Text, nullptr, 10);
        snprintf(Path, sizeof(Path), "/sys/devices/system/cpu/cpu%d/topology/core_id", Cpu);
        if (ReadSmallFile(Path, Text, sizeof(Text)))
            Core = strtol(Text, nullptr, 10);
        // Package goes in the upper half and core in the lower, since core ids can repeat between
        // packages. Hardware threads of one core share a key and count once. The uint32 casts keep
        // a negative id from sign-extending into the other half.
        const uint64 Key = (static_cast<uint64>(static_cast<uint32>(Package)) << 32) | static_cast<uint32>(Core);
        if (!Seen.Contains(Key))
            Seen.Add(Key);
    }
    OutCores = Seen.Num();

    // Unlike the counts above, this covers the system's online nodes regardless of affinity. An
    // unreadable or empty list counts as one node.
    const int32 Nodes = CountCpuList("/sys/devices/system/node/online");
    OutNumaNodes = Nodes > 0 ? Nodes : 1;
}
