/* voice.c: two players in a voice lobby: player1 makes a lobby with a voice room, player2 joins it, player1's
 * capture device speaks into the room and player2's output device plays it. With the file device layer
 * (TAV_AUDIO_BACKEND=file:<folder>) the capture device reads <folder>/capture.wav and the output device writes
 * <folder>/file-output.wav, which the example measures at the end: the level of what player2 heard, in dBFS.
 * docs/local-backend.md runs it: the local backend gives every lobby made with a voice room a room at its media
 * server, on the `media` address that scripts/local-backend.sh start prints (never loopback).
 *   cc -std=c99 voice.c $(pkg-config --cflags --libs tavsdk) -lm -Wl,-rpath,/opt/tavsdk/lib -o voice
 *   TAV_AUDIO_BACKEND=file:<folder> SSL_CERT_FILE=<ca> ./voice SDKConfigUrl=<url> player1 <password1> player2 \
 *     <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#define VOICE_LOBBY "voice-lobby"

static int RoomConnected(Player* Who)
{
    TAV_Lobby_IsRTCRoomConnectedOptions Options = {
        .ApiVersion = TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST, .LobbyId = VOICE_LOBBY, .LocalUserId = Who->User};
    TAV_Bool Connected = TAV_FALSE;
    return TAV_Lobby_IsRTCRoomConnected(TAV_Platform_GetLobbyInterface(Who->Platform), &Options, &Connected) ==
               TAV_Success &&
           Connected;
}

static int MeetInAVoiceLobby(void)
{
    /* Both players' audio goes through their devices (no manual audio). */
    const TAV_Lobby_LocalRTCOptions Devices = {.ApiVersion = TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST};
    TAV_Lobby_CreateLobbyOptions Create = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                           .LocalUserId = Players[0].User,
                                           .MaxMembers = 4,
                                           .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                           .bInvitesAllowed = TAV_TRUE,
                                           .BucketId = "demo:voice",
                                           .bEnableRTCRoom = TAV_TRUE,
                                           .LocalRTCOptions = &Devices,
                                           .LobbyId = VOICE_LOBBY};
    TAV_Lobby_JoinLobbyByIdOptions Join = {.ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST,
                                           .LobbyId = VOICE_LOBBY,
                                           .LocalUserId = Players[1].User,
                                           .LocalRTCOptions = &Devices};
    TAV_EResult Result;
    int Tick;
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(Players[0].Platform), &Create, &Players[0], &OnLobby);
    Result = Wait(&Players[0]);
    printf("player1 created the voice lobby: %s\n", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return 0;
    TAV_Lobby_JoinLobbyById(TAV_Platform_GetLobbyInterface(Players[1].Platform), &Join, &Players[1], &OnLobby);
    Result = Wait(&Players[1]);
    printf("player2 joined it: %s\n", TAV_EResult_ToString(Result));
    /* The lobby's voice room connects on its own once both are members. */
    for (Tick = 0; Tick < 2000 && Result == TAV_Success && !(RoomConnected(&Players[0]) && RoomConnected(&Players[1]));
         ++Tick)
        TickBoth();
    printf("the voice room is connected: %s\n", Tick < 2000 && Result == TAV_Success ? "yes" : "no");
    if (Tick >= 2000 || Result != TAV_Success)
        return 0;
    /* Three seconds of player1 speaking. */
    for (Tick = 0; Tick < 300; ++Tick)
        TickBoth();
    return 1;
}

/* A little-endian field of a WAV header. */
static unsigned long ReadLe(const unsigned char* Bytes, int Count)
{
    unsigned long Value = 0;
    int Index;
    for (Index = Count - 1; Index >= 0; --Index)
        Value = (Value << 8) | Bytes[Index];
    return Value;
}

/* One sample of a WAV file's data as a fraction of full scale: 16-bit PCM or 32-bit float, as its header says. */
static double SampleValue(const unsigned char* Bytes, int bFloat)
{
    if (bFloat)
    {
        const uint32_t Bits = (uint32_t)ReadLe(Bytes, 4);
        float Value;
        memcpy(&Value, &Bits, sizeof Value);
        return Value;
    }
    return (double)(int16_t)(uint16_t)ReadLe(Bytes, 2) / 32768.0;
}

/* The level of the last second of the file device's output, in dBFS, read in the format its header names (16-bit
 * PCM or 32-bit float); -200 when there is none or its format is another. */
static double HeardLevel(void)
{
    const char* Layer = getenv("TAV_AUDIO_BACKEND");
    char Path[1024];
    FILE* File;
    unsigned char Header[8];
    unsigned char Format[40];
    unsigned long Tag = 0;
    unsigned long Rate = 0;
    unsigned long BlockAlign = 0;
    unsigned long Bits = 0;
    long DataStart = -1;
    long DataEnd = 0;
    long Start;
    long At;
    unsigned char Sample[4];
    double Sum = 0;
    long Count = 0;
    if (!Layer || strncmp(Layer, "file:", 5) != 0)
        return -200;
    snprintf(Path, sizeof Path, "%s/file-output.wav", Layer + 5);
    File = fopen(Path, "rb");
    if (!File)
        return -200;
    /* "RIFF", its size, "WAVE", then chunks: "fmt " says the format, "data" holds the samples. */
    if (fread(Header, 1, 4, File) != 4 || memcmp(Header, "RIFF", 4) != 0 || fseek(File, 8, SEEK_SET) != 0 ||
        fread(Header, 1, 4, File) != 4 || memcmp(Header, "WAVE", 4) != 0)
    {
        fclose(File);
        return -200;
    }
    while (DataStart < 0 && fread(Header, 1, 8, File) == 8)
    {
        const unsigned long Size = ReadLe(Header + 4, 4);
        const long Next = ftell(File) + (long)Size + (long)(Size % 2);
        if (memcmp(Header, "fmt ", 4) == 0 && Size >= 16 && Size <= sizeof Format &&
            fread(Format, 1, Size, File) == Size)
        {
            Tag = ReadLe(Format, 2);
            Rate = ReadLe(Format + 4, 4);
            BlockAlign = ReadLe(Format + 12, 2);
            Bits = ReadLe(Format + 14, 2);
            /* An extensible format names its own tag in the first bytes of its subformat. */
            if (Tag == 0xFFFE && Size >= 26)
                Tag = ReadLe(Format + 24, 2);
        }
        else if (memcmp(Header, "data", 4) == 0)
        {
            DataStart = ftell(File);
            /* A writer still running has not filled in the size yet: the data then runs to the end. */
            fseek(File, 0, SEEK_END);
            DataEnd = ftell(File);
            if (Size > 0 && DataStart + (long)Size < DataEnd)
                DataEnd = DataStart + (long)Size;
        }
        if (DataStart < 0 && fseek(File, Next, SEEK_SET) != 0)
            break;
    }
    if (DataStart < 0 || Rate == 0 || !((Tag == 1 && Bits == 16) || (Tag == 3 && Bits == 32)) || BlockAlign == 0 ||
        BlockAlign % (Bits / 8) != 0)
    {
        printf("file-output.wav: no 16-bit PCM or 32-bit float data to measure\n");
        fclose(File);
        return -200;
    }
    /* The last second: Rate frames of BlockAlign bytes, on a frame boundary. */
    Start = DataEnd - (long)(Rate * BlockAlign);
    Start = Start > DataStart ? Start - (Start - DataStart) % (long)BlockAlign : DataStart;
    fseek(File, Start, SEEK_SET);
    for (At = Start; At + (long)(Bits / 8) <= DataEnd && fread(Sample, 1, Bits / 8, File) == Bits / 8;
         At += (long)(Bits / 8))
    {
        const double Value = SampleValue(Sample, Tag == 3);
        Sum += Value * Value;
        ++Count;
    }
    fclose(File);
    return Count > 0 && Sum > 0 ? 10 * log10(Sum / Count) : -200;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoRtcPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Voice");
    if (Opened == 2)
        return 2;
    Ok = Opened == 0 && MeetInAVoiceLobby();
    ClosePlayers();
    if (Ok)
    {
        /* A -12 dBFS tone played back arrives well above -30 dBFS; silence is far below. */
        const double Level = HeardLevel();
        printf("player2 heard player1 at %.1f dBFS\n", Level);
        Ok = Level > -30;
    }
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
