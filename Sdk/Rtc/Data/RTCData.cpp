#include "Sdk/Rtc/Data/RTCData.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/DataVideoChannelManagers.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/RoomState/RTCRoomResults.h"
#include "Sdk/Rtc/RoomState/RTCRoomState.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* OnOff(bool bOn)
{
    return bOn ? u"Enabled" : u"Disabled";
}
} // namespace

// The steps of one call joined into one completion: it runs when the last step's reference goes, with the last
// non-zero step result; once the channel is gone, with TAV_Canceled, so the game's callback is never lost.
struct FRTCData::FState
{
    TWeakPointer<FRTCData> Owner;
    FRTCDataCompletion Completion;
    TAV_EResult Result = TAV_Success;

    ~FState()
    {
        if (Completion.IsBound())
            Completion(Owner.Pin() ? Result : TAV_Canceled);
    }
};

void FRTCData::SetRoomState(const TSharedPointer<FRTCRoomState>& State)
{
    RoomState = State;
    ConferenceKey = State->ConferenceKey;
}

TSharedPointer<FRTCData::FState> FRTCData::MakeState(FRTCDataCompletion&& Completion)
{
    TSharedPointer<FState> State = MakeShared<FState>();
    State->Owner = GetWeakSelf();
    State->Completion = std::move(Completion);
    return State;
}

FRTCData::FStep FRTCData::MakeStep(const TSharedPointer<FState>& State)
{
    return [Held = State](TAV_EResult Result) mutable
    {
        if (Held && Result != TAV_Success)
            Held->Result = Result;
        Held.Reset();
    };
}

int32 FRTCData::CheckConference() const
{
    int32 Code = LibRtc::ShutdownInProgressChecker();
    if (Code == 0)
        Code = LibRtc::InitializeChecker();
    if (Code == 0)
        Code = LibRtc::InGameThreadChecker();
    if (Code == 0)
    {
        const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
        Code = Room ? LibRtc::GetPlatform()->ValidateSession(Room->ConferenceKey.SessionId)
                    : static_cast<int32>(LibRtc::EResultCode::UnknownConference);
        LibRtc::SessionChecker(Code);
    }
    return Code;
}

void FRTCData::UpdateSending(bool bEnabled, FRTCDataCompletion&& Completion)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    const FWideString Context = Room ? Room->LogContext : FWideString();
    TAV_LOG(LogTAVRTC, Log, u"RTCData UpdateSending. State=[%s] %s", OnOff(bEnabled), *Context);
    bSendingEnabled = bEnabled;
    TSharedPointer<FState> State = MakeState(std::move(Completion));
    if (Available.load() && bSendingEnabled && !PublishActive.load() && Room && Room->bConnected)
        PublishOwnChannel(MakeStep(State));
}

void FRTCData::OnConferenceConnected()
{
    if (Available.load() && bSendingEnabled && !PublishActive.load())
        PublishOwnChannel([](TAV_EResult) {});
}

void FRTCData::PublishOwnChannel(FStep&& Step)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room)
        return;
    PublishActive.store(true);
    TAV_LOG(LogTAVRTC, Verbose, u"RTCData Publish request to own data channel has been created. %s", *Room->LogContext);
    const int32 Check = CheckConference();
    const TWeakPointer<FRTCData> Weak = GetWeakSelf();
    const TWeakPointer<FRTCRoomState> WeakRoom = Room;
    LibRtc::FResultCompletion Done = [Weak, WeakRoom, Step = std::move(Step)](LibRtc::EResultCode Result) mutable
    {
        const TSharedPointer<FRTCData> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Pinned = WeakRoom.Pin();
        if (!Self || !Pinned)
        {
            Step(TAV_Canceled);
            return;
        }
        const int32 Code = static_cast<int32>(Result);
        if (Code != 0)
        {
            TAV_LOG(LogTAVRTC, Log, u"RTCData Failing to open own data. Result=[%s] %s", *FormatLibRtcError(Code),
                    *Pinned->LogContext);
            Self->PublishActive.store(false);
            Step(ConvertLibRtcResult(Code));
            return;
        }
        TAV_LOG(LogTAVRTC, Verbose, u"RTCData Own data channel has been opened for publishing. %s",
                *Pinned->LogContext);
        Pinned->LocalParticipant->bDataOpened = true;
        Step(TAV_Success);
    };
    if (Check != 0)
    {
        Done(static_cast<LibRtc::EResultCode>(Check));
        return;
    }
    LibRtc::GetChannelManager<LibRtc::DataContentType>()->OpenOwnChannel(std::move(Done), Room->ConferenceKey);
}

void FRTCData::UpdateReceiving(FProductUserId Participant, bool bEnabled, FRTCDataCompletion&& Completion)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    const FWideString Context = Room ? Room->LogContext : FWideString();
    const FWideString Target = Participant.IsValid() ? Participant.ToRedactedString() : FWideString(u"Global");
    TAV_LOG(LogTAVRTC, Log, u"RTCData UpdateReceiving. Target=[%s] State=[%s] %s", *Target, OnOff(bEnabled), *Context);
    TSharedPointer<FState> State = MakeState(std::move(Completion));
    if (!Room)
        return;
    if (Participant.IsValid())
    {
        const TSharedPointer<FRTCParticipant>* Found = Room->Participants.Find(Participant.Handle);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning, u"RTCData Updated Participant not found. ParticipantId=[%s] %s", *Target,
                    *Context);
            State->Result = TAV_NotFound;
            return;
        }
        UpdateParticipantSubscription(*Found, bEnabled, MakeStep(State));
        return;
    }
    bReceivingEnabled = bEnabled;
    // A snapshot: a completion run inside the loop may change the table.
    TArray<TSharedPointer<FRTCParticipant>> Everyone;
    for (const auto& Entry : Room->Participants)
        Everyone.Add(Entry.Value);
    for (const TSharedPointer<FRTCParticipant>& Entry : Everyone)
        UpdateParticipantSubscription(Entry, bEnabled, MakeStep(State));
}

void FRTCData::UpdateParticipantSubscription(const TSharedPointer<FRTCParticipant>& Participant, bool bSubscribe,
                                             FStep&& Step)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room)
        return;
    const FWideString Shown = Participant->Id.ToRedactedString();
    TAV_LOG(LogTAVRTC, Verbose, u"RTCData UpdateParticipantSubscription. ParticipantId=[%s] Subscribe=[%s] %s", *Shown,
            OnOff(bSubscribe), *Room->LogContext);
    const bool bUnchanged = Participant->bDataReceive == bSubscribe && Participant->bDataSubscribed == bSubscribe;
    Participant->bDataReceive = bSubscribe;
    if (!Available.load() || !Participant->bDataOpened || bUnchanged)
        return;
    const TWeakPointer<FRTCData> Weak = GetWeakSelf();
    const TWeakPointer<FRTCRoomState> WeakRoom = Room;
    const TAV_ProductUserId Id = Participant->Id.Handle;
    LibRtc::FResultCompletion Done =
        [Weak, WeakRoom, Id, bSubscribe, Step = std::move(Step)](LibRtc::EResultCode Result) mutable
    {
        const TSharedPointer<FRTCData> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Pinned = WeakRoom.Pin();
        if (!Self || !Pinned)
        {
            Step(TAV_Canceled);
            return;
        }
        const FWideString IdShown = FProductUserId{Id}.ToRedactedString();
        const int32 Code = static_cast<int32>(Result);
        if (Code != 0)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    bSubscribe ? u"RTCData Failed to subscribe data. ParticipantId=[%s] Result=[%s] %s"
                               : u"RTCData Failed to unsubscribe data. ParticipantId=[%s] Result=[%s] %s",
                    *IdShown, *FormatLibRtcError(Code), *Pinned->LogContext);
            Step(ConvertLibRtcResult(Code));
            return;
        }
        const TSharedPointer<FRTCParticipant>* Found = Pinned->Participants.Find(Id);
        if (!Found)
        {
            TAV_LOG(LogTAVRTC, Warning,
                    bSubscribe ? u"RTCData Participant not found for data subscribed. ParticipantId=[%s] %s"
                               : u"RTCData Participant not found for data unsubscribed. ParticipantId=[%s] %s",
                    *IdShown, *Pinned->LogContext);
            Step(TAV_NotFound);
            return;
        }
        (*Found)->bDataSubscribed = bSubscribe;
        TAV_LOG(LogTAVRTC, Verbose,
                bSubscribe ? u"RTCData Participant data channel has been subscribed. ParticipantId=[%s] %s"
                           : u"RTCData Participant data channel has been unsubscribed. ParticipantId=[%s] %s",
                *IdShown, *Pinned->LogContext);
        Step(TAV_Success);
    };
    const int32 Check = CheckConference();
    if (Check != 0)
    {
        Done(static_cast<LibRtc::EResultCode>(Check));
        return;
    }
    FWideString IdText;
    FAccountIdRegistry::GetProductUserIdText(Id, IdText);
    const TSharedPointer<LibRtc::IParticipantChannelManager<LibRtc::DataContentType>> Manager =
        LibRtc::GetParticipantChannelManager<LibRtc::DataContentType>();
    if (bSubscribe)
        Manager->SubscribeToParticipantChannel(std::move(Done), Room->ConferenceKey, IdText);
    else
        Manager->UnsubscribeFromParticipantChannel(std::move(Done), Room->ConferenceKey, IdText);
}

TSharedPointer<FRTCParticipant> FRTCData::FindByText(const FWideString& IdText) const
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room || IdText.IsEmpty())
        return TSharedPointer<FRTCParticipant>();
    FWideString Text;
    for (const auto& Entry : Room->Participants)
    {
        if (FAccountIdRegistry::GetProductUserIdText(Entry.Key, Text) && Text == IdText)
            return Entry.Value;
    }
    return TSharedPointer<FRTCParticipant>();
}

void FRTCData::OnParticipantChannelOpened(const FWideString& IdText)
{
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room)
        return;
    const FWideString Shown = MakeRedactedIdText(IdText);
    TAV_LOG(LogTAVRTC, Verbose,
            u"RTCData Participant data channel has been opened for subscribing. ParticipantId=[%s] %s", *Shown,
            *Room->LogContext);
    const TSharedPointer<FRTCParticipant> Participant = FindByText(IdText);
    if (!Participant)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCData Participant not found for data opened. ParticiapantId=[%s] %s", *Shown,
                *Room->LogContext);
        return;
    }
    Participant->bDataOpened = true;
    if (Participant->bDataReceive)
    {
        // The wish stands: force the request past the unchanged test.
        Participant->bDataSubscribed = false;
        UpdateParticipantSubscription(Participant, true, [](TAV_EResult) {});
    }
}

LibRtc::FDataChannelGroupEvents FRTCData::MakeDataChannelEvents()
{
    using LibRtc::FContextArg;
    using LibRtc::FIdText;
    const TWeakPointer<FRTCData> Weak = GetWeakSelf();
    LibRtc::FDataChannelGroupEvents Events;
    Events.OwnDataFailed = [Weak](FContextArg, int32 Code)
    {
        if (const TSharedPointer<FRTCData> Self = Weak.Pin())
        {
            const TSharedPointer<FRTCRoomState> Room = Self->RoomState.Pin();
            TAV_LOG(LogTAVRTC, Verbose, u"RTCData Own data channel failed. Result=[%s] %s", *FormatLibRtcError(Code),
                    Room ? *Room->LogContext : u"");
            Self->PublishActive.store(false);
        }
    };
    Events.DataReady = [Weak](FContextArg, FIdText Id, const TArray<uint8>& Bytes)
    {
        if (const TSharedPointer<FRTCData> Self = Weak.Pin())
            Self->DataOutput(Id, Bytes);
    };
    Events.ParticipantDataFailed = [Weak](FContextArg, FIdText Id, int32 Code)
    {
        const TSharedPointer<FRTCData> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Room = Self ? Self->RoomState.Pin() : TSharedPointer<FRTCRoomState>();
        if (Room && Self->FindByText(Id))
        {
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCData Participant data channel has been failed for subscribing. ParticipantId=[%s] "
                    u"Result=[%s] %s",
                    *MakeRedactedIdText(Id), *FormatLibRtcError(Code), *Room->LogContext);
        }
    };
    Events.ParticipantDataOpened = [Weak](FContextArg, FIdText Id)
    {
        if (const TSharedPointer<FRTCData> Self = Weak.Pin())
            Self->OnParticipantChannelOpened(Id);
    };
    Events.ParticipantDataClosed = [Weak](FContextArg, FIdText Id)
    {
        const TSharedPointer<FRTCData> Self = Weak.Pin();
        const TSharedPointer<FRTCRoomState> Room = Self ? Self->RoomState.Pin() : TSharedPointer<FRTCRoomState>();
        if (Room)
        {
            TAV_LOG(LogTAVRTC, Verbose,
                    u"RTCData Participant data channel has been closed remotely. ParticipantId=[%s] %s",
                    *MakeRedactedIdText(Id), *Room->LogContext);
        }
    };
    return Events;
}

TAV_EResult FRTCData::SendData(const uint8* Data, uint32 Length) const
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCData::SendData");
    int32 Code = LibRtc::ShutdownInProgressChecker();
    if (Code == 0)
        Code = LibRtc::InitializeChecker();
    if (Code == 0)
    {
        const TSharedPointer<LibRtc::FDataChannelManager> Manager = LibRtc::GetDataChannelManager();
        uint64 Taken = 0;
        Code = Manager ? static_cast<int32>(Manager->PushData(
                             ConferenceKey, LibRtc::FDataChunkView{Data, static_cast<int32>(Length)}, false, Taken))
                       : static_cast<int32>(LibRtc::EResultCode::UnknownConference);
    }
    return Code == 0 ? TAV_Success : ConvertLibRtcResult(Code);
}

void FRTCData::DataOutput(const FWideString& ParticipantIdText, const TArray<uint8>& Bytes)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCRoom::DataOutput");
    const TSharedPointer<FRTCRoomState> Room = RoomState.Pin();
    if (!Room)
        return;
    // Only the room's connected participants speak in it; a foreign id text never becomes an id.
    const TSharedPointer<FRTCParticipant> Sender = FindByText(ParticipantIdText);
    if (!Sender)
    {
        TAV_LOG(LogTAVRTC, Warning, u"RTCData Dropped data from a sender that is not in the room. %s",
                *Room->LogContext);
        return;
    }
    // The subscription asks nothing of the media server, which keeps forwarding: the game's "off" is kept here.
    if (!Sender->bDataReceive)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCData Dropped data of a participant not received. ParticipantId=[%s] %s",
                *Sender->Id.ToRedactedString(), *Room->LogContext);
        return;
    }
    // A cut packet would reach the game as if whole.
    if (static_cast<uint64>(Bytes.Num()) > RTCDataMaxPacketBytes)
    {
        TAV_LOG(LogTAVRTC, Warning,
                u"RTCData Dropped a received data packet above the size limit. ParticipantId=[%s] "
                u"DataLengthBytes=[%u] %s",
                *Sender->Id.ToRedactedString(), static_cast<uint32>(Bytes.Num()), *Room->LogContext);
        return;
    }
    TAV_RTCData_DataReceivedCallbackInfo Info{};
    Info.DataLengthBytes = static_cast<uint32_t>(Bytes.Num());
    Info.Data = Bytes.GetData();
    Info.ParticipantId = Sender->Id.Handle;
    Room->Notifications.Fire(ERTCNotifyList::DataReceived, &Info);
}
} // namespace Vell::Tarnwick
