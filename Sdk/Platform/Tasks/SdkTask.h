/// \file FSdkTask and FSdkHttpTask, the bases of every asynchronous operation, FTaskList and its bulk operations,
/// and AwaitSDKConfig.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpRequestInterface.h"
#include "tav_result.h"

class FVaveRazidPlatform;

enum class ESdkTaskState : uint8
{
    Pending = 0,
    InProgress = 1,
    Succeeded = 2,
    Failed = 3,
    Canceled = 4,
};

// One asynchronous operation. Always held through TSharedPointer: the task manager's lists and the code that made
// it hold the only strong references; delegates the task binds capture it weakly. Owner is the platform the task
// reports through. Game thread only.
class FSdkTask : public TSharedSelf<FSdkTask>
{
public:
    explicit FSdkTask(TWeakPointer<FVaveRazidPlatform> InOwner);
    virtual ~FSdkTask();
    FSdkTask(const FSdkTask&) = delete;
    FSdkTask& operator=(const FSdkTask&) = delete;

    // States 2, 3 and 4; any other value is incomplete.
    virtual bool IsComplete() const;
    virtual ESdkTaskState GetState() const { return State; }
    // The task starts only once the remote SDK configuration is ready.
    virtual bool WaitsForSdkConfig() const { return true; }
    // The task starts only while the platform's network status is online.
    virtual bool RequiresNetwork() const { return true; }
    // Prepares and begins the work; 0 means ready (an HTTP task's request exists and may be sent).
    virtual TAV_EResult Execute() = 0;
    virtual void Tick(float DeltaSeconds) = 0;
    // Queues the result's delivery on the platform's callback queue; never calls the game inside.
    virtual void FireCompletion() = 0;
    virtual void Cancel() = 0;
    virtual TAV_EResult GetResultCode() const = 0;
    virtual FWideString GetName() const = 0;
    // Whether the cancel-or-fail bulk operations may end it.
    virtual bool IsCancelable() const { return true; }
    // Replaces the code of a task that ended failed (an answer the task manager reads as a refused token); a
    // task without a stored code keeps its own.
    virtual void ReplaceFailureCode(TAV_EResult Code) { (void)Code; }

    // A strong reference for the length of a call; empty once the last one is being released.
    TSharedPointer<FSdkTask> AsShared() { return PinSelf(); }

    const TWeakPointer<FVaveRazidPlatform>& GetOwner() const { return Owner; }
    double GetCreationTime() const { return CreationTime; }
    double GetStartTime() const { return StartTime; }
    void SetStartTime(double Seconds) { StartTime = Seconds; }
    // The product user whose Connect token the task manager sent the task with; null for any other task.
    const void* GetSentForProductUser() const { return SentForProductUser; }
    void SetSentForProductUser(const void* User) { SentForProductUser = User; }

protected:
    TWeakPointer<FVaveRazidPlatform> Owner;
    double CreationTime = 0.0;
    double StartTime = 0.0;
    const void* SentForProductUser = nullptr;
    ESdkTaskState State = ESdkTaskState::Pending;
};

// A task that owns one HTTP request. Cancel and Fail unbind the request's four delegates before they cancel it, so
// its completion never reaches the task.
class FSdkHttpTask : public FSdkTask
{
public:
    using FSdkTask::FSdkTask;
    ~FSdkHttpTask() override;

    void Tick(float DeltaSeconds) override { (void)DeltaSeconds; }
    void Cancel() override;

    virtual FHttpRequestPtr GetHttpRequest() const { return Request; }
    // The standard form: Authorization, then the default headers, then start. At most once, only while Pending.
    virtual void SendRequest(const FWideString& AuthorizationValue);
    // Ends an incomplete task as failed; this form keeps no code.
    virtual void Fail(TAV_EResult Code);

protected:
    // The common start of every send form: false (nothing done) unless Pending with a request; else InProgress.
    bool BeginSend();
    // Sets the header and starts the request; the owner is pinned for the length of the send.
    void SendStandard(const FWideString& AuthorizationValue);
    void SendAuthorizationAfterDefaults(const FWideString& AuthorizationValue);
    void SendWithCorrelationId(const TOptionalValue<FWideString>& CorrelationId, const FWideString& AuthorizationValue);
    void SendWithoutAuthorization();
    // State becomes EndState; the request is unhooked, canceled and dropped.
    void EndWithRequest(ESdkTaskState EndState);

    FHttpRequestPtr Request;
};

// A task filed under a key (account, product user or basic-authorization text): the key is its first own field.
template <typename BaseType, typename KeyType> class TKeyedTask : public BaseType
{
public:
    template <typename... ArgTypes>
    explicit TKeyedTask(KeyType InKey, ArgTypes&&... Arguments)
        : BaseType(std::forward<ArgTypes>(Arguments)...), TaskKey(std::move(InKey))
    {
    }
    const KeyType& GetTaskKey() const { return TaskKey; }

protected:
    KeyType TaskKey;
};

// Counted list of tasks; the count is written through SetCount after every change. Game thread only.
class FTaskList : public TSharedPointerQueue<FSdkTask>
{
public:
    TAV_BITWISE_RELOCATABLE;
    using TSharedPointerQueue<FSdkTask>::TSharedPointerQueue;

    // Bulk operations: each task the action leaves complete moves, in list order, to Destination; tasks left
    // incomplete keep their places. A task whose destination node cannot be allocated stays here too.
    // Cancelable tasks are canceled.
    static void CancelTasks(FTaskList& Source, FTaskList& Destination);
    // Cancelable tasks are failed with Code (a task without request is canceled).
    static void FailCancelableTasks(FTaskList& Source, FTaskList& Destination, TAV_EResult Code);
    // Every task is failed with TAV_NetworkDisconnected.
    static void FailTasksOnDisconnect(FTaskList& Source, FTaskList& Destination);
    // Every task is failed with Code.
    static void FailTasks(FTaskList& Source, FTaskList& Destination, TAV_EResult Code);

    // The same over keyed maps of lists: each list into the destination map's list of the same key.
    template <typename KeyType, typename Traits, typename ActionType>
    static void ForEachKeyedList(THashMap<KeyType, FTaskList, Traits>& Source,
                                 THashMap<KeyType, FTaskList, Traits>& Destination, ActionType&& Action)
    {
        for (auto& Pair : Source)
        {
            if (!Pair.Value.IsEmpty())
                Action(Pair.Value, Destination.FindOrInsert(Pair.Key));
        }
    }

    // Ends one task: Fail with Code when it has a request part, else Cancel.
    static void FailOrCancel(FSdkTask& Task, TAV_EResult Code);
    // Moves Node's task to Destination when it is complete; false when it stays.
    bool MoveIfComplete(FNode* Node, FTaskList& Destination);

private:
    template <typename ActionType> static void Apply(FTaskList& Source, FTaskList& Destination, ActionType&& Action);
};

// The smallest task: completes as soon as the task manager lets it start, that is once the SDK configuration is
// ready. Its continuation receives TAV_Success, or TAV_Canceled.
class FAwaitSdkConfigTask final : public FSdkTask
{
public:
    FAwaitSdkConfigTask(TWeakPointer<FVaveRazidPlatform> InOwner, TCallable<void(TAV_EResult)>&& InContinuation);

    bool RequiresNetwork() const override { return false; }
    TAV_EResult Execute() override;
    void Tick(float) override {}
    void FireCompletion() override;
    void Cancel() override;
    TAV_EResult GetResultCode() const override { return StoredResult; }
    FWideString GetName() const override { return u"AwaitSDKConfig"; }

private:
    TCallable<void(TAV_EResult)> Continuation;
    TAV_EResult StoredResult = TAV_UnexpectedError;
};
