/// \file Reading the anti-cheat keys from the configuration, with the build's values as defaults.
#include "Sdk/Services/AntiCheat/Common/AntiCheatSettings.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBuildKeys.h"

namespace Vell::Tarnwick
{
namespace
{
FWideString SettingOr(const char16_t* Key, const char16_t* BuildValue)
{
    FWideString Value;
    // An empty setting counts as absent, so the configuration can replace a build value but not
    // blank it.
    if (GConfig && GConfig->GetString(FAntiCheatSettings::Section, Key, Value, GDefaultConfigFile) && Value.Len() > 0)
        return Value;
    return FWideString(BuildValue);
}

TArray<uint8> HexSettingOr(const char16_t* Key, const char16_t* BuildValue)
{
    TArray<uint8> Bytes;
    // Text that isn't hex falls back to the build's value. If that is not hex either, HexToBytes
    // leaves Bytes empty.
    if (!FAntiCheatSettings::HexToBytes(SettingOr(Key, BuildValue), Bytes))
        FAntiCheatSettings::HexToBytes(FWideString(BuildValue), Bytes);
    return Bytes;
}
} // namespace

// Empty text succeeds with no bytes. "4a" becomes 4 * 16 + 10 = 74, while "4" fails on its odd
// length.
bool FAntiCheatSettings::HexToBytes(const FWideString& Text, TArray<uint8>& Out)
{
    Out.Reset();
    const int32 Length = Text.Len();
    if (Length % 2 != 0)
        return false;
    const char16_t* Units = *Text;
    for (int32 At = 0; At < Length; At += 2)
    {
        const int32 High = FWideCStr::HexDigitValue(Units[At]);
        const int32 Low = FWideCStr::HexDigitValue(Units[At + 1]);
        if (High < 0 || Low < 0)
        {
            // Drops the pairs already decoded, so a failed call never leaves half a key in Out.
            Out.Reset();
            return false;
        }
        Out.Add(uint8(High * 16 + Low));
    }
    return true;
}

TArray<uint8> FAntiCheatSettings::PeerTokenKeyModulus()
{
    return HexSettingOr(u"PeerTokenKeyModulus", TAV_ANTICHEAT_BUILD_PEER_TOKEN_MODULUS);
}

TArray<uint8> FAntiCheatSettings::PeerTokenKeyExponent()
{
    return HexSettingOr(u"PeerTokenKeyExponent", TAV_ANTICHEAT_BUILD_PEER_TOKEN_EXPONENT);
}

TArray<uint8> FAntiCheatSettings::ProtectionKey()
{
    TArray<uint8> Key = HexSettingOr(u"ProtectionKey", TAV_ANTICHEAT_BUILD_PROTECTION_KEY);
    // A key is 64 hex digits. Valid hex of another length gives an empty key here and does not
    // fall back to the build's value; a cipher built from it is not ready, and the built-in steps
    // then answer NotReady.
    if (Key.Num() != 32)
        Key.Reset();
    return Key;
}

FWideString FAntiCheatSettings::KickIdSalt()
{
    return SettingOr(u"KickIdSalt", TAV_ANTICHEAT_BUILD_KICK_ID_SALT);
}
} // namespace Vell::Tarnwick
