/// \file The game feature's page intents: accepting and dismissing a received invite, removing and promoting lobby
/// members and leaving the lobby or session, and sending, accepting and rejecting requests to join. Each handler
/// answers "processing" at once; its record is completed and published when the work ends. The acting user is always
/// the dispatch's, never a payload field.
#include "Sdk/Overlay/Features/GameFeatureSteps.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

namespace Vell::Tarnwick
{
using namespace GameFeatureSteps;

namespace
{
using FWeakPlatform = TWeakPointer<FVaveRazidPlatform>;
using FWeakFeature = TWeakPointer<FSocialOverlayFeatureCommon>;

// Sends the whole status under the intent's correlation id, so the page can match the outcome to
// the record the handler returned earlier. Callers run Complete on the intent first, otherwise the
// status going out would still be the unfinished one.
void Publish(const FWeakPlatform& Platform, FVellAccountId LocalUser, const FSocialOverlayIntent& Intent)
{
    SetIntentStatus(Platform, LocalUser, Intent.CorrelationId, Intent.Status);
}

// For input refused before any work starts. The record is already complete when the handler
// returns it, so the failure is the direct answer and no later Publish follows.
template <typename RecordType> FSocialOverlayIntent MakeFailedIntent(TAV_EResult Result)
{
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<RecordType>();
    Intent.Complete(Result);
    return Intent;
}

// The record carries the other player's full id; logs only ever show its redacted form.
template <typename RecordType> FSocialOverlayIntent MakeIntentAbout(const FAccountIdVariant& Other)
{
    // RecordType only selects which kind of record is made. The other player's key string goes
    // into the status, so it travels with the record returned now and with each status published
    // from a copy of it.
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<RecordType>();
    Intent.Status.Id = Other.ToKeyString();
    return Intent;
}

// Both users' product user ids, or the first error.
struct FConnectUserIds
{
    // Starts as an error, so a value nobody filled in cannot pass for a success. Local and Other
    // may be read only when Result is TAV_Success; both error paths leave them empty.
    TAV_EResult Result = TAV_UnexpectedError;
    FProductUserId Local;
    FProductUserId Other;
};

// Resolves one user after the other, the local one first, so an error there means the other user
// is not looked up. Completion runs at most once: with both ids, or with the first error. If the
// platform is gone at either pin, it is not called and the intent gets no final status from here.
void ResolveConnectUserIds(const FWeakPlatform& Platform, const FAccountIdVariant& Local,
                           const FAccountIdVariant& Other, TCallable<void(const FConnectUserIds&)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FAccountUtil(Pinned).ResolveToProductUserId(
        Local,
        [Platform, Other, Completion = std::move(Completion)](const TResolveResult<FProductUserId>& LocalId) mutable
        {
            // In a resolve result, alternative 0 holds the id and alternative 1 the error.
            // GetIf<1>() is therefore non-null exactly when the look-up failed, and Get<0>() below
            // is reached only after that test.
            if (const TAV_EResult* Error = LocalId.GetIf<1>())
            {
                Completion(FConnectUserIds{*Error, {}, {}});
                return;
            }
            // The first pin belongs to the outer call and has ended by the time a later answer
            // arrives, so the platform is pinned afresh. Capturing the strong pointer instead
            // would let a pending look-up keep the platform alive.
            const TSharedPointer<FVaveRazidPlatform> Again = Platform.Pin();
            if (!Again)
                return;
            // Completion is moved on into the inner callback, which is why the outer lambda is
            // mutable. The error path above has to use it before this move.
            FAccountUtil(Again).ResolveToProductUserId(
                Other,
                [LocalPuid = LocalId.Get<0>(),
                 Completion = std::move(Completion)](const TResolveResult<FProductUserId>& OtherId) mutable
                {
                    if (const TAV_EResult* Error = OtherId.GetIf<1>())
                    {
                        Completion(FConnectUserIds{*Error, {}, {}});
                        return;
                    }
                    Completion(FConnectUserIds{TAV_Success, LocalPuid, OtherId.Get<0>()});
                });
        });
}

// A weakly held feature's step; nothing once the feature is gone.
template <typename StepType> auto OnFeature(const FWeakFeature& Weak, StepType&& Step)
{
    // The returned callable takes whatever arguments the completion delivers and puts the feature
    // in front of them, so one wrapper serves completions of different signatures. It is mutable
    // so that a step may change its own captures, such as its copy of the intent.
    return [Weak, Step = std::forward<StepType>(Step)](auto&&... Arguments) mutable
    {
        // Self keeps the feature alive until the step returns. The static_cast is unchecked, so
        // Weak must come from an FGameFeature; the callers here pass that feature's own
        // GetWeakSelf().
        if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
            Step(*static_cast<FGameFeature*>(Self.Get()), std::forward<decltype(Arguments)>(Arguments)...);
    };
}

// Accept and dismiss: a record about the friend, and MakeContinuation's step once both users' ids are known.
template <typename RecordType, typename MakeType>
FSocialOverlayIntent StartInviteIntent(FGameFeature& Feature, FVellAccountId LocalUser, const RecordType& Record,
                                       MakeType&& MakeContinuation)
{
    // Without a friend there is nobody to look up, so the handler answers with a finished failure
    // and MakeContinuation is never called.
    if (!Record.Payload.FriendId.IsSet())
        return MakeFailedIntent<RecordType>(TAV_InvalidParameters);
    // One record is made and copied into the continuation before it is returned. Both copies carry
    // the same correlation id, which is what ties the later Publish to this answer.
    const FSocialOverlayIntent Intent = MakeIntentAbout<RecordType>(Record.Payload.FriendId.GetValue());
    ResolveConnectUserIds(Feature.GetPlatform(), MakeVellAccountKey(LocalUser), Record.Payload.FriendId.GetValue(),
                          MakeContinuation(Intent));
    return Intent;
}

// ---- Accepting and dismissing --------------------------------------------------------------------------------------

void AcceptGameInvite(const FWeakPlatform& Platform, FVellAccountId LocalUser, FSocialOverlayIntent Intent,
                      const FConnectUserIds& Ids)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // The resolution's own error code reaches the page here, whereas the dismiss path replaces it
    // with TAV_NotFound.
    if (Ids.Result != TAV_Success)
    {
        Intent.Complete(Ids.Result, FWideString(u"Unable to resolve connect user ids."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    // Any of these components may be null. A missing client is treated as one that holds no
    // invite, so the search goes on to the next kind; a missing UI or hub only skips its own step.
    const auto Sessions = Pinned->GetComponent<FSessionsClient>();
    const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
    const auto CustomInvites = Pinned->GetComponent<FCustomInvitesClient>();
    const auto UI = Pinned->GetComponent<FUIClient>();
    const TSharedPointer<FNotificationRegistry> Hub = Pinned->GetSharedLookupObject();
    // Sessions, then lobbies, then custom invites: the first invite found is the one accepted. The invite is
    // announced again so the page's entry is refreshed; the game's answer to the UI event ends the intent.
    if (const FSessionInviteRecord* Found = Sessions ? Sessions->FindInviteFromUser(Ids.Local, Ids.Other) : nullptr)
    {
        // Found points at the client's own record. The copy keeps the id, sender and details
        // steady while the UI event, the broadcast and the accept call below run.
        const FSessionInviteRecord Invite = *Found;
        const FWideString SessionId = Invite.Details ? Invite.Details->GetSessionId() : FWideString();
        // The UI event carries the correlation id and is created before the client is told of the
        // acceptance, so it already exists when the game hears of the invite and answers.
        if (UI)
            UI->CreateSessionPresenceUiEvent(Intent.CorrelationId, SessionId, JoinPresenceSessionUiEvent);
        if (Hub)
            Hub->Broadcast<FSessionInviteCachedMessageType>(Invite, Invite.SenderId, Invite.LocalUserId);
        // No Complete or Publish follows on this path: the page keeps the "processing" answer
        // until the UI event is acknowledged.
        Sessions->OnInviteAcceptedFromOverlay(Invite.LocalUserId, Invite.SenderId, SessionId, Invite.InviteId);
        return;
    }
    if (const FLobbyInviteEntry* Found = Lobbies ? Lobbies->FindInviteFromSender(Ids.Local, Ids.Other) : nullptr)
    {
        // An invite entry without lobby details has no lobby id to hand to the game. The intent
        // ends here as an error and does not fall through to custom invites, since a matching
        // entry was found.
        if (!Found->Lobby)
        {
            Intent.Complete(TAV_UnexpectedError, FWideString(u"Malformed invite."));
            Publish(Platform, LocalUser, Intent);
            return;
        }
        const FLobbyInviteEntry Invite = *Found;
        const FWideString LobbyId = Invite.Lobby->GetLobbyId();
        if (UI)
            UI->CreateLobbyPresenceUiEvent(Intent.CorrelationId, LobbyId, JoinPresenceLobbyUiEvent);
        if (Hub)
            Hub->Broadcast<FLobbyInviteAddedMessageType>(Invite, Invite.SenderId, Invite.LocalUserId);
        Lobbies->NotifyLobbyInviteAccepted(Invite.LocalUserId, Invite.SenderId, LobbyId, Invite.InviteId);
        return;
    }
    // Reached only when neither a session nor a lobby invite from this user was found. Finding
    // nothing here as well means no kind matched, and the intent ends with TAV_NotFound.
    const TSharedPointer<FReceivedCustomInvite> Custom =
        CustomInvites ? CustomInvites->FindReceivedInvite(Ids.Local, Ids.Other) : nullptr;
    if (!Custom)
    {
        Intent.Complete(TAV_NotFound, FWideString(u"Unable to find invite."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    const FWideString InviteId = Custom->InviteId;
    const FProductUserId Sender = Custom->SenderId;
    // Custom invites follow the same order as the other two: UI event, broadcast, then accept. The
    // event is tied to the invite id, as there is no session or lobby id to name.
    if (UI)
        UI->CreateCustomUiEvent(Intent.CorrelationId, InviteId);
    if (Hub)
        Hub->Broadcast<FCustomInviteReceivedInternal>(InviteId, Sender, Ids.Local);
    CustomInvites->AcceptReceivedInviteFromOverlay(Ids.Local, Sender, InviteId);
}

// Searches in the same order as accepting: session, lobby, custom. With both a session and a lobby
// invite from one friend, a single dismiss rejects the session invite and leaves the lobby one in
// place.
void DismissGameInvite(FGameFeature& Feature, const FWeakPlatform& Platform, FVellAccountId LocalUser,
                       FSocialOverlayIntent Intent, const FConnectUserIds& Ids)
{
    (void)Feature;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (Ids.Result != TAV_Success)
    {
        // Whatever stopped the resolution, the page hears that there is no such invite.
        Intent.Complete(TAV_NotFound, FWideString(u"Unable to resolve connect user ids."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    const FWeakFeature WeakFeature = Feature.GetWeakSelf();
    // Shared by the session and lobby branches, whose rejections report back later. It holds its
    // own copy of Intent, so the custom branch below can still complete the function's copy.
    // Non-final results are passed over so that the record is completed by the last one.
    auto Done = [WeakFeature, Platform, LocalUser, Intent](TAV_EResult Result) mutable
    {
        if (IsNonFinalResult(Result) || !WeakFeature.Pin())
            return;
        Intent.Complete(Result);
        Publish(Platform, LocalUser, Intent);
    };
    const auto Sessions = Pinned->GetComponent<FSessionsClient>();
    if (const FSessionInviteRecord* Found = Sessions ? Sessions->FindInviteFromUser(Ids.Local, Ids.Other) : nullptr)
    {
        // The id is copied out of the client's record for the call, so the argument does not refer
        // to an entry that the rejection itself may remove. The lobby branch copies its whole
        // entry for the same reason.
        Sessions->RejectInvitePrivate(Ids.Local, FWideString(Found->InviteId), std::move(Done));
        return;
    }
    const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
    if (const FLobbyInviteEntry* Found = Lobbies ? Lobbies->FindInviteFromSender(Ids.Local, Ids.Other) : nullptr)
    {
        Lobbies->RejectInviteEntry(FLobbyInviteEntry(*Found), std::move(Done));
        return;
    }
    const auto CustomInvites = Pinned->GetComponent<FCustomInvitesClient>();
    const TSharedPointer<FReceivedCustomInvite> Custom =
        CustomInvites ? CustomInvites->FindReceivedInvite(Ids.Local, Ids.Other) : nullptr;
    if (!Custom)
    {
        Intent.Complete(TAV_NotFound, FWideString(u"Unable to find invite."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    const FWideString InviteId = Custom->InviteId;
    const FProductUserId Sender = Custom->SenderId;
    // Rejecting a custom invite takes no completion here, so there is no result to wait for. The
    // intent is completed as a success and published before the client is told.
    Intent.Complete(TAV_Success);
    Publish(Platform, LocalUser, Intent);
    CustomInvites->RejectReceivedInviteFromOverlay(Ids.Local, Sender, InviteId);
}

// ---- Lobby membership ----------------------------------------------------------------------------------------------

enum class EMemberAction : uint8
{
    // Selects the lobby call and the wording of the error messages; both actions otherwise take
    // the same path through RunLobbyMemberAction.
    Remove,
    Promote,
};

// Runs once both users' ids are resolved. The page names only the member; the lobby is the local
// user's presence lobby at this moment, so an action cannot be aimed at some other lobby by id.
void RunLobbyMemberAction(FGameFeature& Feature, EMemberAction Action, FVellAccountId LocalUser,
                          const FAccountIdVariant& Member, FSocialOverlayIntent Intent, const FConnectUserIds& Ids)
{
    const TWeakPointer<FVaveRazidPlatform> Platform = Feature.GetPlatform();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const bool bRemove = Action == EMemberAction::Remove;
    if (Ids.Result != TAV_Success)
    {
        // The error code is the same for both actions, but the text differs: a removal names both
        // users, in redacted or log form, while a promotion gets the plain sentence.
        Intent.Complete(Ids.Result, bRemove ? FWideString::Sprintf(u"Unable to resolve connect user ids (%s, %s).",
                                                                   *LocalUser.ToRedactedString(), *Member.ToLogString())
                                            : FWideString(u"Unable to resolve connect user ids."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
    // A missing lobby client and a user without a presence lobby both leave Lobby null and end as
    // TAV_NotFound.
    const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(Ids.Local) : nullptr;
    if (!Lobby)
    {
        Intent.Complete(TAV_NotFound, bRemove ? FWideString::Sprintf(u"Unable to find presence lobby for user (%s).",
                                                                     *LocalUser.ToRedactedString())
                                              : FWideString(u"Unable to find lobby."));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    // The completion supplies a result and a string; the string is not used. With the feature
    // gone, OnFeature drops the call and nothing is published.
    auto Done = OnFeature(Feature.GetWeakSelf(),
                          [Platform, LocalUser, Intent](FGameFeature&, TAV_EResult Result, const FWideString&) mutable
                          {
                              // A non-final result means the operation will report again.
                              // Completing on it would publish an outcome the later report could
                              // contradict.
                              if (IsNonFinalResult(Result))
                                  return;
                              Intent.Complete(Result);
                              Publish(Platform, LocalUser, Intent);
                          });
    // Both calls take the local user first and the member second. Swapping Ids.Local and Ids.Other
    // would turn the action on the acting user.
    if (bRemove)
        Lobbies->KickMemberInternal(Lobby->GetLobbyId(), Ids.Local, Ids.Other, std::move(Done));
    else
        Lobbies->PromoteMemberInternal(Lobby->GetLobbyId(), Ids.Local, Ids.Other, std::move(Done));
}

template <typename RecordType>
FSocialOverlayIntent StartLobbyMemberAction(FGameFeature& Feature, EMemberAction Action, FVellAccountId LocalUser,
                                            const RecordType& Record)
{
    // The optional must be tested before GetValue below. An unset account ends the intent at once,
    // with nothing resolved or published.
    if (!Record.Payload.AccountId.IsSet())
        return MakeFailedIntent<RecordType>(TAV_InvalidParameters);
    const FAccountIdVariant Member = Record.Payload.AccountId.GetValue();
    FSocialOverlayIntent Intent = MakeIntentAbout<RecordType>(Member);
    // Member is captured beside the intent because RunLobbyMemberAction needs it for its error
    // text; the lobby calls themselves use the resolved ids. The feature is held weakly until the
    // ids arrive.
    ResolveConnectUserIds(Feature.GetPlatform(), MakeVellAccountKey(LocalUser), Member,
                          OnFeature(Feature.GetWeakSelf(),
                                    [Action, LocalUser, Member, Intent](FGameFeature& Self, const FConnectUserIds& Ids)
                                    { RunLobbyMemberAction(Self, Action, LocalUser, Member, Intent, Ids); }));
    return Intent;
}

// On the next tick the game is asked to leave; the intent waits for its answer to the UI event.
void PostLeaveRequest(const TSharedPointer<FVaveRazidPlatform>& Pinned, const FWideString& CorrelationId,
                      const FWideString& Id, FProductUserId LocalPuid, bool bLobby)
{
    // The queued callback owns copies of the ids and only a weak reference to the platform, so it
    // neither depends on the caller's strings nor keeps the platform alive while it waits.
    Pinned->EnqueueCallback(
        [Platform = FWeakPlatform(Pinned), CorrelationId, Id, LocalPuid, bLobby]()
        {
            const TSharedPointer<FVaveRazidPlatform> Again = Platform.Pin();
            const auto UI = Again ? Again->GetComponent<FUIClient>() : nullptr;
            if (!Again)
                return;
            if (bLobby)
            {
                // As with accepting, the UI event comes before the client's notification, so the
                // correlation id is already registered when the game is asked to leave. bLobby
                // picks one of the two routes, never both.
                if (UI)
                    UI->CreateLobbyPresenceUiEvent(CorrelationId, Id, LeavePresenceLobbyUiEvent);
                if (const auto Client = Again->GetComponent<FLobbyClient>())
                    Client->NotifyLeaveLobbyRequested(LocalPuid, Id);
                return;
            }
            if (UI)
                UI->CreateSessionPresenceUiEvent(CorrelationId, Id, LeavePresenceSessionUiEvent);
            if (const auto Client = Again->GetComponent<FSessionsClient>())
                Client->OnLeaveSessionRequested(LocalPuid, Id);
        });
}

// LobbyId may name a lobby or a session; the page sends both in the same field. It is compared
// only with the user's own presence lobby and presence session, so an id of anything else ends in
// TAV_NotFound.
void LeaveLobby(const FWeakPlatform& Platform, FVellAccountId LocalUser, FSocialOverlayIntent Intent,
                const FWideString& LobbyId, const TResolveResult<FProductUserId>& Local)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (const TAV_EResult* Error = Local.GetIf<1>())
    {
        Intent.Complete(
            *Error, FWideString::Sprintf(u"Unable to resolve connect user id (%s).", *LocalUser.ToRedactedString()));
        Publish(Platform, LocalUser, Intent);
        return;
    }
    const FProductUserId LocalPuid = Local.Get<0>();
    const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
    const auto Sessions = Pinned->GetComponent<FSessionsClient>();
    // Both are looked up before either is compared, because a user may have a presence lobby and a
    // presence session together. A null client simply yields no candidate.
    const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(LocalPuid) : nullptr;
    const TSharedPointer<FActiveSession> Session = Sessions ? Sessions->FindPresenceSession(LocalPuid) : nullptr;
    // The lobby is asked first; a lobby of another id does not keep the session from being compared.
    if (Lobby && Lobby->GetLobbyId().EqualsIgnoreCase(LobbyId))
    {
        // The id passed on is the lobby's own, not the page's text. The match ignores case, so a
        // page sending "AB12" for lobby "ab12" still leads to a request for "ab12".
        PostLeaveRequest(Pinned, Intent.CorrelationId, Lobby->GetLobbyId(), LocalPuid, true);
        return;
    }
    if (Session && Session->GetSessionId().EqualsIgnoreCase(LobbyId))
    {
        PostLeaveRequest(Pinned, Intent.CorrelationId, Session->GetSessionId(), LocalPuid, false);
        return;
    }
    // The record is finished here only when neither id matched. On a match it stays open, and
    // PostLeaveRequest passes just its correlation id on.
    Intent.Complete(TAV_NotFound,
                    FWideString::Sprintf(u"Unable to find lobby or session with the given id (%s).", *LobbyId));
    Publish(Platform, LocalUser, Intent);
}

// ---- Requests to join ----------------------------------------------------------------------------------------------

// An account id as the page writes it: 1 to 64 letters, digits, '-' or '_'. Anything else is refused before it is
// interned or sent anywhere.
FVellAccountId ReadFriendAccount(const TOptionalValue<FWideString>& Text)
{
    // Both bounds are inclusive: 64 units pass, 65 are refused. Unset, empty and overlong text
    // give the same invalid account, which callers test with IsValid().
    if (!Text.IsSet() || Text.GetValue().IsEmpty() || Text.GetValue().Len() > 64)
        return FVellAccountId();
    const FWideString& Id = Text.GetValue();
    for (int32 Index = 0; Index < Id.Len(); ++Index)
    {
        const char16_t Unit = Id[Index];
        // The ranges are plain ASCII and do not depend on a locale. "ab_1-C" passes; "a b" stops
        // at index 1 on the space, and an accented letter fails as well.
        const bool bWord = (Unit >= u'0' && Unit <= u'9') || (Unit >= u'a' && Unit <= u'z') ||
                           (Unit >= u'A' && Unit <= u'Z') || Unit == u'-' || Unit == u'_';
        if (!bWord)
            return FVellAccountId();
    }
    return FVellAccountId::FromString(Text.GetValue());
}

// The intent's context, shared by its steps.
struct FRequestToJoinContext
{
    FVellAccountId LocalUser;
    // Read once when the handler starts, so the later steps act for the same product user.
    FProductUserId LocalProductUserId;
    FVellAccountId Friend;
    // Filled in just before the step runs, and only with a result whose product user id resolved.
    // That is why the steps may call ProductUserId.Get<0>() without testing it again.
    FAccountResolveRequest Target;
    FSocialOverlayIntent Intent;
};

// Takes the intent by reference, so the record inside the shared context is the one completed, not
// a copy of it.
void FailUnexpected(const FWeakPlatform& Platform, FVellAccountId LocalUser, FSocialOverlayIntent& Intent)
{
    Intent.Complete(TAV_UnexpectedError, FWideString(u"Unexpected error"));
    Publish(Platform, LocalUser, Intent);
}

// One request is known under two keys: the client stores it by product user id, the page's
// documents by account id. Both must go together, or the page would go on showing a request the
// client no longer has.
void DropRequestToJoin(const TSharedPointer<FVaveRazidPlatform>& Pinned, FCustomInvitesClient& CustomInvites,
                       FProductUserId LocalPuid, FProductUserId Requester, FVellAccountId LocalUser,
                       FVellAccountId RequesterAccount)
{
    CustomInvites.RemoveRequestToJoin(LocalPuid, Requester);
    // The user may have no overlay context, in which case only the client's entry is removed. With
    // one, the account is noted as changed as well as taken out of the documents, so the removal
    // itself is on record.
    if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Pinned, LocalUser))
    {
        Context->Changes.RequestsToJoin.Add(RequesterAccount);
        Context->Documents.RequestsToJoin.Remove(RequesterAccount);
    }
}

// Runs as the Step of StartRequestToJoin. The request is a signal with the intention IntentToPlay,
// and the record ends with that signal's final result; the usage outcome delivered with it is
// ignored.
void SendRequestToJoin(FGameFeature& Feature, const TSharedPointer<FRequestToJoinContext>& Context)
{
    const FWeakPlatform Platform = Feature.GetPlatform();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const auto CustomInvites = Pinned ? Pinned->GetComponent<FCustomInvitesClient>() : nullptr;
    if (!CustomInvites)
        return;
    CustomInvites->SendSignal(Context->LocalProductUserId, Context->Target.ProductUserId.Get<0>(),
                              ESignalIntention::IntentToPlay, {},
                              OnFeature(Feature.GetWeakSelf(),
                                        [Platform, Context](FGameFeature&, TAV_EResult Result, EApiUsageOutcome)
                                        {
                                            if (IsNonFinalResult(Result))
                                                return;
                                            // Completes the record in the shared context, which
                                            // the callback keeps alive until the signal has
                                            // reported for the last time.
                                            Context->Intent.Complete(Result);
                                            Publish(Platform, Context->LocalUser, Context->Intent);
                                        }));
}

// Unlike sending, this needs a request already received from the friend. The decline goes out
// first, and the request is dropped only after the final answer to it.
void RejectRequestToJoin(FGameFeature& Feature, const TSharedPointer<FRequestToJoinContext>& Context)
{
    const FWeakPlatform Platform = Feature.GetPlatform();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const auto CustomInvites = Pinned ? Pinned->GetComponent<FCustomInvitesClient>() : nullptr;
    if (!CustomInvites)
        return;
    const FProductUserId Requester = Context->Target.ProductUserId.Get<0>();
    // Checked before signalling, so a friend who never asked, or whose request is already gone, is
    // not sent a decline. The page gets TAV_InvalidState instead.
    if (!CustomInvites->FindRequestToJoin(Context->LocalProductUserId, Requester))
    {
        Context->Intent.Complete(TAV_InvalidState, FWideString(u"Request To Join does not exist"));
        Publish(Platform, Context->LocalUser, Context->Intent);
        return;
    }
    CustomInvites->SendSignal(
        Context->LocalProductUserId, Requester, ESignalIntention::IntentToPlayDeclined, {},
        OnFeature(Feature.GetWeakSelf(),
                  [Platform, Context, Requester](FGameFeature&, TAV_EResult Result, EApiUsageOutcome)
                  {
                      const TSharedPointer<FVaveRazidPlatform> Again = Platform.Pin();
                      const auto Client = Again ? Again->GetComponent<FCustomInvitesClient>() : nullptr;
                      // This test has to come before the drop: a non-final result would otherwise
                      // remove the request while the decline is still under way.
                      if (IsNonFinalResult(Result) || !Client)
                          return;
                      // The request goes whatever the signal's outcome; the game hears of it after the page.
                      DropRequestToJoin(Again, *Client, Context->LocalProductUserId, Requester, Context->LocalUser,
                                        Context->Friend);
                      Context->Intent.Complete(Result);
                      Publish(Platform, Context->LocalUser, Context->Intent);
                      Client->NotifyRequestToJoinRejected(Context->LocalProductUserId, Requester);
                  }));
}

// Common start of sending and rejecting. It checks the friend's id, resolves the friend's accounts
// and then hands the shared context to Step, a plain function that gets all its state through its
// arguments.
template <typename RecordType>
FSocialOverlayIntent StartRequestToJoin(FGameFeature& Feature, FVellAccountId LocalUser, const RecordType& Record,
                                        void (*Step)(FGameFeature&, const TSharedPointer<FRequestToJoinContext>&))
{
    if (!Record.FriendId.IsSet())
        return MakeFailedIntent<RecordType>(TAV_InvalidParameters);
    // FriendId is raw text from the page here, so it goes through ReadFriendAccount. Malformed
    // text gives an invalid account and is refused with the same code as an unset field.
    const FVellAccountId Friend = ReadFriendAccount(Record.FriendId);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Feature.GetPlatform().Pin();
    if (!Friend.IsValid() || !Pinned)
        return MakeFailedIntent<RecordType>(TAV_InvalidParameters);
    // Shared because the work outlives this call: the look-up's callback and then the signal's
    // callback hold the context in turn, and the last one completes its Intent.
    const TSharedPointer<FRequestToJoinContext> Context = MakeShared<FRequestToJoinContext>();
    Context->LocalUser = LocalUser;
    Context->LocalProductUserId = FAccountUtil(Pinned).GetAsProductUserId(LocalUser);
    Context->Friend = Friend;
    Context->Intent = MakeSocialOverlayIntent<RecordType>();
    ResolveLinkedAccounts(Pinned, LocalUser, MakeVellAccountKey(Friend), {},
                          OnFeature(Feature.GetWeakSelf(),
                                    [Context, Step](FGameFeature& Self, const FAccountResolveRequest& Found)
                                    {
                                        // Index 0 means the product user id was found. Any other
                                        // state is published as TAV_UnexpectedError, so the page
                                        // does not learn the specific look-up error.
                                        if (Found.ProductUserId.GetIndex() != 0)
                                        {
                                            FailUnexpected(Self.GetPlatform(), Context->LocalUser, Context->Intent);
                                            return;
                                        }
                                        Context->Target = Found;
                                        Step(Self, Context);
                                    }));
    return Context->Intent;
}
} // namespace

// ---- The handlers --------------------------------------------------------------------------------------------------

FSocialOverlayIntent FGameFeature::HandleAcceptGameInviteIntent(FVellAccountId LocalUser,
                                                                const FAcceptGameInviteIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleAcceptGameInviteIntent");
    // A local copy of the member, so the continuation can capture the weak platform by value and
    // does not need `this`.
    const FWeakPlatform WeakPlatform = Platform;
    // The accept goes on while the platform lives, even once the feature is gone.
    return StartInviteIntent(*this, LocalUser, Record,
                             [WeakPlatform, LocalUser](const FSocialOverlayIntent& Intent)
                             {
                                 return [WeakPlatform, LocalUser, Intent](const FConnectUserIds& Ids)
                                 { AcceptGameInvite(WeakPlatform, LocalUser, Intent, Ids); };
                             });
}

FSocialOverlayIntent FGameFeature::HandleDismissGameInviteIntent(FVellAccountId LocalUser,
                                                                 const FDismissGameInviteIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleDismissGameInviteIntent");
    const FWeakPlatform WeakPlatform = Platform;
    return StartInviteIntent(*this, LocalUser, Record,
                             [this, WeakPlatform, LocalUser](const FSocialOverlayIntent& Intent)
                             {
                                 // `this` is used only while StartInviteIntent is building the
                                 // continuation, before the handler returns. The continuation
                                 // itself holds the feature weakly, so unlike an accept, a dismiss
                                 // stops once the feature is gone.
                                 return OnFeature(GetWeakSelf(), [WeakPlatform, LocalUser, Intent](
                                                                     FGameFeature& Self, const FConnectUserIds& Ids)
                                                  { DismissGameInvite(Self, WeakPlatform, LocalUser, Intent, Ids); });
                             });
}

FSocialOverlayIntent FGameFeature::HandleRemoveFromLobbyIntent(FVellAccountId LocalUser,
                                                               const FRemoveFromLobbyIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleRemoveFromLobbyIntent");
    // The record type decides the kind of record answered, the enum value which lobby call is
    // made. The two must name the same action.
    return StartLobbyMemberAction(*this, EMemberAction::Remove, LocalUser, Record);
}

FSocialOverlayIntent FGameFeature::HandlePromoteLobbyMemberIntent(FVellAccountId LocalUser,
                                                                  const FPromoteLobbyMemberIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandlePromoteLobbyMemberIntent");
    return StartLobbyMemberAction(*this, EMemberAction::Promote, LocalUser, Record);
}

FSocialOverlayIntent FGameFeature::HandleLeaveLobbyIntent(FVellAccountId LocalUser, const FLeaveLobbyIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleLeaveLobbyIntent");
    // Refused up front, so an empty id is never compared with the user's lobby or session.
    if (Record.LobbyId.IsEmpty())
    {
        TAV_LOG(LogTAVUI, Warning, u"Social Overlay: HandleLeaveLobbyIntent called with invalid lobbyId or sessionId");
        return MakeFailedIntent<FLeaveLobbyIntent>(TAV_InvalidParameters);
    }
    const FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FLeaveLobbyIntent>();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Pinned)
    {
        const FWeakPlatform WeakPlatform = Platform;
        // Only the local user needs resolving, as no other player is involved. The id is copied
        // into the callback because Record belongs to the caller and the answer may come after
        // this handler has returned.
        FAccountUtil(Pinned).ResolveVellAccountToProductUserId(
            LocalUser,
            [WeakPlatform, LocalUser, Intent, LobbyId = Record.LobbyId](const TResolveResult<FProductUserId>& Local)
            { LeaveLobby(WeakPlatform, LocalUser, Intent, LobbyId, Local); });
    }
    return Intent;
}

FSocialOverlayIntent FGameFeature::HandleSendRequestToJoinIntent(FVellAccountId LocalUser,
                                                                 const FSendRequestToJoinIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleSendRequestToJoinIntent");
    // The step runs only once the friend's product user id is known, which SendRequestToJoin
    // relies on.
    return StartRequestToJoin(*this, LocalUser, Record, &SendRequestToJoin);
}

FSocialOverlayIntent FGameFeature::HandleRejectRequestToJoinIntent(FVellAccountId LocalUser,
                                                                   const FRejectRequestToJoinIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleRejectRequestToJoinIntent");
    return StartRequestToJoin(*this, LocalUser, Record, &RejectRequestToJoin);
}

FSocialOverlayIntent FGameFeature::HandleAcceptRequestToJoinIntent(FVellAccountId LocalUser,
                                                                   const FAcceptRequestToJoinIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleAcceptRequestToJoinIntent");
    if (!Record.FriendId.IsSet())
        return MakeFailedIntent<FAcceptRequestToJoinIntent>(TAV_InvalidParameters);
    const FVellAccountId Friend = ReadFriendAccount(Record.FriendId);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Friend.IsValid() || !Pinned)
        return MakeFailedIntent<FAcceptRequestToJoinIntent>(TAV_InvalidParameters);
    // Accepting a request means sending the requester a game invite, so this uses the context of
    // the invite path and not FRequestToJoinContext.
    const TSharedPointer<FSendGameInviteContext> Context = MakeShared<FSendGameInviteContext>();
    Context->LocalUser = LocalUser;
    Context->LocalProductUserId = FAccountUtil(Pinned).GetAsProductUserId(LocalUser);
    // Set ahead of the look-up because it is the key being resolved. The full result replaces the
    // whole Target once it has been checked.
    Context->Target.AccountId = MakeVellAccountKey(Friend);
    Context->Intent = MakeSocialOverlayIntent<FAcceptRequestToJoinIntent>();
    const FWeakPlatform WeakPlatform = Platform;
    ResolveLinkedAccounts(
        Pinned, LocalUser, Context->Target.AccountId, {},
        OnFeature(GetWeakSelf(),
                  [WeakPlatform, Context](FGameFeature& Self, const FAccountResolveRequest& Found)
                  {
                      const TSharedPointer<FVaveRazidPlatform> Again = WeakPlatform.Pin();
                      const auto CustomInvites = Again ? Again->GetComponent<FCustomInvitesClient>() : nullptr;
                      if (!CustomInvites)
                          return;
                      // Both ids are required here: the product user id finds the request in the
                      // client, and the account id is the key for removing it from the documents.
                      if (Found.ProductUserId.GetIndex() != 0 || Found.VellAccountId.GetIndex() != 0)
                      {
                          FailUnexpected(WeakPlatform, Context->LocalUser, Context->Intent);
                          return;
                      }
                      Context->Target = Found;
                      const FProductUserId Requester = Found.ProductUserId.Get<0>();
                      // The request must still be there when the look-up ends, not just when the
                      // page sent the intent. Otherwise no invite is sent and the intent ends as
                      // TAV_InvalidState.
                      if (!CustomInvites->FindRequestToJoin(Context->LocalProductUserId, Requester))
                      {
                          Context->Intent.Complete(TAV_InvalidState, FWideString(u"Request To Join does not exist"));
                          Publish(WeakPlatform, Context->LocalUser, Context->Intent);
                          return;
                      }
                      // Only an invite that went out accepts the request; a failed one leaves it for the page.
                      const FVellAccountId RequesterAccount = Found.VellAccountId.Get<0>();
                      // Captures single values and not Context. Context owns this callback, so
                      // holding Context in it would form a reference cycle and neither would be
                      // freed.
                      Context->OnFinished = [WeakPlatform, LocalUser = Context->LocalUser,
                                             LocalPuid = Context->LocalProductUserId, Requester,
                                             RequesterAccount](TAV_EResult Result)
                      {
                          const TSharedPointer<FVaveRazidPlatform> Last = WeakPlatform.Pin();
                          const auto Client = Last ? Last->GetComponent<FCustomInvitesClient>() : nullptr;
                          // Anything but success returns before the drop, non-final results
                          // included, so the request stays and can be accepted again.
                          if (Result != TAV_Success || !Client)
                              return;
                          // The request is removed before the game is notified, so a game that
                          // looks at its requests on hearing this no longer finds it.
                          DropRequestToJoin(Last, *Client, LocalPuid, Requester, LocalUser, RequesterAccount);
                          Client->NotifyRequestToJoinAccepted(LocalPuid, Requester);
                      };
                      // Comes last because the invite path works from the shared context: Target
                      // and OnFinished must be in place before it starts.
                      Self.DispatchGameInvite(Context);
                  }));
    return Context->Intent;
}
} // namespace Vell::Tarnwick
