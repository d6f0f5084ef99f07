/* The exit children's clock (ExitTiming.h). */
#define _POSIX_C_SOURCE 200809L

#include "ExitTiming.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void WriteLine(const char* Text)
{
    if (write(STDOUT_FILENO, Text, strlen(Text)) < 0)
        _exit(3);
}

static void WriteTime(const char* What)
{
    struct timespec Now;
    char Line[96];
    clock_gettime(CLOCK_MONOTONIC, &Now);
    snprintf(Line, sizeof Line, "%s %lld\n", What, (long long)Now.tv_sec * 1000000000LL + Now.tv_nsec);
    WriteLine(Line);
}

/* Filed before the game starts the library, so it runs after the library's exit work and the game's statics: what
   follows (the sanitizers' leak check, the process's teardown) is not the exit's. */
static void SayExitWorkDone(void)
{
    WriteTime("exit work done at");
}

void RunGameInProcessOfItsOwn(void)
{
    int Status = 0;
    const pid_t Game = fork();
    if (Game == 0)
    {
        atexit(&SayExitWorkDone);
        return;
    }
    if (Game < 0 || waitpid(Game, &Status, 0) != Game)
        _exit(4);
    if (WIFSIGNALED(Status))
    {
        char Line[48];
        snprintf(Line, sizeof Line, "killed by signal %d\n", WTERMSIG(Status));
        WriteLine(Line);
    }
    WriteTime("process gone at");
    /* Nothing of the library runs in this process: it only waited. */
    _exit(WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status));
}

void SayMainReturns(void)
{
    WriteTime("main returns at");
}

void SayExitBegins(void)
{
    WriteTime("exit begins at");
}
