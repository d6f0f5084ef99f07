/* A launcher that loads a game module linking the library (UnloadVoiceGame.c), plays it and unloads it, which
   unloads the library with it. Run by Tests/Scripts/run-with-local-backend.sh in a media namespace:
     UnloadVoiceChild [the six arguments of run-with-local-backend.sh] <module> <library>
       lobby|lobby-fork|reload|reload-rooms
   lobby:        both players in the voice lobby with peer-to-peer open, nothing released: the unload shuts the
                 library down.
   reload:       twice: both players in the voice lobby hear each other, leave, log out, release their platforms
                 and shut the library down ("cycle <n>: shut down: ..." says what is left then), then the unload.
   reload-rooms: the same without hearing (for a device layer without devices).
   lobby-fork:   as lobby, but first the launcher forks and the child unloads the module and exits ("forked child:
                 unloaded in <s> s", then "forked child ended: <status>"); then the parent's own unload.
   After each unload: whether the library is still mapped, and the threads and descriptors the process has beyond
   those it had before the first load (with their names). A hung cycle or unload ends the process (SIGALRM). With
   TAV_UNLOAD_AUDIO_BACKEND the library gets that device layer (TAV_AUDIO_BACKEND) instead of the run's. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef int (*FOpen)(int, char**);
typedef int (*FStep)(void);

#define MAX_ENTRIES 256

/* The entries of a /proc folder (thread ids or descriptor numbers), the folder's own descriptor left out. */
static int ListEntries(const char* Folder, long* Out)
{
    DIR* Directory = opendir(Folder);
    struct dirent* Entry;
    int Count = 0;
    if (Directory == NULL)
        return 0;
    while ((Entry = readdir(Directory)) != NULL)
    {
        const long Value = strtol(Entry->d_name, NULL, 10);
        if (Entry->d_name[0] == '.' || Value == (long)dirfd(Directory) || Count == MAX_ENTRIES)
            continue;
        Out[Count++] = Value;
    }
    closedir(Directory);
    return Count;
}

static long BaseThreads[MAX_ENTRIES];
static int BaseThreadCount;
static long BaseDescriptors[MAX_ENTRIES];
static int BaseDescriptorCount;

static int Known(const long* Base, int Count, long Value)
{
    int Index;
    for (Index = 0; Index < Count; ++Index)
    {
        if (Base[Index] == Value)
            return 1;
    }
    return 0;
}

/* "<what> threads left: <n> (<name> ...)" and "<what> descriptors left: <n> (<target> ...)". */
static void SayWhatIsLeft(const char* What)
{
    long Now[MAX_ENTRIES];
    char Names[4096] = "";
    char Text[512];
    int Count = ListEntries("/proc/self/task", Now);
    int Left = 0;
    int Index;
    for (Index = 0; Index < Count; ++Index)
    {
        FILE* Comm;
        char Name[64] = "?";
        if (Known(BaseThreads, BaseThreadCount, Now[Index]))
            continue;
        ++Left;
        snprintf(Text, sizeof Text, "/proc/self/task/%ld/comm", Now[Index]);
        Comm = fopen(Text, "r");
        if (Comm != NULL)
        {
            if (fgets(Name, sizeof Name, Comm) != NULL)
                Name[strcspn(Name, "\n")] = 0;
            fclose(Comm);
        }
        strncat(Names, " ", sizeof Names - strlen(Names) - 1);
        strncat(Names, Name, sizeof Names - strlen(Names) - 1);
    }
    printf("%s threads left: %d%s\n", What, Left, Names);
    Names[0] = 0;
    Left = 0;
    Count = ListEntries("/proc/self/fd", Now);
    for (Index = 0; Index < Count; ++Index)
    {
        char Path[64];
        ssize_t Length;
        if (Known(BaseDescriptors, BaseDescriptorCount, Now[Index]))
            continue;
        ++Left;
        snprintf(Path, sizeof Path, "/proc/self/fd/%ld", Now[Index]);
        Length = readlink(Path, Text, sizeof Text - 1);
        Text[Length > 0 ? Length : 0] = 0;
        strncat(Names, " ", sizeof Names - strlen(Names) - 1);
        strncat(Names, Text, sizeof Names - strlen(Names) - 1);
    }
    printf("%s descriptors left: %d%s\n", What, Left, Names);
}

static double Now(void)
{
    struct timespec Time;
    clock_gettime(CLOCK_MONOTONIC, &Time);
    return (double)Time.tv_sec + (double)Time.tv_nsec / 1e9;
}

/* Unloads the module, and the library with it; false when the library stays mapped. */
static int Unload(void* Module, const char* Library, const char* What)
{
    double Start;
    void* Still;
    /* Far longer than any unload takes: only a hung one meets it. */
    alarm(60);
    Start = Now();
    if (dlclose(Module) != 0)
        return 0;
    printf("%s unloaded in %.3f s\n", What, Now() - Start);
    Still = dlopen(Library, RTLD_NOW | RTLD_NOLOAD);
    if (Still != NULL)
    {
        printf("%s: the library is still loaded\n", What);
        dlclose(Still);
        return 0;
    }
    return 1;
}

static int InForkedChild;

/* LeakSanitizer's hook: a forked child lost the threads whose stacks held what they use; the parent's check stays. */
int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void)
{
    return InForkedChild;
}

/* Forks; the child unloads the module, and the library with it, and exits. False when the child did not end so. */
static int UnloadInAForkedChild(void* Module, const char* Library)
{
    int Status = 0;
    const double Start = Now();
    const pid_t Child = fork();
    if (Child < 0)
        return 0;
    if (Child == 0)
    {
        InForkedChild = 1;
        exit(Unload(Module, Library, "forked child:") ? 0 : 8);
    }
    if (waitpid(Child, &Status, 0) != Child)
        return 0;
    printf("forked child ended: %s %d in %.3f s\n", WIFEXITED(Status) ? "exit" : "signal",
           WIFEXITED(Status) ? WEXITSTATUS(Status) : WTERMSIG(Status), Now() - Start);
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

static void* Bind(void* Module, const char* Name)
{
    void* Entry = dlsym(Module, Name);
    if (Entry == NULL)
        fprintf(stderr, "no %s in the game module\n", Name);
    return Entry;
}

int main(int Count, char** Arguments)
{
    const char* ModulePath;
    const char* Library;
    const char* Mode;
    int Cycle;
    int Cycles;
    setvbuf(stdout, NULL, _IONBF, 0);
    if (Count != 10)
        return 2;
    ModulePath = Arguments[7];
    Library = Arguments[8];
    Mode = Arguments[9];
    if (strcmp(Mode, "lobby") != 0 && strcmp(Mode, "lobby-fork") != 0 && strcmp(Mode, "reload") != 0 &&
        strcmp(Mode, "reload-rooms") != 0)
        return 2;
    if (getenv("TAV_UNLOAD_AUDIO_BACKEND") != NULL)
        setenv("TAV_AUDIO_BACKEND", getenv("TAV_UNLOAD_AUDIO_BACKEND"), 1);
    /* GLib's default main context, which GLib makes on its first use and keeps for the process (GLib is never
       unloaded), is there before the count. */
    {
        void* Glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* (*DefaultContext)(void) = Glib ? (void* (*)(void))dlsym(Glib, "g_main_context_default") : NULL;
        if (DefaultContext == NULL)
            return 3;
        DefaultContext();
    }
    BaseThreadCount = ListEntries("/proc/self/task", BaseThreads);
    BaseDescriptorCount = ListEntries("/proc/self/fd", BaseDescriptors);
    Cycles = strncmp(Mode, "lobby", 5) == 0 ? 1 : 2;
    for (Cycle = 1; Cycle <= Cycles; ++Cycle)
    {
        char What[32];
        void* Module = dlopen(ModulePath, RTLD_NOW | RTLD_LOCAL);
        FOpen Open;
        FStep Meet;
        FStep Hear;
        FStep PeerToPeer;
        FStep Close;
        snprintf(What, sizeof What, "cycle %d:", Cycle);
        /* Far longer than a cycle takes (each step has a bound of its own): only a hung tick meets it. */
        alarm(240);
        if (Module == NULL)
        {
            fprintf(stderr, "dlopen: %s\n", dlerror());
            return 3;
        }
        Open = (FOpen)Bind(Module, "VoiceGameOpen");
        Meet = (FStep)Bind(Module, "VoiceGameMeet");
        Hear = (FStep)Bind(Module, "VoiceGameHearBothWays");
        PeerToPeer = (FStep)Bind(Module, "VoiceGameOpenPeerToPeer");
        Close = (FStep)Bind(Module, "VoiceGameClose");
        if (!Open || !Meet || !Hear || !PeerToPeer || !Close || Open(Count, Arguments) != 0 || !Meet())
            return 4;
        printf("%s both players are in the voice room\n", What);
        if (Cycles == 1)
        {
            if (!PeerToPeer())
                return 5;
            printf("%s peer-to-peer is open both ways\n", What);
            if (strcmp(Mode, "lobby-fork") == 0 && !UnloadInAForkedChild(Module, Library))
                return 9;
        }
        else
        {
            if (strcmp(Mode, "reload") == 0 && !Hear())
                return 6;
            if (strcmp(Mode, "reload") == 0)
                printf("%s each player heard the other\n", What);
            if (!Close())
                return 7;
            printf("%s released and shut down\n", What);
            {
                char Shut[48];
                snprintf(Shut, sizeof Shut, "%s shut down:", What);
                SayWhatIsLeft(Shut);
            }
        }
        if (!Unload(Module, Library, What))
            return 8;
        SayWhatIsLeft(What);
        alarm(0);
    }
    return 0;
}
