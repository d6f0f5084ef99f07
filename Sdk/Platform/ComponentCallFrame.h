/// \file TComponentCall, the frame of one exported asynchronous component call: options version, login check,
/// rate-limit admission, one usage outcome per call and the game's callback, on a later tick through the callback
/// queue or, for the families that answer their refusals at once, inside the call. Game thread.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include <utility>

// Runs the game's callback with its own copy of Info inside a later tick.
template <typename InfoType, typename CallbackType>
void PostGameCallback(const TSharedPointer<FVaveRazidPlatform>& Pinned, const InfoType& Info, CallbackType Callback)
{
    if (Pinned)
    {
        Pinned->EnqueueCallback([Info, Callback]() { Callback(&Info); });
    }
}

// One exported call: what it records usage under and whom it answers. Every Check... that refuses records its
// outcome and posts the answer itself, so the caller only returns. InfoType begins with ResultCode and
// ClientData, as every callback-info record does; the caller passes the record's other fields in Info.
template <typename InfoType> class TComponentCall
{
public:
    using FCallback = void (*)(const InfoType*);

    // How Post answers: through the callback queue on a later tick, or inside the call.
    enum class EAnswer : uint8
    {
        LaterTick,
        AtOnce,
    };

    TComponentCall(TWeakPointer<FVaveRazidPlatform> InPlatform, const char16_t* InUsageComponent,
                   const char16_t* InApiName, void* InClientData, FCallback InCallback,
                   EAnswer InAnswer = EAnswer::LaterTick)
        : Platform(std::move(InPlatform)), UsageComponent(InUsageComponent), ApiName(InApiName),
          ClientData(InClientData), Callback(InCallback), Answer(InAnswer)
    {
    }

    // The options version (the Error line "Incompatible %s version ..." under the export's name); refused:
    // InvalidUsage and TAV_IncompatibleVersion.
    bool CheckVersion(int32 Version, int32 MinVersion, int32 MaxVersion, FLogChannel& Category,
                      const InfoType& Info = InfoType{}) const
    {
        if (CheckApiVersion(ApiName, Version, MinVersion, MaxVersion, Category) == TAV_Success)
        {
            return true;
        }
        Finish(EUsageOutcome::InvalidUsage, TAV_IncompatibleVersion, Info);
        return false;
    }

    // CheckPlatformAccountLogin; refused: InvalidUsage and its code.
    bool CheckAccountLogin(FVellAccountId User, const InfoType& Info) const
    {
        const TAV_EResult Code = CheckPlatformAccountLogin(Platform.Pin(), User);
        if (Code == TAV_Success)
        {
            return true;
        }
        Finish(EUsageOutcome::InvalidUsage, Code, Info);
        return false;
    }

    // One token of Operation under the component's rate-limiter name; refused: Throttled and TAV_TooManyRequests.
    bool Admit(const FSdkComponent& Component, const FWideString& Operation, const InfoType& Info) const
    {
        if (Component.CheckRateLimit(Platform, Operation, 1))
        {
            return true;
        }
        Finish(EUsageOutcome::Throttled, TAV_TooManyRequests, Info);
        return false;
    }

    // Records Outcome and answers with Code.
    void Finish(EUsageOutcome Outcome, TAV_EResult Code, const InfoType& Info) const
    {
        Record(Outcome);
        Post(Code, Info);
    }
    // Records the outcome of Code (the shared code-to-outcome rule) and answers with it.
    void FinishWithResult(TAV_EResult Code, const InfoType& Info) const
    {
        RecordResult(Code);
        Post(Code, Info);
    }

    void Record(EUsageOutcome Outcome) const
    {
        RecordUsageOutcome(Platform, FWideString(UsageComponent), FWideString(ApiName), Outcome);
    }
    void RecordResult(TAV_EResult Code) const
    {
        RecordUsageResult(Platform, FWideString(UsageComponent), FWideString(ApiName), Code);
    }
    // The game's callback with Code, at once or on a later tick; nothing once the platform is gone.
    void Post(TAV_EResult Code, InfoType Info) const
    {
        Info.ResultCode = Code;
        Info.ClientData = ClientData;
        if (Answer == EAnswer::AtOnce)
        {
            if (Callback && Platform.Pin())
            {
                Callback(&Info);
            }
            return;
        }
        PostGameCallback(Platform.Pin(), Info, Callback);
    }

    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }
    void* GetClientData() const { return ClientData; }
    FCallback GetCallback() const { return Callback; }

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
    const char16_t* UsageComponent;
    const char16_t* ApiName;
    void* ClientData;
    FCallback Callback;
    EAnswer Answer;
};
