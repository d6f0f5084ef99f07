/* The sample's report: each feature's lines on stdout, the SDK's warnings and errors on stderr, a closing summary. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Sample.h"

long long SampleAppliedWatermark = -1;

/* The SDK's lines the callback passed on to stderr: errors (and fatal ones), warnings. */
static int SampleLoggedErrors;
static int SampleLoggedWarnings;

void SampleOnLog(const TAV_LogRecord* Record)
{
    static const char Marker[] = "SDK Config Data - Watermark: ";
    static const char SteamFriends[] = "QueryFriends() got ";
    const char* Found = strstr(Record->MessageText, Marker);
    if (Found)
        SampleAppliedWatermark = strtoll(Found + sizeof(Marker) - 1, NULL, 10);
    /* The library tells of each Steam friend list it reads; a game would show the friends instead. */
    Found = strstr(Record->MessageText, SteamFriends);
    if (Found)
    {
        SampleSteamFriendCount = (int)strtol(Found + sizeof(SteamFriends) - 1, NULL, 10);
        SampleSteamFriendsListed = 1;
    }
    /* A healthy run has nothing to say below Warning that a player would need; the rest stays out of the report. */
    if (Record->Level > 0 && Record->Level <= 300)
    {
        const char* Level = Record->Level <= 100 ? "Fatal" : Record->Level <= 200 ? "Error" : "Warning";
        if (Record->Level <= 200)
            ++SampleLoggedErrors;
        else
            ++SampleLoggedWarnings;
        fprintf(stderr, "[%s] %s: %s\n", Record->CategoryName, Level, Record->MessageText);
    }
}

#define SAMPLE_FEATURES 40
#define SAMPLE_LINE 240

typedef struct SampleFeature
{
    const char* Name;
    int bFailed;
    char Line[SAMPLE_LINE];
} SampleFeature;

static SampleFeature SampleFeatures[SAMPLE_FEATURES];
static int SampleFeatureCount;

static SampleFeature* FindSampleFeature(const char* Name)
{
    int Index;
    for (Index = 0; Index < SampleFeatureCount; ++Index)
    {
        if (strcmp(SampleFeatures[Index].Name, Name) == 0)
            return &SampleFeatures[Index];
    }
    if (SampleFeatureCount == SAMPLE_FEATURES)
        return NULL;
    SampleFeatures[SampleFeatureCount].Name = Name;
    return &SampleFeatures[SampleFeatureCount++];
}

static void PrintSampleLine(const char* Feature, char* Text, size_t Size, const char* Format, va_list Arguments)
{
    vsnprintf(Text, Size, Format, Arguments);
    printf("%s: %s\n", Feature, Text);
    fflush(stdout);
}

void SampleStep(const char* Feature, int bWorked, const char* Format, ...)
{
    char Text[SAMPLE_LINE];
    SampleFeature* Entry = FindSampleFeature(Feature);
    va_list Arguments;
    va_start(Arguments, Format);
    PrintSampleLine(Feature, Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Entry && !bWorked && !Entry->bFailed)
    {
        Entry->bFailed = 1;
        snprintf(Entry->Line, sizeof(Entry->Line), "%s", Text);
    }
    else if (Entry && !Entry->bFailed && !Entry->Line[0])
    {
        snprintf(Entry->Line, sizeof(Entry->Line), "%s", Text);
    }
}

void SampleLine(const char* Feature, const char* Format, ...)
{
    char Text[SAMPLE_LINE];
    va_list Arguments;
    va_start(Arguments, Format);
    PrintSampleLine(Feature, Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
}

void SampleWorked(const char* Feature, const char* Format, ...)
{
    SampleFeature* Entry = FindSampleFeature(Feature);
    va_list Arguments;
    if (!Entry || Entry->bFailed)
        return;
    va_start(Arguments, Format);
    vsnprintf(Entry->Line, sizeof(Entry->Line), Format, Arguments);
    va_end(Arguments);
}

int SamplePrintSummary(void)
{
    int Failed = 0;
    int Index;
    printf("\nsummary\n");
    for (Index = 0; Index < SampleFeatureCount; ++Index)
    {
        const SampleFeature* Entry = &SampleFeatures[Index];
        printf("  %-20s %-7s %s\n", Entry->Name, Entry->bFailed ? "FAILED" : "worked", Entry->Line);
        Failed += Entry->bFailed;
    }
    printf("%d of %d features worked; the SDK logged %d errors and %d warnings (on stderr)\n",
           SampleFeatureCount - Failed, SampleFeatureCount, SampleLoggedErrors, SampleLoggedWarnings);
    return Failed;
}

void SamplePause(void)
{
    const struct timespec Pause = {0, 10 * 1000 * 1000};
    nanosleep(&Pause, NULL);
}

void SampleWaitFor(TAV_HPlatform Platform, const int* Done, int Ticks)
{
    int Tick;
    for (Tick = 0; Tick < Ticks && !*Done; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        SamplePause();
    }
}

double SampleNow(void)
{
    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (double)Now.tv_sec + (double)Now.tv_nsec / 1e9;
}

void SampleShortText(const char* Text, char* Out, size_t Size)
{
    const size_t Length = strlen(Text);
    snprintf(Out, Size, "%.3s...%s", Text, Length > 3 ? Text + Length - 3 : "");
}

void SampleShortAccount(TAV_VellAccountId Id, char* Out, size_t Size)
{
    char Text[64];
    int32_t Length = sizeof(Text);
    if (TAV_VellAccountId_ToString(Id, Text, &Length) != TAV_Success)
    {
        snprintf(Out, Size, "?");
        return;
    }
    SampleShortText(Text, Out, Size);
}
