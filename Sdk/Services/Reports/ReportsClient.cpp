/// \file The Reports component: the report's checks and normalisation, and its task.
#include "Sdk/Services/Reports/ReportsClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ReportApi = u"TAV_Reports_SendPlayerBehaviorReport";
constexpr int32 MaxReportContext = 4096;
constexpr int32 MaxReportMessage = 512;

// One REST operation, filed under the reporter (a client-credentials task ignores the key).
using FPlayerBehaviorReportTask = TAchievementsTask<FPlayerBehaviorReportOperation>;
using FReportCall = TComponentCall<TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo>;

void LogInvalidReportField(const char16_t* Field)
{
    TAV_LOG(LogTAVReports, Error,
            u"Invalid parameter TAV_Reports_SendPlayerBehaviorReportOptions.%s reason: is invalid", Field);
}
} // namespace

FReportsClient::FReportsClient() : FHttpCompomentCommon(u"Reports") {}

FReportsClient::~FReportsClient() = default;

bool FReportsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FReportsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FReportsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FReportsClient::Shutdown");
}

void FReportsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FReportsClient::Tick");
}

TAV_EResult FReportsClient::NormaliseReport(const TAV_Reports_SendPlayerBehaviorReportOptions& Options,
                                            FPlayerBehaviorReportModel& Out)
{
    if (Options.Category < 1 || Options.Category > 7)
    {
        LogInvalidReportField(u"Category");
        return TAV_InvalidParameters;
    }
    const FProductUserId Reported{Options.ReportedUserId};
    if (!Reported.IsValid())
    {
        LogInvalidReportField(u"ReportedUserId");
        return TAV_InvalidUser;
    }
    // A version-1 record ends before the context: reading it would read past the game's record.
    const char* RawContext = Options.ApiVersion >= 2 ? Options.Context : nullptr;
    if (RawContext && *RawContext)
    {
        FWideString Context = WideFromUtf8(RawContext);
        Context.TrimTrailingWhitespace();
        Context.TrimLeadingWhitespace();
        bool bValid = false;
        if (Context.Len() > MaxReportContext)
        {
            TAV_LOG(LogTAVReports, Warning,
                    u"TAV_Reports_SendPlayerBehaviorReport called with a report context that exceeds the character "
                    u"limit (%d/%d)",
                    Context.Len(), MaxReportContext);
        }
        else if (FJsonVariant Parsed; !FJsonVariant::ParseWideText(Context, Parsed))
        {
            // The context is the game's payload: it stays out of the log.
            TAV_LOG(LogTAVReports, Warning,
                    u"TAV_Reports_SendPlayerBehaviorReport called with a context that is not a valid JSON string :%s",
                    u"<Redacted>");
        }
        else
        {
            bValid = true;
        }
        if (!bValid)
        {
            LogInvalidReportField(u"Context");
            return TAV_InvalidParameters;
        }
        if (!Context.IsEmpty())
            Out.Context = std::move(Context);
    }
    if (Options.Message && *Options.Message)
    {
        FWideString Message = WideFromUtf8(Options.Message);
        if (Message.Len() > MaxReportMessage)
        {
            TAV_LOG(LogTAVReports, Warning,
                    u"TAV_Reports_SendPlayerBehaviorReport called with a report message that exceeds the character "
                    u"limit (%d/%d)",
                    Message.Len(), MaxReportMessage);
        }
        Message.StripQuotes();
        Message.TrimTrailingWhitespace();
        Message.TrimLeadingWhitespace();
        if (Message.Len() > MaxReportMessage)
        {
            // The length counts the terminator.
            Message.SetLength(MaxReportMessage + 1);
        }
        if (!Message.IsEmpty())
            Out.Message = std::move(Message);
    }
    Out.ReportingPlayerId = FProductUserId{Options.ReporterUserId};
    Out.ReportedPlayerId = Reported;
    Out.ReasonId = Options.Category;
    return TAV_Success;
}

void FReportsClient::SendPlayerBehaviorReport(
    const TAV_Reports_SendPlayerBehaviorReportOptions* Options, void* ClientData,
    TGameFunction<TAV_Reports_OnSendPlayerBehaviorReportCompleteCallback> Callback)
{
    const FReportCall Call(Platform, u"ReportsClient", ReportApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    const bool bServer = Pinned->IsServer();
    FPlayerBehaviorReportModel Report;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVReports) || !Call.Check(NormaliseReport(*Options, Report)))
        return;
    const FProductUserId Reporter = Report.ReportingPlayerId;
    if (!bServer)
    {
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, Reporter); Code != TAV_Success)
        {
            TAV_LOG(LogTAVReports, Error,
                    u"TAV_Reports_SendPlayerBehaviorReport called with an unauthenticated ReporterUserId. UserId: %s "
                    u"Result: %s.",
                    *(Code == TAV_InvalidUser ? FWideString() : Reporter.ToRedactedString()),
                    *ResultCodeToWideString(Code));
            Call.Refuse(Code);
            return;
        }
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(Manager != nullptr) || !Call.Admit(*this, u"SendPlayerBehaviorReport"))
        return;
    Report.Time = FCalendarTime::UtcNow();
    Report.ReportingPlayerPlatform = Pinned->GetPlatformName();
    auto MakeParams = [Report = std::move(Report)](FVaveRazidPlatform&) { return Report; };
    auto OnResult = [Weak = GetWeakSelf(), Call](const TWebResult<TWebModelOf<FPlayerBehaviorReportOperation>>* Result)
    {
        if (!Weak.Pin())
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (Code == TAV_Success)
        {
            Call.Finish(EUsageOutcome::Success, TAV_Success);
            return;
        }
        TAV_LOG(LogTAVReports, Error, u"Failed to send a player behavior report. Error=%s",
                *ResultCodeToWideString(Code));
        Call.FinishWithResult(Code);
    };
    auto Task = MakeShared<FPlayerBehaviorReportTask>(
        u"FPlayerBehaviorReportTask", &ReportsWebApi::PlayerBehaviorReport, Reporter,
        TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult));
    if (bServer)
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
}
} // namespace Vell::Tarnwick
