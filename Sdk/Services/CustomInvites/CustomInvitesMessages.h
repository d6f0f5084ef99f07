/// \file The custom invites client's records and the readers of what reaches it from outside: the pushed invite and
/// signal payloads and the startup invite a launcher leaves in the process environment. Any thread; no state.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"

class FJsonVariant;

namespace Vell::Tarnwick
{
inline constexpr const char16_t* CustomInviteMessageType = u"com.vaverazid.p2p.custominvite";
inline constexpr const char16_t* SignalMessagePattern = u"com.vaverazid.notifications.*";
inline constexpr const char16_t* SignalMessageType = u"com.vaverazid.notifications.signal";
// Additional-info key of a signal: the sender's online platform type as decimal text.
inline constexpr const char16_t* SignalPlatformKey = u"TAV_RTJ_Platform";

// The invite a local user sends; never changed once made.
struct FCurrentCustomInvite
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Payload;
    FProductUserId LocalUserId;
    // 32 upper-case hexadecimal digits.
    FWideString InviteId;
};

// An invite another user sent; stored only with a payload, an id and a valid sender.
struct FReceivedCustomInvite
{
    TAV_BITWISE_RELOCATABLE;
    int32 Version = 0;
    FWideString Payload;
    FProductUserId SenderId;
    FWideString InviteId;

    bool IsComplete() const { return !Payload.IsEmpty() && !InviteId.IsEmpty() && SenderId.IsValid(); }
};

// The invite a launcher handed to the process.
struct FStartupCustomInvite
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId FromUserId;
    FProductUserId ToUserId;
    TOptionalValue<FWideString> ProductId;
    TOptionalValue<FWideString> SandboxId;
    TOptionalValue<FWideString> DeploymentId;
    FReceivedCustomInvite Invite;
    FWideString Type;

    // Type compares case-sensitively, unlike the client's other comparisons.
    bool HasInviteType() const { return Type == CustomInviteMessageType; }
    bool IsComplete() const
    {
        return FromUserId.IsValid() && ToUserId.IsValid() && Invite.IsComplete() && HasInviteType();
    }
};

enum class ESignalIntention : uint8
{
    IntentToPlay = 0,
    IntentToPlayAccepted = 1,
    IntentToPlayDeclined = 2,
};

// One received request to join (or answer), owned by the client's expiry list.
struct FRequestToJoin
{
    TAV_BITWISE_RELOCATABLE;
    FCalendarTime ReceivedAt;
    FProductUserId LocalUserId;
    FProductUserId SenderId;
    ESignalIntention Intention = ESignalIntention::IntentToPlay;
    // Keys caseless.
    THashMap<FWideString, FWideString> AdditionalInfo;
    // Set by a removal pass for the requests it drops, so that each is tested once.
    bool bLeaving = false;
};

// Each reader fails at its first member that breaks its rule; the fields read so far stay filled.
// {"version": 1, "inviteId", "payloadString"}; "version" true reads as 1.
bool ReadCustomInvitePayload(const FJsonVariant& Value, FReceivedCustomInvite& Out);
// {"intention": one of the three texts (caseless), "additionalInfo": an object of strings}.
bool ReadSignalPayload(const FJsonVariant& Value, FRequestToJoin& Out);
// {"from", "to", "productId"?, "sandboxId"?, "deploymentId"?, "payload": invite payload, "type"}; the invite's
// sender becomes "from".
bool ReadStartupInvitePayload(const FJsonVariant& Value, FStartupCustomInvite& Out);

// Standard Base64 to text: the bytes up to the first zero byte read as UTF-8, an invalid sequence becoming U+FFFD.
// False (Out untouched) when the text is not Base64.
bool DecodeStartupPayload(const FWideString& Base64, FWideString& Out);
} // namespace Vell::Tarnwick
