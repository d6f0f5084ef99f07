/// \file The page's "game-invite": the target resolved, the routes chosen (the service's own invite, the integrated
/// platform's invite or, when the platform cannot send one, the game's native-invite event), and the intent ended
/// once every route reported. Accepting a request to join sends its invite the same way.
#include "Sdk/Overlay/Features/GameFeatureSteps.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Sessions/SessionsClient.h"

namespace Vell::Tarnwick
{
using namespace GameFeatureSteps;

// Carries one outgoing game invite from the page's intent to a single final status, whichever
// delivery routes it takes. The intent handler fills a shared context and asks for the target's
// linked accounts; the answer selects the routes, and the route senders look up for themselves
// what kind of game is being shared. A native failure can hand over to the service route, and the
// reports meet in CompleteSendGameInvite, which counts them in the context and ends the intent at
// the expected number. That number has to be set before a route starts. Callbacks hold the context
// strongly and the feature weakly, so pending work does not keep the feature alive.
FSendGameInviteContext::FRoutes FSendGameInviteContext::SelectRoutes() const
{
    // Index 0 of the resolved ids holds the id itself and index 1 the result that explains its
    // absence, so the Get<0>() calls in the senders rely on this test.
    const bool bService = Target.ProductUserId.GetIndex() == 0 && Target.bIsFriend;
    const bool bNative = Target.IntegratedPlatformAccountId.GetIndex() == 0 && Target.bIntegratedPlatformFriendQueried;
    const bool bPreferFirst = Target.bIntegratedPlatformFlag40;
    const bool bPreferLast = Target.bIntegratedPlatformFlag20;
    // A preference matters only when both routes are open. With a single open route that one is
    // taken even if the flags favour the other.
    if (bService && bNative && (bPreferFirst || bPreferLast))
    {
        const bool bPlatformOnline = Target.bIsIntegratedPlatformOnline;
        const bool bServiceOnline = Target.bHasActivePresence;
        // Tested first, so this preference wins when both flags are set.
        if (bPreferFirst)
        {
            // The native route is kept unless the target is offline on the platform and online on
            // the service. With both offline bUseService is false and the result is {false, true},
            // so only the native invite goes out.
            const bool bUseService = !bPlatformOnline && bServiceOnline;
            return FRoutes{bUseService, !bUseService};
        }
        // The mirror case: the service route is kept unless the target is online on the platform
        // alone. Both online or both offline gives {true, false}.
        const bool bUseNative = !bServiceOnline && bPlatformOnline;
        return FRoutes{!bUseNative, bUseNative};
    }
    // Without a preference both may be true, and then two invites are sent for one intent. Both
    // false is possible too, and DispatchGameInvite ends that case with an error.
    return FRoutes{bService, bNative};
}

namespace
{
using FContext = TSharedPointer<FSendGameInviteContext>;

const char16_t* GameTypeText(EIntegratedGameType Type)
{
    switch (Type)
    {
    case EIntegratedGameType::Lobby:
        return u"Lobby";
    case EIntegratedGameType::Session:
        return u"Session";
    case EIntegratedGameType::CustomInvite:
        return u"CustomInvite";
    default:
        return u"Unknown";
    }
}

// A lobby while "game-info" says so, else the current custom invite when there is one, else a session.
EIntegratedGameType GetGameInviteType(const TSharedPointer<FVaveRazidPlatform>& Platform, const FContext& Context)
{
    // Three things must hold for a lobby: the document is set, its IsLobby field is set, and the
    // field is true. A document that leaves IsLobby unset is treated like one that says false.
    if (const FSocialOverlayUserContext* User = FindSocialOverlayUserContext(Platform, Context->LocalUser))
    {
        const TOptionalValue<FOverlayGameInfo>& Info = User->Documents.GameInfo;
        if (Info.IsSet() && Info.GetValue().IsLobby.IsSet() && Info.GetValue().IsLobby.GetValue())
            return EIntegratedGameType::Lobby;
    }
    const auto CustomInvites = Platform->GetComponent<FCustomInvitesClient>();
    if (CustomInvites && CustomInvites->GetCurrentInvite(Context->LocalProductUserId))
        return EIntegratedGameType::CustomInvite;
    // The fallback does not check that a session exists. The route that looks it up reports
    // TAV_Sessions_InvalidSession when there is none.
    return EIntegratedGameType::Session;
}

// A route's report, forwarded to the feature while it lives.
TCallable<void(TAV_EResult)> MakeRouteCompletion(const TWeakPointer<FSocialOverlayFeatureCommon>& Weak,
                                                 const FContext& Context)
{
    return [Weak, Context](TAV_EResult Result)
    {
        // A non-final result must not reach the counter: it would count as a finished part and
        // could end the intent while the invite is still under way.
        if (IsNonFinalResult(Result))
            return;
        if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
            static_cast<FGameFeature*>(Self.Get())->CompleteSendGameInvite(Context, Result, {});
    };
}

// The game sends the invite itself: its event carries a fresh UI event id whose answer ends the route.
void RequestNativeInvite(const TSharedPointer<FVaveRazidPlatform>& Platform, const FContext& Context,
                         EIntegratedGameType Type, const FIntegratedPlatformAccountId& Target,
                         TCallable<void(TAV_EResult)>&& Completion)
{
    const auto UI = Platform->GetComponent<FUIClient>();
    const TSharedPointer<FSocialOverlayJavascript> Host = UI ? UI->GetSocialOverlay() : nullptr;
    // Without an overlay host the game's answer has nowhere to be registered, so the route fails
    // before an event is created.
    if (!Host)
    {
        Completion(TAV_NotConfigured);
        return;
    }
    const auto Lobbies = Platform->GetComponent<FLobbyClient>();
    const auto Sessions = Platform->GetComponent<FSessionsClient>();
    const auto CustomInvites = Platform->GetComponent<FCustomInvitesClient>();
    const FProductUserId Local = Context->LocalProductUserId;
    FWideString GameId;
    // The id is found before a UI event is created, so a missing lobby, session or invite reports
    // its failure with no pending request left behind.
    switch (Type)
    {
    case EIntegratedGameType::Lobby:
        if (const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(Local) : nullptr)
            GameId = Lobby->GetLobbyId();
        else
            return Completion(TAV_Lobby_InvalidSession);
        break;
    case EIntegratedGameType::Session:
        if (const TSharedPointer<FActiveSession> Session = Sessions ? Sessions->FindPresenceSession(Local) : nullptr)
            GameId = Session->GetSessionId();
        else
            return Completion(TAV_Sessions_InvalidSession);
        break;
    // GetGameInviteType returns one of three types, so this branch stands for the custom invite.
    default:
        if (const TSharedPointer<FCurrentCustomInvite> Invite =
                CustomInvites ? CustomInvites->GetCurrentInvite(Local) : nullptr)
            GameId = Invite->InviteId;
        else
            return Completion(TAV_NotConfigured);
        break;
    }
    const uint64 UiEventId = UI->CreateUiEvent(Context->Intent.CorrelationId);
    // A UI event that already waits keeps its own completion: this route then fails rather than report a success
    // nobody saw, and the game is not asked for an invite whose answer would go nowhere.
    TCallable<void(TAV_EResult)> Shared = std::move(Completion);
    // The completion is needed in two places, by the pending request and by the refusal path
    // below, so both reach it through one shared holder.
    const TSharedPointer<TCallable<void(TAV_EResult)>> Holder = MakeShared<TCallable<void(TAV_EResult)>>(Shared);
    // Registered before the game is notified, so that an answer given from inside the notification
    // already finds its pending request.
    if (!Host->RegisterPendingPlatformRequest(UiEventId, [Holder](TAV_EResult Result) { (*Holder)(Result); }))
    {
        TAV_LOG(LogTAVUI, Error, u"Social Overlay: native invite request (type: %s) already pending for its UI event.",
                GameTypeText(Type));
        (*Holder)(TAV_AlreadyPending);
        return;
    }
    // The client used in each branch needs no second null test: the first switch has already
    // returned for this Type if its client or game object was absent.
    switch (Type)
    {
    case EIntegratedGameType::Lobby:
        Lobbies->NotifySendLobbyNativeInviteRequested(Local, Target, GameId, UiEventId);
        break;
    case EIntegratedGameType::Session:
        Sessions->OnSendNativeInviteRequested(Local, Target, GameId, UiEventId);
        break;
    default:
        CustomInvites->OnSendInviteUiEvent(Local, Target.PlatformType.ToWideString(),
                                           FAccountIdVariant::FromIntegratedPlatformAccountId(Target).GetIdText(),
                                           GameId, UiEventId);
        break;
    }
}
} // namespace

// Starts an invite for the page and returns a copy of the context's intent. If the account
// resolution answers during the call, that copy is already final; otherwise it is pending and the
// later status is published by CompleteSendGameInvite under the same correlation id.
FSocialOverlayIntent FGameFeature::HandleSendGameInviteIntent(FVellAccountId LocalUser,
                                                              const FSendGameInviteIntent& Record)
{
    TAV_LOG(LogTAVUI, Log, u"Social Overlay: HandleSendGameInviteIntent");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // A request that names no account, or one that arrives after the platform is gone, gets an
    // already completed intent and leaves the documents untouched.
    if (!Record.Payload.AccountId.IsSet() || !Pinned)
    {
        FSocialOverlayIntent Failed = MakeSocialOverlayIntent<FSendGameInviteIntent>();
        Failed.Complete(TAV_InvalidParameters);
        return Failed;
    }
    const FAccountIdVariant TargetId = Record.Payload.AccountId.GetValue();
    const FContext Context = MakeShared<FSendGameInviteContext>();
    Context->LocalUser = LocalUser;
    Context->LocalProductUserId = FAccountUtil(Pinned).GetAsProductUserId(LocalUser);
    Context->Target.AccountId = TargetId;
    Context->Intent = MakeSocialOverlayIntent<FSendGameInviteIntent>();
    Context->Intent.Status.Id = TargetId.ToKeyString();
    // The page shows the invite as outgoing until the intent ends.
    const FWideString ProductId = Pinned->GetProductId();
    // The outgoing entry is added before the resolution starts. An immediate answer can run
    // straight through to CompleteSendGameInvite, which removes the entry; added afterwards, it
    // would stay on the page. The callback borrows locals by reference, so it must run before this
    // call returns.
    AccessUserDocuments(Platform, LocalUser,
                        [&TargetId, &ProductId](TAV_EResult Result, FSocialOverlayUserContext& User)
                        {
                            if (Result != TAV_Success)
                                return;
                            // The key is marked as changed along with the document edit, the same
                            // pairing CompleteSendGameInvite uses for the removal.
                            User.Changes.OutgoingGameInvites.Add(TargetId);
                            FOverlayOutgoingGameInvite Entry;
                            Entry.AppId = ProductId;
                            User.Documents.OutgoingGameInvites.Add(TargetId, Entry);
                        });
    ResolveLinkedAccounts(Pinned, LocalUser, TargetId, {},
                          [Weak = GetWeakSelf(), Context](const FAccountResolveRequest& Found)
                          {
                              const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
                              if (!Self)
                                  return;
                              FGameFeature& Feature = *static_cast<FGameFeature*>(Self.Get());
                              // Neither a product user nor a platform account: nobody to invite.
                              if (Found.ProductUserId.GetIndex() != 0 &&
                                  Found.IntegratedPlatformAccountId.GetIndex() != 0)
                              {
                                  // ExpectedParts is still 0 here, so this one report ends the
                                  // intent, with the error from the product user lookup as its
                                  // result.
                                  Feature.CompleteSendGameInvite(Context, Found.ProductUserId.Get<1>(), {});
                                  return;
                              }
                              // Replaces the whole request, AccountId included. The outgoing entry
                              // is later removed by this AccountId, so the resolved request has to
                              // carry the id the entry was added under.
                              Context->Target = Found;
                              Feature.DispatchGameInvite(Context);
                          });
    return Context->Intent;
}

void FGameFeature::DispatchGameInvite(const TSharedPointer<FSendGameInviteContext>& Context)
{
    const FSendGameInviteContext::FRoutes Routes = Context->SelectRoutes();
    // Set before either sender runs, since a route may report from inside its own call. Were it
    // still 0, CompleteSendGameInvite would expect one part and a first failure would end the
    // intent before the second route had its say.
    Context->ExpectedParts = uint32(Routes.bService) + uint32(Routes.bNative);
    if (Context->ExpectedParts == 0)
    {
        CompleteSendGameInvite(Context, TAV_InvalidUser, FWideString(u"No route to player."));
        return;
    }
    // The failure result passed here is not used on this path, as the service route is selected
    // only when the product user id is present.
    if (Routes.bService)
        SendServiceInvite(Context, TAV_InvalidUser);
    // Told whether the service route is already running, so that a native failure is then reported
    // as such and does not send the service invite a second time.
    if (Routes.bNative)
        SendNativeInvite(Context, Routes.bService);
}

// Sends the service's own invite, either as a selected route or as the fallback of a failed native
// one. Each way out past the platform check gives one final report, which keeps the count in
// CompleteSendGameInvite right.
void FGameFeature::SendServiceInvite(const TSharedPointer<FSendGameInviteContext>& Context, TAV_EResult FailureResult)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // Matters for the fallback: a target known only by a platform account has no service route, so
    // the platform's own result is reported instead.
    if (Context->Target.ProductUserId.GetIndex() != 0)
    {
        CompleteSendGameInvite(Context, FailureResult, {});
        return;
    }
    const FProductUserId Local = Context->LocalProductUserId;
    const FProductUserId Target = Context->Target.ProductUserId.Get<0>();
    TCallable<void(TAV_EResult)> Done = MakeRouteCompletion(GetWeakSelf(), Context);
    // The type is worked out again here, so a fallback follows the game's state at this moment,
    // which may differ from the type the native attempt used.
    switch (GetGameInviteType(Pinned, Context))
    {
    case EIntegratedGameType::Lobby:
    {
        const auto Lobbies = Pinned->GetComponent<FLobbyClient>();
        const TSharedPointer<FLobbyDetails> Lobby = Lobbies ? Lobbies->FindPresenceLobby(Local) : nullptr;
        // Each branch checks its game object first and reports a result specific to it; Done is
        // moved into the client call only after that.
        if (!Lobby)
            return Done(TAV_Lobby_InvalidSession);
        Lobbies->SendInviteToTarget(Local, Target, Lobby->GetLobbyId(),
                                    [Done = std::move(Done)](const FWideString&, TAV_EResult Result,
                                                             EApiUsageOutcome) mutable { Done(Result); });
        return;
    }
    case EIntegratedGameType::Session:
    {
        const auto Sessions = Pinned->GetComponent<FSessionsClient>();
        const TSharedPointer<FActiveSession> Session = Sessions ? Sessions->FindPresenceSession(Local) : nullptr;
        if (!Session)
            return Done(TAV_Sessions_InvalidSession);
        Sessions->SendInvitePrivate(Local, Target, Session, std::move(Done));
        return;
    }
    default:
    {
        const auto CustomInvites = Pinned->GetComponent<FCustomInvitesClient>();
        const TSharedPointer<FCurrentCustomInvite> Invite =
            CustomInvites ? CustomInvites->GetCurrentInvite(Local) : nullptr;
        if (!Invite)
            return Done(TAV_NotConfigured);
        TArray<FProductUserId> Targets;
        Targets.Add(Target);
        CustomInvites->SendCustomInvitePrivate(
            Local, Invite, Targets,
            [Done = std::move(Done)](TAV_EResult Result, EApiUsageOutcome,
                                     const TSharedPointer<FCustomInvitesSendResult>&) mutable { Done(Result); });
        return;
    }
    }
}

// Tries the integrated platform first and the game's own native-invite event second. Both get the
// same completion, so logging and the fallback to the service work alike for either.
void FGameFeature::SendNativeInvite(const TSharedPointer<FSendGameInviteContext>& Context, bool bServiceRouteStarted)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const EIntegratedGameType Type = GetGameInviteType(Pinned, Context);
    const FIntegratedPlatformAccountId Target = Context->Target.IntegratedPlatformAccountId.Get<0>();
    TCallable<void(TAV_EResult)> Sent =
        [Weak = GetWeakSelf(), Context, Target, Type, bServiceRouteStarted](TAV_EResult Result)
    {
        // Interim results are dropped before logging and before the fallback, which would
        // otherwise start while the platform is still working.
        if (IsNonFinalResult(Result))
            return;
        const FWideString PlatformName = Target.PlatformType.ToWideString();
        if (Result != TAV_Success)
        {
            TAV_LOG(LogTAVIntegratedPlatform, Warning,
                    u"Integrated Platform (%s) could not send invite (type: %s) to (%s) reason (%s).", *PlatformName,
                    GameTypeText(Type), *Target.ToRedactedString(), *ResultCodeToWideString(Result));
        }
        else
        {
            TAV_LOG(LogTAVIntegratedPlatform, Log, u"Integrated Platform (%s) sent invite (type: %s) to (%s).",
                    *PlatformName, GameTypeText(Type), *Target.ToRedactedString());
        }
        const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin();
        if (!Self)
            return;
        FGameFeature& Feature = *static_cast<FGameFeature*>(Self.Get());
        // A native failure is a report of its own only if the service route is running beside it.
        // Alone, it hands over without reporting: ExpectedParts stays 1 and SendServiceInvite
        // delivers the one report.
        if (Result == TAV_Success || bServiceRouteStarted)
        {
            Feature.CompleteSendGameInvite(Context, Result, {});
            return;
        }
        // The platform could not: the service's own invite is tried, failing with the platform's result.
        Feature.SendServiceInvite(Context, Result);
    };
    const TSharedPointer<IIntegratedPlatform> Provider = Pinned->GetIntegratedPlatform(Target.PlatformType);
    const TSharedPointer<IIntegratedMatchmaking> Matchmaking = Provider ? Provider->GetMatchmakingService() : nullptr;
    // A missing provider, a missing matchmaking service and an unsupported type all lead to the
    // same place, the request to the game below.
    if (Matchmaking && Matchmaking->IsInviteTypeSupported(Type))
    {
        Matchmaking->SendInvite(Context->LocalProductUserId, Target, Type, std::move(Sent));
        return;
    }
    RequestNativeInvite(Pinned, Context, Type, Target, std::move(Sent));
}

// Collects the reports of all routes and ends the intent on the last one. Later failures replace
// earlier ones, while a success stays, and the message shown is the one that came with the closing
// report.
void FGameFeature::CompleteSendGameInvite(const TSharedPointer<FSendGameInviteContext>& Context, TAV_EResult Result,
                                          const TOptionalValue<FWideString>& Message)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // One route that succeeded makes the invite succeed.
    if (!Context->Result.IsSet() || Context->Result.GetValue() != TAV_Success)
        Context->Result = Result;
    // Without a route the one report ends it; a report past the last changes nothing, so the intent ends once.
    const uint32 Finished = uint32(Context->FinishedParts.fetch_add(1) + 1);
    // With two routes the first report makes Finished 1, which is not 2, and returns; the second
    // makes it 2 and goes on. With ExpectedParts 0 the first report already matches 1.
    if (Finished != (Context->ExpectedParts > 0 ? Context->ExpectedParts : 1u))
        return;
    if (FSocialOverlayUserContext* User = FindSocialOverlayUserContext(Pinned, Context->LocalUser))
    {
        // The removed key is marked as changed, so the change set still names an entry that the
        // document no longer holds.
        User->Changes.OutgoingGameInvites.Add(Context->Target.AccountId);
        User->Documents.OutgoingGameInvites.Remove(Context->Target.AccountId);
    }
    const TAV_EResult Final = Context->Result.IsSet() ? Context->Result.GetValue() : TAV_Success;
    Context->Intent.Complete(Final, Message);
    SetIntentStatus(Platform, Context->LocalUser, Context->Intent.CorrelationId, Context->Intent.Status);
    // Moved out and cleared before it runs, so it cannot run twice, and a callback that captured
    // the context no longer keeps that context alive from within.
    TCallable<void(TAV_EResult)> Finish = std::move(Context->OnFinished);
    Context->OnFinished = {};
    if (Finish)
        Finish(Final);
}
} // namespace Vell::Tarnwick
