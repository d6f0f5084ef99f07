/* Sessions: the product user creates a named session on the backend, starts and ends a match in it, and destroys
 * it. */
#include <stdio.h>

#include "Sample.h"

static int SessionDone;
static TAV_EResult SessionResult;
static char SessionId[80];

static void OnSessionUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    SessionResult = Info->ResultCode;
    snprintf(SessionId, sizeof(SessionId), "%s", Info->SessionId ? Info->SessionId : "");
    SessionDone = 1;
}

static void OnSessionStarted(const TAV_Sessions_StartSessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

static void OnSessionEnded(const TAV_Sessions_EndSessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

static void OnSessionDestroyed(const TAV_Sessions_DestroySessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

/* Waits for the step's callback and reports it. */
static void FinishSessionStep(TAV_HPlatform Platform, const char* Step)
{
    SampleWaitFor(Platform, &SessionDone, 2000);
    SampleStep("Sessions", SessionDone && SessionResult == TAV_Success, "%s: %s", Step,
               SessionDone ? TAV_EResult_ToString(SessionResult) : "no answer");
    SessionDone = 0;
}

void RunSessionsFeature(TAV_HPlatform Platform)
{
    TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Platform);
    TAV_Sessions_CreateSessionModificationOptions CreateOptions = {
        .ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST,
        .SessionName = "SampleMatch",
        .BucketId = "sample:mode",
        .MaxPlayers = 4,
        .LocalUserId = SampleUser};
    TAV_Sessions_AttributeData Map = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                      .Key = "map",
                                      .Value.AsUtf8 = "harbour",
                                      .ValueType = TAV_AT_STRING};
    TAV_SessionModification_AddAttributeOptions AttributeOptions = {.ApiVersion =
                                                                        TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST,
                                                                    .SessionAttribute = &Map,
                                                                    .AdvertisementType = TAV_SAAT_Advertise};
    TAV_SessionModification_SetInvitesAllowedOptions NoInvites = {
        .ApiVersion = TAV_SESSIONMODIFICATION_SETINVITESALLOWED_API_LATEST, .bInvitesAllowed = 0};
    TAV_Sessions_UpdateSessionOptions UpdateOptions = {.ApiVersion = TAV_SESSIONS_UPDATESESSION_API_LATEST};
    TAV_Sessions_StartSessionOptions StartOptions = {.ApiVersion = TAV_SESSIONS_STARTSESSION_API_LATEST,
                                                     .SessionName = "SampleMatch"};
    TAV_Sessions_EndSessionOptions EndOptions = {.ApiVersion = TAV_SESSIONS_ENDSESSION_API_LATEST,
                                                 .SessionName = "SampleMatch"};
    TAV_Sessions_DestroySessionOptions DestroyOptions = {.ApiVersion = TAV_SESSIONS_DESTROYSESSION_API_LATEST,
                                                         .SessionName = "SampleMatch"};
    TAV_HSessionModification Modification = NULL;
    TAV_EResult Made;
    if (!SampleUser)
    {
        SampleStep("Sessions", 0, "skipped: no product user");
        return;
    }
    Made = TAV_Sessions_CreateSessionModification(Sessions, &CreateOptions, &Modification);
    if (Made != TAV_Success)
    {
        SampleStep("Sessions", 0, "modification: %s", TAV_EResult_ToString(Made));
        return;
    }
    TAV_SessionModification_AddAttribute(Modification, &AttributeOptions);
    /* Invites are advertised only by the presence session: this one, a match without presence, takes none. */
    TAV_SessionModification_SetInvitesAllowed(Modification, &NoInvites);
    UpdateOptions.SessionModificationHandle = Modification;
    SessionDone = 0;
    SessionId[0] = '\0';
    TAV_Sessions_UpdateSession(Sessions, &UpdateOptions, NULL, &OnSessionUpdated);
    TAV_SessionModification_Release(Modification);
    SampleWaitFor(Platform, &SessionDone, 2000);
    SampleStep("Sessions", SessionDone && SessionResult == TAV_Success && SessionId[0], "created: %s (%s)",
               SessionDone ? TAV_EResult_ToString(SessionResult) : "no answer", SessionId[0] ? "has an id" : "no id");
    SessionDone = 0;
    TAV_Sessions_StartSession(Sessions, &StartOptions, NULL, &OnSessionStarted);
    FinishSessionStep(Platform, "started");
    TAV_Sessions_EndSession(Sessions, &EndOptions, NULL, &OnSessionEnded);
    FinishSessionStep(Platform, "ended");
    TAV_Sessions_DestroySession(Sessions, &DestroyOptions, NULL, &OnSessionDestroyed);
    FinishSessionStep(Platform, "destroyed");
    SampleWorked("Sessions", "SampleMatch created, started, ended and destroyed");
}
