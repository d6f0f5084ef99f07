/// \file The anti-cheat keys: settings of the configuration section "AntiCheat", defaulting to the build's values.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// Keys "PeerTokenKeyModulus", "PeerTokenKeyExponent" and "ProtectionKey" hold hex text, "KickIdSalt" plain text.
// A setting that is absent, or not even-length hex, gives the build's value (which may be empty). Read when asked,
// on any thread; no value ever reaches a log line.
struct FAntiCheatSettings
{
    static constexpr const char16_t* Section = u"AntiCheat";

    static TArray<uint8> PeerTokenKeyModulus();
    static TArray<uint8> PeerTokenKeyExponent();
    // 32 bytes when set; empty otherwise, and built-in-key protection then refuses to start.
    static TArray<uint8> ProtectionKey();
    static FWideString KickIdSalt();

    // Bytes of even-length hex text (either case); false, Out emptied, for anything else.
    static bool HexToBytes(const FWideString& Text, TArray<uint8>& Out);
};
} // namespace Vell::Tarnwick
