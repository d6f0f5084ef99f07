/* tav_progression_snapshot.h: the ProgressionSnapshot interface: a local set of key and value texts of a logged-in
 * player's progression, sent whole to the backend and kept there until deleted. */
#ifndef TAV_PROGRESSION_SNAPSHOT_H
#define TAV_PROGRESSION_SNAPSHOT_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_PROGRESSIONSNAPSHOT_BEGINSNAPSHOT_API_LATEST 1
#define TAV_PROGRESSIONSNAPSHOT_ADDPROGRESSION_API_LATEST 1
#define TAV_PROGRESSIONSNAPSHOT_SUBMITSNAPSHOT_API_LATEST 1
#define TAV_PROGRESSIONSNAPSHOT_ENDSNAPSHOT_API_LATEST 1
#define TAV_PROGRESSIONSNAPSHOT_DELETESNAPSHOT_API_LATEST 1

/* A snapshot id that no snapshot has. */
#define TAV_PROGRESSIONSNAPSHOT_INVALID_SNAPSHOTID 0

/* Input of TAV_ProgressionSnapshot_BeginSnapshot; read during the call only. */
typedef struct TAV_ProgressionSnapshot_BeginSnapshotOptions
{
    /* TAV_PROGRESSIONSNAPSHOT_BEGINSNAPSHOT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ProgressionSnapshot_BeginSnapshotOptions;

/* Input of TAV_ProgressionSnapshot_AddProgression; read during the call only. */
typedef struct TAV_ProgressionSnapshot_AddProgressionOptions
{
    /* TAV_PROGRESSIONSNAPSHOT_ADDPROGRESSION_API_LATEST */
    int32_t ApiVersion;
    /* The snapshot id. */
    uint32_t SnapshotId;
    /* 1 to 128 UTF-16 code units each; a key equal to an earlier one but for ASCII case replaces its value. */
    const char* Key;
    /* The value (UTF-8 text). */
    const char* Value;
} TAV_ProgressionSnapshot_AddProgressionOptions;

/* Input of TAV_ProgressionSnapshot_SubmitSnapshot; read during the call only. */
typedef struct TAV_ProgressionSnapshot_SubmitSnapshotOptions
{
    /* TAV_PROGRESSIONSNAPSHOT_SUBMITSNAPSHOT_API_LATEST */
    int32_t ApiVersion;
    /* The snapshot id. */
    uint32_t SnapshotId;
} TAV_ProgressionSnapshot_SubmitSnapshotOptions;

/* What the callback of TAV_ProgressionSnapshot_SubmitSnapshot receives; valid only during the callback. */
typedef struct TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The snapshot id. */
    uint32_t SnapshotId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo;
/* Always called on a later TAV_Platform_Tick. */
typedef void (*TAV_ProgressionSnapshot_OnSubmitSnapshotCallback)(
    const TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo* Data);

/* Input of TAV_ProgressionSnapshot_EndSnapshot; read during the call only. */
typedef struct TAV_ProgressionSnapshot_EndSnapshotOptions
{
    /* TAV_PROGRESSIONSNAPSHOT_ENDSNAPSHOT_API_LATEST */
    int32_t ApiVersion;
    /* The snapshot id. */
    uint32_t SnapshotId;
} TAV_ProgressionSnapshot_EndSnapshotOptions;

/* Input of TAV_ProgressionSnapshot_DeleteSnapshot; read during the call only. */
typedef struct TAV_ProgressionSnapshot_DeleteSnapshotOptions
{
    /* TAV_PROGRESSIONSNAPSHOT_DELETESNAPSHOT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ProgressionSnapshot_DeleteSnapshotOptions;

/* What the callback of TAV_ProgressionSnapshot_DeleteSnapshot receives; valid only during the callback. */
typedef struct TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo;
/* Always called on a later TAV_Platform_Tick. */
typedef void (*TAV_ProgressionSnapshot_OnDeleteSnapshotCallback)(
    const TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo* Data);

/* Starts a snapshot of a product user's progression and writes its id; the snapshot stays local until submitted. */
TAV_API TAV_EResult TAV_ProgressionSnapshot_BeginSnapshot(TAV_HProgressionSnapshot Handle,
                                                          const TAV_ProgressionSnapshot_BeginSnapshotOptions* Options,
                                                          uint32_t* OutSnapshotId);
/* Adds one key and value to an open snapshot; a key given again (ignoring case) replaces its value. */
TAV_API TAV_EResult TAV_ProgressionSnapshot_AddProgression(
    TAV_HProgressionSnapshot Handle, const TAV_ProgressionSnapshot_AddProgressionOptions* Options);
/* Sends the snapshot to the backend; the callback fires on a later tick with the result. The snapshot stays open
 * until TAV_ProgressionSnapshot_EndSnapshot. */
TAV_API void
TAV_ProgressionSnapshot_SubmitSnapshot(TAV_HProgressionSnapshot Handle,
                                       const TAV_ProgressionSnapshot_SubmitSnapshotOptions* Options, void* ClientData,
                                       TAV_ProgressionSnapshot_OnSubmitSnapshotCallback CompletionDelegate);
/* Ends the snapshot and frees its id. */
TAV_API TAV_EResult TAV_ProgressionSnapshot_EndSnapshot(TAV_HProgressionSnapshot Handle,
                                                        const TAV_ProgressionSnapshot_EndSnapshotOptions* Options);
/* Deletes the product user's progression stored on the backend; the callback fires on a later tick. */
TAV_API void
TAV_ProgressionSnapshot_DeleteSnapshot(TAV_HProgressionSnapshot Handle,
                                       const TAV_ProgressionSnapshot_DeleteSnapshotOptions* Options, void* ClientData,
                                       TAV_ProgressionSnapshot_OnDeleteSnapshotCallback CompletionDelegate);

#endif /* TAV_PROGRESSION_SNAPSHOT_H */
