/// \file FLwsWebSocketsManager: the libwebsockets context and its protocol table, the service thread's frames, the
/// game-thread pump and the libwebsockets callback and log bridge.
#include "Net/WebSockets/LwsWebSocketsManager.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpService.h"
#include "Net/Ssl/SslLayer.h"
#include "Net/WebSockets/WebSocketService.h"

#include <libwebsockets.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

struct FLwsWebSocketsManager::FProtocolTable
{
    TAV_SDK_HEAP_OBJECT
    TArray<TArray<char>> Names;
    TArray<lws_protocols> Entries;
};

namespace
{
const char16_t* LwsLevelName(int Level)
{
    switch (Level)
    {
    case LLL_ERR:
        return u"Error";
    case LLL_WARN:
        return u"Warning";
    case LLL_NOTICE:
        return u"Notice";
    case LLL_INFO:
        return u"Info";
    case LLL_DEBUG:
        return u"Debug";
    case LLL_PARSER:
        return u"Parser";
    case LLL_HEADER:
        return u"Header";
    case LLL_EXT:
        return u"Ext";
    case LLL_CLIENT:
        return u"Client";
    case LLL_LATENCY:
        return u"Latency";
    default:
        return u"Invalid";
    }
}

// Set on the thread that creates the context while it passes an empty proxy address on purpose: libwebsockets then
// complains "http_proxy needs to be ads:port" at error level, which is expected and no warning for the game.
thread_local bool GLwsEmptyProxyExpected = false;

void LwsLogBridge(int Level, const char* Line)
{
    const bool bExpectedProxyComplaint =
        GLwsEmptyProxyExpected && Line && std::strncmp(Line, "http_proxy needs to be", 22) == 0;
    const bool bWarning = (Level == LLL_ERR || Level == LLL_WARN) && !bExpectedProxyComplaint;
    if (!LogWebSockets.IsEnabled(bWarning ? EVerbosity::Warning : EVerbosity::Verbose))
        return;
    FWideString Text = WideFromUtf8(Line ? Line : "");
    if (Text.Len() > 0 && Text[Text.Len() - 1] == u'\n')
        Text[Text.Len() - 1] = u' ';
    if (bWarning)
        TAV_LOG(LogWebSockets, Warning, u"Lws(%s): %s", LwsLevelName(Level), *Text);
    else
        TAV_LOG(LogWebSockets, Verbose, u"Lws(%s): %s", LwsLevelName(Level), *Text);
}

void SleepSeconds(double Seconds)
{
    const int64 Milliseconds = int64(Seconds * 1000.0);
    if (Milliseconds <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Lives as long as the library is loaded (sockets send from any thread, also while the manager is made or deleted,
// and the service thread waits on it until the library's shutdown stops it, also while the process exits), and goes
// with it.
struct FServiceWake
{
    std::mutex Lock;
    std::condition_variable Signal;
    bool bWoken = false;
};

FServiceWake& ServiceWake()
{
    static TNeverDestroyed<FServiceWake> Wake;
    return Wake.Get();
}

int ProtocolCallback(lws* Wsi, lws_callback_reasons Reason, void* User, void* In, size_t Len)
{
    return FLwsWebSocketsManager::LwsCallback(Wsi, int(Reason), User, In, Len);
}

void RemoveEvery(TArray<FLwsWebSocket*>& List, FLwsWebSocket* Socket)
{
    List.RemoveAll([Socket](FLwsWebSocket* Entry) { return Entry == Socket; });
}
} // namespace

FLwsWebSocketsManager::FLwsWebSocketsManager()
{
    if (GConfig)
    {
        GConfig->GetDouble(u"WebSockets.LibWebSockets", u"ThreadTargetFrameTimeInSeconds", TargetFrameSeconds);
        GConfig->GetDouble(u"WebSockets.LibWebSockets", u"ThreadMinimumSleepTimeInSeconds", MinimumSleepSeconds);
    }
}

FLwsWebSocketsManager::~FLwsWebSocketsManager()
{
    StopService();
}

void FLwsWebSocketsManager::StartService(const TArray<FWideString>& ProtocolNames)
{
    ProtocolTable = new FProtocolTable();
    for (const FWideString& Name : ProtocolNames)
    {
        const TWideToUtf8Buffer Utf8(*Name, Name.Len(), 1);
        TArray<char> Copy;
        Copy.Append(Utf8.GetData(), Utf8.GetLength() + 1);
        ProtocolTable->Names.Add(std::move(Copy));
    }
    for (const TArray<char>& Name : ProtocolTable->Names)
    {
        lws_protocols Entry;
        std::memset(&Entry, 0, sizeof(Entry));
        Entry.name = Name.GetData();
        Entry.callback = &ProtocolCallback;
        Entry.rx_buffer_size = 65536;
        ProtocolTable->Entries.Add(Entry);
    }
    lws_protocols Terminator;
    std::memset(&Terminator, 0, sizeof(Terminator));
    ProtocolTable->Entries.Add(Terminator);

    lws_set_log_level(2015, &LwsLogBridge);

    int32 MaxHttpHeaderData = 32768;
    if (GConfig)
        GConfig->GetInt(u"WebSockets.LibWebSockets", u"MaxHttpHeaderData", MaxHttpHeaderData);

    lws_context_creation_info Info;
    std::memset(&Info, 0, sizeof(Info));
    Info.port = CONTEXT_PORT_NO_LISTEN;
    Info.protocols = ProtocolTable->Entries.GetData();
    Info.gid = -1;
    Info.uid = -1;
    Info.user = this;
    Info.options = LWS_SERVER_OPTION_DISABLE_OS_CA_CERTS | LWS_SERVER_OPTION_PEER_CERT_NOT_REQUIRED |
                   LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    // The library's suites when libwebsockets has to make its own client context (its least version follows in the
    // callback that hands that context over).
    Info.client_ssl_cipher_list = GLibraryTlsPolicy.Tls12Suites;
    Info.client_tls_1_3_plus_cipher_list = GLibraryTlsPolicy.Tls13Suites;
    Info.pt_serv_buf_size = MaxHttpHeaderData > 0 ? unsigned(MaxHttpHeaderData) : 0;
    Info.max_http_header_data2 = MaxHttpHeaderData > 0 ? unsigned(MaxHttpHeaderData) : 0;
    // The HTTP module's one proxy setting; an empty (non-null) address keeps libwebsockets from reading http_proxy
    // from the environment, so that WebSockets and HTTP always agree.
    FHttpService* Http = FHttpService::Get();
    const FWideString Proxy = Http ? Http->GetProxyAddress() : FWideString();
    const TWideToUtf8Buffer ProxyUtf8(*Proxy, Proxy.Len(), 1);
    Info.http_proxy_address = ProxyUtf8.GetData() ? ProxyUtf8.GetData() : "";

    FSslLayer* Ssl = FSslLayer::Get();
    bSslAcquired = Ssl && Ssl->GetManager()->AcquireSsl();
    if (bSslAcquired)
    {
        // The context carries the library's TLS policy, on every socket of the process.
        const FSslContextOptions Options;
        SslContext = Ssl->GetManager()->CreateSslContext(&Options);
    }
    if (SslContext)
    {
        // libwebsockets 4 takes a provided client context only while its global TLS set-up is on; with OpenSSL 1.1
        // and later that set-up and its clean-up leave the process's other OpenSSL users alone.
        Info.provided_client_ssl_ctx = SslContext;
    }
    else
    {
        TAV_LOG(LogWebSockets, Verbose,
                u"Failed to create our SSL context, this will result in libwebsockets managing its own SSL context, "
                u"which calls SSLs global cleanup functions, impacting other uses of SSL");
    }

    GLwsEmptyProxyExpected = Proxy.IsEmpty();
    LwsContext = lws_create_context(&Info);
    GLwsEmptyProxyExpected = false;
    if (LwsContext == nullptr)
    {
        TAV_LOG(LogWebSockets, Error, u"Failed to initialize libwebsockets");
        return;
    }
    bStopRequested.store(0, std::memory_order_release);
    ServiceThread = FPlatformThread::Create(this, u"LibwebsocketsThread", 131072, EThreadPriority::Normal,
                                            FWebSocketService::GetServiceThreadAffinity());
    if (ServiceThread == nullptr)
    {
        TAV_LOG(LogWebSockets, Error, u"FLwsWebSocketsManager failed to initialize thread!");
        lws_context_destroy(LwsContext);
        LwsContext = nullptr;
        return;
    }
    PumpHandle = FDelegateTicker::GetCoreTicker()->AddTimedCallable(u"WebSocketsPump", 0.0f,
                                                                    [this](float Delta) { return Pump(Delta); });
}

void FLwsWebSocketsManager::StopService()
{
    if (PumpHandle != 0)
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->RemoveTimedDelegate(PumpHandle);
        PumpHandle = 0;
    }
    if (ServiceThread)
    {
        ServiceThread->Terminate(true);
        delete ServiceThread;
        ServiceThread = nullptr;
    }
    if (LwsContext)
    {
        lws_context_destroy(LwsContext);
        LwsContext = nullptr;
    }
    delete ProtocolTable;
    ProtocolTable = nullptr;
    FLwsWebSocket* Discard = nullptr;
    while (ConnectQueue.Dequeue(Discard))
    {
    }
    while (FinalizeQueue.Dequeue(Discard))
    {
    }
    ServiceSockets.Empty();
    DestroyedSockets.Empty();
    FWebSocketPtr* Released = nullptr;
    while (ReleaseQueue.Dequeue(Released))
        delete Released;
    GameThreadSockets.Empty();
    FSslLayer* Ssl = FSslLayer::GetIfRunning();
    if (SslContext)
    {
        // Without the module (already stopped) the context is still ours to free; OpenSSL itself stays up.
        if (Ssl)
            Ssl->GetManager()->FreeSslContext(SslContext);
        else
            SSL_CTX_free(SslContext);
        SslContext = nullptr;
    }
    if (bSslAcquired && Ssl)
        Ssl->GetManager()->ReleaseSsl();
    bSslAcquired = false;
}

FLwsWebSocketPtr FLwsWebSocketsManager::MakeSocket(const FWideString& Url, const TArray<FWideString>& Protocols,
                                                   const THashMap<FWideString, FWideString>& UpgradeHeaders)
{
    FWideString HeaderText;
    for (const auto& Pair : UpgradeHeaders)
        HeaderText.AppendFormatted(u"%s: %s\r\n", *Pair.Key, *Pair.Value);
    return MakeShared<FLwsWebSocket, ESharedPointerMode::SingleThreaded>(Url, Protocols, HeaderText);
}

void FLwsWebSocketsManager::AddConnecting(FLwsWebSocket* Socket)
{
    FLwsWebSocketPtr Strong = Socket->PinSelf();
    if (!Strong)
        return;
    GameThreadSockets.Add(std::move(Strong));
    ConnectQueue.Enqueue(Socket);
}

void FLwsWebSocketsManager::PostRelease(FWebSocketPtr&& Socket)
{
    ReleaseQueue.Enqueue(new FWebSocketPtr(std::move(Socket)));
}

uint32_t FLwsWebSocketsManager::Run()
{
    while (bStopRequested.load(std::memory_order_acquire) == 0)
    {
        const double Start = FPlatformClock::Seconds();
        ServiceTick();
        const double Taken = FPlatformClock::Seconds() - Start;
        const double Wait = TargetFrameSeconds - Taken;
        SleepSeconds(MinimumSleepSeconds);
        // A packet queued to send starts the next frame at once: a frame's wait would otherwise be added to every
        // message on its way out.
        if (Wait > MinimumSleepSeconds)
            SleepUntilWoken(Wait - MinimumSleepSeconds);
    }
    return 0;
}

void FLwsWebSocketsManager::SleepUntilWoken(double Seconds)
{
    const int64 Milliseconds = int64(Seconds * 1000.0);
    FServiceWake& Wake = ServiceWake();
    std::unique_lock<std::mutex> Guard(Wake.Lock);
    if (Milliseconds > 0)
        Wake.Signal.wait_for(Guard, std::chrono::milliseconds(Milliseconds),
                             [this, &Wake]
                             { return Wake.bWoken || bStopRequested.load(std::memory_order_acquire) != 0; });
    Wake.bWoken = false;
}

void FLwsWebSocketsManager::WakeServiceThread()
{
    FServiceWake& Wake = ServiceWake();
    {
        std::lock_guard<std::mutex> Guard(Wake.Lock);
        Wake.bWoken = true;
    }
    Wake.Signal.notify_all();
}

void FLwsWebSocketsManager::Stop()
{
    bStopRequested.store(1, std::memory_order_release);
    WakeServiceThread();
    if (LwsContext)
        lws_cancel_service(LwsContext);
}

void FLwsWebSocketsManager::Exit()
{
    for (FLwsWebSocket* Socket : ServiceSockets)
        FinalizeQueue.Enqueue(Socket);
    ServiceSockets.Empty();
}

void FLwsWebSocketsManager::ServiceTick()
{
    FLwsWebSocket* Socket = nullptr;
    while (ConnectQueue.Dequeue(Socket))
    {
        if (LwsContext)
            Socket->ConnectInternal(LwsContext);
        if (LwsContext && Socket->GetState() == ELwsSocketState::Connecting)
            ServiceSockets.Add(Socket);
        else if (!DestroyedSockets.Contains(Socket))
            FinalizeQueue.Enqueue(Socket);
    }
    for (FLwsWebSocket* Serviced : ServiceSockets)
        Serviced->LwsThreadTick();
    if (LwsContext)
    {
        // libwebsockets 4 waits for its next event unless the time-out is negative; a frame never blocks.
        lws_service(LwsContext, -1);
        // One write per writable callback and one callback per pass: left to the next frame, a burst of messages
        // on one socket would leave (and its answers arrive) one per frame. Further passes, none of which blocks,
        // take what is queued and what already arrived before the frame sleeps.
        for (int32 Pass = 0;
             Pass < MaxExtraServicePasses && (HasWaitingWrites() || lws_service_adjust_timeout(LwsContext, 1, 0) == 0);
             ++Pass)
            lws_service(LwsContext, -1);
    }
    for (FLwsWebSocket* Destroyed : DestroyedSockets)
    {
        RemoveEvery(ServiceSockets, Destroyed);
        FinalizeQueue.Enqueue(Destroyed);
    }
    DestroyedSockets.Empty();
}

bool FLwsWebSocketsManager::HasWaitingWrites() const
{
    for (const FLwsWebSocket* Serviced : ServiceSockets)
    {
        if (Serviced->IsWaitingToWrite())
            return true;
    }
    return false;
}

bool FLwsWebSocketsManager::Pump(float)
{
    // Without threads the service frames run here, one per platform tick.
    if (ServiceThread && ServiceThread->GetKind() != EThreadKind::Real)
        ServiceThread->Tick();
    // Ticks may add sockets (an owner reconnecting from an event); the list is walked by index.
    for (int32 Index = 0; Index < GameThreadSockets.Num(); ++Index)
    {
        FLwsWebSocketPtr Socket = GameThreadSockets[Index];
        Socket->GameThreadTick();
    }
    FLwsWebSocket* Finalized = nullptr;
    while (FinalizeQueue.Dequeue(Finalized))
    {
        FLwsWebSocketPtr Strong = Finalized->PinSelf();
        GameThreadSockets.RemoveAll([Finalized](const FLwsWebSocketPtr& Entry) { return Entry.Get() == Finalized; });
        if (Strong)
            Strong->GameThreadFinalize();
    }
    FWebSocketPtr* Released = nullptr;
    while (ReleaseQueue.Dequeue(Released))
        delete Released;
    return true;
}

int FLwsWebSocketsManager::LwsCallback(lws* Wsi, int Reason, void* User, void* In, size_t Len)
{
    switch (Reason)
    {
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS:
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_SERVER_VERIFY_CERTS:
        // A context of libwebsockets' own, made when ours could not be: the same policy and roots as ours.
        GLibraryTlsPolicy.ApplyTo(static_cast<SSL_CTX*>(User));
        if (FSslLayer* Ssl = FSslLayer::GetIfRunning())
            Ssl->GetTrustStore()->AddRootsToContext(static_cast<SSL_CTX*>(User));
        return 0;
    case LWS_CALLBACK_WSI_DESTROY:
    {
        FLwsWebSocket* Socket = static_cast<FLwsWebSocket*>(User);
        if (Socket == nullptr)
            return 0;
        if (auto* Manager = static_cast<FLwsWebSocketsManager*>(lws_context_user(lws_get_context(Wsi))))
            Manager->DestroyedSockets.Add(Socket);
        return Socket->LwsCallback(Wsi, Reason, In, Len);
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_CLIENT_RECEIVE:
    case LWS_CALLBACK_CLIENT_WRITEABLE:
    case LWS_CALLBACK_SERVER_WRITEABLE:
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
    {
        FLwsWebSocket* Socket = static_cast<FLwsWebSocket*>(User);
        return Socket ? Socket->LwsCallback(Wsi, Reason, In, Len) : 0;
    }
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION:
    {
        // libwebsockets 4 passes OpenSSL's verification context as the user argument here.
        FLwsWebSocket* Socket = static_cast<FLwsWebSocket*>(lws_wsi_user(Wsi));
        return Socket ? Socket->LwsCallback(Wsi, Reason, User, Len) : 1;
    }
    default:
        return 0;
    }
}
