/// \file The data side of one room of a local user: the wishes about sending and receiving, the conference client's
/// data-channel requests they turn into while the room allows data, its data-channel events, and the room's output
/// of received packets to the game.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"
#include "tav_result.h"
#include "tav_rtcdata.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FRTCRoomState;
struct FRTCParticipant;

using FRTCDataCompletion = TCallable<void(TAV_EResult)>;

// The largest packet sent or delivered.
inline constexpr uint32 RTCDataMaxPacketBytes = 1170;

template <> struct TRTCNotifyKind<TAV_RTCData_DataReceivedCallbackInfo>
{
    static constexpr ERTCNotifyList List = ERTCNotifyList::DataReceived;
    static constexpr const char16_t* Name = u"TAV_RTCData_DataReceivedCallbackInfo";
};

// Game thread, but for SendData (any thread).
class FRTCData : public TSharedSelf<FRTCData>
{
public:
    void SetRoomState(const TSharedPointer<FRTCRoomState>& State);

    // Data enabled: the room allows data channels (set or cleared by each join).
    std::atomic<bool> Available{false};
    // Publish requested: the own channel is being opened or open.
    std::atomic<bool> PublishActive{false};
    // The subscription wish of participants that join later.
    bool ReceiveByDefault() const { return bReceivingEnabled; }
    bool IsSendingEnabled() const { return bSendingEnabled; }

    // Each completion is called once, unless this channel is gone by then.
    void UpdateSending(bool bEnabled, FRTCDataCompletion&& Completion);
    // An invalid participant: every participant, and the default of later ones.
    void UpdateReceiving(FProductUserId Participant, bool bEnabled, FRTCDataCompletion&& Completion);
    // The room's conference connected after a join.
    void OnConferenceConnected();
    // The six data-channel handlers given to the conference client at join, each holding the room state weakly.
    LibRtc::FDataChannelGroupEvents MakeDataChannelEvents();
    // Any thread; shared locks only, no copy of the bytes.
    TAV_EResult SendData(const uint8* Data, uint32 Length) const;
    // A packet from the conference client, delivered to the room's data-received registrations (game thread, from
    // the conference client's tick).
    void DataOutput(const FWideString& ParticipantIdText, const TArray<uint8>& Bytes);

private:
    struct FState;
    using FStep = TCallable<void(TAV_EResult)>;
    static FStep MakeStep(const TSharedPointer<FState>& State);
    TSharedPointer<FState> MakeState(FRTCDataCompletion&& Completion);

    void PublishOwnChannel(FStep&& Step);
    void UpdateParticipantSubscription(const TSharedPointer<FRTCParticipant>& Participant, bool bSubscribe,
                                       FStep&& Step);
    void OnParticipantChannelOpened(const FWideString& IdText);
    // The participant of the room's table whose id has this text; found without making an id of the text.
    TSharedPointer<FRTCParticipant> FindByText(const FWideString& IdText) const;
    int32 CheckConference() const;

    TWeakPointer<FRTCRoomState> RoomState;
    // A copy, so a send off the game thread never pins (and never ends) the room's state.
    LibRtc::FConferenceContext ConferenceKey;
    bool bSendingEnabled = true;
    bool bReceivingEnabled = true;
};
} // namespace Vell::Tarnwick
