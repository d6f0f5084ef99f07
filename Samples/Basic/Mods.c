/* Mods: the demo account lists the mods the backend offers for the sample's sandbox and prints their titles. The
 * backend's scenario offers two mods. */
#include <stdio.h>

#include "Sample.h"

static int ModsDone;
static TAV_EResult ModsResult;

static void OnModsEnumerated(const TAV_Mods_EnumerateModsCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    ModsResult = Info->ResultCode;
    ModsDone = 1;
}

void RunModsFeature(TAV_HPlatform Platform)
{
    TAV_HMods Mods = TAV_Platform_GetModsInterface(Platform);
    TAV_Mods_EnumerateModsOptions Options = {.ApiVersion = TAV_MODS_ENUMERATEMODS_API_LATEST,
                                             .LocalUserId = SampleAccount,
                                             .Type = TAV_ModEnum_AllAvailable};
    ModsDone = 0;
    TAV_Mods_EnumerateMods(Mods, &Options, NULL, &OnModsEnumerated);
    SampleWaitFor(Platform, &ModsDone, 2000);
    if (!ModsDone || ModsResult != TAV_Success)
    {
        SampleStep("Mods", 0, "available mods: %s", ModsDone ? TAV_EResult_ToString(ModsResult) : "no answer");
        return;
    }
    TAV_Mods_CopyModInfoOptions CopyOptions = {
        .ApiVersion = TAV_MODS_COPYMODINFO_API_LATEST, .LocalUserId = SampleAccount, .Type = TAV_ModEnum_AllAvailable};
    TAV_Mods_ModInfo* Info = NULL;
    TAV_EResult Result = TAV_Mods_CopyModInfo(Mods, &CopyOptions, &Info);
    if (Result != TAV_Success)
    {
        SampleStep("Mods", 0, "copy: %s", TAV_EResult_ToString(Result));
        return;
    }
    for (int32_t Index = 0; Index < Info->ModsCount; ++Index)
        SampleLine("Mods", "offered: %s %s", Info->Mods[Index].Title, Info->Mods[Index].Version);
    SampleStep("Mods", Info->ModsCount == 2, "%d mods offered for the sandbox", (int)Info->ModsCount);
    SampleWorked("Mods", "%d mods offered", (int)Info->ModsCount);
    TAV_Mods_ModInfo_Release(Info);
}
