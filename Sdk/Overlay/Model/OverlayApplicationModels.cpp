/// \file The application, hot-key, intent-status and last-error models' writers, change records and merge.
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"

#include "Sdk/Platform/PlatformClockSeam.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

namespace
{
constexpr const char16_t* GNotificationPositionTexts[] = {u"topLeft", u"topRight", u"bottomLeft", u"bottomRight"};
constexpr const char16_t* GLaunchPlatformTexts[] = {u"unknown", u"vsp"};
constexpr const char16_t* GIntentStatusTexts[] = {u"processing", u"complete", u"error"};
} // namespace

namespace EOverlayNotificationPosition
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GNotificationPositionTexts, Value);
}
} // namespace EOverlayNotificationPosition

namespace EOverlayLaunchPlatform
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GLaunchPlatformTexts, Value);
}
} // namespace EOverlayLaunchPlatform

namespace EIntentStatus
{
FWideString ToText(uint8 Value)
{
    return TableEnumText(GIntentStatusTexts, Value);
}
} // namespace EIntentStatus

template <typename MembersType> void FOverlayApplicationInfo::AddMembersTo(MembersType& Members) const
{
    AddText(Members, u"locale", Locale);
    AddBool(Members, u"visible", Visible);
    AddBool(Members, u"exclusiveInput", ExclusiveInput);
    AddEnum(Members, u"displayPreference", DisplayPreference, &EOverlayNotificationPosition::ToText);
    AddEnum(Members, u"launchPlatform", LaunchPlatform, &EOverlayLaunchPlatform::ToText);
}

FOverlayMemberMap FOverlayApplicationInfo::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(5);
    AddMembersTo(Members);
    return Members;
}

void FOverlayApplicationInfo::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

FOverlayApplicationInfo FOverlayApplicationInfo::MakeDelta(const FOverlayApplicationInfo& Previous,
                                                           const FOverlayApplicationInfo& Current)
{
    FOverlayApplicationInfo Delta;
    DeltaMember(Delta.Locale, Previous.Locale, Current.Locale, FWideString());
    DeltaMember(Delta.Visible, Previous.Visible, Current.Visible, false);
    DeltaMember(Delta.ExclusiveInput, Previous.ExclusiveInput, Current.ExclusiveInput, false);
    DeltaMember(Delta.DisplayPreference, Previous.DisplayPreference, Current.DisplayPreference,
                EOverlayNotificationPosition::TopLeft);
    DeltaMember(Delta.LaunchPlatform, Previous.LaunchPlatform, Current.LaunchPlatform, EOverlayLaunchPlatform::Unknown);
    return Delta;
}

bool operator==(const FOverlayApplicationInfo& A, const FOverlayApplicationInfo& B)
{
    return MembersEqual(A.Locale, B.Locale) && MembersEqual(A.Visible, B.Visible) &&
           MembersEqual(A.ExclusiveInput, B.ExclusiveInput) && MembersEqual(A.DisplayPreference, B.DisplayPreference) &&
           MembersEqual(A.LaunchPlatform, B.LaunchPlatform);
}

template <typename MembersType> void FOverlayHotKeyInfo::AddMembersTo(MembersType& Members) const
{
    if (Name.IsSet())
        AddTextList(Members, u"name", Name.GetValue());
    AddBool(Members, u"pressed", Pressed);
}

FOverlayMemberMap FOverlayHotKeyInfo::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(2);
    AddMembersTo(Members);
    return Members;
}

void FOverlayHotKeyInfo::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

FOverlayHotKeyInfo FOverlayHotKeyInfo::MakeDelta(const FOverlayHotKeyInfo& Previous, const FOverlayHotKeyInfo& Current)
{
    FOverlayHotKeyInfo Delta;
    Delta.Pressed.Reset();
    DeltaMember(Delta.Name, Previous.Name, Current.Name, TArray<FWideString>());
    DeltaMember(Delta.Pressed, Previous.Pressed, Current.Pressed, false);
    return Delta;
}

bool operator==(const FOverlayHotKeyInfo& A, const FOverlayHotKeyInfo& B)
{
    return MembersEqual(A.Name, B.Name) && MembersEqual(A.Pressed, B.Pressed);
}

template <typename MembersType>
void FIntentStatus::AddMembersTo(MembersType& Members, const FWideString& CorrelationId) const
{
    AddText(Members, u"correlationId", CorrelationId);
    AddText(Members, u"id", Id);
    AddText(Members, u"intentName", IntentName);
    AddText(Members, u"errorCode", ErrorCode);
    AddText(Members, u"errorMessage", ErrorMessage);
    AddEnum(Members, u"status", Status, &EIntentStatus::ToText);
}

FOverlayMemberMap FIntentStatus::WriteMembers(const FWideString& CorrelationId) const
{
    FOverlayMemberMap Members = MakeMembers(6);
    AddMembersTo(Members, CorrelationId);
    return Members;
}

void FIntentStatus::WriteMembers(FJsBridgeTextWriter& Members, const FWideString& CorrelationId) const
{
    AddMembersTo(Members, CorrelationId);
}

FIntentStatus FIntentStatus::MakeDelta(const FIntentStatus& Previous, const FIntentStatus& Current)
{
    FIntentStatus Delta;
    DeltaMember(Delta.Id, Previous.Id, Current.Id, FWideString());
    DeltaMember(Delta.IntentName, Previous.IntentName, Current.IntentName, FWideString());
    DeltaMember(Delta.ErrorCode, Previous.ErrorCode, Current.ErrorCode, FWideString());
    DeltaMember(Delta.ErrorMessage, Previous.ErrorMessage, Current.ErrorMessage, FWideString());
    DeltaMember(Delta.Status, Previous.Status, Current.Status, EIntentStatus::Processing);
    return Delta;
}

void FIntentStatus::MergeFrom(const FIntentStatus& Partial)
{
    MergeMember(Id, Partial.Id);
    MergeMember(IntentName, Partial.IntentName);
    MergeMember(ErrorCode, Partial.ErrorCode);
    MergeMember(ErrorMessage, Partial.ErrorMessage);
    MergeMember(Status, Partial.Status);
}

bool operator==(const FIntentStatus& A, const FIntentStatus& B)
{
    return MembersEqual(A.Id, B.Id) && MembersEqual(A.IntentName, B.IntentName) &&
           MembersEqual(A.ErrorCode, B.ErrorCode) && MembersEqual(A.ErrorMessage, B.ErrorMessage) &&
           MembersEqual(A.Status, B.Status);
}

FOverlayLastError::FOverlayLastError() : RelatedIntentName(u"undefined"), LastUpdated(FPlatformClockSeam::UtcNow()) {}

template <typename MembersType> void FOverlayLastError::AddMembersTo(MembersType& Members) const
{
    AddText(Members, u"errorCode", ErrorCode);
    AddText(Members, u"errorMessage", ErrorMessage);
    AddText(Members, u"relatedIntentName", RelatedIntentName);
    AddDate(Members, u"lastUpdated", LastUpdated);
}

FOverlayMemberMap FOverlayLastError::WriteMembers() const
{
    FOverlayMemberMap Members = MakeMembers(4);
    AddMembersTo(Members);
    return Members;
}

void FOverlayLastError::WriteMembers(FJsBridgeTextWriter& Members) const
{
    AddMembersTo(Members);
}

bool operator==(const FOverlayLastError& A, const FOverlayLastError& B)
{
    return A.ErrorCode.EqualsIgnoreCase(B.ErrorCode) && A.ErrorMessage.EqualsIgnoreCase(B.ErrorMessage) &&
           A.RelatedIntentName.EqualsIgnoreCase(B.RelatedIntentName) && A.LastUpdated == B.LastUpdated;
}
} // namespace Vell::Tarnwick
