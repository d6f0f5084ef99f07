/// \file The anti-cheat client component: its life and tick, the notification registries, the session, the
/// violation cache and the calls passed on to the protection runtime.
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatNotify.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Stands between the game and the protection runtime: it passes calls down, hands the runtime's
// messages to the game's registered handlers and keeps one session at a time. Init connects the
// runtime, the game then binds its handlers, and BeginSession refuses to start until those its
// mode needs are there. Tick drives the session's timers, the runtime, the peer-to-peer part and
// lastly the violation poll, whose findings wait in a queue for a handler or for PollStatus.
// EndSession swaps the session object for a fresh one, which also discards its timers and
// connection, while handlers and queued violations stay.
constexpr int32 AntiCheatClientPumpPacketLimit = 256;

// The socket layer's own parser decides. Without a layer or an address object the answer is false,
// so even a well-formed address then counts as invalid; RegisterPeer uses the answer just for a
// warning.
bool IsInternetAddressText(const char* Text)
{
    FSocketLayer* Layer = FSocketLayer::Get();
    const FNetAddressPtr Address = Layer ? Layer->CreateAddress() : FNetAddressPtr();
    bool bValid = false;
    if (Address)
        Address->SetIp(*WideFromUtf8(Text), bValid);
    return bValid;
}
} // namespace

// Every session gets a connection of its own, so nothing queued in an ended session reaches the
// next one. The first argument is a number in pointer form, not the address of an object, and must
// not be dereferenced.
FAntiCheatClientSession::FAntiCheatClientSession(const FAntiCheatClock& Clock)
    : Connection(MakeShared<FClientConnection>(reinterpret_cast<void*>(uintptr_t(0x1234)), FWideString(), FWideString(),
                                               0, 0, 120u, Clock))
{
}

// A session object exists from here on, though none is active yet. Tick, BeginSession and the
// runtime callbacks rely on that and use Session without a null check.
FAntiCheatClient::FAntiCheatClient()
    : FHttpCompomentCommon(u"AntiCheat"), NextAllowedSendTime(FPlatformClockSeam::Seconds()),
      Session(MakeShared<FAntiCheatClientSession>(PlatformAntiCheatClock())), P2P(PlatformAntiCheatClock())
{
    // GetHttpSettings hands these settings to the operations that must not be repeated.
    NoRetrySettings.RetryLimit = 0u;
}

FAntiCheatClient::~FAntiCheatClient() = default;

double FAntiCheatClient::Now() const
{
    return FPlatformClockSeam::Seconds();
}

// Returns true only when the runtime connects. The violation poll is set up before that and stays
// registered even when Init returns false.
bool FAntiCheatClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    // Without a platform the peer-to-peer part gets empty texts in place of the ids.
    P2P.SetPlatform(InPlatform, InPlatform ? InPlatform->GetProductId() : FWideString(),
                    InPlatform ? InPlatform->GetDeploymentId() : FWideString());
    // One delegate for both: the ticker alternates the order of its entries, and the poll must come first.
    OwnTicker.AddTimedCallable(u"PollStatusInternal", 0.0f,
                               [this](float)
                               {
                                   // Polling first lets a violation be delivered in the same tick
                                   // when the queue was empty. The delegate captures this without
                                   // holding it, so OwnTicker must not run once the component is
                                   // gone.
                                   PollViolations();
                                   DispatchViolation();
                                   return true;
                               });
    // These arrays own the UTF-8 bytes. FTexts stores bare pointers into them, so they have to
    // live until Runtime.Connect has returned.
    TArray<char> Texts[5];
    if (InPlatform)
    {
        Utf8FromWide(InPlatform->GetProductId(), Texts[0]);
        Utf8FromWide(InPlatform->GetSandboxId(), Texts[1]);
        Utf8FromWide(InPlatform->GetProductName(), Texts[2]);
        Utf8FromWide(InPlatform->GetProductVersion(), Texts[3]);
        Utf8FromWide(InPlatform->GetDeploymentId(), Texts[4]);
    }
    FProtectionRuntime::FTexts Connect;
    // The order has to match the indices of Texts above: 0 is the product id, 1 the sandbox id, up
    // to 4 for the deployment id. Swapping one side alone would send a text under the wrong name.
    const char** Fields[] = {&Connect.ProductId, &Connect.SandboxId, &Connect.ProductName, &Connect.ProductVersion,
                             &Connect.DeploymentId};
    for (int32 Index = 0; Index < 5; ++Index)
    {
        // An empty array leaves the field at its default, so without a platform all five keep
        // theirs.
        if (Texts[Index].Num() > 0)
            *Fields[Index] = Texts[Index].GetData();
    }
    const TAV_EResult Result = Runtime.Connect(Connect);
    if (Result == TAV_Success)
        return true;
    // A game started without the bootstrapper is an ordinary case, so this is logged as
    // information, and not at all on a server platform. Other codes are logged as errors; Init
    // returns false either way.
    if (Result == TAV_AntiCheat_ClientProtectionNotAvailable)
    {
        if (!InPlatform || !InPlatform->IsServer())
            TAV_LOG(LogTAVAntiCheat, Log,
                    u"[AntiCheatClient] Anti-cheat client not available. Verify that the game was started using the "
                    u"anti-cheat bootstrapper if you intend to use it.");
    }
    else
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] Anti-cheat client not available. Result code %i (%s).",
                int32(Result), *ResultCodeToWideString(Result));
    }
    return false;
}

void FAntiCheatClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatClient::Shutdown");
}

// The order matters: the session's timers may feed packets to the runtime before it is pumped, and
// the violation poll in OwnTicker comes last, after the runtime has had its turn.
void FAntiCheatClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatClient::Tick");
    {
        // Held for the tick: a completion or callback inside may end the session and replace it.
        const TSharedPointer<FAntiCheatClientSession> Held = Session;
        FPlatformScope Inner("Vell::Tarnwick::FAntiCheatClientSession::Tick");
        Held->Ticker.Tick(DeltaSeconds);
    }
    Runtime.Pump();
    // Session is read again instead of Held: if a callback above ended the session, the mode of
    // its replacement decides whether the peer-to-peer part still ticks.
    if (Session->Mode == TAV_ACCM_PeerToPeer)
    {
        FPlatformScope Inner("Vell::Tarnwick::FAntiCheatP2PClient::Tick");
        P2P.Tick(DeltaSeconds);
    }
    OwnTicker.Tick(DeltaSeconds);
}

// The names are compared without regard to case, so "gamestatus" also gets the settings without
// retries. Other operations fall back to the common component's settings.
const FHttpRetrySettings& FAntiCheatClient::GetHttpSettings(const FWideString& OperationName) const
{
    if (OperationName.EqualsIgnoreCase(u"GameStatus") || OperationName.EqualsIgnoreCase(u"ClientMessage"))
        return NoRetrySettings;
    return FHttpCompomentCommon::GetHttpSettings(OperationName);
}

// ---- Notifications --------------------------------------------------------------------------------------------------

template <typename CallbackType>
uint64 FAntiCheatClient::AddNotify(TPlatformListenerList<void(const void*)>& List, int32 ApiVersion,
                                   const char16_t* ApiName, const char16_t* BoundName, void* ClientData,
                                   CallbackType NotificationFn)
{
    // The lists store untyped listeners that take a const void pointer, and the typed callback is
    // bound behind that. Nothing checks the type at a broadcast, so whoever broadcasts to a list
    // must pass the info struct its callback type expects.
    return BindAntiCheatListener(FAntiCheatCall(Platform, ComponentName, ApiName), List, ApiVersion,
                                 u"[AntiCheatClient] ", BoundName, ClientData, NotificationFn);
}

// Id 0 and an id the list does not know are logged and change nothing. An id is looked up solely
// in the list given, so it must go back to the Remove method that matches the Add method it came
// from.
void FAntiCheatClient::RemoveNotify(TPlatformListenerList<void(const void*)>& List, uint64 NotificationId,
                                    const char16_t* RemovedName)
{
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] Attempted to remove a handler with an invalid notification id.");
        return;
    }
    // The list gets a copy, so the messages below print the id the game passed, whatever Remove
    // does to its argument.
    uint64 Id = NotificationId;
    if (!List.Remove(Id))
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] Attempted to remove a handler that was not bound. NotificationId=[%llu]",
                (unsigned long long)NotificationId);
        return;
    }
    TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatClient] %s with NotificationId=[%llu]", RemovedName,
            (unsigned long long)NotificationId);
}

// A client-server session cannot begin until a handler is bound here. The list belongs to the
// component and not to the session, so a handler stays bound across EndSession. Options is read
// without a null check.
uint64
FAntiCheatClient::AddNotifyMessageToServer(const TAV_AntiCheatClient_AddNotifyMessageToServerOptions* Options,
                                           void* ClientData,
                                           TGameFunction<TAV_AntiCheatClient_OnMessageToServerCallback> NotificationFn)
{
    return AddNotify(MessageToServerHandlers, Options->ApiVersion, u"TAV_AntiCheatClient_AddNotifyMessageToServer",
                     u"AddNotifyMessageToServer", ClientData, NotificationFn);
}

void FAntiCheatClient::RemoveNotifyMessageToServer(uint64 NotificationId)
{
    RemoveNotify(MessageToServerHandlers, NotificationId, u"RemoveNotifyMessageToServer");
}

// One of the three handlers a peer-to-peer session needs before BeginSession. The list lives in
// the peer-to-peer part, which outlasts single sessions.
uint64
FAntiCheatClient::AddNotifyMessageToPeer(const TAV_AntiCheatClient_AddNotifyMessageToPeerOptions* Options,
                                         void* ClientData,
                                         TGameFunction<TAV_AntiCheatClient_OnMessageToPeerCallback> NotificationFn)
{
    return AddNotify(P2P.MessageToPeerHandlers, Options->ApiVersion, u"TAV_AntiCheatClient_AddNotifyMessageToPeer",
                     u"AddNotifyMessageToPeer", ClientData, NotificationFn);
}

void FAntiCheatClient::RemoveNotifyMessageToPeer(uint64 NotificationId)
{
    RemoveNotify(P2P.MessageToPeerHandlers, NotificationId, u"RemoveNotifyMessageToPeer");
}

// The second handler required for a peer-to-peer session; BeginSession checks for it after the
// message handler.
uint64 FAntiCheatClient::AddNotifyPeerActionRequired(
    const TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions* Options, void* ClientData,
    TGameFunction<TAV_AntiCheatClient_OnPeerActionRequiredCallback> NotificationFn)
{
    return AddNotify(P2P.PeerActionRequiredHandlers, Options->ApiVersion,
                     u"TAV_AntiCheatClient_AddNotifyPeerActionRequired", u"AddNotifyPeerActionRequired", ClientData,
                     NotificationFn);
}

void FAntiCheatClient::RemoveNotifyPeerActionRequired(uint64 NotificationId)
{
    RemoveNotify(P2P.PeerActionRequiredHandlers, NotificationId, u"RemoveNotifyPeerActionRequired");
}

// The third handler required for a peer-to-peer session, and the last one BeginSession looks for.
uint64 FAntiCheatClient::AddNotifyPeerAuthStatusChanged(
    const TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions* Options, void* ClientData,
    TGameFunction<TAV_AntiCheatClient_OnPeerAuthStatusChangedCallback> NotificationFn)
{
    return AddNotify(P2P.PeerAuthStatusChangedHandlers, Options->ApiVersion,
                     u"TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged", u"AddNotifyPeerAuthStatusChanged",
                     ClientData, NotificationFn);
}

void FAntiCheatClient::RemoveNotifyPeerAuthStatusChanged(uint64 NotificationId)
{
    RemoveNotify(P2P.PeerAuthStatusChangedHandlers, NotificationId, u"RemoveNotifyPeerAuthStatusChanged");
}

// Binding a handler switches violations from polling to callbacks: DispatchViolation starts to
// deliver, and PollStatus refuses with TAV_InvalidRequest. Violations queued earlier are not lost;
// they go to the handler one per dispatch.
uint64 FAntiCheatClient::AddNotifyClientIntegrityViolated(
    const TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions* Options, void* ClientData,
    TGameFunction<TAV_AntiCheatClient_OnClientIntegrityViolatedCallback> NotificationFn)
{
    return AddNotify(ClientIntegrityViolatedHandlers, Options->ApiVersion,
                     u"TAV_AntiCheatClient_AddNotifyClientIntegrityViolated",
                     u"TAV_AntiCheatClient_AddNotifyClientIntegrityViolated", ClientData, NotificationFn);
}

// Once the last handler is gone, PollStatus works again and returns whatever is still queued.
void FAntiCheatClient::RemoveNotifyClientIntegrityViolated(uint64 NotificationId)
{
    RemoveNotify(ClientIntegrityViolatedHandlers, NotificationId, u"RemoveNotifyClientIntegrityViolated");
}

// ---- Runtime callbacks ----------------------------------------------------------------------------------------------

void FAntiCheatClient::OnRuntimeMessageToServer(const FProtectionCallbackData* Data)
{
    // The runtime knows the component just as the ClientData pointer that BeginSession gave it, so
    // a call without it has nowhere to go.
    if (!Data || !Data->ClientData)
        return;
    auto* Self = static_cast<FAntiCheatClient*>(Data->ClientData);
    // One Info serves every handler, so its first field cannot carry a single handler's client
    // data and is null. The struct lives on the stack and the message belongs to the runtime: a
    // handler that needs either later has to copy it.
    const TAV_AntiCheatClient_MessageToServerCallbackInfo Info{nullptr, Data->MessageData, Data->MessageLength};
    Self->MessageToServerHandlers.Broadcast(static_cast<const void*>(&Info));
}

void FAntiCheatClient::OnRuntimePeerToken(const FProtectionCallbackData* Data)
{
    // An empty token is dropped, so it cannot replace one that was set before.
    if (!Data || !Data->ClientData || !Data->MessageData || Data->MessageLength == 0)
        return;
    auto* Self = static_cast<FAntiCheatClient*>(Data->ClientData);
    // The token matters to peers alone; in client-server mode it is ignored.
    if (Self->Session->Mode == TAV_ACCM_PeerToPeer)
        Self->P2P.SetLocalToken(Data->MessageData, int32(Data->MessageLength));
}

// ---- Violations -----------------------------------------------------------------------------------------------------

void FAntiCheatClient::PollViolations()
{
    // Takes at most one violation from the runtime per call. Results other than success add
    // nothing to the queue, and those other than TAV_LimitExceeded pass without a log line.
    const FProtectionPollStatusOptions Options;
    FCachedViolation Violation;
    const TAV_EResult Result = Runtime.PollStatus(&Options, &Violation.Type, Violation.Message);
    if (Result == TAV_Success)
    {
        // The runtime writes a NUL-terminated text; a runtime that filled the buffer is cut at its end.
        Violation.Message[ViolationBufferSize - 1] = '\0';
        // The length counts the terminating NUL, so "abc" has length 4. PollStatus compares the
        // game's buffer with this number and copies exactly as many bytes.
        Violation.Length = uint32(std::strlen(Violation.Message)) + 1;
        Violations.push_back(Violation);
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] [PollStatusInternal] Client Violation with Type: %i Message: %s, len: %i",
                int32(Violation.Type), *WideFromUtf8(Violation.Message), int32(Violation.Length));
    }
    else if (Result == TAV_LimitExceeded)
    {
        // The text did not fit the buffer of ViolationBufferSize bytes; nothing is cached for it.
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] The message provided by the client-side exceeded our capacity.");
    }
}

// Delivers one violation per call, oldest first. Without a handler the queue is left alone for
// PollStatus.
void FAntiCheatClient::DispatchViolation()
{
    if (ClientIntegrityViolatedHandlers.Num() == 0 || Violations.empty())
        return;
    // The entry is copied and removed before the broadcast. A handler that calls back into the
    // component then finds a settled queue, and Info.Message points into this local copy, which
    // lasts until every handler has returned.
    const FCachedViolation Violation = Violations.front();
    Violations.pop_front();
    TAV_LOG(LogTAVAntiCheat, Warning,
            u"[AntiCheatClient] Calling the ClientIntegrityViolated callback with violation information.");
    const TAV_AntiCheatClient_ClientIntegrityViolatedCallbackInfo Info{nullptr, int32(Violation.Type),
                                                                       Violation.Message};
    ClientIntegrityViolatedHandlers.Broadcast(static_cast<const void*>(&Info));
}

TAV_EResult FAntiCheatClient::PollStatus(const TAV_AntiCheatClient_PollStatusOptions* Options,
                                         TAV_EAntiCheatClientViolationType* OutViolationType, char* OutMessage)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_PollStatus");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Violations have one consumer at a time: with a handler bound, polling as well would take
    // entries away from the callback.
    if (ClientIntegrityViolatedHandlers.Num() > 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] PollStatus: Called with NotifyClientIntegrityViolated present, the callback "
                u"replaces this function");
        return Call.Refuse(TAV_InvalidRequest);
    }
    if (Violations.empty())
        return TAV_NotFound;
    // A reference into the queue, so the copying below has to be finished before pop_front
    // destroys the entry. For a message "abc" an OutMessageLength of 3 is refused and 4 is enough.
    const FCachedViolation& Violation = Violations.front();
    TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatClient] PollStatus: Cached Violation with Type: %i Message: %s",
            int32(Violation.Type), *WideFromUtf8(Violation.Message));
    // Too small a buffer keeps the violation for a call with room.
    if (Options->OutMessageLength < Violation.Length)
        return Call.Refuse(TAV_LimitExceeded, EUsageOutcome::Failure);
    *OutViolationType = int32(Violation.Type);
    std::memcpy(OutMessage, Violation.Message, Violation.Length);
    Violations.pop_front();
    return TAV_Success;
}

// ---- Session --------------------------------------------------------------------------------------------------------

TAV_EResult FAntiCheatClient::BeginSession(const TAV_AntiCheatClient_BeginSessionOptions* Options)
{
    FPlatformScope Scope("Vell::Tarnwick::FAntiCheatClient::BeginSession");
    // The checks run from cheap to costly: version, handlers, no active session, a logged-in user,
    // and finally the runtime. The component's session fields are not touched until the runtime
    // has accepted, so a refused call leaves them as they were.
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_BeginSession");
    if (!Call.CheckVersion(Options->ApiVersion, 3, 3))
        return TAV_IncompatibleVersion;
    if (Options->Mode == TAV_ACCM_ClientServer)
    {
        // The runtime may want to send as soon as the session begins, and without a handler those
        // messages would have no receiver.
        if (MessageToServerHandlers.Num() == 0)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatClient] TAV_AntiCheatClient_BeginSession: No handler has been bound with "
                    u"AddNotifyMessageToServer.");
            return Call.Refuse(TAV_NotConfigured);
        }
    }
    else if (Options->Mode == TAV_ACCM_PeerToPeer)
    {
        // Names the first missing handler in this order; a game lacking all three learns of them
        // one call at a time.
        const char16_t* Missing = P2P.MessageToPeerHandlers.Num() == 0           ? u"AddNotifyMessageToPeer"
                                  : P2P.PeerActionRequiredHandlers.Num() == 0    ? u"AddNotifyPeerActionRequired"
                                  : P2P.PeerAuthStatusChangedHandlers.Num() == 0 ? u"AddNotifiyPeerAuthStatusChanged"
                                                                                 : nullptr;
        if (Missing)
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatClient] TAV_AntiCheatClient_BeginSession: No handler has been bound with %s.", Missing);
            return Call.Refuse(TAV_NotConfigured);
        }
    }
    else
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter TAV_AntiCheatClient_BeginSessionOptions.Mode reason: must not be TAV_ACCM_Invalid");
        return Call.Refuse(TAV_InvalidParameters);
    }
    // A second call does not restart the session; the game has to call EndSession first.
    if (Session->State != FAntiCheatClientSession::None)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] TAV_AntiCheatClient_BeginSession: A session is already active.");
        return Call.Refuse(TAV_AlreadyConfigured);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FProductUserId User{Options->LocalUserId};
    if (const TAV_EResult Check = CheckConnectUserLoggedIn(Pinned, User); Check != TAV_Success)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] TAV_AntiCheatClient_BeginSession called with invalid LocalUserId");
        return Call.Refuse(Check);
    }
    // Stays empty when there is no login state to ask. The runtime is then still called, with a
    // token of length 0, and decides for itself.
    FWideString Token;
    if (const TSharedPointer<FProductUserLoginState> Logins =
            Pinned ? FindProductUserLoginState(*Pinned) : TSharedPointer<FProductUserLoginState>())
        Logins->GetProductUserAccessToken(User, Token);
    TArray<char> TokenUtf8;
    Utf8FromWide(Token, TokenUtf8);
    TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatClient] [BeginSession-%03i] Mode: %i", Options->ApiVersion,
            Options->Mode);
    // The log gets a fixed word in place of the token and a redacted user id, so that verbose logs
    // can be passed around without exposing the login.
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatClient] [BeginSession-%03i] PlatformUserId: %s AccessToken: %s",
            Options->ApiVersion, *User.ToRedactedString(), u"<Redacted>");
    FProtectionSessionParams Params;
    Params.MessageToServer = &FAntiCheatClient::OnRuntimeMessageToServer;
    // The runtime keeps a plain pointer to this component, so the component has to outlive the
    // runtime's session.
    Params.ClientData = this;
    Params.AccessToken = TokenUtf8.GetData();
    // The array ends with a NUL that the length leaves out: "abc" takes 4 elements and gives 3.
    Params.AccessTokenLength = uint32(TokenUtf8.Num() - 1);
    // These two callbacks are set for peer-to-peer sessions alone; in client-server mode the
    // game's server takes the runtime's messages through MessageToServer.
    if (Options->Mode == TAV_ACCM_PeerToPeer)
    {
        Params.Backend = &FAntiCheatClient::OnRuntimeBackendMessage;
        Params.PeerToken = &FAntiCheatClient::OnRuntimePeerToken;
    }
    const TAV_EResult Result = Runtime.BeginSession(Options, &Params);
    // Only a session the runtime began is active: on a refusal the game may call again.
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] TAV_AntiCheatClient_BeginSession: the protection runtime refused the session "
                u"(%s); no session is active",
                *ResultCodeToWideString(Result));
        return Call.Result(Result);
    }
    LocalUserId = User;
    // State and Mode are set before the peer-to-peer start-up below, so what it calls already sees
    // an active session of the right mode.
    Session->State = FAntiCheatClientSession::Active;
    Session->Mode = Options->Mode;
    if (Options->Mode == TAV_ACCM_PeerToPeer)
    {
        // Asked once right away, since the timer below first comes round after 60 seconds.
        QueryServiceStatus(0.0f);
        FWideString UserText;
        FAccountIdRegistry::GetProductUserIdText(User.Handle, UserText);
        P2P.Start(UserText);
        // The component owns the session, and the session owns the ticker. A strong reference in
        // the timers would close that circle and keep all three alive.
        const TWeakPointer<FAntiCheatClient> Weak = GetWeakSelf();
        // This pointer ties both timers and the first message to one session object, even if
        // Session should be replaced meanwhile.
        const TSharedPointer<FAntiCheatClientSession> Current = Session;
        Current->Ticker.AddTimedCallable(u"PumpConnection", 1.0f,
                                         [Weak](float)
                                         {
                                             if (const TSharedPointer<FAntiCheatClient> Self = Weak.Pin())
                                                 Self->PumpConnection();
                                             return true;
                                         });
        Current->Ticker.AddTimedCallable(u"QueryServiceStatus", 60.0f,
                                         [Weak](float Delta)
                                         {
                                             const TSharedPointer<FAntiCheatClient> Self = Weak.Pin();
                                             // The result follows QueryServiceStatus and is false
                                             // once the component is gone; the pump entry above
                                             // returns true every time.
                                             return Self && Self->QueryServiceStatus(Delta);
                                         });
        const uint8 Hello[12] = {5, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
        // Goes into the session's own connection, not to a game server. PumpConnection drains that
        // connection's channel into the runtime.
        Current->Connection->SendMessage(Hello, sizeof Hello);
    }
    return Call.Result(Result);
}

// A peer-to-peer session has no game server, so the session's own connection takes its place:
// packets it wants to send are handed to the runtime as if a server had sent them. Runs from the
// session's one-second timer, during which Tick holds the session, so the plain reference below
// stays valid.
void FAntiCheatClient::PumpConnection()
{
    FClientConnection& Connection = *Session->Connection;
    while (Connection.GetChannel().HasOutput())
    {
        const FReliableChannelPacket Packet =
            Connection.GetChannel().ReadOutgoingPacket(AntiCheatClientPumpPacketLimit);
        // A channel can report output and still give no packet; without this exit the loop would
        // never end.
        if (Packet.Length == 0)
            break;
        // Options points into Packet, which therefore has to live until the runtime has taken the
        // message.
        const FProtectionReceiveMessageOptions Options{1, uint32(Packet.Length), Packet.Data};
        Runtime.ReceiveMessageFromServer(&Options);
    }
}

TAV_EResult FAntiCheatClient::EndSession(const TAV_AntiCheatClient_EndSessionOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_EndSession");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Ending twice is harmless: the second call finds the fresh session in state None and returns
    // TAV_NotConfigured without reaching the runtime.
    if (Session->State == FAntiCheatClientSession::None)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] TAV_AntiCheatClient_EndSession: No session is active.");
        return TAV_NotConfigured;
    }
    // The runtime's answer is returned to the game but does not stop the clean-up. Even after a
    // failure the component has no active session, and BeginSession can be called again.
    const TAV_EResult Result = Runtime.EndSession(Options);
    // The mode has to be read before Session is replaced, because the new object no longer knows
    // it.
    if (Session->Mode == TAV_ACCM_PeerToPeer)
        P2P.Stop();
    // Dropping the old object ends its timers and connection. If this happens inside a tick,
    // Tick's own pointer keeps the object until its ticker has returned.
    Session = MakeShared<FAntiCheatClientSession>(PlatformAntiCheatClock());
    LocalUserId = FProductUserId();
    return Call.Result(Result);
}

// ---- Calls passed on to the runtime ---------------------------------------------------------------------------------

TAV_EResult
FAntiCheatClient::AddExternalIntegrityCatalog(const TAV_AntiCheatClient_AddExternalIntegrityCatalogOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_AddExternalIntegrityCatalog");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // No session is asked for here; whether a catalog may be added at this moment is up to the
    // runtime.
    const TAV_EResult Result = Runtime.AddExternalIntegrityCatalog(Options);
    return Call.Result(Result);
}

TAV_EResult
FAntiCheatClient::ReceiveMessageFromServer(const TAV_AntiCheatClient_ReceiveMessageFromServerOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_ReceiveMessageFromServer");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Logs the size and not the content of the message.
    TAV_LOG(LogTAVAntiCheat, Verbose, u"[AntiCheatClient] [ReceiveMessageFromServer] Size: %i",
            int32(Options->DataLengthBytes));
    // There is no check for a session or its mode here, so the runtime decides what to do with a
    // message that arrives outside one.
    const TAV_EResult Result = Runtime.ReceiveMessageFromServer(Options);
    return Call.Result(Result);
}

TAV_EResult
FAntiCheatClient::GetProtectMessageOutputLength(const TAV_AntiCheatClient_GetProtectMessageOutputLengthOptions* Options,
                                                uint32_t* OutBufferSizeBytes)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_GetProtectMessageOutputLength");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // Lets the game size the buffer for ProtectMessage before it calls it. The runtime computes
    // the length, and the component adds no margin of its own.
    const TAV_EResult Result = Runtime.GetProtectMessageOutputLength(Options, OutBufferSizeBytes);
    if (Result != TAV_Success)
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] TAV_AntiCheatClient_GetProtectMessageOutputLength: Failed with %u", uint32(Result));
    return Result;
}

TAV_EResult FAntiCheatClient::ProtectMessage(const TAV_AntiCheatClient_ProtectMessageOptions* Options, void* OutBuffer,
                                             uint32_t* OutBytesWritten)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_ProtectMessage");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // The buffer and the written count go straight to the runtime, which judges whether the buffer
    // is large enough. On a failure the game should go by the result and not by the contents of
    // either output.
    const TAV_EResult Result = Runtime.ProtectMessage(Options, OutBuffer, OutBytesWritten);
    if (Result != TAV_Success)
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] TAV_AntiCheatClient_ProtectMessage: Failed with %u",
                uint32(Result));
    return Call.Result(Result);
}

TAV_EResult FAntiCheatClient::UnprotectMessage(const TAV_AntiCheatClient_UnprotectMessageOptions* Options,
                                               void* OutBuffer, uint32_t* OutBytesWritten)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_UnprotectMessage");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // The counterpart of ProtectMessage on received data, with the same hand-over of buffers and
    // the same rule for failures.
    const TAV_EResult Result = Runtime.UnprotectMessage(Options, OutBuffer, OutBytesWritten);
    if (Result != TAV_Success)
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] TAV_AntiCheatClient_UnprotectMessage: Failed with %u",
                uint32(Result));
    return Call.Result(Result);
}

// ---- Peers ----------------------------------------------------------------------------------------------------------

TAV_EResult FAntiCheatClient::RegisterPeer(const TAV_AntiCheatClient_RegisterPeerOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_RegisterPeer");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 3))
        return TAV_IncompatibleVersion;
    // Every version in the version-3 shape; a record is read only as far as its version reaches.
    TAV_AntiCheatClient_RegisterPeerOptions Normal{};
    // Version 1 has no timeout field, so it gets the upper limit of the allowed range.
    uint32 Timeout = 120;
    if (Options->ApiVersion == 1)
    {
        // The version 1 record lacks AuthenticationTimeout, so its later fields lie at other
        // offsets. Read through the current struct, the account id and address would come out
        // wrong.
        const auto* Old = reinterpret_cast<const TAV_AntiCheatClient_RegisterPeerOptions001*>(Options);
        Normal = {Old->ApiVersion,           Old->PeerHandle, Old->ClientType, Old->ClientPlatform, 120,
                  Old->AccountId_DEPRECATED, Old->IpAddress,  nullptr};
    }
    else
    {
        // A version 2 record ends before PeerProductUserId. Reading that field regardless of
        // version would reach past the memory the game supplied, so versions below 3 get null.
        Normal = {Options->ApiVersion,
                  Options->PeerHandle,
                  Options->ClientType,
                  Options->ClientPlatform,
                  Options->AuthenticationTimeout,
                  Options->AccountId_DEPRECATED,
                  Options->IpAddress,
                  Options->ApiVersion >= 3 ? Options->PeerProductUserId : nullptr};
        Timeout = Options->AuthenticationTimeout;
    }
    if (Session->State == FAntiCheatClientSession::None)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] TAV_AntiCheatClient_RegisterPeer: No session is active.");
        return TAV_NotConfigured;
    }
    // The peer-to-peer part uses this handle value for the local player; a remote peer under the
    // same handle could not be told apart from it.
    if (uint64(uintptr_t(Normal.PeerHandle)) == FAntiCheatP2PClient::SelfHandle)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] TAV_AntiCheatClient_RegisterPeer: This handle is reserved for the self peer and "
                u"should not be registered.");
        return TAV_InvalidParameters;
    }
    // Both ends are allowed: 40 and 120 pass, 39 and 121 are refused. A version 1 call passes
    // every time with its fixed 120.
    if (Timeout < 40 || Timeout > 120)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"Invalid parameter range TAV_AntiCheatClient_RegisterPeerOptions.AuthenticationTimeout (%d), "
                u"expected (%d) to (%d) ",
                int32(Timeout), 40, 120);
        return Call.Refuse(TAV_InvalidParameters);
    }
    // A null or empty address is optional and passes silently. A malformed one brings a warning,
    // but the peer is still registered.
    if (Normal.IpAddress && *Normal.IpAddress && !IsInternetAddressText(Normal.IpAddress))
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] TAV_AntiCheatClient_RegisterPeer: Invalid IpAddress: '%s'. Ignoring it.",
                *WideFromUtf8(Normal.IpAddress));
    // Normal's pointers still refer to the game's own strings. The caller's version goes along
    // separately, so the peer-to-peer part can tell which fields were really supplied.
    const TAV_EResult Result = P2P.RegisterPeer(Normal, Options->ApiVersion, Timeout);
    return Call.Result(Result);
}

TAV_EResult FAntiCheatClient::UnregisterPeer(const TAV_AntiCheatClient_UnregisterPeerOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_UnregisterPeer");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    const uint64 Handle = uint64(uintptr_t(Options->PeerHandle));
    // Tested before the session, unlike in RegisterPeer: the reserved handle gives
    // TAV_InvalidParameters even when no session is active.
    if (Handle == FAntiCheatP2PClient::SelfHandle)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatClient] TAV_AntiCheatClient_UnregisterPeer: This handle is reserved for the self peer and "
                u"should not be unregistered.");
        return TAV_InvalidParameters;
    }
    if (Session->State == FAntiCheatClientSession::None)
    {
        TAV_LOG(LogTAVAntiCheat, Error, u"[AntiCheatClient] TAV_AntiCheatClient_UnregisterPeer: No session is active.");
        return TAV_NotConfigured;
    }
    // Handle 0 keeps this value and never reaches the peer-to-peer part.
    TAV_EResult Result = TAV_InvalidParameters;
    if (Handle != 0)
        Result = P2P.UnregisterPeer(Handle);
    if (Result == TAV_Success)
        TAV_LOG(LogTAVAntiCheat, Log, u"[AntiCheatClient] [UnregisterPeer-%03i] : %p", Options->ApiVersion,
                Options->PeerHandle);
    return Call.Result(Result);
}

TAV_EResult FAntiCheatClient::ReceiveMessageFromPeer(const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions* Options)
{
    const FAntiCheatCall Call(Platform, ComponentName, u"TAV_AntiCheatClient_ReceiveMessageFromPeer");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return TAV_IncompatibleVersion;
    // The component checks the version alone; session, mode and sender are left to the
    // peer-to-peer part, whose result goes back to the game.
    const TAV_EResult Result = P2P.ReceiveMessageFromPeer(*Options);
    return Call.Result(Result);
}
} // namespace Vell::Tarnwick
