/// \file The gameplay-data channel's wire form: building each outgoing message (an envelope holding a second
/// finished buffer, LZ4-compressed but for the pong) from the store's records, and decoding what the backend sends.
/// Game thread; no state but the process instance id.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataStore.h"

namespace Vell::Tarnwick
{
// A finished envelope; empty means nothing to send.
using FGameplayWireBytes = TArray<uint8>;

struct FGameplayDataTimeWindow
{
    uint64 StartMs = 0;
    uint32 LengthMs = 0;
    uint32 Ticks = 0;
    uint64 StartTick = 0;
};

struct FGameplaySnapshotRequest
{
    const TArray<FGameplayDataEventDefinitionPtr>* Registry = nullptr;
    const TArray<FGameplayDataPlayerPtr>* Players = nullptr;
    FGameplayDataSessionLogPtr SessionLog;
    int32 SnapshotType = 1;
    uint32 Sequence = 0;
    const FGameplayDataTimeWindow* Window = nullptr;
    uint64 TickLimit = 1;
    uint64 WindowStartMs = 0;
    uint32* LastSerial = nullptr; // read, then raised to the largest serial taken
};

class FGameplayIncomingMessage
{
public:
    TAV_SDK_HEAP_OBJECT
    enum EKind : int32
    {
        KindPingPong = 1,
        KindBackendError = 2,
    };
    virtual ~FGameplayIncomingMessage() = default;
    virtual int32 GetKind() const = 0;
};
class FGameplayPingPongMessage final : public FGameplayIncomingMessage
{
public:
    int32 GetKind() const override { return KindPingPong; }
    bool bIsPong = false;
    uint64 Identifier = 0;
};
class FGameplayBackendErrorMessage final : public FGameplayIncomingMessage
{
public:
    int32 GetKind() const override { return KindBackendError; }
    FWideString Text;
};
using FGameplayIncomingMessagePtr = TSharedPointer<FGameplayIncomingMessage>;

namespace GameplayDataMessages
{
// The envelope of a finished inner buffer; empty for no payload or when compression fails.
FGameplayWireBytes WrapGameplayEnvelope(const uint8* Payload, int32 Length, bool bCompress);
FGameplayWireBytes BuildSessionStartMessage(int32 SessionState, const FWideString& ServerName,
                                            const TArray<FGameplayDataEventDefinitionPtr>& Registry);
FGameplayWireBytes BuildPongMessage(uint64 Identifier);
FGameplayWireBytes BuildPlayersAddedMessage(const TArray<FGameplayDataPlayerPtr>& Players);
FGameplayWireBytes BuildPlayersUpdatedMessage(const TArray<FGameplayDataPlayerPtr>& Players);
FGameplayWireBytes BuildPlayersRemovedMessage(const TArray<FGameplayDataPlayerPtr>& Players);
FGameplayWireBytes BuildSnapshotMessage(const FGameplaySnapshotRequest& Request);
// A ping/pong or backend error from verified bytes; null for anything else.
FGameplayIncomingMessagePtr DecodeGameplayMessage(const uint8* Bytes, int32 Length);

// 32 upper-case hex digits, made once per process.
const FWideString& GetProcessInstanceId();
} // namespace GameplayDataMessages
} // namespace Vell::Tarnwick
