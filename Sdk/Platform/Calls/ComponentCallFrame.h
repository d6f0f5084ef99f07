/// \file TComponentCall, the frame of one exported component call that answers through the game's callback: options
/// version, logged-in user, rate-limit admission, one usage outcome per call and the game's callback, on a later tick
/// through the callback queue or, for the operations that answer their refusals at once, inside the call. Game thread.
#pragma once

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include <utility>

// What an answer's Info points at besides its own fields (texts, lists). Every copy shares one store, and a posted
// answer holds it until the game's callback has run, so the pointers the Info carries stay valid that long. What the
// store hands out never moves while the store lives. Game thread.
class FAnswerStore
{
public:
    // A NUL-terminated UTF-8 copy of Text; "" for an empty text.
    const char* Text(const FWideString& Text);
    // The same, but nullptr for an empty text.
    const char* TextOrNull(const FWideString& Text) { return Text.IsEmpty() ? nullptr : this->Text(Text); }
    // A copy of Items kept by the store; nullptr for none.
    template <typename ItemType> ItemType* List(TArray<ItemType> Items)
    {
        if (Items.IsEmpty())
            return nullptr;
        TSharedPointer<THeld<TArray<ItemType>>> Held = MakeShared<THeld<TArray<ItemType>>>(std::move(Items));
        ItemType* Data = Held->Value.GetData();
        Storage().Lists.Add(std::move(Held));
        return Data;
    }

private:
    struct FHeld
    {
        virtual ~FHeld() = default;
    };
    template <typename ValueType> struct THeld final : FHeld
    {
        explicit THeld(ValueType&& InValue) : Value(std::move(InValue)) {}
        ValueType Value;
    };
    struct FStorage
    {
        // Each text's own buffer: moving the outer array keeps every inner one in place.
        TArray<TArray<char>> Texts;
        TArray<TSharedPointer<FHeld>> Lists;
    };
    FStorage& Storage()
    {
        if (!Items)
            Items = MakeShared<FStorage>();
        return *Items;
    }
    TSharedPointer<FStorage> Items;
};

inline const char* FAnswerStore::Text(const FWideString& Text)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 1);
    TArray<char> Copy;
    Copy.Append(Utf8.GetData(), Utf8.GetLength() + 1);
    TArray<TArray<char>>& Texts = Storage().Texts;
    Texts.Add(std::move(Copy));
    return Texts.Last().GetData();
}

// Runs the game's callback with its own copy of Info inside a later tick; Store, what Info points into, lives until
// then.
template <typename InfoType, typename CallbackType>
void PostGameCallback(const TSharedPointer<FVaveRazidPlatform>& Pinned, const InfoType& Info, CallbackType Callback,
                      FAnswerStore Store = FAnswerStore())
{
    if (Pinned)
        Pinned->EnqueueCallback([Info, Callback, Store = std::move(Store)]() { Callback(&Info); });
}

// One exported call answered by its return value: what it counts its usage under (the component's name and the
// export's, in MetricsType's kind).
template <typename MetricsType = FUsageMetrics> class TUsageCall
{
public:
    TUsageCall(TWeakPointer<FVaveRazidPlatform> InPlatform, const char16_t* InUsageComponent, const char16_t* InApiName)
        : Platform(std::move(InPlatform)), UsageComponent(InUsageComponent), ApiName(InApiName)
    {
    }

    // The options version (the Error line "Incompatible %s version ..." under the export's name); refused: counted
    // as Refused (NotRecorded for the calls that count no refusal).
    bool CheckVersion(int32 Version, int32 MinVersion, int32 MaxVersion, FLogChannel& Category,
                      EUsageOutcome Refused = EUsageOutcome::InvalidUsage) const
    {
        return CheckVersion(ApiName, Version, MinVersion, MaxVersion, Category, Refused);
    }
    // The same with the line naming Named (an options record, say) instead of the export.
    bool CheckVersion(const char16_t* Named, int32 Version, int32 MinVersion, int32 MaxVersion, FLogChannel& Category,
                      EUsageOutcome Refused = EUsageOutcome::InvalidUsage) const
    {
        return Check(CheckApiVersion(Named, Version, MinVersion, MaxVersion, Category), Refused);
    }
    // A check's code: anything but TAV_Success refuses the call, counted as Refused; the caller returns the code.
    bool Check(TAV_EResult Code, EUsageOutcome Refused = EUsageOutcome::InvalidUsage) const
    {
        if (Code == TAV_Success)
            return true;
        Record(Refused);
        return false;
    }

    // Counts the call as Outcome; NotRecorded counts nothing.
    void Record(EUsageOutcome Outcome) const
    {
        if (Outcome != EUsageOutcome::NotRecorded)
            RecordUsageOutcome<MetricsType>(Platform, FWideString(UsageComponent), FWideString(ApiName), Outcome);
    }
    void RecordResult(TAV_EResult Code) const
    {
        RecordUsageResult<MetricsType>(Platform, FWideString(UsageComponent), FWideString(ApiName), Code);
    }

    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }
    const char16_t* GetApiName() const { return ApiName; }

protected:
    TWeakPointer<FVaveRazidPlatform> Platform;
    const char16_t* UsageComponent;
    const char16_t* ApiName;
};

// One exported call answered through the game's callback: what it counts its usage under and whom it answers. Every
// step that refuses records its outcome and answers itself, so the caller only returns; the caller takes the steps in
// its operation's own order. InfoType begins with ResultCode and ClientData, as every callback-info record does; Info
// holds the record's other fields for every answer the frame gives.
template <typename InfoType, typename MetricsType = FUsageMetrics> class TComponentCall : public TUsageCall<MetricsType>
{
    using TUsageCall<MetricsType>::Platform;
    using TUsageCall<MetricsType>::ApiName;

public:
    using FCallback = TGameFunction<void (*)(const InfoType*)>;

    // How the frame answers: through the callback queue on a later tick, or inside the call.
    enum class EAnswer : uint8
    {
        LaterTick,
        AtOnce,
    };

    TComponentCall(TWeakPointer<FVaveRazidPlatform> InPlatform, const char16_t* InUsageComponent,
                   const char16_t* InApiName, void* InClientData, FCallback InCallback,
                   EAnswer InAnswer = EAnswer::LaterTick)
        : TUsageCall<MetricsType>(std::move(InPlatform), InUsageComponent, InApiName), ClientData(InClientData),
          Callback(InCallback), AnswerMode(InAnswer)
    {
    }

    // The answer's fields besides ResultCode and ClientData; zero until the caller fills them. The texts and lists
    // Info points at are kept in Store, which every answer of this call holds.
    InfoType Info{};
    FAnswerStore Store;

    // The options version (the Error line "Incompatible %s version ..." under the export's name); refused:
    // TAV_IncompatibleVersion, counted as Refused.
    bool CheckVersion(int32 Version, int32 MinVersion, int32 MaxVersion, FLogChannel& Category,
                      EUsageOutcome Refused = EUsageOutcome::InvalidUsage) const
    {
        return CheckVersion(ApiName, Version, MinVersion, MaxVersion, Category, Refused);
    }
    // The same with the line naming Named (an options record, say) instead of the export.
    bool CheckVersion(const char16_t* Named, int32 Version, int32 MinVersion, int32 MaxVersion, FLogChannel& Category,
                      EUsageOutcome Refused = EUsageOutcome::InvalidUsage) const
    {
        return Check(CheckApiVersion(Named, Version, MinVersion, MaxVersion, Category), Refused);
    }

    // A check's code: anything but TAV_Success refuses the call with it, counted as Outcome.
    bool Check(TAV_EResult Code, EUsageOutcome Outcome = EUsageOutcome::InvalidUsage) const
    {
        if (Code == TAV_Success)
            return true;
        Finish(Outcome, Code);
        return false;
    }

    // CheckPlatformAccountLogin; refused: InvalidUsage and its code.
    bool CheckAccountLogin(FVellAccountId User) const { return Check(CheckPlatformAccountLogin(Platform.Pin(), User)); }

    // The rate limiter's answer for the call's request; refused: Throttled and TAV_TooManyRequests.
    bool Admitted(bool bAdmitted) const
    {
        if (!bAdmitted)
            Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return bAdmitted;
    }
    // Count tokens of Operation under the component's rate-limiter name (FSdkComponent::CheckRateLimit).
    bool Admit(const FSdkComponent& Component, const FWideString& Operation, int32 Count = 1) const
    {
        return Admitted(Component.CheckRateLimit(Platform, Operation, Count));
    }

    // The platform, for the call's own work. A call through an interface handle always finds it (the handles die
    // first when a platform is released); a call through an object handle the game kept past its platform's
    // release does not: that call is answered at once with TAV_Canceled, since no tick will come to answer it, and
    // the caller only returns.
    TSharedPointer<FVaveRazidPlatform> PinPlatform() const
    {
        TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (!Pinned) [[unlikely]]
        {
            TAV_LOG(LogTAV, Error, u"%s: the platform of this handle was released; the call is canceled", ApiName);
            Complete(TAV_Canceled, Info);
        }
        return Pinned;
    }

    // Refuses the call with Code, counted as invalid usage.
    void Refuse(TAV_EResult Code) const { Finish(EUsageOutcome::InvalidUsage, Code); }
    // Records Outcome and answers with Code.
    void Finish(EUsageOutcome Outcome, TAV_EResult Code) const
    {
        Record(Outcome);
        Post(Code);
    }
    // Records the outcome of Code (the shared code-to-outcome rule) and answers with it.
    void FinishWithResult(TAV_EResult Code) const
    {
        RecordResult(Code);
        Post(Code);
    }

    using TUsageCall<MetricsType>::Record;
    using TUsageCall<MetricsType>::RecordResult;

    // The game's callback with Code and Info (or Answer, for a record the operation filled later, pointing into
    // Store or AnswerStore), at once or on a later tick; a later one is dropped once the platform is gone, and none is
    // given without a callback.
    void Post(TAV_EResult Code) const { Post(Code, Info, Store); }
    void Post(TAV_EResult Code, InfoType Answer) const { Post(Code, std::move(Answer), Store); }
    void Post(TAV_EResult Code, InfoType Answer, FAnswerStore AnswerStore) const
    {
        if (AnswerMode == EAnswer::AtOnce)
        {
            Complete(Code, std::move(Answer));
            return;
        }
        if (!Callback)
            return;
        Answer.ResultCode = Code;
        Answer.ClientData = ClientData;
        PostGameCallback(Platform.Pin(), Answer, Callback, std::move(AnswerStore));
    }

    // Post on a later tick, dropped as well once Holder (the object behind the game's handle) is gone by then: a
    // handle the game released before its answer hears nothing.
    template <typename HolderType> void PostWhileHeld(TWeakPointer<HolderType> Holder, TAV_EResult Code) const
    {
        InfoType Answer = Info;
        Answer.ResultCode = Code;
        Answer.ClientData = ClientData;
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (Pinned && Callback)
            Pinned->EnqueueCallback(
                [Holder = std::move(Holder), Answer, Callback = Callback, Kept = Store]()
                {
                    if (Holder.Pin())
                        Callback(&Answer);
                });
    }

    // The game's callback now, with Code and Answer (by default Info): inside the call, or from the operation's own
    // completion, which runs inside a tick.
    void Complete(TAV_EResult Code) const { Complete(Code, Info); }
    void Complete(TAV_EResult Code, InfoType Answer) const
    {
        Answer.ResultCode = Code;
        Answer.ClientData = ClientData;
        if (Callback)
            Callback(&Answer);
    }

    void* GetClientData() const { return ClientData; }
    FCallback GetCallback() const { return Callback; }

private:
    void* ClientData;
    FCallback Callback;
    EAnswer AnswerMode;
};
