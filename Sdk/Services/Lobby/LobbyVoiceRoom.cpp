/// \file The Lobby component's voice-room calls: the owner's hard mute, the room's name and connection state, the
/// connection-changed registrations and the participant token and URL a migration hands in.
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyRTCRoomToken.h"

namespace Vell::Tarnwick
{
namespace
{
// Answers the voice-room calls from the lobby record that FindLobby holds for a user and lobby id.
// Hard mute alone sends a request: the public method validates the game's options and builds the
// completion, the internal one checks the record, marks the target as pending and sends, and the
// answer clears the mark before running the completion. The two getters reply at once through
// their return code and out parameter. A registration wraps the game's callback in a handler that
// filters and converts each event, and a migration's token is put into the room info of the same
// record.
constexpr const char16_t* HardMuteApi = u"TAV_Lobby_HardMuteMember";
constexpr const char16_t* RoomNameApi = u"TAV_Lobby_GetRTCRoomName";
constexpr const char16_t* RoomConnectedApi = u"TAV_Lobby_IsRTCRoomConnected";
constexpr const char16_t* AddNotifyApi = u"TAV_Lobby_AddNotifyRTCRoomConnectionChanged";

// A null record counts as having no voice room. AddNotifyRTCRoomConnectionChanged relies on this:
// it tests the record here first and reads its RTCRoom only afterwards.
bool HasVoiceRoomEnabled(const TSharedPointer<FLobbyDetails>& Record)
{
    return Record && Record->GetSettings().bRTCRoomEnabled;
}
} // namespace

// ---- Hard mute --------------------------------------------------------------------------------------------------

void FLobbyClient::HardMuteMember(const TAV_Lobby_HardMuteMemberOptions* Options, void* ClientData,
                                  TGameFunction<TAV_Lobby_OnHardMuteMemberCallback> Callback)
{
    // Every result, a refusal too, reaches the game on a later tick; the answer names the target while the id is
    // known.
    FHardMuteCall Call(Platform, LobbyUsageComponent, HardMuteApi, ClientData, Callback);
    // An id the registry does not hold is answered as null instead of being handed back. The
    // completion runs the test again, as the registry may have changed while the request was under
    // way.
    const auto TargetHandle = [](FProductUserId Target)
    { return FAccountIdRegistry::ContainsProductUserId(Target.Handle) ? Target.Handle : nullptr; };
    Call.Info.TargetUserId = TargetHandle(FProductUserId{Options->TargetUserId});
    FHardMuteCompletion Post =
        [Weak = GetWeakSelf(), Call, TargetHandle](TAV_EResult Result, FWideString LobbyId, FProductUserId Target)
    {
        // The completion holds the client weakly, so a pending request does not keep it alive;
        // once the client is gone nothing is posted.
        if (!Weak.Pin())
            return;
        // The answer's lobby id is text kept by this store, so the store moves into Post together
        // with the answer that uses it.
        FAnswerStore Store;
        TAV_Lobby_HardMuteMemberCallbackInfo Answer{};
        Answer.LobbyId = Store.TextOrNull(LobbyId);
        Answer.TargetUserId = TargetHandle(Target);
        Call.Post(Result, Answer, std::move(Store));
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return;
    if (Options->LobbyId == nullptr || *Options->LobbyId == '\0')
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_HardMuteMemberOptions.LobbyId reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    FWideString LobbyId = WideFromUtf8(Options->LobbyId);
    // Refusals from here on can name the lobby; the earlier ones had no usable id to give.
    Call.Info.LobbyId = Call.Store.TextOrNull(LobbyId);
    // Tested before the login, so an unknown target gives TAV_Invalid_ProductUserID even when the
    // local user is not logged in.
    if (!FAccountIdRegistry::ContainsProductUserId(Options->TargetUserId))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_HardMuteMemberOptions.TargetUserId reason: is not a valid Product User "
                u"ID");
        return Call.Refuse(TAV_Invalid_ProductUserID);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.Check(CheckConnectUserLoggedIn(Platform.Pin(), LocalUser)))
        return;
    // Exactly 1 asks for a mute; 0, but also a value such as 2, is passed on as false.
    HardMuteMemberInternal(LobbyId, LocalUser, FProductUserId{Options->TargetUserId}, Options->bHardMute == 1,
                           std::move(Post));
}

void FLobbyClient::HardMuteMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                          bool bHardMute, FHardMuteCompletion&& Completion)
{
    const TUsageCall<FLobbyUsageMetrics> Usage(Platform, LobbyUsageComponent, HardMuteApi);
    // Runs the completion before the method returns. It captures by reference, which holds because
    // the completion is moved into the request only after the last possible refusal.
    auto Refuse = [&](EUsageOutcome Outcome, TAV_EResult Result)
    {
        Usage.Record(Outcome);
        Completion(Result, FWideString(LobbyId), Target);
    };
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Refuse(EUsageOutcome::InvalidUsage, TAV_NotFound);
    if (!HasVoiceRoomEnabled(Record))
        return Refuse(EUsageOutcome::InvalidUsage, TAV_Lobby_VoiceNotEnabled);
    if (!IsLobbyOwner(LocalUser, *Record))
        return Refuse(EUsageOutcome::InvalidUsage, TAV_Lobby_NotOwner);
    if (!Record->IsMember(Target))
        return Refuse(EUsageOutcome::InvalidUsage, TAV_NotFound);
    // The mark is kept per local user and target, without the lobby or the direction. While a mute
    // of a member is unanswered, an unmute of that member, or a mute in another lobby, is refused
    // with TAV_AlreadyPending.
    const THashSet<TAV_ProductUserId>* Pending = PendingHardMutesByLocalUser.Find(LocalUser.Handle);
    if (Pending && Pending->Contains(Target.Handle))
        return Refuse(EUsageOutcome::Failure, TAV_AlreadyPending);
    // Asked last, so a call that the local checks refuse never reaches the rate limit.
    if (!FSdkComponent::CheckRateLimit(Platform, u"HardMuteMember", 1))
        return Refuse(EUsageOutcome::Throttled, TAV_TooManyRequests);
    // The count and the pending mark are set before sending, so the answer finds both in place. A
    // refusal added after this point would have to undo them.
    ++Record->HeartbeatTracker.PendingRequestCount;
    PendingHardMutesByLocalUser.FindOrInsert(LocalUser.Handle).Add(Target.Handle);
    SendLobbyRequest(
        LocalUser, LobbyRequests::ModifyMember(MakeLobbyRequestId(), LobbyId, Record->Lock, Target, bHardMute),
        [Weak = GetWeakSelf(), Usage, LobbyId, LocalUser, Target,
         Completion = std::move(Completion)](const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
        {
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = LobbyAnswerCode(Result);
            // The record is looked up again, not captured, as the user may have left the lobby
            // meanwhile. Then only its bookkeeping is skipped; the mark is still cleared and the
            // completion still gets the code.
            if (const TSharedPointer<FLobbyDetails> Held = Self->FindLobby(LocalUser, LobbyId))
            {
                Held->RecordRequestResult(Code);
                if (Code == TAV_Success)
                {
                    Held->HeartbeatTracker.bRetryPending = false;
                    Held->ConsecutiveFailureCount = 0;
                }
            }
            // Cleared on failure as well as on success, or later hard mutes of this target by this
            // user would stay refused as pending. A user's entry goes with its last target, so the
            // map holds only users with a request in flight.
            if (THashSet<TAV_ProductUserId>* Mutes = Self->PendingHardMutesByLocalUser.Find(LocalUser.Handle))
            {
                Mutes->Remove(Target.Handle);
                if (Mutes->Num() == 0)
                    Self->PendingHardMutesByLocalUser.Remove(LocalUser.Handle);
            }
            Usage.RecordResult(Code);
            // Runs last, when the mark is gone, so a new hard mute of the same target is no longer
            // refused as pending.
            Completion(Code, FWideString(LobbyId), Target);
        });
}

// ---- Room name and state ----------------------------------------------------------------------------------------

TAV_EResult FLobbyClient::GetRTCRoomName(const TAV_Lobby_GetRTCRoomNameOptions* Options, char* OutBuffer,
                                         int32* InOutBufferLength)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, RoomNameApi);
    auto Refuse = [&Call](TAV_EResult Result)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Result;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (OutBuffer == nullptr)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Invalid OutBuffer");
        return Refuse(TAV_InvalidParameters);
    }
    // Must precede the login and lobby checks, whose failures write a length of 0 through this
    // pointer.
    if (InOutBufferLength == nullptr)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Invalid InOutBufferLength");
        return Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_GetRTCRoomNameOptions", LocalUser);
        Code != TAV_Success)
    {
        *InOutBufferLength = 0;
        return Refuse(Code);
    }
    // A null lobby id is not converted; it ends as TAV_NotFound, like a lobby the user does not
    // hold.
    const TSharedPointer<FLobbyDetails> Record =
        Options->LobbyId ? FindLobby(LocalUser, WideFromUtf8(Options->LobbyId)) : nullptr;
    if (!Record)
    {
        *InOutBufferLength = 0;
        return Refuse(TAV_NotFound);
    }
    // A lobby without a voice room, or with one whose info has not been set, is a valid answer and
    // no misuse: usage counts a success although the game gets TAV_Disabled.
    if (!HasVoiceRoomEnabled(Record) || !Record->GetRTCRoomInfo().IsSet())
    {
        *InOutBufferLength = 0;
        Call.Record(EUsageOutcome::Success);
        return TAV_Disabled;
    }
    Call.Record(EUsageOutcome::Success);
    // The caller's length goes to the copy as given: a negative one is too small, never a huge capacity.
    return CopyUtf8ToOutBuffer(Record->GetRTCRoomInfo().GetValue().RoomName, OutBuffer, InOutBufferLength, 2147483647);
}

// Suited to polling. The output becomes 0 right after its null check, so each later failure leaves
// it at 0, while a version refusal leaves it untouched.
TAV_EResult FLobbyClient::IsRTCRoomConnected(const TAV_Lobby_IsRTCRoomConnectedOptions* Options,
                                             TAV_Bool* bOutIsConnected)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, RoomConnectedApi);
    auto Refuse = [&Call](TAV_EResult Result)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Result;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (bOutIsConnected == nullptr)
        return Refuse(TAV_InvalidParameters);
    *bOutIsConnected = 0;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_IsRTCRoomConnectedOptions", LocalUser);
        !Call.Check(Code))
        return Code;
    const FWideString LobbyId = Options->LobbyId ? WideFromUtf8(Options->LobbyId) : FWideString();
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    // Logged when the condition starts or changes (another lobby, user or reason), not at each poll.
    const auto WarnOnce = [this](const FWideString& Text)
    {
        // Only the last text is remembered. Ten polls of one failing lobby log one line, but polls
        // that alternate between two failing lobbies log each time.
        if (Text == LastRoomStatusWarning)
            return;
        LastRoomStatusWarning = Text;
        TAV_LOG(LogTAVLobby, Warning, u"%s", *Text);
    };
    if (!Record)
    {
        WarnOnce(FWideString::Sprintf(u"Unable to get RTC Room connection status for a lobby you not currently a "
                                      u"member of. LobbyId=[%s] LocalUserId=[%s]",
                                      *LobbyId, *LobbyPuidText(LocalUser)));
        return Refuse(TAV_NotFound);
    }
    Call.Record(EUsageOutcome::Success);
    // The state needs the RTCRoom object itself, whereas GetRTCRoomName needs only the room info,
    // so the two can answer differently for the same lobby.
    if (!HasVoiceRoomEnabled(Record) || !Record->RTCRoom)
    {
        WarnOnce(FWideString::Sprintf(u"Unable to get RTC Room connection status for a lobby that does not have an RTC "
                                      u"Room. LobbyId=[%s] LocalUserId=[%s]",
                                      *LobbyId, *LobbyPuidText(LocalUser)));
        return TAV_Disabled;
    }
    // A poll that finds the room forgets the last warning, so the same condition is logged again
    // if it returns.
    LastRoomStatusWarning.Empty();
    *bOutIsConnected = Record->RTCRoom->IsConnected() ? 1 : 0;
    return TAV_Success;
}

// ---- Connection-changed registrations ---------------------------------------------------------------------------

uint64
FLobbyClient::AddNotifyRTCRoomConnectionChanged(const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions* Options,
                                                void* ClientData,
                                                TGameFunction<TAV_Lobby_OnRTCRoomConnectionChangedCallback> Callback)
{
    // The game gets no result code here: a return of 0 means that nothing was registered.
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, AddNotifyApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVLobby))
        return 0;
    // Version 1 watches one lobby of one user; version 2 everything.
    const bool bFiltered = Options->ApiVersion == 1;
    FWideString OwnLobby;
    FProductUserId OwnUser;
    // These conditions are tested once, at registration, and the room must already exist by then.
    // Version 2 skips them and may register before any login or lobby.
    if (bFiltered)
    {
        OwnUser = FProductUserId{Options->LocalUserId};
        OwnLobby = Options->LobbyId ? WideFromUtf8(Options->LobbyId) : FWideString();
        const TSharedPointer<FLobbyDetails> Record = FindLobby(OwnUser, OwnLobby);
        if (CheckConnectUserLoggedIn(Platform.Pin(), OwnUser) != TAV_Success || !HasVoiceRoomEnabled(Record) ||
            !Record->RTCRoom)
        {
            Call.Record(EUsageOutcome::InvalidUsage);
            return 0;
        }
    }
    const uint64 Id = AddRTCRoomConnectionChangedHandler(
        [ClientData, Callback, bFiltered, OwnLobby, OwnUser](const FWideString& LobbyId, FProductUserId LocalUser,
                                                             bool bConnected, TAV_EResult Reason)
        {
            // Registrations share one source of events, so a version 1 handler drops the others
            // itself. Lobby ids match without regard to case: a registration for "AbC1" takes an
            // event for "abc1" of the same user.
            if (bFiltered && (!LobbyId.EqualsIgnoreCase(OwnLobby) || !(LocalUser == OwnUser)))
                return;
            // The info points into this local buffer, so the lobby id is valid only during the
            // callback; a game that needs it later must copy it. An empty id arrives as "", not as
            // null.
            const TWideToUtf8Buffer Text(*LobbyId, LobbyId.Len(), 1);
            const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo Info{
                ClientData, Text.GetLength() > 0 ? Text.GetData() : "", LocalUser.Handle, bConnected ? 1 : 0, Reason};
            if (Callback)
                Callback(&Info);
        });
    Call.Record(EUsageOutcome::Success);
    return Id;
}

// ---- Participant tokens -----------------------------------------------------------------------------------------

void FLobbyClient::ApplyRTCRoomToken(const FWideString& LobbyId, FProductUserId LocalUser, const FWideString& Token,
                                     const FWideString& ClientBaseUrl)
{
    // A token for a lobby the user no longer holds, or one without room info, is dropped.
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record || !Record->RTCRoomInfo.IsSet())
        return;
    // Copied before the update, which works on the record itself. If the token is rejected, the
    // earlier info goes back with only its refresh time changed.
    FLobbyRTCRoomInfo Kept = Record->RTCRoomInfo.GetValue();
    if (UpdateLobbyRTCRoomToken(Token, ClientBaseUrl, *Record))
        return;
    // A token that does not check is refreshed by the next pass.
    Kept.RefreshTime = 0.0;
    Record->SetRTCRoomInfo(std::move(Kept));
}
} // namespace Vell::Tarnwick
