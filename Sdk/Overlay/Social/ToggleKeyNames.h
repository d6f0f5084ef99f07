/// \file The social overlay's toggle key and toggle button: which combinations may be bound, and the names of
/// their parts in both directions.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// A key combination: bits 0 to 15 the key code (0 "None" to 101 "Oem8"), bits 16 to 19 Shift, Control, Alt and
// Meta; higher bits make it invalid. A button combination: one bit per gamepad button, bits 0 to 15.
inline constexpr uint32 KeyShift = 0x10000;
inline constexpr uint32 KeyControl = 0x20000;
inline constexpr uint32 KeyAlt = 0x40000;
inline constexpr uint32 KeyMeta = 0x80000;

// Shift, Control or Alt (no Meta, no bit from 20 up) with Space, Backspace, Tab, Escape or F1 to F12.
bool IsValidKeyCombination(uint32 KeyCombination);
// Only bits 8 to 15 (shoulders, triggers, specials, thumbsticks), and a shoulder never alone; 0 is valid.
bool IsValidButtonCombination(uint32 ButtonCombination);

// The set modifiers' names (Shift, Control, Alt, Meta), then the key's ("None" for code 0); empty for a code
// above 101, modifiers included.
TArray<FWideString> KeyCombinationToNames(uint32 KeyCombination);
// One modifier's bit or one key's code; 0 for an unknown name. Names match ignoring ASCII case.
uint32 KeyNameToValue(const FWideString& Name);
// The set buttons' names from bit 0 up; bits 16 to 31 are ignored.
TArray<FWideString> ButtonCombinationToNames(uint32 ButtonCombination);
// One button's bit ("None" gives 0); 0 for an unknown name. Names match ignoring ASCII case.
uint32 ButtonNameToValue(const FWideString& Name);
} // namespace Vell::Tarnwick
