/// \file The ModSdk settings, the operations' URL and argument vector, the program's start, its wait and its exit
/// code.
#include "Sdk/Services/Mods/ModSdkOperations.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/RegistryStore.h"
#include "Core/Time/Ticker.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SettingsKey = u"SOFTWARE\\Vell Games\\TAV";

FWideString UrlValue(const FWideString& Text)
{
    // Every byte outside the unreserved set is escaped, a blank as %20.
    return UrlEncodeString(FWebQueryBuilder(u"%20"), Text);
}
} // namespace

// ---- Settings -----------------------------------------------------------------------------------------------------

bool FModSdkSettings::ReadValue(const char16_t* Name, FWideString& Out)
{
    FWideString Value;
    if (!FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::CurrentUser, FWideString(SettingsKey),
                                                  FWideString(Name), Value))
        return false;
    // The command is run as this user: a value others could have written is not taken.
    if (!FRegistryStore::Get().IsKeyPrivate(ERegistryRoot::CurrentUser, FWideString(SettingsKey)))
    {
        TAV_LOG(
            LogTAVMods, Warning,
            u"The ModSdk settings are not the user's own or others may write them; %s is ignored until that is mended.",
            Name);
        return false;
    }
    Out = std::move(Value);
    return true;
}

bool FModSdkSettings::GetAppToCheck(FWideString& Out) const
{
    return ReadValue(u"ModSdkAppToCheck", Out) && !Out.IsEmpty();
}

bool FModSdkSettings::GetCommandAndArguments(FWideString& OutCommand, FWideString& OutArguments) const
{
    return ReadValue(u"ModSdkCommand", OutCommand) && ReadValue(u"ModSdkArguments", OutArguments) &&
           !OutCommand.IsEmpty() && !OutArguments.IsEmpty();
}

bool FModSdkSettings::GetMetadataDir(FWideString& Out) const
{
    return ReadValue(u"ModSdkMetadataDir", Out) && !Out.IsEmpty();
}

// ---- Exit codes ---------------------------------------------------------------------------------------------------

TAV_EResult MapModSdkExitCode(uint32 ExitCode)
{
    static constexpr TAV_EResult Results[] = {
        TAV_Success,
        TAV_Mods_CriticalError,
        TAV_Mods_ToolInternalError,
        TAV_Mods_IPCFailure,
        TAV_Mods_URILaunchFailure,
        TAV_Mods_InvalidIPCResponse,
        TAV_InvalidParameters,
        TAV_Mods_ModIsNotInstalled,
        TAV_Mods_UserDoesNotOwnTheGame,
        TAV_Mods_OfferRequestByIdInvalidResult,
        TAV_Mods_CouldNotFindOffer,
        TAV_Mods_OfferRequestByIdFailure,
        TAV_Mods_PurchaseFailure,
        TAV_Mods_InvalidGameInstallInfo,
        TAV_InvalidAuth,
        TAV_InvalidParameters,
        TAV_Mods_UnsupportedOS,
    };
    return ExitCode < sizeof(Results) / sizeof(Results[0]) ? Results[ExitCode] : TAV_UnexpectedError;
}

// ---- Operations ---------------------------------------------------------------------------------------------------

FModToolOperation::FModToolOperation(const char16_t* InAction, FCompletion&& InCompletion)
    : Action(InAction), Completion(std::move(InCompletion))
{
}

FModToolOperation::~FModToolOperation()
{
    int32 Ignored = 0;
    if (!Process.IsValid() || FPlatformProcess::WaitForProc(Process, false, Ignored) != EProcWait::Running)
        return;
    // A program that outlives its operation is no longer reported, but it is still reaped when it ends, so that
    // it does not stay a zombie of the game.
    if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
        Ticker->AddTimedCallable(u"ModSdkReaper", 0.25f,
                                 [Left = Process](float) mutable
                                 {
                                     int32 Code = 0;
                                     return FPlatformProcess::WaitForProc(Left, false, Code) == EProcWait::Running;
                                 });
}

void FModToolOperation::Complete(TAV_EResult Code)
{
    if (Completion)
    {
        FCompletion Fire = std::move(Completion);
        Completion = FCompletion();
        Fire(Code);
    }
}

bool FModToolOperation::Prepare(const FModSdkSettings& Settings, const FModToolArguments& InArguments)
{
    Settings.GetAppToCheck(AppToCheck);
    FWideString RegistryArguments;
    if (!Settings.GetCommandAndArguments(Command, RegistryArguments))
    {
        TAV_LOG(LogTAVMods, Warning, u"Can't get ModSdk setup, command and/or arguments.");
        Complete(TAV_Mods_ModSdkCommandIsEmpty);
        return false;
    }
    // No shell ever sees these: the settings' text is split by the Windows rules, and every value of the
    // operation is one element of its own, so a quote or a blank in a mod id cannot add an argument.
    Arguments = FPlatformProcess::SplitArguments(*RegistryArguments);
    AddActionArguments(InArguments);
    LauncherUrl = BuildLauncherUrl(InArguments);
    return true;
}

void FModToolOperation::AddActionArguments(const FModToolArguments& In)
{
    Arguments.Add(u"-GameExecutablePath=" + In.GameExecutablePath);
    Arguments.Add(u"-ModNamespace=" + In.NamespaceId);
    Arguments.Add(u"-ModItemId=" + In.ItemId);
    Arguments.Add(u"-ModArtifactId=" + In.ArtifactId);
    if (In.OfferId.IsSet())
        Arguments.Add(u"-ModOfferId=" + In.OfferId.GetValue());
    if (In.RemoveAfterExit.IsSet())
        Arguments.Add(
            FWideString(In.RemoveAfterExit.GetValue() ? u"-RemoveAfterExit=true" : u"-RemoveAfterExit=false"));
    Arguments.Add(u"-Action=" + Action);
}

bool FModInstallOperation::Prepare(const FModSdkSettings& Settings, const FModToolArguments& InArguments)
{
    if (!InArguments.OfferId.IsSet() || !InArguments.RemoveAfterExit.IsSet())
    {
        TAV_LOG(LogTAVMods, Warning, u"Invalid install arguments.");
        Complete(TAV_InvalidParameters);
        return false;
    }
    return FModToolOperation::Prepare(Settings, InArguments);
}

FWideString FModToolOperation::BuildLauncherUrl(const FModToolArguments& In) const
{
    FWideString Url(FPlatformProcess::StoreLauncherScheme);
    Url += u"://apps/";
    Url += UrlValue(In.GameExecutablePath);
    Url += u"?ModNamespace=" + UrlValue(In.NamespaceId);
    Url += u"&ModItemId=" + UrlValue(In.ItemId);
    Url += u"&ModArtifactId=" + UrlValue(In.ArtifactId);
    Url += u"&action=" + UrlValue(Action);
    Url += u"&silent=true";
    if (In.OfferId.IsSet())
        Url += u"&ModOfferId=" + UrlValue(In.OfferId.GetValue());
    if (In.RemoveAfterExit.IsSet())
        Url += In.RemoveAfterExit.GetValue() ? u"&RemoveAfterExit=True" : u"&RemoveAfterExit=False";
    return Url;
}

void FModToolOperation::Start()
{
    if (!Launch())
    {
        Process = FProcessHandle{};
        bPolling = false;
        Complete(TAV_Mods_ModSdkProcessCreationFailed);
    }
}

bool FModToolOperation::StartProgram()
{
    Process = FPlatformProcess::CreateWaitableProc(Command, Arguments);
    return Process.IsValid();
}

bool FModToolOperation::Launch()
{
    FWideString Error;
    FPlatformProcess::LaunchURL(*LauncherUrl, &Error);
    if (!Error.IsEmpty())
        return false;
    if (!AppToCheck.IsEmpty())
    {
        bPolling = true;
        bPollOwned = true;
        return true;
    }
    return StartProgram();
}

bool FModToolOperation::IsDone()
{
    if (bPolling)
    {
        if (!FPlatformProcess::IsProcessRunningByName(AppToCheck))
            return false;
        bPolling = false;
        if (!StartProgram())
        {
            Complete(TAV_Mods_ModSdkProcessCreationFailed);
            return true;
        }
        return false;
    }
    if (!Process.IsValid())
        return true;
    const EProcWait Wait = FPlatformProcess::WaitForProc(Process, false, ExitCode);
    if (Wait == EProcWait::Running)
        return false;
    bEnded = true;
    bEndedByExit = Wait == EProcWait::Exited;
    return true;
}

void FModToolOperation::Finish()
{
    if (!bEnded)
        return;
    bEnded = false;
    // A program killed by a signal, or one whose end could not be read, has no exit code to report.
    Complete(bEndedByExit ? MapModSdkExitCode(uint32(ExitCode)) : TAV_UnexpectedError);
}

void FModToolOperation::Abandon()
{
    if (bPollOwned)
    {
        bPolling = false;
        Complete(TAV_Canceled);
    }
    Completion = FCompletion();
}
} // namespace Vell::Tarnwick
