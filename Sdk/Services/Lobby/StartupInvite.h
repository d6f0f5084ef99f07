/// \file The invite a launcher hands a game it starts, in the process environment ("TAV_INVITEID",
/// "TAV_INVITEFROM", "TAV_VELLUSERID" and the Base64 invite document "TAV_PAYLOAD"), as the Lobby and Sessions
/// components read it at start. Game thread.
#pragma once

#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"

namespace Vell::Tarnwick
{
struct FStartupInvite
{
    FVellAccountId InviteFromAccountId;
    FVellAccountId LocalAccountId;
    FWideString InviteId;
    FLobbyInviteMessage Message;

    // Every id valid, both invite ids non-empty and the document's type exactly MessageType.
    bool IsComplete(const char16_t* MessageType) const;
};

enum class EStartupInviteRead : uint8
{
    // One of the four variables is empty: nothing to read.
    NotSet,
    // "TAV_PAYLOAD" is not Base64.
    NotDecoded,
    // The decoded text is empty, not JSON, or not an invite document.
    NotRead,
    Read,
};

// Reads the four variables into Out (standard Base64, or also the URL-safe alphabet when bAcceptUrlSafe). Logs
// nothing: each caller logs in its own category.
EStartupInviteRead ReadStartupInviteEnvironment(bool bAcceptUrlSafe, FStartupInvite& Out);
} // namespace Vell::Tarnwick
