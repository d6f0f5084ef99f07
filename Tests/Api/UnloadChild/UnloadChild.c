/* A game that loads the library at run time: dlopen, TAV_Initialize with its own memory callbacks, one id made,
   optionally TAV_Shutdown, then dlclose. Usage: UnloadChild <library path> shutdown|no-shutdown. Prints what it
   saw, one fact a line, and exits 0 when every call went as expected. */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tav_account_ids.h"
#include "tav_init.h"

typedef TAV_EResult (*FInitialize)(const TAV_InitializeOptions*);
typedef TAV_EResult (*FShutdown)(void);
typedef TAV_VellAccountId (*FFromString)(const char*);
typedef TAV_Bool (*FIsValid)(TAV_VellAccountId);

static atomic_long LiveBlocks;

/* Blocks aligned as asked (at least 16), the raw pointer kept in the 16 bytes in front. */
static void* Allocate(uint64_t Size, uint64_t Alignment)
{
    unsigned char* Raw;
    uintptr_t Start;
    if (Alignment < 16)
        Alignment = 16;
    Raw = (unsigned char*)malloc((size_t)(Size + Alignment + 16));
    if (Raw == NULL)
        return NULL;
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
    Fresh = Allocate(Size, Alignment);
    if (Fresh == NULL)
        return NULL;
    Old = ((uint64_t*)Pointer)[-2];
    memcpy(Fresh, Pointer, (size_t)(Old < Size ? Old : Size));
    Release(Pointer);
    return Fresh;
}

int main(int argc, char** argv)
{
    void* Library;
    FInitialize Initialize;
    FShutdown Shutdown;
    FFromString FromString;
    FIsValid IsValid;
    TAV_InitializeOptions Options;
    TAV_VellAccountId Id;
    int bShutdown;

    if (argc != 3)
        return 2;
    bShutdown = strcmp(argv[2], "shutdown") == 0;
    Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (Library == NULL)
    {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    Initialize = (FInitialize)dlsym(Library, "TAV_Initialize");
    Shutdown = (FShutdown)dlsym(Library, "TAV_Shutdown");
    FromString = (FFromString)dlsym(Library, "TAV_VellAccountId_FromString");
    IsValid = (FIsValid)dlsym(Library, "TAV_VellAccountId_IsValid");
    if (Initialize == NULL || Shutdown == NULL || FromString == NULL || IsValid == NULL)
        return 4;

    memset(&Options, 0, sizeof(Options));
    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Options.AllocateFunction = &Allocate;
    Options.ReallocateFunction = &Reallocate;
    Options.FreeFunction = &Release;
    Options.ProductName = "Unload Child";
    Options.ProductVersion = "1.0";
    if (Initialize(&Options) != TAV_Success)
        return 5;
    Id = FromString("unload-child-account");
    if (!IsValid(Id))
        return 6;
    printf("%s\n", atomic_load(&LiveBlocks) > 0 ? "game memory in use" : "no game memory used");
    if (bShutdown)
    {
        if (Shutdown() != TAV_Success || IsValid(Id))
            return 7;
        printf("shut down\n");
    }

    if (dlclose(Library) != 0)
        return 8;
    printf("%s\n", dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) == NULL ? "unloaded" : "still loaded");
    printf("game blocks still held: %ld\n", atomic_load(&LiveBlocks));
    return 0;
}
