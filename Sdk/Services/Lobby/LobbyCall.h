/// \file The Lobby component's call frame: the lobby-id answer every lobby operation gives, counted in the lobby's
/// own usage metrics, and the login check with the line the lobby calls write. Game thread.
#pragma once

#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "tav_lobby.h"

namespace Vell::Tarnwick
{
// The name the lobby calls count their usage under.
inline constexpr const char16_t* LobbyUsageComponent = u"LobbyClient";

// A lobby call answered with {result, client data, lobby id}; the lobby-id answers share one info record.
using FLobbyIdCall = TComponentCall<TAV_Lobby_CreateLobbyCallbackInfo, FLobbyUsageMetrics>;

// The lobby id of the call's every answer (none for an empty id).
inline void SetAnswerLobbyId(FLobbyIdCall& Call, const FWideString& LobbyId)
{
    Call.Info.LobbyId = Call.Store.TextOrNull(LobbyId);
}

// The answer with Code and LobbyId, which the answer owns, for an id known only once the operation has finished.
inline void PostLobbyIdAnswer(const FLobbyIdCall& Call, TAV_EResult Code, const FWideString& LobbyId)
{
    FAnswerStore Store;
    TAV_Lobby_CreateLobbyCallbackInfo Answer{};
    Answer.LobbyId = Store.TextOrNull(LobbyId);
    Call.Post(Code, Answer, std::move(Store));
}

// The local user's Connect login, with the Error line naming OptionsName's LocalUserId when it is not.
TAV_EResult CheckLobbyUserLogin(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* OptionsName,
                                FProductUserId LocalUser);
// The same as a step of Call: refused with the login's code, counted as invalid usage.
template <typename CallType>
bool CheckLobbyUserLoggedIn(const CallType& Call, const char16_t* OptionsName, FProductUserId LocalUser)
{
    return Call.Check(CheckLobbyUserLogin(Call.GetPlatform().Pin(), OptionsName, LocalUser));
}
} // namespace Vell::Tarnwick
