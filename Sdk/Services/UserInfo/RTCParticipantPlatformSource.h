/// \file What the UserInfo interface asks of the platform's RTC component: the platform a room participant is seen
/// on. The RTC client implements it; UserInfo finds it through the component's slot, as the RTC layer lies above.
#pragma once

#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
class FRTCParticipantPlatformSource
{
public:
    // The online platform type of Target among LocalUser's room participants, or a result code.
    virtual TWebResult<int32> GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const = 0;

protected:
    ~FRTCParticipantPlatformSource() = default;
};
} // namespace Vell::Tarnwick
