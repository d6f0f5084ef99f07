/// \file The social overlay host's toggle key and button: configuration, listeners, input type, and the simulated
/// toggle that asks a page to show or hide.
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/Social/ToggleKeyNames.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr uint32 ModifierMask = 0xF0000;

// 0 for a rejected array (logged); the combination otherwise.
uint32 ParseFriendsKey(const TArray<FWideString>& Names)
{
    uint32 Result = 0;
    for (const FWideString& Name : Names)
    {
        const uint32 Value = KeyNameToValue(Name);
        if (Value == 0)
        {
            TAV_LOG(LogTAVUI, Error, u"Invalid FriendsKey parsed unknown key in config [%s]", *Name);
            Result = 0;
            break;
        }
        if ((Value & ModifierMask) == 0 && (Result & 0xFFFF) != 0)
        {
            TAV_LOG(LogTAVUI, Error, u"Invalid FriendsKey parsed conflicting key in config [%s]", *Name);
            Result = 0;
            break;
        }
        Result |= Value;
    }
    if (!IsValidKeyCombination(Result))
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid FriendsKey in config [%s]", *FWideString::Join(Names, u" , "));
        return 0;
    }
    return Result;
}

uint32 ParseFriendsButton(const TArray<FWideString>& Names)
{
    uint32 Result = 0;
    for (const FWideString& Name : Names)
    {
        const uint32 Value = ButtonNameToValue(Name);
        if (Value == 0)
        {
            TAV_LOG(LogTAVUI, Error, u"Invalid FriendsButton parsed unknown button in config [%s]", *Name);
            return 0;
        }
        Result |= Value;
    }
    if (Result != 0 && !IsValidButtonCombination(Result))
    {
        TAV_LOG(LogTAVUI, Error, u"Invalid FriendsButton in config [%s]", *FWideString::Join(Names, u" , "));
        return 0;
    }
    return Result;
}
} // namespace

void FSocialOverlayJavascript::ReadToggleKeyConfig(const FWideString& SectionName)
{
    const uint32 Old = ConfiguredKey;
    TArray<FWideString> Names;
    if (GConfig && GConfig->GetArray(*SectionName, u"FriendsKey", Names, GDefaultConfigFile) > 0)
        ConfiguredKey = ParseFriendsKey(Names);
    if (ConfiguredKey == 0 || !IsValidKeyCombination(ConfiguredKey))
        ConfiguredKey = DefaultToggleKey;
    if (!bConfiguredKeyChanged && ConfiguredKey != Old)
        bConfiguredKeyChanged = true;
    if (EffectiveKey == Old && bKeyListenerRegistered)
        SetToggleFriendsKey(ConfiguredKey);
}

void FSocialOverlayJavascript::ReadToggleButtonConfig(const FWideString& SectionName)
{
    const uint32 Old = ConfiguredButton;
    TArray<FWideString> Names;
    if (GConfig && GConfig->GetArray(*SectionName, u"FriendsButton", Names, GDefaultConfigFile) > 0)
        ConfiguredButton = ParseFriendsButton(Names);
    if (ConfiguredButton != 0 && !IsValidButtonCombination(ConfiguredButton))
        ConfiguredButton = 0;
    if (!bConfiguredButtonChanged && ConfiguredButton != Old)
        bConfiguredButtonChanged = true;
    if (EffectiveButton == Old && bButtonListenerRegistered)
        SetToggleFriendsButton(ConfiguredButton);
}

FVellAccountId FSocialOverlayJavascript::HotKeyAccount() const
{
    if (LastShownAccount.IsValid() && UserContexts.Find(LastShownAccount))
        return LastShownAccount;
    for (const auto& Pair : UserContexts)
        return Pair.Key;
    return FVellAccountId();
}

TAV_EResult FSocialOverlayJavascript::SetToggleFriendsKey(uint32 Key)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    if (!Overlay)
        return TAV_NotConfigured;
    if (Key == 0)
    {
        if (ConfiguredKey == 0)
            return TAV_NotConfigured;
        Key = ConfiguredKey;
    }
    if (!IsValidKeyCombination(Key))
        return TAV_InvalidParameters;
    if (bKeyListenerRegistered)
    {
        if (Key == EffectiveKey)
            return TAV_NoChange;
        UnregisterToggleKey();
    }
    KeyListenerId = Overlay->RegisterKeyListener(
        int32(Key),
        [Weak = GetWeakSelf(), Key](const int32* EventKey, const bool* bPressed)
        {
            if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                Self->OnToggleKeyEvent(EventKey ? *EventKey : 0, bPressed && *bPressed, Key);
        });
    // A listener the host did not give an id to was never registered.
    if (KeyListenerId == 0)
        return TAV_UnexpectedError;
    bKeyListenerRegistered = true;
    EffectiveKey = Key;
    // Before any user logs in there is no page to show the key on; each user's context starts with the key.
    if (InputType == 0 && HotKeyAccount().IsValid())
    {
        FSocialOverlayHotKeyEvent Event;
        Event.Keys = KeyCombinationToNames(Key);
        HandleHotKeyEvent(HotKeyAccount(), Event);
    }
    return TAV_Success;
}

TAV_EResult FSocialOverlayJavascript::SetToggleFriendsButton(uint32 Button)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    if (!Overlay)
        return TAV_NotConfigured;
    if (Button == 0)
    {
        if (ConfiguredButton == 0)
        {
            UnregisterToggleButton();
            return EffectiveButton == 0 ? TAV_NoChange : TAV_Success;
        }
        Button = ConfiguredButton;
    }
    if (!IsValidButtonCombination(Button))
    {
        TAV_LOG(LogTAVUI, Error,
                u"Invalid button combination [%s] being set for the toggle friends button. Returning "
                u"TAV_InvalidParameters",
                *FWideString::Join(ButtonCombinationToNames(Button), u" + "));
        return TAV_InvalidParameters;
    }
    if (bButtonListenerRegistered)
    {
        if (Button == EffectiveButton)
            return TAV_NoChange;
        UnregisterToggleButton();
    }
    ButtonNotificationId = Overlay->AddNotifyButtonState(
        [Weak = GetWeakSelf()](const FOverlayButtonState* State)
        {
            if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                Self->OnButtonState(State ? uint32(State->ButtonFlags) : 0);
        });
    if (ButtonNotificationId == 0)
        return TAV_UnexpectedError;
    bButtonListenerRegistered = true;
    EffectiveButton = Button;
    if (InputType == 1 && HotKeyAccount().IsValid())
        HandleHotKeyEvent(HotKeyAccount(), MakeHotKeyInfo(1, {}));
    return TAV_Success;
}

TAV_EResult FSocialOverlayJavascript::RegisterToggleKey()
{
    return bKeyListenerRegistered ? TAV_Success : SetToggleFriendsKey(EffectiveKey);
}

TAV_EResult FSocialOverlayJavascript::RegisterToggleButton()
{
    return bButtonListenerRegistered ? TAV_Success : SetToggleFriendsButton(EffectiveButton);
}

void FSocialOverlayJavascript::UnregisterToggleKey()
{
    if (!bKeyListenerRegistered)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr)
        Overlay->UnregisterKeyListener(KeyListenerId);
    bKeyListenerRegistered = false;
}

void FSocialOverlayJavascript::UnregisterToggleButton()
{
    if (!bButtonListenerRegistered)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr)
        Overlay->RemoveNotifyButtonState(&ButtonNotificationId);
    bButtonListenerRegistered = false;
}

void FSocialOverlayJavascript::OnToggleKeyEvent(int32 EventKey, bool bPressed, uint32 RegisteredKey)
{
    const bool bSwitch = InputType != 0;
    if (bSwitch)
    {
        TAV_LOG(LogTAVUI, Log, u"[Social Overlay] Input type has changed to keyboard.");
        InputType = 0;
    }
    const bool bSame = uint32(EventKey) == RegisteredKey;
    if (!bSwitch && !bSame)
        return;
    FSocialOverlayHotKeyEvent Event;
    if (bSwitch)
        Event.Keys = KeyCombinationToNames(EffectiveKey);
    if (bSame)
        Event.Pressed = bPressed;
    HandleHotKeyEvent(HotKeyAccount(), Event);
}

void FSocialOverlayJavascript::OnButtonState(uint32 ButtonFlags)
{
    const bool bSwitch = InputType != 1 && ButtonFlags != 0;
    if (bSwitch)
    {
        TAV_LOG(LogTAVUI, Log, u"[Social Overlay] Input type has changed to controller.");
        InputType = 1;
    }
    const uint32 Effective = EffectiveButton;
    const bool bHeldBefore = (PreviousButtonFlags & Effective) == Effective;
    const bool bHeldNow = (ButtonFlags & Effective) == Effective;
    PreviousButtonFlags = ButtonFlags;
    if (!bSwitch && bHeldNow == bHeldBefore)
        return;
    FSocialOverlayHotKeyEvent Event;
    if (bSwitch)
        Event.Keys = ButtonCombinationToNames(Effective);
    if (bHeldNow != bHeldBefore)
        Event.Pressed = bHeldNow;
    HandleHotKeyEvent(HotKeyAccount(), Event);
}

void FSocialOverlayJavascript::RequestVisibility(FVellAccountId Account, bool bVisible)
{
    const FSocialOverlayUserState* Context = UserContexts.Find(Account);
    if (!Context)
        return;
    const FSocialOverlayUserContext* User = DocumentContexts.Find(Account);
    if (!User)
        return;
    const TOptionalValue<FOverlayApplicationInfo>& AppInfo = User->Documents.ApplicationInfo;
    const bool bCurrent = AppInfo.IsSet() && AppInfo.GetValue().Visible.IsSet() &&
                          AppInfo.GetValue().Visible.GetValue() && AppInfo.GetValue().ExclusiveInput.IsSet() &&
                          AppInfo.GetValue().ExclusiveInput.GetValue();
    if (bCurrent == bVisible)
        return;
    FSocialOverlayHotKeyEvent Press;
    Press.Pressed = true;
    HandleHotKeyEvent(Account, Press);
    FSocialOverlayHotKeyEvent Release;
    Release.Pressed = false;
    HandleHotKeyEvent(Account, Release);
}
} // namespace Vell::Tarnwick
