/// \file The social overlay host's own intents ("display-update" and "log-analytic"), and the completion of platform
/// requests and intents when their UI event, session, lobby or custom-invite operation finishes.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Model/OverlayValueConversion.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/Social/SocialOverlayOwner.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* HostIntentFlagText(const TOptionalValue<bool>& Flag)
{
    return !Flag.IsSet() ? u"unset" : Flag.GetValue() ? u"TRUE" : u"FALSE";
}

// Every member name non-empty, at every depth (objects inside arrays too).
bool AnalyticNamesAreNonEmpty(const FJsonVariant& Value)
{
    if (const FJsonMemberMap* Members = Value.GetObject())
    {
        for (const auto& Member : *Members)
        {
            if (Member.Key.IsEmpty() || !AnalyticNamesAreNonEmpty(Member.Value))
                return false;
        }
    }
    else if (const TArray<FJsonVariant>* Elements = Value.GetArray())
    {
        for (const FJsonVariant& Element : *Elements)
        {
            if (!AnalyticNamesAreNonEmpty(Element))
                return false;
        }
    }
    return true;
}

bool AnalyticAttributesAreValid(const THashMap<FWideString, FJsonVariant>& Attributes)
{
    for (const auto& Member : Attributes)
    {
        if (Member.Key.IsEmpty() || Member.Key.EqualsIgnoreCase(u"EventName") ||
            Member.Key.EqualsIgnoreCase(u"DateOffset") || !AnalyticNamesAreNonEmpty(Member.Value))
            return false;
    }
    return true;
}
} // namespace

// The source under which the page's analytics events are kept; made at the first "log-analytic" intent.
class FSocialOverlayLogAnalyticSource final : public FPlainAnalyticsEventSource
{
public:
    FSocialOverlayLogAnalyticSource() : FPlainAnalyticsEventSource(u"SocialOverlayLogAnalytic") {}
};

TSharedPointer<FAnalyticsComponent> GetOrCreateLogAnalyticSource(const TSharedPointer<FVaveRazidPlatform>& Owner)
{
    return GetComponent<FSocialOverlayLogAnalyticSource>(Owner);
}

// ---- The host's intents -------------------------------------------------------------------------------------------

FSocialOverlayIntent FSocialOverlayJavascript::HandleDisplayUpdateIntent(FVellAccountId Account,
                                                                         const FOverlayDisplayUpdate& Update)
{
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: HandleDisplayUpdateIntent");
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FDisplayUpdateIntent>();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FBrowserManager::HasOverlay(Pinned))
    {
        Intent.Complete(TAV_UnexpectedError);
        return Intent;
    }
    FWideString Box(u"unset");
    if (Update.HitBox.IsSet())
    {
        const FOverlayHitBox& Hit = Update.HitBox.GetValue();
        Box = FWideString::Sprintf(u"[(%.0f,%.0f)-(%.0f,%.0f)]", Hit.Left, Hit.Top, Hit.Right, Hit.Bottom);
    }
    TAV_LOG(LogTAVUI, Verbose, u"Social Overlay: DisplayUpdateIntent{ Visible(%s) ExclusiveInput(%s) HitBox(%s) }",
            HostIntentFlagText(Update.Visible), HostIntentFlagText(Update.ExclusiveInput), *Box);
    FSocialOverlayDisplayRequest Request;
    Request.Visible = Update.Visible;
    Request.ExclusiveInput = Update.ExclusiveInput;
    if (Update.HitBox.IsSet())
    {
        const FOverlayHitBox& Hit = Update.HitBox.GetValue();
        Request.HitBox = FSocialOverlayHitBox{Hit.Left, Hit.Right, Hit.Top, Hit.Bottom};
    }
    // The outcome when it is known at once; a page still to be made answers later and counts as accepted.
    const TSharedPointer<TOptionalValue<TAV_EResult>> Outcome = MakeShared<TOptionalValue<TAV_EResult>>();
    ApplyDisplaySettings(Account, Request, [Outcome](TAV_EResult Result) { *Outcome = Result; });
    const TAV_EResult Applied = Outcome->IsSet() ? Outcome->GetValue() : TAV_Success;
    if (Applied != TAV_Success && Applied != TAV_NoChange)
        Intent.CompleteWithMessage(Applied, u"Failed to get browser settings");
    else
        Intent.Complete(TAV_Success);
    return Intent;
}

FSocialOverlayIntent FSocialOverlayJavascript::HandleLogAnalyticIntent(FVellAccountId Account,
                                                                       const FOverlayAnalyticEvent& Event)
{
    (void)Account;
    FSocialOverlayIntent Intent = MakeSocialOverlayIntent<FLogAnalyticIntent>();
    if (!Event.EventName.IsSet() || (Event.Data.IsSet() && !AnalyticAttributesAreValid(Event.Data.GetValue())))
    {
        Intent.Complete(TAV_InvalidParameters);
        return Intent;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAnalyticsEventSink> Sink = Pinned ? FindAnalyticsEventSink(*Pinned) : nullptr;
    const TSharedPointer<FAnalyticsComponent> Source = Sink ? GetOrCreateLogAnalyticSource(Pinned) : nullptr;
    const FWideString& Name = Event.EventName.GetValue();
    if (Source && Sink->IsEventEnabled(Name))
    {
        TArray<FAnalyticsAttribute> Attributes;
        if (Event.Data.IsSet())
        {
            FJsonObjectPointer Members =
                MakeShared<FJsonMemberMap, ESharedPointerMode::SingleThreaded>(Event.Data.GetValue());
            JsonObjectToAnalyticsAttributes(FJsonVariant(std::move(Members)), Attributes);
        }
        Sink->RecordEvent(Name, std::move(Attributes), Source->GetRecordFlag(), 0);
    }
    Intent.Complete(TAV_Success);
    return Intent;
}

// ---- Platform requests and UI events ------------------------------------------------------------------------------

bool FSocialOverlayJavascript::RegisterPendingPlatformRequest(uint64 RequestId, FResultCompletion&& Completion)
{
    if (PendingPlatformRequests.Find(RequestId))
        return false;
    PendingPlatformRequests.Add(RequestId, MakeShared<FResultCompletion>(std::move(Completion)));
    return true;
}

void FSocialOverlayJavascript::OnUiEventFinished(uint64 EventId, TAV_EResult Result)
{
    if (const TSharedPointer<FResultCompletion>* Found = PendingPlatformRequests.Find(EventId))
    {
        const TSharedPointer<FResultCompletion> Completion = *Found;
        if (Result != TAV_OperationWillRetry)
            PendingPlatformRequests.Remove(EventId);
        (*Completion)(Result);
        return;
    }
    if (Result == TAV_OperationWillRetry)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    const TOptionalValue<FWideString> CorrelationId =
        Client ? Client->GetUiEventPayload(EventId) : TOptionalValue<FWideString>();
    if (!CorrelationId.IsSet())
        return;
    if (CompleteWaitingIntent(CorrelationId.GetValue(), Result))
        Client->RemoveUiEvent(EventId);
}

bool FSocialOverlayJavascript::CompleteWaitingIntent(const FWideString& CorrelationId, TAV_EResult Result)
{
    for (const auto& Pair : UserContexts)
    {
        const FSocialOverlayUserContext* Documents = DocumentContexts.Find(Pair.Key);
        const FIntentStatus* Waiting = Documents ? Documents->Documents.IntentStatuses.Find(CorrelationId) : nullptr;
        if (!Waiting)
            continue;
        FSocialOverlayIntent Intent;
        Intent.CorrelationId = CorrelationId;
        Intent.Status = *Waiting;
        Intent.Complete(Result);
        PostIntentStatus(Pair.Key, Intent.CorrelationId, Intent.Status);
        return true;
    }
    return false;
}

void FSocialOverlayJavascript::CompleteIntentOfKeyedUiEvent(const TOptionalValue<FUiEventFound>& Found,
                                                            TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    if (Client && Found.IsSet() && CompleteWaitingIntent(Found.GetValue().Payload, Result))
        Client->RemoveUiEvent(Found.GetValue().Id);
}

// The page's lobby, session and invite intents wait under the key the UI client made for their request.
void FSocialOverlayJavascript::OnSessionOperationFinished(const FWideString& SessionId, int32 RequestKind,
                                                          TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    if (Client)
        CompleteIntentOfKeyedUiEvent(Client->FindSessionPresenceUiEvent(SessionId, RequestKind), Result);
}

void FSocialOverlayJavascript::OnLobbyOperationFinished(const FLobbyOperationFinishedNotification& Finished)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    if (Client)
        CompleteIntentOfKeyedUiEvent(Client->FindLobbyPresenceUiEvent(Finished.LobbyId, Finished.Operation),
                                     Finished.Result);
}

void FSocialOverlayJavascript::OnCustomInviteFinished(const FWideString& Key, TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FSocialOverlayOwner> Client = Pinned ? FindSocialOverlayOwner(*Pinned) : nullptr;
    if (Client)
        CompleteIntentOfKeyedUiEvent(Client->FindCustomUiEvent(Key), Result);
}
} // namespace Vell::Tarnwick
