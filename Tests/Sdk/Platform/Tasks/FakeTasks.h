/// \file Fake tasks and a recording request for the task tests: each writes what is done to it into a journal.
#pragma once

#include "Net/Http/NullHttpRequest.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/TestText.h"

#include <string>
#include <vector>

namespace TavTest
{
using FJournal = std::vector<std::string>;

// Records header sets, starts and cancels; never reaches the HTTP manager.
class FRecordingRequest final : public FNullHttpRequest
{
public:
    explicit FRecordingRequest(FJournal& InJournal) : Journal(InJournal) {}
    void SetHeader(const FWideString& Name, const FWideString& Value) override
    {
        // The default headers' made-up values (a fresh correlation id, the platform's user agent) vary per run.
        std::string Text = Narrow(Value);
        if (Name == u"X-Vell-Correlation-ID" && Text.size() == 32)
            Text = "<new>";
        else if (Name == u"User-Agent")
            Text = "<agent>";
        Journal.push_back(Narrow(Name) + "=" + Text);
        FNullHttpRequest::SetHeader(Name, Value);
    }
    bool ProcessRequest() override
    {
        Journal.push_back("process");
        return true;
    }
    void CancelRequest() override { Journal.push_back("cancel"); }

    FJournal& Journal;
};

// How a fake task behaves.
struct FFakeBehaviour
{
    bool bRequiresNetwork = false;
    bool bWaitsForSdkConfig = false;
    TAV_EResult ExecuteResult = TAV_Success;
    // Execute ends the task as failed with ExecuteResult itself (through Fail).
    bool bFailInsideExecute = false;
    // Tick calls after which a started task succeeds; 0: never by itself.
    int32 SucceedAfterTicks = 0;
    bool bCancelable = true;
    // Fail does nothing (the task stays incomplete).
    bool bIgnoresFail = false;
};

// A task of any base (FSdkHttpTask, or keyed) that journals "<name> exec", "<name> send <auth>", "<name> fire
// <code>". Its completion is posted and journals "<name> done <code>" when it runs.
template <typename BaseType> class TFakeTask : public BaseType
{
public:
    template <typename... ArgTypes>
    TFakeTask(FJournal& InJournal, std::string InName, FFakeBehaviour InBehaviour, ArgTypes&&... Arguments)
        : BaseType(std::forward<ArgTypes>(Arguments)...), Journal(InJournal), Name(std::move(InName)),
          Behaviour(InBehaviour)
    {
    }

    bool RequiresNetwork() const override { return Behaviour.bRequiresNetwork; }
    bool WaitsForSdkConfig() const override { return Behaviour.bWaitsForSdkConfig; }
    bool IsCancelable() const override { return Behaviour.bCancelable; }
    TAV_EResult Execute() override
    {
        Journal.push_back(Name + " exec");
        if (Behaviour.bFailInsideExecute)
            Fail(Behaviour.ExecuteResult);
        return Behaviour.ExecuteResult;
    }
    void SendRequest(const FWideString& Authorization) override
    {
        Journal.push_back(Name + " send " + Narrow(Authorization));
        if (this->State == ESdkTaskState::Pending)
            this->State = ESdkTaskState::InProgress;
    }
    void Tick(float) override
    {
        ++Ticks;
        if (!this->IsComplete() && Behaviour.SucceedAfterTicks > 0 && Ticks >= Behaviour.SucceedAfterTicks)
            Succeed();
    }
    void Cancel() override
    {
        if (!this->IsComplete())
            this->State = ESdkTaskState::Canceled;
    }
    void Fail(TAV_EResult Code) override
    {
        if (!this->IsComplete() && !Behaviour.bIgnoresFail)
        {
            Stored = Code;
            this->State = ESdkTaskState::Failed;
        }
    }
    TAV_EResult GetResultCode() const override { return Stored; }
    FWideString GetName() const override { return u"FFakeTask"; }
    void FireCompletion() override
    {
        const TAV_EResult Code = this->State == ESdkTaskState::Canceled ? TAV_Canceled : Stored;
        Journal.push_back(Name + " fire " + std::to_string(Code));
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = this->Owner.Pin())
            Pinned->EnqueueCallback([Journal = &Journal, Line = Name + " done " + std::to_string(Code)]()
                                    { Journal->push_back(Line); });
    }

    void Succeed()
    {
        Stored = TAV_Success;
        this->State = ESdkTaskState::Succeeded;
    }
    void EndAs(ESdkTaskState End, TAV_EResult Code)
    {
        Stored = Code;
        this->State = End;
    }
    void ForceState(ESdkTaskState Value) { this->State = Value; }

    FJournal& Journal;
    std::string Name;
    FFakeBehaviour Behaviour;
    int32 Ticks = 0;
    TAV_EResult Stored = TAV_UnexpectedError;
};

using FFakeTask = TFakeTask<FSdkHttpTask>;
using FFakeAccountTask = TFakeTask<TKeyedTask<FSdkHttpTask, FVellAccountId>>;
using FFakeProductUserTask = TFakeTask<TKeyedTask<FSdkHttpTask, FProductUserId>>;
using FFakeBasicTask = TFakeTask<TKeyedTask<FSdkHttpTask, FWideString>>;

// A task without request: it cannot fail, only cancel.
class FFakePlainTask final : public FSdkTask
{
public:
    FFakePlainTask(FJournal& InJournal, std::string InName, TAV_EResult InExecuteResult,
                   TWeakPointer<FVaveRazidPlatform> InOwner)
        : FSdkTask(std::move(InOwner)), Journal(InJournal), Name(std::move(InName)), ExecuteResult(InExecuteResult)
    {
    }
    bool RequiresNetwork() const override { return false; }
    bool WaitsForSdkConfig() const override { return false; }
    TAV_EResult Execute() override
    {
        Journal.push_back(Name + " exec");
        if (ExecuteResult == TAV_Success)
            State = ESdkTaskState::Succeeded;
        return ExecuteResult;
    }
    void Tick(float) override {}
    void Cancel() override
    {
        if (!IsComplete())
            State = ESdkTaskState::Canceled;
    }
    TAV_EResult GetResultCode() const override { return State == ESdkTaskState::Canceled ? TAV_Canceled : 0; }
    FWideString GetName() const override { return u"FFakePlainTask"; }
    void FireCompletion() override { Journal.push_back(Name + " fire " + std::to_string(GetResultCode())); }

    FJournal& Journal;
    std::string Name;
    TAV_EResult ExecuteResult;
};

using FAuthStub = Vell::Tarnwick::FAuthClient;
using FConnectStub = FConnectComponent;
using FSdkConfigStub = FSDKConfigClient;

// A logged-in record whose token (unset: none yet) has the state and access token given.
inline TSharedPointer<Vell::Tarnwick::FLoggedInUser> AuthEntry(TOptionalValue<uint8> TokenState,
                                                               const char16_t* Token = u"tok")
{
    TSharedPointer<Vell::Tarnwick::FLoggedInUser> Entry = MakeShared<Vell::Tarnwick::FLoggedInUser>();
    if (TokenState.IsSet())
    {
        Entry->Token = MakeShared<Vell::Tarnwick::FUserAuthToken>();
        Entry->Token->State = Vell::Tarnwick::EAuthTokenState(TokenState.GetValue());
        Entry->Token->Response.AccessToken = Token;
    }
    return Entry;
}
} // namespace TavTest
