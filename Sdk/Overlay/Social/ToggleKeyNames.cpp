/// \file The key and button name tables and the binding rules.
#include "Sdk/Overlay/Social/ToggleKeyNames.h"

#include <bit>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* GKeyNames[] = {
    u"None",         u"Space",
    u"Backspace",    u"Tab",
    u"Escape",       u"PageUp",
    u"PageDown",     u"End",
    u"Home",         u"Insert",
    u"Delete",       u"Left",
    u"Up",           u"Right",
    u"Down",         u"Key0",
    u"Key1",         u"Key2",
    u"Key3",         u"Key4",
    u"Key5",         u"Key6",
    u"Key7",         u"Key8",
    u"Key9",         u"KeyA",
    u"KeyB",         u"KeyC",
    u"KeyD",         u"KeyE",
    u"KeyF",         u"KeyG",
    u"KeyH",         u"KeyI",
    u"KeyJ",         u"KeyK",
    u"KeyL",         u"KeyM",
    u"KeyN",         u"KeyO",
    u"KeyP",         u"KeyQ",
    u"KeyR",         u"KeyS",
    u"KeyT",         u"KeyU",
    u"KeyV",         u"KeyW",
    u"KeyX",         u"KeyY",
    u"KeyZ",         u"Numpad0",
    u"Numpad1",      u"Numpad2",
    u"Numpad3",      u"Numpad4",
    u"Numpad5",      u"Numpad6",
    u"Numpad7",      u"Numpad8",
    u"Numpad9",      u"NumpadAsterisk",
    u"NumpadPlus",   u"NumpadMinus",
    u"NumpadPeriod", u"NumpadDivide",
    u"F1",           u"F2",
    u"F3",           u"F4",
    u"F5",           u"F6",
    u"F7",           u"F8",
    u"F9",           u"F10",
    u"F11",          u"F12",
    u"F13",          u"F14",
    u"F15",          u"F16",
    u"F17",          u"F18",
    u"F19",          u"F20",
    u"F21",          u"F22",
    u"F23",          u"F24",
    u"OemPlus",      u"OemComma",
    u"OemMinus",     u"OemPeriod",
    u"Oem1",         u"Oem2",
    u"Oem3",         u"Oem4",
    u"Oem5",         u"Oem6",
    u"Oem7",         u"Oem8",
};
constexpr uint32 GKeyCodeCount = sizeof(GKeyNames) / sizeof(GKeyNames[0]);
static_assert(GKeyCodeCount == 102);

constexpr const char16_t* GModifierNames[] = {u"Shift", u"Control", u"Alt", u"Meta"};

constexpr const char16_t* GButtonNames[] = {
    u"DPad_Left",       u"DPad_Right",       u"DPad_Down",         u"DPad_Up",
    u"FaceButton_Left", u"FaceButton_Right", u"FaceButton_Bottom", u"FaceButton_Top",
    u"LeftShoulder",    u"RightShoulder",    u"LeftTrigger",       u"RightTrigger",
    u"Special_Left",    u"Special_Right",    u"LeftThumbstick",    u"RightThumbstick",
};
static_assert(sizeof(GButtonNames) / sizeof(GButtonNames[0]) == 16);

constexpr uint32 KeyCodeMask = 0xFFFF;
constexpr uint32 ShoulderButtons = 0x100 | 0x200;
constexpr uint32 BindableButtons = 0xFF00;
constexpr uint32 KeyF1 = 66;
constexpr uint32 KeyF12 = 77;
constexpr uint32 KeyEscape = 4;
} // namespace

bool IsValidKeyCombination(uint32 KeyCombination)
{
    const uint32 Code = KeyCombination & KeyCodeMask;
    if (Code == 0 || Code >= GKeyCodeCount || (KeyCombination & 0xFFF00000u) != 0 || (KeyCombination & KeyMeta) != 0)
        return false;
    if ((KeyCombination & (KeyShift | KeyControl | KeyAlt)) == 0)
        return false;
    return (Code >= KeyF1 && Code <= KeyF12) || Code <= KeyEscape;
}

bool IsValidButtonCombination(uint32 ButtonCombination)
{
    if ((ButtonCombination & ShoulderButtons) != 0 && std::popcount(ButtonCombination) < 2)
        return false;
    return (ButtonCombination & ~BindableButtons) == 0;
}

TArray<FWideString> KeyCombinationToNames(uint32 KeyCombination)
{
    TArray<FWideString> Names;
    const uint32 Code = KeyCombination & KeyCodeMask;
    if (Code >= GKeyCodeCount)
        return Names;
    for (uint32 Bit = 0; Bit < 4; ++Bit)
    {
        if ((KeyCombination & (KeyShift << Bit)) != 0)
            Names.Add(FWideString(GModifierNames[Bit]));
    }
    Names.Add(FWideString(GKeyNames[Code]));
    return Names;
}

uint32 KeyNameToValue(const FWideString& Name)
{
    for (uint32 Bit = 0; Bit < 4; ++Bit)
    {
        if (Name.EqualsIgnoreCase(GModifierNames[Bit]))
            return KeyShift << Bit;
    }
    for (uint32 Code = 0; Code < GKeyCodeCount; ++Code)
    {
        if (Name.EqualsIgnoreCase(GKeyNames[Code]))
            return Code;
    }
    return 0;
}

TArray<FWideString> ButtonCombinationToNames(uint32 ButtonCombination)
{
    TArray<FWideString> Names;
    for (uint32 Bit = 0; Bit < 16; ++Bit)
    {
        if ((ButtonCombination & (1u << Bit)) != 0)
            Names.Add(FWideString(GButtonNames[Bit]));
    }
    return Names;
}

uint32 ButtonNameToValue(const FWideString& Name)
{
    for (uint32 Bit = 0; Bit < 16; ++Bit)
    {
        if (Name.EqualsIgnoreCase(GButtonNames[Bit]))
            return 1u << Bit;
    }
    return 0;
}
} // namespace Vell::Tarnwick
