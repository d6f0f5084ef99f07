/* A small game-side program: loads the library the way a game does and
   reports what it did. It grows with the library. */
#include <stdio.h>

#include "tav_common.h"

int main(void)
{
    printf("TAV SDK sample\n");
    printf("library version: %s\n", TAV_GetVersion());
    printf("done\n");
    return 0;
}
