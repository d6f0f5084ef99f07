/* A game that loads the library at run time: dlopen, TAV_Initialize with its own memory callbacks, one id made,
   optionally a platform made (and released or not), optionally TAV_Shutdown, then dlclose; three cycles with a
   platform. Usage: UnloadChild <library path> shutdown|no-shutdown|platform|platform-unreleased|
   platform-unreleased-no-shutdown. Prints what it
   saw, one fact a line, and exits 0 when every call went as expected. */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tav_account_ids.h"
#include "tav_init.h"
#include "tav_logging.h"
#include "tav_platform.h"

/* Drives the library through load, use and unload, and counts the memory it takes from the game's
   callbacks. main turns the mode word into a number for Cycle, which finds every export with dlsym
   and calls it through these pointer types. Allocate, Reallocate and Release keep LiveBlocks, and
   OnLog keeps Warnings; both counters live in this program and so outlast each dlclose, which lets
   main print them after the unload. */
typedef TAV_EResult (*FInitialize)(const TAV_InitializeOptions*);
typedef TAV_EResult (*FShutdown)(void);
typedef TAV_VellAccountId (*FFromString)(const char*);
typedef TAV_Bool (*FIsValid)(TAV_VellAccountId);
typedef TAV_HPlatform (*FPlatformCreate)(const TAV_Platform_Options*);
typedef void (*FPlatformRelease)(TAV_HPlatform);
typedef TAV_EResult (*FSetLogCallback)(TAV_LogCallback);

/* Summed over all cycles; main prints it once at the end. */
static int Warnings;
static void OnLog(const TAV_LogRecord* Record)
{
    if (Record->Level <= 300 && strstr(Record->MessageText, "platforms the game did not release") != NULL)
        ++Warnings;
}

/* Blocks handed out and not yet freed. Atomic, so that callbacks from several threads would still
   count correctly. */
static atomic_long LiveBlocks;

/* Blocks aligned as asked (at least 16), the raw pointer kept in the 16 bytes in front. */
static void* Allocate(uint64_t Size, uint64_t Alignment)
{
    unsigned char* Raw;
    uintptr_t Start;
    if (Alignment < 16)
        Alignment = 16;
    /* Start lies at most 16 + Alignment - 1 bytes past Raw, so this leaves Size bytes behind it in
       the worst case. */
    Raw = (unsigned char*)malloc((size_t)(Size + Alignment + 16));
    if (Raw == NULL)
        return NULL;
    /* Skips the 16 bytes, then rounds up; the mask needs a power of two. With Raw 0x1010 and
       Alignment 64: 0x1010 + 16 + 63 = 0x105F, masked to 0x1040. The raw pointer and the size are
       then stored just below Start, where Release and Reallocate read them. */
    Start = ((uintptr_t)Raw + 16 + (uintptr_t)Alignment - 1) & ~((uintptr_t)Alignment - 1);
    ((void**)Start)[-1] = Raw;
    ((uint64_t*)Start)[-2] = Size;
    atomic_fetch_add(&LiveBlocks, 1);
    return (void*)Start;
}

static void Release(void* Pointer)
{
    if (Pointer == NULL)
        return;
    atomic_fetch_sub(&LiveBlocks, 1);
    free(((void**)Pointer)[-1]);
}

static void* Reallocate(void* Pointer, uint64_t Size, uint64_t Alignment)
{
    void* Fresh;
    uint64_t Old;
    if (Pointer == NULL)
        return Allocate(Size, Alignment);
    /* Always moves to a new block, since realloc would not keep the alignment or the header.
       LiveBlocks ends unchanged: one up here, one down in Release. If the allocation fails, the
       old block stays valid and counted. */
    Fresh = Allocate(Size, Alignment);
    if (Fresh == NULL)
        return NULL;
    Old = ((uint64_t*)Pointer)[-2];
    memcpy(Fresh, Pointer, (size_t)(Old < Size ? Old : Size));
    Release(Pointer);
    return Fresh;
}

/* One cycle: load, initialise, an id, a platform (Mode 1 released, 2 left), shutdown unless Mode is -1, unload.
   Answers 0 when every call went as expected. */
static int Cycle(const char* Path, int Mode)
{
    void* Library;
    FInitialize Initialize;
    FShutdown Shutdown;
    FFromString FromString;
    FIsValid IsValid;
    FPlatformCreate Create;
    FPlatformRelease ReleasePlatform;
    FSetLogCallback SetLogCallback;
    TAV_InitializeOptions Options;
    TAV_VellAccountId Id;

    /* RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
       the library's symbols out of the global scope. */
    Library = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    if (Library == NULL)
    {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    Initialize = (FInitialize)dlsym(Library, "TAV_Initialize");
    Shutdown = (FShutdown)dlsym(Library, "TAV_Shutdown");
    FromString = (FFromString)dlsym(Library, "TAV_VellAccountId_FromString");
    IsValid = (FIsValid)dlsym(Library, "TAV_VellAccountId_IsValid");
    Create = (FPlatformCreate)dlsym(Library, "TAV_Platform_Create");
    ReleasePlatform = (FPlatformRelease)dlsym(Library, "TAV_Platform_Release");
    SetLogCallback = (FSetLogCallback)dlsym(Library, "TAV_Logging_SetCallback");
    if (Initialize == NULL || Shutdown == NULL || FromString == NULL || IsValid == NULL || Create == NULL ||
        ReleasePlatform == NULL || SetLogCallback == NULL)
        return 4;

    memset(&Options, 0, sizeof(Options));
    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    /* The three belong together: Release and Reallocate read the header that only Allocate writes. */
    Options.AllocateFunction = &Allocate;
    Options.ReallocateFunction = &Reallocate;
    Options.FreeFunction = &Release;
    Options.ProductName = "Unload Child";
    Options.ProductVersion = "1.0";
    /* The order matters, because the log callback is refused with TAV_NotConfigured before
       initialisation. */
    if (Initialize(&Options) != TAV_Success || SetLogCallback(&OnLog) != TAV_Success)
        return 5;
    Id = FromString("unload-child-account");
    if (!IsValid(Id))
        return 6;
    if (Mode > 0)
    {
        TAV_Platform_Options Platform;
        TAV_HPlatform Made;
        memset(&Platform, 0, sizeof(Platform));
        Platform.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
        Platform.ProductId = "product-1";
        Platform.SandboxId = "sandbox-1";
        Platform.DeploymentId = "deployment-1";
        Platform.ClientCredentials.ClientId = "client";
        Platform.ClientCredentials.ClientSecret = "secret";
        Made = Create(&Platform);
        if (Made == NULL)
            return 9;
        /* Modes 2 and 3 drop the handle with the platform still alive. */
        if (Mode == 1)
            ReleasePlatform(Made);
    }
    /* Read before the shutdown, while the library still holds what it allocated. */
    if (Mode <= 0)
        printf("%s\n", atomic_load(&LiveBlocks) > 0 ? "game memory in use" : "no game memory used");
    /* Modes 0, 1 and 2 shut down; -1 and 3 go straight to the unload. Shutdown must succeed even
       with the platform of Mode 2 unreleased, and the id made earlier must no longer be valid. */
    if (Mode >= 0 && Mode != 3)
    {
        if (Shutdown() != TAV_Success || IsValid(Id))
            return 7;
        if (Mode == 0)
            printf("shut down\n");
    }

    if (dlclose(Library) != 0)
        return 8;
    /* RTLD_NOLOAD loads nothing: it gives a handle only if the library is still in the process
       after dlclose. */
    if (dlopen(Path, RTLD_NOW | RTLD_NOLOAD) != NULL)
        printf("still loaded\n");
    return 0;
}

/* Exits with 2 for a wrong argument count or with the step code from Cycle, 3 to 9, at the first
   failure. */
int main(int argc, char** argv)
{
    int Result;
    int Index;

    if (argc != 3)
        return 2;
    if (strcmp(argv[2], "shutdown") == 0 || strcmp(argv[2], "no-shutdown") == 0)
    {
        Result = Cycle(argv[1], strcmp(argv[2], "shutdown") == 0 ? 0 : -1);
        if (Result != 0)
            return Result;
        printf("unloaded\n");
        printf("game blocks still held: %ld\n", atomic_load(&LiveBlocks));
        return 0;
    }
    /* With a platform: three cycles, each counted. */
    for (Index = 0; Index < 3; ++Index)
    {
        Result = Cycle(argv[1], strcmp(argv[2], "platform") == 0              ? 1
                                : strcmp(argv[2], "platform-unreleased") == 0 ? 2
                                                                              : 3);
        if (Result != 0)
            return Result;
        /* The counter is not reset between cycles, so two blocks left behind each time would print
           as 2, 4, 6. */
        printf("cycle %d: game blocks still held: %ld\n", Index + 1, atomic_load(&LiveBlocks));
    }
    printf("warnings about the platform: %d\n", Warnings);
    return 0;
}
