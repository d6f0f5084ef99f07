/// \file FGenericCrashContext: the XML crash-context record of a fatal error, for an outside crash reporter.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformMisc.h"

// The values the record reports, each under its element name. Process-wide, made on first use with the constant
// part of the memory snapshot filled in; only the out-of-memory data, the exit flag and the snapshot are ever set
// by this library. Not synchronised: it is read on the fatal path.
struct FCrashContextState
{
    uint32 ProcessId = 0;
    int32 SecondsSinceStart = 0;
    int32 LanguageLCID = 0;
    int32 CrashDumpMode = 0;
    int32 NumberOfCores = 0;
    int32 NumberOfCoresIncludingHyperthreads = 0;
    int32 bIsOOM = 0;
    int32 OOMAllocationAlignment = 0;
    uint64 OOMAllocationSize = 0;

    bool IsInternalBuild = false;
    bool IsVcsBuild = false;
    bool IsSourceDistribution = false;
    bool IsZR4Release = false;
    bool IsRequestingExit = false;
    bool NoDialog = false;
    bool SendUnattendedBugReports = false;
    bool SendUsageData = false;

    FWideString GameName, ExecutableName, BuildConfiguration, GameSessionID, EngineMode, EngineModeEx, DeploymentName,
        CommandLine, AppDefaultLocale, UserName, BaseDir, RootDir, LoginId, VellAccountId, UserActivityHint,
        GameStateName, CPUVendor, CPUBrand, PrimaryGPUBrand, OSVersionMajor, OSVersionMinor;
    char PlatformName[64] = {};
    char PlatformNameIni[64] = {};

    FMemoryStats MemorySnapshot; // constants at first use, usage values zero

    // Set only by a crash-context initialisation, which this library never performs (tests open it).
    bool IsInitialized = false;
};

class FGenericCrashContext
{
public:
    static FCrashContextState& GetState();

    // Writes "ZRCrashContext-<pid>.xml" to the temporary directory in UTF-8 without a byte-order mark. Nothing
    // while uninitialised; a failed save is ignored (the fatal path carries on).
    static void WriteCrashContextFile();
    // What the error device does before it asks for the file: refreshes the memory snapshot and copies in the
    // out-of-memory record and the exit request.
    static void CaptureFatalState();
    // The whole document as WriteCrashContextFile saves it.
    static void BuildDocument(FWideString& Out);
    // The file's path for the current state.
    static FWideString CrashContextFilePath();

    static void WriteProperties(FWideString& Out);
    static void AddProperty(FWideString& Out, const char16_t* Name, const char16_t* Value);
    static void AddProperty(FWideString& Out, const char16_t* Name, const FWideString& Value)
    {
        AddProperty(Out, Name, *Value);
    }
    static void AddProperty(FWideString& Out, const char16_t* Name, uint32 Value);
    static void AddProperty(FWideString& Out, const char16_t* Name, int32 Value);
    static void AddProperty(FWideString& Out, const char16_t* Name, bool Value);
    static void AddProperty(FWideString& Out, const char16_t* Name, uint64 Value);
    // Drops carriage returns and writes " & ' < > as entities; a null value appends nothing.
    static void AppendEscaped(FWideString& Out, const char16_t* Value);
};
