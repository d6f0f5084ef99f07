/// \file The models about the application around the page: application state, the hot key, the status of one
/// intent and the last error.
#pragma once

#include "Sdk/Overlay/Model/OverlayModel.h"

namespace Vell::Tarnwick
{
namespace EOverlayNotificationPosition
{
enum Type : uint8
{
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

FWideString ToText(uint8 Value);
} // namespace EOverlayNotificationPosition

namespace EOverlayLaunchPlatform
{
enum Type : uint8
{
    Unknown = 0,
    Vsp = 1,
};

FWideString ToText(uint8 Value);
} // namespace EOverlayLaunchPlatform

namespace EIntentStatus
{
enum Type : uint8
{
    Processing = 0,
    Complete = 1,
    Error = 2,
};

FWideString ToText(uint8 Value);
} // namespace EIntentStatus

// The "app-info" record.
struct FOverlayApplicationInfo
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> Locale;
    TOptionalValue<bool> Visible;
    TOptionalValue<bool> ExclusiveInput;
    TOptionalValue<EOverlayNotificationPosition::Type> DisplayPreference;
    TOptionalValue<EOverlayLaunchPlatform::Type> LaunchPlatform;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    static FOverlayApplicationInfo MakeDelta(const FOverlayApplicationInfo& Previous,
                                             const FOverlayApplicationInfo& Current);
    friend bool operator==(const FOverlayApplicationInfo& A, const FOverlayApplicationInfo& B);
};

// The "hotkey-info" record: the names of the keys of the overlay's hot key, in order, and whether it is held.
struct FOverlayHotKeyInfo
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<TArray<FWideString>> Name;
    TOptionalValue<bool> Pressed = false;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // A changed name list is carried whole, a lost one as an empty list.
    static FOverlayHotKeyInfo MakeDelta(const FOverlayHotKeyInfo& Previous, const FOverlayHotKeyInfo& Current);
    friend bool operator==(const FOverlayHotKeyInfo& A, const FOverlayHotKeyInfo& B);
};

// The status of one intent: entry of "intent-status" keyed by its correlation id, and the answer to the page's
// intent call. Copies and moves keep each member's presence.
struct FIntentStatus
{
    TAV_BITWISE_RELOCATABLE;

    TOptionalValue<FWideString> Id;
    TOptionalValue<FWideString> IntentName;
    TOptionalValue<FWideString> ErrorCode;
    TOptionalValue<FWideString> ErrorMessage;
    TOptionalValue<EIntentStatus::Type> Status;

    // "correlationId" (the key) always, then the set members.
    FOverlayMemberMap WriteMembers(const FWideString& CorrelationId) const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members, const FWideString& CorrelationId) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members, const FWideString& CorrelationId) const;
    static FIntentStatus MakeDelta(const FIntentStatus& Previous, const FIntentStatus& Current);
    void MergeFrom(const FIntentStatus& Partial);
    friend bool operator==(const FIntentStatus& A, const FIntentStatus& B);
};

// The "last-error" record, always delivered whole. A default record names no intent ("undefined") and is dated
// when it is made, by the platform's clock.
struct FOverlayLastError
{
    TAV_BITWISE_RELOCATABLE;

    FOverlayLastError();

    FWideString ErrorCode;
    FWideString ErrorMessage;
    FWideString RelatedIntentName;
    FCalendarTime LastUpdated;

    FOverlayMemberMap WriteMembers() const;
    // The same members written straight into text.
    void WriteMembers(FJsBridgeTextWriter& Members) const;
    // The one member list both writers use.
    template <typename MembersType> void AddMembersTo(MembersType& Members) const;
    // The texts with ASCII case ignored, the time by tick count.
    friend bool operator==(const FOverlayLastError& A, const FOverlayLastError& B);
};
} // namespace Vell::Tarnwick
