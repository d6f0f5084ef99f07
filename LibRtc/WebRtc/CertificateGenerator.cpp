/// \file FCertificateGenerator: one worker task per certificate, its result posted to the signalling thread.
#include "LibRtc/WebRtc/CertificateGenerator.h"

#include "LibRtc/WebRtc/PeerConnectionFactory.h"

namespace LibRtc
{
// Makes certificates on the calling thread, or by a task that goes from the worker to the
// signalling thread, with both routes ending in the static GenerateCertificate.
FCertificateGenerator::FCertificateGenerator(FPeerConnectionFactory& Factory) : Core(Factory.GetCoreForLayer()) {}

std::shared_ptr<FRtcCertificate> FCertificateGenerator::GenerateCertificate(const FRtcKeyParams& Params,
                                                                            TOptionalValue<uint64_t> ExpiresMs)
{
    if (Params.Type != ERtcKeyType::Ecdsa)
        return nullptr;
    return FRtcCertificate::Generate(ExpiresMs.GetValueOr(FRtcCertificate::DefaultLifetimeMs));
}

void FCertificateGenerator::GenerateCertificateAsync(const FRtcKeyParams& Params, TOptionalValue<uint64_t> ExpiresMs,
                                                     FCertificateCallback Callback)
{
    // The tasks hold the core through this copy and never touch the generator itself, so a request
    // may outlive the generator that started it.
    std::shared_ptr<FRtcFactoryCore> Threads = Core;
    Core->Worker.PostTask(
        [Threads, Params, ExpiresMs, Callback = std::move(Callback)]() mutable
        {
            std::shared_ptr<FRtcCertificate> Made = GenerateCertificate(Params, ExpiresMs);
            Threads->Signaling.PostTask(
                [Made = std::move(Made), Callback = std::move(Callback)]() mutable
                {
                    // A failed generation arrives here too, as null; an empty callback is skipped.
                    if (Callback)
                        Callback(std::move(Made));
                });
        });
}
} // namespace LibRtc
