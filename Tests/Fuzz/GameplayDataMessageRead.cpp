/// \file Fuzzes reading the gameplay-data backend's messages: the envelope and its inner buffer are verified before
/// any field is read, only uncompressed pings, pongs and errors decode, and the channel's frame joiner keeps its
/// bounds whatever the frames say is still to come.
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayDataMessages.h"
#include "Sdk/Services/AntiCheat/GameplayData/Kessrow.h"

#include <vector>

using namespace Vell::Tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const int32 Length = int32(Size > 1 << 20 ? 1 << 20 : Size);
    // An aligned copy, as the receive buffer is.
    const std::vector<uint8_t> Bytes(Data, Data + Length);
    if (const FGameplayIncomingMessagePtr Message = GameplayDataMessages::DecodeGameplayMessage(Bytes.data(), Length))
        TavFuzz::Check(Message->GetKind() == FGameplayIncomingMessage::KindPingPong ||
                       Message->GetKind() == FGameplayIncomingMessage::KindBackendError);
    // The same bytes as frames: the first byte picks the split, the frames claim what is still to come.
    static const TSharedPointer<FKessrow> Channel = MakeShared<FKessrow>();
    const int32 Split = Length > 0 ? 1 + Data[0] % 64 : 1;
    for (int32 Offset = 0; Offset < Length; Offset += Split)
    {
        const int32 Frame = Length - Offset < Split ? Length - Offset : Split;
        Channel->OnChannelMessage(Bytes.data() + Offset, Frame, Length - Offset - Frame);
    }
    return 0;
}
