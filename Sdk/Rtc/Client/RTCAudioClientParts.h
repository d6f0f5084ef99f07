/// \file What the RTCAudio client's device, device-setting and platform-user calls share: the completion that
/// answers the game once with a copy of the text it gave, and the once-only deprecation text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "tav_result.h"

#include <atomic>
#include <utility>

namespace Vell::Tarnwick::RTCAudioClientPrivate
{
// The game's callback with its client data and the SDK's copy of the text it gave (null for none), called once;
// with TAV_Canceled when the answer's way back was dropped, so the game is always answered, while it runs: not once
// the process exits. InfoType is {ResultCode, ClientData, text}.
template <typename InfoType> class TTextCompletion
{
public:
    using FCallback = TGameFunction<void (*)(const InfoType*)>;

    TTextCompletion(FCallback InCallback, void* InClientData, const char* Text)
        : Callback(InCallback), ClientData(InClientData)
    {
        if (Text)
        {
            MakeCharArrayFromCString(TextCopy, Text);
            bHasText = true;
        }
    }
    TTextCompletion(TTextCompletion&& Other) noexcept
        : Callback(std::exchange(Other.Callback, nullptr)), ClientData(Other.ClientData),
          TextCopy(std::move(Other.TextCopy)), bHasText(Other.bHasText)
    {
    }
    TTextCompletion(const TTextCompletion&) = delete;
    TTextCompletion& operator=(const TTextCompletion&) = delete;
    ~TTextCompletion() { Complete(TAV_Canceled); }

    void Complete(TAV_EResult Code)
    {
        const FCallback Call = std::exchange(Callback, nullptr);
        if (!Call)
            return;
        const InfoType Info{Code, ClientData, bHasText ? TextCopy.GetData() : nullptr};
        Call(&Info);
    }

private:
    FCallback Callback;
    void* ClientData;
    TArray<char> TextCopy;
    bool bHasText = false;
};

// The flag is set even while Warning is filtered out, so the text never comes later.
void WarnDeprecatedOnce(std::atomic<bool>& Flag, const char16_t* Text);
} // namespace Vell::Tarnwick::RTCAudioClientPrivate
