/// \file What a room shares with its channels: its participants, the notification lists, the analytics context and
/// the channels' own parts, which the room makes and the channels reach back through.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/ConnectionManager.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Analytics/RTCRoomAnalytics.h"
#include "Sdk/Rtc/RoomState/RTCRoomNotifications.h"
#include "tav_rtc.h"

#include <shared_mutex>

namespace Vell::Tarnwick
{
class FRTCAudio;
class FRTCData;
class FRTCRoom;
class FRTCVideo;

// The conference client's name of a room: the local user's session handle and the room state's address.
using FConferenceKey = LibRtc::FConferenceContext;

using FRTCParticipantMetadata = THashMap<FWideString, FWideString>;

// One participant of a room (remote, or the room's local participant).
struct FRTCParticipant
{
    FProductUserId Id;
    TOptionalValue<bool> bInBlockList;
    bool bExplicitBlock = false;
    TArray<TCallable<void()>> PendingBlockRequests;
    bool bBlockRequestRunning = false;
    // The local user wants this participant's audio; the conference client confirmed the subscription.
    bool bAudioSubscriptionRequested = true;
    bool bAudioSubscribed = false;
    bool bVideoReceive = true;
    // The local user wants this participant's data.
    bool bDataReceive = true;
    // The participant's data channel can be subscribed (the local participant's: the own channel is open).
    bool bDataOpened = false;
    bool bDataSubscribed = false;
    int32 VideoScreencast = 0;
    // Remote: its video channel is open for subscribing; local: the own channel is open for publishing.
    bool bVideoChannelOpen = false;
    bool bVideoSubscribed = false;
    // A video status (TAV_ERTCVideoStatus).
    int32 VideoStatus = 0;
    FRTCParticipantMetadata Metadata;
    // The own audio (local participant) or the participant's audio channel; ERTCAudioStatus, disabled until the
    // mute state is first settled.
    bool bAudioChannelOpen = false;
    bool bAudioRemotelyMuted = false;
    bool bSpeaking = false;
    int32 AudioStatus = 2;
};

// What a room shares with its channels.
struct FRTCRoomState
{
    FRTCRoom* Room = nullptr;
    TSharedPointer<FRTCAudio> Audio;
    TSharedPointer<FRTCData> Data;
    TSharedPointer<FRTCVideo> Video;
    FConferenceKey ConferenceKey;
    FProductUserId LocalUserId;
    FWideString RoomName;
    TSharedPointer<FRTCParticipant> LocalParticipant;
    THashMap<TAV_ProductUserId, TSharedPointer<FRTCParticipant>> Participants;
    // The ids of Participants, for the media threads: written on the game thread under the lock.
    THashSet<TAV_ProductUserId> ParticipantIds;
    mutable std::shared_mutex ParticipantIdsLock;
    // The receiving volume of each participant's separate audio: written on the game thread under the exclusive
    // lock, read on the conference client's audio thread under the shared one.
    struct FParticipantVolumes
    {
        float Default = 50.0f;
        THashMap<TAV_ProductUserId, float> Volumes;
        mutable std::shared_mutex Lock;
    } ParticipantVolumes;
    FRTCRoomNotifications Notifications;
    bool bConnected = false;
    // Null when the room was made without an owner.
    TSharedPointer<FRTCRoomAnalytics> Analytics;
    // "LocalProductUserId=[...] RoomName=[...]", the end of every room log line.
    FWideString LogContext;
};
} // namespace Vell::Tarnwick
