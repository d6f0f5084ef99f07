/// \file The gameplay-data channel: the socket wrapper, its connect and send tasks, the connection's life with
/// its 120-second retries, the players jobs, the snapshots' timers and the incoming messages.
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Time/Ticker.h"
#include "Net/WebSockets/UpgradeHeaders.h"
#include "Net/WebSockets/WebSocketBindings.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/AntiCheat/GameplayData/Kessrow.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

namespace Vell::Tarnwick
{
/// The connection's socket: the transport's WebSocket and the channel's four delegates. Game thread.
class FGameplayDataSocket final : public TSharedSelf<FGameplayDataSocket>
{
public:
    TAV_SDK_HEAP_OBJECT
    using FConnected = TCallable<void()>;
    using FError = TCallable<void(const FWideString&)>;
    using FClosed = TCallable<void(int32, const FWideString&, bool)>;
    using FMessage = TCallable<void(const void*, int32, int32)>;

    explicit FGameplayDataSocket(TWeakPointer<FVaveRazidPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    ~FGameplayDataSocket() { Unbind(); }

    // False (and nothing sent) while not connected.
    bool SendWebSocketMessage(const uint8* Data, int32 Size)
    {
        if (!IsConnected())
        {
            TAV_LOG(LogTAVAntiCheat, Error, u"SendWebSocketMessage - Invalid state");
            return false;
        }
        TAV_LOG(LogTAVAntiCheat, Verbose, u"SendWebSocketMessage - Sending binary message with size: %i", Size);
        Transport->SendBytes(Data, Size, true);
        return true;
    }
    void Connect(const FWideString& Url, const FWideString& Authorization);
    void Close()
    {
        if (!Transport)
            return;
        Unbind();
        if (Transport->IsOpen())
            Transport->Close(1000, FWideString());
        Transport.Reset();
    }
    bool IsConnected() const { return Transport && Transport->IsOpen(); }
    void SetOnConnected(FConnected&& In) { OnConnected = std::move(In); }
    void SetOnConnectionError(FError&& In) { OnConnectionError = std::move(In); }
    void SetOnClosed(FClosed&& In) { OnClosed = std::move(In); }
    void SetOnMessage(FMessage&& In) { OnMessage = std::move(In); }

private:
    friend TWebSocketBindings<&FWebSocketInterface::RawDataEvent>;

    void Unbind()
    {
        if (Transport)
            Bindings.Unbind(*Transport);
    }

    TWeakPointer<FVaveRazidPlatform> Platform;
    FWebSocketPtr Transport;
    TWebSocketBindings<&FWebSocketInterface::RawDataEvent> Bindings;
    FConnected OnConnected;
    FError OnConnectionError;
    FClosed OnClosed;
    FMessage OnMessage;
};

void FGameplayDataSocket::Connect(const FWideString& Url, const FWideString& Authorization)
{
    TArray<FWideString> Protocols;
    Protocols.Add(FWideString(u"kessrow-v001"));
    FHttpHeaderMap Headers;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Headers = BuildBackendRequestHeaders(Pinned);
    AddAuthorizationHeader(Headers, Authorization);
    if (FWebSocketService* Service = FWebSocketService::Load())
        Transport = Service->MakeWebSocket(Url, Protocols, Headers);
    TAV_LOG(LogTAVAntiCheat, Log, u"Opening Kessrow socket To: \"%s\"", *Url);
    if (!Transport)
    {
        if (OnConnectionError)
            OnConnectionError(FWideString(u"Could not create the WebSocket"));
        return;
    }
    const TWeakPointer<FGameplayDataSocket> Weak = GetWeakSelf();
    Bindings.Bind(*Transport, Weak,
                  [Weak](const void* Data, int32 Size, int32 Remaining)
                  {
                      if (const auto Self = Weak.Pin(); Self && Self->OnMessage)
                          Self->OnMessage(Data, Size, Remaining);
                  });
    // A copy: an error raised inside Connect may drop this socket's last owner.
    const FWebSocketPtr Connecting = Transport;
    Connecting->Connect();
}

namespace
{
bool HasGameplayWssScheme(const FWideString& Url)
{
    const char16_t* Text = *Url;
    const char16_t* Scheme = u"wss://";
    for (int32 Index = 0; Scheme[Index]; ++Index)
    {
        char16_t Character = Text[Index];
        if (Character >= u'A' && Character <= u'Z')
            Character = char16_t(Character - u'A' + u'a');
        if (Character != Scheme[Index])
            return false;
    }
    return true;
}

TAV_EResult ClassifyGameplayConnectionError(const FWideString& Error)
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
        return TAV_UnexpectedError;
    return TAV_AccessDenied;
}

class FKessrowConnectTask final : public FSdkHttpTask
{
public:
    using FCompletion = TCallable<void(TAV_EResult, const FGameplayDataSocketPtr&)>;

    FKessrowConnectTask(TWeakPointer<FVaveRazidPlatform> InOwner, FCompletion&& InCompletion)
        : FSdkHttpTask(std::move(InOwner)), Completion(std::move(InCompletion))
    {
    }
    ~FKessrowConnectTask() override { Unhook(); }

    TAV_EResult Execute() override
    {
        FWideString Read;
        // The upgrade carries the server's credential: only a TLS endpoint gets it.
        if (!GConfig || !GConfig->GetString(u"AntiCheat.GameplayData", u"Url", Read, GDefaultConfigFile) ||
            !HasGameplayWssScheme(Read))
        {
            TAV_LOG(LogTAVAntiCheat, Error, u"[Kessrow] Socket configuration failure");
            bConfigurationFailed = true;
            return TAV_NotConfigured;
        }
        Url = std::move(Read);
        return TAV_Success;
    }
    void SendRequest(const FWideString& AuthorizationValue) override
    {
        if (bStarted || State != ESdkTaskState::Pending)
            return;
        bStarted = true;
        State = ESdkTaskState::InProgress;
        Socket = MakeShared<FGameplayDataSocket>(Owner);
        if (!Socket)
        {
            State = ESdkTaskState::Failed;
            return;
        }
        TAV_LOG(LogTAVAntiCheat, Log, u"[Kessrow] Created socket.");
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        const auto Task = [Weak]() -> FKessrowConnectTask*
        {
            const TSharedPointer<FSdkTask> Pinned = Weak.Pin();
            return Pinned ? static_cast<FKessrowConnectTask*>(Pinned.Get()) : nullptr;
        };
        Socket->SetOnConnected(
            [Task]()
            {
                if (FKessrowConnectTask* Self = Task(); Self && !Self->IsComplete())
                {
                    Self->Code = TAV_Success;
                    Self->State = ESdkTaskState::Succeeded;
                }
            });
        Socket->SetOnConnectionError(
            [Task](const FWideString& Error)
            {
                if (FKessrowConnectTask* Self = Task(); Self && !Self->IsComplete())
                {
                    Self->Code = ClassifyGameplayConnectionError(Error);
                    Self->State = ESdkTaskState::Failed;
                }
            });
        Socket->SetOnClosed(
            [Task](int32, const FWideString&, bool)
            {
                if (FKessrowConnectTask* Self = Task(); Self && !Self->IsComplete())
                    Self->State = ESdkTaskState::Failed;
            });
        Socket->SetOnMessage({});
        const FGameplayDataSocketPtr Opening = Socket;
        Opening->Connect(Url, AuthorizationValue);
    }
    void Fail(TAV_EResult Failure) override
    {
        if (IsComplete())
            return;
        // A configuration failure is the task manager's cancel of a task that could not start.
        State = bConfigurationFailed ? ESdkTaskState::Canceled : ESdkTaskState::Failed;
        Code = Failure;
    }
    void Cancel() override
    {
        if (!IsComplete())
            State = ESdkTaskState::Canceled;
    }
    TAV_EResult GetResultCode() const override { return State == ESdkTaskState::Succeeded ? TAV_Success : Code; }
    FWideString GetName() const override { return u"FKessrowConnectTask"; }
    void FireCompletion() override
    {
        Unhook();
        const bool bSucceeded = State == ESdkTaskState::Succeeded;
        const TAV_EResult Final = State == ESdkTaskState::Canceled ? TAV_Canceled : GetResultCode();
        FGameplayDataSocketPtr Made = std::move(Socket);
        if (!bSucceeded && Made)
        {
            Made->Close();
            Made.Reset();
        }
        if (Completion)
        {
            FCompletion Done = std::move(Completion);
            Done(bSucceeded ? TAV_Success : Final, Made);
        }
    }

private:
    void Unhook()
    {
        if (!Socket)
            return;
        Socket->SetOnConnected({});
        Socket->SetOnConnectionError({});
        Socket->SetOnClosed({});
    }

    FWideString Url;
    FGameplayDataSocketPtr Socket;
    TAV_EResult Code = TAV_UnexpectedError;
    FCompletion Completion;
    bool bStarted = false;
    bool bConfigurationFailed = false;
};

class FKessrowSendMessageTask final : public FSdkHttpTask
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;

    FKessrowSendMessageTask(TWeakPointer<FVaveRazidPlatform> InOwner, TWeakPointer<FGameplayDataSocket> InSocket,
                            FGameplayWireBytes&& InBytes, FCompletion&& InCompletion)
        : FSdkHttpTask(std::move(InOwner)), Socket(std::move(InSocket)), Bytes(std::move(InBytes)),
          Completion(std::move(InCompletion))
    {
    }
    TAV_EResult Execute() override { return TAV_Success; }
    void SendRequest(const FWideString&) override
    {
        if (State != ESdkTaskState::Pending)
            return;
        const FGameplayDataSocketPtr Pinned = Socket.Pin();
        Code = Pinned && Pinned->SendWebSocketMessage(Bytes.GetData(), Bytes.Num()) ? TAV_Success : TAV_NoConnection;
        State = ESdkTaskState::Succeeded;
    }
    void Fail(TAV_EResult Failure) override
    {
        if (IsComplete())
            return;
        Code = Failure;
        State = ESdkTaskState::Failed;
    }
    void Cancel() override
    {
        if (!IsComplete())
            State = ESdkTaskState::Canceled;
    }
    TAV_EResult GetResultCode() const override { return Code; }
    FWideString GetName() const override { return u"FKessrowSendMessageTask"; }
    void FireCompletion() override
    {
        if (!Completion)
            return;
        FCompletion Done = std::move(Completion);
        Done(State == ESdkTaskState::Canceled ? TAV_Canceled : Code);
    }

private:
    TWeakPointer<FGameplayDataSocket> Socket;
    FGameplayWireBytes Bytes;
    TAV_EResult Code = TAV_UnexpectedError;
    FCompletion Completion;
};

constexpr int32 GameplayMaxFrameBytes = 16384;
constexpr int32 GameplayMaxMessageBytes = 32768;
constexpr float GameplayReconnectSeconds = 120.0f;
} // namespace

struct FKessrow::FChannelTicker
{
    TAV_SDK_HEAP_OBJECT
    FDelegateTicker Ticker;
};

FKessrow::FKessrow() : Ticker(MakeShared<FChannelTicker>())
{
    const double Time = Now();
    SessionBegin = Time;
    LastType1Time = Time;
}

FKessrow::~FKessrow()
{
    if (Socket)
        Socket->Close();
}

void FKessrow::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FKessrow::Init");
    Platform = InPlatform;
}

void FKessrow::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FKessrow::Shutdown");
}

void FKessrow::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FKessrow::Tick");
    // Jobs queued while these run are run too.
    for (int32 Index = 0; Index < Jobs.Num(); ++Index)
    {
        TCallable<void()> Job = std::move(Jobs[Index]);
        Job();
    }
    Jobs.Reset();
    // Held for the tick: EndSession replaces the ticker.
    const TSharedPointer<FChannelTicker> Held = Ticker;
    if (Held)
        Held->Ticker.Tick(DeltaSeconds);
}

void FKessrow::EndSession()
{
    const int32 Previous = State.exchange(0);
    if (Previous != 2)
        return;
    CloseChannel();
    {
        std::lock_guard Guard(Lock);
        Players.Empty();
        Added.Empty();
        Changed.Empty();
        Removed.Empty();
        SessionLog.Reset();
        ServerName.Empty();
    }
    Ticker = MakeShared<FChannelTicker>();
}

// ---- Connecting ---------------------------------------------------------------------------------------------------

void FKessrow::OpenWebSocketConnection(FConnectCompletion&& Completion)
{
    if (IsChannelConnected())
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[GameplayData] OpenWebSocketConnection called but connection is already established");
        Completion(TAV_AlreadyConfigured);
        return;
    }
    bool bExpected = false;
    if (!bConnectPending.compare_exchange_strong(bExpected, true))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[GameplayData] OpenWebSocketConnection called but another connection attempt is already pending");
        Completion(TAV_AlreadyPending);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        bConnectPending.store(false);
        Completion(TAV_UnexpectedError);
        return;
    }
    auto Done = [Weak = GetWeakSelf(), Completion = std::move(Completion)](
                    TAV_EResult Result, const FGameplayDataSocketPtr& Connected) mutable
    {
        const TSharedPointer<FKessrow> Self = Weak.Pin();
        if (!Self)
        {
            if (Connected)
                Connected->Close();
            Completion(TAV_UnexpectedError);
            return;
        }
        Self->OnConnectTaskCompleted(Result, Connected, Completion);
    };
    const TSharedPointer<FKessrowConnectTask> Task =
        MakeShared<FKessrowConnectTask>(TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(Done));
    if (!Task)
    {
        bConnectPending.store(false);
        return;
    }
    Manager->AddClientAuthTask(Task);
}

void FKessrow::OnConnectTaskCompleted(TAV_EResult Result, const FGameplayDataSocketPtr& Connected,
                                      FConnectCompletion& Completion)
{
    bConnectPending.store(false);
    if (Result == TAV_Success && Connected)
    {
        // A session that ended while the attempt ran gets no connection.
        if (State.load() != 2)
        {
            Connected->Close();
            Completion(TAV_Canceled);
            return;
        }
        OnChannelConnected(Connected);
        Completion(TAV_Success);
        return;
    }
    const TAV_EResult Failure = Result == TAV_Success ? TAV_UnexpectedError : Result;
    TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] ConnectTask failed with %s", *ResultCodeToWideString(Failure));
    Completion(Failure);
}

void FKessrow::OnConnectCompleted(TAV_EResult Result)
{
    if (Result == TAV_Success || Result == TAV_TooManyRequests || Result == TAV_AlreadyPending ||
        Result == TAV_AlreadyConfigured)
        return;
    ScheduleReconnect();
}

void FKessrow::ScheduleReconnect()
{
    if (State.load() != 2 || !Ticker)
        return;
    Ticker->Ticker.AddTimedCallable(u"ReopenChannel", GameplayReconnectSeconds,
                                    [Weak = GetWeakSelf()](float)
                                    {
                                        if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                                            Self->OpenWebSocketConnection(
                                                [Weak](TAV_EResult Result)
                                                {
                                                    if (const TSharedPointer<FKessrow> Again = Weak.Pin())
                                                        Again->OnConnectCompleted(Result);
                                                });
                                        return false;
                                    });
}

void FKessrow::OnChannelConnected(const FGameplayDataSocketPtr& Connected)
{
    const TWeakPointer<FKessrow> Weak = GetWeakSelf();
    Connected->SetOnConnected({});
    Connected->SetOnConnectionError(
        [Weak](const FWideString& Error)
        {
            if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                Self->OnChannelError(Error);
        });
    Connected->SetOnClosed(
        [Weak](int32 Code, const FWideString& Reason, bool bClean)
        {
            if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                Self->OnChannelClosed(Code, Reason, bClean);
        });
    Connected->SetOnMessage(
        [Weak](const void* Data, int32 Size, int32 Remaining)
        {
            if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                Self->OnChannelMessage(Data, Size, Remaining);
        });
    Socket = Connected;

    TArray<FGameplayDataEventDefinitionPtr> Events;
    RegistryCopy(Events);
    FWideString Name;
    {
        std::lock_guard Guard(Lock);
        Name = ServerName;
    }
    SendChannelMessage(GameplayDataMessages::BuildSessionStartMessage(State.load(), Name, Events));

    TArray<FGameplayDataPlayerPtr> Everyone;
    {
        std::lock_guard Guard(Lock);
        Added.Empty();
        Removed.Empty();
        Changed.Empty();
        for (const auto& Pair : Players)
            Everyone.Add(Pair.Value);
        SendChannelMessage(GameplayDataMessages::BuildPlayersAddedMessage(Everyone));
    }
    Type1Timer = Ticker->Ticker.AddTimedCallable(u"SendSnapshotType1", 1.0f,
                                                 [Weak](float)
                                                 {
                                                     const TSharedPointer<FKessrow> Self = Weak.Pin();
                                                     return Self && Self->SendSnapshotType1();
                                                 });
}

void FKessrow::OnChannelError(const FWideString& Error)
{
    TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] WebSocket connection error %s", *Error);
    CloseChannel();
    ScheduleReconnect();
}

void FKessrow::OnChannelClosed(int32 Code, const FWideString& Reason, bool bClean)
{
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] WebSocket connection closed %d %s %d", Code, *Reason,
            bClean ? 1 : 0);
    CloseChannel();
    ScheduleReconnect();
}

void FKessrow::CloseChannel()
{
    if (Type1Timer != 0 && Ticker)
        Ticker->Ticker.RemoveTimedDelegate(Type1Timer);
    Type1Timer = 0;
    ReceiveBuffer.Empty();
    for (bool& Flag : JobFlags)
        Flag = false;
    if (Socket)
    {
        const FGameplayDataSocketPtr Closing = std::move(Socket);
        Socket.Reset();
        Closing->Close();
    }
}

// ---- Sending ------------------------------------------------------------------------------------------------------

void FKessrow::SendChannelMessage(FGameplayWireBytes&& Bytes)
{
    if (Bytes.Num() == 0)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    auto Done = [](TAV_EResult Result)
    {
        if (Result == TAV_Success)
            return;
        if (Result == TAV_NoConnection)
            TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] SendMessageTask failed with %s",
                    *ResultCodeToWideString(Result));
        else
            TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] SendMessageTask failed with %s",
                    *ResultCodeToWideString(Result));
    };
    const TSharedPointer<FKessrowSendMessageTask> Task = MakeShared<FKessrowSendMessageTask>(
        TWeakPointer<FVaveRazidPlatform>(Pinned), TWeakPointer<FGameplayDataSocket>(Socket), std::move(Bytes),
        std::move(Done));
    if (Task)
        Manager->AddClientAuthTask(Task);
}

void FKessrow::PostPlayersJob(EJobFlag Kind)
{
    if (!IsChannelConnected() || JobFlags[Kind])
        return;
    JobFlags[Kind] = true;
    Jobs.Add(
        [Weak = GetWeakSelf(), Kind]()
        {
            if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                Self->RunPlayersJob(Kind);
        });
}

void FKessrow::RunPlayersJob(EJobFlag Kind)
{
    TArray<FGameplayDataPlayerPtr> Taken;
    {
        std::lock_guard Guard(Lock);
        if (Kind == JobAdded)
        {
            for (const TWeakPointer<FGameplayDataPlayer>& Weak : Added)
            {
                if (FGameplayDataPlayerPtr Player = Weak.Pin())
                    Taken.Add(std::move(Player));
            }
            Added.Empty();
        }
        else
        {
            TArray<FGameplayDataPlayerPtr>& List = Kind == JobRemoved ? Removed : Changed;
            Taken = std::move(List);
            List.Empty();
        }
    }
    if (Taken.Num() > 0)
    {
        if (Kind == JobAdded)
            SendChannelMessage(GameplayDataMessages::BuildPlayersAddedMessage(Taken));
        else if (Kind == JobRemoved)
            SendChannelMessage(GameplayDataMessages::BuildPlayersRemovedMessage(Taken));
        else
            SendChannelMessage(GameplayDataMessages::BuildPlayersUpdatedMessage(Taken));
    }
    JobFlags[Kind] = false;
}

void FKessrow::RequestImmediateSnapshot(int32 SnapshotType, const TArray<void*>& Handles)
{
    if (!Ticker)
        return;
    Ticker->Ticker.AddTimedCallable(u"SendSnapshotType2", 0.0f,
                                    [Weak = GetWeakSelf(), SnapshotType, Handles](float)
                                    {
                                        if (const TSharedPointer<FKessrow> Self = Weak.Pin())
                                            Self->SendSnapshotType2(SnapshotType, Handles);
                                        return false;
                                    });
}

bool FKessrow::SendSnapshotType1()
{
    const double Time = Now();
    const uint64 TickNow = Tick64();
    FGameplayDataTimeWindow Window;
    Window.StartMs = GameplayMilliseconds(LastType1Time - SessionBegin);
    Window.LengthMs = uint32(GameplayMilliseconds(Time - LastType1Time));
    Window.Ticks = uint32(TickNow - LastType1Tick);
    Window.StartTick = LastType1Tick;
    LastType1Time = Time;
    LastType1Tick = TickNow;

    FGameplayWireBytes Bytes;
    {
        std::lock_guard Guard(Lock);
        TArray<FGameplayDataPlayerPtr> Everyone;
        for (const auto& Pair : Players)
            Everyone.Add(Pair.Value);
        FGameplaySnapshotRequest Request;
        Request.Registry = &RegistryOrder;
        Request.Players = &Everyone;
        Request.SessionLog = SessionLog;
        Request.SnapshotType = 1;
        Request.Sequence = Snapshots.fetch_add(1);
        Request.Window = &Window;
        Request.TickLimit = 1;
        Request.WindowStartMs = 0;
        Request.LastSerial = &LastSerialSent;
        Bytes = GameplayDataMessages::BuildSnapshotMessage(Request);
    }
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] Sending snapshot type 1 with size %u bytes",
            uint32(Bytes.Num()));
    SendChannelMessage(std::move(Bytes));
    return true;
}

void FKessrow::SendSnapshotType2(int32 SnapshotType, const TArray<void*>& Handles)
{
    const double Elapsed = Now() - SessionBegin;
    const uint64 WindowStart = Elapsed > 7.0 ? GameplayMilliseconds(Elapsed - 7.0) : 0;
    TArray<FGameplayDataPlayerPtr> Found;
    for (void* Handle : Handles)
    {
        if (FGameplayDataPlayerPtr Player = FindPlayer(Handle))
            Found.Add(std::move(Player));
    }
    FGameplayWireBytes Bytes;
    {
        std::lock_guard Guard(Lock);
        uint32 Discarded = 0;
        FGameplaySnapshotRequest Request;
        Request.Registry = &RegistryOrder;
        Request.Players = &Found;
        Request.SessionLog = SessionLog;
        Request.SnapshotType = SnapshotType;
        Request.Sequence = Snapshots.fetch_add(1);
        Request.TickLimit = 0xFFFFFFFFull;
        Request.WindowStartMs = WindowStart;
        Request.LastSerial = &Discarded;
        Bytes = GameplayDataMessages::BuildSnapshotMessage(Request);
    }
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] Sending snapshot type 2 with size %u bytes",
            uint32(Bytes.Num()));
    SendChannelMessage(std::move(Bytes));
}

// ---- Receiving ----------------------------------------------------------------------------------------------------

void FKessrow::OnChannelMessage(const void* Data, int32 Size, int32 BytesRemaining)
{
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] WebSocket message received. Size: %i BytesRemaining: %i", Size,
            BytesRemaining);
    if (!Data)
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] Invalid message received - null data buffer");
        return;
    }
    if (Size <= 0)
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] Invalid message received - data has zero size");
        return;
    }
    if (Size > GameplayMaxFrameBytes)
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] Invalid message received - excessive frame size");
        ReceiveBuffer.Empty();
        return;
    }
    ReceiveBuffer.Append(static_cast<const uint8*>(Data), Size);
    if (ReceiveBuffer.Num() > GameplayMaxMessageBytes)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[GameplayData] Invalid message received - excessive size across multiple frames");
        ReceiveBuffer.Empty();
        return;
    }
    if (BytesRemaining > 0)
        return;
    const FGameplayIncomingMessagePtr Message =
        GameplayDataMessages::DecodeGameplayMessage(ReceiveBuffer.GetData(), ReceiveBuffer.Num());
    ReceiveBuffer.Empty();
    if (Message)
        HandleIncoming(*Message);
}

void FKessrow::HandleIncoming(const FGameplayIncomingMessage& Message)
{
    if (Message.GetKind() == FGameplayIncomingMessage::KindBackendError)
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[GameplayData] Backend error: %s",
                *static_cast<const FGameplayBackendErrorMessage&>(Message).Text);
        return;
    }
    const auto& Ping = static_cast<const FGameplayPingPongMessage&>(Message);
    if (!Ping.bIsPong)
    {
        TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] Received ping with identifier %llu",
                (unsigned long long)Ping.Identifier);
        SendChannelMessage(GameplayDataMessages::BuildPongMessage(Ping.Identifier));
        return;
    }
    if (Ping.Identifier == LastPingIdentifier)
    {
        const double Milliseconds = (Now() - LastPingTime) * 1000.0;
        const int32 Rtt = Milliseconds >= -2147483648.0 && Milliseconds <= 2147483647.0 ? int32(Milliseconds)
                                                                                        : int32(-2147483647 - 1);
        TAV_LOG(LogTAVAntiCheat, Verbose, u"[GameplayData] Received pong with identifier %llu. RTT: %i ms.",
                (unsigned long long)Ping.Identifier, Rtt);
        return;
    }
    TAV_LOG(LogTAVAntiCheat, Verbose,
            u"[GameplayData] Received pong with identifier %llu while last sent ping had identifier %llu. Discarding.",
            (unsigned long long)Ping.Identifier, (unsigned long long)LastPingIdentifier);
}
} // namespace Vell::Tarnwick
