/// \file The game feature's life cycle and the documents its notifications keep: "game-info" from the presence
/// session, lobby and custom invite, "pending-game-invites" from the received invites, "pending-request-to-join"
/// from the received requests, and "active-lobby" and "lobby-members" from the lobby's reports.
#include "Sdk/Overlay/Features/GameFeatureSteps.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyStateMessages.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

namespace Vell::Tarnwick
{
namespace GameFeatureSteps
{
// An invalid user gives an empty key instead of a key that holds an invalid id, so two invalid
// users cannot be told apart by their keys.
FAccountIdVariant MakeProductUserKey(FProductUserId User)
{
    FAccountIdVariant Key;
    if (User.IsValid())
        Key.Value = User;
    return Key;
}

// This gives its answer at once and has no way to report an error. A caller has to check the id
// for validity, or use ResolveAccountOfProductUser when it can wait for an answer.
FVellAccountId AccountOfProductUser(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User)
{
    return Platform ? FAccountUtil(Platform).GetAsVellAccountId(User) : FVellAccountId();
}

// The contexts are kept by Vell account while most reports in this feature carry product users, so
// the id is converted first. The result can be null and is only meant for use on the spot, not for
// keeping across a callback.
FSocialOverlayUserContext* FindUserContext(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser)
{
    return FindSocialOverlayUserContext(Platform, AccountOfProductUser(Platform.Pin(), LocalUser));
}

void ResolveAccountOfProductUser(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                 TCallable<void(const TResolveResult<FVellAccountId>&)>&& Completion)
{
    // When the platform has gone, Completion is dropped without being called. Callers must not
    // rely on it for anything that has to happen in every case.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        FAccountUtil(Pinned).ResolveToVellAccount(MakeProductUserKey(User), std::move(Completion));
}

void ResolveRelationship(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                         FProductUserId Sender, TCallable<void(const FSenderRelationship&)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // As in ResolveAccountOfProductUser, a platform that has gone ends the request without calling
    // Completion; there would be no documents left to write.
    if (!Pinned)
        return;
    const FVellAccountId LocalAccount = AccountOfProductUser(Pinned, LocalUser);
    // The look-up is made on behalf of the local account, so an unknown local user fails here.
    // Completion is then called before this function returns, and the invite and request paths
    // retry.
    if (!LocalAccount.IsValid())
    {
        Completion(FSenderRelationship{TAV_InvalidUser, {}});
        return;
    }
    ResolveLinkedAccounts(Pinned, LocalAccount, MakeProductUserKey(Sender), {},
                          [Completion = std::move(Completion)](const FAccountResolveRequest& Found)
                          {
                              // Without the sender's product user nothing can be looked up.
                              const TAV_EResult* Error = Found.ProductUserId.GetIf<1>();
                              // Only a missing product user counts as failure. A sender with a
                              // product user but no Vell account comes back as TAV_Success with
                              // the error left in Found.VellAccountId, so callers have to check
                              // that field before reading the account.
                              Completion(FSenderRelationship{Error ? *Error : TAV_Success, Found});
                          });
}

bool IsNonFinalResult(TAV_EResult Result)
{
    // These three codes mean that more is still to come. Everything else, TAV_Success included,
    // gives false and can be taken as the end of the operation.
    return Result == TAV_OperationWillRetry || Result == TAV_Auth_PinGrantCode || Result == TAV_Auth_MFARequired;
}
} // namespace GameFeatureSteps

using namespace GameFeatureSteps;

namespace
{
using FWeakPlatform = TWeakPointer<FVaveRazidPlatform>;

// Attempts count from 0, so a request runs six times at most: the first run and five retries.
// Requests to join share this limit with the invites.
constexpr int32 LastInviteAttempt = 5;

const char16_t* YesNo(int32 Attempt)
{
    // The comparison has to match the guards in RetryInvite and RetryRequestToJoin, or the log
    // would announce a retry that does not come. Attempt 4 is logged as YES, attempt 5 as NO.
    return Attempt < LastInviteAttempt ? u"YES" : u"NO";
}

// True (and logged) when the sender's relationship could not be looked up; invites and requests to join retry then.
bool LogRelationshipFailure(const FSenderRelationship& Relationship, FProductUserId LocalUser, FProductUserId Sender)
{
    // Success is silent and returns false, so a caller can use this as its one test for whether to
    // retry.
    if (Relationship.Result == TAV_Success)
        return false;
    TAV_LOG(LogTAVUI, Warning,
            u"Social Overlay: Invite (to: %s from: %s) relationship look up failed: %s (might retry)",
            *LocalUser.ToRedactedString(), *Sender.ToRedactedString(), *ResultCodeToWideString(Relationship.Result));
    return true;
}

// ---- Game info -----------------------------------------------------------------------------------------------------

// Merges Info into the user's "game-info" (made with no invites, not active, no lobby when missing).
void UpdateGameInfo(const FWeakPlatform& Platform, FProductUserId LocalUser, const FOverlayGameInfo& Info,
                    TCallable<void(TAV_EResult)>&& Completion)
{
    // Info is captured by value because the account may be resolved after the caller has returned.
    // The lambda is mutable so that the Completion moved into it can be called.
    ResolveAccountOfProductUser(
        Platform, LocalUser,
        [Platform, Info, Completion = std::move(Completion)](const TResolveResult<FVellAccountId>& Account) mutable
        {
            if (const TAV_EResult* Error = Account.GetIf<1>())
            {
                Completion(*Error);
                return;
            }
            // This value stands if AccessUserDocuments does not call back. The inner lambda holds
            // references to Info and Outcome, so it has to run before AccessUserDocuments returns;
            // Outcome is read straight after.
            TAV_EResult Outcome = TAV_UnexpectedError;
            AccessUserDocuments(Platform, Account.Get<0>(),
                                [&Info, &Outcome](TAV_EResult Result, FSocialOverlayUserContext& Context)
                                {
                                    Outcome = Result;
                                    if (Result != TAV_Success)
                                        return;
                                    // The change mark goes with the document: one without the
                                    // other would leave the page with old data or announce a
                                    // change that was not made.
                                    Context.Changes.GameInfo = true;
                                    // The record has to exist before the merge, since GetValue
                                    // below needs a set value.
                                    if (!Context.Documents.GameInfo.IsSet())
                                        Context.Documents.GameInfo = FOverlayGameInfo();
                                    Context.Documents.GameInfo.GetValue().MergeFrom(Info);
                                });
            Completion(Outcome);
        });
}

// The starting point for both presence handlers. They send these explicit false values when the
// user has left, so that the merge overwrites what an earlier lobby or session put there.
FOverlayGameInfo MakeInactiveGameInfo()
{
    FOverlayGameInfo Info;
    Info.InvitesAllowed = false;
    Info.Active = false;
    Info.IsLobby = false;
    Info.IsLobbyOwner = false;
    return Info;
}

void HandleSessionPresenceUpdated(const FWeakPlatform& Platform,
                                  const FPresenceFeatureTypes::FUpdateSessionMessageType& Message)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FOverlayGameInfo Info = MakeInactiveGameInfo();
    // An update without a session id means that the user left, and the inactive record is sent as
    // it is. With an id the game is active even if the session cannot be found; only
    // InvitesAllowed then stays false.
    if (Message.SessionId.IsSet())
    {
        const auto Sessions = Pinned->GetComponent<FSessionsClient>();
        const TSharedPointer<FActiveSession> Session =
            Sessions ? Sessions->FindPresenceSession(Message.LocalUserId) : nullptr;
        Info.InvitesAllowed = Session && Session->GetSettings().bInvitesAllowed;
        Info.Active = true;
    }
    UpdateGameInfo(Platform, Message.LocalUserId, Info, [](TAV_EResult) {});
}

void HandleLobbyPresenceUpdated(const FWeakPlatform& Platform,
                                const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FOverlayGameInfo Info = MakeInactiveGameInfo();
    if (Message.LobbyId.IsSet())
    {
        const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
        const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(Message.LocalUserId) : nullptr;
        // The lobby is asked for its rules only when it is found. A lobby id without a lobby
        // object still gives Active and IsLobby as true, with InvitesAllowed and IsLobbyOwner
        // false.
        Info.InvitesAllowed = Lobby && Lobby->CanInvite();
        Info.Active = true;
        Info.IsLobby = true;
        // Ownership is read when the presence changes, so this value is as old as the last
        // presence update.
        Info.IsLobbyOwner = Lobby && Lobby->GetOwnerUserId() == Message.LocalUserId;
    }
    UpdateGameInfo(Platform, Message.LocalUserId, Info, [](TAV_EResult) {});
}

// Only the product and whether a custom invite can be sent: a lobby or session the user is in stays as it is.
void HandleCustomInviteChanged(const FWeakPlatform& Platform, FProductUserId LocalUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const auto CustomInvites = Pinned->GetComponent<FCustomInvitesClient>();
    FOverlayGameInfo Info;
    Info.AppId = Pinned->GetProductId();
    Info.AppName = Pinned->GetProductName();
    // An invite that is set allows inviting and a cleared one withdraws it. The same field is
    // written by the session and lobby handlers, so the latest of the three reports decides.
    Info.InvitesAllowed = CustomInvites && CustomInvites->GetCurrentInvite(LocalUser);
    // Both fields are unset on purpose, so that this update carries no opinion on them into the
    // merge. Sending false here would end a running lobby or session on the page.
    Info.Active.Reset();
    Info.IsLobby.Reset();
    UpdateGameInfo(Platform, LocalUser, Info, [](TAV_EResult) {});
}

// ---- Received invites ----------------------------------------------------------------------------------------------

enum class EInviteKind : uint8
{
    Session,
    Lobby,
    Custom,
};

// Everything needed to run the look-up again from the start. It is copied into callbacks and the
// next-tick queue, so it holds the platform weakly and the ids by value, and no pointer to an
// invite.
struct FInviteRequest
{
    TAV_BITWISE_RELOCATABLE;
    FWeakPlatform Platform;
    EInviteKind Kind = EInviteKind::Session;
    FWideString InviteId;
    FProductUserId Sender;
    FProductUserId LocalUser;
    int32 Attempt = 0;
};

// bFound and DisplayName answer separate questions. An invite can be found without a name, which
// leads to a name look-up, and an invite that is not found leads to the removal of the entry.
struct FInviteLookupResult
{
    TAV_BITWISE_RELOCATABLE;
    bool bFound = false;
    TOptionalValue<FWideString> DisplayName;
};

// Declared ahead because RetryInvite queues it, while it reaches RetryInvite itself through its
// own failures.
void UpdateInviteState(const FInviteRequest& Request);

FInviteLookupResult FindInvite(const TSharedPointer<FVaveRazidPlatform>& Platform, EInviteKind Kind,
                               FProductUserId LocalUser, FProductUserId Sender)
{
    // The result starts as not found, so a missing client counts the same as a missing invite. The
    // name is copied out of the client's record, which leaves the result usable after that record
    // has gone.
    FInviteLookupResult Found;
    switch (Kind)
    {
    case EInviteKind::Session:
        if (const auto Sessions = Platform->GetComponent<FSessionsClient>())
        {
            if (const FSessionInviteRecord* Invite = Sessions->FindInviteFromUser(LocalUser, Sender))
            {
                Found.bFound = true;
                Found.DisplayName = Invite->Extra;
            }
        }
        break;
    case EInviteKind::Lobby:
        if (const auto Lobbies = Platform->GetComponent<FLobbyClient>())
        {
            if (const FLobbyInviteEntry* Invite = Lobbies->FindInviteFromSender(LocalUser, Sender))
            {
                Found.bFound = true;
                Found.DisplayName = Invite->FromDisplayName;
            }
        }
        break;
    case EInviteKind::Custom:
        // A custom invite never carries its sender's name.
        if (const auto CustomInvites = Platform->GetComponent<FCustomInvitesClient>())
            Found.bFound = CustomInvites->FindReceivedInvite(LocalUser, Sender) != nullptr;
        break;
    }
    return Found;
}

// Any failure starts the request again from the relationship look-up, on the next tick, five times at most.
void RetryInvite(const FInviteRequest& Request, TAV_EResult Result)
{
    // The three cases below differ only in their log text. The decision to retry is the same for
    // every kind and comes after the switch.
    const FWideString ResultName = ResultCodeToWideString(Result);
    switch (Request.Kind)
    {
    case EInviteKind::Session:
        TAV_LOG(LogTAVUI, Warning,
                u"Unable to update overlay state due to bad user ID lookup (session invite: %s, Result: %s: "
                u"retry(%d)?: %s)",
                *Request.InviteId, *ResultName, Request.Attempt, YesNo(Request.Attempt));
        break;
    case EInviteKind::Lobby:
        TAV_LOG(LogTAVUI, Warning,
                u"Unable to update overlay state due to bad user ID lookup (lobby invite: %s, from: %s, to: %s, "
                u"Result: %s: retry(%d)?: %s)",
                *Request.InviteId, *Request.Sender.ToRedactedString(), *Request.LocalUser.ToRedactedString(),
                *ResultName, Request.Attempt, YesNo(Request.Attempt));
        break;
    case EInviteKind::Custom:
        TAV_LOG(LogTAVUI, Warning,
                u"Unable to update overlay state due to bad user ID lookup (custom invite: %s, Result: %s: "
                u"retry(%d)?: %s)",
                *Request.InviteId, *ResultName, Request.Attempt, YesNo(Request.Attempt));
        break;
    }
    // Giving up only stops the queueing; the documents stay as the last successful run left them.
    if (Request.Attempt >= LastInviteAttempt)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
    if (!Pinned)
        return;
    // The retry works on a copy with Attempt raised by one, so a request at attempt 0 queues
    // attempt 1, and attempt 5 is the last. Queueing instead of calling directly keeps failed runs
    // from nesting inside each other.
    FInviteRequest Next = Request;
    ++Next.Attempt;
    Pinned->EnqueueCallback([Next]() { UpdateInviteState(Next); });
}

void ShareInviteState(const FInviteRequest& Request, const FAccountResolveRequest& Relationship,
                      const FInviteLookupResult& Lookup)
{
    // The pending invites are keyed by the sender's Vell account, so nothing can be stored or
    // removed without one. This is not retried.
    if (const TAV_EResult* Error = Relationship.VellAccountId.GetIf<1>())
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: Unable to share invite state with Social Overlay due to invalid account ID: %s.",
                *ResultCodeToWideString(*Error));
        return;
    }
    const FAccountIdVariant Key = MakeVellAccountKey(Relationship.VellAccountId.Get<0>());
    // An invite that has gone is not an error: it was accepted, dismissed or dropped while the
    // look-ups ran. Any entry left from an earlier run is removed here, and a user without a
    // context has none.
    if (!Lookup.bFound)
    {
        if (FSocialOverlayUserContext* Context =
                FindSocialOverlayUserContext(Request.Platform, Relationship.LocalUserId))
        {
            // The key is marked even though the entry goes, because the change set is what tells
            // which sender's entry to look at again.
            Context->Changes.PendingGameInvites.Add(Key);
            Context->Documents.PendingGameInvites.Remove(Key);
        }
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
    if (!Pinned)
        return;
    FOverlayGameInvite Invite;
    Invite.AppId = Pinned->GetProductId();
    Invite.AppName = Pinned->GetProductName();
    Invite.DisplayName = Lookup.DisplayName;
    // As in UpdateGameInfo, this is the outcome if the callback does not run, and the lambda's
    // references need it to run before AccessUserDocuments returns. An outcome other than success
    // then leads to a retry.
    TAV_EResult Outcome = TAV_UnexpectedError;
    AccessUserDocuments(Request.Platform, Relationship.LocalUserId,
                        [&](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            Outcome = Result;
                            if (Result == TAV_Success)
                            {
                                // The sender's account is the whole key, so a session, a lobby and
                                // a custom invite from one sender share a single entry.
                                Context.Changes.PendingGameInvites.Add(Key);
                                Context.Documents.PendingGameInvites.Add(Key, Invite);
                            }
                        });
    if (Outcome != TAV_Success)
        RetryInvite(Request, Outcome);
}

void OnInviteDisplayName(const FInviteRequest& Request, const FAccountResolveRequest& Relationship, TAV_EResult Result,
                         const FWideString& Name)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
    if (!Pinned)
        return;
    const FWideString SenderText = Relationship.AccountId.ToLogString();
    // TAV_NotFound is let through: the sender is known and only the name is missing, and asking
    // again would not help. Any other error restarts the whole request through RetryInvite.
    if (Result != TAV_Success && Result != TAV_NotFound)
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: Invite from (%s) display name look up failed: %s", *SenderText,
                *ResultCodeToWideString(Result));
        RetryInvite(Request, Result);
        return;
    }
    if (Result == TAV_NotFound)
    {
        TAV_LOG(LogTAVUI, Warning, u"Social Overlay: Invite from (%s) no display name found.", *SenderText);
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Invite from (%s) sent to the overlay.", *SenderText);
    // The invite may have gone while the name was looked up.
    FInviteLookupResult Lookup = FindInvite(Pinned, Request.Kind, Request.LocalUser, Request.Sender);
    // The looked-up name replaces whatever FindInvite gave. When no name was found the field is
    // set to an empty text, not left unset, and the invite is shared all the same.
    Lookup.DisplayName = Result == TAV_Success ? Name : FWideString();
    ShareInviteState(Request, Relationship, Lookup);
}

void UpdateInviteState(const FInviteRequest& Request)
{
    // The first run is made directly by a notification and later ones come from the queue, so the
    // platform is checked on each entry.
    if (!Request.Platform.Pin())
        return;
    ResolveRelationship(Request.Platform, Request.LocalUser, Request.Sender,
                        [Request](const FSenderRelationship& Relationship)
                        {
                            const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
                            if (!Pinned)
                                return;
                            // This test has to come first: once it has passed, Found.ProductUserId
                            // is known to hold an id, and Get<0> below relies on that.
                            if (LogRelationshipFailure(Relationship, Request.LocalUser, Request.Sender))
                            {
                                RetryInvite(Request, Relationship.Result);
                                return;
                            }
                            const FAccountResolveRequest& Found = Relationship.Found;
                            // The client is asked now and not trusted to still hold what the
                            // notification announced. On a retry several ticks may have passed
                            // since then.
                            const FInviteLookupResult Lookup =
                                FindInvite(Pinned, Request.Kind, Request.LocalUser, Found.ProductUserId.Get<0>());
                            // Used for the log lines only. A sender without an account gives an
                            // empty key here and is handled further down.
                            const FAccountIdVariant SenderAccount =
                                Found.VellAccountId.GetIndex() == 0 ? MakeVellAccountKey(Found.VellAccountId.Get<0>())
                                                                    : FAccountIdVariant();
                            if (!Lookup.bFound)
                            {
                                TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: Invite removed from overlay (from: %s)",
                                        *SenderAccount.ToLogString());
                                ShareInviteState(Request, Found, Lookup);
                                return;
                            }
                            // A name that came with the invite saves the look-up. Custom invites
                            // have none, so they go on to the name look-up whenever the sender has
                            // an account.
                            if (Lookup.DisplayName.IsSet())
                            {
                                TAV_LOG(LogTAVUI, Verbose,
                                        u"Social Overlay: Invite received with display name (from: %s)",
                                        *SenderAccount.ToLogString());
                                ShareInviteState(Request, Found, Lookup);
                                return;
                            }
                            // A sender without an account cannot be named or keyed: the share reports it once, without
                            // retrying.
                            if (Found.VellAccountId.GetIndex() != 0)
                            {
                                ShareInviteState(Request, Found, Lookup);
                                return;
                            }
                            // The request and the relationship travel by value into the callback,
                            // so OnInviteDisplayName can share or retry without resolving the
                            // sender again.
                            LookUpSocialOverlayDisplayName(Pinned, Found.VellAccountId.Get<0>(),
                                                           [Request, Found](TAV_EResult Result, const FWideString& Name)
                                                           { OnInviteDisplayName(Request, Found, Result, Name); });
                        });
}

void StartInviteState(const FWeakPlatform& Platform, EInviteKind Kind, const FWideString& InviteId,
                      FProductUserId Sender, FProductUserId LocalUser)
{
    // Each notification starts at attempt 0 with a full set of retries. Two invites from the same
    // sender run independently of each other.
    UpdateInviteState(FInviteRequest{Platform, Kind, InviteId, Sender, LocalUser, 0});
}

// The sender's entry in one of the user's collections goes; nothing when the sender has no account.
void RemoveSenderEntry(const FWeakPlatform& Platform, FProductUserId Sender, FProductUserId LocalUser,
                       void (*Remove)(FSocialOverlayUserContext&, FVellAccountId))
{
    // Remove is a plain function pointer, so the lambdas passed in cannot capture anything and get
    // all they need as arguments. That also makes it simple to carry into the callback.
    ResolveAccountOfProductUser(Platform, Sender,
                                [Platform, LocalUser, Remove](const TResolveResult<FVellAccountId>& Account)
                                {
                                    if (Account.GetIndex() != 0)
                                        return;
                                    // The context is looked up inside the callback and not before
                                    // it, because the user may have left while the sender was
                                    // being resolved.
                                    if (FSocialOverlayUserContext* Context = FindUserContext(Platform, LocalUser))
                                        Remove(*Context, Account.Get<0>());
                                });
}

void HandleInviteRemoved(const FWeakPlatform& Platform, FProductUserId Sender, FProductUserId LocalUser)
{
    RemoveSenderEntry(Platform, Sender, LocalUser,
                      [](FSocialOverlayUserContext& Context, FVellAccountId Account)
                      {
                          // The key has to be made in the same way as in ShareInviteState, or the
                          // entry would not be found.
                          const FAccountIdVariant Key = MakeVellAccountKey(Account);
                          Context.Changes.PendingGameInvites.Add(Key);
                          Context.Documents.PendingGameInvites.Remove(Key);
                      });
}

void HandleAllInvitesRemoved(const FWeakPlatform& Platform, FProductUserId LocalUser)
{
    if (FSocialOverlayUserContext* Context = FindUserContext(Platform, LocalUser))
    {
        // The keys are marked before the map is emptied, as they can no longer be listed
        // afterwards. Invites of all three kinds go here, whichever client reported the logout.
        for (const auto& Pair : Context->Documents.PendingGameInvites)
            Context->Changes.PendingGameInvites.Add(Pair.Key);
        Context->Documents.PendingGameInvites.Empty();
    }
}

// ---- Received requests to join -------------------------------------------------------------------------------------

struct FRequestToJoinRequest
{
    TAV_BITWISE_RELOCATABLE;
    FWeakPlatform Platform;
    // Only a Status of 0 leads to a stored request; UpdateRequestToJoinState drops the others
    // after its checks.
    uint8 Status = 0;
    FProductUserId Sender;
    FProductUserId LocalUser;
    int32 Attempt = 0;
};

// Declared ahead for the same reason as UpdateInviteState: the retry queues the function that
// leads to it.
void HandleRequestToJoinReceived(const FRequestToJoinRequest& Request);

void RetryRequestToJoin(const FRequestToJoinRequest& Request, TAV_EResult Result)
{
    TAV_LOG(LogTAVUI, Warning,
            u"Unable to update overlay request to join state due to bad user ID lookup (from: %s, to: %s, Result: "
            u"%s: retry(%d)?: %s)",
            *Request.Sender.ToRedactedString(), *Request.LocalUser.ToRedactedString(), *ResultCodeToWideString(Result),
            Request.Attempt, YesNo(Request.Attempt));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
    // The warning is written before this test, so the last failed attempt is logged as well, with
    // NO as its retry note.
    if (Request.Attempt >= LastInviteAttempt || !Pinned)
        return;
    FRequestToJoinRequest Next = Request;
    ++Next.Attempt;
    Pinned->EnqueueCallback([Next]() { HandleRequestToJoinReceived(Next); });
}

void UpdateRequestToJoinState(const FRequestToJoinRequest& Request, const FSenderRelationship& Relationship)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Request.Platform.Pin();
    if (!Pinned)
        return;
    // As with the invites, this has to pass before Found.ProductUserId is read below. Only this
    // failure is retried; the later exits are final.
    if (LogRelationshipFailure(Relationship, Request.LocalUser, Request.Sender))
    {
        RetryRequestToJoin(Request, Relationship.Result);
        return;
    }
    const FAccountResolveRequest& Found = Relationship.Found;
    const auto CustomInvites = Pinned->GetComponent<FCustomInvitesClient>();
    const TSharedPointer<FRequestToJoin> Live =
        CustomInvites ? CustomInvites->FindRequestToJoin(Request.LocalUser, Found.ProductUserId.Get<0>()) : nullptr;
    // The request may have been answered or withdrawn while the sender was resolved. Storing it
    // anyway would show the user a request that can no longer be accepted, and a missing client
    // ends here too.
    if (!Live)
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: Attempted to add a pending request to join (to: %s from: %s) but no such request "
                u"to join exists (will not retry)",
                *Request.LocalUser.ToRedactedString(), *Request.Sender.ToRedactedString());
        return;
    }
    if (const TAV_EResult* Error = Found.VellAccountId.GetIf<1>())
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: Unable to share invite state with Social Overlay due to invalid account ID: %s.",
                *ResultCodeToWideString(*Error));
        return;
    }
    // Checked last, so the log warnings above are written for every status.
    if (Request.Status != 0)
        return;
    const FVellAccountId SenderAccount = Found.VellAccountId.Get<0>();
    FOverlayRequestToJoin Record;
    // The earlier record is copied so that fields this update does not know survive, AppName among
    // them. The fields below are then written over the copy.
    if (const FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Request.Platform, Found.LocalUserId))
    {
        if (const FOverlayRequestToJoin* Earlier = Context->Documents.RequestsToJoin.Find(SenderAccount))
            Record = *Earlier;
    }
    // The time comes from the live request and not from the clock, so a retry some ticks later
    // stores the same time as a first attempt would have.
    Record.LastUpdatedTime = Live->ReceivedAt;
    Record.FriendId = SenderAccount;
    Record.AppId = Pinned->GetProductId();
    AccessUserDocuments(Request.Platform, Found.LocalUserId,
                        [&](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            if (Result != TAV_Success)
                                return;
                            Context.Changes.RequestsToJoin.Add(SenderAccount);
                            // The entry is looked up again after Add, so that Entry points at the
                            // stored record and not at the temporary passed in.
                            FOverlayRequestToJoin* Entry = Context.Documents.RequestsToJoin.Find(SenderAccount);
                            if (!Entry)
                            {
                                Context.Documents.RequestsToJoin.Add(SenderAccount, FOverlayRequestToJoin());
                                Entry = Context.Documents.RequestsToJoin.Find(SenderAccount);
                            }
                            // Only fields that are set are copied, so an existing entry keeps its
                            // value where Record has none. A stored AppName, for example, is not
                            // erased by an update that lacks one.
                            if (Record.AppId.IsSet())
                                Entry->AppId = Record.AppId;
                            if (Record.AppName.IsSet())
                                Entry->AppName = Record.AppName;
                            if (Record.FriendId.IsSet())
                                Entry->FriendId = Record.FriendId;
                            if (Record.LastUpdatedTime.IsSet())
                                Entry->LastUpdatedTime = Record.LastUpdatedTime;
                        });
}

void HandleRequestToJoinReceived(const FRequestToJoinRequest& Request)
{
    if (!Request.Platform.Pin())
        return;
    // The request is captured by value, as a retry needs all of its fields again after this call
    // has ended.
    ResolveRelationship(Request.Platform, Request.LocalUser, Request.Sender,
                        [Request](const FSenderRelationship& Relationship)
                        { UpdateRequestToJoinState(Request, Relationship); });
}

void HandleRequestToJoinRemoved(const FWeakPlatform& Platform, FProductUserId Sender, FProductUserId LocalUser)
{
    RemoveSenderEntry(Platform, Sender, LocalUser,
                      [](FSocialOverlayUserContext& Context, FVellAccountId Account)
                      {
                          // Requests are keyed by the account id itself, while the pending invites
                          // use an FAccountIdVariant. The account is marked and the entry removed
                          // even if no request was stored for it.
                          Context.Changes.RequestsToJoin.Add(Account);
                          Context.Documents.RequestsToJoin.Remove(Account);
                      });
}

// ---- The active lobby and its members ------------------------------------------------------------------------------

const char16_t* LobbyStateText(int32 State)
{
    // Used for the log only. The names follow the numbers that HandleActiveLobbyStateUpdated casts
    // to the page's status, so the two have to stay in step.
    switch (State)
    {
    case 0:
        return u"Joining";
    case 1:
        return u"Joined";
    case 2:
        return u"Leaving";
    case 3:
        return u"Left";
    default:
        return u"Unknown";
    }
}

void HandleActiveLobbyStateUpdated(const FWeakPlatform& Platform, const FActiveLobbyStateNotification& Message)
{
    TAV_LOG(LogTAVUI, Log,
            u"Social Overlay: HandleActiveLobbyStateUpdated. LocalUserId = %s, LobbyId = %s, LocalUserLobbyState = "
            u"%s, LobbyCapacity = %d",
            *Message.LocalUserId.ToRedactedString(), *Message.LobbyId, LobbyStateText(Message.State), Message.Capacity);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // The state number is cast directly to the page's status, so it must be within 0 to 3 first. A
    // state of 2 is passed on as 2, while 7 or -1 becomes Joining, although the log line above
    // shows Unknown for it.
    FOverlayActiveLobbyUpdate Update;
    Update.LobbyId = Message.LobbyId;
    Update.Capacity = Message.Capacity;
    // A state outside the four is taken for joining.
    Update.Status = Message.State >= 0 && Message.State <= 3 ? EOverlayLobbyStatus::Type(Message.State)
                                                             : EOverlayLobbyStatus::Joining;
    // The result is ignored; a lobby report that cannot be stored is not repeated.
    PostActiveLobbyUpdate(Platform, Message.LocalUserId, Update, [](TAV_EResult) {});
    if (const TSharedPointer<FSocialOverlayJavascript> Host = GetSocialOverlayHost(*Pinned))
    {
        // The push comes after the update was posted, so that it can carry the new state. It is
        // asked for only when the host already has a context for this account, which also leaves
        // out a user whose account is not known.
        const FVellAccountId Account = AccountOfProductUser(Pinned, Message.LocalUserId);
        if (Host->FindUserContext(Account))
            Host->RequestPush(Account, FWideString(u"State Update"));
    }
}

void HandleMemberStateUpdated(const FWeakPlatform& Platform, const FLobbyMemberStateNotification& Message)
{
    // The local user is not listed among the members; that user's own state arrives as the active
    // lobby's status.
    if (Message.MemberId == Message.LocalUserId)
        return;
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleMemberStateUpdated LocalUserId = %s, MemberId = %s, State = %s",
            *Message.LocalUserId.ToRedactedString(), *Message.MemberId.ToRedactedString(),
            Message.State.IsSet() ? u"Updated" : u"Removed");
    ResolveAccountOfProductUser(
        Platform, Message.MemberId,
        [Platform, Message](const TResolveResult<FVellAccountId>& Account)
        {
            // Members are keyed by Vell account, so one that cannot be resolved is left out of the
            // list. Unlike an invite this is not retried, and the next report for the member tries
            // again.
            if (Account.GetIndex() != 0)
            {
                TAV_LOG(LogTAVUI, Warning,
                        u"Social Overlay: HandleMemberStateUpdated Resolve to Vell Account failed. LocalUserId = %s, "
                        u"MemberId = %s",
                        *Message.LocalUserId.ToRedactedString(), *Message.MemberId.ToRedactedString());
                return;
            }
            const FVellAccountId Member = Account.Get<0>();
            // An unset State means that the member left. Removal works on an existing context
            // only, since a user without one has no members stored.
            if (!Message.State.IsSet())
            {
                if (FSocialOverlayUserContext* Context = FindUserContext(Platform, Message.LocalUserId))
                {
                    Context->Changes.LobbyMembers.Add(Member);
                    Context->Documents.LobbyMembers.Remove(Member);
                }
                TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleMemberStateUpdated removed MemberId = %s",
                        *Member.ToRedactedString());
                return;
            }
            // Copied out so that the inner callback carries just the number and the member and not
            // the whole message.
            const int32 State = Message.State.GetValue();
            AccessUserDocuments(Platform, Message.LocalUserId,
                                [Member, State](TAV_EResult Result, FSocialOverlayUserContext& Context)
                                {
                                    if (Result != TAV_Success)
                                        return;
                                    // The mark and the entry are written together, both for a new
                                    // member and for a changed state, so a repeated report just
                                    // stores the same state again.
                                    Context.Changes.LobbyMembers.Add(Member);
                                    Context.Documents.LobbyMembers.Add(Member, FOverlayLobbyMember{State});
                                });
            TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleMemberStateUpdated updated MemberId = %s",
                    *Member.ToRedactedString());
        });
}

void HandleRemoveAllMembers(const FWeakPlatform& Platform, FProductUserId LocalUser)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleRemoveAllMembers LocalUserId = %s", *LocalUser.ToRedactedString());
    if (FSocialOverlayUserContext* Context = FindUserContext(Platform, LocalUser))
    {
        // As with the invites, each member is marked before the map is emptied, or the page would
        // not hear which members went.
        for (const auto& Pair : Context->Documents.LobbyMembers)
            Context->Changes.LobbyMembers.Add(Pair.Key);
        Context->Documents.LobbyMembers.Empty();
    }
}

} // namespace

// ---- The feature ---------------------------------------------------------------------------------------------------

void FGameFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                        const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    // A missing list counts as a disabled feature. Shutdown then also removes handlers that an
    // earlier Init may have added.
    if (!InFeatureList || !InFeatureList->IsFeatureEnabled(EOverlayFeature::Game))
    {
        TAV_LOG(LogTAVUI, Verbose, u"%s", DisabledMessage());
        State = ESocialOverlayFeatureState::Disabled;
        Shutdown();
        return;
    }
    State = ESocialOverlayFeatureState::Ready;
    // With both still alive this is a repeated Init. The feature is set back to Ready, but the
    // list, the platform and the sub-features stay as they are until a shutdown has let them go.
    if (FeatureList.Pin() && Platform.Pin())
        return;
    FeatureList = InFeatureList;
    Platform = InPlatform;
    const TSharedPointer<FNotificationRegistry> Hub = InPlatform ? InPlatform->GetSharedLookupObject() : nullptr;
    if (!Hub)
        return;
    // The document handlers need only the platform and capture it weakly. The intent handlers call
    // member functions and are given Self instead, which is weak as well, so the registry keeps
    // neither alive.
    const FWeakPlatform Weak = Platform;
    const TWeakPointer<FSocialOverlayFeatureCommon> Self = GetWeakSelf();
    // Guards against a second set of handlers, which would run every invite and presence report
    // twice.
    if (Registrations.Num() == 0)
    {
        // The three kinds of invite differ in their messages but meet in StartInviteState, so the
        // look-up, retry and sharing rules are the same for all.
        Registrations.Add(Hub->AddHandler<FSessionInviteCachedMessageType>(
            [Weak](const FSessionInviteRecord& Invite, const FProductUserId& Sender, const FProductUserId& Local)
            { StartInviteState(Weak, EInviteKind::Session, Invite.InviteId, Sender, Local); }));
        Registrations.Add(Hub->AddHandler<FLobbyInviteAddedMessageType>(
            [Weak](const FLobbyInviteEntry& Invite, const FProductUserId& Sender, const FProductUserId& Local)
            { StartInviteState(Weak, EInviteKind::Lobby, Invite.InviteId, Sender, Local); }));
        Registrations.Add(Hub->AddHandler<FCustomInviteReceivedInternal>(
            [Weak](const FWideString& InviteId, FProductUserId Sender, FProductUserId Local)
            { StartInviteState(Weak, EInviteKind::Custom, InviteId, Sender, Local); }));
        // Each client tells of its own invites going, and of all of a user's going at its logout.
        Registrations.Add(Hub->AddHandler<FSessionInviteDroppedMessageType>(
            [Weak](FProductUserId Sender, FProductUserId Local) { HandleInviteRemoved(Weak, Sender, Local); }));
        Registrations.Add(Hub->AddHandler<FLobbyInviteRemovedMessageType>(
            [Weak](FProductUserId Sender, FProductUserId Local) { HandleInviteRemoved(Weak, Sender, Local); }));
        Registrations.Add(Hub->AddHandler<FCustomInviteRemovedInternal>(
            [Weak](FProductUserId Sender, FProductUserId Local) { HandleInviteRemoved(Weak, Sender, Local); }));
        Registrations.Add(Hub->AddHandler<FSessionsUserLoggedOutMessageType>(
            [Weak](const FSessionsUserLoggedOutMessageType& Message)
            { HandleAllInvitesRemoved(Weak, Message.LocalUserId); }));
        Registrations.Add(
            Hub->AddHandler<FLobbyUserLoggedOutMessageType>([Weak](const FLobbyUserLoggedOutMessageType& Message)
                                                            { HandleAllInvitesRemoved(Weak, Message.LocalUserId); }));
        Registrations.Add(Hub->AddHandler<FCustomInvitesUserLoggedOutInternal>(
            [Weak](FProductUserId Local) { HandleAllInvitesRemoved(Weak, Local); }));
        // Intents arrive through the same registry as the clients' reports, and their
        // registrations are kept in the same array so that they are removed together.
        Registrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleAcceptGameInviteIntent));
        Registrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleSendGameInviteIntent));
        Registrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleDismissGameInviteIntent));
        Registrations.Add(Hub->AddHandler<FPresenceFeatureTypes::FUpdateSessionMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateSessionMessageType& Message)
            { HandleSessionPresenceUpdated(Weak, Message); }));
        Registrations.Add(Hub->AddHandler<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
            [Weak](const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message)
            { HandleLobbyPresenceUpdated(Weak, Message); }));
        Registrations.Add(Hub->AddHandler<FCurrentCustomInviteChangedInternal>(
            [Weak](FProductUserId Local) { HandleCustomInviteChanged(Weak, Local); }));
        Registrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleRemoveFromLobbyIntent));
        Registrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandlePromoteLobbyMemberIntent));
    }
    // The sub-features come last because they read the Platform and FeatureList members set above.
    InitSubFeature(EOverlayFeature::GameLobbies, &FGameFeature::InitLobbies, &FGameFeature::ShutdownLobbies);
    InitSubFeature(EOverlayFeature::GameRequestToJoin, &FGameFeature::InitRequestToJoin,
                   &FGameFeature::ShutdownRequestToJoin);
}

// One routine for both sub-features. Enable and Disable are member functions, and exactly one of
// them runs when the list is alive. Disable runs even if the sub-feature was not on, so both have
// to cope with an empty set of registrations.
void FGameFeature::InitSubFeature(int32 Bit, void (FGameFeature::*Enable)(), void (FGameFeature::*Disable)())
{
    const TSharedPointer<FSocialOverlayFeatureList> List = FeatureList.Pin();
    // Without a list it is not known what the overlay wants, so the sub-feature is left in
    // whatever state it was in.
    if (!List)
    {
        TAV_LOG(LogTAVUI, Warning, u"Invalid feature list found while initializing subfeature: %s",
                GetSocialOverlayFeatureName(Bit));
        return;
    }
    if (List->IsFeatureEnabled(Bit))
    {
        (this->*Enable)();
        return;
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: '%s' sub feature disabled by overlay.",
            GetSocialOverlayFeatureName(Bit));
    (this->*Disable)();
}

void FGameFeature::InitLobbies()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    // Registrations that are already there mean that the sub-feature is on, and adding more would
    // store each lobby report twice. Without a registry there is nothing to add to.
    if (!Hub || LobbyRegistrations.Num() > 0)
        return;
    const FWeakPlatform Weak = Platform;
    LobbyRegistrations.Add(Hub->AddHandler<FActiveLobbyStateNotification>(
        [Weak](const FActiveLobbyStateNotification& Message) { HandleActiveLobbyStateUpdated(Weak, Message); }));
    LobbyRegistrations.Add(Hub->AddHandler<FLobbyMemberStateNotification>(
        [Weak](const FLobbyMemberStateNotification& Message) { HandleMemberStateUpdated(Weak, Message); }));
    LobbyRegistrations.Add(
        Hub->AddHandler<FLobbyMembersRemovedNotification>([Weak](const FLobbyMembersRemovedNotification& Message)
                                                          { HandleRemoveAllMembers(Weak, Message.LocalUserId); }));
    // The leave intent belongs to this group, so it stops being handled when the lobbies
    // sub-feature is switched off, while the remove and promote intents registered in Init go on.
    LobbyRegistrations.Add(AddFeatureIntentHandler(*Hub, GetWeakSelf(), &FGameFeature::HandleLeaveLobbyIntent));
}

void FGameFeature::ShutdownLobbies()
{
    // Only the listening stops. The lobby and member documents stored so far are not cleared here.
    RemoveRegistrations(LobbyRegistrations);
}

void FGameFeature::InitRequestToJoin()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned ? Pinned->GetSharedLookupObject() : nullptr;
    // The same two guards as in InitLobbies, on this sub-feature's own array, so that each can be
    // switched without touching the other.
    if (!Hub || RequestToJoinRegistrations.Num() > 0)
        return;
    const FWeakPlatform Weak = Platform;
    const TWeakPointer<FSocialOverlayFeatureCommon> Self = GetWeakSelf();
    RequestToJoinRegistrations.Add(Hub->AddHandler<FSignalReceivedInternal>(
        [Weak](ESignalIntention Intention, FProductUserId Sender, FProductUserId Local) {
            // Each signal starts at attempt 0. Its intention is kept as a number in Status and is
            // judged only after the sender has been resolved.
            HandleRequestToJoinReceived(FRequestToJoinRequest{Weak, uint8(Intention), Sender, Local, 0});
        }));
    RequestToJoinRegistrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleSendRequestToJoinIntent));
    RequestToJoinRegistrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleAcceptRequestToJoinIntent));
    RequestToJoinRegistrations.Add(AddFeatureIntentHandler(*Hub, Self, &FGameFeature::HandleRejectRequestToJoinIntent));
    // Removal is registered with the rest of the group, so while the sub-feature is off, requests
    // are neither added nor taken away.
    RequestToJoinRegistrations.Add(Hub->AddHandler<FRequestToJoinRemovedInternal>(
        [Weak](FProductUserId Sender, FProductUserId Local) { HandleRequestToJoinRemoved(Weak, Sender, Local); }));
}

void FGameFeature::ShutdownRequestToJoin()
{
    RemoveRegistrations(RequestToJoinRegistrations);
}

// The users are not needed: nothing is loaded here, and the start only checks again what the
// overlay has enabled, which may have changed since Init.
void FGameFeature::StartForUser(FVellAccountId, FVellAccountId)
{
    if (State != ESocialOverlayFeatureState::Ready)
        return;
    const TSharedPointer<FSocialOverlayFeatureList> List = FeatureList.Pin();
    // The list is held weakly and may have gone since Init. Without it no feature can be shown to
    // be enabled, so this one shuts down completely.
    if (!List)
    {
        TAV_LOG(LogTAVUI, Warning, u"%s", FeatureListMessage());
        Shutdown();
        return;
    }
    // Checked before the sub-features, because a full Shutdown already removes their
    // registrations.
    if (!List->IsFeatureEnabled(EOverlayFeature::Game))
    {
        TAV_LOG(LogTAVUI, Verbose, u"%s", DisabledMessage());
        Shutdown();
        return;
    }
    // A sub-feature switched off stays off until the next Init after a shutdown.
    if (!List->IsFeatureEnabled(EOverlayFeature::GameLobbies))
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: 'game.lobbies' feature is disabled by overlay.");
        ShutdownLobbies();
    }
    if (!List->IsFeatureEnabled(EOverlayFeature::GameRequestToJoin))
    {
        TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: 'game.requesttojoin' feature is disabled by overlay.");
        ShutdownRequestToJoin();
    }
}

void FGameFeature::Shutdown()
{
    // Before the common steps let the platform go: the sub-features' registrations are on its registry.
    RemoveRegistrations(LobbyRegistrations);
    // This group is removed separately because Shutdown does not go through ShutdownRequestToJoin.
    // A further sub-feature with its own array would need a line here as well, ahead of
    // ShutdownCommon.
    RemoveRegistrations(RequestToJoinRegistrations);
    ShutdownCommon();
}
} // namespace Vell::Tarnwick
