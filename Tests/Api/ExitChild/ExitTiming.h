/* The exit children's clock: the game runs in a process of its own, forked first; the first process waits for it and
   says when it was gone, on the clock of the game's "main returns at" line, so that a test reads how long the game's
   exit took from the two lines. */
#ifndef TAV_EXIT_TIMING_H
#define TAV_EXIT_TIMING_H

#ifdef __cplusplus
extern "C"
{
#endif

    /* Returns in the game's process, which writes "exit work done at <ns>" once its exit handlers (the library's
       among them) and static destructors have run. The first process waits for it, writes "process gone at <ns>" (or
       "killed by signal <n>" before it) and exits as the game did (128 and the signal when a signal ended it). */
    void RunGameInProcessOfItsOwn(void);
    /* Writes "main returns at <ns>" (CLOCK_MONOTONIC) to standard output, as the game's last line. */
    void SayMainReturns(void);
    /* The same for a thread that calls exit: "exit begins at <ns>". */
    void SayExitBegins(void);

#ifdef __cplusplus
}
#endif

#endif
