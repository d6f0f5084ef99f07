/// \file The connect string "-TAVInvite=01L<id>": the text that carries a lobby, session or custom-invite join
/// through an outside platform and the Lobby interface. Pure functions; any thread.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"

#include <cstdint>

namespace Vell::Tarnwick
{
// What a connect string encodes. A custom invite's id is "<sender puid>:<first text>:<rest>".
struct FConnectStringGameDesc
{
    EIntegratedGameType GameType = EIntegratedGameType::Lobby;
    FWideString GameId;
};

// "-TAVInvite=01" followed by the type letter ("L", "S", "C") and the id, copied unchanged; empty for an unknown
// type.
FWideString MakeConnectString(const FConnectStringGameDesc& Desc);

// True when Text holds no "TAVInvite=" key (OutDesc left unset) or a readable connect string (OutDesc set); false,
// after one Error line in LogTAVIntegratedPlatform, for a key whose value does not read.
bool ParseConnectString(const FWideString& Text, TOptionalValue<FConnectStringGameDesc>& OutDesc);
} // namespace Vell::Tarnwick
