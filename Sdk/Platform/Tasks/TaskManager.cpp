/// \file The task manager's cycle, its credential rules and its callback queue pair.
#include "Sdk/Platform/Tasks/TaskManager.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <limits>
#include <new>
#include <type_traits>

namespace
{
constexpr uint8 KindUserBit = 1;
constexpr uint8 KindClientBit = 2;
constexpr uint8 KindConnectBit = 4;
constexpr int32 StepCount = 7;

bool IsSdkConfigReady(const FVaveRazidPlatform& Pinned)
{
    const TSharedPointer<FServiceConfigSource> Config = FindServiceConfigSource(Pinned);
    return Config && Config->IsProductConfigLoaded();
}

// Keys of the map's lists that hold tasks, taken before any task runs: a task's Execute may file new tasks into
// the same map and so move its lists.
template <typename MapType, typename KeyType, int32 N>
void CollectBusyKeys(const MapType& Map, TInlineArray<KeyType, N>& OutKeys)
{
    for (const auto& Pair : Map)
    {
        if (!Pair.Value.IsEmpty())
            OutKeys.Add(Pair.Key);
    }
}
template <typename MapType, typename KeyType, int32 N>
void CollectGroupKeys(const MapType& Map, TInlineArray<KeyType, N>& OutKeys)
{
    for (const auto& Pair : Map)
        OutKeys.Add(Pair.Key);
}

template <typename InnerMapType> bool AnyBusy(const InnerMapType& Map)
{
    for (const auto& Pair : Map)
    {
        if (!Pair.Value.IsEmpty())
            return true;
    }
    return false;
}

// Any group of the serial map with a waiting task under one of its keys.
template <typename SerialMapType> bool AnyBusyGroup(const SerialMapType& Map)
{
    for (const auto& Group : Map)
    {
        if (Group.Value && AnyBusy(*Group.Value))
            return true;
    }
    return false;
}

// A map of waiting lists, or of groups of them.
template <typename KeyType, typename TraitsType> bool AnyWaiting(const THashMap<KeyType, FTaskList, TraitsType>& Map)
{
    return AnyBusy(Map);
}
template <typename InnerMapType, typename TraitsType>
bool AnyWaiting(const THashMap<FInternedName, TSharedPointer<InnerMapType>, TraitsType>& Map)
{
    return AnyBusyGroup(Map);
}
} // namespace

FPlatformTaskCycle* MakePlatformTaskCycle(TWeakPointer<FVaveRazidPlatform> Platform, uint8 EnabledKinds,
                                          uint32 TickBudgetMilliseconds)
{
    return new (std::nothrow) FTaskManager(std::move(Platform), EnabledKinds, TickBudgetMilliseconds);
}

FTaskManager::FTaskManager(TWeakPointer<FVaveRazidPlatform> InPlatform, uint8 InEnabledKinds,
                           uint32 TickBudgetMilliseconds)
    : EnabledKinds(InEnabledKinds), Platform(std::move(InPlatform)),
      TickBudget(TickBudgetMilliseconds == 0 ? std::numeric_limits<double>::max() : TickBudgetMilliseconds * 0.001)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        NetworkStatus = Pinned->GetNetworkStatus();
        NetworkListenerHandle =
            Pinned->AddNetworkStatusListener([this](int32, int32 NewStatus) { NetworkStatus = NewStatus; });
    }
}

FTaskManager::~FTaskManager() = default;

// ---- Filing -----------------------------------------------------------------------------------------------------

TSharedPointer<FSdkTask> FTaskManager::AddTask(const TSharedPointer<FSdkTask>& Task)
{
    return UnauthenticatedTasks.AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddClientAuthTask(const TSharedPointer<FSdkTask>& Task)
{
    return ClientAuthTasks.AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddBasicAuthTaskForKey(const TSharedPointer<FSdkTask>& Task,
                                                              const FWideString& Key)
{
    WaitingMaps |= WaitingBasic;
    return BasicAuthTasks.FindOrInsert(Key).AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddUserAuthTaskForKey(const TSharedPointer<FSdkTask>& Task, FVellAccountId Key)
{
    WaitingMaps |= WaitingUser;
    return UserAuthTasks.FindOrInsert(Key.Handle).AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddConnectAuthTaskForKey(const TSharedPointer<FSdkTask>& Task,
                                                                FProductUserId Key)
{
    WaitingMaps |= WaitingConnect;
    return ConnectAuthTasks.FindOrInsert(Key.Handle).AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddSerialClientAuthTask(const TSharedPointer<FSdkTask>& Task,
                                                               FInternedName Group)
{
    WaitingMaps |= WaitingSerialClient;
    return SerialClientAuthTasks.FindOrInsert(Group).AddTail(Task);
}

TSharedPointer<FSdkTask> FTaskManager::AddSerialConnectAuthTaskForKey(const TSharedPointer<FSdkTask>& Task,
                                                                      FInternedName Group, FProductUserId Key)
{
    WaitingMaps |= WaitingSerialConnect;
    TSharedPointer<FConnectAuthMap>& Inner = SerialConnectAuthTasks.FindOrInsert(Group);
    if (!Inner)
        Inner = MakeShared<FConnectAuthMap>();
    return Inner->FindOrInsert(Key.Handle).AddTail(Task);
}

// ---- The cycle --------------------------------------------------------------------------------------------------

void FTaskManager::Tick(float DeltaSeconds)
{
    TickStartTime = FPlatformClockSeam::Seconds();
    PendingDelta += DeltaSeconds;
    const int32 StartingStep = StateIndex;
    // Without a budget no time can end the cycle early, so the clock is not read after each step.
    const bool bBudgeted = HasTickBudget();
    do
    {
        TickCurrentState();
    } while (StateIndex != StartingStep && (!bBudgeted || FPlatformClockSeam::Seconds() - TickStartTime < TickBudget));
}

template <typename MapType> bool FTaskManager::MayHaveWaiting(uint16 Bit, const MapType& Map)
{
    if ((WaitingMaps & Bit) == 0)
        return false;
    if (AnyWaiting(Map))
        return true;
    WaitingMaps &= uint16(~Bit);
    return false;
}

bool FTaskManager::HasTickBudget() const
{
    return TickBudget < std::numeric_limits<double>::max();
}

void FTaskManager::TickCurrentState()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickCurrentState");
    switch (StateIndex)
    {
    case 0:
        TickUnauthenticatedTasks();
        break;
    case 1:
        TickBasicAuthTasks();
        break;
    case 2:
        if (EnabledKinds & KindUserBit)
            TickUserAuthTasks();
        break;
    case 3:
        if (EnabledKinds & KindClientBit)
            TickConnectClientAuthTasks();
        break;
    case 4:
        if (EnabledKinds & KindConnectBit)
            TickConnectAuthTasks();
        break;
    case 5:
        TickActiveTasks();
        break;
    default:
        if (!DrainCallbackQueue())
            return;
        break;
    }
    StateIndex = (StateIndex + 1) % StepCount;
}

bool FTaskManager::HasPendingWork() const
{
    if (!UnauthenticatedTasks.IsEmpty() || !ClientAuthTasks.IsEmpty() || !ActiveTasks.IsEmpty() ||
        AnyBusy(ActiveSerialTasks) || AnyBusy(BasicAuthTasks) || AnyBusy(UserAuthTasks) || AnyBusy(ConnectAuthTasks) ||
        AnyBusy(SerialUnauthenticatedTasks) || AnyBusy(SerialClientAuthTasks))
        return true;
    if (AnyBusyGroup(SerialBasicAuthTasks) || AnyBusyGroup(SerialUserAuthTasks) || AnyBusyGroup(SerialConnectAuthTasks))
        return true;
    return !CallbackQueues[0].IsIdle() || !CallbackQueues[1].IsIdle();
}

// ---- Waiting lists ----------------------------------------------------------------------------------------------

void FTaskManager::ServeList(FTaskList& Waiting, FTaskList& Destination, EKind Kind, ECredential Credential,
                             const FWideString& Authorization, bool bSdkConfigReady)
{
    if (Waiting.IsEmpty() || Credential == ECredential::Wait)
        return;
    if (Credential == ECredential::CancelAll)
    {
        CancelAll(Waiting, Destination);
        return;
    }
    for (FTaskList::FNode* Node = Waiting.GetHead(); Node; Node = Node->Next)
    {
        FSdkTask& Task = *Node->Pointer;
        if ((!Task.RequiresNetwork() || NetworkStatus == 2) && (!Task.WaitsForSdkConfig() || bSdkConfigReady))
        {
            StartTask(Waiting, Node, Destination, Kind, Authorization);
            return;
        }
    }
}

void FTaskManager::StartTask(FTaskList& Waiting, FTaskList::FNode* Node, FTaskList& Destination, EKind Kind,
                             const FWideString& Authorization)
{
    const TSharedPointer<FSdkTask> Task = Node->Pointer;
    // Filed in its destination before it runs, so a task whose node cannot be had keeps waiting instead of being
    // lost; the waiting node goes before Execute, which may file tasks into the waiting list's map and move it.
    if (!Destination.TryAddTail(Task))
    {
        TAV_LOG(LogTAV, Error, u"FTaskManager: no memory to start task %s; it keeps waiting", *Task->GetName());
        return;
    }
    Waiting.RemoveNode(Node);

    Task->SetStartTime(FPlatformClockSeam::Seconds());
    const TAV_EResult Result = Task->Execute();
    FSdkHttpTask* HttpTask = dynamic_cast<FSdkHttpTask*>(Task.Get());
    if (Result != TAV_Success)
    {
        // An HTTP task ends through Fail with the code, whatever its kind; a plain task is canceled.
        if (HttpTask)
            HttpTask->Fail(Result);
        else if (!Task->IsComplete())
            Task->Cancel();
        return;
    }
    if (Kind != EKind::None && HttpTask)
    {
        if (Kind == EKind::Connect)
            Task->SetSentForProductUser(ServingProductUser);
        HttpTask->SendRequest(Authorization);
    }
}

void FTaskManager::CancelAll(FTaskList& Waiting, FTaskList& Destination)
{
    FTaskList::FNode* Node = Waiting.GetHead();
    while (Node)
    {
        FTaskList::FNode* Next = Node->Next;
        Node->Pointer->Cancel();
        if (Destination.TryAddTail(Node->Pointer))
            Waiting.RemoveNode(Node);
        else
        {
            TAV_LOG(LogTAV, Error, u"FTaskManager: no memory to move canceled task %s; it completes later",
                    *Node->Pointer->GetName());
        }
        Node = Next;
    }
}

FTaskList* FTaskManager::IdleGroupList(FInternedName Group)
{
    FTaskList& Active = ActiveSerialTasks.FindOrInsert(Group);
    if (!Active.IsEmpty())
        return nullptr;
    WaitingMaps |= StartedSerial;
    return &Active;
}

template <typename GetMapType, typename RuleType>
void FTaskManager::ServeKeyedMap(GetMapType&& GetMap, FTaskList* GroupDestination, EKind Kind, bool bSdkConfigReady,
                                 RuleType&& Rule)
{
    using MapType = std::remove_pointer_t<decltype(GetMap())>;
    using KeyType = typename MapType::KeyType;
    TInlineArray<KeyType, 8> Keys;
    if (MapType* Map = GetMap())
        CollectBusyKeys(*Map, Keys);
    for (const KeyType& Key : Keys)
    {
        FWideString Authorization;
        const ECredential Credential = Rule(Key, Authorization);
        MapType* Map = GetMap();
        if (FTaskList* List = Map ? Map->Find(Key) : nullptr)
        {
            if constexpr (std::is_same_v<KeyType, TAV_ProductUserId>)
                ServingProductUser = Key;
            ServeList(*List, GroupDestination ? *GroupDestination : ActiveTasks, Kind, Credential, Authorization,
                      bSdkConfigReady);
            ServingProductUser = nullptr;
        }
    }
}

void FTaskManager::TickUnauthenticatedTasks()
{
    // A step with nothing waiting starts nothing: it skips the platform's components.
    if (UnauthenticatedTasks.IsEmpty() && !MayHaveWaiting(WaitingSerialUnauthenticated, SerialUnauthenticatedTasks))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bReady = IsSdkConfigReady(*Pinned);
    const FWideString None;
    ServeList(UnauthenticatedTasks, ActiveTasks, EKind::None, ECredential::Start, None, bReady);

    TInlineArray<FInternedName, 4> Groups;
    CollectBusyKeys(SerialUnauthenticatedTasks, Groups);
    for (const FInternedName& Group : Groups)
    {
        if (FTaskList* Destination = IdleGroupList(Group))
        {
            if (FTaskList* Waiting = SerialUnauthenticatedTasks.Find(Group))
                ServeList(*Waiting, *Destination, EKind::None, ECredential::Start, None, bReady);
        }
    }
}

void FTaskManager::TickBasicAuthTasks()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickBasicAuthTasks");
    if (!MayHaveWaiting(WaitingBasic, BasicAuthTasks) && !MayHaveWaiting(WaitingSerialBasic, SerialBasicAuthTasks))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bReady = IsSdkConfigReady(*Pinned);
    const auto Rule = [](const FWideString& Key, FWideString& OutAuthorization)
    {
        OutAuthorization = Key;
        return ECredential::Start;
    };
    ServeKeyedMap([this] { return &BasicAuthTasks; }, nullptr, EKind::Basic, bReady, Rule);

    TInlineArray<FInternedName, 4> Groups;
    CollectGroupKeys(SerialBasicAuthTasks, Groups);
    for (const FInternedName& Group : Groups)
    {
        const TSharedPointer<FBasicAuthMap>* Inner = SerialBasicAuthTasks.Find(Group);
        if (Inner && *Inner && AnyBusy(**Inner))
        {
            if (FTaskList* Destination = IdleGroupList(Group))
                ServeKeyedMap([Map = *Inner] { return Map.Get(); }, Destination, EKind::Basic, bReady, Rule);
        }
    }
}

FTaskManager::ECredential FTaskManager::UserCredential(FVaveRazidPlatform& Pinned, TAV_VellAccountId Key,
                                                       FWideString& OutAuthorization) const
{
    const TSharedPointer<FAccountLoginState> Login = FindAccountLoginState(Pinned);
    FWideString AccessToken;
    switch (Login ? Login->GetAccountAccessToken(FVellAccountId{Key}, AccessToken)
                  : FAccountLoginState::ETokenUse::Cancel)
    {
    case FAccountLoginState::ETokenUse::Use:
        OutAuthorization = BuildBearerAuthorization(AccessToken);
        return ECredential::Start;
    case FAccountLoginState::ETokenUse::Cancel:
        return ECredential::CancelAll;
    default:
        return ECredential::Wait;
    }
}

void FTaskManager::TickUserAuthTasks()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickUserAuthTasks");
    if (!MayHaveWaiting(WaitingUser, UserAuthTasks) && !MayHaveWaiting(WaitingSerialUser, SerialUserAuthTasks))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bReady = IsSdkConfigReady(*Pinned);
    const auto Rule = [this, &Pinned](TAV_VellAccountId Key, FWideString& OutAuthorization)
    { return UserCredential(*Pinned, Key, OutAuthorization); };
    ServeKeyedMap([this] { return &UserAuthTasks; }, nullptr, EKind::User, bReady, Rule);

    TInlineArray<FInternedName, 4> Groups;
    CollectGroupKeys(SerialUserAuthTasks, Groups);
    for (const FInternedName& Group : Groups)
    {
        const TSharedPointer<FUserAuthMap>* Inner = SerialUserAuthTasks.Find(Group);
        if (Inner && *Inner && AnyBusy(**Inner))
        {
            if (FTaskList* Destination = IdleGroupList(Group))
                ServeKeyedMap([Map = *Inner] { return Map.Get(); }, Destination, EKind::User, bReady, Rule);
        }
    }
}

FTaskManager::ECredential FTaskManager::ClientCredential(FVaveRazidPlatform& Pinned,
                                                         FWideString& OutAuthorization) const
{
    const TSharedPointer<FProductUserLoginState> Connect = FindProductUserLoginState(Pinned);
    FWideString AccessToken;
    if (!Connect || !Connect->GetClientAccessToken(AccessToken))
        return ECredential::Wait;
    OutAuthorization = BuildBearerAuthorization(AccessToken);
    return ECredential::Start;
}

void FTaskManager::TickConnectClientAuthTasks()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickConnectClientAuthTasks");
    if (ClientAuthTasks.IsEmpty() && !MayHaveWaiting(WaitingSerialClient, SerialClientAuthTasks))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bReady = IsSdkConfigReady(*Pinned);
    FWideString Authorization;
    const ECredential Credential = ClientCredential(*Pinned, Authorization);
    ServeList(ClientAuthTasks, ActiveTasks, EKind::Client, Credential, Authorization, bReady);

    TInlineArray<FInternedName, 4> Groups;
    CollectBusyKeys(SerialClientAuthTasks, Groups);
    for (const FInternedName& Group : Groups)
    {
        if (FTaskList* Destination = IdleGroupList(Group))
        {
            if (FTaskList* Waiting = SerialClientAuthTasks.Find(Group))
                ServeList(*Waiting, *Destination, EKind::Client, Credential, Authorization, bReady);
        }
    }
}

FTaskManager::ECredential FTaskManager::ConnectCredential(FVaveRazidPlatform& Pinned, TAV_ProductUserId Key,
                                                          FWideString& OutAuthorization) const
{
    const TSharedPointer<FProductUserLoginState> Connect = FindProductUserLoginState(Pinned);
    FWideString AccessToken;
    if (!Connect || !Connect->GetProductUserAccessToken(FProductUserId{Key}, AccessToken))
        return ECredential::CancelAll;
    OutAuthorization = BuildBearerAuthorization(AccessToken);
    return ECredential::Start;
}

void FTaskManager::TickConnectAuthTasks()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickConnectAuthTasks");
    if (!MayHaveWaiting(WaitingConnect, ConnectAuthTasks) &&
        !MayHaveWaiting(WaitingSerialConnect, SerialConnectAuthTasks))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bReady = IsSdkConfigReady(*Pinned);
    const auto Rule = [this, &Pinned](TAV_ProductUserId Key, FWideString& OutAuthorization)
    { return ConnectCredential(*Pinned, Key, OutAuthorization); };
    ServeKeyedMap([this] { return &ConnectAuthTasks; }, nullptr, EKind::Connect, bReady, Rule);

    TInlineArray<FInternedName, 4> Groups;
    CollectGroupKeys(SerialConnectAuthTasks, Groups);
    for (const FInternedName& Group : Groups)
    {
        const TSharedPointer<FConnectAuthMap>* Inner = SerialConnectAuthTasks.Find(Group);
        if (Inner && *Inner && AnyBusy(**Inner))
        {
            if (FTaskList* Destination = IdleGroupList(Group))
                ServeKeyedMap([Map = *Inner] { return Map.Get(); }, Destination, EKind::Connect, bReady, Rule);
        }
    }
}

// ---- Started tasks ----------------------------------------------------------------------------------------------

void FTaskManager::TickActiveTasks()
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickActiveTasks");
    const float Delta = PendingDelta;
    TickActiveTasksList(ActiveTasks, Delta);
    TInlineArray<FInternedName, 4> Groups;
    if ((WaitingMaps & StartedSerial) != 0)
    {
        CollectBusyKeys(ActiveSerialTasks, Groups);
        if (Groups.IsEmpty())
            WaitingMaps &= uint16(~StartedSerial);
    }
    for (const FInternedName& Group : Groups)
    {
        if (FTaskList* List = ActiveSerialTasks.Find(Group))
            TickActiveTasksList(*List, Delta);
    }
    PendingDelta = 0.0f;
}

void FTaskManager::TickActiveTasksList(FTaskList& List, float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FTaskManager::TickActiveTasksList");
    FTaskList::FNode* Node = List.GetHead();
    while (Node)
    {
        FTaskList::FNode* Next = Node->Next;
        // Held for the length of its turn: its own calls may drop other references to it.
        const TSharedPointer<FSdkTask> Task = Node->Pointer;
        if (!Task->IsComplete())
            Task->Tick(DeltaSeconds);
        if (Task->IsComplete())
        {
            if (Task->GetSentForProductUser())
                CheckProductUserAuthAnswer(*Task);
            Task->FireCompletion();
            List.RemoveNode(Node);
        }
        Node = Next;
    }
}

void FTaskManager::CheckProductUserAuthAnswer(FSdkTask& Task)
{
    const TAV_EResult Code = Task.GetResultCode();
    if (Task.GetState() != ESdkTaskState::Failed)
        return;
    const FSdkHttpTask* HttpTask = dynamic_cast<const FSdkHttpTask*>(&Task);
    const FHttpRequestPtr Request = HttpTask ? HttpTask->GetHttpRequest() : nullptr;
    const FHttpResponsePtr Response = Request ? Request->GetResponse() : nullptr;
    const bool bUnauthorized = Response && Response->GetResponseCode() == 401;
    if (!bUnauthorized && Code != TAV_Auth_InvalidToken && Code != TAV_Connect_AuthExpired)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TSharedPointer<FProductUserLoginState> Login = Pinned ? FindProductUserLoginState(*Pinned) : nullptr)
        Login->OnProductUserAuthRefused(
            FProductUserId{static_cast<TAV_ProductUserId>(const_cast<void*>(Task.GetSentForProductUser()))});
    if (Code == TAV_UnrecognizedResponse || Code == TAV_UnexpectedError)
        Task.ReplaceFailureCode(TAV_InvalidAuth);
}

// ---- The callback queue -----------------------------------------------------------------------------------------

void FTaskManager::EnqueueCallback(TCallable<void()>&& Callable)
{
    bool bQueued;
    {
        std::lock_guard Guard(PostLock);
        const int32 Index = ProducerQueueIndex.load(std::memory_order_relaxed);
        bQueued = CallbackQueues[Index].Enqueue(std::move(Callable));
        bPostedSinceIdle.store(true, std::memory_order_seq_cst);
    }
    if (!bQueued)
    {
        TAV_LOG(LogTAV, Error, u"FTaskManager: no memory for a callback queue node; the callback is dropped");
        Callable.Reset();
    }
}

bool FTaskManager::DrainCallbackQueue()
{
    // Cleared before the queues are read: a post whose flag came earlier has its push seen below, a later one sets
    // the flag again.
    if (!bPostedSinceIdle.load(std::memory_order_seq_cst))
        return true;
    bPostedSinceIdle.store(false, std::memory_order_seq_cst);
    int32 Index = 1 - ProducerQueueIndex.load(std::memory_order_relaxed);
    // Both empty: a swap would change nothing, so an idle frame takes no lock. A post racing this check is drained
    // on the next frame, as one racing the swap would be.
    if (CallbackQueues[Index].IsIdle() && CallbackQueues[1 - Index].IsIdle())
        return true;
    // Work was found: the next drain looks at both queues again, whatever this one leaves.
    bPostedSinceIdle.store(true, std::memory_order_seq_cst);
    // Swap only when the other queue is used up; posts take the same lock, so after the swap none is still on its
    // way into the queue drained here.
    if (CallbackQueues[Index].IsIdle())
    {
        std::lock_guard Guard(PostLock);
        Index = ProducerQueueIndex.exchange(Index, std::memory_order_seq_cst);
    }
    FCallbackQueue& Queue = CallbackQueues[Index];
    const bool bBudgeted = HasTickBudget();
    TCallable<void()> Work;
    while (Queue.Dequeue(Work))
    {
        if (Work.IsBound())
            Work();
        Work.Reset();
        if (bBudgeted && FPlatformClockSeam::Seconds() - TickStartTime >= TickBudget)
            return false;
    }
    return true;
}
