/// \file The operations behind the Sessions handle and the session object handles, as their wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Sessions/SessionModification.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "tav_sessions.h"

namespace TavExports
{
// The Sessions handle is the platform's slot of the Sessions component.
inline Vell::Tarnwick::FSessionsClient& SessionsInterface(TAV_HSessions Handle)
{
    return *static_cast<Vell::Tarnwick::FSessionsClient*>(reinterpret_cast<FComponentSlot*>(Handle)->Object);
}

inline Vell::Tarnwick::FSessionModification& SessionModificationInterface(TAV_HSessionModification Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FSessionModification>(Handle);
}

inline const Vell::Tarnwick::FSessionDetails& SessionDetailsInterface(TAV_HSessionDetails Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FSessionDetails>(Handle);
}

inline Vell::Tarnwick::FSessionSearch& SessionSearchInterface(TAV_HSessionSearch Handle)
{
    return *ObjectHandleTarget<Vell::Tarnwick::FSessionSearch>(Handle);
}

// The ActiveSession handle shares the live named-session record.
class FActiveSessionInterface
{
public:
    explicit FActiveSessionInterface(const Vell::Tarnwick::FActiveSession& InRecord) : Record(InRecord) {}

    TAV_EResult CopyInfo(const TAV_ActiveSession_CopyInfoOptions* Options, TAV_ActiveSession_Info** Out)
    {
        return Record.CopyInfo(Options, Out);
    }
    uint32_t GetRegisteredPlayerCount(const TAV_ActiveSession_GetRegisteredPlayerCountOptions* Options)
    {
        return Record.CheckedRegisteredPlayerCount(Options);
    }
    TAV_ProductUserId GetRegisteredPlayerByIndex(const TAV_ActiveSession_GetRegisteredPlayerByIndexOptions* Options)
    {
        return Record.CheckedRegisteredPlayerByIndex(Options).Handle;
    }

private:
    const Vell::Tarnwick::FActiveSession& Record;
};

inline FActiveSessionInterface ActiveSessionInterface(TAV_HActiveSession Handle)
{
    return FActiveSessionInterface(*ObjectHandleTarget<Vell::Tarnwick::FActiveSession>(Handle));
}
} // namespace TavExports
