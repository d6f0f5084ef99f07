/// \file The platform-requests feature: the game's friend invites, blocks and reports as entries of the page's
/// "pending-platform-requests", completed by the page's "request-result".
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

namespace Vell::Tarnwick
{
void FPlatformRequestsFeature::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                    const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock)
{
    const TSharedPointer<FNotificationRegistry> Hub = BeginInitRegistry(InPlatform, InFeatureList, false);
    if (!Hub)
        return;
    const TWeakPointer<FSocialOverlayFeatureCommon> Weak = GetWeakSelf();
    Registrations.Add(Hub->AddHandler<FPlatformRequest>(
        [Weak](FVellAccountId LocalUser, FVellAccountId Target, int32 Action,
               const FPlatformRequestCompletion& Completion)
        {
            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                static_cast<FPlatformRequestsFeature*>(Self.Get())
                    ->HandlePlatformRequest(LocalUser, Target, Action, Completion);
        }));
    Registrations.Add(AddFeatureIntentHandler(*Hub, Weak, &FPlatformRequestsFeature::HandleRequestResultIntent));
}

void FPlatformRequestsFeature::StartForUser(FVellAccountId, FVellAccountId)
{
    if (State == ESocialOverlayFeatureState::Ready)
        BeginStartForUser(true);
}

void FPlatformRequestsFeature::Shutdown()
{
    // Before the platform reference goes: the completions need its queue.
    TArray<FPendingRequest> Open;
    for (auto& Pair : PendingRequests)
    {
        for (FPendingRequest& Request : Pair.Value)
            Open.Add(std::move(Request));
    }
    PendingRequests.Empty();
    FailedPages.Empty();
    PostCompletions(std::move(Open), TAV_Canceled);
    ShutdownCommon();
}

void FPlatformRequestsFeature::OnLocalUserRemoved(FVellAccountId LocalUser)
{
    FailedPages.Remove(LocalUser);
    if (TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser))
    {
        TArray<FPendingRequest> Taken = std::move(*Requests);
        PendingRequests.Remove(LocalUser);
        PostCompletions(std::move(Taken), TAV_Canceled);
    }
}

void FPlatformRequestsFeature::OnPageLoadStarted(FVellAccountId LocalUser)
{
    FailedPages.Remove(LocalUser);
}

void FPlatformRequestsFeature::OnPageLoadFailed(FVellAccountId LocalUser, int32 Result)
{
    FailedPages.Add(LocalUser, Result);
    TArray<FWideString> Waiting;
    if (const TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser))
    {
        for (const FPendingRequest& Request : *Requests)
            Waiting.Add(Request.RequestId);
    }
    for (const FWideString& RequestId : Waiting)
        FailUnshownRequest(LocalUser, RequestId, Result);
}

void FPlatformRequestsFeature::FailUnshownRequest(FVellAccountId LocalUser, const FWideString& RequestId,
                                                  int32 LoadResult)
{
    if (const TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser))
    {
        for (const FPendingRequest& Request : *Requests)
        {
            if (Request.RequestId.EqualsIgnoreCase(RequestId))
            {
                TAV_LOG(
                    LogTAVUI, Warning,
                    u"Social Overlay platform request for target (%s) failed: the social overlay page could not "
                    u"be loaded (%d), so the player cannot be shown it; the call ends TAV_UI_SocialOverlayLoadError "
                    u"(check that the overlay's browser starts and reaches the page, then call again).",
                    *Request.Target.ToRedactedString(), LoadResult);
                break;
            }
        }
    }
    // A page that loads later must not show a request whose call has ended.
    if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
    {
        Context->Changes.PlatformRequests.Add(RequestId);
        Context->Documents.PlatformRequests.Remove(RequestId);
    }
    CompletePendingRequest(LocalUser, RequestId, TAV_UI_SocialOverlayLoadError);
}

int32 FPlatformRequestsFeature::NumPendingRequests(FVellAccountId LocalUser) const
{
    const TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser);
    return Requests ? Requests->Num() : 0;
}

void FPlatformRequestsFeature::PostCompletions(TArray<FPendingRequest>&& Requests, TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    for (FPendingRequest& Request : Requests)
        Pinned->EnqueueCallback(
            [Completion = std::move(Request.Completion), Result]()
            {
                if (Completion)
                    Completion(Result);
            });
}

void FPlatformRequestsFeature::HandlePlatformRequest(FVellAccountId LocalUser, FVellAccountId Target, int32 Action,
                                                     const FPlatformRequestCompletion& Completion)
{
    if (const TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser))
    {
        for (const FPendingRequest& Request : *Requests)
        {
            if (Request.Target == Target)
            {
                TAV_LOG(LogTAVUI, Warning, u"Social Overlay platform request for target (%s) is in progress.",
                        *Target.ToRedactedString());
                Completion(TAV_AlreadyPending);
                return;
            }
        }
    }
    LookUpSocialOverlayDisplayName(Platform.Pin(), Target,
                                   [Weak = GetWeakSelf(), LocalUser, Target, Action = uint8(Action),
                                    Completion](TAV_EResult Result, const FWideString& Name)
                                   {
                                       if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                                           static_cast<FPlatformRequestsFeature*>(Self.Get())
                                               ->OnTargetDisplayName(LocalUser, Target, Action, Completion, Result,
                                                                     Name);
                                   });
}

void FPlatformRequestsFeature::OnTargetDisplayName(FVellAccountId LocalUser, FVellAccountId Target, uint8 Action,
                                                   const FPlatformRequestCompletion& Completion, TAV_EResult Result,
                                                   const FWideString& Name)
{
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVUI, Error,
                u"Social Overlay platform request for target (%s) failed: display name lookup error: %s.",
                *Target.ToRedactedString(), *ResultCodeToWideString(Result));
        Completion(Result);
        return;
    }
    FPendingRequest Request;
    MakeProcessScopedUniqueId(Request.RequestId);
    Request.Action = Action;
    Request.Target = Target;
    Request.Completion = Completion;
    const FWideString RequestId = Request.RequestId;
    if (!PendingRequests.Find(LocalUser))
        PendingRequests.Add(LocalUser, TArray<FPendingRequest>());
    PendingRequests.Find(LocalUser)->Add(std::move(Request));
    TAV_LOG(LogTAVUI, Log, u"Social Overlay platform request for target (%s) is being sent to the overlay.",
            *Target.ToRedactedString());

    FOverlayPlatformRequest Entry;
    Entry.Action = EOverlayFriendAction::Type(Action);
    FOverlayPlatformRequestTarget Params;
    Params.UserId = Target;
    Params.DisplayName = Name;
    Entry.Params.Target = Params;
    TAV_EResult Written = TAV_NotConfigured;
    AccessUserDocuments(Platform, LocalUser,
                        [&](TAV_EResult Access, FSocialOverlayUserContext& Context)
                        {
                            Written = Access;
                            if (Access != TAV_Success)
                                return;
                            Context.Changes.PlatformRequests.Add(RequestId);
                            Context.Documents.PlatformRequests.Remove(RequestId);
                            Context.Documents.PlatformRequests.Add(RequestId, Entry);
                        });
    if (Written != TAV_Success)
        CompletePendingRequest(LocalUser, RequestId, Written);
    else if (const int32* LoadResult = FailedPages.Find(LocalUser))
        FailUnshownRequest(LocalUser, RequestId, *LoadResult);
}

FSocialOverlayIntent FPlatformRequestsFeature::HandleRequestResultIntent(FVellAccountId LocalUser,
                                                                         const FRequestResultIntent& Answer)
{
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FRequestResultIntent>();
    // An answer naming another action than the request's is refused and the request kept for its real answer.
    if (const TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser))
    {
        for (const FPendingRequest& Request : *Requests)
        {
            if (Request.RequestId.EqualsIgnoreCase(Answer.RequestId) && Request.Action != uint8(Answer.Action))
            {
                TAV_LOG(LogTAVUI, Warning,
                        u"Social Overlay platform request for target (%s): the answer's action does not match.",
                        *Request.Target.ToRedactedString());
                Intent.Complete(TAV_InvalidParameters);
                return Intent;
            }
        }
    }
    TAV_EResult Result = TAV_Success;
    if (!Answer.bSuccess)
        Result = TAV_EResult(FWebApiRuntime::LookupBackendError(
            Answer.ErrorCode.IsSet() ? Answer.ErrorCode.GetValue() : FWideString(u"json_unknown_error_code")));
    if (FSocialOverlayUserContext* Context = FindSocialOverlayUserContext(Platform, LocalUser))
    {
        // Whether or not the request is pending, the page's entry goes (the keys compare caselessly).
        Context->Changes.PlatformRequests.Add(Answer.RequestId);
        Context->Documents.PlatformRequests.Remove(Answer.RequestId);
    }
    Intent.Complete(CompletePendingRequest(LocalUser, Answer.RequestId, Result));
    return Intent;
}

TAV_EResult FPlatformRequestsFeature::CompletePendingRequest(FVellAccountId LocalUser, const FWideString& RequestId,
                                                             TAV_EResult Result)
{
    TArray<FPendingRequest>* Requests = PendingRequests.Find(LocalUser);
    for (int32 Index = 0; Requests && Index < Requests->Num(); ++Index)
    {
        if ((*Requests)[Index].RequestId.EqualsIgnoreCase(RequestId))
        {
            TArray<FPendingRequest> Taken;
            Taken.Add(std::move((*Requests)[Index]));
            Requests->RemoveAt(Index);
            PostCompletions(std::move(Taken), Result);
            return TAV_Success;
        }
    }
    return TAV_NotFound;
}
} // namespace Vell::Tarnwick
