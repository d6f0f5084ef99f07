/// \file The presence client's input without a game call: the push connection's "connected" message, friends'
/// pushed presence (sanitized before it is cached) and the session and lobby parts of the own presence.
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogMacros.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/WebApi/Presence/PresenceWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
// For these codes the sanitizer callback returns without storing or consuming its record, so a
// later call for the same update can still deliver the texts.
bool IsIntermediate(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || int32(Code) == 1020 || int32(Code) == 1060;
}
} // namespace

// Prepares the presence to publish on a fresh push connection. Nothing is sent from here: the
// function only fills Pending and sets bHasPending.
void FPresenceClient::HandleConnectedMessage(const FVellConnectInboundMessage& Message)
{
    const FVellAccountId LocalUser = Message.LocalUserId;
    FPresenceUserState& State = Users.FindOrInsert(LocalUser.Handle);
    State.ConnectedTime = FPlatformClockSeam::Seconds();
    // The refresh period starts at a random point of itself: the push connections that an outage dropped come
    // back close together, and refreshes timed from them would stay together for as long as the players play.
    State.SecondsSinceUpdate = double(FHttpRetrySettings::ApplyJitter(0.0f, 1.0f, float(PresenceAutoUpdateInSeconds)));
    // An update that is already pending stays as it is. Overwriting it with the cached presence
    // would lose changes made since, such as a session or lobby part set through
    // UpdateGamePresence.
    if (State.bHasPending)
        return;
    // After a reconnect the user's last known presence is pending again, so a status or rich text
    // set earlier survives the drop. The default Online record is for a user with no cached
    // presence.
    if (const FPresenceRecord* Own = State.Cache.Find(LocalUser.Handle))
    {
        State.Pending = *Own;
    }
    else
    {
        FPresenceRecord Fresh;
        Fresh.Status = TAV_PS_Online;
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        {
            Fresh.ProductId = Pinned->GetProductId();
            Fresh.Platform = Pinned->GetPlatformName();
        }
        // Pending takes a copy first because the next line moves Fresh into the cache. In the
        // reverse order Pending would receive the emptied record.
        State.Pending = Fresh;
        State.Cache.Emplace(LocalUser.Handle, std::move(Fresh));
    }
    State.PendingCallbacks.Empty();
    State.bHasPending = true;
}

void FPresenceClient::HandlePresenceMessage(const FVellConnectInboundMessage& Message)
{
    const FVellAccountId LocalUser = Message.LocalUserId;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAuthClient> Auth = Pinned ? Pinned->GetComponent<FAuthClient>() : nullptr;
    // A user who has logged out since the message was sent gets no presence stored. A released
    // platform ends here too, since Auth is then null, so Pinned can be dereferenced below.
    if (!Auth || Auth->GetLoginStatus(LocalUser) == TAV_LS_NotLoggedIn)
        return;
    FJsonVariant Value;
    FPresenceModel Model;
    if (Message.Payload.IsEmpty() || !FJsonVariant::ParseWideText(Message.Payload, Value) ||
        !FPresenceModel::ReadJson(Value, Model))
    {
        TAV_LOG(LogTAVPresence, Warning,
                u"FPresenceClient::HandlePresenceMessage - Unable to deserialize presence message.");
        return;
    }
    const FVellAccountId Target = FVellAccountId::FromString(Model.AccountId);
    // The own presence is never taken from the service; an id naming nobody changes nothing.
    if (!Target.IsValid() || Target.Handle == LocalUser.Handle)
        return;
    FPresenceRecord Record = ConvertPresence(GetPresenceLocalProduct(*Pinned), Model);
    FPresenceUserState& State = Users.FindOrInsert(LocalUser.Handle);
    const FPresenceRecord* Cached = State.Cache.Find(Target.Handle);
    // Three cases skip the sanitizer: there is no rich text, the text equals the cached one, or
    // the platform has no sanitizer. A friend who only changes status while the text stays "In
    // menu" is therefore stored at once, without a round trip.
    if (Record.RichText.IsEmpty() || (Cached && Cached->RichText == Record.RichText) ||
        !HasDisplayTextSanitizer(Pinned))
    {
        StoreReceivedPresence(LocalUser, Target, std::move(Record));
        return;
    }
    TAV_LOG(LogTAVPresence, Verbose,
            u"FPresenceClient::HandlePresenceMessage - Sanitizing Text - ProductName: %s, RichText: %s", u"<Redacted>",
            u"<Redacted>");
    // Answers can arrive out of order: only the newest update of the pair may be stored.
    const uint64 Sequence = ++State.ReceivedSequence.FindOrInsert(Target.Handle);
    TArray<FWideString> Texts;
    // The order matters: the callback reads the product name back from index 0 and the rich text
    // from index 1.
    Texts.Add(Record.ProductName);
    Texts.Add(Record.RichText);
    // The answer may come after the client is destroyed. A weak pointer lets the callback notice
    // that, and does not keep the client alive.
    const TWeakPointer<FPresenceClient> Weak = GetWeakSelf();
    // The record moves into the callback and waits there for its texts, so it must not be used
    // below this call. The lambda is mutable because the record is moved out again when it is
    // stored.
    SanitizeDisplayTexts(
        Pinned, std::move(Texts),
        [Weak, LocalUser, Target, Sequence, Record = std::move(Record)](TAV_EResult Code,
                                                                        const TArray<FWideString>& Sanitized) mutable
        {
            // An answer without exactly two texts is dropped and the cached presence stays as it
            // was. The count check also guards the two index reads below.
            if (IsIntermediate(Code) || Sanitized.Num() != 2)
                return;
            const TSharedPointer<FPresenceClient> Self = Weak.Pin();
            if (!Self)
                return;
            // The user's state is looked up again instead of capturing the State reference, which
            // could dangle once Users changes. A user whose entry has gone meanwhile gets nothing
            // stored.
            const FPresenceUserState* Current = Self->Users.Find(LocalUser.Handle);
            const uint64* Newest = Current ? Current->ReceivedSequence.Find(Target.Handle) : nullptr;
            // Suppose updates 1 and 2 are both being sanitized and 2 is answered first. Storing it
            // raises the counter to 3, so the late answer for 1 no longer matches and is dropped,
            // and so is a repeated answer for 2.
            if (!Newest || *Newest != Sequence)
                return;
            // TAV_NotImplemented means the texts were not processed, so the record keeps the
            // received ones.
            if (Code != TAV_NotImplemented)
            {
                Record.ProductName = Sanitized[0];
                Record.RichText = Sanitized[1];
            }
            TAV_LOG(LogTAVPresence, Verbose,
                    u"FPresenceClient::HandlePresenceMessage - Sanitized Text - ProductName: %s, RichText: %s",
                    u"<Redacted>", u"<Redacted>");
            Self->StoreReceivedPresence(LocalUser, Target, std::move(Record));
        });
}

// Common end of both paths, with and without the sanitizer. It consumes the record, so callers
// must not read it afterwards.
void FPresenceClient::StoreReceivedPresence(FVellAccountId LocalUser, FVellAccountId Target, FPresenceRecord&& Record)
{
    TAV_LOG(LogTAVPresence, Log, u"Received presence update. LocalUserId=[%s] PresenceUserId=[%s] RichText=[%s]",
            *LocalUser.ToRedactedString(), *Target.ToRedactedString(), *Record.RichText);
    FPresenceUserState& State = Users.FindOrInsert(LocalUser.Handle);
    // A stored update outdates every sanitizer answer still on its way.
    ++State.ReceivedSequence.FindOrInsert(Target.Handle);
    State.Cache.Emplace(Target.Handle, std::move(Record));
    AddChangedPair(LocalUser, Target);
}

// Shared by the session and lobby handlers: Part is a member pointer that selects which document
// of the pending record is written. The other document and the remaining fields keep their values.
void FPresenceClient::UpdateGamePresence(FProductUserId ProductUser, const char16_t* FailureLine,
                                         FPlatformPresenceDocument FPresenceRecord::*Part,
                                         const TOptionalValue<FWideString>& Id, const TOptionalValue<int32>& Joinable,
                                         const TOptionalValue<bool>& bInvitesAllowed)
{
    // Presence is kept per Vell account while these messages name a product user, so the id is
    // translated first. Without a matching account the message is logged and nothing changes.
    const FVellAccountId Account = GetVellAccountIdForProductUserId(Platform.Pin(), ProductUser);
    if (!Account.IsValid())
    {
        TAV_LOG(LogTAVPresence, Verbose, FailureLine);
        return;
    }
    FPlatformPresenceDocument& Document = GetOrCreatePendingPresence(Account).*Part;
    // The three members are replaced together, unset values included. A message without an id
    // therefore clears the old one instead of leaving a stale session or lobby behind.
    Document.Id = Id;
    Document.Joinable = Joinable;
    Document.AreInvitesAllowed = bInvitesAllowed;
}

void FPresenceClient::HandleUpdateSessionMessage(const FPresenceFeatureTypes::FUpdateSessionMessageType& Message)
{
    UpdateGamePresence(
        Message.LocalUserId,
        u"FPresenceFeatureTypes::FUpdateSessionMessageType - GetAsVellAccount Fail - TAV_VellAccountId is invalid",
        &FPresenceRecord::Session, Message.SessionId, Message.Joinability, Message.bInvitesAllowed);
}

void FPresenceClient::HandleUpdateLobbyMessage(const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message)
{
    UpdateGamePresence(
        Message.LocalUserId,
        u"FPresenceFeatureTypes::FUpdateLobbyMessageType - GetAsVellAccount Fail - TAV_VellAccountId is invalid",
        &FPresenceRecord::Lobby, Message.LobbyId, Message.Joinability, Message.bInvitesAllowed);
}
} // namespace Vell::Tarnwick
