/// \file Registry readers and stored values, the exit request and the unattended switches.
#include "Core/Platform/PlatformMisc.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/WideCStr.h"

#include <cstring>
#include <mutex>
#include <new>

namespace
{
const char16_t* CommandLineOrEmpty()
{
    return FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
}

// The decimal number right after Key on the stored command line (0 when absent).
int32 ReadNumberAfter(const char16_t* Key)
{
    char16_t Value[32];
    if (!FTokenParse::FindValue(CommandLineOrEmpty(), Key, Value, 32))
        return 0;
    return FWideCStr::Atoi(Value);
}
} // namespace

bool FWindowsPlatformMisc::ReadRegistryValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                             uint32 ExpectedType, TArray<uint8>& OutBytes)
{
    // The emulated store has a single view, so the two registry views of the original collapse into one try.
    OutBytes.Reset();
    uint32 Type = 0;
    TArray<uint8> Bytes;
    if (FRegistryStore::Get().ReadValue(Root, SubKey, Name, Type, Bytes) && Type == ExpectedType && !Bytes.IsEmpty())
        OutBytes = std::move(Bytes);
    return !OutBytes.IsEmpty();
}

bool FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                              FWideString& OutValue)
{
    TArray<uint8> Bytes;
    if (!ReadRegistryValue(Root, SubKey, Name, ERegistryType::String, Bytes))
        return false;
    // UTF-16 up to the first NUL; an odd last byte is not a unit.
    const int32 Units = Bytes.Num() / 2;
    TArray<char16_t> Text;
    Text.SetNumZeroed(Units + 1);
    std::memcpy(Text.GetData(), Bytes.GetData(), static_cast<size_t>(Units) * 2);
    OutValue = FWideString(Text.GetData());
    return true;
}

bool FWindowsPlatformMisc::ReadRegistryDword(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                             uint32& OutValue)
{
    TArray<uint8> Bytes;
    if (!ReadRegistryValue(Root, SubKey, Name, ERegistryType::Dword, Bytes) || Bytes.Num() != 4)
        return false;
    std::memcpy(&OutValue, Bytes.GetData(), 4);
    return true;
}

FWideString FWindowsPlatformMisc::StoredValueKeyPath(const FWideString& StoreId, const FWideString& Section)
{
    FWideString Path(u"Software");
    Path.AppendPath(*StoreId, StoreId.Len());
    Path.AppendPath(*Section, Section.Len());
    Path.ReplaceAllInPlace(u"/", u"\\");
    return Path;
}

bool FWindowsPlatformMisc::SetStoredValue(const FWideString& StoreId, const FWideString& Section,
                                          const FWideString& Key, const FWideString& Value)
{
    const FWideString Path = StoredValueKeyPath(StoreId, Section);
    const int32 Size = (Value.Len() + 1) * 2;
    const int32 Error = FRegistryStore::Get().WriteValue(ERegistryRoot::CurrentUser, Path, Key, ERegistryType::String,
                                                         reinterpret_cast<const uint8*>(*Value), Size);
    if (Error == 0)
        return true;
    char16_t Text[1024];
    GetSystemErrorMessage(Text, 1024, Error);
    TAV_LOG(LogWindows, Warning,
            u"FWindowsPlatformMisc::SetStoredValue: ERROR: Could not store value for '%s'. Error Code %u: %s", *Key,
            static_cast<uint32>(Error), Text);
    return false;
}

bool FWindowsPlatformMisc::GetStoredValue(const FWideString& StoreId, const FWideString& Section,
                                          const FWideString& Key, FWideString& OutValue)
{
    return ReadRegistryString(ERegistryRoot::CurrentUser, StoredValueKeyPath(StoreId, Section), Key, OutValue);
}

int32 FWindowsPlatformMisc::GetLogicalProcessorCount()
{
    static std::mutex Lock;
    static std::atomic<int32> Cached{0};
    if (const int32 Count = Cached.load(std::memory_order_acquire))
        return Count;
    std::lock_guard<std::mutex> Guard(Lock);
    if (const int32 Count = Cached.load(std::memory_order_relaxed))
        return Count;
    int32 Groups = 0, Nodes = 0, Cores = 0, Logical = 0;
    QueryProcessorTopology(Groups, Nodes, Cores, Logical);
    // A limit below 1 would leave no processor at all: it is ignored.
    if (Logical > 0 && FProcessCommandLine::IsInitialised())
    {
        const int32 Limit = ReadNumberAfter(u"-corelimit=");
        if (Limit >= 1 && Limit < Logical)
            Logical = Limit;
    }
    Cached.store(Logical, std::memory_order_release);
    return Logical;
}

void FWindowsPlatformMisc::MaybeKillPopUpBlockingWindows()
{
    const int32 Automated = ReadNumberAfter(u"AutomatedPerfTesting=");
    if (IsUnattendedRun() && Automated != 0 &&
        FTokenParse::HasSwitch(CommandLineOrEmpty(), u"KillAllPopUpBlockingWindows"))
    {
        TAV_LOG(LogWindows, Warning, u"Attempting to run KillAllPopUpBlockingWindows");
        // No scheme: the launcher refuses it on this platform, as there is no batch file to run.
        FPlatformProcess::LaunchURL(u"KillAllPopUpBlockingWindows.bat", nullptr);
    }
}

TMultiDelegateLocked<void()>& FPlatformMisc::OnExitRequested()
{
    // Never destroyed: exits may be requested while statics are torn down. Static storage, so an unloaded library
    // leaves no block of its own behind.
    alignas(TMultiDelegateLocked<void()>) static unsigned char Storage[sizeof(TMultiDelegateLocked<void()>)];
    static TMultiDelegateLocked<void()>* const Notification =
        ::new (static_cast<void*>(Storage)) TMultiDelegateLocked<void()>();
    return *Notification;
}

void FPlatformMisc::RequestExit(bool bForce)
{
    TAV_LOG(LogWindows, Log, u"FPlatformMisc::RequestExit(%i)", bForce ? 1 : 0);
    RequestExitWithStatus(bForce, bForce && IsCriticalErrorRaisedThroughHook() ? 3 : 0);
}

void FPlatformMisc::RequestExitWithStatus(bool bForce, uint8 Status)
{
    TAV_LOG(LogWindows, Log, u"FPlatformMisc::RequestExitWithStatus(%i, %i)", bForce ? 1 : 0, static_cast<int>(Status));
    const bool bAlready = ExitRequested.load(std::memory_order_acquire);
    ExitRequestedMirror.store(bAlready, std::memory_order_release);
    TAV_LOG(LogCore, Log, u"Engine exit requested (reason: %s%s)", u"Win RequestExit",
            bAlready ? u"; note: exit was already requested" : u"");
    ExitRequested.store(true, std::memory_order_release);
    OnExitRequested().Broadcast();
    if (bForce)
        FlushLogThroughHook();
}

bool IsUnattendedRun()
{
    // Not remembered while the command line is not stored yet.
    if (!FProcessCommandLine::IsInitialised())
        return false;
    static std::once_flag Once;
    static bool bUnattended = false;
    std::call_once(Once, [] { bUnattended = FTokenParse::HasSwitch(CommandLineOrEmpty(), u"unattended"); });
    return bUnattended;
}
