/// \file The operations behind the Sessions handle and the session object handles, as their wrappers call them.
#pragma once

#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Sessions/SessionModification.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "tav_sessions.h"

namespace TavExports
{
// The Sessions handle is a live handle of the Sessions component.
using SessionsObject = Vell::Tarnwick::FSessionsClient;
inline Vell::Tarnwick::FSessionsClient& SessionsInterface(SessionsObject& Object)
{
    return Object;
}

using SessionModificationObject = Vell::Tarnwick::FSessionModification;
inline Vell::Tarnwick::FSessionModification& SessionModificationInterface(SessionModificationObject& Object)
{
    return Object;
}

using SessionDetailsObject = Vell::Tarnwick::FSessionDetails;
inline const Vell::Tarnwick::FSessionDetails& SessionDetailsInterface(SessionDetailsObject& Object)
{
    return Object;
}

using SessionSearchObject = Vell::Tarnwick::FSessionSearch;
inline Vell::Tarnwick::FSessionSearch& SessionSearchInterface(SessionSearchObject& Object)
{
    return Object;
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

using ActiveSessionObject = Vell::Tarnwick::FActiveSession;
inline FActiveSessionInterface ActiveSessionInterface(ActiveSessionObject& Object)
{
    return FActiveSessionInterface(Object);
}
} // namespace TavExports
