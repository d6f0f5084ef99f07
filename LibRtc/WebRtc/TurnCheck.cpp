/// \file The TURN allocation check: an unauthenticated Allocate for the realm and nonce, the authenticated one, and a
/// Refresh of lifetime 0 when it was granted.
#include "LibRtc/WebRtc/TurnCheck.h"

#include "LibRtc/WebRtc/StunMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace LibRtc
{
namespace
{
constexpr int AttemptTimeoutMs = 400;
constexpr int Attempts = 2;

// Sends and waits for the answer to this transaction; others are ignored. False when none came.
bool Exchange(int Socket, const FRtcBytes& Request, const FStunTransactionId& Id, FStunMessage& OutAnswer)
{
    uint8_t Buffer[FStunMessage::MaxMessageBytes];
    for (int Attempt = 0; Attempt < Attempts; ++Attempt)
    {
        if (send(Socket, Request.data(), Request.size(), 0) < 0)
            return false;
        pollfd Poll{Socket, POLLIN, 0};
        while (poll(&Poll, 1, AttemptTimeoutMs) == 1)
        {
            const ssize_t Read = recv(Socket, Buffer, sizeof(Buffer), 0);
            if (Read <= 0)
                break;
            if (OutAnswer.Parse(Buffer, size_t(Read)) && OutAnswer.GetTransactionId() == Id)
                return true;
        }
    }
    return false;
}

FRtcBytes Allocate(const FStunTransactionId& Id, const FRtcString* User, const FRtcString* Realm,
                   const FRtcString* Nonce, const std::array<uint8_t, 16>* Key, uint16_t Type, int64_t Lifetime)
{
    FStunWriter Writer(Type, Id);
    if (Type == StunType::AllocateRequest)
        Writer.AddUint32(StunAttr::RequestedTransport, 17u << 24);
    if (Lifetime >= 0)
        Writer.AddUint32(StunAttr::Lifetime, uint32_t(Lifetime));
    if (Key != nullptr)
    {
        Writer.AddText(StunAttr::Username, *User);
        Writer.AddText(StunAttr::Realm, *Realm);
        Writer.AddText(StunAttr::Nonce, *Nonce);
        Writer.AddMessageIntegrity(Key->data(), Key->size());
    }
    Writer.AddFingerprint();
    return Writer.Finish();
}

bool IsSuccess(uint16_t Type)
{
    return (Type & 0x0110) == 0x0100;
}
} // namespace

bool CheckTurnAllocation(const FRtcString& Address, uint16_t Port, const FRtcString& Username,
                         const FRtcString& Password, FIceCandidateErrorEvent& OutError)
{
    sockaddr_storage Server = {};
    socklen_t ServerLength = 0;
    auto* V4 = reinterpret_cast<sockaddr_in*>(&Server);
    auto* V6 = reinterpret_cast<sockaddr_in6*>(&Server);
    if (inet_pton(AF_INET, Address.c_str(), &V4->sin_addr) == 1)
    {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(Port);
        ServerLength = sizeof(sockaddr_in);
    }
    else if (inet_pton(AF_INET6, Address.c_str(), &V6->sin6_addr) == 1)
    {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(Port);
        ServerLength = sizeof(sockaddr_in6);
    }
    OutError.Address = "0.0.0.0";
    OutError.Port = 0;
    OutError.ErrorCode = 701;
    OutError.ErrorText = "The TURN server could not be reached.";
    if (ServerLength == 0)
        return false;
    const int Socket = socket(Server.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return false;
    bool bGranted = false;
    if (connect(Socket, reinterpret_cast<sockaddr*>(&Server), ServerLength) == 0)
    {
        sockaddr_storage Local = {};
        socklen_t LocalLength = sizeof(Local);
        if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &LocalLength) == 0)
        {
            char Text[INET6_ADDRSTRLEN] = {};
            const bool bV4 = Local.ss_family == AF_INET;
            inet_ntop(Local.ss_family,
                      bV4 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&Local)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&Local)->sin6_addr),
                      Text, sizeof(Text));
            OutError.Address = Text;
            OutError.Port = ntohs(bV4 ? reinterpret_cast<sockaddr_in*>(&Local)->sin_port
                                      : reinterpret_cast<sockaddr_in6*>(&Local)->sin6_port);
        }
        FStunMessage Answer;
        FStunTransactionId Id = MakeStunTransactionId();
        FRtcString Realm, Nonce;
        std::array<uint8_t, 16> Key{};
        bool bAuthenticated = false;
        // First without credentials (for the realm and nonce), then with them; one more for a stale nonce.
        for (int Step = 0; Step < 3; ++Step)
        {
            const FRtcBytes Request =
                Allocate(Id, &Username, &Realm, &Nonce, bAuthenticated ? &Key : nullptr, StunType::AllocateRequest, -1);
            if (!Exchange(Socket, Request, Id, Answer))
            {
                OutError.ErrorText = "The TURN server did not answer.";
                break;
            }
            if (IsSuccess(Answer.GetType()))
            {
                bGranted = true;
                const FStunTransactionId Release = MakeStunTransactionId();
                FStunMessage Ignored;
                Exchange(Socket,
                         Allocate(Release, &Username, &Realm, &Nonce, bAuthenticated ? &Key : nullptr,
                                  StunType::RefreshRequest, 0),
                         Release, Ignored);
                break;
            }
            int32_t Code = 0;
            FRtcString Reason;
            if (!Answer.GetErrorCode(Code, Reason))
            {
                OutError.ErrorCode = 500;
                OutError.ErrorText = "The TURN server's answer carried no error code.";
                break;
            }
            OutError.ErrorCode = Code;
            OutError.ErrorText = Reason;
            const bool bChallenge = (Code == 401 && !bAuthenticated) || Code == 438;
            if (!bChallenge || !Answer.GetText(StunAttr::Nonce, Nonce) ||
                (!Answer.GetText(StunAttr::Realm, Realm) && Realm.empty()) || Nonce.size() > 763 || Realm.size() > 763)
                break;
            Key = StunLongTermKey(Username, Realm, Password);
            bAuthenticated = true;
            Id = MakeStunTransactionId();
        }
    }
    close(Socket);
    return bGranted;
}
} // namespace LibRtc
