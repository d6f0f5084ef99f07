/// \file One participant's streams in the connection wrapper's list: who, the three SSRCs the server assigned, and
/// the completion that the next negotiation runs.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"

namespace LibRtc
{
struct FParticipantStreamEntry
{
    TAV_BITWISE_RELOCATABLE;
    TSharedPointer<FParticipant> Participant;
    uint32 AudioSsrc = 0;
    uint32 VideoSsrc = 0;
    uint32 RtxSsrc = 0;
    bool bIsLocalUser = false;
    bool bReceiveVideo = true;
    TCallable<void()> Completion;
};
} // namespace LibRtc
