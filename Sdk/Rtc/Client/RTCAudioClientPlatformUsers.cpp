/// \file The RTCAudio client's platform users: the engine's RegisterUser and UnregisterUser run on the signalling
/// thread, the engine's thread; the asynchronous forms answer on the game thread at a later tick, the deprecated
/// forms block the game thread for the answer.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"
#include "Sdk/Rtc/Client/RTCAudioClientParts.h"

#include "Core/Containers/OptionalValue.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Rtc/Async/RTCAsyncTask.h"
#include "Sdk/Rtc/Client/RTCClient.h"

#include "tav_audio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vell::Tarnwick
{
namespace
{
constexpr uint32 UserTaskFlags = EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly;
// How long a deprecated call waits for the signalling thread before it answers TAV_InvalidState.
constexpr auto UserWaitLimit = std::chrono::seconds(5);

std::atomic<bool> RegisterWarned{false};
std::atomic<bool> UnregisterWarned{false};

// The texts of one of the four operations.
struct FUserTexts
{
    const char16_t* Task;
    const char16_t* Completion;
    const char* WorkScope;
    const char* CompletionScope;
    const char16_t* LogLine;
    const char16_t* Failed;
    const char16_t* Missing;
};

const FUserTexts RegisterTexts{u"RegisterPlatformUser",
                               u"RegisterPlatformUserCompletion",
                               "Vell::Tarnwick::FRTCAudioClient::RegisterPlatformUser",
                               "Vell::Tarnwick::FRTCAudioClient::RegisterPlatformUserCompletion",
                               u"RTCAudio RegisterPlatformUser. PlatformUserId=[%s]",
                               u"RegisterPlatformUser failed. ResultCode=[%s]",
                               u"RegisterPlatformUser failed due to missing the actual result"};
const FUserTexts UnregisterTexts{u"UnregisterPlatformUser",
                                 u"UnregisterPlatformUserCompletion",
                                 "Vell::Tarnwick::FRTCAudioClient::UnregisterPlatformUser",
                                 "Vell::Tarnwick::FRTCAudioClient::UnregisterPlatformUserCompletion",
                                 u"RTCAudio UnregisterPlatformUser. PlatformUserId=[%s]",
                                 u"UnregisterPlatformUser failed. ResultCode=[%s]",
                                 u"UnregisterPlatformUser failed due to missing the actual result"};
const FUserTexts RegisterAudioTexts{u"RegisterPlatformAudioUser",
                                    nullptr,
                                    "Vell::Tarnwick::FRTCAudioClient::RegisterPlatformAudioUser",
                                    nullptr,
                                    u"RTCAudio RegisterPlatformAudioUser. UserId=[%s]",
                                    u"RegisterPlatformAudioUser failed. ResultCode=[%s]",
                                    u"RegisterPlatformAudioUser failed due to missing the actual result"};
const FUserTexts UnregisterAudioTexts{u"UnregisterPlatformAudioUser",
                                      nullptr,
                                      "Vell::Tarnwick::FRTCAudioClient::UnregisterPlatformAudioUser",
                                      nullptr,
                                      u"RTCAudio UnregisterPlatformAudioUser. UserId=[%s]",
                                      u"UnregisterPlatformAudioUser failed. ResultCode=[%s]",
                                      u"UnregisterPlatformAudioUser failed due to missing the actual result"};

// An id as the log shows it: its first and last three units, or one each for a short one ("x" gives "x...x").
FWideString ShortenedId(const FWideString& Id)
{
    const int32 Length = Id.Len();
    const int32 Kept = Length >= 9 ? 3 : 1;
    if (Length == 0)
        return FWideString(u"...");
    FWideString Out(Kept, *Id);
    Out += u"...";
    Out += FWideString(Kept, *Id + (Length - Kept));
    return Out;
}

// The engine call on the signalling thread; no result when the client is gone.
TRTCAsyncResult<TAV_EResult> RunUserWork(const TWeakPointer<FRTCAudioClient>& Weak, const TArray<char>& Id,
                                         const FUserTexts& Texts, bool bRegister)
{
    const FPlatformScope Scope(Texts.WorkScope);
    if (!Weak.Pin())
        return TRTCAsyncResult<TAV_EResult>();
    if (LogTAVRTC.IsEnabled(EVerbosity::Log))
        TAV_LOG(LogTAVRTC, Log, Texts.LogLine, *ShortenedId(WideFromUtf8(Id.GetData())));
    const TAV_EResult Result =
        bRegister ? TAV_Audio_RegisterUser(Id.GetData()) : TAV_Audio_UnregisterUser(Id.GetData());
    if (Result != TAV_Success)
        TAV_LOG(LogTAVRTC, Warning, Texts.Failed, *ResultCodeToWideString(Result));
    return TRTCAsyncResult<TAV_EResult>(Result);
}

// Where a deprecated call waits; completed empty when the continuation goes unrun.
struct FUserSlot
{
    std::mutex Lock;
    std::condition_variable Done;
    bool bDone = false;
    TOptionalValue<TAV_EResult> Result;

    void Complete(TOptionalValue<TAV_EResult> Given)
    {
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            if (bDone)
                return;
            Result = Given;
            bDone = true;
        }
        Done.notify_all();
    }
};

struct FSlotCompletion
{
    TSharedPointer<FUserSlot> Slot;

    explicit FSlotCompletion(TSharedPointer<FUserSlot> InSlot) : Slot(std::move(InSlot)) {}
    FSlotCompletion(FSlotCompletion&&) noexcept = default;
    FSlotCompletion(const FSlotCompletion&) = delete;
    ~FSlotCompletion()
    {
        if (Slot)
            Slot->Complete({});
    }
    void operator()(const TRTCAsyncResult<TAV_EResult>& Result)
    {
        if (Slot)
            Slot->Complete(Result.IsValue() ? TOptionalValue<TAV_EResult>(Result.GetValue())
                                            : TOptionalValue<TAV_EResult>());
    }
};
} // namespace

template <typename InfoType, typename CallbackType>
void FRTCAudioClient::PlatformUser(const char16_t* Api, int32 Version, const char* Id, void* ClientData,
                                   CallbackType Callback, bool bRegister)
{
    RTCAudioClientPrivate::TTextCompletion<InfoType> Completion(Callback, ClientData, Id);
    const TAV_EResult Refusal = CheckCall(Api, Version, Id && *Id);
    if (Refusal != TAV_Success)
    {
        Completion.Complete(Refusal);
        return;
    }
    InitializeAudioResources();
    MarkAsyncAudioApiUsed();
    const FUserTexts& Texts = bRegister ? RegisterTexts : UnregisterTexts;
    TArray<char> IdCopy;
    MakeCharArrayFromCString(IdCopy, Id);
    MakeRTCAsyncTaskWithResult([Weak = GetWeakSelf(), IdCopy = std::move(IdCopy), &Texts, bRegister]
                               { return RunUserWork(Weak, IdCopy, Texts, bRegister); },
                               TRTCAsyncStarter<EInvokeAsyncModes::Signaling>{Texts.Task, UserTaskFlags, Platform})
        .template Then<FRTCAsyncEmpty>(
            [Completion = std::move(Completion), &Texts](const TRTCAsyncResult<TAV_EResult>& Result) mutable
            {
                const FPlatformScope Scope(Texts.CompletionScope);
                if (!Result.IsValue())
                {
                    TAV_LOG(LogTAVRTC, Error, u"%s", Texts.Missing);
                    Completion.Complete(TAV_InvalidState);
                }
                else
                {
                    Completion.Complete(Result.GetValue());
                }
                return TRTCAsyncResult<FRTCAsyncEmpty>(FRTCAsyncEmpty());
            },
            TRTCAsyncStarter<EInvokeAsyncModes::GameThread>{Texts.Completion, UserTaskFlags, Platform})
        .Wrap()();
}

TAV_EResult FRTCAudioClient::PlatformAudioUser(const char16_t* Api, int32 Version, const char* Id, bool bRegister)
{
    if (bRegister)
        RTCAudioClientPrivate::WarnDeprecatedOnce(RegisterWarned,
                                                  u"TAV_RTCAudio_RegisterPlatformAudioUser is deprecated. Use "
                                                  u"TAV_RTCAudio_RegisterPlatformUser instead.");
    else
        RTCAudioClientPrivate::WarnDeprecatedOnce(UnregisterWarned,
                                                  u"TAV_RTCAudio_UnregisterPlatformAudioUser is deprecated. Use "
                                                  u"TAV_RTCAudio_UnregisterPlatformUser instead.");
    const TAV_EResult Refusal = CheckCall(Api, Version, Id && *Id);
    if (Refusal != TAV_Success)
        return Refusal;
    InitializeAudioResources();
    const FUserTexts& Texts = bRegister ? RegisterAudioTexts : UnregisterAudioTexts;
    TArray<char> IdCopy;
    MakeCharArrayFromCString(IdCopy, Id);
    const TSharedPointer<FUserSlot> Slot = MakeShared<FUserSlot>();
    MakeRTCAsyncTaskWithResult([Weak = GetWeakSelf(), IdCopy = std::move(IdCopy), &Texts, bRegister]
                               { return RunUserWork(Weak, IdCopy, Texts, bRegister); },
                               TRTCAsyncStarter<EInvokeAsyncModes::Signaling>{Texts.Task, UserTaskFlags, Platform})
        .ThenCall(FSlotCompletion(Slot));
    TOptionalValue<TAV_EResult> Result;
    {
        std::unique_lock<std::mutex> Guard(Slot->Lock);
        Slot->Done.wait_for(Guard, UserWaitLimit, [&] { return Slot->bDone; });
        Result = Slot->Result;
    }
    if (!Result.IsSet())
    {
        TAV_LOG(LogTAVRTC, Error, u"%s", Texts.Missing);
        return TAV_InvalidState;
    }
    return Result.GetValue();
}

void FRTCAudioClient::RegisterPlatformUser(const TAV_RTCAudio_RegisterPlatformUserOptions* Options, void* ClientData,
                                           TGameFunction<TAV_RTCAudio_OnRegisterPlatformUserCallback> Callback)
{
    PlatformUser<TAV_RTCAudio_RegisterPlatformUserCallbackInfo>(
        u"TAV_RTCAudio_RegisterPlatformUser", Options->ApiVersion, Options->PlatformUserId, ClientData, Callback, true);
}

void FRTCAudioClient::UnregisterPlatformUser(const TAV_RTCAudio_UnregisterPlatformUserOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_RTCAudio_OnUnregisterPlatformUserCallback> Callback)
{
    PlatformUser<TAV_RTCAudio_UnregisterPlatformUserCallbackInfo>(u"TAV_RTCAudio_UnregisterPlatformUser",
                                                                  Options->ApiVersion, Options->PlatformUserId,
                                                                  ClientData, Callback, false);
}

TAV_EResult FRTCAudioClient::RegisterPlatformAudioUser(const TAV_RTCAudio_RegisterPlatformAudioUserOptions* Options)
{
    return PlatformAudioUser(u"TAV_RTCAudio_RegisterPlatformAudioUser", Options->ApiVersion, Options->UserId, true);
}

TAV_EResult FRTCAudioClient::UnregisterPlatformAudioUser(const TAV_RTCAudio_UnregisterPlatformAudioUserOptions* Options)
{
    return PlatformAudioUser(u"TAV_RTCAudio_UnregisterPlatformAudioUser", Options->ApiVersion, Options->UserId, false);
}
} // namespace Vell::Tarnwick
