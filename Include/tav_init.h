/* tav_init.h: starting and ending the library, and the scope events a game can observe. */
#ifndef TAV_INIT_H
#define TAV_INIT_H

#include "tav_common.h"
#include "tav_result.h"

/* Memory callbacks of the game: all three or none. Each must be safe on any thread. */
typedef void* (*TAV_AllocateMemoryFunc)(uint64_t SizeInBytes, uint64_t Alignment);
/* Grows or shrinks a block of TAV_AllocateMemoryFunc; must keep the alignment asked for. */
typedef void* (*TAV_ReallocateMemoryFunc)(void* Pointer, uint64_t SizeInBytes, uint64_t Alignment);
/* Frees a block of TAV_AllocateMemoryFunc or TAV_ReallocateMemoryFunc; null must do nothing. */
typedef void (*TAV_ReleaseMemoryFunc)(void* Pointer);

/* Scope hooks: called with a scope name when the library begins and ends a piece of work; from several threads at
 * once. The thread hooks receive an engine thread's id and the text "|TAV|  " followed by its name. */
typedef void (*TAV_BeginScopeFunc)(const char* ScopeName);
/* Called when the library ends the scope that TAV_BeginScopeFunc began. */
typedef void (*TAV_EndScopeFunc)(const char* ScopeName);
/* Called when the library starts one of its threads. */
typedef void (*TAV_ThreadAddedFunc)(uint32_t ThreadId, const char* ThreadText);
/* Called when one of the library's threads ends. */
typedef void (*TAV_ThreadRemovedFunc)(uint32_t ThreadId, const char* ThreadText);

#define TAV_SCOPEHOOKOPTIONS_API_LATEST 2
/* The game's scope and thread hooks (TAV_ReservedInitOptions version 2), kept until TAV_Shutdown. */
typedef struct TAV_ScopeHookOptions
{
    /* 1 or 2. */
    int32_t ApiVersion;
    /* Both or neither. */
    TAV_BeginScopeFunc BeginScope;
    /* Function (UTF-8 scope name). */
    TAV_EndScopeFunc EndScope;
    /* Version 2: both or neither. */
    TAV_ThreadAddedFunc ThreadAdded;
    /* Function (uint32 thread id, UTF-8 text). From version 2. */
    TAV_ThreadRemovedFunc ThreadRemoved;
} TAV_ScopeHookOptions;

#define TAV_RESERVEDINITOPTIONS_API_LATEST 3
/* Options the game normally leaves null: its calling language, scope hooks and command line. */
typedef struct TAV_ReservedInitOptions
{
    /* 1 to 3. */
    int32_t ApiVersion;
    /* Language of the game's calling code: 0 C, 1 CSharp. */
    int32_t CallingLanguage;
    /* Version 2: optional. */
    const TAV_ScopeHookOptions* ScopeHooks;
    /* Version 3: the command line the library reads its switches from, UTF-8, or null. */
    const char* CommandLine;
} TAV_ReservedInitOptions;

#define TAV_THREADAFFINITYOPTIONS_API_LATEST 2
/* Affinity masks of the library's threads; 0 means no restriction. */
typedef struct TAV_ThreadAffinityOptions
{
    /* 1 or 2. */
    int32_t ApiVersion;
    /* 0 means no restriction. */
    uint64_t NetworkWorker;
    /* The file io. */
    uint64_t FileIo;
    /* The web socket io. */
    uint64_t WebSocketIo;
    /* The peer to peer io. */
    uint64_t PeerToPeerIo;
    /* The http request io. */
    uint64_t HttpRequestIo;
    /* Version 2; with version 1 the peer-to-peer mask is used. */
    uint64_t ConferenceIo;
} TAV_ThreadAffinityOptions;

#define TAV_INITIALIZE_API_LATEST 4
/* Input of TAV_Initialize. Read during the call only; the texts are copied. */
typedef struct TAV_InitializeOptions
{
    /* 1 to 4. */
    int32_t ApiVersion;
    /* All three or none; none uses the C runtime heap. */
    TAV_AllocateMemoryFunc AllocateFunction;
    /* Function (pointer, size uint64, alignment uint64) returning a pointer. */
    TAV_ReallocateMemoryFunc ReallocateFunction;
    /* Function (pointer). */
    TAV_ReleaseMemoryFunc FreeFunction;
    /* Required: 1 to 64 bytes, each between 0x20 and 0x7F. */
    const char* ProductName;
    /* Required: the same rule. */
    const char* ProductVersion;
    /* Version 2: optional. */
    const TAV_ReservedInitOptions* ReservedOptions;
    /* Version 3: must be null. */
    void* SystemOptions;
    /* Version 4: optional. */
    const TAV_ThreadAffinityOptions* ThreadAffinity;
} TAV_InitializeOptions;

/* Starts the library, once per process, on the thread that becomes the game thread. Results: TAV_Success;
 * TAV_AlreadyConfigured for any later call (also after TAV_Shutdown); TAV_InvalidParameters or
 * TAV_IncompatibleVersion for bad options (the library stays initialisable when the options record itself, its
 * names, allocator or affinity record are wrong; after a later failure it is not). */
TAV_API TAV_EResult TAV_Initialize(const TAV_InitializeOptions* Options);

/* Ends the library. TAV_Success; TAV_NotConfigured when it was never initialised; TAV_UnexpectedError when it was
 * already shut down. */
TAV_API TAV_EResult TAV_Shutdown(void);

/* Hands a scope of the game's own to the installed scope hooks; does nothing without hooks. */
TAV_API void TAV_BeginScopeEvent(const char* ScopeName);
/* Ends the scope of the game's that TAV_BeginScopeEvent began; does nothing without hooks. */
TAV_API void TAV_EndScopeEvent(const char* ScopeName);

#endif /* TAV_INIT_H */
