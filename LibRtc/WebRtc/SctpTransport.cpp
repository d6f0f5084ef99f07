/// \file The association on usrsctp: the process-wide instance, the address routes, the socket options and the
/// notifications.
#include "LibRtc/WebRtc/SctpTransport.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <usrsctp.h>

#include <arpa/inet.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace LibRtc
{
namespace
{
struct FRoute
{
    FRtcThread* Thread = nullptr;
    std::weak_ptr<FSctpTransport> Transport;
};

// usrsctp's one instance in the process. The routes lock is the only one usrsctp's callbacks take; the lifetime
// lock orders the associations' count and the timer thread's start and join, and is never held while anything waits
// for usrsctp.
struct FSctpProcess
{
    std::mutex LifetimeLock;
    int32_t Associations = 0;
    std::thread Timer;
    // Held around every call into usrsctp: its own locks invert between a timer pass and packet input (the timer
    // thread and a network thread then wait on each other for ever), and no pass may run once usrsctp_finish has
    // destroyed them. Its callbacks only post, so none of them comes back for this lock.
    std::mutex CallLock;
    // Under CallLock. bUp: usrsctp is made. bTicking: the timer thread runs its passes. bFinishWanted: the last
    // association went; the timer thread finishes usrsctp once its closed sockets are freed.
    bool bUp = false;
    bool bTicking = false;
    bool bFinishWanted = false;
    int32_t FinishAttempts = 0;
    // Told, with CallLock, when the timer thread stops ticking.
    std::condition_variable TimerEnded;
    std::atomic<bool> bRunning{false};

    std::mutex RoutesLock;
    TRtcMap<uintptr_t, FRoute> Routes;
    uintptr_t NextAddress = 1;
};

// A finish is tried on each pass for about five seconds; usrsctp stays made if its sockets never go.
constexpr int32_t MaxFinishAttempts = 500;

// The largest SCTP packet: on the smallest IPv6 path (1280) less the IPv6 (40) and UDP (8) headers, a relay's
// ChannelData header (4) and the DTLS record around it (13 and at most 24 of AEAD). Larger packets vanish on such a
// path, and no "too big" answer need come back; a message that does not fit travels in fragments.
constexpr uint32_t MaxPacketBytes = 1280 - 40 - 8 - 4 - 13 - 24;

// Never destroyed: an association may be finished after static destructors have run.
FSctpProcess& Process()
{
    alignas(FSctpProcess) static unsigned char Storage[sizeof(FSctpProcess)];
    static FSctpProcess* const Instance = ::new (Storage) FSctpProcess();
    return *Instance;
}

// Runs Task with the transport on its network thread, if the address is still routed.
template <typename FunctionType> void PostToRoute(void* Address, FunctionType&& Function)
{
    FSctpProcess& P = Process();
    std::lock_guard<std::mutex> Guard(P.RoutesLock);
    auto Found = P.Routes.find(reinterpret_cast<uintptr_t>(Address));
    if (Found == P.Routes.end())
        return;
    std::weak_ptr<FSctpTransport> Weak = Found->second.Transport;
    Found->second.Thread->PostTask(
        [Weak, Function = std::forward<FunctionType>(Function)]() mutable
        {
            if (std::shared_ptr<FSctpTransport> Transport = Weak.lock())
                Function(*Transport);
        });
}

int ConnOutput(void* Address, void* Buffer, size_t Length, uint8_t, uint8_t)
{
    FRtcBytes Packet(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length);
    PostToRoute(Address, [Packet = std::move(Packet)](FSctpTransport& Transport) mutable
                { Transport.OnReceive(std::move(Packet), 0, 0, -1); });
    return 0;
}

int ReceiveCallback(struct socket*, union sctp_sockstore, void* Data, size_t Length, struct sctp_rcvinfo Info,
                    int Flags, void* Address)
{
    FRtcBytes Copy;
    if (Data != nullptr)
    {
        Copy.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Length);
        std::free(Data);
    }
    else
    {
        Flags = -2;
    }
    const uint16_t Stream = Info.rcv_sid;
    const uint32_t Ppid = ntohl(Info.rcv_ppid);
    PostToRoute(Address, [Copy = std::move(Copy), Stream, Ppid, Flags](FSctpTransport& Transport) mutable
                { Transport.OnReceive(std::move(Copy), Stream, Ppid, Flags); });
    return 1;
}

int SendCallback(struct socket*, uint32_t, void* Address)
{
    PostToRoute(Address, [](FSctpTransport& Transport) { Transport.OnSendSpace(); });
    return 0;
}

void TimerLoop()
{
    FSctpProcess& P = Process();
    // Named here, before the observer hears of it: the creator's naming could come after.
    pthread_setname_np(pthread_self(), "TAVRtcSctpTimer");
    NotifyThreadStarted(false, &P.Timer, "TAVRtcSctpTimer");
    auto Last = std::chrono::steady_clock::now();
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto Now = std::chrono::steady_clock::now();
        const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Now - Last).count();
        std::lock_guard<std::mutex> Guard(P.CallLock);
        if (Elapsed > 0)
        {
            Last = Now;
            usrsctp_handle_timers(uint32_t(Elapsed));
        }
        if (!P.bFinishWanted)
            continue;
        // Closed sockets free their associations on a later pass.
        if (usrsctp_finish() == 0)
            P.bUp = false;
        else if (++P.FinishAttempts < MaxFinishAttempts)
            continue;
        P.bFinishWanted = false;
        P.bTicking = false;
        P.bRunning.store(false);
        break;
    }
    P.TimerEnded.notify_all();
    NotifyThreadStopping(false, &P.Timer);
}

void AcquireUsrsctp()
{
    FSctpProcess& P = Process();
    std::lock_guard<std::mutex> Guard(P.LifetimeLock);
    if (P.Associations++ > 0)
        return;
    {
        // A finish not done yet is called off: usrsctp and its timer go on.
        std::lock_guard<std::mutex> Calls(P.CallLock);
        P.bFinishWanted = false;
        if (P.bTicking)
            return;
    }
    // A timer thread that stopped ticking has at most its last steps left.
    if (P.Timer.joinable())
        P.Timer.join();
    std::lock_guard<std::mutex> Calls(P.CallLock);
    if (!P.bUp)
    {
        // Its debug lines go to the layer's sinks (Debian's build prints few of them).
        usrsctp_init_nothreads(0, ConnOutput, UsrsctpDebugPrintf);
        // Unchecked back-off once stalled a stack for 20 s after a lossy burst: bound every retransmission timer.
        usrsctp_sysctl_set_sctp_rto_initial_default(1000);
        usrsctp_sysctl_set_sctp_rto_min_default(200);
        usrsctp_sysctl_set_sctp_rto_max_default(3000);
        usrsctp_sysctl_set_sctp_init_rto_max_default(3000);
        usrsctp_sysctl_set_sctp_heartbeat_interval_default(1000);
        usrsctp_sysctl_set_sctp_ecn_enable(0);
        usrsctp_sysctl_set_sctp_assoc_rtx_max_default(20);
        usrsctp_sysctl_set_sctp_path_rtx_max_default(20);
        usrsctp_sysctl_set_sctp_sendspace(2 * 1024 * 1024);
        usrsctp_sysctl_set_sctp_recvspace(2 * 1024 * 1024);
        P.bUp = true;
    }
    P.FinishAttempts = 0;
    P.bTicking = true;
    P.bRunning.store(true);
    P.Timer = std::thread(TimerLoop);
}

// The last association hands the finish to the timer thread: the network thread that closes it never waits for it.
void ReleaseUsrsctp()
{
    FSctpProcess& P = Process();
    std::lock_guard<std::mutex> Guard(P.LifetimeLock);
    if (--P.Associations > 0)
        return;
    std::lock_guard<std::mutex> Calls(P.CallLock);
    P.bFinishWanted = true;
    P.FinishAttempts = 0;
}

// Held while the caller calls into usrsctp.
std::unique_lock<std::mutex> LockUsrsctpCalls()
{
    return std::unique_lock<std::mutex>(Process().CallLock);
}

template <typename T> bool SetOption(struct socket* Socket, int Level, int Name, const T& Value)
{
    return usrsctp_setsockopt(Socket, Level, Name, &Value, socklen_t(sizeof(Value))) == 0;
}
} // namespace

int32_t GetSctpAssociationCount()
{
    FSctpProcess& P = Process();
    std::lock_guard<std::mutex> Guard(P.LifetimeLock);
    return P.Associations;
}

bool IsSctpRunning()
{
    return Process().bRunning.load();
}

void WaitForSctpFinish()
{
    FSctpProcess& P = Process();
    {
        std::unique_lock<std::mutex> Calls(P.CallLock);
        P.TimerEnded.wait(Calls, [&P] { return !P.bTicking || !P.bFinishWanted; });
    }
    std::lock_guard<std::mutex> Guard(P.LifetimeLock);
    bool bEnded = false;
    {
        std::lock_guard<std::mutex> Calls(P.CallLock);
        bEnded = !P.bTicking;
    }
    if (bEnded && P.Timer.joinable())
        P.Timer.join();
}

FSctpTransport::FSctpTransport(ISctpSink& InSink, FRtcThread& InNetworkThread)
    : Sink(InSink), NetworkThread(InNetworkThread)
{
}

FSctpTransport::~FSctpTransport()
{
    Close();
}

bool FSctpTransport::Start(uint16_t LocalPort, uint16_t RemotePort)
{
    if (bAcquired)
        return false;
    AcquireUsrsctp();
    bAcquired = true;
    {
        FSctpProcess& P = Process();
        std::lock_guard<std::mutex> Guard(P.RoutesLock);
        Address = reinterpret_cast<void*>(P.NextAddress++);
        P.Routes[reinterpret_cast<uintptr_t>(Address)] = FRoute{&NetworkThread, weak_from_this()};
    }
    const std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
    usrsctp_register_address(Address);
    Socket = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, ReceiveCallback, SendCallback, 64 * 1024, Address);
    if (Socket == nullptr)
        return false;
    usrsctp_set_non_blocking(Socket, 1);
    linger Linger{1, 0};
    SetOption(Socket, SOL_SOCKET, SO_LINGER, Linger);
    int Size = 2 * 1024 * 1024;
    SetOption(Socket, SOL_SOCKET, SO_SNDBUF, Size);
    SetOption(Socket, SOL_SOCKET, SO_RCVBUF, Size);
    sctp_assoc_value Reset{};
    Reset.assoc_id = SCTP_ALL_ASSOC;
    Reset.assoc_value = SCTP_ENABLE_RESET_STREAM_REQ;
    SetOption(Socket, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, Reset);
    int On = 1;
    SetOption(Socket, IPPROTO_SCTP, SCTP_NODELAY, On);
    // Streams take turns, so a reliable message is not stuck behind a burst on another channel.
    sctp_assoc_value Scheduler{};
    Scheduler.assoc_id = SCTP_FUTURE_ASSOC;
    Scheduler.assoc_value = SCTP_SS_ROUND_ROBIN;
    SetOption(Socket, IPPROTO_SCTP, SCTP_PLUGGABLE_SS, Scheduler);
    SetOption(Socket, IPPROTO_SCTP, SCTP_RECVRCVINFO, On);
    sctp_initmsg Init{};
    Init.sinit_num_ostreams = 1024;
    Init.sinit_max_instreams = 1024;
    SetOption(Socket, IPPROTO_SCTP, SCTP_INITMSG, Init);
    sctp_rtoinfo Rto{};
    Rto.srto_initial = 1000;
    Rto.srto_min = 200;
    Rto.srto_max = 3000;
    SetOption(Socket, IPPROTO_SCTP, SCTP_RTOINFO, Rto);
    sctp_paddrparams Path{};
    Path.spp_hbinterval = 1000;
    // usrsctp counts the path MTU of an AF_CONN address after the common header.
    Path.spp_pathmtu = MaxPacketBytes - uint32_t(sizeof(sctp_common_header));
    Path.spp_flags = SPP_HB_ENABLE | SPP_PMTUD_DISABLE;
    SetOption(Socket, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, Path);
    for (uint16_t Event :
         {uint16_t(SCTP_ASSOC_CHANGE), uint16_t(SCTP_STREAM_RESET_EVENT), uint16_t(SCTP_SENDER_DRY_EVENT),
          uint16_t(SCTP_REMOTE_ERROR), uint16_t(SCTP_SHUTDOWN_EVENT), uint16_t(SCTP_SEND_FAILED_EVENT)})
    {
        sctp_event Subscribe{};
        Subscribe.se_assoc_id = SCTP_ALL_ASSOC;
        Subscribe.se_type = Event;
        Subscribe.se_on = 1;
        SetOption(Socket, IPPROTO_SCTP, SCTP_EVENT, Subscribe);
    }
    sockaddr_conn Local{};
    Local.sconn_family = AF_CONN;
    Local.sconn_port = htons(LocalPort);
    Local.sconn_addr = Address;
    if (usrsctp_bind(Socket, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0)
        return false;
    sockaddr_conn Remote = Local;
    Remote.sconn_port = htons(RemotePort);
    const int Connected = usrsctp_connect(Socket, reinterpret_cast<sockaddr*>(&Remote), sizeof(Remote));
    return Connected == 0 || errno == EINPROGRESS;
}

void FSctpTransport::HandlePacket(const uint8_t* Data, size_t Size)
{
    if (Socket == nullptr || bClosed || Size == 0)
        return;
    const std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
    usrsctp_conninput(Address, Data, Size, 0);
}

int FSctpTransport::Send(uint16_t Stream, uint32_t Ppid, const uint8_t* Data, size_t Size,
                         const FSctpSendOptions& Options)
{
    if (Socket == nullptr || bClosed || !bUp)
        return -1;
    sctp_sendv_spa Spa{};
    Spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    Spa.sendv_sndinfo.snd_sid = Stream;
    Spa.sendv_sndinfo.snd_ppid = htonl(Ppid);
    Spa.sendv_sndinfo.snd_flags = SCTP_EOR | (Options.bUnordered ? SCTP_UNORDERED : 0);
    if (Options.MaxRetransmits >= 0)
    {
        Spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        Spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
        Spa.sendv_prinfo.pr_value = uint32_t(Options.MaxRetransmits);
    }
    else if (Options.MaxPacketLifeTime >= 0)
    {
        Spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
        Spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_TTL;
        Spa.sendv_prinfo.pr_value = uint32_t(Options.MaxPacketLifeTime);
    }
    std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
    const ssize_t Sent = usrsctp_sendv(Socket, Data, Size, nullptr, 0, &Spa, socklen_t(sizeof(Spa)), SCTP_SENDV_SPA, 0);
    const int Error = errno;
    Calls.unlock();
    errno = Error;
    if (Sent >= 0)
        return 1;
    return errno == EWOULDBLOCK || errno == EAGAIN || errno == ENOBUFS ? 0 : -1;
}

void FSctpTransport::ResetStreams(const TRtcVector<uint16_t>& Streams)
{
    for (uint16_t Stream : Streams)
        PendingResets.push_back(Stream);
    FlushResets();
}

void FSctpTransport::FlushResets()
{
    if (Socket == nullptr || bClosed || !bUp || bResetRunning || PendingResets.empty())
        return;
    const size_t Count = PendingResets.size() > 256 ? 256 : PendingResets.size();
    const size_t Bytes = sizeof(sctp_reset_streams) + Count * sizeof(uint16_t);
    FRtcBytes Block(Bytes);
    auto* Request = reinterpret_cast<sctp_reset_streams*>(Block.data());
    Request->srs_assoc_id = SCTP_ALL_ASSOC;
    Request->srs_flags = SCTP_STREAM_RESET_OUTGOING;
    Request->srs_number_streams = uint16_t(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Request->srs_stream_list[Index] = PendingResets[Index];
    std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
    const bool bAsked = usrsctp_setsockopt(Socket, IPPROTO_SCTP, SCTP_RESET_STREAMS, Request, socklen_t(Bytes)) == 0;
    Calls.unlock();
    if (bAsked)
    {
        PendingResets.erase(PendingResets.begin(), PendingResets.begin() + ptrdiff_t(Count));
        bResetRunning = true;
    }
}

void FSctpTransport::Close()
{
    if (bClosed)
        return;
    bClosed = true;
    bUp = false;
    if (Socket != nullptr)
    {
        const std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
        usrsctp_shutdown(Socket, SHUT_RDWR);
        usrsctp_close(Socket);
        Socket = nullptr;
    }
    if (Address != nullptr)
    {
        {
            const std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
            usrsctp_deregister_address(Address);
        }
        FSctpProcess& P = Process();
        std::lock_guard<std::mutex> Guard(P.RoutesLock);
        P.Routes.erase(reinterpret_cast<uintptr_t>(Address));
    }
    if (bAcquired)
    {
        bAcquired = false;
        ReleaseUsrsctp();
    }
}

void FSctpTransport::OnSendSpace()
{
    if (!bClosed)
        Sink.OnSctpReadyToSend();
}

void FSctpTransport::OnReceive(FRtcBytes Data, uint16_t Stream, uint32_t Ppid, int Flags)
{
    if (Flags == -1)
    {
        // An outgoing packet made by usrsctp (on any thread), now on ours; the ABORT of Close comes this way too.
        Sink.SendSctpPacket(Data.data(), Data.size());
        return;
    }
    if (bClosed)
        return;
    if (Flags == -2)
    {
        bUp = false;
        Sink.OnSctpClosed(false);
        return;
    }
    if (Flags & MSG_NOTIFICATION)
        return HandleNotification(Data.data(), Data.size());
    // Partial deliveries are joined until the end of the record, up to our advertised limit.
    if (!Partial.empty() && (Stream != PartialStream || Ppid != PartialPpid))
    {
        Partial.clear();
        bPartialTooBig = false;
    }
    if (Partial.empty() && (Flags & MSG_EOR) && !bPartialTooBig)
    {
        Sink.OnSctpMessage(Stream, Ppid, std::move(Data));
        return;
    }
    PartialStream = Stream;
    PartialPpid = Ppid;
    if (!bPartialTooBig && Partial.size() + Data.size() <= LocalMaxMessageSize)
    {
        Partial.insert(Partial.end(), Data.begin(), Data.end());
    }
    else
    {
        bPartialTooBig = true;
        Partial.clear();
    }
    if (Flags & MSG_EOR)
    {
        if (!bPartialTooBig)
            Sink.OnSctpMessage(Stream, Ppid, std::move(Partial));
        else
            RtcLogf(ERtcSeverity::Warning, "FSctpTransport: dropped a message above %u bytes",
                    unsigned(LocalMaxMessageSize));
        Partial = FRtcBytes();
        bPartialTooBig = false;
    }
}

void FSctpTransport::HandleNotification(const uint8_t* Data, size_t Size)
{
    if (Size < sizeof(sctp_notification::sctp_tlv))
        return;
    sctp_notification::sctp_tlv Header;
    std::memcpy(&Header, Data, sizeof(Header));
    if (Header.sn_length > Size)
        return;
    switch (Header.sn_type)
    {
    case SCTP_ASSOC_CHANGE:
    {
        if (Size < sizeof(sctp_assoc_change))
            return;
        sctp_assoc_change Change;
        std::memcpy(&Change, Data, sizeof(Change));
        if (Change.sac_state == SCTP_COMM_UP || Change.sac_state == SCTP_RESTART)
        {
            if (!bUp)
            {
                bUp = true;
                Sink.OnSctpUp();
                FlushResets();
            }
        }
        else if (Change.sac_state == SCTP_COMM_LOST || Change.sac_state == SCTP_SHUTDOWN_COMP ||
                 Change.sac_state == SCTP_CANT_STR_ASSOC)
        {
            bUp = false;
            // An ABORT from the peer comes inside the notification (RFC 6458 6.1.1); without one, our own
            // retransmissions went unanswered to the association's limit.
            const bool bGaveUp = Change.sac_state != SCTP_SHUTDOWN_COMP && Header.sn_length <= sizeof(Change);
            Sink.OnSctpClosed(bGaveUp);
        }
        break;
    }
    case SCTP_SHUTDOWN_EVENT:
        bUp = false;
        Sink.OnSctpClosed(false);
        break;
    case SCTP_SENDER_DRY_EVENT:
        Sink.OnSctpReadyToSend();
        break;
    case SCTP_STREAM_RESET_EVENT:
    {
        if (Size < sizeof(sctp_stream_reset_event))
            return;
        sctp_stream_reset_event Event;
        std::memcpy(&Event, Data, sizeof(Event));
        const size_t Length = Event.strreset_length < Size ? Event.strreset_length : Size;
        const size_t Count =
            Length > sizeof(sctp_stream_reset_event) ? (Length - sizeof(sctp_stream_reset_event)) / 2 : 0;
        TRtcVector<uint16_t> Streams;
        for (size_t Index = 0; Index < Count; ++Index)
        {
            uint16_t Stream;
            std::memcpy(&Stream, Data + sizeof(sctp_stream_reset_event) + Index * 2, 2);
            Streams.push_back(Stream);
        }
        if (Event.strreset_flags & SCTP_STREAM_RESET_OUTGOING_SSN)
        {
            bResetRunning = false;
            FlushResets();
        }
        if ((Event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) && !Streams.empty())
            Sink.OnSctpStreamsReset(Streams);
        if (Event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED))
        {
            bResetRunning = false;
            FlushResets();
        }
        break;
    }
    default:
        break;
    }
}
uint32_t FSctpTransport::GetCurrentRtoMs() const
{
    if (Socket == nullptr || !bUp)
        return 0;
    struct sctp_status Status = {};
    socklen_t Length = socklen_t(sizeof(Status));
    const std::unique_lock<std::mutex> Calls = LockUsrsctpCalls();
    if (usrsctp_getsockopt(Socket, IPPROTO_SCTP, SCTP_STATUS, &Status, &Length) != 0)
        return 0;
    return Status.sstat_primary.spinfo_rto;
}

uint32_t GetSctpRetransmissions()
{
    // Under the call lock: the timer thread may be finishing usrsctp.
    FSctpProcess& P = Process();
    std::lock_guard<std::mutex> Calls(P.CallLock);
    if (!P.bUp)
        return 0;
    struct sctpstat Stats = {};
    usrsctp_get_stat(&Stats);
    return Stats.sctps_sendretransdata;
}
} // namespace LibRtc
