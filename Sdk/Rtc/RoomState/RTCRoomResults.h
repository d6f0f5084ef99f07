/// \file The helpers every room operation checks and reports conference-client results with.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// A conference-client result code as the game sees it; codes without a meaning of their own give
// TAV_UnexpectedError. Any thread.
TAV_EResult ConvertLibRtcResult(int32 Code);
// "ErrorCode=[<code>] ErrorDescription=["<description>"]", the "Result=[%s]" text of every room failure line.
FWideString FormatLibRtcError(int32 Code);
// The conference client's guards in order, then the session of a room's key; 0 when all pass. Game thread.
int32 CheckRoomConference(uint64 SessionId);
} // namespace Vell::Tarnwick
