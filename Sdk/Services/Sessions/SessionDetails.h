/// \file Session details from the backend: a session document applied to FSessionDetails, the consistency checks of
/// a document against a named session, the SessionDetails handle and the copied-out info records.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "tav_sessions.h"

namespace Vell::Tarnwick
{
// The document's attributes into a new map (every entry advertised); "address" is taken out into the details' host
// address. A document for another session id (ASCII case ignored) is refused whole with a Warning; false then.
bool ApplyBackendSessionToDetails(const FSessionModel& Model, FSessionDetails& Details);
// A search result's way: the same, except that the document's attributes are merged into the details' (what the
// details hold and the document lacks stays), moving their keys and texts out of Model (left empty).
bool ApplyBackendSessionToDetails(FSessionModel&& Model, FSessionDetails& Details);
// Only logs (Warnings in LogTAVSessions) where the document and the named session disagree.
void CheckBackendSessionConsistency(const FSessionModel& Model, FActiveSession& Session);

// A copy of Details behind a new SessionDetails handle (the handle does not follow later changes of Details).
TAV_HSessionDetails MakeSessionDetailsHandle(const FSessionDetails& Details);
// A new SessionDetails handle holding another reference to Details itself.
TAV_HSessionDetails MakeSharedSessionDetailsHandle(const TSharedPointer<FSessionDetails>& Details);
// The details behind a SessionDetails handle, or null for a null handle or an empty holder.
const FSessionDetails* SessionDetailsOfHandle(TAV_HSessionDetails Handle);

// Null does nothing.
void ReleaseSessionDetailsInfo(TAV_SessionDetails_Info* Info);
} // namespace Vell::Tarnwick
