/// \file The crash-context record: its element order, escaping and the file it is saved to.
#include "Core/Platform/CrashContext.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Platform/FileContents.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/OutOfMemory.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Version/BuildVersion.h"
#include "Core/Version/LibraryVersion.h"

namespace
{
// Builds an XML record of the process state and saves it for a crash reporter. All functions share
// one process-wide state object: CaptureFatalState refreshes its memory, out-of-memory and exit
// values, and WriteCrashContextFile then has BuildDocument turn the state into text and saves that
// text. Capture therefore has to come before the write, or the record shows older values. Every
// element goes through AddProperty, whose typed overloads format the value and end in the one that
// escapes it.
constexpr const char16_t* BranchText = TAV_BRANCH_CHANGELIST_TEXT;
constexpr const char16_t* RootElement = u"FGenericCrashContext";

// Widens byte by byte without decoding, so it suits ASCII text; a multi-byte UTF-8 character would
// become several separate characters.
FWideString Widen(const char* Text)
{
    FWideString Out;
    for (const char* At = Text; *At != 0; ++At)
        Out.AppendChar(char16_t(uint8(*At)));
    return Out;
}
} // namespace

FCrashContextState& FGenericCrashContext::GetState()
{
    // Built on the first call and never destroyed, so a fatal error during static destruction can
    // still read it.
    static TNeverDestroyed<FCrashContextState> State;
    return State.Get();
}

void FGenericCrashContext::AppendEscaped(FWideString& Out, const char16_t* Value)
{
    if (Value == nullptr)
        return;
    for (const char16_t* At = Value; *At != 0; ++At)
    {
        // One pass over the input means that the ampersands of inserted entities are not escaped
        // again: a<b&c becomes a&lt;b&amp;c.
        switch (*At)
        {
        // Only the carriage return is dropped; the line feed takes the default branch, so a CR LF
        // pair in a value comes out as a single LF.
        case u'\r':
            break;
        case u'"':
            Out += u"&quot;";
            break;
        case u'&':
            Out += u"&amp;";
            break;
        case u'\'':
            Out += u"&apos;";
            break;
        case u'<':
            Out += u"&lt;";
            break;
        case u'>':
            Out += u"&gt;";
            break;
        default:
            Out.AppendChar(*At);
            break;
        }
    }
}

// Only the value is escaped. The name is written as it is in both tags, so it must already be a
// valid element name. A null or empty value still gives an element with nothing inside.
void FGenericCrashContext::AddProperty(FWideString& Out, const char16_t* Name, const char16_t* Value)
{
    Out += u"<";
    Out += Name;
    Out += u">";
    AppendEscaped(Out, Value);
    Out += u"</";
    Out += Name;
    Out += u">\r\n";
}

void FGenericCrashContext::AddProperty(FWideString& Out, const char16_t* Name, uint32 Value)
{
    AddProperty(Out, Name, FWideString::Sprintf(u"%u", Value));
}

void FGenericCrashContext::AddProperty(FWideString& Out, const char16_t* Name, int32 Value)
{
    AddProperty(Out, Name, FWideString::Sprintf(u"%d", Value));
}

// Flags of type bool read as true or false, while a flag kept as int32, such as bIsOOM, picks the
// integer overload and reads as 1 or 0. Changing a field's type therefore changes the text in the
// record.
void FGenericCrashContext::AddProperty(FWideString& Out, const char16_t* Name, bool Value)
{
    AddProperty(Out, Name, Value ? u"true" : u"false");
}

void FGenericCrashContext::AddProperty(FWideString& Out, const char16_t* Name, uint64 Value)
{
    AddProperty(Out, Name, FWideString::Sprintf(u"%llu", (unsigned long long)Value));
}

void FGenericCrashContext::WriteProperties(FWideString& Out)
{
    const FCrashContextState& S = GetState();
    AddProperty(Out, u"ProcessId", S.ProcessId);
    AddProperty(Out, u"SecondsSinceStart", S.SecondsSinceStart);
    AddProperty(Out, u"IsInternalBuild", S.IsInternalBuild);
    AddProperty(Out, u"IsVcsBuild", S.IsVcsBuild);
    AddProperty(Out, u"IsSourceDistribution", S.IsSourceDistribution);
    // With no game name set, the element falls back to the program name behind a ZR4- prefix, so
    // it is not empty.
    AddProperty(Out, u"GameName", S.GameName.Len() > 0 ? S.GameName : FWideString::Sprintf(u"ZR4-%s", ProgramName));
    AddProperty(Out, u"ExecutableName", S.ExecutableName);
    AddProperty(Out, u"BuildConfiguration", S.BuildConfiguration);
    AddProperty(Out, u"GameSessionID", S.GameSessionID);
    FWideString Symbols = FWideString::Sprintf(u"%s-%s-%s", BranchText, u"Win64", *S.BuildConfiguration);
    // The replacement covers the joined string, not just the branch part: a branch text of A+B
    // with configuration Test gives A*B-Win64-Test.
    Symbols.ReplaceAllInPlace(u"+", u"*");
    AddProperty(Out, u"Symbols", Symbols);
    AddProperty(Out, u"PlatformName", Widen(S.PlatformName));
    AddProperty(Out, u"PlatformNameIni", Widen(S.PlatformNameIni));
    AddProperty(Out, u"EngineMode", S.EngineMode);
    AddProperty(Out, u"EngineModeEx", S.EngineModeEx);
    AddProperty(Out, u"DeploymentName", S.DeploymentName);
    AddProperty(Out, u"EngineVersion", FBuildVersion::Current().ToString(4));
    AddProperty(Out, u"CommandLine", S.CommandLine);
    AddProperty(Out, u"LanguageLCID", S.LanguageLCID);
    AddProperty(Out, u"AppDefaultLocale", S.AppDefaultLocale);
    AddProperty(Out, u"BuildVersion", BranchText);
    AddProperty(Out, u"IsZR4Release", S.IsZR4Release);
    AddProperty(Out, u"IsRequestingExit", S.IsRequestingExit);
    // The user name is filled in for internal builds only, with its dots removed, so a.b is
    // written as ab. Other builds still write the element, but empty.
    AddProperty(Out, u"UserName", S.IsInternalBuild ? S.UserName.ReplaceAll(u".", u"") : FWideString());
    AddProperty(Out, u"BaseDir", S.BaseDir);
    AddProperty(Out, u"RootDir", S.RootDir);
    // MachineId has no field of its own: it is the login id in upper case, so the two elements
    // change together.
    AddProperty(Out, u"MachineId", S.LoginId.ToUpperAscii());
    AddProperty(Out, u"LoginId", S.LoginId);
    AddProperty(Out, u"VellAccountId", S.VellAccountId);
    AddProperty(Out, u"SourceContext", u"");
    AddProperty(Out, u"UserDescription", u"");
    AddProperty(Out, u"UserActivityHint", S.UserActivityHint);
    AddProperty(Out, u"CrashDumpMode", S.CrashDumpMode);
    AddProperty(Out, u"GameStateName", S.GameStateName);
    AddProperty(Out, u"Misc.NumberOfCores", S.NumberOfCores);
    AddProperty(Out, u"Misc.NumberOfCoresIncludingHyperthreads", S.NumberOfCoresIncludingHyperthreads);
    AddProperty(Out, u"Misc.Is64bitOperatingSystem", u"1");
    AddProperty(Out, u"Misc.CPUVendor", S.CPUVendor);
    AddProperty(Out, u"Misc.CPUBrand", S.CPUBrand);
    AddProperty(Out, u"Misc.PrimaryGPUBrand", S.PrimaryGPUBrand);
    AddProperty(Out, u"Misc.OSVersionMajor", S.OSVersionMajor);
    AddProperty(Out, u"Misc.OSVersionMinor", S.OSVersionMinor);
    // The constants are asked for at the time of writing, whereas the usage figures further down
    // come from the stored snapshot and are as old as the last capture.
    const FMemoryConstants& Constants = FMemoryInfo::GetConstants();
    AddProperty(Out, u"MemoryStats.TotalPhysical", uint64(Constants.TotalPhysical));
    AddProperty(Out, u"MemoryStats.TotalVirtual", uint64(Constants.TotalVirtual));
    AddProperty(Out, u"MemoryStats.PageSize", uint64(Constants.PageSize));
    AddProperty(Out, u"MemoryStats.TotalPhysicalGB", uint32(Constants.TotalPhysicalGiB));
    const FMemoryStats& Snapshot = S.MemorySnapshot;
    AddProperty(Out, u"MemoryStats.AvailablePhysical", uint64(Snapshot.AvailablePhysical));
    AddProperty(Out, u"MemoryStats.AvailableVirtual", uint64(Snapshot.AvailableVirtual));
    AddProperty(Out, u"MemoryStats.UsedPhysical", uint64(Snapshot.UsedPhysical));
    AddProperty(Out, u"MemoryStats.PeakUsedPhysical", uint64(Snapshot.PeakUsedPhysical));
    AddProperty(Out, u"MemoryStats.UsedVirtual", uint64(Snapshot.UsedVirtual));
    AddProperty(Out, u"MemoryStats.PeakUsedVirtual", uint64(Snapshot.PeakUsedVirtual));
    AddProperty(Out, u"MemoryStats.bIsOOM", S.bIsOOM);
    AddProperty(Out, u"MemoryStats.OOMAllocationSize", S.OOMAllocationSize);
    AddProperty(Out, u"MemoryStats.OOMAllocationAlignment", S.OOMAllocationAlignment);
}

void FGenericCrashContext::BuildDocument(FWideString& Out)
{
    const FCrashContextState& S = GetState();
    // Earlier content of Out is discarded here, unlike in WriteProperties, which appends. The
    // reservation that follows keeps the many small appends from growing the string again and
    // again.
    Out = FWideString();
    Out.Reserve(32768);
    Out += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<";
    Out += RootElement;
    Out += u">\r\n";
    WriteProperties(Out);
    // These last four elements belong to the document only; a direct caller of WriteProperties
    // does not get them.
    AddProperty(Out, u"NoDialog", S.NoDialog);
    AddProperty(Out, u"SendUnattendedBugReports", S.SendUnattendedBugReports);
    AddProperty(Out, u"SendUsageData", S.SendUsageData);
    AddProperty(Out, u"LogFilePath", FPlatformDirs::AbsoluteLogFilename());
    Out += u"</";
    Out += RootElement;
    Out += u">\r\n";
}

FWideString FGenericCrashContext::CrashContextFilePath()
{
    FWideString Path = FPlatformProcess::GetTempDirectory();
    // Adds a separator only where one is needed: both C:/Temp and C:/Temp/ lead to
    // C:/Temp/ZRCrashContext-12.xml for process 12. An empty directory gives a bare relative file
    // name.
    if (Path.Len() > 0 && Path[Path.Len() - 1] != u'/')
        Path += u"/";
    Path += FWideString::Sprintf(u"ZRCrashContext-%u.xml", GetState().ProcessId);
    return Path;
}

void FGenericCrashContext::WriteCrashContextFile()
{
    if (!GetState().IsInitialized)
        return;
    FWideString Document;
    BuildDocument(Document);
    // Failures are ignored by design: the record is best effort.
    FFileContents::SaveStringToFile(Document, CrashContextFilePath(), FFileContents::EncodingUtf8NoBom,
                                    FFileService::Get());
}

void FGenericCrashContext::CaptureFatalState()
{
    FCrashContextState& State = GetState();
    // Takes the usage figures at the moment of the error; until this runs, the snapshot holds zero
    // for them.
    State.MemorySnapshot = FMemoryInfo::GetStats();
    const FOutOfMemoryState& OutOfMemory = FPlatformMemory::GetOutOfMemoryState();
    State.bIsOOM = OutOfMemory.Handling ? 1 : 0;
    State.OOMAllocationSize = OutOfMemory.FailedSize;
    State.OOMAllocationAlignment = int32(OutOfMemory.FailedAlignment);
    State.IsRequestingExit = FPlatformMisc::IsExitRequested();
}
