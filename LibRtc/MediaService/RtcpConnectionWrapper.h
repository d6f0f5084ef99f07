/// \file FRtcpConnectionWrapper: owns a conference's one RTCP connection to its media server and negotiates on it.
/// The server sends no session descriptions: the wrapper writes the server's offer from the join response, applies
/// it as the remote offer, rewrites the local answer onto the SSRCs the server assigned and applies it, and reports
/// the first negotiation's outcome once ICE connects or something fails.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/MediaService/MediaOptions.h"
#include "LibRtc/MediaService/MediaServerSdp.h"
#include "LibRtc/Transport/ParticipantStreamEntry.h"
#include "LibRtc/Transport/RtcpDataChannel.h"

namespace LibRtc
{
class FRtcpClient;
class FRtcpConnection;
class FSessionTicker;
struct FRtcpStreamPool;

// Game thread only: the members are read and written inside the session tick (StartNegotiation, ClearRtcpConnection,
// the connection's callbacks, the ticker's tasks). Work on the peer connection runs on the RTC signalling thread
// from copies, and every task that crosses threads holds the wrapper and the connection weakly.
class FRtcpConnectionWrapper : public TSharedSelf<FRtcpConnectionWrapper>
{
public:
    using FLocalAnswerParsed = TCallable<void(const FWideString& Fingerprint)>;
    using FConnectionCreated = TCallable<void(const TSharedPointer<FRtcpConnection>&)>;
    using FNegotiationCompleted = TCallable<void(bool bSucceeded, const FWideString& Message, int32 ResultCode)>;

    FRtcpConnectionWrapper(TSharedPointer<FSessionTicker> InSessionTicker, TSharedPointer<FRtcpClient> InRtcpClient,
                           const FMediaOptions& InMediaOptions, FLocalAnswerParsed InOnLocalAnswerParsed,
                           FRtcpDataChannelCallbacks InDataChannelCallbacks,
                           TSharedPointer<FRtcpStreamPool> InStreamPool);
    ~FRtcpConnectionWrapper();
    FRtcpConnectionWrapper(const FRtcpConnectionWrapper&) = delete;
    FRtcpConnectionWrapper& operator=(const FRtcpConnectionWrapper&) = delete;

    // Starts a negotiation, or marks one more when one runs: any number of calls meanwhile give exactly one.
    void StartNegotiation();
    // Releases the connection on the signalling thread, then calls the completion in a later tick; at once when
    // there is none. Flags, streams and the one-shot callables stay as they are.
    void ClearRtcpConnection(TCallable<void()> Completion);

    bool IsNegotiating() const { return bNegotiating; }
    const TSharedPointer<FRtcpStreamPool>& GetStreamPool() const { return StreamPool; }

    // Set while media is connected (the owner's test for it).
    TSharedPointer<FRtcpConnection> RtcpConnection;
    TArray<FParticipantStreamEntry> ParticipantStreams;
    FMediaOptions MediaOptions;
    // Failures after the first negotiation completed, at most once in the wrapper's life.
    TMultiDelegate<void(int32, const FWideString&)> ErrorListeners;
    // One-shot: each is taken out before it runs.
    FConnectionCreated OnConnectionCreated;
    FNegotiationCompleted OnNegotiationCompleted;

private:
    void CreateRtcpConnection();
    void OnRtcpConnectionCreated(TSharedPointer<FRtcpConnection> Connection);
    void NegotiateServerOffer();
    void OnSdpAnswerSuccess(const FWideString& Answer);
    void OnSetLocalSdpSuccess();
    void OnIceConnectionComplete();
    void ReportNegotiationError(int32 ResultCode, const FWideString& Message);
    void CompleteNegotiation(bool bSucceeded, const FWideString& Message, int32 ResultCode);
    // Posts to the signalling thread; false when the client has no thread to take it.
    bool PostToSignaling(TCallable<void()> Task) const;

    TSharedPointer<FSessionTicker> SessionTicker;
    TSharedPointer<FRtcpClient> RtcpClient;
    TSharedPointer<FRtcpStreamPool> StreamPool;
    bool bNegotiating = false;
    bool bNegotiationPending = false;
    bool bErrorReported = false;
    TArray<FParticipantStreamEntry> NegotiatedParticipantStreams;
    TArray<FMediaServerSdpSection> OfferedMediaSections;
    FLocalAnswerParsed OnLocalAnswerParsed;
    FRtcpDataChannelCallbacks DataChannelCallbacks;
};
} // namespace LibRtc
