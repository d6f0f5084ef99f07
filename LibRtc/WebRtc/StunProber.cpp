/// \file FStunProber: resolution on the worker, one non-blocking UDP socket per probe (or per server), sends paced
/// by delayed tasks, answers read by a GLib source on the network thread.
#include "LibRtc/WebRtc/StunProber.h"

#include "LibRtc/WebRtc/IceServerUrl.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <glib-unix.h>
#include <glib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace LibRtc
{
namespace
{
bool ToSockaddr(const FRtcString& Address, uint16_t Port, sockaddr_storage& Out, uint32_t& OutLength)
{
    Out = sockaddr_storage{};
    auto* V4 = reinterpret_cast<sockaddr_in*>(&Out);
    auto* V6 = reinterpret_cast<sockaddr_in6*>(&Out);
    if (inet_pton(AF_INET, Address.c_str(), &V4->sin_addr) == 1)
    {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(Port);
        OutLength = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, Address.c_str(), &V6->sin6_addr) == 1)
    {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(Port);
        OutLength = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

FStunAddress FromSockaddr(const sockaddr_storage& Address)
{
    FStunAddress Out;
    if (Address.ss_family == AF_INET6)
    {
        const auto& V6 = reinterpret_cast<const sockaddr_in6&>(Address);
        Out.bIpv6 = true;
        memcpy(Out.Bytes, &V6.sin6_addr, 16);
        Out.Port = ntohs(V6.sin6_port);
    }
    else
    {
        const auto& V4 = reinterpret_cast<const sockaddr_in&>(Address);
        memcpy(Out.Bytes, &V4.sin_addr, 4);
        Out.Port = ntohs(V4.sin_port);
    }
    return Out;
}

bool SameEndpoint(const sockaddr_storage& A, const sockaddr_storage& B)
{
    return A.ss_family == B.ss_family && FromSockaddr(A) == FromSockaddr(B);
}

FRtcString EndpointText(const FStunAddress& Address)
{
    FRtcString Text = Address.ToText();
    if (Address.bIpv6)
        Text = "[" + Text + "]";
    Text += ':';
    Text += std::to_string(Address.Port).c_str();
    return Text;
}
} // namespace

FStunProber::FStunProber(FRtcThread& InNetwork, FRtcThread& InResolver, std::shared_ptr<FNetworkManager> InNetworks)
    : Network(InNetwork), Resolver(InResolver), Networks(std::move(InNetworks)),
      Alive(MakeRtcShared<FStunProber*>(this))
{
}

FStunProber::~FStunProber()
{
    Alive.reset();
    for (FTarget& Target : Targets)
    {
        if (Target.Source != nullptr)
        {
            g_source_destroy(Target.Source);
            g_source_unref(Target.Source);
        }
        // Targets sharing one socket hold the same number: close it once.
        if (Target.Socket >= 0 && (&Target == &Targets.front() || !bShared))
            close(Target.Socket);
    }
}

bool FStunProber::Prepare(const TRtcVector<FRtcSocketAddress>& Servers, bool bSharedSocket, int32_t InIntervalMs,
                          int32_t InRequestsPerServer, int32_t InTimeoutMs, FStunProberObserver* InObserver)
{
    // Bounded so that a probe cannot be turned into a flood.
    if (bPrepared || Servers.empty() || Servers.size() > 16 || InIntervalMs <= 0 || InRequestsPerServer <= 0 ||
        InRequestsPerServer > 100 || InTimeoutMs <= 0 || InObserver == nullptr)
        return false;
    for (const FRtcSocketAddress& Server : Servers)
    {
        if (Server.Host.empty() || Server.Port == 0)
            return false;
    }
    bPrepared = true;
    ServerNames = Servers;
    bShared = bSharedSocket;
    IntervalMs = InIntervalMs;
    RequestsPerServer = InRequestsPerServer;
    TimeoutMs = InTimeoutMs;
    Observer = InObserver;
    std::weak_ptr<FStunProber*> Weak = Alive;
    FRtcThread* Back = &Network;
    const bool bPosted = Resolver.PostTask(
        [Weak, Back, Names = ServerNames]
        {
            TRtcVector<FRtcString> Addresses;
            for (const FRtcSocketAddress& Name : Names)
            {
                FRtcString Address;
                Addresses.push_back(ResolveHostAddress(Name.Host, Address) ? Address : FRtcString());
            }
            Back->PostTask(
                [Weak, Addresses = std::move(Addresses)]() mutable
                {
                    if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                        (*Self)->OnResolved(std::move(Addresses));
                });
        });
    if (!bPosted)
        Network.PostTask(
            [Weak]
            {
                if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                    (*Self)->Observer->OnPrepared(*Self, EStunProberStatus::GenericFailure);
            });
    return true;
}

bool FStunProber::OpenSocket(FTarget& Target, int Family)
{
    Target.Socket = socket(Family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Target.Socket < 0)
        return false;
    // Bound to the first listed interface of the family, so that "none" can be told by address.
    sockaddr_storage Local{};
    uint32_t LocalLength = 0;
    if (Networks)
    {
        for (const FRtcNetwork& Each : Networks->GetNetworks())
        {
            if ((Family == AF_INET6) == Each.bIpv6 && ToSockaddr(Each.Address, 0, Local, LocalLength))
                break;
        }
    }
    if (LocalLength != 0 && bind(Target.Socket, reinterpret_cast<sockaddr*>(&Local), LocalLength) != 0)
        return false;
    Target.Source = g_unix_fd_source_new(Target.Socket, G_IO_IN);
    g_source_set_callback(Target.Source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnReadable)), this,
                          nullptr);
    g_source_attach(Target.Source, Network.GetMainContext());
    return true;
}

void FStunProber::OnResolved(TRtcVector<FRtcString> Addresses)
{
    EStunProberStatus Status = EStunProberStatus::Success;
    Targets.resize(Addresses.size());
    for (size_t Index = 0; Index < Addresses.size() && Status == EStunProberStatus::Success; ++Index)
    {
        if (Addresses[Index].empty() || !ToSockaddr(Addresses[Index], ServerNames[Index].Port, Targets[Index].Address,
                                                    Targets[Index].AddressLength))
            Status = EStunProberStatus::ResolveFailed;
    }
    if (Status == EStunProberStatus::Success)
    {
        // One socket of the first server's family for all, or one per server.
        for (size_t Index = 0; Index < Targets.size() && Status == EStunProberStatus::Success; ++Index)
        {
            if (bShared && Index > 0)
                Targets[Index].Socket = Targets[0].Socket;
            else if (!OpenSocket(Targets[Index], Targets[Index].Address.ss_family))
                Status = EStunProberStatus::GenericFailure;
        }
    }
    Observer->OnPrepared(this, Status);
}

bool FStunProber::Start(FStunProberObserver* InObserver)
{
    if (!bPrepared || bStarted || Targets.empty() || Targets.front().Socket < 0 || InObserver == nullptr)
        return false;
    bStarted = true;
    Observer = InObserver;
    for (int32_t Round = 0; Round < RequestsPerServer; ++Round)
    {
        for (size_t Index = 0; Index < Targets.size(); ++Index)
            Requests.push_back(FRequest{MakeStunTransactionId(), Index, {}, false});
    }
    std::weak_ptr<FStunProber*> Weak = Alive;
    Network.PostTask(
        [Weak]
        {
            if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                (*Self)->SendNext();
        });
    return true;
}

void FStunProber::SendNext()
{
    if (bFinished)
        return;
    std::weak_ptr<FStunProber*> Weak = Alive;
    if (NextRequest >= Requests.size())
    {
        Network.PostDelayedTask(uint32_t(TimeoutMs),
                                [Weak]
                                {
                                    if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                                        (*Self)->Finish(EStunProberStatus::Success);
                                });
        return;
    }
    FRequest& Request = Requests[NextRequest++];
    FTarget& Target = Targets[Request.Target];
    FStunWriter Writer(StunType::BindingRequest, Request.Id);
    Writer.AddFingerprint();
    const FRtcBytes& Bytes = Writer.Finish();
    Request.Sent = std::chrono::steady_clock::now();
    if (sendto(Target.Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&Target.Address),
               Target.AddressLength) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK)
    {
        RtcLogf(ERtcSeverity::Warning, "FStunProber: a request could not be sent (errno %d)", errno);
        return Finish(EStunProberStatus::WriteFailed);
    }
    Network.PostDelayedTask(uint32_t(IntervalMs),
                            [Weak]
                            {
                                if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                                    (*Self)->SendNext();
                            });
}

int FStunProber::OnReadable(int Fd, unsigned, void* Self)
{
    static_cast<FStunProber*>(Self)->Read(Fd);
    return G_SOURCE_CONTINUE;
}

void FStunProber::Read(int Fd)
{
    uint8_t Buffer[FStunMessage::MaxMessageBytes + 1];
    for (int Count = 0; Count < 64 && !bFinished; ++Count)
    {
        sockaddr_storage From{};
        socklen_t FromLength = sizeof(From);
        const ssize_t Read = recvfrom(Fd, Buffer, sizeof(Buffer), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
        if (Read < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            // An ICMP error from one server says nothing of the others.
            if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)
                continue;
            RtcLogf(ERtcSeverity::Warning, "FStunProber: reading failed (errno %d)", errno);
            return Finish(EStunProberStatus::ReadFailed);
        }
        FStunMessage Answer;
        if (!Answer.Parse(Buffer, size_t(Read)) || Answer.GetType() != StunType::BindingResponse)
            continue;
        for (FRequest& Request : Requests)
        {
            if (Request.bAnswered || Request.Id != Answer.GetTransactionId())
                continue;
            FTarget& Target = Targets[Request.Target];
            FStunAddress Mapped;
            if (!SameEndpoint(From, Target.Address) ||
                !(Answer.GetXorAddress(StunAttr::XorMappedAddress, Mapped) || Answer.GetMappedAddress(Mapped)))
                break;
            Request.bAnswered = true;
            ++Target.Answers;
            RttTotalMs +=
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Request.Sent)
                    .count();
            bool bKnown = false;
            for (const FStunAddress& Seen : Target.Mapped)
                bKnown = bKnown || Seen == Mapped;
            if (!bKnown && Target.Mapped.size() < 16)
                Target.Mapped.push_back(Mapped);
            break;
        }
    }
}

void FStunProber::Finish(EStunProberStatus Status)
{
    if (bFinished)
        return;
    bFinished = true;
    std::weak_ptr<FStunProber*> Weak = Alive;
    // Posted: the observer may destroy the prober in its call.
    Network.PostTask(
        [Weak, Status]
        {
            if (std::shared_ptr<FStunProber*> Self = Weak.lock())
                (*Self)->Observer->OnFinished(*Self, Status);
        });
}

FRtcString FStunProber::GetLocalAddress() const
{
    if (Targets.empty() || Targets.front().Socket < 0)
        return FRtcString();
    sockaddr_storage Local{};
    socklen_t Length = sizeof(Local);
    if (getsockname(Targets.front().Socket, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
        return FRtcString();
    return EndpointText(FromSockaddr(Local));
}

EStunNatType FStunProber::Classify() const
{
    for (const FTarget& Target : Targets)
    {
        if (Target.Answers == 0)
            return EStunNatType::Unknown;
    }
    // Our own addresses: the socket's, or every listed interface's when it is bound to any.
    TRtcVector<FStunAddress> Own;
    for (size_t Index = 0; Index < Targets.size(); ++Index)
    {
        if (Index > 0 && bShared)
            break;
        sockaddr_storage Local{};
        socklen_t Length = sizeof(Local);
        if (getsockname(Targets[Index].Socket, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
            continue;
        FStunAddress Socket = FromSockaddr(Local);
        static const uint8_t Any[16] = {};
        if (memcmp(Socket.Bytes, Any, Socket.bIpv6 ? 16 : 4) != 0)
        {
            Own.push_back(Socket);
        }
        else if (Networks)
        {
            for (const FRtcNetwork& Each : Networks->GetNetworks())
            {
                FStunAddress Interface = Socket;
                if (Each.bIpv6 == Socket.bIpv6 &&
                    inet_pton(Each.bIpv6 ? AF_INET6 : AF_INET, Each.Address.c_str(), Interface.Bytes) == 1)
                    Own.push_back(Interface);
            }
        }
    }
    for (const FTarget& Target : Targets)
    {
        for (const FStunAddress& Mapped : Target.Mapped)
        {
            for (const FStunAddress& Local : Own)
            {
                if (Mapped == Local)
                    return EStunNatType::None;
            }
        }
    }
    if (!bShared)
        return EStunNatType::Unknown;
    const FStunAddress& First = Targets.front().Mapped.front();
    for (const FTarget& Target : Targets)
    {
        for (const FStunAddress& Mapped : Target.Mapped)
        {
            if (!(Mapped == First))
                return EStunNatType::Symmetric;
        }
    }
    return Targets.size() >= 2 ? EStunNatType::NonSymmetric : EStunNatType::Unknown;
}

bool FStunProber::GetStats(FStunProberStats& OutStats) const
{
    if (!bFinished || NextRequest == 0)
        return false;
    FStunProberStats Stats;
    Stats.RequestsSent = int32_t(NextRequest);
    for (const FTarget& Target : Targets)
    {
        Stats.ResponsesReceived += Target.Answers;
        for (const FStunAddress& Mapped : Target.Mapped)
        {
            const FRtcString Text = EndpointText(Mapped);
            bool bListed = false;
            for (const FRtcString& Seen : Stats.MappedAddresses)
                bListed = bListed || Seen == Text;
            if (!bListed)
                Stats.MappedAddresses.push_back(Text);
        }
    }
    Stats.AverageRttMs = Stats.ResponsesReceived > 0 ? int32_t(RttTotalMs / Stats.ResponsesReceived) : 0;
    Stats.NatType = Classify();
    Stats.HostAddress = GetLocalAddress();
    OutStats = std::move(Stats);
    return true;
}
} // namespace LibRtc
