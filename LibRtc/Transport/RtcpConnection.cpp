/// \file The connection's negotiation, its event handling and the deferral of every conference callback to the
/// game thread.
#include "LibRtc/Transport/RtcpConnection.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/WebRtc/RtcThread.h"

namespace LibRtc
{
namespace
{

// Turns requests for offers and answers into calls on the peer connection, and turns its events
// and results into callbacks posted to the game thread. An operation builds a completion from one
// of the description adapters and goes through RunOnSignaling; the completion pins the connection
// weakly and lands in an On... handler, which logs and usually ends in PostEntry. A created offer
// is applied locally at once, while a created answer goes out through OnLocalAnswerCreated and
// comes back by SetLocalAnswer. RegisterPeerConnection must have run first: without a peer
// connection, adapters or executor the operations and posts do nothing. Close blocks until the
// peer connection is closed, and the destructor relies on that before its members go.
constexpr const char16_t* RtcpRedacted = u"<Redacted>";

const char16_t* SignalingStateText(ESignalingState State)
{
    // The state's numeric value is the index, so the entries must stay in the enum's order. A
    // value past the end reads Unknown, and so does a negative one, which the cast to uint32 turns
    // into a very large index.
    static constexpr const char16_t* Names[] = {u"Stable",          u"HaveLocalOffer",     u"HaveLocalPrAnswer",
                                                u"HaveRemoteOffer", u"HaveRemotePrAnswer", u"Closed"};
    const uint32 Index = static_cast<uint32>(State);
    return Index < std::size(Names) ? Names[Index] : u"Unknown";
}

const char16_t* IceGatheringText(EIceGatheringState State)
{
    static constexpr const char16_t* Names[] = {u"New", u"Gathering", u"Complete"};
    const uint32 Index = static_cast<uint32>(State);
    return Index < std::size(Names) ? Names[Index] : u"Unknown";
}

const char16_t* IceConnectionText(EIceConnectionState State)
{
    static constexpr const char16_t* Names[] = {u"New",    u"Checking",     u"Connected", u"Completed",
                                                u"Failed", u"Disconnected", u"Closed",    u"Max"};
    const uint32 Index = static_cast<uint32>(State);
    return Index < std::size(Names) ? Names[Index] : u"Unknown";
}

const char16_t* DataStateText(EDataState State)
{
    static constexpr const char16_t* Names[] = {u"connecting", u"open", u"closing", u"closed"};
    const uint32 Index = static_cast<uint32>(State);
    // An unlisted state reads as closed here, the same word OnDataChannel logs for a null channel.
    return Index < std::size(Names) ? Names[Index] : u"closed";
}

// A description rides in a copyable task; the task that runs takes it out.
std::shared_ptr<std::unique_ptr<FSessionDescription>> HoldDescription(std::unique_ptr<FSessionDescription> Description)
{
    // Copies of the task share this one holder rather than the description itself. Moving the
    // description out empties the holder for all of them, so the task can deliver it only once.
    return LibRtc::MakeRtcShared<std::unique_ptr<FSessionDescription>>(std::move(Description));
}

// The error's type and message reach the log only. The failure handlers that call this then post
// OnSdpError, which carries no argument, so the log is the place to find the reason.
void LogRtcpDescriptionError(const char16_t* Name, const FRtcError& Error)
{
    FLogger::LogError(ELogCategory::RTCP, u"{0} Error : {1} : {2}", Name,
                      FromUtf8(LibRtc::RtcErrorTypeName(Error.GetType())), FromUtf8(Error.GetMessage()));
}
} // namespace

FRtcpConnectionCallbacks& FRtcpConnectionCallbacks::operator=(FRtcpConnectionCallbacks&& Other) noexcept
{
    // Without this check a self-move would run Take with the same object on both sides, and its
    // Reset would clear every callback.
    if (this == &Other)
        return *this;
    // The explicit Reset makes the source empty whatever state a moved-from callable is left in. A
    // callback added to the struct needs its own Take line below, or it is lost on every move,
    // since the move constructor goes through this operator too.
    auto Take = [](auto& Target, auto& Source)
    {
        Target = std::move(Source);
        Source.Reset();
    };
    Take(OnLocalAnswerCreated, Other.OnLocalAnswerCreated);
    Take(OnLocalDescriptionSet, Other.OnLocalDescriptionSet);
    Take(OnRemoteDescriptionSet, Other.OnRemoteDescriptionSet);
    Take(OnIceConnected, Other.OnIceConnected);
    Take(OnIceFailed, Other.OnIceFailed);
    Take(OnSdpError, Other.OnSdpError);
    Take(OnVideoTrackAdded, Other.OnVideoTrackAdded);
    Take(OnAudioTrackAdded, Other.OnAudioTrackAdded);
    Take(OnVideoTrackRemoved, Other.OnVideoTrackRemoved);
    Take(OnAudioTrackRemoved, Other.OnAudioTrackRemoved);
    Take(Reserved, Other.Reserved);
    return *this;
}

void FRtcpPeerConnectionObserverAdapter::OnIceGatheringChange(EIceGatheringState State)
{
    // The state goes out before the null candidate, so the connection logs Complete first and the
    // end of candidates second.
    Target->OnIceGatheringChange(State);
    // The layer ends gathering with its state only; the connection hears the end as a candidate too.
    if (State == EIceGatheringState::Complete)
        Target->OnIceCandidate(nullptr);
}

FCreateDescriptionDone FRtcpDescriptionResultAdapter::MakeCreateDone() const
{
    // The completion captures a copy of the weak pointer and not the adapter, so it stays usable
    // after the adapter is gone.
    return [Weak = Connection](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result) mutable
    {
        // The pinned pointer keeps the connection alive through the handler. If it turns out to be
        // the last reference, the destructor runs on this thread when the lambda returns, a case
        // Close covers with its IsCurrent test.
        const TSharedPointer<FRtcpConnection> Target = Weak.Pin();
        if (!Target)
            return;
        if (Result.IsOk())
            Target->OnCreateSessionDescriptionSuccess(Result.MoveValue());
        else
            Target->OnCreateSessionDescriptionFailure(Result.GetError());
    };
}

FOperationDone FRtcpDescriptionResultAdapter::MakeSetDone() const
{
    // The kind is reduced to a flag while the completion is made, so nothing is read from the
    // adapter later. Only SetLocal selects the local handlers; an adapter of any other kind
    // reports to the remote ones.
    return [Weak = Connection, bLocal = Kind == EKind::SetLocal](FRtcError Error)
    {
        const TSharedPointer<FRtcpConnection> Target = Weak.Pin();
        if (!Target)
            return;
        if (bLocal)
        {
            if (Error.IsOk())
                Target->OnSetLocalSessionDescriptionSuccess();
            else
                Target->OnSetLocalSessionDescriptionFailure(std::move(Error));
        }
        else if (Error.IsOk())
        {
            Target->OnSetRemoteSessionDescriptionSuccess();
        }
        else
        {
            Target->OnSetRemoteSessionDescriptionFailure(std::move(Error));
        }
    };
}

std::unique_ptr<FSessionDescription>
FRtcpSessionDescriptionFactory::CreateSessionDescription(ESdpType Type, std::string_view Sdp, FSdpParseError* OutError)
{
    return LibRtc::CreateSessionDescription(Type, Sdp, OutError);
}

FRtcpConnection::~FRtcpConnection()
{
    // Both channels are released while the peer connection is still open, then Close waits for the
    // signalling thread. Close cannot be left to member destruction: ObserverAdapter is declared
    // after PeerConnection and so is destroyed before it, and an open connection could still call
    // the freed adapter.
    const FRtcScope Scope("LibRtc::FRtcpConnection:~FRtcpConnection");
    ClearAudioChannel();
    ClearDataChannel();
    Close();
    // The rest goes in reverse order of declaration, the observer adapter after the peer connection closed.
}

void FRtcpConnection::ClearAudioChannel()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection::ClearRtcpChannel<Audio>");
    // The member is emptied before the channel is released. Old drops its reference at the end of
    // the function, so code run by the channel's destructor already finds AudioChannel empty; Old
    // is also destroyed before Scope, which keeps the release inside the named scope.
    TSharedPointer<FOutgoingRtcpAudioChannel> Old = std::move(AudioChannel);
    AudioChannel = {};
}

void FRtcpConnection::ClearDataChannel()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection::ClearRtcpChannel<Data>");
    // Same order as in ClearAudioChannel: the member is empty by the time Old lets the channel go.
    TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Old = std::move(DataChannel);
    DataChannel = {};
}

void FRtcpConnection::RegisterPeerConnection(FRtcpConnectionCallbacks&& InCallbacks,
                                             FRtcpIncomingAudioFactory&& AudioIncoming,
                                             FRtcpVideoFactories&& VideoFactories,
                                             std::shared_ptr<FPeerConnection>&& InPeerConnection,
                                             std::unique_ptr<FRtcpPeerConnectionObserverAdapter>&& InObserver,
                                             std::shared_ptr<FRtcpDescriptionResultAdapter>&& InCreate,
                                             std::shared_ptr<FRtcpDescriptionResultAdapter>&& InSetLocal,
                                             std::shared_ptr<FRtcpDescriptionResultAdapter>&& InSetRemote,
                                             std::shared_ptr<FRtcpSessionDescriptionFactory>&& InFactory,
                                             FRtcpPostStatsRequest&& InPostStatsRequest,
                                             FRtcpTaskExecutor&& InPostToGameThread)
{
    // Takes over everything the connection works with in one step. The callables are reset after
    // the move so that the caller's objects hold no captured state; the smart pointers need no
    // such step, because moving from them leaves them null. The channels and the environment are
    // not touched here, they arrive through their own setters.
    const FRtcScope Scope("LibRtc::FRtcpConnection:RegisterPeerConnection");
    Callbacks = std::move(InCallbacks);
    AudioIncomingFactory = std::move(AudioIncoming);
    AudioIncoming.Reset();
    VideoOutgoingFactory = std::move(VideoFactories.Outgoing);
    VideoFactories.Outgoing.Reset();
    VideoIncomingFactory = std::move(VideoFactories.Incoming);
    VideoFactories.Incoming.Reset();
    PeerConnection = std::move(InPeerConnection);
    ObserverAdapter = std::move(InObserver);
    CreateAdapter = std::move(InCreate);
    SetLocalAdapter = std::move(InSetLocal);
    SetRemoteAdapter = std::move(InSetRemote);
    DescriptionFactory = std::move(InFactory);
    PostStatsRequest = std::move(InPostStatsRequest);
    InPostStatsRequest.Reset();
    // PostEntry drops its callback while this executor is empty, so events that arrive before this
    // assignment are logged but never reach the conference.
    PostToGameThread = std::move(InPostToGameThread);
    InPostToGameThread.Reset();
    // The event log is not kept by the layer: starting it has nothing to do.
}

void FRtcpConnection::RunOnSignaling(TCallable<void(FPeerConnection&)> Call) const
{
    // The local copy keeps the peer connection alive until a posted task has run. The task
    // captures this pointer and not the FRtcpConnection, so the latter may be destroyed while the
    // task still waits. With no peer connection the call is dropped, and a completion inside it
    // never reports.
    const std::shared_ptr<FPeerConnection> Target = PeerConnection;
    if (!Target)
        return;
    FRtcThread& Thread = Target->GetSignalingThread();
    if (Thread.IsCurrent())
        Call(*Target);
    else
        Thread.PostTask([Target, Call = std::move(Call)]() mutable { Call(*Target); });
}

template <typename EntryType, typename... ArgTypes>
void FRtcpConnection::PostEntry(const char* Scope, const EntryType& Entry, ArgTypes... Args) const
{
    // Everything the task needs is copied into it: the callable, the arguments and the scope
    // pointer. It never touches the connection, which may be gone when the game thread gets to it.
    // Only the pointer of Scope is copied, not its text, so callers must pass a string that
    // outlives the task, as the literals in this file do.
    if (!PostToGameThread)
        return;
    PostToGameThread(
        [Scope, Entry, Args...]() mutable
        {
            // The entry is tested here and not before posting, so an unset callback still costs a
            // task but is never invoked.
            const FRtcScope TaskScope(Scope);
            if (Entry)
                Entry(Args...);
        });
}

void FRtcpConnection::PostSdpError(const char* Scope) const
{
    PostEntry(Scope, Callbacks.OnSdpError);
}

// The result arrives in OnCreateSessionDescriptionSuccess, which applies the offer through
// SetLocalDescription. The conference therefore first hears of it as OnLocalDescriptionSet, not as
// the offer's text.
void FRtcpConnection::CreateLocalOffer()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:CreateLocalOffer");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} CreateOffer", u"LibRtc::FRtcpConnection::CreateLocalOffer");
    if (!CreateAdapter)
        return;
    // The completion is made on the calling thread, so the task does not read CreateAdapter later.
    RunOnSignaling([Done = CreateAdapter->MakeCreateDone()](FPeerConnection& Target) mutable
                   { Target.CreateOffer(std::move(Done)); });
}

// Differs from CreateLocalOffer in what follows: the answer's text is posted to
// OnLocalAnswerCreated and is not applied until someone passes it to SetLocalAnswer.
void FRtcpConnection::CreateLocalAnswer()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:CreateLocalAnswer");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} CreateAnswer", u"LibRtc::FRtcpConnection::CreateLocalAnswer");
    if (!CreateAdapter)
        return;
    RunOnSignaling([Done = CreateAdapter->MakeCreateDone()](FPeerConnection& Target) mutable
                   { Target.CreateAnswer(std::move(Done)); });
}

// Parses the text on the calling thread, then queues the remote description and the request for an
// answer. When parsing fails neither is queued and the conference gets OnSdpError alone.
void FRtcpConnection::SetRemoteOffer(const FWideString& Sdp)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:SetRemoteOffer");
    constexpr const char16_t* Name = u"LibRtc::FRtcpConnection::SetRemoteOffer";
    std::unique_ptr<FSessionDescription> Description;
    FSdpParseError Error;
    // Without a factory the description stays null and takes the same failure path as text that
    // does not parse.
    if (DescriptionFactory)
        Description = DescriptionFactory->CreateSessionDescription(ESdpType::Offer, ToUtf8(Sdp), &Error);
    // The SDP is replaced by a fixed text in the log. The line comes before the null check, so it
    // also appears for a description that could not be made.
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} SetRemoteDescription Offer {1}", Name, RtcpRedacted);
    if (!Description)
    {
        const FRtcScope FailedScope("LibRtc::FRtcpConnection:SetRemoteOfferSessionDescriptionCreationFailed");
        FLogger::LogError(ELogCategory::RTCP, u"{0} session description has not been created", Name);
        PostSdpError("LibRtc::FRtcpConnection:SetRemoteOfferSessionDescriptionCreationFailedOnTick");
        return;
    }
    // The description and its completion travel together. Moving out of the holder hands ownership
    // to the peer connection and leaves a null behind for other copies of the task.
    if (SetRemoteAdapter)
        RunOnSignaling([Done = SetRemoteAdapter->MakeSetDone(),
                        Owned = HoldDescription(std::move(Description))](FPeerConnection& Target) mutable
                       { Target.SetRemoteDescription(std::move(*Owned), std::move(Done)); });
    // Queued behind the remote description, not waiting for its result.
    CreateLocalAnswer();
}

// Closes the exchange that CreateLocalOffer began: on success OnRemoteDescriptionSet is posted,
// and unlike SetRemoteOffer no answer is requested.
void FRtcpConnection::SetRemoteAnswer(const FWideString& Sdp)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:SetRemoteAnswer");
    constexpr const char16_t* Name = u"LibRtc::FRtcpConnection::SetRemoteAnswer";
    std::unique_ptr<FSessionDescription> Description;
    FSdpParseError Error;
    if (DescriptionFactory)
        Description = DescriptionFactory->CreateSessionDescription(ESdpType::Answer, ToUtf8(Sdp), &Error);
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} SetRemoteDescription Answer {1}", Name, RtcpRedacted);
    if (!Description)
    {
        const FRtcScope FailedScope("LibRtc::FRtcpConnection:SetRemoteAnswerSessionDescriptionCreationFailed");
        FLogger::LogError(ELogCategory::RTCP, u"{0} session description has not been created", Name);
        PostSdpError("LibRtc::FRtcpConnection:SetRemoteAnswerSessionDescriptionCreationFailedOnTick");
        return;
    }
    if (SetRemoteAdapter)
        RunOnSignaling([Done = SetRemoteAdapter->MakeSetDone(),
                        Owned = HoldDescription(std::move(Description))](FPeerConnection& Target) mutable
                       { Target.SetRemoteDescription(std::move(*Owned), std::move(Done)); });
}

void FRtcpConnection::SetLocalAnswer(const FWideString& Sdp)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:SetLocalAnswer");
    SetLocalDescription(ESdpType::Answer, Sdp);
}

// Has two kinds of caller: SetLocalAnswer with text from outside, and
// OnCreateSessionDescriptionSuccess with the text of a description just created. In the second
// case the code is normally on the signalling thread already, so RunOnSignaling makes the call at
// once.
void FRtcpConnection::SetLocalDescription(ESdpType Type, const FWideString& Sdp)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:SetLocalDescription");
    constexpr const char16_t* Name = u"LibRtc::FRtcpConnection::SetLocalDescription";
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} SetLocalDescription {1} {2}", Name,
                        Type == ESdpType::Offer ? u"Offer" : u"Answer", RtcpRedacted);
    std::unique_ptr<FSessionDescription> Description;
    FSdpParseError Error;
    if (DescriptionFactory)
        Description = DescriptionFactory->CreateSessionDescription(Type, ToUtf8(Sdp), &Error);
    if (!Description)
    {
        const FRtcScope FailedScope("LibRtc::FRtcpConnection:SetLocalDescriptionSessionDescriptionCreationFailed");
        FLogger::LogError(ELogCategory::RTCP, u"{0} Creation of session description was failed", Name);
        PostSdpError("LibRtc::FRtcpConnection:SetLocalDescriptionSessionDescriptionCreationFailedOnTick");
        return;
    }
    if (SetLocalAdapter)
        RunOnSignaling([Done = SetLocalAdapter->MakeSetDone(),
                        Owned = HoldDescription(std::move(Description))](FPeerConnection& Target) mutable
                       { Target.SetLocalDescription(std::move(*Owned), std::move(Done)); });
}

void FRtcpConnection::Close()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:Close");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Close", u"LibRtc::FRtcpConnection::Close");
    // PeerConnection stays set after closing, so later operations still reach the closed object,
    // and the destructor closes it a second time after an explicit Close.
    const std::shared_ptr<FPeerConnection> Target = PeerConnection;
    if (!Target)
        return;
    // On the signalling thread, and done when this returns: no observer call comes after it.
    FRtcThread& Thread = Target->GetSignalingThread();
    // On the signalling thread itself the call is made directly, since waiting there for its own
    // queue could not finish. A false result from BlockingCall is taken to mean that the task did
    // not run, and the closing then happens on this thread. From other threads the caller waits,
    // so it must not hold a lock that the signalling thread needs.
    if (Thread.IsCurrent() || !Thread.BlockingCall([Target] { Target->Close(); }))
        Target->Close();
}

// Keeps the formats of First that also occur in Second, in First's order and with First's
// spelling. With First holding VP8 and H264 {a=1}, and Second holding h264 {a=1} and H264 {a=2},
// only H264 {a=1} is added.
void FRtcpConnection::SetSupportedVideoFormats(const TArray<FRtcpVideoFormat>& First,
                                               const TArray<FRtcpVideoFormat>& Second)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection::SetSupportedVideoFormats");
    // The copies keep both loops valid if a caller passes the list returned by
    // GetSupportedVideoFormats, which the Add below changes.
    const TArray<FRtcpVideoFormat> Offered = First;
    const TArray<FRtcpVideoFormat> Supported = Second;
    SupportedVideoFormats.Reserve(std::max(Offered.Num(), Supported.Num()));
    for (const FRtcpVideoFormat& Format : Offered)
    {
        for (const FRtcpVideoFormat& Other : Supported)
        {
            // Equal counts are what make the one-way parameter check below sufficient: if every
            // key of Format is found in Other with the same value and the sizes agree, Other
            // cannot hold an extra one.
            if (!Format.Name.EqualsIgnoreCase(Other.Name) || Format.Parameters.Num() != Other.Parameters.Num())
                continue;
            bool bSame = true;
            for (const auto& Entry : Format.Parameters)
            {
                const FWideString* Value = Other.Parameters.Find(Entry.Key);
                bSame = bSame && Value != nullptr && *Value == Entry.Value;
            }
            if (bSame)
            {
                SupportedVideoFormats.Add(Format);
                // One match is enough. Going on would add the same format again for each duplicate
                // in Supported.
                break;
            }
        }
    }
}

void FRtcpConnection::OnCreateSessionDescriptionSuccess(std::shared_ptr<FSessionDescription> Description)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnCreateSessionDescriptionSuccess");
    constexpr const char16_t* Name = u"LibRtc::FRtcpConnection::OnCreateSessionDescriptionSuccess";
    // The weak pointer in the completion covers a destroyed connection only. This covers one that
    // was closed but still exists: the late result is logged and dropped, and not even OnSdpError
    // is posted.
    if (!PeerConnection || PeerConnection->GetSignalingState() == ESignalingState::Closed)
    {
        FLogger::LogInfo(ELogCategory::RTCP, u"{0} Session description created after closing the PeerConnection", Name);
        return;
    }
    if (!Description)
    {
        const FRtcScope FailedScope("LibRtc::FRtcpConnection:OnCreateSessionDescriptionSuccessSDPSerializationFailed");
        FLogger::LogError(ELogCategory::RTCP, u"{0} Failed to serialize Session Description as SDP", Name);
        PostSdpError("LibRtc::FRtcpConnection:OnCreateSessionDescriptionSuccessSDPSerializationFailedOnTick");
        return;
    }
    // The description is carried on as text because both ways out take text: the callback receives
    // the SDP as a string, and SetLocalDescription parses it into a new description that it can
    // own.
    const FWideString Sdp = FromUtf8(Description->ToString());
    const ESdpType Type = Description->GetType();
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} {1} {2}", Name, Type == ESdpType::Offer ? u"Offer" : u"Answer",
                        RtcpRedacted);
    // Offers and provisional answers are applied locally without asking the conference, a final
    // answer is handed to it instead. A description of another type is logged and goes no further.
    if (Type == ESdpType::Offer)
    {
        FLogger::LogInfo(ELogCategory::RTCP, u"SdpType is kOffer");
        SetLocalDescription(ESdpType::Offer, Sdp);
    }
    else if (Type == ESdpType::Answer)
    {
        PostEntry("LibRtc::FRtcpConnection:OnCreateSessionDescriptionSuccessSdpAnswerOnTick",
                  Callbacks.OnLocalAnswerCreated, Sdp);
    }
    else if (Type == ESdpType::PrAnswer)
    {
        SetLocalDescription(ESdpType::PrAnswer, Sdp);
    }
}

void FRtcpConnection::OnCreateSessionDescriptionFailure(FRtcError Error)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnCreateSessionDescriptionFailure");
    LogRtcpDescriptionError(u"LibRtc::FRtcpConnection::OnCreateSessionDescriptionFailure", Error);
    PostSdpError("LibRtc::FRtcpConnection:OnCreateSessionDescriptionFailureOnTick");
}

// Reached for local offers and answers alike. The callback has no argument, so its receiver must
// know which of the two it was waiting for.
void FRtcpConnection::OnSetLocalSessionDescriptionSuccess()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnSetLocalSessionDescriptionSuccess");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0}", u"LibRtc::FRtcpConnection::OnSetLocalSessionDescriptionSuccess");
    PostEntry("LibRtc::FRtcpConnection:OnSetLocalSessionDescriptionSuccessOnTick", Callbacks.OnLocalDescriptionSet);
}

void FRtcpConnection::OnSetLocalSessionDescriptionFailure(FRtcError Error)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnSetLocalSessionDescriptionFailure");
    LogRtcpDescriptionError(u"LibRtc::FRtcpConnection::OnSetLocalSessionDescriptionFailure", Error);
    PostSdpError("LibRtc::FRtcpConnection:OnSetLocalSessionDescriptionFailureOnTick");
}

void FRtcpConnection::OnSetRemoteSessionDescriptionSuccess()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnSetRemoteSessionDescriptionSuccess");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0}", u"LibRtc::FRtcpConnection::OnSetRemoteSessionDescriptionSuccess");
    PostEntry("LibRtc::FRtcpConnection:OnSetRemoteSessionDescriptionSuccessOnTick", Callbacks.OnRemoteDescriptionSet);
}

void FRtcpConnection::OnSetRemoteSessionDescriptionFailure(FRtcError Error)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnSetRemoteSessionDescriptionFailure");
    LogRtcpDescriptionError(u"LibRtc::FRtcpConnection::OnSetRemoteSessionDescriptionFailure", Error);
    PostSdpError("LibRtc::FRtcpConnection:OnSetRemoteSessionDescriptionFailureOnTick");
}

void FRtcpConnection::OnSignalingChange(ESignalingState State)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnSignalingChange");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Signaling State: {1}", u"LibRtc::FRtcpConnection::OnSignalingChange",
                        SignalingStateText(State));
}

void FRtcpConnection::OnIceGatheringChange(EIceGatheringState State)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnIceGatheringChange");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Ice Gathering State: {1}",
                        u"LibRtc::FRtcpConnection::OnIceGatheringChange", IceGatheringText(State));
}

// Connected and Completed both post OnIceConnected, so a connection that passes through both
// reports it twice and the receiver must accept the repeat. Failed posts OnIceFailed with the
// result code; other states, Disconnected among them, are only logged.
void FRtcpConnection::OnIceConnectionChange(EIceConnectionState State)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnIceConnectionChange");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Ice Connection State: {1}",
                        u"LibRtc::FRtcpConnection::OnIceConnectionChange", IceConnectionText(State));
    if (State == EIceConnectionState::Connected || State == EIceConnectionState::Completed)
    {
        const FRtcScope CaseScope("LibRtc::FRtcpConnection:OnIceConnectionChangeConnectionComplete");
        PostEntry("LibRtc::FRtcpConnection:OnIceConnectionChangeConnectionCompleteOnTick", Callbacks.OnIceConnected);
    }
    else if (State == EIceConnectionState::Failed)
    {
        const FRtcScope CaseScope("LibRtc::FRtcpConnection:OnIceConnectionChangeConnectionFailed");
        PostEntry("LibRtc::FRtcpConnection:OnIceConnectionChangeConnectionFailedOnTick", Callbacks.OnIceFailed,
                  static_cast<int32>(EResultCode::IceConnectionFailed));
    }
}

void FRtcpConnection::OnIceConnectionReceivingChange(bool bReceiving)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnIceConnectionReceivingChange");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Ice Connection Receiving State: {1}",
                        u"LibRtc::FRtcpConnection::OnIceConnectionReceivingChange", bReceiving ? u"True" : u"False");
}

void FRtcpConnection::OnIceCandidate(const FIceCandidate* Candidate)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnIceCandidate");
    // The server's candidates come in its description; ours are never signalled.
    if (Candidate != nullptr)
        FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Ice Candidate: {1}", u"LibRtc::FRtcpConnection::OnIceCandidate",
                            RtcpRedacted);
    else
        FLogger::LogVerbose(ELogCategory::RTCP, u"{0} Ice Candidate End", u"LibRtc::FRtcpConnection::OnIceCandidate");
}

// Only logged: no new offer starts from this event, an exchange begins with a call to
// CreateLocalOffer or SetRemoteOffer.
void FRtcpConnection::OnRenegotiationNeeded()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnRenegotiationNeeded");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} renegotiation needed",
                        u"LibRtc::FRtcpConnection::OnRenegotiationNeeded");
}

// Streams are only logged, with their ids shortened. What the conference learns about remote media
// comes from OnAddTrack and OnRemoveTrack.
void FRtcpConnection::OnAddStream(const FRtcString& StreamId)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnAddStream");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} add stream: {1}", u"LibRtc::FRtcpConnection::OnAddStream",
                        AbbreviateForLog(FromUtf8(StreamId)));
}

void FRtcpConnection::OnRemoveStream(const FRtcString& StreamId)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnRemoveStream");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} remove stream: {1}", u"LibRtc::FRtcpConnection::OnRemoveStream",
                        AbbreviateForLog(FromUtf8(StreamId)));
}

// A channel opened by the remote side is logged and its reference dropped on return;
// GetRtcpChannel hands out the one given to SetDataChannel.
void FRtcpConnection::OnDataChannel(std::shared_ptr<FDataChannel> Channel)
{
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} data channel: {1}", u"LibRtc::FRtcpConnection::OnDataChannel",
                        Channel ? DataStateText(Channel->GetState()) : u"closed");
}

// Reports the id of the stream the track belongs to, not the track's own. The Streams argument
// only supplies the count in the log; the id comes from the receiver, and with several streams the
// first is used.
void FRtcpConnection::OnAddTrack(std::shared_ptr<FRtpReceiver> Receiver, const TRtcVector<FRtcString>& Streams)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnAddTrack");
    if (!Receiver)
        return;
    const EMediaType Type = Receiver->media_type();
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} adding {1}({2}) track(s)", u"LibRtc::FRtcpConnection::OnAddTrack",
                        static_cast<uint64>(Streams.size()), FromUtf8(LibRtc::MediaTypeName(Type)));
    // Points into Callbacks, which is enough because PostEntry copies the callable before this
    // returns. Kinds other than audio and video get null and are not reported.
    const TCallable<void(const FWideString&)>* Entry = Type == EMediaType::Audio   ? &Callbacks.OnAudioTrackAdded
                                                       : Type == EMediaType::Video ? &Callbacks.OnVideoTrackAdded
                                                                                   : nullptr;
    if (Entry == nullptr || Receiver->streams().empty())
        return;
    const FWideString StreamId = FromUtf8(Receiver->streams()[0]);
    // The media server's padding streams are never reported.
    if (StreamId.EqualsIgnoreCase(u"padding"))
        return;
    PostEntry("LibRtc::FRtcpConnection:OnAddTrackOnTick", *Entry, StreamId);
}

void FRtcpConnection::OnRemoveTrack(std::shared_ptr<FRtpReceiver> Receiver)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:OnRemoveTrack");
    if (!Receiver)
        return;
    const EMediaType Type = Receiver->media_type();
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0}({1}) removing track", u"LibRtc::FRtcpConnection::OnRemoveTrack",
                        FromUtf8(LibRtc::MediaTypeName(Type)));
    const TCallable<void(const FWideString&)>* Entry = Type == EMediaType::Audio   ? &Callbacks.OnAudioTrackRemoved
                                                       : Type == EMediaType::Video ? &Callbacks.OnVideoTrackRemoved
                                                                                   : nullptr;
    // The receiver's id is "<kind>-<stream id>".
    const size_t Hyphen = Receiver->id().find('-');
    // Only the first hyphen separates the kind, so a stream id may contain more of them:
    // audio-room-7 yields room-7. An id with no hyphen names no stream and is not reported.
    if (Entry == nullptr || Hyphen == std::string::npos)
        return;
    PostEntry("LibRtc::FRtcpConnection:OnRemoveTrackOnTick", *Entry,
              FromUtf8(std::string_view(Receiver->id()).substr(Hyphen + 1)));
}

// Walks the receivers in the order the peer connection gives them and returns a shared reference
// to the first match, or null when there is none or nothing is registered yet. ScopeName comes
// from the caller so that audio and video searches show up under their own names.
std::shared_ptr<FRtpReceiver> FRtcpConnection::FindReceiver(EMediaType Type, const FWideString& StreamId,
                                                            const char* ScopeName) const
{
    const FRtcScope Scope(ScopeName);
    if (!PeerConnection)
        return nullptr;
    for (const std::shared_ptr<FRtpReceiver>& Receiver : PeerConnection->GetReceivers())
    {
        // A receiver with no stream or with several is passed over, so reading element 0 below is
        // always in range.
        if (Receiver->media_type() != Type || Receiver->streams().size() != 1)
            continue;
        const FWideString Id = FromUtf8(Receiver->streams()[0]);
        if ((Id.IsEmpty() && StreamId.IsEmpty()) || (Id.Len() == StreamId.Len() && Id.EqualsIgnoreCase(StreamId)))
            return Receiver;
    }
    return nullptr;
}

TSharedPointer<FIncomingRtcpAudioChannel> FRtcpConnection::CreateIncomingAudioChannel(const FWideString& StreamId,
                                                                                      FRemoteFrameCallable Callable)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:CreateRtcpChannel<Audio|Incoming>");
    // The lookup happens once, at creation. The stream's receiver must already exist, otherwise
    // the caller gets an empty pointer and has to ask again later.
    const std::shared_ptr<FRtpReceiver> Receiver = FindRtpReceiver<FRtcpAudio>(StreamId);
    if (!Receiver || !AudioIncomingFactory)
        return {};
    return AudioIncomingFactory(Receiver->track(), std::move(Callable));
}

TSharedPointer<FRtcpVideoChannel> FRtcpConnection::CreateIncomingVideoChannel(const FWideString& StreamId,
                                                                              TCallable<void(bool)> Callable)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:CreateRtcpChannel<Video|Incoming>");
    const std::shared_ptr<FRtpReceiver> Receiver = FindRtpReceiver<FRtcpVideo>(StreamId);
    if (!Receiver || !VideoIncomingFactory)
        return {};
    // The video factory gets the whole receiver, where the audio one gets only its track.
    return VideoIncomingFactory(Receiver, std::move(Callable));
}

TSharedPointer<FRtcpVideoChannel> FRtcpConnection::CreateOutgoingVideoChannel()
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:CreateRtcpChannel<Video|Outgoing>");
    if (!VideoOutgoingFactory)
        return {};
    // Needs no receiver or stream id: the factory is given the peer connection and builds the
    // sending side from it.
    return VideoOutgoingFactory(PeerConnection);
}

void ConfigureRtcpVideoSendLayers(FRtpParameters& Parameters, uint32 Width, uint32 Height, bool bKeepAllLayers)
{
    const size_t Count = Parameters.Encodings.size();
    // The limit is on the pixel count, so 640 x 480 and 960 x 320 both give 307200 and count as
    // small. The factors are widened first because a 32-bit product can wrap: 65536 x 65536 would
    // become 0 and pass as small. With one encoding the minimum stays 1, so the only layer is
    // never switched off.
    const size_t Active =
        !bKeepAllLayers && uint64(Width) * uint64(Height) <= 307200 ? std::min<size_t>(Count, 2) : Count;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        FRtpEncodingParameters& Encoding = Parameters.Encodings[Index];
        Encoding.bActive = Index < Active;
        // Index 0 is the smallest layer. Three encodings at 1280 x 720 get 4, 2 and 1; at 640 x
        // 480 two stay active with 2 and 1, and the third is switched off and keeps its old scale.
        // The shift cannot go negative, because an active Index is at most Active - 1.
        if (Encoding.bActive)
            Encoding.ScaleResolutionDownBy = double(uint64(1) << (Active - 1 - Index));
    }
}

// Applies the same size to each video sender of the connection. Nothing is remembered, so it has
// to be called again when the resolution changes or a sender is added.
void FRtcpConnection::ConfigureVideoSendLayers(uint32 Width, uint32 Height, bool bKeepAllLayers)
{
    const FRtcScope Scope("LibRtc::FRtcpConnection:ConfigureVideoSendLayers");
    if (!PeerConnection)
        return;
    for (const std::shared_ptr<FRtpSender>& Sender : PeerConnection->GetSenders())
    {
        // A sender may have no track, so the pointer is tested before its kind is read.
        if (!Sender->track() || std::string_view(Sender->track()->kind()) != "video")
            continue;
        // Starts from the sender's current parameters, so fields other than the active flag and
        // the scale go back as they were. The result of setting them is not used, and a refusal by
        // one sender does not keep the next from being configured.
        FRtpParameters Parameters = Sender->GetParameters();
        if (Parameters.Encodings.empty())
            continue;
        ConfigureRtcpVideoSendLayers(Parameters, Width, Height, bKeepAllLayers);
        (void)Sender->SetParameters(Parameters);
    }
}
} // namespace LibRtc
