/// \file The hand-off of a mod installation, removal or update: the user's ModSdk settings, the operation's
/// arguments, the store-launcher URL, the ModSdk program started without a shell, and its exit code as a result.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/PlatformProcess.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// The four string values under HKEY_CURRENT_USER\SOFTWARE\Vell Games\TAV, read each time they are asked for. A
// value that is absent, or whose settings file is not the user's own or is writable by others, counts as absent.
class FModSdkSettings
{
public:
    virtual ~FModSdkSettings() = default;
    // True when the value was read and is not empty.
    bool GetAppToCheck(FWideString& Out) const;
    // True only when both values were read and neither is empty.
    bool GetCommandAndArguments(FWideString& OutCommand, FWideString& OutArguments) const;
    bool GetMetadataDir(FWideString& Out) const;

private:
    static bool ReadValue(const char16_t* Name, FWideString& Out);
};

// What the Mods client hands one operation.
struct FModToolArguments
{
    FWideString GameExecutablePath;
    FWideString NamespaceId;
    FWideString ItemId;
    FWideString ArtifactId;
    // Install only.
    TOptionalValue<FWideString> OfferId;
    TOptionalValue<bool> RemoveAfterExit;
};

// The result of a ModSdk exit code.
TAV_EResult MapModSdkExitCode(uint32 ExitCode);

// One hand-off, owned by the Mods client's queue. Its completion fires at most once. Game thread.
class FModToolOperation
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;

    FModToolOperation(const char16_t* InAction, FCompletion&& InCompletion);
    virtual ~FModToolOperation();
    FModToolOperation(const FModToolOperation&) = delete;
    FModToolOperation& operator=(const FModToolOperation&) = delete;

    // False (the completion has fired) when the arguments or the settings do not allow the operation.
    virtual bool Prepare(const FModSdkSettings& Settings, const FModToolArguments& Arguments);
    virtual void Start();
    // True once the operation holds nothing to wait for: no process, or its process has ended.
    virtual bool IsDone();
    // Reports the ended process's exit code; without a process nothing.
    virtual void Finish();
    virtual bool Launch();
    virtual FWideString BuildLauncherUrl(const FModToolArguments& Arguments) const;

    // The client's shutdown: a poll still waiting for the application, or for the program it started, ends with
    // TAV_Canceled; a program started directly is no longer reported.
    void Abandon();

    const FWideString& GetAction() const { return Action; }
    const FWideString& GetLauncherUrl() const { return LauncherUrl; }
    // The program and its arguments, each one element of the program's argument vector.
    const FWideString& GetCommand() const { return Command; }
    const TArray<FWideString>& GetArguments() const { return Arguments; }

protected:
    void Complete(TAV_EResult Code);
    // The program's own action arguments, each "-Name=value" with the value as given.
    void AddActionArguments(const FModToolArguments& Arguments);
    bool StartProgram();

    FWideString Action;
    FWideString LauncherUrl;
    FWideString AppToCheck;
    FWideString Command;
    TArray<FWideString> Arguments;
    FCompletion Completion;
    FProcessHandle Process;
    // Waiting for AppToCheck to run; the poll owns the operation until its program has ended.
    bool bPolling = false;
    bool bPollOwned = false;
    // How the program ended, once IsDone saw it: set with its exit code, or failed.
    bool bEnded = false;
    bool bEndedByExit = false;
    int32 ExitCode = 0;
};

class FModInstallOperation final : public FModToolOperation
{
public:
    explicit FModInstallOperation(FCompletion&& InCompletion) : FModToolOperation(u"install", std::move(InCompletion))
    {
    }
    // Install needs the offer and the remove-after-exit choice.
    bool Prepare(const FModSdkSettings& Settings, const FModToolArguments& Arguments) override;
};

class FModRemoveOperation final : public FModToolOperation
{
public:
    explicit FModRemoveOperation(FCompletion&& InCompletion) : FModToolOperation(u"remove", std::move(InCompletion)) {}
};

class FModUpdateOperation final : public FModToolOperation
{
public:
    explicit FModUpdateOperation(FCompletion&& InCompletion) : FModToolOperation(u"update", std::move(InCompletion)) {}
};
} // namespace Vell::Tarnwick
