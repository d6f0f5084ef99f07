/// \file The answers on the platform's notification registry that end what the overlay started: a UI event a
/// component answers in the game's place, and the session, lobby and custom-invite operations the overlay asked for.
#pragma once

#include "Core/Containers/WideString.h"
#include "tav_common.h"
#include "tav_result.h"

// Shared by every component that answers overlay events: (the event, its result).
struct FUiEventAcknowledgedInternal
{
    using FSignature = void(TAV_UI_EventId EventId, TAV_EResult Result);
};

// The answer to a session request of the overlay or a destroy: request kind 0 an invite request, 1 a leave
// request. Its handlers take the three values.
struct FSessionRequestResponseMessageType
{
    using FSignature = void(const FWideString& SessionId, int32 RequestKind, TAV_EResult Result);
};

// Keyed by the lobby id and the operation (the overlay's keys: 2 join, 3 leave).
struct FLobbyOperationFinishedNotification
{
    enum EOperation : int32
    {
        OperationNone = 0,
        OperationJoin = 2,
        OperationLeave = 3,
    };
    FWideString LobbyId;
    EOperation Operation = OperationNone;
    TAV_EResult Result = TAV_Success;
};

// A custom invite operation the overlay asked for finished: (its key, the result).
struct FCustomInviteFinishedNotification
{
    using FSignature = void(const FWideString& Key, TAV_EResult Result);
};
