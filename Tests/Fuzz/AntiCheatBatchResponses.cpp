/// \file Fuzzes the anti-cheat server's handling of a batch answer: any body against three messages in flight, which
/// leave the list answered, resent or still in flight, never more than were added.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Server/PendingClientMessages.h"

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FPendingClientMessages Pending(0.0);
    for (int32 Index = 0; Index < 3; ++Index)
    {
        FAntiCheatClientMessage Request;
        Request.Payload.SetNumZeroed(Index * 7);
        Pending.AddMessage(
            reinterpret_cast<void*>(uintptr_t(Index + 1)), std::move(Request), Index != 1, 0.0,
            [](FAntiCheatBackendMessage& Message, double& OutDelay)
            {
                TavFuzz::Check(Message.bValid && Message.Kind >= 0 && Message.Kind <= 5);
                OutDelay = 1.0;
                return Message.Kind == 1;
            },
            0.0);
    }
    TArray<uint8> Body;
    uint64 BatchId = 0;
    TavFuzz::Check(Pending.BuildBatchMessage([](void*) { return EPendingClientState::Present; }, 1.0, Body, BatchId));
    Pending.ReceiveBatchMessageResponse(BatchId, Data, int32(Size > 1 << 20 ? 1 << 20 : Size), 1.0);
    TavFuzz::Check(Pending.Num() <= 3 && Pending.NumInFlight() <= Pending.Num());
    Pending.ExpireUnanswered(100.0);
    TavFuzz::Check(Pending.NumInFlight() == 0);
    return 0;
}
