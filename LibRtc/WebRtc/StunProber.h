/// \file FStunProber: RFC 5389 Binding requests to a few STUN servers from one local socket, and what their answers
/// say of the NAT in front of it.
#pragma once

#include "LibRtc/WebRtc/NetworkManager.h"
#include "LibRtc/WebRtc/RtcThread.h"
#include "LibRtc/WebRtc/StunMessage.h"

#include <chrono>

#include <sys/socket.h>

typedef struct _GSource GSource;

namespace LibRtc
{
enum class EStunProberStatus : int32_t
{
    Success = 0,
    GenericFailure = 1,
    ResolveFailed = 2,
    WriteFailed = 3,
    ReadFailed = 4,
};

enum class EStunNatType : int32_t
{
    Invalid = 0,
    None = 1,
    Unknown = 2,
    Symmetric = 3,
    NonSymmetric = 4,
};

// A server as host (name or address literal) and port.
struct FRtcSocketAddress
{
    FRtcString Host;
    uint16_t Port = 0;
};

class FStunProber;

// Both calls arrive on the prober's network thread, posted: never inside Prepare or Start.
class FStunProberObserver
{
public:
    virtual ~FStunProberObserver() = default;
    virtual void OnPrepared(FStunProber* Prober, EStunProberStatus Status) = 0;
    virtual void OnFinished(FStunProber* Prober, EStunProberStatus Status) = 0;
};

struct FStunProberStats
{
    int32_t RequestsSent = 0;
    int32_t ResponsesReceived = 0;
    int32_t AverageRttMs = 0;
    EStunNatType NatType = EStunNatType::Invalid;
    // Our socket's address, and the distinct mapped addresses the servers reported ("a.b.c.d:port").
    FRtcString HostAddress;
    TRtcVector<FRtcString> MappedAddresses;
};

// The NAT type, from the answers of a shared-socket probe:
// - a server that never answered: unknown;
// - a mapped address equal to our socket's own (one of our interface addresses and our port): none;
// - mapped addresses that differ between servers: symmetric (the NAT maps per destination);
// - one mapped address from two or more servers: non-symmetric; from one server alone: unknown.
// Without a shared socket each server sees another local port, so only "none" and "unknown" can be told.
//
// Made, used and destroyed on the network thread; names resolve on the resolver thread (the worker). Answers that
// are not STUN, not Binding responses, or match no transaction of ours (id and server address) are ignored.
class FStunProber
{
public:
    FStunProber(FRtcThread& InNetwork, FRtcThread& InResolver, std::shared_ptr<FNetworkManager> InNetworks);
    ~FStunProber();
    FStunProber(const FStunProber&) = delete;
    FStunProber& operator=(const FStunProber&) = delete;

    // False when the arguments cannot make a probe (no server, a count or time not positive, no observer) or a
    // probe was already prepared; otherwise OnPrepared follows.
    bool Prepare(const TRtcVector<FRtcSocketAddress>& Servers, bool bSharedSocket, int32_t IntervalMs,
                 int32_t RequestsPerServer, int32_t TimeoutMs, FStunProberObserver* Observer);
    // After a successful OnPrepared; OnFinished follows once every request was answered or timed out.
    bool Start(FStunProberObserver* Observer);
    // False until the probe has finished, or when it sent nothing.
    bool GetStats(FStunProberStats& OutStats) const;

    // The socket's local address; empty before Prepare's sockets exist.
    FRtcString GetLocalAddress() const;

private:
    struct FTarget
    {
        sockaddr_storage Address{};
        uint32_t AddressLength = 0;
        int Socket = -1;
        GSource* Source = nullptr;
        TRtcVector<FStunAddress> Mapped;
        int32_t Answers = 0;
    };
    struct FRequest
    {
        FStunTransactionId Id;
        size_t Target;
        std::chrono::steady_clock::time_point Sent;
        bool bAnswered = false;
    };

    void OnResolved(TRtcVector<FRtcString> Addresses);
    bool OpenSocket(FTarget& Target, int Family);
    void SendNext();
    void Finish(EStunProberStatus Status);
    static int OnReadable(int Fd, unsigned Condition, void* Self);
    void Read(int Fd);
    EStunNatType Classify() const;

    FRtcThread& Network;
    FRtcThread& Resolver;
    std::shared_ptr<FNetworkManager> Networks;
    // Tasks posted by this prober hold it weakly through this token.
    std::shared_ptr<FStunProber*> Alive;
    FStunProberObserver* Observer = nullptr;
    TRtcVector<FRtcSocketAddress> ServerNames;
    TRtcVector<FTarget> Targets;
    TRtcVector<FRequest> Requests;
    bool bShared = true;
    int32_t IntervalMs = 0;
    int32_t RequestsPerServer = 0;
    int32_t TimeoutMs = 0;
    size_t NextRequest = 0;
    bool bPrepared = false;
    bool bStarted = false;
    bool bFinished = false;
    int64_t RttTotalMs = 0;
};
} // namespace LibRtc
