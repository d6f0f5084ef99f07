/// \file FCertificateGenerator: makes DTLS certificates on the worker thread and hands them back on the signalling
/// thread.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/RtcCertificate.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
class FRtcFactoryCore;
class FPeerConnectionFactory;

enum class ERtcKeyType : uint8_t
{
    Ecdsa,
    Rsa,
};

// ECDSA P-256 is the one kind made; asking for RSA gives a null certificate.
struct FRtcKeyParams
{
    ERtcKeyType Type = ERtcKeyType::Ecdsa;
};

using FCertificateCallback = TCallable<void(std::shared_ptr<FRtcCertificate>)>;

// Thread-safe. Subclasses may change the request (a cap on the lifetime) and call the base.
class FCertificateGenerator
{
public:
    explicit FCertificateGenerator(FPeerConnectionFactory& Factory);
    virtual ~FCertificateGenerator() = default;

    // Key generation runs on the worker; the callback runs on the signalling thread, posted, with null on failure
    // (or never, once the factory's threads have stopped). No lifetime: 30 days.
    virtual void GenerateCertificateAsync(const FRtcKeyParams& Params, TOptionalValue<uint64_t> ExpiresMs,
                                          FCertificateCallback Callback);

    // The same, on the calling thread.
    static std::shared_ptr<FRtcCertificate> GenerateCertificate(const FRtcKeyParams& Params,
                                                                TOptionalValue<uint64_t> ExpiresMs);

private:
    std::shared_ptr<FRtcFactoryCore> Core;
};
} // namespace LibRtc
