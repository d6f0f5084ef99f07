/// \file The completion record of an asynchronous RTC call: the game's callback with its client data and a copy of
/// the identifying options, completed once with a result code.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "tav_rtc.h"

#include <utility>

namespace Vell::Tarnwick
{
template <typename InfoType> class TRTCCompletion
{
public:
    using FCallback = TGameFunction<void (*)(const InfoType*)>;
    // A function of the library's own (the lobby's voice room), called without the game-call gate. It takes the
    // record by reference, which no game's function does: a game's function reaches only the gated form.
    using FOwnCallback = void (*)(const InfoType&);

    TRTCCompletion(FCallback InCallback, void* ClientData, TAV_ProductUserId LocalUserId, const char* RoomName)
        : TRTCCompletion(ClientData, LocalUserId, RoomName)
    {
        Callback = InCallback;
    }
    TRTCCompletion(FOwnCallback InCallback, void* ClientData, TAV_ProductUserId LocalUserId, const char* RoomName)
        : TRTCCompletion(ClientData, LocalUserId, RoomName)
    {
        OwnCallback = InCallback;
    }
    TRTCCompletion(TRTCCompletion&& Other) noexcept
        : Info(Other.Info), Callback(std::exchange(Other.Callback, nullptr)),
          OwnCallback(std::exchange(Other.OwnCallback, nullptr)), RoomNameCopy(std::move(Other.RoomNameCopy)),
          bHasRoomName(Other.bHasRoomName)
    {
    }
    TRTCCompletion(const TRTCCompletion&) = delete;
    TRTCCompletion& operator=(const TRTCCompletion&) = delete;

    // The extra identifying fields (BlockParticipant's participant and state).
    InfoType& GetInfo() { return Info; }

    // The game's callback once, inside this call; later calls do nothing.
    void Complete(TAV_EResult Code)
    {
        const FCallback Call = std::exchange(Callback, nullptr);
        const FOwnCallback OwnCall = std::exchange(OwnCallback, nullptr);
        if (!Call && !OwnCall)
            return;
        InfoType Out = Info;
        Out.ResultCode = Code;
        Out.RoomName = bHasRoomName ? RoomNameCopy.GetData() : nullptr;
        if (Call)
            Call(&Out);
        else
            OwnCall(Out);
    }

    // As a room's completion: the record moves into it and is completed by its one call.
    TCallable<void(TAV_EResult)> ToCallable() &&
    {
        return [Record = std::move(*this)](TAV_EResult Code) mutable { Record.Complete(Code); };
    }

private:
    TRTCCompletion(void* ClientData, TAV_ProductUserId LocalUserId, const char* RoomName)
    {
        Info.ClientData = ClientData;
        Info.LocalUserId = LocalUserId;
        if (RoomName)
        {
            MakeCharArrayFromCString(RoomNameCopy, RoomName);
            bHasRoomName = true;
        }
    }

    InfoType Info{};
    FCallback Callback;
    FOwnCallback OwnCallback = nullptr;
    TArray<char> RoomNameCopy;
    bool bHasRoomName = false;
};

using FRTCJoinRoomCompletion = TRTCCompletion<TAV_RTC_JoinRoomCallbackInfo>;
using FRTCLeaveRoomCompletion = TRTCCompletion<TAV_RTC_LeaveRoomCallbackInfo>;
using FRTCBlockParticipantCompletion = TRTCCompletion<TAV_RTC_BlockParticipantCallbackInfo>;
} // namespace Vell::Tarnwick
