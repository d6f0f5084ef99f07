/// \file The STOMP client: FStompClientInterface and its connection FStompConnection over one WebSocket, the received
/// message view FStompMessage, and the module "Stomp" that makes connections.
#pragma once

#include "Core/Containers/Delegate.h"
#include "Core/Containers/MultiDelegate.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Stomp/StompFrame.h"
#include "Net/WebSockets/WebSocketInterface.h"

#include <atomic>

// Declares the client side of STOMP over a WebSocket. Callers hold an FStompClientInterface, which
// FStompConnection implements; received bytes gather in a partial frame, and subscribers see a
// finished one through FStompMessage. Receipts wait in a map keyed by text, and heart-beat timing
// sits in a separate shared object because a second thread uses it. Everything else belongs to the
// game thread and has no locking of its own.
class FStompMessage;

using FStompReceiptDelegate = TSingleDelegate<void(bool, const FWideString&)>;
using FStompSubscriptionDelegate = TSingleDelegate<void(const FStompMessage&)>;

// A read-only view of a received frame, valid during the subscription callback.
class FStompMessage
{
public:
    // Shares the frame instead of copying it, so InFrame must not be null: the getters dereference
    // it unchecked. The reference count is not atomic, so copies of the pointer must stay on one
    // thread.
    explicit FStompMessage(const TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded>& InFrame)
        : Frame(InFrame)
    {
    }
    virtual const FStompHeaders& GetHeaders() const { return Frame->Headers; }
    virtual FWideString GetBodyAsString() const;
    // The bytes are not NUL-terminated, because Parse leaves the terminator out of Body. Read them
    // together with GetRawBodyLength; a body may also contain NUL bytes when the sender gave a
    // length.
    virtual const uint8* GetRawBody() const { return Frame->Body.GetData(); }
    virtual int64 GetRawBodyLength() const { return Frame->Body.Num(); }
    // Parse refuses a MESSAGE frame without subscription, destination or message-id, so for a
    // parsed message an empty result here means that the header's value was empty.
    virtual FWideString GetSubscriptionId() const { return HeaderOrEmpty(EStompHeader::Subscription); }
    virtual FWideString GetDestination() const { return HeaderOrEmpty(EStompHeader::Destination); }
    virtual FWideString GetMessageId() const { return HeaderOrEmpty(EStompHeader::MessageId); }
    // Unlike the three above, the "ack" header is not required by the parser, so a valid message
    // may lack it.
    virtual FWideString GetAckId() const { return HeaderOrEmpty(EStompHeader::Ack); }
    virtual ~FStompMessage() = default;

private:
    FWideString HeaderOrEmpty(EStompHeader Header) const;
    TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded> Frame;
};

// Every operation, event and delegate call runs on the game thread.
class FStompClientInterface
{
public:
    using FConnectedEvent = TMultiDelegate<void(const FWideString&, const FWideString&, const FWideString&)>;
    using FTextEvent = TMultiDelegate<void(const FWideString&)>;

    virtual ~FStompClientInterface() = default;
    virtual void Connect(const FStompHeaders& Headers) = 0;
    virtual void Disconnect(const FStompHeaders& Headers) = 0;
    virtual bool IsConnected() const = 0;
    virtual FWideString Subscribe(const FWideString& Destination, const FStompHeaders& Headers,
                                  const FStompSubscriptionDelegate& Callback, const FStompReceiptDelegate& Receipt) = 0;
    virtual FWideString Subscribe(const FWideString& Destination, const FStompSubscriptionDelegate& Callback,
                                  const FStompReceiptDelegate& Receipt) = 0;
    virtual void Unsubscribe(FWideString SubscriptionId, const FStompReceiptDelegate& Receipt) = 0;
    // Adds empty headers and forwards to the four-argument overload through a virtual call, so an
    // implementation that overrides that one also serves this one.
    virtual void Send(const FWideString& Destination, const TArray<uint8>& Body, const FStompReceiptDelegate& Receipt)
    {
        Send(Destination, Body, FStompHeaders(), Receipt);
    }
    virtual void Send(const FWideString& Destination, const FWideString& Body, const FStompReceiptDelegate& Receipt)
    {
        Send(Destination, Body, FStompHeaders(), Receipt);
    }
    virtual void Send(const FWideString& Destination, const TArray<uint8>& Body, const FStompHeaders& Headers,
                      const FStompReceiptDelegate& Receipt) = 0;
    // Not pure, unlike the byte version: the text overload has a shared implementation that
    // FStompConnection inherits.
    virtual void Send(const FWideString& Destination, const FWideString& Body, const FStompHeaders& Headers,
                      const FStompReceiptDelegate& Receipt);
    virtual FConnectedEvent& OnConnected() = 0;
    virtual FTextEvent& OnConnectionError() = 0;
    virtual FTextEvent& OnError() = 0;
    virtual FTextEvent& OnClosed() = 0;
};

using FStompClientPtr = TSharedPointer<FStompClientInterface, ESharedPointerMode::Atomic>;

// Shared between the game thread and the threaded-tick thread; every field is atomic.
struct FStompHeartbeatState
{
    // Each field is atomic by itself, but the three are not one snapshot: a reader can see a new
    // interval beside an older due time.
    std::atomic<bool> bEnabled{false};
    std::atomic<double> NextDueSeconds{0.0};
    std::atomic<double> IntervalSeconds{0.0};
};

struct FStompPendingReceipt
{
    TAV_BITWISE_RELOCATABLE;
    FStompReceiptDelegate Delegate;
    // Measured on the connection's FStompClock, so compare it with Now() and not with another time
    // source.
    double SentSeconds = 0.0;
};

// The clock of receipts and heart-beats; tests replace it.
using FStompClock = double (*)();

class FStompConnection final : public FStompClientInterface, public FTickingObject
{
public:
    // Five minutes, in the unit of SentSeconds: a receipt stamped 1000.0 reaches this age at
    // 1300.0.
    static constexpr double ReceiptTimeoutSeconds = 300.0;

    FStompConnection(const FWideString& Url, int64 InClientIncomingInterval, const FWideString& Authorization,
                     const THashMap<FWideString, FWideString>& UpgradeHeaders, FStompClock InClock = nullptr);
    ~FStompConnection() override;

    void Connect(const FStompHeaders& Headers) override;
    void Disconnect(const FStompHeaders& Headers) override;
    // Reads bConnected alone; bAwaitingConnected and bDisconnecting play no part in the answer.
    bool IsConnected() const override { return bConnected; }
    FWideString Subscribe(const FWideString& Destination, const FStompHeaders& Headers,
                          const FStompSubscriptionDelegate& Callback, const FStompReceiptDelegate& Receipt) override;
    // Same as the overload above with no extra headers, so both share one code path.
    FWideString Subscribe(const FWideString& Destination, const FStompSubscriptionDelegate& Callback,
                          const FStompReceiptDelegate& Receipt) override
    {
        return Subscribe(Destination, FStompHeaders(), Callback, Receipt);
    }
    void Unsubscribe(FWideString SubscriptionId, const FStompReceiptDelegate& Receipt) override;
    using FStompClientInterface::Send;
    // Declaring one Send here would hide the inherited overloads from callers that use this class
    // directly; the using line above keeps them visible.
    void Send(const FWideString& Destination, const TArray<uint8>& Body, const FStompHeaders& Headers,
              const FStompReceiptDelegate& Receipt) override;
    // The four event getters return references to members, which stay valid as long as the
    // connection lives.
    FConnectedEvent& OnConnected() override { return ConnectedEvent; }
    FTextEvent& OnConnectionError() override { return ConnectionErrorEvent; }
    FTextEvent& OnError() override { return ErrorEvent; }
    FTextEvent& OnClosed() override { return ClosedEvent; }

    bool Tick(float DeltaTime) override;

    // A shared pointer to the object exists only after construction, so the weak one has to be
    // handed in afterwards; until then WeakSelf is empty.
    void SetWeakSelf(const TWeakPointer<FStompConnection>& InWeakSelf) { WeakSelf = InWeakSelf; }
    // Introspection for tests and tools.
    int64 GetNegotiatedOutgoing() const { return NegotiatedOutgoing; }
    int64 GetNegotiatedIncoming() const { return NegotiatedIncoming; }
    // Dereferences the shared state unchecked, so Heartbeat must be set for the whole life of the
    // connection.
    const FStompHeartbeatState& GetHeartbeat() const { return *Heartbeat; }
    int32 NumPendingReceipts() const { return PendingReceipts.Num(); }
    bool IsHeartbeatMissing() const { return bHeartbeatMissing; }
    const FThreadSafeWebSocketPtr& GetSocket() const { return Socket; }

    // The socket's events, bound through WeakSelf.
    void HandleSocketConnected();
    void HandleSocketConnectionError(const FWideString& Error);
    void HandleSocketClosed(int32 Status, const FWideString& Reason, bool bClean);
    void HandleRawData(const void* Data, int32 Size, int32 BytesRemaining);
    void HandleDisconnectCompleted(bool bSuccess, const FWideString& Error);

private:
    double Now() const { return Clock(); }
    FWideString MakeId(const FStompFrame& Frame);
    // Takes the frame by mutable reference, so a caller should not rely on its headers being
    // unchanged afterwards.
    void SendFrame(FStompFrame& Frame, const FStompReceiptDelegate& Receipt);
    void ProcessReceivedBytes(const uint8* Bytes, int32 Count);
    void DispatchFrame(const TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded>& Frame);
    // The parser guarantees a version header on CONNECTED and nothing more; session, server and
    // heart-beat may be missing.
    void HandleConnected(const FStompFrame& Frame);
    // Parse refuses a RECEIPT without receipt-id, so a parsed frame has that header, although its
    // value may be empty.
    void HandleReceipt(const FStompFrame& Frame);
    // ERROR has no required headers, so even its message header can be absent.
    void HandleError(const FStompFrame& Frame);
    void FailPendingReceiptsOnClose();
    void UnbindSocket();

    // Weak on purpose: a strong reference to itself would keep the count above zero, and the
    // connection would never be destroyed.
    TWeakPointer<FStompConnection> WeakSelf;
    FConnectedEvent ConnectedEvent;
    FTextEvent ConnectionErrorEvent;
    FTextEvent ErrorEvent;
    FTextEvent ClosedEvent;
    FThreadSafeWebSocketPtr Socket;
    TArray<uint8> FragmentBuffer;
    // Must outlive a single delivery, since Parse continues the same frame until bBodyComplete is
    // set. Its pointer type matches the FStompMessage constructor, so a frame can be passed on
    // without copying its body.
    TSharedPointer<FStompFrame, ESharedPointerMode::SingleThreaded> PartialFrame;
    FStompHeaders ConnectHeaders;
    uint64 NextIdNumber = 0;
    THashMap<FWideString, FStompSubscriptionDelegate> Subscriptions;
    THashMap<FWideString, FStompPendingReceipt> PendingReceipts;
    // Kept outside the connection under shared ownership, so a holder on the other thread still
    // has valid state after the connection is gone.
    TSharedPointer<FStompHeartbeatState> Heartbeat;
    int64 ClientOutgoingInterval = 300000000;
    int64 ClientIncomingInterval = 0;
    // In STOMP an interval of 0 means no heart-beat in that direction, and both directions start
    // there.
    int64 NegotiatedOutgoing = 0;
    int64 NegotiatedIncoming = 0;
    double LastFrameSeconds = 0.0;
    bool bHeartbeatMissing = false;
    bool bConnected = false;
    bool bDisconnecting = false;
    // The socket is open and CONNECT is out, but CONNECTED has not come: a close now fails the connect.
    bool bAwaitingConnected = false;
    FWideString SessionId;
    FWideString ServerString;
    FWideString ProtocolVersion;
    FWideString DisconnectReceiptId;
    uint64 SocketHandles[4] = {};
    // Has no default here, and Now() calls it without a null check, so the constructor must store
    // a real function even though its InClock argument defaults to null.
    FStompClock Clock;
};

// The module "Stomp": its start-up loads "WebSockets". CreateConnection runs on the game thread.
class FStompModule : public FModuleInterface
{
public:
    void Startup() override;
    void Shutdown() override;

    // Returns the interface type, so SetWeakSelf and the introspection getters of FStompConnection
    // cannot be reached through the result without a cast.
    FStompClientPtr CreateConnection(const FWideString& Url, const FWideString& Authorization,
                                     const THashMap<FWideString, FWideString>& UpgradeHeaders,
                                     FStompClock Clock = nullptr);

    // The started module, or null.
    static FStompModule* GetRunning();
};
