/// \file The anti-cheat server component: its life, the notification registries, the session and its tasks, and
/// the delivery of packets, actions and authentication steps to the game.
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatNotify.h"

namespace Vell::Tarnwick
{
namespace
{
// Adapts the platform's seconds clock to the FAntiCheatClock interface, which counts in whole
// nanoseconds. AddClient hands it to each connection it makes.
class FPlatformSecondsClock final : public FAntiCheatClock
{
public:
    int64 NowNanoseconds() const override
    {
        // The product is taken in double before the cast, so the fraction of a second survives:
        // 2.5 s becomes 2,500,000,000. Casting first would leave whole seconds only.
        return int64(FPlatformClockSeam::Seconds() * double(AntiCheatNanosecondsPerSecond));
    }
};
} // namespace

const FAntiCheatClock& PlatformAntiCheatClock()
{
    // Connections are constructed with this clock, so it must outlive them. TNeverDestroyed skips
    // its destructor at exit, which removes any dependence on the order in which statics are torn
    // down.
    static const TNeverDestroyed<FPlatformSecondsClock> Clock;
    return Clock.Get();
}

// The ticker sits behind its own shared pointer so that EndSession can swap in a fresh one and
// drop all the session's tasks at once, even while the old ticker is in the middle of a round.
struct FAntiCheatServer::FSessionTicker
{
    TAV_SDK_HEAP_OBJECT
    FDelegateTicker Ticker;
};

// GameplayData is built from Kessrow, so the session calls made through one and the log calls made
// through the other reach the same store. Members are initialised in the order of their
// declaration, so Kessrow has to be declared ahead of GameplayData.
FAntiCheatServer::FAntiCheatServer()
    : FHttpCompomentCommon(u"AntiCheat"), SessionTicker(MakeShared<FSessionTicker>()),
      BackoffEnd(FPlatformClockSeam::Seconds()), Kessrow(MakeShared<FKessrow>()), GameplayData(Kessrow),
      Pending(FPlatformClockSeam::Seconds())
{
    // These settings are handed out by GetHttpSettings for the two operations that must not be
    // repeated by the HTTP layer.
    NoRetrySettings.RetryLimit = 0u;
}

FAntiCheatServer::~FAntiCheatServer() = default;

double FAntiCheatServer::Now() const
{
    return FPlatformClockSeam::Seconds();
}

bool FAntiCheatServer::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    // The thread that runs Init becomes the API thread. CheckThread later compares callers against
    // this id, so Init has to run on the thread the game will use for its calls.
    ApiThread = FPlatformThreading::GetCurrentThreadId();
    Kessrow->Init(InPlatform);
    return true;
}

void FAntiCheatServer::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::Shutdown");
    Kessrow->Shutdown();
}

// Drives everything periodic: first the session's tasks, then the gameplay data store. Data that a
// task or a game callback logs during the first step is therefore already in the store when that
// store ticks.
void FAntiCheatServer::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::Tick");
    // Held for the tick: EndSession inside a task replaces the ticker, and this one dies after its round.
    const TSharedPointer<FSessionTicker> Held = SessionTicker;
    if (Held)
        Held->Ticker.Tick(DeltaSeconds);
    Kessrow->Tick(DeltaSeconds);
}

// Picks the retry policy by operation name, ignoring case. GameStatus is asked again by a session
// task every 30 seconds anyway, and a ClientMessage carries a sequence number taken when it was
// built. Any other name gets the base class's settings.
const FHttpRetrySettings& FAntiCheatServer::GetHttpSettings(const FWideString& OperationName) const
{
    if (OperationName.EqualsIgnoreCase(u"GameStatus") || OperationName.EqualsIgnoreCase(u"ClientMessage"))
        return NoRetrySettings;
    return FHttpCompomentCommon::GetHttpSettings(OperationName);
}

bool FAntiCheatServer::IsApiThread() const
{
    return FPlatformThreading::GetCurrentThreadId() == ApiThread;
}

// Common path of the gameplay data calls: check the options version, pass the options to the
// store, then report the store's result. Options is read at once for its version, so it must not
// be null. Store is a callable taking the FKessrow and the options, which lets one body serve each
// operation.
template <typename OptionsType, typename StoreCall>
TAV_EResult FAntiCheatServer::CallGameplayData(const char16_t* ApiName, const OptionsType* Options, int32 MinVersion,
                                               int32 MaxVersion, bool bFailuresOnly, StoreCall&& Store)
{
    const FAntiCheatCall Call(Platform, ComponentName, ApiName);
    if (!Call.CheckVersion(Options->ApiVersion, MinVersion, MaxVersion))
        return TAV_IncompatibleVersion;
    const TAV_EResult Result = Store(*Kessrow, Options);
    // With bFailuresOnly set, a success returns without being reported, which keeps frequent calls
    // quiet, while a failure is still reported. A refused version returns earlier and does not get
    // this far.
    if (!bFailuresOnly || Result != TAV_Success)
        Call.Result(Result);
    return Result;
}

// Generates one public method per operation, pasting its name into the options type, the API name
// and the store method. The three must keep matching names, or the expansion does not compile.
#define TAV_GAMEPLAY_DATA_CALL(Operation, MinVersion, MaxVersion, bFailuresOnly)                                       \
    TAV_EResult FAntiCheatServer::Operation(const TAV_AntiCheatCommon_##Operation##Options* Options)                   \
    {                                                                                                                  \
        FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::" #Operation);                                         \
        return CallGameplayData(u"TAV_AntiCheatServer_" #Operation, Options, MinVersion, MaxVersion, bFailuresOnly,    \
                                [](FKessrow& Store, const TAV_AntiCheatCommon_##Operation##Options* Given)             \
                                { return Store.Operation(Given); });                                                   \
    }
// The two numbers are the lowest and highest options version accepted: LogPlayerTick takes 1 and
// 2, LogPlayerTakeDamage 1 to 3. A new options version is refused here until the upper number is
// raised. LogEvent and LogPlayerTick pass true, so their successes go unreported.
TAV_GAMEPLAY_DATA_CALL(RegisterEvent, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogEvent, 1, 1, true)
TAV_GAMEPLAY_DATA_CALL(LogGameRoundStart, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogGameRoundEnd, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerSpawn, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerDespawn, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerRevive, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerTick, 1, 2, true)
TAV_GAMEPLAY_DATA_CALL(LogPlayerUseWeapon, 1, 2, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerUseAbility, 1, 1, false)
TAV_GAMEPLAY_DATA_CALL(LogPlayerTakeDamage, 1, 3, false)
#undef TAV_GAMEPLAY_DATA_CALL

bool FAntiCheatServer::CheckThread(const FAntiCheatCall& Call) const
{
    if (IsApiThread())
        return true;
    TAV_LOG(LogTAVAntiCheat, Error,
            u"[AntiCheatServer] %s called from unknown thread. One thread must be used to interact with all TAV "
            u"functions unless otherwise noted.",
            Call.GetApiName());
    Call.Record(EUsageOutcome::InvalidUsage);
    return false;
}

// Guards calls that need a running session. It logs the refusal but records no usage outcome,
// unlike CheckThread.
bool FAntiCheatServer::CheckSession(const FAntiCheatCall& Call) const
{
    if (bSessionActive)
        return true;
    TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] %s: No session is active.", Call.GetApiName());
    return false;
}

// Adds a repeating task tied to the current session. Period is in seconds, and the task keeps
// running for as long as it returns true. Returns the ticker's id for it.
uint64 FAntiCheatServer::AddSessionTask(const char16_t* Name, double Period, TCallable<bool()>&& Task)
{
    // Copied into the callable now and compared on each run. A task added in generation 3 stops by
    // itself once EndSession has moved the counter to 4.
    const uint32 Generation = SessionGeneration;
    return SessionTicker->Ticker.AddTimedCallable(
        Name, float(Period),
        [Weak = GetWeakSelf(), Generation, Task = std::move(Task)](float) -> bool
        {
            // The pin does two jobs: it ends the task once the server is gone, and it keeps the
            // server alive while Task runs. The tasks added by BeginSession capture a bare this
            // and rely on that.
            const TSharedPointer<FAntiCheatServer> Self = Weak.Pin();
            // A task of an ended session stops, even within the round that ended it.
            return Self && Self->SessionGeneration == Generation && Task();
        });
}

// ---- Notifications --------------------------------------------------------------------------------------------------

template <typename CallbackType>
uint64 FAntiCheatServer::AddNotify(TPlatformListenerList<void(const void*)>& List, int32 ApiVersion,
                                   const char16_t* ApiName, const char16_t* BoundName, void* ClientData,
                                   CallbackType NotificationFn)
{
    // Shared by the three AddNotify methods. BindAntiCheatListener does the checking and binding,
    // and an id of 0 means nothing was bound, so only a non-zero id is recorded as a success.
    const FAntiCheatCall Call(Platform, ComponentName, ApiName);
    const uint64 Id =
        BindAntiCheatListener(Call, List, ApiVersion, u"[AntiCheatServer] ", BoundName, ClientData, NotificationFn);
    if (Id)
        Call.Record(EUsageOutcome::Success);
    return Id;
}

// Shared by the three RemoveNotify methods. Id 0 is what a failed AddNotify returns, so it gets
// its own warning and the list is not searched. Removing the same id twice ends in the second
// warning and changes nothing.
void FAntiCheatServer::RemoveNotify(TPlatformListenerList<void(const void*)>& List, uint64 NotificationId,
                                    const char16_t* RemovedName)
{
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] Attempted to remove a handler with an invalid notification id.");
        return;
    }
    // Remove works on a copy, so the log lines below still print the id the caller gave.
    uint64 Id = NotificationId;
    if (!List.Remove(Id))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] Attempted to remove a handler that was not bound. NotificationId=[%llu]",
                (unsigned long long)NotificationId);
        return;
    }
    TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatServer] %s with NotificationId=[%llu]", RemovedName,
            (unsigned long long)NotificationId);
    // Builds the public name for the usage record, for example
    // TAV_AntiCheatServer_RemoveNotifyMessageToClient.
    FWideString ApiName(u"TAV_AntiCheatServer_");
    ApiName += RemovedName;
    FAntiCheatCall(Platform, ComponentName, *ApiName).Record(EUsageOutcome::Success);
}

uint64
FAntiCheatServer::AddNotifyMessageToClient(const TAV_AntiCheatServer_AddNotifyMessageToClientOptions* Options,
                                           void* ClientData,
                                           TGameFunction<TAV_AntiCheatServer_OnMessageToClientCallback> NotificationFn)
{
    return AddNotify(MessageToClientHandlers, Options->ApiVersion, u"TAV_AntiCheatServer_AddNotifyMessageToClient",
                     u"AddNotifyMessageToClient", ClientData, NotificationFn);
}

void FAntiCheatServer::RemoveNotifyMessageToClient(uint64 NotificationId)
{
    RemoveNotify(MessageToClientHandlers, NotificationId, u"RemoveNotifyMessageToClient");
}

uint64 FAntiCheatServer::AddNotifyClientActionRequired(
    const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions* Options, void* ClientData,
    TGameFunction<TAV_AntiCheatServer_OnClientActionRequiredCallback> NotificationFn)
{
    return AddNotify(ClientActionRequiredHandlers, Options->ApiVersion,
                     u"TAV_AntiCheatServer_AddNotifyClientActionRequired", u"AddNotifyClientActionRequired", ClientData,
                     NotificationFn);
}

void FAntiCheatServer::RemoveNotifyClientActionRequired(uint64 NotificationId)
{
    RemoveNotify(ClientActionRequiredHandlers, NotificationId, u"RemoveNotifyClientActionRequired");
}

uint64 FAntiCheatServer::AddNotifyClientAuthStatusChanged(
    const TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions* Options, void* ClientData,
    TGameFunction<TAV_AntiCheatServer_OnClientAuthStatusChangedCallback> NotificationFn)
{
    return AddNotify(ClientAuthStatusChangedHandlers, Options->ApiVersion,
                     u"TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged", u"AddNotifyClientAuthStatusChanged",
                     ClientData, NotificationFn);
}

void FAntiCheatServer::RemoveNotifyClientAuthStatusChanged(uint64 NotificationId)
{
    RemoveNotify(ClientAuthStatusChangedHandlers, NotificationId, u"RemoveNotifyClientAuthStatusChanged");
}

// ---- Session ------------------------------------------------------------------------------------------------------

TAV_EResult FAntiCheatServer::BeginSession(const TAV_AntiCheatServer_BeginSessionOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::BeginSession");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_BeginSession");
    if (!Call.CheckVersion(Options->ApiVersion, 3, 3))
        return TAV_IncompatibleVersion;
    // The two handlers required here are the only way packets and actions reach the game. Without
    // them OnMessageToClient and DispatchClientEvents would have nobody to deliver to. The
    // authentication status handler is optional and is not checked.
    if (MessageToClientHandlers.Num() == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatServer] %s: No handler has been bound with AddNotifyMessageToClient", Call.GetApiName());
        return Call.Refuse(TAV_NotConfigured);
    }
    if (ClientActionRequiredHandlers.Num() == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatServer] %s: No handler has been bound with AddNotifyClientActionRequired",
                Call.GetApiName());
        return Call.Refuse(TAV_NotConfigured);
    }
    if (!CheckThread(Call))
        return TAV_InvalidState;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId User{Options->LocalUserId};
    // A platform in server mode has no local user, so one must not be given. Otherwise a logged-in
    // user is required. If the platform is already gone, the call takes the second branch, finds
    // no login state and ends as TAV_InvalidUser.
    if (Pinned && Pinned->IsServer())
    {
        if (Options->LocalUserId)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"Invalid parameter TAV_AntiCheatServer_BeginSessionOptions.LocalUserId reason: must be null when "
                    u"the TAV SDK platform has been created in server mode");
            return Call.Refuse(TAV_InvalidParameters);
        }
    }
    else
    {
        // Starts as the failure for a null or unregistered id, so the lookups below only have to
        // overwrite it. Text stays empty in that case and the log shows no user.
        TAV_EResult Check = TAV_InvalidUser;
        FWideString Text;
        if (User.IsValid() && FAccountIdRegistry::GetProductUserIdText(User.Handle, Text))
        {
            const TSharedPointer<FProductUserLoginState> Logins =
                Pinned ? FindProductUserLoginState(*Pinned) : TSharedPointer<FProductUserLoginState>();
            const int32 Status = Logins ? Logins->GetProductUserLoginStatus(User) : 0;
            // Status 2 is the only one that passes. Status 0 gives TAV_InvalidUser and anything
            // else, such as 1, gives TAV_InvalidAuth.
            Check = Status == 2 ? TAV_Success : Status == 0 ? TAV_InvalidUser : TAV_InvalidAuth;
        }
        if (Check != TAV_Success)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatServer] TAV_AntiCheatServer_BeginSession called with an unauthenticated LocalUserId. "
                    u"This parameter is required unless the TAV SDK platform has been created in server mode. "
                    u"UserId: %s Result: %s.",
                    *Text, *ResultCodeToWideString(Check));
            // The check's own result: 3 for an unknown user, 4 for one not logged in.
            return Call.Refuse(Check);
        }
    }
    // Both ends are allowed: 10 and 120 pass, 9 and 121 are refused.
    if (Options->RegisterTimeoutSeconds < 10 || Options->RegisterTimeoutSeconds > 120)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter range TAV_AntiCheatServer_BeginSessionOptions.RegisterTimeoutSeconds (%d), "
                u"expected (%d) to (%d) ",
                int32(Options->RegisterTimeoutSeconds), 10, 120);
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (bSessionActive)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] %s: A session is already active.", Call.GetApiName());
        return TAV_AlreadyConfigured;
    }
    bSessionActive = true;
    // Has to come before the AddSessionTask calls below, since each of them captures the
    // generation as it is at that moment.
    ++SessionGeneration;
    LocalUserId = User;
    RegisterTimeoutSeconds = Options->RegisterTimeoutSeconds;
    ServerName = WideFromUtf8(Options->ServerName);
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatServer] [BeginSession-%03i] ServerName: '%s' RegisterTimeout: %u bEnableGameplayData: %i",
            Options->ApiVersion, *ServerName, Options->RegisterTimeoutSeconds, int32(Options->bEnableGameplayData));
    // Resets the backoff to the present, so that a value left by an earlier session does not carry
    // over into this one. The status is then asked for at once, because the timed query first
    // comes round after its 30 second period.
    BackoffEnd = Now();
    QueryServiceStatus();
    // Periods are in seconds. They set the delivery delay: a packet waits up to about 0.2 s for
    // OnMessageToClient, and an action or status change up to about 1 s for DispatchClientEvents,
    // plus the time to the next Tick.
    AddSessionTask(u"ReportActiveSession", 60.0, [this]() { return ReportActiveSession(); });
    AddSessionTask(u"OnMessageToClient", 0.2, [this]() { return OnMessageToClient(); });
    AddSessionTask(u"DispatchClientEvents", 1.0, [this]() { return DispatchClientEvents(); });
    AddSessionTask(u"QueryServiceStatus", 30.0, [this]() { return QueryServiceStatus(); });
    AddSessionTask(u"ProcessPendingClientMessagesTask", 0.01, [this]() { return ProcessPendingClientMessagesTask(); });
    // The store's session starts in either case; the first argument is 2 with gameplay data
    // enabled and 1 without. A null server name is passed on as an empty string.
    GameplayData->BeginSession(Options->bEnableGameplayData ? 2 : 1, Options->ServerName ? Options->ServerName : "");
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// Undoes BeginSession. The notification handlers stay bound, so the next BeginSession can pass its
// handler checks without new registrations, and local bans are kept as well.
TAV_EResult FAntiCheatServer::EndSession(const TAV_AntiCheatServer_EndSessionOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatServer::EndSession");
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatServer_EndSession");
    // Refuses before anything is torn down, so a failed call changes no state.
    if (const TAV_EResult Opened = OpenClientCall(Call, Options->ApiVersion, nullptr, nullptr); Opened != TAV_Success)
        return Opened;
    TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatServer] [EndSession-%03i]", Options->ApiVersion);
    GameplayData->EndSession();
    LocalUserId = FProductUserId();
    ServerName.Empty();
    // Both steps are needed. The new counter value stops old tasks that are still due in a round
    // now running, and the new ticker drops them for good. Tick holds its own pointer to the old
    // ticker, so this is allowed from inside a task.
    ++SessionGeneration;
    SessionTicker = MakeShared<FSessionTicker>();
    {
        // Drops the table's references only. A client held by a snapshot or a caller lives on
        // until that pointer goes. The queues need no clearing here, since DispatchClientEvents
        // skips entries whose client is no longer in the table.
        std::lock_guard Lock(ClientTableLock);
        Clients.clear();
    }
    Pending.Clear();
    bSessionActive = false;
    Call.Record(EUsageOutcome::Success);
    return TAV_Success;
}

// ---- Session tasks ------------------------------------------------------------------------------------------------

bool FAntiCheatServer::OnMessageToClient()
{
    // Works on a copy of the table so that ClientTableLock is not held while game handlers run. A
    // handler may then add or remove clients, and the shared pointers keep a removed client valid
    // to the end of the loop.
    TArray<TSharedPointer<FClientConnection>> Snapshot;
    SnapshotClients(Snapshot);
    for (const TSharedPointer<FClientConnection>& Client : Snapshot)
    {
        if (Client->ClientType != 0)
            continue;
        FReliableMessageChannel& Channel = Client->GetChannel();
        while (Channel.HasOutput())
        {
            const FReliableChannelPacket Packet = Channel.ReadOutgoingPacket(FClientConnection::PacketBufferSize);
            // Leaves this client for the current round when the channel reports output but yields
            // no packet. Without the break the loop would spin on it.
            if (Packet.Length <= 0)
                break;
            TAV_LOG(LogTAVAntiCheat, VeryVerbose, u"[AntiCheatServer] [OnMessageToClient] ClientHandle: %p Size: %u",
                    Client->Handle, uint32(Packet.Length));
            // The packet has already been read from the channel at this point, so it is dropped
            // and the loop goes on to the next one.
            if (MessageToClientHandlers.Num() == 0)
            {
                TAV_LOG(LogTAVAntiCheat, Error,
                        u"[AntiCheatServer] [OnMessageToClient] No AddNotifyMessageToClient handler registered");
                continue;
            }
            // The channel's packet stays valid only until its next call: the handlers get their own copy.
            TArray<uint8> Bytes;
            Bytes.Append(Packet.Data, Packet.Length);
            const TAV_AntiCheatServer_MessageToClientCallbackInfo Info{nullptr, Client->Handle, Bytes.GetData(),
                                                                       uint32(Bytes.Num())};
            MessageToClientHandlers.Broadcast(static_cast<const void*>(&Info));
        }
    }
    return true;
}

// Passes one action to the game. The text is converted into a local buffer, so the details pointer
// is valid only during the broadcast and a handler that needs it later must copy it. Empty details
// arrive as an empty string, not as null.
void FAntiCheatServer::DeliverAction(void* Handle, int32 Action, int32 Reason, const FWideString& Details)
{
    TArray<char> Utf8;
    Utf8FromWide(Details, Utf8);
    const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo Info{nullptr, Handle, Action, Reason,
                                                                    Utf8.IsEmpty() ? "" : Utf8.GetData()};
    ClientActionRequiredHandlers.Broadcast(static_cast<const void*>(&Info));
}

// Session task that delivers queued actions first and authentication status changes second.
// Handlers run with no lock held by this method.
bool FAntiCheatServer::DispatchClientEvents()
{
    // The queue is moved out before the loop, so a handler that causes a new action adds to the
    // emptied queue instead of the array being walked. That entry goes out in the next round.
    TArray<FActionEntry> Actions = std::move(ActionQueue);
    ActionQueue.Empty();
    for (const FActionEntry& Entry : Actions)
    {
        // The serial guards against a reused handle. An action queued for serial 5 is dropped if
        // the handle now belongs to a connection with serial 6.
        const TSharedPointer<FClientConnection> Client = FindClient(Entry.Handle, Entry.Serial);
        if (!Client)
            continue;
        if (ClientActionRequiredHandlers.Num() == 0)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatServer] [ClientActionRequired] No AddNotifyClientActionRequired handler registered");
            continue;
        }
        // Action 1 is the removal queued by QueueRemoveClientAction, and it is held back while
        // bKicksEnabled is false. Other actions are delivered either way.
        if (Entry.Action != 1 || bKicksEnabled.load())
        {
            TAV_LOG(LogTAVAntiCheat, Log,
                    u"[AntiCheatServer] [ClientActionRequired] Client: %p Action: %i ActionReason: %i Details: %s",
                    Entry.Handle, Entry.Action, Entry.Reason, *Entry.Details);
            DeliverAction(Entry.Handle, Entry.Action, Entry.Reason, Entry.Details);
            continue;
        }
        TAV_LOG(LogTAVAntiCheat, Log,
                u"[AntiCheatServer] [ClientActionRequired] Deferring client action due to service or backend status. "
                u"Client: %p Action: %i ActionReason: %i Details: %s",
                Entry.Handle, Entry.Action, Entry.Reason, *Entry.Details);
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] Kicks are disabled by the backend: Client: %p is reported authenticated until "
                u"they are enabled again",
                Entry.Handle);
        // The action is parked on the client, because its queue entry is gone after this round. A
        // later deferral for the same client would overwrite it.
        Client->DeferredAction = Entry.Action;
        Client->DeferredReason = Entry.Reason;
        Client->DeferredDetails = Entry.Details;
        // Status moves one step at a time, so both calls are needed. From 0 they queue 1 and then
        // 2; from 1 the first does nothing and the second queues 2; from 2 neither queues
        // anything.
        SetClientAuthStatus(*Client, 1);
        SetClientAuthStatus(*Client, 2);
    }
    // Taken only after the action loop, so the status changes queued by a deferral above are sent
    // in this same round.
    TArray<FAuthStatusEntry> Statuses = std::move(AuthStatusQueue);
    AuthStatusQueue.Empty();
    for (const FAuthStatusEntry& Entry : Statuses)
    {
        if (!FindClient(Entry.Handle, Entry.Serial))
            continue;
        TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatServer] [ClientAuthStatusChanged] ClientHandle: %p Status: %i",
                Entry.Handle, Entry.Status);
        const TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo Info{nullptr, Entry.Handle, Entry.Status};
        ClientAuthStatusChangedHandlers.Broadcast(static_cast<const void*>(&Info));
    }
    return true;
}

// Session task that sends the number of registered clients, zero included. The count is read under
// the lock and the event is sent after its release.
bool FAntiCheatServer::ReportActiveSession()
{
    int32 Count = 0;
    {
        std::lock_guard Lock(ClientTableLock);
        Count = int32(Clients.size());
    }
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        SendAntiCheatServerActiveSessionEvent(Pinned, Count);
    return true;
}

// ---- Client table and the state machine's shared steps
// ---------------------------------------------------------------

TSharedPointer<FClientConnection> FAntiCheatServer::AddClient(void* Handle, const FWideString& AccountId,
                                                              const FWideString& Ip, int32 ClientType,
                                                              int32 ClientPlatform, uint32 RegisterTimeout)
{
    // A null handle is refused because the handle is the table's key. The caller gets an empty
    // pointer both here and for a handle already registered, and must check for it.
    if (!Handle)
        return {};
    // Held from the lookup to the insertion, so two threads adding the same handle cannot both
    // succeed.
    std::lock_guard Lock(ClientTableLock);
    if (Clients.count(Handle))
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatServer] ClientHandle %p is already registered", Handle);
        return {};
    }
    TSharedPointer<FClientConnection> Client = MakeShared<FClientConnection>(
        Handle, AccountId, Ip, ClientType, ClientPlatform, RegisterTimeout, PlatformAntiCheatClock());
    if (Client)
        Clients[Handle] = Client;
    return Client;
}

// Looks a client up by handle. A non-zero Serial must also match, while 0 accepts whichever
// connection holds the handle now. The result is a shared pointer, so it stays valid if the client
// is removed afterwards.
TSharedPointer<FClientConnection> FAntiCheatServer::FindClient(void* Handle, int32 Serial) const
{
    std::lock_guard Lock(ClientTableLock);
    const auto Found = Clients.find(Handle);
    if (Found == Clients.end() || (Serial != 0 && Found->second->Serial != Serial))
        return {};
    return Found->second;
}

// Replaces the contents of Out with the clients registered at this moment. Later changes to the
// table do not show in it.
void FAntiCheatServer::SnapshotClients(TArray<TSharedPointer<FClientConnection>>& Out) const
{
    Out.Empty();
    std::lock_guard Lock(ClientTableLock);
    for (const auto& Entry : Clients)
        Out.Add(Entry.second);
}

void FAntiCheatServer::SetClientAuthStatus(FClientConnection& Client, int32 Status)
{
    // The exchange succeeds only from the status just below the new one, so a repeated, skipped or
    // backward step is ignored. For Status 2 the client must be at 1. A success queues exactly one
    // entry, even when two threads try the same step.
    int32 Expected = Status - 1;
    if (Status < 1 || Status > 2 || !Client.AuthStatus.compare_exchange_strong(Expected, Status))
        return;
    AuthStatusQueue.Add(FAuthStatusEntry{Client.Handle, Client.Serial, Status});
}

void FAntiCheatServer::QueueRemoveClientAction(FClientConnection& Client, int32 Reason, const FWideString& Details)
{
    // The first caller wins: exchange returns the old value, so a second request finds true and
    // leaves. The game thus sees one removal per connection, with the first reason given.
    if (Client.bRemovalQueued.exchange(true))
        return;
    // The kick event is sent when the action is queued, so it also counts removals that
    // DispatchClientEvents later defers.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        SendAntiCheatServerKickEvent(Pinned, Reason);
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatServer] Queueing action to remove Client: %p ActionReason: %i Details: %s", Client.Handle,
            Reason, *Details);
    ActionQueue.Add(FActionEntry{Client.Handle, Client.Serial, 1, Reason, Details});
}

// Builds the backend request for one client message and takes over the bytes of Message. Empty
// account id, game session id and cookie are left unset instead of being sent as empty values.
FAntiCheatClientMessage FAntiCheatServer::MakeClientMessageRequest(FClientConnection& Client, TArray<uint8>&& Message)
{
    FAntiCheatClientMessage Request;
    if (!Client.AccountId.IsEmpty())
        Request.ClientId = Client.AccountId;
    // Client type 1 gives 512, type 2 gives 1024, and any other type 0.
    Request.PlayerFlags = Client.ClientType == 1 ? 512 : Client.ClientType == 2 ? 1024 : 0;
    Request.SessionId = Client.BackendSessionId;
    if (!GameSessionId.IsEmpty())
        Request.GameSessionId = GameSessionId;
    // fetch_add returns the value before the increment: with the counter at 7 this request gets 7
    // and the next 8. A number is used up by each request built, whether or not it is sent.
    Request.Sequence = Client.MessageSequence.fetch_add(1);
    if (!Client.BackendCookie.IsEmpty())
        Request.Cookie = Client.BackendCookie;
    Request.Payload = std::move(Message);
    return Request;
}

// Bans an account on this server for 900 seconds, or renews a ban it already has. The bans are
// keyed by account and not by client handle, so they outlast the connection.
void FAntiCheatServer::ApplyLocalTemporaryBan(const FWideString& AccountId)
{
    constexpr double BanSeconds = 900.0;
    std::lock_guard Lock(BanLock);
    const double Expiry = Now() + BanSeconds;
    // A renewal replaces the expiry and does not add to it. Banned at 1000 s, an account is due at
    // 1900; banned again at 1300 s, it is due at 2200, not 2800.
    if (double* Existing = LocalBans.Find(AccountId))
    {
        *Existing = Expiry;
        TAV_LOG(LogTAVAntiCheat, Verbose,
                u"[AntiCheatServer] [ApplyLocalTemporaryBan] AccountId: %s has had their temporary ban extended, ban "
                u"expires in: %f seconds.",
                *AccountId, BanSeconds);
        return;
    }
    LocalBans.Add(AccountId, Expiry);
    TAV_LOG(LogTAVAntiCheat, Verbose,
            u"[AntiCheatServer] [ApplyLocalTemporaryBan] AccountId: %s has been temporarily banned, ban expires in: %f "
            u"seconds.",
            *AccountId, BanSeconds);
}
} // namespace Vell::Tarnwick
