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

    TRTCCompletion(FCallback InCallback, void* ClientData, TAV_ProductUserId LocalUserId, const char* RoomName)
        : Callback(InCallback)
    {
        Info.ClientData = ClientData;
        Info.LocalUserId = LocalUserId;
        if (RoomName)
        {
            MakeCharArrayFromCString(RoomNameCopy, RoomName);
            bHasRoomName = true;
        }
    }
    TRTCCompletion(TRTCCompletion&& Other) noexcept
        : Info(Other.Info), Callback(std::exchange(Other.Callback, nullptr)),
          RoomNameCopy(std::move(Other.RoomNameCopy)), bHasRoomName(Other.bHasRoomName)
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
        if (!Call)
            return;
        InfoType Out = Info;
        Out.ResultCode = Code;
        Out.RoomName = bHasRoomName ? RoomNameCopy.GetData() : nullptr;
        Call(&Out);
    }

    // As a room's completion: the record moves into it and is completed by its one call.
    TCallable<void(TAV_EResult)> ToCallable() &&
    {
        return [Record = std::move(*this)](TAV_EResult Code) mutable { Record.Complete(Code); };
    }

private:
    InfoType Info{};
    FCallback Callback;
    TArray<char> RoomNameCopy;
    bool bHasRoomName = false;
};

using FRTCJoinRoomCompletion = TRTCCompletion<TAV_RTC_JoinRoomCallbackInfo>;
using FRTCLeaveRoomCompletion = TRTCCompletion<TAV_RTC_LeaveRoomCallbackInfo>;
using FRTCBlockParticipantCompletion = TRTCCompletion<TAV_RTC_BlockParticipantCallbackInfo>;
} // namespace Vell::Tarnwick
