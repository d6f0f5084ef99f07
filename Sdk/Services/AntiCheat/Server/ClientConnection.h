/// \file FClientConnection: the anti-cheat server's record of one registered client: its identity, its message
/// channel to the client's protection runtime, its protection context and its authentication state machine.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"
#include "Sdk/Services/AntiCheat/Common/MessageProtection.h"
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"

#include <atomic>
#include <deque>

namespace Vell::Tarnwick
{
struct FAntiCheatBackendMessage;

// ReceivePacket's results, as the server component acts on them.
namespace ClientPacketResult
{
inline constexpr int32 Nothing = 0;
inline constexpr int32 InitialMessage = 1;
inline constexpr int32 RegisterMessage = 2;
inline constexpr int32 Message = 3;
inline constexpr int32 Malformed = 4;
inline constexpr int32 TooLarge = 5;
inline constexpr int32 Corrupt = 6;
inline constexpr int32 SequenceError = 7;
inline constexpr int32 TokenMismatch = 8;
inline constexpr int32 UnexpectedType = 9;
inline constexpr int32 IntegrityViolation = 10;
inline constexpr int32 Unprotected = 11;
} // namespace ClientPacketResult

// Client message payload offsets the server reads; the rest is relayed unread.
namespace ClientMessageWire
{
inline constexpr int32 TypeOffset = 4;
inline constexpr int32 FlagsOffset = 8;
inline constexpr int32 SequenceOffset = 12;
inline constexpr int32 TokenOffset = 32;
inline constexpr int32 TokenSize = 32;
inline constexpr uint32 CarriesSequenceAndToken = 0x01;
inline constexpr uint32 InitialMessage = 11;
inline constexpr uint32 RegisterMessage = 13;
inline constexpr uint32 UnprotectedClient = 8;
inline constexpr uint32 IntegrityViolation = 30;
inline constexpr int32 SessionTokenPayloadSize = 80;
} // namespace ClientMessageWire

// Game thread, except the protection context (any thread) and the atomics the tasks read. Times are seconds of the
// record's clock.
class FClientConnection
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr double DefaultHeartbeatTimeout = 120.0;
    static constexpr double DefaultPacketLossTimeout = 16384.0 / 55.0;
    static constexpr int32 PacketBufferSize = 512;

    FClientConnection(void* InHandle, const FWideString& InAccountId, const FWideString& InIpAddress,
                      int32 InClientType, int32 InClientPlatform, uint32 RegisterTimeout, const FAntiCheatClock& Clock);

    double Now() const { return double(Clock.NowNanoseconds()) / double(AntiCheatNanosecondsPerSecond); }

    // One packet from the client (null or empty: the next message the channel already holds). Sets bOutMorePending
    // when another complete message waits, bOutFlushNeeded when the channel has output.
    int32 ReceivePacket(const uint8* Bytes, int32 Length, bool& bOutMorePending, bool& bOutFlushNeeded);
    // Frames the payload and queues it on the channel.
    void SendMessage(const uint8* Payload, int32 Length);
    // The backend's answer to the initial message: the token of an 80-byte payload with bit 0 of its flags.
    void AcceptSessionToken(const TArray<uint8>& Payload);
    // The backend's answer to the register message or a later one: key, times, and the payload to the client.
    void OnBackendMessage(const FAntiCheatBackendMessage& Message);
    // The oldest accepted message waiting for the backend.
    bool PopReceived(TArray<uint8>& Out);
    int32 GetReceivedCount() const { return int32(Received.size()); }
    // Going inactive keeps the pause start; going active moves the three deadlines by the whole seconds paused.
    void SetNetworkActive(bool bActive);

    FReliableMessageChannel& GetChannel() { return Channel; }
    FProtectedMessageContext& GetProtection() { return Protection; }

    void* const Handle;
    const FWideString AccountId;
    const FWideString IpAddress;
    const int32 ClientType;
    const int32 ClientPlatform;
    const bool bProtected;
    const int32 Serial;
    const double RegistrationTime;
    double FirstMessageTime = 0.0;
    double InitialMessageTime = 0.0;
    double RegisterMessageTime = 0.0;
    std::atomic<double> LastActivity;
    std::atomic<double> LastMessage;
    std::atomic<double> PauseStart;
    std::atomic<double> RegisterDeadline;
    std::atomic<bool> bNetworkActive{true};
    bool bTokenSet = false;
    bool bGaveUp = false;
    std::atomic<int32> AuthStatus{0};
    std::atomic<bool> bRemovalQueued{false};
    double HeartbeatTimeout = DefaultHeartbeatTimeout;
    double PacketLossTimeout = DefaultPacketLossTimeout;
    FWideString BackendSessionId;
    FWideString BackendCookie;
    std::atomic<int32> MessageSequence{0};
    std::atomic<int32> MessageState{0};
    uint8 SessionToken[ClientMessageWire::TokenSize] = {};
    // A removal held back while kicks are disabled (action 0: none).
    int32 DeferredAction = 0;
    int32 DeferredReason = 0;
    FWideString DeferredDetails;

private:
    int32 ProcessClientMessage(const uint8* Payload, int32 Length);
    bool CheckSequence(const uint8* Payload, int32 Length);

    const FAntiCheatClock& Clock;
    bool bHasExpectedSequence = false;
    uint32 ExpectedSequence = 0;
    std::deque<TArray<uint8>, TSdkStlAllocator<TArray<uint8>>> Received;
    FReliableMessageChannel Channel;
    FProtectedMessageContext Protection;
    TArray<uint8> Delivered;
};
} // namespace Vell::Tarnwick
