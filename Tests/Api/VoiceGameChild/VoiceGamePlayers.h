/* The documentation examples' two players (example_players.h, C99) for the C++ voice game: their platforms, logins
   and ticks, built in C. */
#ifndef TAV_VOICE_GAME_PLAYERS_H
#define TAV_VOICE_GAME_PLAYERS_H

#include "tav_sdk.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Player 0 or 1 after OpenVoicePlayers: its platform, account and product user. */
    TAV_HPlatform VoicePlayerPlatform(int Index);
    TAV_VellAccountId VoicePlayerAccount(int Index);
    TAV_ProductUserId VoicePlayerUser(int Index);
    const char* VoicePlayerName(int Index);

    /* A platform with the RTC interfaces per player from the arguments "SDKConfigUrl=<url> player1 <password1> player2
       <password2>", the product configuration fetched and both logged in (Auth, then Connect), after TAV_Initialize. 0
       when all worked. */
    int OpenVoicePlayers(char** Arguments);
    /* One tick of both platforms and a 10 ms pause. */
    void TickVoicePlayers(void);

#ifdef __cplusplus
}
#endif

#endif
