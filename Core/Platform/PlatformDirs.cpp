/// \file Root, engine and project directories, the log file name and the machine id.
#include "Core/Platform/PlatformDirs.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformProcess.h"

#include <mutex>

namespace
{
constexpr int32 LogFilenameUnits = 1024;

const char16_t* CommandLineOrEmpty()
{
    return FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : u"";
}
} // namespace

void FPlatformDirs::ComputeEngineDir(FWideString& Target)
{
    const FWideString Candidate(u"../../../Engine/");
    FWideString FromBase(FPlatformProcess::GetBaseDirectory());
    FromBase.AppendPath(*Candidate, Candidate.Len());
    FromBase.AppendPath(u"Binaries", 8);
    FWideString FromCurrent = Candidate;
    FromCurrent.AppendPath(u"Binaries", 8);
    // No game on Linux ships the engine folder beside it, and the candidate is taken either way: a Warning would
    // be in every healthy run and tell the game of nothing it can change, so the line is at Log.
    if (!FFileService::Get().DirectoryExists(FromBase) && !FFileService::Get().DirectoryExists(FromCurrent))
        TAV_LOG(LogGenericPlatformMisc, Log, u"Failed to determine engine directory: Defaulting to %s", *Candidate);
    Target = Candidate;
}

FWideString FPlatformDirs::RootDir()
{
    static std::once_flag Once;
    static TNeverDestroyed<FWideString> Root;
    std::call_once(Once,
                   []
                   {
                       const FWideString Engine = FPathTool::EngineDir();
                       const int32 Found = Engine.IndexOf(u"/Engine", ESearchCase::IgnoreCase, ESearchDir::FromEnd);
                       FWideString Prefix = Found == IndexNone ? Engine : FWideString(Found + 1, *Engine);
                       Root.Get() = FPathTool::ToFullPath(Prefix);
                       FPathTool::RemoveDuplicateSlashes(Root.Get());
                   });
    return Root.Get();
}

FWideString FPlatformDirs::ProjectDir()
{
    static std::once_flag Once;
    static TNeverDestroyed<FWideString> Dir;
    std::call_once(Once, [] { Dir.Get() = FWideString::Sprintf(u"../../../Engine/Programs/%s/", ProgramName); });
    return Dir.Get();
}

FWideString FPlatformDirs::AbsoluteLogFilename()
{
    static std::once_flag Once;
    static TNeverDestroyed<FWideString> Filename;
    std::call_once(Once, [] { Filename.Get() = LogFilenameFor(FPathTool::ProjectLogDir(), CommandLineOrEmpty()); });
    return Filename.Get();
}

FWideString FPlatformDirs::LogFilenameFor(const FWideString& LogDirectory, const char16_t* CommandLine)
{
    FWideString Directory = LogDirectory;
    FWideString Name;
    if (!FTokenParse::ReadValue(CommandLine, u"LOG=", Name, false) &&
        FTokenParse::ReadValue(CommandLine, u"ABSLOG=", Name, false))
        Directory.Reset();
    const FWideString Extension = FPathTool::Extension(Name);
    if (!Extension.EqualsIgnoreCase(u"log") && !Extension.EqualsIgnoreCase(u"txt"))
        Name.Reset();
    // The name has a fixed room; a requested name that does not fit gives way to the default.
    if (Directory.Len() + Name.Len() >= LogFilenameUnits)
        Name.Reset();
    if (Name.IsEmpty())
    {
        Name = ProgramName;
        Name += u".log";
    }
    Directory += Name;
    return Directory;
}

FGuidValue FPlatformIdentity::GetMachineId()
{
    // A lock rather than a once-flag: a failed store must let the next call try again, and two first callers must
    // never create two ids.
    static std::mutex Lock;
    static FGuidValue Cache;
    std::lock_guard<std::mutex> Guard(Lock);
    if (Cache.IsSet())
        return Cache;

    const FWideString Store(u"Vell Games");
    const FWideString Section(u"Ambral Engine/Identifiers");
    const FWideString Key(u"MachineId");
    FWideString Stored;
    FGuidValue Parsed;
    if (FWindowsPlatformMisc::GetStoredValue(Store, Section, Key, Stored) && FGuidValue::FromText(Stored, Parsed) &&
        Parsed.IsSet())
    {
        Cache = Parsed;
        return Cache;
    }
    Cache = FGuidValue::NewGuid();
    const FWideString Text = FWideString::Sprintf(u"%08X%08X%08X%08X", Cache.A, Cache.B, Cache.C, Cache.D);
    if (!FWindowsPlatformMisc::SetStoredValue(Store, Section, Key, Text))
        Cache = FGuidValue();
    return Cache;
}
