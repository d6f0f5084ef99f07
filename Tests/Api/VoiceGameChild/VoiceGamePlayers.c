/* The documentation examples' players, logged in as example_players.h does, for the C++ voice game. */
/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#include "VoiceGamePlayers.h"

#include <stdlib.h>

TAV_HPlatform VoicePlayerPlatform(int Index)
{
    return Players[Index].Platform;
}

TAV_VellAccountId VoicePlayerAccount(int Index)
{
    return Players[Index].Account;
}

TAV_ProductUserId VoicePlayerUser(int Index)
{
    return Players[Index].User;
}

const char* VoicePlayerName(int Index)
{
    return Players[Index].Name;
}

int OpenVoicePlayers(char** Arguments)
{
    TAV_Platform_Options Options = DemoRtcPlatformOptions();
    int Index;
    int Tick;
    /* Player data storage needs the files' key and a cache folder: the run's own (run-with-local-backend.sh). */
    Options.EncryptionKey = Arguments[6];
    Options.CacheDirectory = getenv("XDG_DATA_HOME");
    for (Index = 0; Index < 2; ++Index)
    {
        Players[Index].Name = Arguments[2 + 2 * Index];
        Players[Index].Password = Arguments[3 + 2 * Index];
        Players[Index].Platform = TAV_Platform_Create(&Options);
        if (!Players[Index].Platform)
            return 1;
    }
    for (Tick = 0; Tick < 100; ++Tick)
        TickBoth();
    for (Index = 0; Index < 2; ++Index)
    {
        if (LogIn(&Players[Index]) != TAV_Success)
            return 1;
    }
    return 0;
}

void TickVoicePlayers(void)
{
    TickBoth();
}
