/* tav_ziderod.h: the audio engine's start, stop and tick. The engine binds itself to the thread that initialises it;
 * every guarded TAV_Audio_* and TAV_BroadcastAudio_* call must come from that thread. */
#ifndef TAV_ZIDEROD_H
#define TAV_ZIDEROD_H

#include "tav_common.h"
#include "tav_result.h"

#define TAV_ZIDEROD_INITIALIZEOPTIONS_API_LATEST 2
#define TAV_ZIDEROD_WINDOWSOPTIONS_API_LATEST 1

/* The Windows options of TAV_Ziderod_Initialize. On Linux the XAudio 2.9 layer is built in: the path is checked
 * and recorded, never opened, and output plays on the device layer in use. */
typedef struct TAV_Ziderod_WindowsOptions
{
    /* Callers write 1; the value is not used. */
    int32_t ApiVersion;
    /* Absolute path (UTF-8) of the XAudio 2.9 library a Windows build loads instead of the one shipped with the
     * library; on Linux no file need exist there. */
    const char* XAudio29DllPath;
} TAV_Ziderod_WindowsOptions;

/* Input of TAV_Ziderod_Initialize. */
typedef struct TAV_Ziderod_InitializeOptions
{
    /* 1 or 2. */
    int32_t ApiVersion;
    /* Read from version 2 only. */
    const TAV_Ziderod_WindowsOptions* PlatformOptions;
} TAV_Ziderod_InitializeOptions;

/* TAV_AlreadyConfigured when already initialised, TAV_InvalidParameters for a null record or (version 2) a missing
 * or relative path. */
TAV_API TAV_EResult TAV_Ziderod_Initialize(const TAV_Ziderod_InitializeOptions* Options);
/* On the initialising thread only; TAV_UnexpectedError otherwise or when not initialised. Streams not destroyed by
 * the caller are left alone. */
TAV_API TAV_EResult TAV_Ziderod_Shutdown(void);
/* Any thread: marks the input-device list for a rebuild on the next query. */
TAV_API TAV_EResult TAV_Ziderod_Tick(void);

#endif /* TAV_ZIDEROD_H */
