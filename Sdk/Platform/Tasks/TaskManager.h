/// \file FTaskManager: the seven-step cycle that starts, ticks and completes a platform's tasks, and the platform's
/// game-thread callback queue pair.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NodeQueue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformTaskCycle.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "tav_account_ids.h"

#include <atomic>
#include <mutex>

class FVaveRazidPlatform;

// Runs every task of one platform. Owned by the platform for its whole life. Everything runs on the game thread
// and takes no lock, except EnqueueCallback, which any thread may call.
class FTaskManager final : public FPlatformTaskCycle
{
public:
    TAV_SDK_HEAP_OBJECT

    using FCallbackQueue = TNodeQueue<TCallable<void()>, ENodeQueueMode::MultiProducer>;
    using FBasicAuthMap = THashMap<FWideString, FTaskList>;
    using FUserAuthMap = THashMap<TAV_VellAccountId, FTaskList>;
    using FConnectAuthMap = THashMap<TAV_ProductUserId, FTaskList>;

    // Registers the network-status listener with the platform (the platform's shutdown removes it). A budget of
    // 0 ms means none.
    FTaskManager(TWeakPointer<FVaveRazidPlatform> InPlatform, uint8 InEnabledKinds, uint32 TickBudgetMilliseconds);
    ~FTaskManager() override;
    FTaskManager(const FTaskManager&) = delete;
    FTaskManager& operator=(const FTaskManager&) = delete;

    // ---- Filing tasks (the task's creator, right after making it) -------------------------------------------------
    TSharedPointer<FSdkTask> AddTask(const TSharedPointer<FSdkTask>& Task);
    TSharedPointer<FSdkTask> AddClientAuthTask(const TSharedPointer<FSdkTask>& Task);
    TSharedPointer<FSdkTask> AddBasicAuthTaskForKey(const TSharedPointer<FSdkTask>& Task, const FWideString& Key);
    TSharedPointer<FSdkTask> AddUserAuthTaskForKey(const TSharedPointer<FSdkTask>& Task, FVellAccountId Key);
    TSharedPointer<FSdkTask> AddConnectAuthTaskForKey(const TSharedPointer<FSdkTask>& Task, FProductUserId Key);
    TSharedPointer<FSdkTask> AddSerialClientAuthTask(const TSharedPointer<FSdkTask>& Task, FInternedName Group);
    TSharedPointer<FSdkTask> AddSerialConnectAuthTaskForKey(const TSharedPointer<FSdkTask>& Task, FInternedName Group,
                                                            FProductUserId Key);
    // The keyed forms read the key the task carries (TKeyedTask).
    template <typename TaskType> TSharedPointer<TaskType> AddBasicAuthTask(const TSharedPointer<TaskType>& Task)
    {
        AddBasicAuthTaskForKey(Task, Task->GetTaskKey());
        return Task;
    }
    template <typename TaskType> TSharedPointer<TaskType> AddUserAuthTask(const TSharedPointer<TaskType>& Task)
    {
        AddUserAuthTaskForKey(Task, Task->GetTaskKey());
        return Task;
    }
    template <typename TaskType> TSharedPointer<TaskType> AddConnectAuthTask(const TSharedPointer<TaskType>& Task)
    {
        AddConnectAuthTaskForKey(Task, Task->GetTaskKey());
        return Task;
    }
    template <typename TaskType>
    TSharedPointer<TaskType> AddSerialConnectAuthTask(const TSharedPointer<TaskType>& Task, FInternedName Group)
    {
        AddSerialConnectAuthTaskForKey(Task, Group, Task->GetTaskKey());
        return Task;
    }

    // ---- The cycle --------------------------------------------------------------------------------------------------
    // Steps from where the last tick stopped until the cycle is back there or the budget is spent; at least one.
    void Tick(float DeltaSeconds) override;
    void TickCurrentState();
    // Any task in any list, or any callable queued or being queued.
    bool HasPendingWork() const override;

    // Any thread. Moves the callable into a node of the producer queue; when no node can be had it is destroyed
    // unrun, with an Error line.
    void EnqueueCallback(TCallable<void()>&& Callable) override;

    FTaskManager* GetManager() override { return this; }
    uint64& GetNetworkListenerHandle() override { return NetworkListenerHandle; }

    // ---- State the platform and tests read ------------------------------------------------------------------------
    int32 GetStateIndex() const { return StateIndex; }
    double GetTickBudget() const { return TickBudget; }
    double GetTickStartTime() const { return TickStartTime; }
    const FTaskList& GetUnauthenticatedTasks() const { return UnauthenticatedTasks; }
    FTaskList& GetUnauthenticatedTasksForUpdate() { return UnauthenticatedTasks; }
    const FTaskList& GetActiveTasks() const { return ActiveTasks; }
    const FTaskList& GetClientAuthTasks() const { return ClientAuthTasks; }
    // The lists the bulk operations work on (their callers live in other components).
    FTaskList& GetClientAuthTasksForUpdate() { return ClientAuthTasks; }
    FTaskList& GetActiveTasksForUpdate() { return ActiveTasks; }
    // The caller may file into the map it is handed, so the next step walks it.
    FUserAuthMap& GetUserAuthTasks()
    {
        WaitingMaps |= WaitingUser;
        return UserAuthTasks;
    }
    FConnectAuthMap& GetConnectAuthTasks()
    {
        WaitingMaps |= WaitingConnect;
        return ConnectAuthTasks;
    }
    FBasicAuthMap& GetBasicAuthTasks()
    {
        WaitingMaps |= WaitingBasic;
        return BasicAuthTasks;
    }

    uint8 EnabledKinds = 0;
    int32 NetworkStatus = 2;
    uint64 NetworkListenerHandle = 0;

private:
    enum class EKind : uint8
    {
        None,
        Basic,
        User,
        Client,
        Connect,
    };
    // What decides a waiting list's fate in one step.
    enum class ECredential : uint8
    {
        Start,
        Wait,
        CancelAll,
    };

    void TickUnauthenticatedTasks();
    void TickBasicAuthTasks();
    void TickUserAuthTasks();
    void TickConnectClientAuthTasks();
    void TickConnectAuthTasks();
    void TickActiveTasks();
    void TickActiveTasksList(FTaskList& List, float DeltaSeconds);
    // A finished task sent with a product user's Connect token whose answer refused the token: Connect ends the
    // user's login, and a failure the backend did not explain becomes TAV_InvalidAuth.
    void CheckProductUserAuthAnswer(FSdkTask& Task);
    bool DrainCallbackQueue();
    // False when the options gave no budget (0): then time never ends a tick's cycle or a drain.
    bool HasTickBudget() const;

    // One waiting list: start its first task that may start, or cancel all, or nothing.
    void ServeList(FTaskList& Waiting, FTaskList& Destination, EKind Kind, ECredential Credential,
                   const FWideString& Authorization, bool bSdkConfigReady);
    void StartTask(FTaskList& Waiting, FTaskList::FNode* Node, FTaskList& Destination, EKind Kind,
                   const FWideString& Authorization);
    void CancelAll(FTaskList& Waiting, FTaskList& Destination);
    // The credential rule for one key of the account and product-user kinds.
    ECredential UserCredential(FVaveRazidPlatform& Pinned, TAV_VellAccountId Key, FWideString& OutAuthorization) const;
    ECredential ConnectCredential(FVaveRazidPlatform& Pinned, TAV_ProductUserId Key,
                                  FWideString& OutAuthorization) const;
    ECredential ClientCredential(FVaveRazidPlatform& Pinned, FWideString& OutAuthorization) const;
    // Every busy key of the map that GetMap finds (again after each start: a task's Execute may file tasks and
    // move the map's contents).
    template <typename GetMapType, typename RuleType>
    void ServeKeyedMap(GetMapType&& GetMap, FTaskList* GroupDestination, EKind Kind, bool bSdkConfigReady,
                       RuleType&& Rule);
    // The active list of a group when it may start work now (nothing of it is running); else null.
    FTaskList* IdleGroupList(FInternedName Group);

    // Which keyed and group maps may hold a waiting task (EWaitingMap bits): set by every filing into one and by
    // handing a map out, cleared by a walk that finds it has none. Only those add waiting tasks, so a clear bit
    // proves the map idle and an idle step reads none of the map's memory.
    enum EWaitingMap : uint16
    {
        WaitingBasic = 1 << 0,
        WaitingUser = 1 << 1,
        WaitingConnect = 1 << 2,
        WaitingSerialUnauthenticated = 1 << 3,
        WaitingSerialBasic = 1 << 4,
        WaitingSerialUser = 1 << 5,
        WaitingSerialClient = 1 << 6,
        WaitingSerialConnect = 1 << 7,
        // Not waiting, but the same rule: a group's active list is handed out only by IdleGroupList.
        StartedSerial = 1 << 8,
    };
    // Whether the map of Bit (of lists, or of groups of them) has a waiting task; a walk that finds none clears it.
    template <typename MapType> bool MayHaveWaiting(uint16 Bit, const MapType& Map);

    TWeakPointer<FVaveRazidPlatform> Platform;
    int32 StateIndex = 0;
    uint16 WaitingMaps = 0;
    // Set by every post after its push; cleared by a drain before it finds both queues idle. While clear, nothing
    // was posted since, and an idle drain reads neither queue.
    std::atomic<bool> bPostedSinceIdle{false};
    double TickBudget = 0.0;
    double TickStartTime = 0.0;
    float PendingDelta = 0.0f;
    // The product user whose list ServeKeyedMap is serving (null outside it), for the tasks it starts.
    TAV_ProductUserId ServingProductUser = nullptr;

    FTaskList UnauthenticatedTasks;
    FBasicAuthMap BasicAuthTasks;
    FUserAuthMap UserAuthTasks;
    FTaskList ClientAuthTasks;
    FConnectAuthMap ConnectAuthTasks;
    FTaskList ActiveTasks;
    THashMap<FInternedName, FTaskList> SerialUnauthenticatedTasks;
    // Inner maps in blocks of their own, so a growing outer map never moves one that a step is serving.
    THashMap<FInternedName, TSharedPointer<FBasicAuthMap>> SerialBasicAuthTasks;
    THashMap<FInternedName, TSharedPointer<FUserAuthMap>> SerialUserAuthTasks;
    THashMap<FInternedName, FTaskList> SerialClientAuthTasks;
    THashMap<FInternedName, TSharedPointer<FConnectAuthMap>> SerialConnectAuthTasks;
    THashMap<FInternedName, FTaskList> ActiveSerialTasks;

    FCallbackQueue CallbackQueues[2];
    std::atomic<int32> ProducerQueueIndex{0};
    // Held for a post's choice of queue and its push, and for the drain's swap: once the swap is made, no post can
    // still be on its way into the queue being drained, so a thread's later post can never overtake its earlier one.
    std::mutex PostLock;
};
