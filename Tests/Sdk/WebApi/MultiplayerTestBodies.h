/// \file What the multiplayer catalogue's tests share: text conversions and a literal session body.
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace TavTest
{

inline FJsonVariant Parse(const std::string& Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value))
        << Text;
    return Value;
}

// Text with its first From replaced by To.
inline std::string Replace(std::string Text, const std::string& From, const std::string& To)
{
    Text.replace(Text.find(From), From.size(), To);
    return Text;
}

inline const std::string Settings =
    R"({"maxPublicPlayers":4,"allowInvites":true,"shouldAdvertise":true,"allowReadById":true,)"
    R"("allowJoinViaPresence":false,"allowJoinInProgress":1,"allowConferenceRoom":false,)"
    R"("checkSanctions":false,"allowMigration":0,"rejoinAfterKick":"invite_only"})";

inline std::string Session(const std::string& Extra = "", const std::string& SettingsText = Settings)
{
    return R"({"deployment":"d","id":"s1","bucket":"b","settings":)" + SettingsText +
           R"(,"totalPlayers":1,"openPublicPlayers":3,"publicPlayers":["p1"],"started":false,)"
           R"("attributes":{"MAP_s":"x","LEVEL_l":7})" +
           Extra + "}";
}
} // namespace TavTest
