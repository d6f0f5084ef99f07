/*
 * Keeps a participant's voice block in step with the local account's block lists. An account event
 * names an account; ResolveAndApply turns it into a product user id, OnAccountResolved looks for
 * that participant in the room, and QueryParticipantBlockStatusAndApply asks for the present block
 * status. The answer is stored in bInBlockList, and ApplyParticipantBlockState combines it with
 * bExplicitBlock in a request handed to ProcessPendingBlockRequests. The callbacks hold weak
 * pointers and pin them again on arrival, so a room or participant that has gone ends the chain
 * quietly.
 */
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"

namespace Vell::Tarnwick
{
// Accepts an optional sign and decimal digits with at most one dot, and keeps only the part before
// the dot: "12.7" gives 12, "-3" gives -3 and ".5" gives 0. Other text, such as "1a", is logged
// and leaves Out untouched, so the caller can still try another source.
bool ConvertParticipantMetadataOnlinePlatformType(const FWideString& Text, TOptionalValue<int32>& Out)
{
    const char16_t* Units = *Text;
    const int32 Length = Text.Len();
    int32 Index = (Length > 0 && (Units[0] == u'-' || Units[0] == u'+')) ? 1 : 0;
    int32 Digits = 0;
    int32 Dots = 0;
    // Empty text or a lone sign leaves Index equal to Length and is refused, so the later read of
    // Units[0] for the sign happens only on text with at least one digit.
    bool bNumeric = Index < Length;
    for (int32 At = Index; At < Length && bNumeric; ++At)
    {
        if (Units[At] >= u'0' && Units[At] <= u'9')
        {
            ++Digits;
        }
        else if (Units[At] == u'.' && ++Dots == 1)
        {
        }
        else
        {
            // A second dot lands here as well, because the test above has by then raised Dots to
            // 2: "1.2.3" is refused at its second dot.
            bNumeric = false;
        }
    }
    // The digit count catches text such as "." or "+.", which passes the scan without holding a
    // number.
    if (!bNumeric || Digits == 0)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"ConvertParticipantMetadataOnlinePlatformType: OnlinePlatformType passed in %s is not an integer",
                *Text);
        return false;
    }
    int64 Value = 0;
    for (int32 At = Index; At < Length && Units[At] != u'.'; ++At)
    {
        Value = Value * 10 + (Units[At] - u'0');
        // Capping after every digit keeps the int64 from overflowing however long the text is:
        // "9999999999" reads as 2147483647. The cap comes before the sign, so results lie between
        // -INT32_MAX and INT32_MAX.
        if (Value > INT32_MAX)
            Value = INT32_MAX;
    }
    Out = static_cast<int32>(Units[0] == u'-' ? -Value : Value);
    return true;
}

// Maps a platform name, in any letter case, to its number; names of one family share a number, so
// "PS4" and "ps5" both give 1000. An unlisted name is logged and leaves Out as it was.
bool ConvertParticipantMetadataPlatform(const FWideString& Text, TOptionalValue<int32>& Out)
{
    struct FPlatformName
    {
        const char16_t* Name;
        int32 Type;
    };
    static constexpr FPlatformName Names[] = {
        {u"xsx", 3000}, {u"xboxone", 3000}, {u"ps5", 1000}, {u"ps4", 1000}, {u"switch", 2000},
    };
    for (const FPlatformName& Entry : Names)
    {
        if (Text.EqualsIgnoreCase(Entry.Name))
        {
            Out = Entry.Type;
            return true;
        }
    }
    TAV_LOG(LogTAVRTC, Warning, u"ConvertParticipantMetadataPlatform: Unexpected platform passed in %s", *Text);
    return false;
}

// The numeric "online_platform_type" wins over the "platform" name. If it is present but does not
// parse, Type is still unset and the name is tried next; the result stays unset when neither entry
// yields a number.
TOptionalValue<int32> GetParticipantPlatformType(const FRTCParticipantMetadata& Metadata)
{
    TOptionalValue<int32> Type;
    if (const FWideString* Online = Metadata.Find(FWideString(u"online_platform_type")))
    {
        if (ConvertParticipantMetadataOnlinePlatformType(*Online, Type))
            return Type;
    }
    if (const FWideString* Platform = Metadata.Find(FWideString(u"platform")))
        ConvertParticipantMetadataPlatform(*Platform, Type);
    return Type;
}

void FRTCRoom::QueryParticipantBlockStatusAndApply(const TSharedPointer<FRTCParticipant>& Participant)
{
    const TOptionalValue<int32> PlatformType = GetParticipantPlatformType(Participant->Metadata);
    // Only a warning: the query below still runs, with PlatformType unset.
    if (!PlatformType.IsSet())
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"QueryParticipantBlockStatusAndApply: Expected participant metadata to include platform, but it "
                u"didn't. ParticipantId=[%s] %s",
                *Participant->Id.ToRedactedString(), *State->LogContext);
    }
    const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin();
    const TSharedPointer<FVaveRazidPlatform> Platform =
        Pinned ? Pinned->GetPlatformPinned() : TSharedPointer<FVaveRazidPlatform>();
    if (!Platform)
        return;
    FAccountIdVariant Remote;
    // For an invalid id Remote keeps its default value, and the query is made all the same.
    if (Participant->Id.IsValid())
        Remote.Value = decltype(Remote.Value)(Participant->Id);
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    const TWeakPointer<FRTCParticipant> WeakParticipant = Participant;
    FTrustAndSafetyUtil::CreateInstance().QueryRemoteUserVoiceBlockStatus(
        Platform, LocalAccount, Remote, PlatformType,
        [Weak, WeakParticipant](bool bBlocked)
        {
            const TSharedPointer<FRTCRoom> Room = Weak.Pin();
            // The lookup below compares objects, not just ids, so an answer meant for an earlier
            // participant object is dropped if the room now holds another one under the same id.
            const TSharedPointer<FRTCParticipant> Target = WeakParticipant.Pin();
            // A participant that left meanwhile is not this room's any more.
            if (!Room || !Target || Room->FindParticipant(Target->Id) != Target)
                return;
            TAV_LOG(LogTAVRTC, Log, u"RTCRoom queried participant's block status. ParticipantId=[%s] Result=[%s] %s",
                    *Target->Id.ToRedactedString(), bBlocked ? u"blocked" : u"unblocked", *Room->GetLogContext());
            // An unset status counts as not blocked: a first answer of false fires no status,
            // while a first answer of true does. The comparison has to come before bInBlockList is
            // overwritten, or no change would ever be seen.
            const bool bKnown = Target->bInBlockList.IsSet() && Target->bInBlockList.GetValue();
            if (bBlocked != bKnown)
                Room->FireParticipantStatus(Target->Id, TAV_RTCPS_Joined, nullptr, bBlocked);
            // Stored before the apply step, since the request built there reads the flag from the
            // participant rather than receiving it as an argument.
            Target->bInBlockList = bBlocked;
            Room->ApplyParticipantBlockState(Target);
        });
}

// Captures no block flags, only weak pointers, and leaves it to ProcessPendingBlockRequests when
// the request runs. Call it after changing a flag on the participant.
void FRTCRoom::ApplyParticipantBlockState(const TSharedPointer<FRTCParticipant>& Participant)
{
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    const TWeakPointer<FRTCParticipant> WeakParticipant = Participant;
    TCallable<void()> Request = [Weak, WeakParticipant]()
    {
        const TSharedPointer<FRTCRoom> Room = Weak.Pin();
        const TSharedPointer<FRTCParticipant> Target = WeakParticipant.Pin();
        if (!Room || !Target || !Room->FindParticipant(Target->Id))
            return;
        // Read when its turn comes: an earlier request may have changed either.
        const bool bInList = Target->bInBlockList.IsSet() && Target->bInBlockList.GetValue();
        const bool bExplicit = Target->bExplicitBlock;
        // Either source is enough to block. With InBlockList true and ExplicitBlock false the
        // participant is blocked, and clearing one source does not lift a block the other still
        // asks for.
        const bool bApplied = bInList || bExplicit;
        Room->BlockParticipantPrivate(
            Target, bApplied,
            [Weak, WeakParticipant, bInList, bExplicit, bApplied](TAV_EResult Result)
            {
                // This callback only logs. It reports the flags captured when the request ran,
                // which may differ from those the participant holds by now.
                const TSharedPointer<FRTCParticipant> Who = WeakParticipant.Pin();
                if (!Weak.Pin() || !Who)
                    return;
                TAV_LOG(LogTAVRTC, Log,
                        u"RTCRoom Participant block according to block list status and client explicit block. "
                        u"Result=[%s] ParticipantId=[%s] InBlockList=[%s] ExplicitBlock=[%s] Applied=[%s]",
                        *ResultCodeToWideString(Result), *Who->Id.ToRedactedString(), bInList ? u"true" : u"false",
                        bExplicit ? u"true" : u"false", bApplied ? u"blocked" : u"unblocked");
            });
    };
    ProcessPendingBlockRequests(Participant, std::move(Request));
}

// Does nothing without a valid LocalAccount, when already subscribed, or when no registry can be
// reached, so a repeated call does not add the handlers twice.
void FRTCRoom::SubscribeAccountEvents()
{
    if (!LocalAccount.IsValid() || HasAccountEventSubscriptions())
        return;
    const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin();
    const TSharedPointer<FVaveRazidPlatform> Platform =
        Pinned ? Pinned->GetPlatformPinned() : TSharedPointer<FVaveRazidPlatform>();
    const TSharedPointer<FNotificationRegistry> Registry =
        Platform ? Platform->GetSharedLookupObject() : TSharedPointer<FNotificationRegistry>();
    if (!Registry)
        return;
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    // Kept so that UnsubscribeAccountEvents removes the handles from the same registry that issued
    // them.
    AccountEvents = Registry;
    BlockListHandle = Registry->AddHandler<FBlockedUserChanged>(
        [Weak](FVellAccountId EventAccount, FVellAccountId Target, int32)
        {
            // The event's int32 is ignored: the event serves only as a trigger, and the block
            // status is queried afresh.
            if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
                Room->ResolveVellAccountAndApply(EventAccount, Target);
        });
    // The integrated platform's friends and block-list queries tell each account they record by its record.
    IntegratedAccountHandle = Registry->AddHandler<FIntegratedFriendInfoUpdated>(
        [Weak](FVellAccountId EventAccount, FInternedName,
               const TSharedPointer<const FIntegratedSteamFriendInfo>& Record)
        {
            const TSharedPointer<FRTCRoom> Room = Weak.Pin();
            if (Room && Record)
                Room->ResolveIntegratedPlatformAccountAndApply(EventAccount, Record->GetAccountId());
        });
}

// Handles are removed only if the registry still exists, but the members are reset either way, so
// calling this twice or without a subscription does no harm.
void FRTCRoom::UnsubscribeAccountEvents()
{
    if (const TSharedPointer<FNotificationRegistry> Registry = AccountEvents.Pin())
    {
        Registry->Remove(BlockListHandle);
        Registry->Remove(IntegratedAccountHandle);
    }
    BlockListHandle = FNameKey();
    IntegratedAccountHandle = FNameKey();
    AccountEvents = TWeakPointer<FNotificationRegistry>();
}

void FRTCRoom::ResolveVellAccountAndApply(FVellAccountId EventAccount, FVellAccountId Target)
{
    FAccountIdVariant Variant;
    Variant.Value = decltype(Variant.Value)(Target);
    ResolveAndApply(EventAccount, Variant, Target.ToRedactedString());
}

// Takes the same route as ResolveVellAccountAndApply; only the kind of id put in the variant and
// the form of the log text differ.
void FRTCRoom::ResolveIntegratedPlatformAccountAndApply(FVellAccountId EventAccount,
                                                        const FIntegratedPlatformAccountId& Target)
{
    ResolveAndApply(EventAccount, FAccountIdVariant::FromIntegratedPlatformAccountId(Target), Target.ToLogString());
}

void FRTCRoom::ResolveAndApply(FVellAccountId EventAccount, const FAccountIdVariant& Target,
                               const FWideString& TargetLogText)
{
    // Events can concern other accounts than the one this room belongs to; their block lists must
    // not affect its participants.
    if (!(EventAccount == LocalAccount))
        return;
    const TSharedPointer<FRTCPlatform> Pinned = Owner.Pin();
    const TSharedPointer<FVaveRazidPlatform> Platform =
        Pinned ? Pinned->GetPlatformPinned() : TSharedPointer<FVaveRazidPlatform>();
    if (!Platform)
        return;
    const TWeakPointer<FRTCRoom> Weak = GetWeakSelf();
    // TargetLogText is captured by value because the callback may outlive the caller's string.
    FAccountUtil(Platform).ResolveToProductUserId(Target,
                                                  [Weak, TargetLogText](const TResolveResult<FProductUserId>& Result)
                                                  {
                                                      if (const TSharedPointer<FRTCRoom> Room = Weak.Pin())
                                                          Room->OnAccountResolved(Result, TargetLogText);
                                                  });
}

// Result is read only after IsResolvedValue has accepted it. A resolved user who is not in the
// room needs no work here, so the lookup simply finds nothing and no status is queried.
void FRTCRoom::OnAccountResolved(const TResolveResult<FProductUserId>& Result, const FWideString& TargetLogText)
{
    if (!IsResolvedValue(Result))
    {
        TAV_LOG(LogTAVRTC, Error, u"RTCRoom failed to resolve account to product user id. TargetAccountId=[%s]",
                *TargetLogText);
        return;
    }
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom successfully resolved account to product user id. TargetAccountId=[%s]",
            *TargetLogText);
    if (const TSharedPointer<FRTCParticipant> Participant = FindParticipant(Result.Get<0>()))
        QueryParticipantBlockStatusAndApply(Participant);
}
} // namespace Vell::Tarnwick
