/// \file The lobby connection: socket, connect task, status machine and request exchange.
#include "Sdk/Services/Lobby/LobbyConnection.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/Ticker.h"
#include "Net/WebSockets/UpgradeHeaders.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Messaging/MessageHandlerTable.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
double GSentMessageTimeout = 10.0;

const char16_t* TrueFalse(bool bValue)
{
    return bValue ? u"true" : u"false";
}

FDelegateTicker* Ticker()
{
    return FDelegateTicker::GetCoreTicker();
}

void RemoveTimer(uint64& Handle)
{
    if (Handle != 0)
    {
        if (FDelegateTicker* Core = Ticker())
            Core->RemoveTimedDelegate(Handle);
        Handle = 0;
    }
}

// One-shot: the callable runs once when due.
uint64 AddOneShot(const char16_t* Name, float Delay, TCallable<void()>&& Callable)
{
    FDelegateTicker* Core = Ticker();
    if (!Core)
        return 0;
    return Core->AddTimedCallable(Name, Delay,
                                  TCallable<bool(float)>(
                                      [Run = std::move(Callable)](float) mutable
                                      {
                                          Run();
                                          return false;
                                      }));
}

bool ReadConfigText(const char16_t* Key, FWideString& Out)
{
    return GConfig && GConfig->GetString(u"LobbyClient", Key, Out, GDefaultConfigFile);
}

void ReadConfigInt(const char16_t* Key, int32& Field)
{
    FWideString Text;
    if (ReadConfigText(Key, Text))
        Field = FWideCStr::Atoi(*Text);
}

// Every occurrence of Pattern (ASCII case ignored) replaced by Replacement.
FWideString ReplaceIgnoreCase(const FWideString& Text, const char16_t* Pattern, int32 PatternLength,
                              const FWideString& Replacement)
{
    FWideString Out;
    int32 From = 0;
    while (From < Text.Len())
    {
        const int32 At = Text.IndexOf(Pattern, ESearchCase::IgnoreCase, ESearchDir::FromStart, From);
        if (At == IndexNone)
            break;
        Out.AppendRange(*Text + From, At - From);
        Out += Replacement;
        From = At + PatternLength;
    }
    if (From < Text.Len())
        Out.AppendRange(*Text + From, Text.Len() - From);
    return Out;
}
} // namespace

const char16_t* LobbyConnectionStatusName(ELobbyConnectionStatus Status)
{
    switch (Status)
    {
    case ELobbyConnectionStatus::NotConnected:
        return u"NotConnected";
    case ELobbyConnectionStatus::Connecting:
        return u"Connecting";
    case ELobbyConnectionStatus::Connected:
        return u"Connected";
    case ELobbyConnectionStatus::Retrying:
        return u"Retrying";
    }
    return u"Unknown";
}

const char16_t* LobbyCloseReasonName(ELobbyConnectionCloseReason Reason)
{
    static const char16_t* const Names[] = {
        u"NoReason",
        u"Shutdown",
        u"ConnectionFailure",
        u"NoWebSocket",
        u"LobbyNotFound",
        u"InvalidLock",
        u"CreateLobbyFailure",
        u"JoinLobbyFailure",
        u"DestroyingLobby",
        u"LeavingLobby",
        u"MemberLeft",
        u"LoggedOut",
        u"HeartbeatFailure",
        u"RestoreFailure_Update",
        u"RestoreFailure_LobbyFull",
        u"RestoreFailure_NoPermission",
        u"RestoreFailure_LobbyNotFound",
        u"RestoreFailure_UnexpectedError",
        u"RecoverFailure_BadResponse",
        u"RecoverFailure_NotAMember",
        u"RecoverFailure_LobbyPermissions",
    };
    const uint32 Index = uint32(Reason);
    return Index < sizeof(Names) / sizeof(Names[0]) ? Names[Index] : u"Unknown";
}

double GetLobbySentMessageTimeout()
{
    return GSentMessageTimeout;
}

// ---- Socket ---------------------------------------------------------------------------------------------------------

FLobbySocket::~FLobbySocket()
{
    Close();
}

void FLobbySocket::Unbind()
{
    if (Transport)
        Bindings.Unbind(*Transport);
}

void FLobbySocket::Open(const FWideString& Url, const FWideString& Authorization)
{
    TArray<FWideString> Protocols;
    Protocols.Add(FWideString(HasCaselessPrefix(Url, u"wss://") ? u"wss" : u"ws"));
    FHttpHeaderMap Headers;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Headers = BuildBackendRequestHeaders(Pinned);
    AddAuthorizationHeader(Headers, Authorization);
    FThreadedTickService* Module = FThreadedTickService::Load();
    if (Module)
        Transport = Module->MakeThreadedWebSocket(FWebSocketTickCallback(), Url, Protocols, Headers);
    TAV_LOG(LogTAVLobby, Log, u"Opening Lobby Socket To: \"%s\"", *Url);
    if (!Transport)
    {
        if (OnConnectionError)
            OnConnectionError(FWideString(u"Could not create the WebSocket"));
        return;
    }
    const TWeakPointer<FLobbySocket, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    Bindings.Bind(*Transport, Weak,
                  [Weak](const FWideString& Text)
                  {
                      const auto Self = Weak.Pin();
                      if (!Self)
                          return;
                      // Text before the connection took the socket over is kept for it.
                      if (Self->OnMessage)
                          Self->OnMessage(Text);
                      else
                          Self->HeldMessages.Add(Text);
                  });
    // A copy: an error raised inside Connect may end the owner and this socket.
    const FThreadSafeWebSocketPtr Connecting = Transport;
    Connecting->Connect();
}

void FLobbySocket::DeliverHeldMessages()
{
    const TSharedPointer<FLobbySocket, ESharedPointerMode::SingleThreaded> Pinned = PinSelf();
    while (HeldMessages.Num() > 0 && OnMessage)
    {
        const FWideString Text = std::move(HeldMessages[0]);
        HeldMessages.RemoveAt(0);
        OnMessage(Text);
    }
}

void FLobbySocket::Close()
{
    if (!Transport)
        return;
    Unbind();
    if (Transport->IsOpen())
        Transport->Close(1000, FWideString());
    Transport.Reset();
}

bool FLobbySocket::IsConnected() const
{
    return Transport && Transport->IsOpen();
}

void FLobbySocket::SendWebSocketMessage(const FWideString& Text)
{
    if (!IsConnected())
    {
        TAV_LOG(LogTAVLobby, Error, u"SendWebSocketMessage - Invalid state");
        return;
    }
    TAV_LOG(LogTAVLobby, Verbose, u"SendWebSocketMessage - Sending message: \"%s\"", u"<Redacted>");
    Transport->SendText(Text);
}

// ---- Connect task ---------------------------------------------------------------------------------------------------

FWebSocketConnectTask::FWebSocketConnectTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString InUrl,
                                             FProductUserId InLocalUserId, double InMaxTaskWaitingTime,
                                             FCompletion&& InCompletion, FMonotonicClock InClock)
    : FSdkHttpTask(std::move(InOwner)), LocalUserId(InLocalUserId), Url(std::move(InUrl)),
      Clock(InClock ? std::move(InClock) : MakeDefaultMonotonicClock()), MaxTaskWaitingTime(InMaxTaskWaitingTime),
      Completion(std::move(InCompletion))
{
    TaskInitializationTime = Clock();
}

FWebSocketConnectTask::~FWebSocketConnectTask()
{
    if (Socket)
    {
        Socket->SetOnConnected({});
        Socket->SetOnConnectionError({});
        Socket->SetOnClosed({});
    }
}

bool FWebSocketConnectTask::RequiresNetwork() const
{
    const double Now = Clock();
    if (Now - TaskInitializationTime <= MaxTaskWaitingTime)
        return true;
    TAV_LOG(LogTAVLobby, Warning,
            u"WebSocket connect task timeouts. Not waiting for network anymore. Waited for %0.2f seconds. "
            u"TaskInitializationTime=%0.2f, CurrentTime=%0.2f, MaxTaskWaitingTime=%0.2f",
            Now - TaskInitializationTime, TaskInitializationTime, Now, MaxTaskWaitingTime);
    return false;
}

TAV_EResult FWebSocketConnectTask::ResultForConnectionError(const FWideString& Error)
{
    const auto Has = [&Error](const char16_t* Text) { return Error.Contains(Text, ESearchCase::IgnoreCase); };
    if (Has(u"401") || Has(u"unauthorized"))
        return TAV_InvalidAuth;
    if (Has(u"403") || Has(u"forbidden"))
        return TAV_AccessDenied;
    if (Has(u"500") || Has(u"501"))
        return TAV_AccessDenied;
    if (Has(u"timed out") || Has(u"502") || Has(u"503"))
        return TAV_NoConnection;
    if (Has(u"HS: ws upgrade response not 101"))
        return TAV_AccessDenied;
    return TAV_UnexpectedError;
}

void FWebSocketConnectTask::SendRequest(const FWideString& AuthorizationValue)
{
    if (bStarted || State != ESdkTaskState::Pending)
        return;
    bStarted = true;
    State = ESdkTaskState::InProgress;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    Socket = MakeShared<FLobbySocket, ESharedPointerMode::SingleThreaded>(Owner);
    if (!Socket)
    {
        Fail(TAV_UnexpectedError);
        return;
    }
    TAV_LOG(LogTAVLobby, Log, u"Created lobby socket. LocalUserId=[%s] WebSocket=[%p]", *LocalUserId.ToRedactedString(),
            static_cast<const void*>(Socket.Get()));
    const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
    const auto Task = [Weak]() -> FWebSocketConnectTask*
    {
        const TSharedPointer<FSdkTask> Pinned = Weak.Pin();
        return Pinned ? static_cast<FWebSocketConnectTask*>(Pinned.Get()) : nullptr;
    };
    Socket->SetOnConnected(
        [Task]()
        {
            if (FWebSocketConnectTask* Self = Task(); Self && !Self->IsComplete())
            {
                Self->Result = FLobbySocketResult(Self->Socket);
                Self->State = ESdkTaskState::Succeeded;
            }
        });
    Socket->SetOnConnectionError(
        [Task](const FWideString& Error)
        {
            if (FWebSocketConnectTask* Self = Task())
                Self->OnConnectionError(Error);
        });
    Socket->SetOnClosed(
        [Task](int32, const FWideString&, bool)
        {
            if (FWebSocketConnectTask* Self = Task(); Self && !Self->IsComplete())
                Self->State = ESdkTaskState::Failed;
        });
    Socket->SetOnMessage({});
    const FLobbySocketPtr Opening = Socket;
    Opening->Open(Url, AuthorizationValue);
}

void FWebSocketConnectTask::OnConnectionError(const FWideString& Error)
{
    if (IsComplete())
        return;
    const TAV_EResult Code = ResultForConnectionError(Error);
    if (Code != TAV_UnexpectedError)
        Result = FLobbySocketResult::FromResultCode(Code);
    State = ESdkTaskState::Failed;
}

void FWebSocketConnectTask::Fail(TAV_EResult Code)
{
    if (IsComplete())
        return;
    Result = FLobbySocketResult::FromResultCode(Code);
    State = ESdkTaskState::Failed;
}

void FWebSocketConnectTask::Cancel()
{
    if (IsComplete())
        return;
    State = ESdkTaskState::Canceled;
}

TAV_EResult FWebSocketConnectTask::GetResultCode() const
{
    return Result.IsValue() ? TAV_Success : Result.GetResultCode();
}

void FWebSocketConnectTask::FireCompletion()
{
    if (Socket)
    {
        Socket->SetOnConnected({});
        Socket->SetOnConnectionError({});
        Socket->SetOnClosed({});
        Socket->SetOnMessage({});
    }
    // A socket the task made but does not hand on is closed here.
    const FLobbySocketResult Final =
        State == ESdkTaskState::Canceled ? FLobbySocketResult::FromResultCode(TAV_Canceled) : Result;
    if (!Final.IsValue() && Socket)
        Socket->Close();
    Socket.Reset();
    if (Completion)
    {
        FCompletion Done = std::move(Completion);
        Done(Final);
    }
}

// ---- Connection: configuration and status ---------------------------------------------------------------------------

FLobbyConnection::FLobbyConnection(const TSharedPointer<FVaveRazidPlatform>& InPlatform, FProductUserId InLocalUserId)
    : Platform(InPlatform), LocalUserId(InLocalUserId), Clock(MakeDefaultMonotonicClock())
{
    LoadConfig();
}

FLobbyConnection::~FLobbyConnection()
{
    RemoveTimer(RetryTimer);
    for (auto& Pair : PendingMessages)
        RemoveTimer(Pair.Value.ResendTimer);
    if (Socket)
        Socket->Close();
}

void FLobbyConnection::LoadConfig()
{
    FWideString Text;
    if (!ReadConfigText(u"SentMessageTimeout", Text))
    {
        GSentMessageTimeout = 10.0;
    }
    else
    {
        // Text that is no number, or a limit of 0 or less, would time out every request: the value stays.
        const char16_t* End = nullptr;
        const float Parsed = float(FWideCStr::Strtod(*Text, &End));
        if (End != *Text && Parsed > 0.0f)
            GSentMessageTimeout = double(Parsed);
        else
            TAV_LOG(LogTAVLobby, Warning, u"LobbyClient SentMessageTimeout \"%s\" is not a positive number; kept %0.2f",
                    *Text, GSentMessageTimeout);
    }
    ReadConfigInt(u"InitialRetryDelaySeconds", InitialRetryDelaySeconds);
    ReadConfigInt(u"MaxRetryIntervalSeconds", MaxRetryIntervalSeconds);
    ReadConfigInt(u"MaxConnectionRetries", MaxConnectionRetries);
    ReadConfigInt(u"InitialResendDelayMs", InitialResendDelayMs);
    ReadConfigInt(u"MaxResendDelayMs", MaxResendDelayMs);
    ReadConfigInt(u"MaxSendRetries", MaxSendRetries);
    ReadConfigInt(u"OfflineRetryDelaySeconds", OfflineRetryDelaySeconds);
    if (ReadConfigText(u"WebSocketConnectTaskMaxNetworkWaitSeconds", Text))
        WebSocketConnectTaskMaxNetworkWaitSeconds = FWideCStr::Atof(*Text);
    else
        WebSocketConnectTaskMaxNetworkWaitSeconds = 15.0;
}

FWideString FLobbyConnection::GetSocketURL() const
{
    FWideString Url;
    if (!ReadConfigText(u"LobbySocketURL", Url))
    {
        TAV_LOG(LogTAVLobby, Error, u"Lobby Socket Configuration failure");
        return FWideString();
    }
    // The bearer token travels in the upgrade: only a TLS socket may carry it.
    if (!HasCaselessPrefix(Url, u"wss://"))
    {
        TAV_LOG(LogTAVLobby, Error, u"Lobby Socket Configuration failure");
        return FWideString();
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FWideString Deployment = Pinned ? Pinned->GetDeploymentId() : FWideString();
    return ReplaceIgnoreCase(Url, u"`deploymentId", 13, Deployment);
}

void FLobbyConnection::SetStatus(ELobbyConnectionStatus NewStatus)
{
    if (NewStatus == Status)
        return;
    const ELobbyConnectionStatus Old = Status;
    Status = NewStatus;
    if (OnStatusChanged)
        OnStatusChanged(NewStatus, Old);
}

void FLobbyConnection::SetStatusChangedCallback(FStatusCallback& Callable)
{
    std::swap(OnStatusChanged, Callable);
}

bool FLobbyConnection::IsActive() const
{
    return Socket && Socket->IsConnected();
}

void FLobbyConnection::Close(ELobbyConnectionCloseReason Reason)
{
    if (Status == ELobbyConnectionStatus::NotConnected)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FLobbyConnectionPtr Self = PinSelf();
    CloseConnection(Reason, TAV_NoConnection, false);
}

void FLobbyConnection::WhenConnected(FOpenCallback&& Callable)
{
    switch (Status)
    {
    case ELobbyConnectionStatus::Connected:
        Callable(FLobbySocketResult(Socket));
        return;
    case ELobbyConnectionStatus::Connecting:
    case ELobbyConnectionStatus::Retrying:
        OpenCallbacks.Add(std::move(Callable));
        return;
    case ELobbyConnectionStatus::NotConnected:
        break;
    }
    OpenCallbacks.Add(std::move(Callable));
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    Connect(
        [Weak](TAV_EResult Code)
        {
            const FLobbyConnectionPtr Self = Weak.Pin();
            if (!Self)
                return;
            if (Code == TAV_Success)
                Self->ConnectionEstablished();
            else if (Code == TAV_NotConfigured && Self->Status == ELobbyConnectionStatus::NotConnected)
                // Nothing else would ever end the operations that were waiting for this socket.
                Self->FailOpenCallbacks(Code);
            else
                Self->CloseConnection(ELobbyConnectionCloseReason::ConnectionFailure, Code,
                                      Code != TAV_InvalidAuth && Code != TAV_AccessDenied);
        });
}

void FLobbyConnection::Connect(TCallable<void(TAV_EResult)>&& Completion)
{
    const FWideString Url = GetSocketURL();
    if (Url.IsEmpty())
    {
        Completion(TAV_NotConfigured);
        return;
    }
    SetStatus(ELobbyConnectionStatus::Connecting);
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    StartConnectTask(Url, FWebSocketConnectTask::FCompletion(
                              [Weak, Done = std::move(Completion)](const FLobbySocketResult& Result) mutable
                              {
                                  const FLobbyConnectionPtr Self = Weak.Pin();
                                  if (!Self)
                                      return;
                                  if (!Result.IsValue())
                                  {
                                      Done(Result.GetResultCode());
                                      return;
                                  }
                                  const FLobbySocketPtr Opened = Result.GetValue();
                                  if (!Opened || !Opened->IsConnected())
                                  {
                                      if (Opened)
                                          Opened->Close();
                                      Done(TAV_NoConnection);
                                      return;
                                  }
                                  Opened->SetOnConnected({});
                                  Opened->SetOnConnectionError(
                                      [Weak](const FWideString& Error)
                                      {
                                          if (const FLobbyConnectionPtr Pinned = Weak.Pin())
                                              Pinned->OnSocketError(Error);
                                      });
                                  Opened->SetOnClosed(
                                      [Weak](int32 Code, const FWideString& Reason, bool bClean)
                                      {
                                          if (const FLobbyConnectionPtr Pinned = Weak.Pin())
                                              Pinned->OnSocketClosed(Code, Reason, bClean);
                                      });
                                  Opened->SetOnMessage(
                                      [Weak](const FWideString& Text)
                                      {
                                          if (const FLobbyConnectionPtr Pinned = Weak.Pin())
                                              Pinned->OnSocketMessage(Text);
                                      });
                                  Self->Socket = Opened;
                                  Done(TAV_Success);
                                  // Notifications that came with the upgrade reach their handlers once the status is
                                  // settled.
                                  if (Self->Socket == Opened)
                                      Opened->DeliverHeldMessages();
                              }));
}

void FLobbyConnection::StartConnectTask(const FWideString& Url, FWebSocketConnectTask::FCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        Completion(FLobbySocketResult::FromResultCode(TAV_NoConnection));
        return;
    }
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    const TSharedPointer<FWebSocketConnectTask> Task = MakeShared<FWebSocketConnectTask>(
        Platform, Url, LocalUserId, WebSocketConnectTaskMaxNetworkWaitSeconds,
        FWebSocketConnectTask::FCompletion(
            [Weak, Done = std::move(Completion)](const FLobbySocketResult& Result) mutable
            {
                if (Weak.Pin())
                    Done(Result);
            }),
        Clock);
    if (Task)
        Manager->AddConnectAuthTaskForKey(Task, LocalUserId);
}

void FLobbyConnection::ConnectionEstablished()
{
    TAV_LOG(LogTAVLobby, Log, u"Connection Established");
    ConnectionRetryCount = 0;
    NextRetryDelaySeconds = GetNextRetryDelaySeconds();
    SetStatus(ELobbyConnectionStatus::Connected);
    TArray<FOpenCallback> Waiting = std::move(OpenCallbacks);
    OpenCallbacks.Reset();
    for (FOpenCallback& Each : Waiting)
        Each(FLobbySocketResult(Socket));
}

void FLobbyConnection::FailOpenCallbacks(TAV_EResult Result)
{
    TArray<FOpenCallback> Waiting = std::move(OpenCallbacks);
    OpenCallbacks.Reset();
    for (FOpenCallback& Each : Waiting)
        Each(FLobbySocketResult::FromResultCode(Result));
}

void FLobbyConnection::CloseConnection(ELobbyConnectionCloseReason Reason, TAV_EResult Result, bool bRetry)
{
    if (Status == ELobbyConnectionStatus::NotConnected)
        return;
    const FLobbyConnectionPtr Self = PinSelf();
    TAV_LOG(LogTAVLobby, Log, u"CloseConnection %s Retry: %s", LobbyCloseReasonName(Reason), TrueFalse(bRetry));
    if (Socket)
    {
        Socket->Close();
        Socket.Reset();
    }
    RemoveTimer(RetryTimer);
    if (bRetry)
    {
        if (CanRetryConnection())
        {
            SetStatus(ELobbyConnectionStatus::Retrying);
            CancelPendingRequests(Reason, true);
            ScheduleReconnect();
            return;
        }
        TAV_LOG(LogTAVLobby, Log, u"Retries consumed, closing connection");
    }
    FailOpenCallbacks(Result);
    if (Status != ELobbyConnectionStatus::NotConnected)
    {
        const ELobbyConnectionStatus Previous = Status;
        Status = ELobbyConnectionStatus::NotConnected;
        if (OnStatusChanged)
            OnStatusChanged(ELobbyConnectionStatus::NotConnected, Previous);
    }
    CancelPendingRequests(Reason, false);
}

void FLobbyConnection::OnSocketError(const FWideString& Error)
{
    TAV_LOG(LogTAVLobby, Log, u"Connection Error: %s", *Error);
    CloseConnection(ELobbyConnectionCloseReason::ConnectionFailure, TAV_NoConnection, true);
}

void FLobbyConnection::OnSocketClosed(int32 Code, const FWideString& Reason, bool bClean)
{
    TAV_LOG(LogTAVLobby, Log, u"Connection Closed Status: %d Message: %s Clean: %s", Code, *Reason, TrueFalse(bClean));
    CloseConnection(ELobbyConnectionCloseReason::ConnectionFailure, TAV_NoConnection, true);
}

float FLobbyConnection::GetNextRetryDelaySeconds() const
{
    const float Previous = NextRetryDelaySeconds;
    const float Initial = float(InitialRetryDelaySeconds);
    const float Max = float(MaxRetryIntervalSeconds);
    if (Previous > Max)
        return Max;
    const float Grown = Previous * 1.5f;
    const float Base = Grown < Initial ? Initial : (Grown < Max ? Grown : Max);
    return Base * FLibraryRandom::BackoffFactor();
}

void FLobbyConnection::ScheduleReconnect()
{
    if (NetworkStatus != TAV_NS_Online)
    {
        ScheduleOfflineRetry();
        return;
    }
    const float Wait = NextRetryDelaySeconds;
    NextRetryDelaySeconds = GetNextRetryDelaySeconds();
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    RetryTimer = AddOneShot(u"LobbyReconnect", Wait,
                            [Weak]()
                            {
                                const FLobbyConnectionPtr Self = Weak.Pin();
                                if (!Self)
                                    return;
                                Self->RetryTimer = 0;
                                if (Self->NetworkStatus != TAV_NS_Online)
                                {
                                    Self->ScheduleOfflineRetry();
                                    return;
                                }
                                Self->ConnectionRetryCount += 1;
                                Self->Connect(
                                    [Weak](TAV_EResult Code)
                                    {
                                        const FLobbyConnectionPtr Pinned = Weak.Pin();
                                        if (!Pinned)
                                            return;
                                        if (Code == TAV_Success)
                                        {
                                            TAV_LOG(LogTAVLobby, Log, u"Lobby Connection restored, resending");
                                            Pinned->RetryPendingMessages();
                                            Pinned->ConnectionEstablished();
                                            return;
                                        }
                                        Pinned->CloseConnection(ELobbyConnectionCloseReason::ConnectionFailure, Code,
                                                                Code != TAV_InvalidAuth && Code != TAV_AccessDenied);
                                    });
                            });
}

void FLobbyConnection::ScheduleOfflineRetry()
{
    if (RetryTimer != 0)
        return;
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    RetryTimer = AddOneShot(u"LobbyOfflineRetry", float(OfflineRetryDelaySeconds),
                            [Weak]()
                            {
                                const FLobbyConnectionPtr Self = Weak.Pin();
                                if (!Self)
                                    return;
                                Self->RetryTimer = 0;
                                if (Self->NetworkStatus == TAV_NS_Online)
                                    Self->ScheduleReconnect();
                                else
                                    Self->CloseConnection(ELobbyConnectionCloseReason::ConnectionFailure,
                                                          TAV_NoConnection, false);
                            });
}

void FLobbyConnection::OnNetworkStatusChanged(int32 OldStatus, int32 NewStatus)
{
    (void)OldStatus;
    NetworkStatus = NewStatus;
    if (NewStatus == TAV_NS_Online && Status == ELobbyConnectionStatus::Retrying && RetryTimer == 0)
        ScheduleReconnect();
}

void FLobbyConnection::DumpState() const
{
    TAV_LOG(LogTAVLobby, Verbose, u"Connection: %s", *LocalUserId.ToRedactedString());
    TAV_LOG(LogTAVLobby, Verbose, u"\tSocket: %s", Socket ? u"valid" : u"invalid");
    TAV_LOG(LogTAVLobby, Verbose, u"\tStatus: %s", LobbyConnectionStatusName(Status));
    TAV_LOG(LogTAVLobby, Verbose, u"\tOpenCbs: %d", OpenCallbacks.Num());
    TAV_LOG(LogTAVLobby, Verbose, u"\tPendingMsgs: %d", PendingOrder.Num());
    TAV_LOG(LogTAVLobby, Verbose, u"\tNextRetryDelaySeconds: %0.2f", double(NextRetryDelaySeconds));
}

// ---- Connection: requests -------------------------------------------------------------------------------------------

void FLobbyConnection::SendMessage(const FLobbyRequestPtr& Request, const FWideString& Text,
                                   FLobbyRequestCallback&& Callback)
{
    if (!Request)
        return;
    FPendingLobbyMessage Record;
    Record.Request = Request;
    Record.Text = Text;
    Record.Callback = std::move(Callback);
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    WhenConnected(
        [Weak, Id = Request->RequestId, Held = std::move(Record)](const FLobbySocketResult& Result) mutable
        {
            const FLobbyConnectionPtr Self = Weak.Pin();
            if (!Self)
                return;
            if (!Result.IsValue())
            {
                TAV_LOG(LogTAVLobby, Warning,
                        u"SendMessage - Sending message FAILURE: Id: %s Type: %s \"%s\" Result: %s", *Id,
                        *Held.Request->Name, u"<Redacted>", *ResultCodeToWideString(Result.GetResultCode()));
                if (Held.Callback)
                    Held.Callback(Held.Request, FLobbyRequestResult::FromResultCode(Result.GetResultCode()));
                return;
            }
            FPendingLobbyMessage* Stored = Self->PendingMessages.Find(Id);
            if (Stored)
            {
                RemoveTimer(Stored->ResendTimer);
                *Stored = std::move(Held);
            }
            else
            {
                Self->PendingOrder.Add(Id);
                Stored = Self->PendingMessages.Emplace(Id, std::move(Held));
            }
            Stored->ElapsedSeconds = 0.0;
            Stored->SentSeconds = Self->Clock();
            Stored->bTimedOut = false;
            TAV_LOG(LogTAVLobby, VeryVerbose, u"SendMessage - Sending message: Id: %s Type: %s \"%s\"", *Id,
                    *Stored->Request->Name, u"<Redacted>");
            const FWideString Sent = Stored->Text;
            if (const FLobbySocketPtr& Open = Result.GetValue())
                Open->SendWebSocketMessage(Sent);
        });
}

bool FLobbyConnection::TakePending(const FWideString& RequestId, FPendingLobbyMessage& Out)
{
    FPendingLobbyMessage* Found = PendingMessages.Find(RequestId);
    if (!Found)
        return false;
    Out = std::move(*Found);
    PendingMessages.Remove(RequestId);
    for (int32 Index = 0; Index < PendingOrder.Num(); ++Index)
    {
        if (PendingOrder[Index].EqualsIgnoreCase(RequestId))
        {
            PendingOrder.RemoveAt(Index);
            break;
        }
    }
    return true;
}

void FLobbyConnection::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FLobbyConnection::Tick");
    // A frame's delta may hold a pause from before a request was sent (a loading screen, a hitch): a request is
    // charged only for the time since it left.
    const double Now = Clock();
    TArray<FWideString> Expired;
    for (const FWideString& Id : PendingOrder)
    {
        FPendingLobbyMessage* Entry = PendingMessages.Find(Id);
        if (!Entry)
            continue;
        if (Entry->bTimedOut)
        {
            Expired.Add(Id);
            continue;
        }
        Entry->ElapsedSeconds += std::min(double(DeltaSeconds), std::max(0.0, Now - Entry->SentSeconds));
        if (Entry->ElapsedSeconds > GSentMessageTimeout)
            Entry->bTimedOut = true;
    }
    for (const FWideString& Id : Expired)
    {
        FPendingLobbyMessage Entry;
        if (!TakePending(Id, Entry))
            continue;
        TAV_LOG(LogTAVLobby, Warning, u"Message timeout: %s type: %s", *Id, *Entry.Request->Name);
        RemoveTimer(Entry.ResendTimer);
        if (Entry.Callback)
            Entry.Callback(Entry.Request, FLobbyRequestResult::FromResultCode(TAV_TimedOut));
    }
}

void FLobbyConnection::OnApplicationStatusChanged(int32 OldStatus, int32 NewStatus, double SecondsInBackground)
{
    (void)OldStatus;
    if (NewStatus != 3)
        return;
    for (auto& Pair : PendingMessages)
    {
        FPendingLobbyMessage& Entry = Pair.Value;
        if (Entry.bTimedOut)
            continue;
        Entry.ElapsedSeconds += float(SecondsInBackground);
        if (Entry.ElapsedSeconds > GSentMessageTimeout)
            Entry.bTimedOut = true;
    }
}

double FLobbyConnection::GetResendDelayMs(int32 Attempts) const
{
    const float Initial = float(InitialResendDelayMs);
    const float Max = float(MaxResendDelayMs);
    float Grown = Initial;
    for (int32 Step = 0; Step < Attempts; ++Step)
        Grown *= 1.8f;
    const float Base = Grown < Initial ? Initial : (Grown < Max ? Grown : Max);
    return double(Base * FLibraryRandom::BackoffFactor());
}

void FLobbyConnection::SendPendingText(FPendingLobbyMessage& Entry)
{
    Entry.ElapsedSeconds = 0.0;
    Entry.SentSeconds = Clock();
    Entry.bTimedOut = false;
    const FWideString Text = Entry.Text;
    if (Socket)
        Socket->SendWebSocketMessage(Text);
    else
        TAV_LOG(LogTAVLobby, Error, u"SendWebSocketMessage - Invalid state");
}

bool FLobbyConnection::RetrySingleMessage(const FWideString& RequestId)
{
    if (!IsActive() || NetworkStatus != TAV_NS_Online)
    {
        TAV_LOG(LogTAVLobby, Verbose,
                u"FLobbyConnection::RetrySingleMessage - Can't Retry - Is Active %s, Network Status: %s",
                TrueFalse(IsActive()), *NetworkStatusToWideString(NetworkStatus));
        return false;
    }
    FPendingLobbyMessage* Entry = PendingMessages.Find(RequestId);
    if (!Entry || !CanRetrySend(Entry->Attempts))
        return false;
    const double Delay = GetResendDelayMs(Entry->Attempts);
    RemoveTimer(Entry->ResendTimer);
    const TWeakPointer<FLobbyConnection, ESharedPointerMode::SingleThreaded> Weak = GetWeakSelf();
    Entry->ResendTimer = AddOneShot(u"LobbyResend", float(Delay / 1000.0),
                                    [Weak, Id = RequestId]()
                                    {
                                        const FLobbyConnectionPtr Self = Weak.Pin();
                                        if (!Self)
                                            return;
                                        FPendingLobbyMessage* Pending = Self->PendingMessages.Find(Id);
                                        if (!Pending)
                                            return;
                                        TAV_LOG(LogTAVLobby, Verbose, u"Resending message: %s type: %s \"%s\"", *Id,
                                                *Pending->Request->Name, u"<Redacted>");
                                        Pending->Attempts += 1;
                                        Pending->ResendTimer = 0;
                                        Self->SendPendingText(*Pending);
                                    });
    return Entry->ResendTimer != 0;
}

void FLobbyConnection::RetryPendingMessages()
{
    if (IsActive() && NetworkStatus == TAV_NS_Online)
    {
        const TArray<FWideString> Order = PendingOrder;
        for (const FWideString& Id : Order)
        {
            FPendingLobbyMessage* Entry = PendingMessages.Find(Id);
            if (!Entry || !Entry->Request->IsRetryable())
                continue;
            TAV_LOG(LogTAVLobby, Verbose, u"Resending message: %s type: %s \"%s\"", *Id, *Entry->Request->Name,
                    u"<Redacted>");
            SendPendingText(*Entry);
        }
    }
    else
    {
        TAV_LOG(LogTAVLobby, Verbose,
                u"FLobbyConnection::RetryPendingMessages - Can't Retry - Is Active %s, Network Status: %s",
                TrueFalse(IsActive()), *NetworkStatusToWideString(NetworkStatus));
    }
    CancelPendingRequests(ELobbyConnectionCloseReason::ConnectionFailure, true);
}

void FLobbyConnection::CancelPendingRequests(ELobbyConnectionCloseReason Reason, bool bOnlyNonRetryable)
{
    TAV_LOG(LogTAVLobby, Log, u"CancelPendingRequests %d requests Reason: %s", PendingOrder.Num(),
            LobbyCloseReasonName(Reason));
    TArray<FPendingLobbyMessage> Taken;
    if (bOnlyNonRetryable)
    {
        const TArray<FWideString> Order = PendingOrder;
        for (const FWideString& Id : Order)
        {
            FPendingLobbyMessage* Entry = PendingMessages.Find(Id);
            if (!Entry)
                continue;
            RemoveTimer(Entry->ResendTimer);
            if (Entry->Request->IsRetryable())
                continue;
            FPendingLobbyMessage Out;
            if (TakePending(Id, Out))
                Taken.Add(std::move(Out));
        }
    }
    else
    {
        const TArray<FWideString> Order = std::move(PendingOrder);
        PendingOrder.Reset();
        THashMap<FWideString, FPendingLobbyMessage> All = std::move(PendingMessages);
        PendingMessages.Empty();
        for (const FWideString& Id : Order)
        {
            if (FPendingLobbyMessage* Entry = All.Find(Id))
            {
                RemoveTimer(Entry->ResendTimer);
                Taken.Add(std::move(*Entry));
            }
        }
    }
    for (FPendingLobbyMessage& Entry : Taken)
    {
        TAV_LOG(LogTAVLobby, Verbose, u"Canceling message: %s type: %s", *Entry.Request->RequestId,
                *Entry.Request->Name);
        if (Entry.Callback)
            Entry.Callback(Entry.Request, FLobbyRequestResult::FromResultCode(TAV_Canceled));
    }
}

void FLobbyConnection::AddNotificationHandler(const FWideString& Name, FLobbyNotificationParser Parser,
                                              FLobbyNotificationHandler&& Handler)
{
    NotificationHandlers.Emplace(Name, FNotificationEntry{Parser, std::move(Handler)});
}

void FLobbyConnection::OnSocketMessage(const FWideString& Text)
{
    if (Status == ELobbyConnectionStatus::NotConnected)
    {
        TAV_LOG(LogTAVLobby, Log, u"Message received but ignored after connection closure");
        return;
    }
    FJsonVariant Document;
    if (!FJsonVariant::ParseWideText(Text, Document) || !Document.IsObject())
        return;
    const FJsonVariant* NameValue = Document.FindMember(u"name");
    FWideString Name;
    if (!NameValue || !NameValue->TryGetString(Name))
        return;
    const FLobbyConnectionPtr Self = PinSelf();
    const auto Error = ReadLobbyErrorResponse(Name, Document);
    const FJsonVariant* IdValue = Document.FindMember(u"requestId");
    FWideString RequestId;
    if (IdValue && IdValue->TryGetString(RequestId))
    {
        if (Error && Error->GetResultCode() == TAV_TimedOut && RetrySingleMessage(RequestId))
            return;
        FPendingLobbyMessage Entry;
        if (!TakePending(RequestId, Entry))
            return;
        RemoveTimer(Entry.ResendTimer);
        FLobbyRequestResult Result = FLobbyRequestResult::FromResultCode(TAV_UnexpectedError);
        if (Error)
            Result = FLobbyRequestResult::FromResultCode(Error->GetResultCode());
        else if (FLobbyResponsePtr Response = Entry.Request->ReadResponse(Name, Document))
            Result = FLobbyRequestResult(std::move(Response));
        if (Entry.Callback)
            Entry.Callback(Entry.Request, Result);
        return;
    }
    const FNotificationEntry* Found = NotificationHandlers.Find(Name);
    if (!Found || !Found->Handler)
        return;
    // A copy: the handler may register handlers and move the map's elements.
    FNotificationEntry Entry = *Found;
    if (Error)
    {
        Entry.Handler(FLobbyNotificationResult::FromResultCode(Error->GetResultCode()));
        return;
    }
    FLobbyNotificationPtr Record = Entry.Parser ? Entry.Parser(Document) : FLobbyNotificationPtr();
    if (!Record)
        Entry.Handler(FLobbyNotificationResult::FromResultCode(TAV_UnrecognizedResponse));
    else
        Entry.Handler(FLobbyNotificationResult(std::move(Record)));
}
} // namespace Vell::Tarnwick
