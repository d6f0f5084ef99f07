/* tav_mods.h: the Mods interface: the mods the store launcher installed for the game and the mods the backend offers
 * for its sandbox, copies of those lists, and installing, uninstalling and updating a mod, which the library hands to
 * the store launcher and to the mod program named in the user's settings. */
#ifndef TAV_MODS_H
#define TAV_MODS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_MOD_IDENTIFIER_API_LATEST 1
#define TAV_MODS_INSTALLMOD_API_LATEST 1
#define TAV_MODS_UNINSTALLMOD_API_LATEST 1
#define TAV_MODS_UPDATEMOD_API_LATEST 1
#define TAV_MODS_ENUMERATEMODS_API_LATEST 1
#define TAV_MODS_COPYMODINFO_API_LATEST 1
#define TAV_MODS_MODINFO_API_LATEST 1

/* Which list of mods an enumeration fills or a copy reads (TAV_ModEnum_*); any other value is refused. */
typedef int32_t TAV_EModEnumerationType;
enum TAV_EModEnumerationType_Values
{
    /* The mods the store launcher installed for this game (read from its manifest files). */
    TAV_ModEnum_Installed = 0,
    /* Every mod the backend offers for the game's sandbox. */
    TAV_ModEnum_AllAvailable = 1
};

/* One mod. */
typedef struct TAV_Mod_Identifier
{
    /* TAV_MOD_IDENTIFIER_API_LATEST */
    int32_t ApiVersion;
    /* Namespace, item and artifact: required, not empty. */
    const char* NamespaceId;
    /* Required, not empty. */
    const char* ItemId;
    /* Required, not empty. */
    const char* ArtifactId;
    /* Filled by TAV_Mods_CopyModInfo; not read by any call. */
    const char* Title;
    /* Not read by any operation; filled by TAV_Mods_CopyModInfo. */
    const char* Version;
} TAV_Mod_Identifier;

/* Input of TAV_Mods_InstallMod; read during the call only, except Mod, which the callback hands back. */
typedef struct TAV_Mods_InstallModOptions
{
    /* TAV_MODS_INSTALLMOD_API_LATEST */
    int32_t ApiVersion;
    /* A logged-in local account. */
    TAV_VellAccountId LocalUserId;
    /* Pointer to TAV_Mod_Identifier. */
    const TAV_Mod_Identifier* Mod;
    /* Non-zero: the mod is removed again when the game exits. */
    TAV_Bool bRemoveAfterExit;
} TAV_Mods_InstallModOptions;

/* What the callback of TAV_Mods_InstallMod receives; valid only during the callback. */
typedef struct TAV_Mods_InstallModCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* From the options. */
    TAV_VellAccountId LocalUserId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The options' own pointer, handed back unchanged (the library never reads it after the call). */
    const TAV_Mod_Identifier* Mod;
} TAV_Mods_InstallModCallbackInfo;
/* Called with TAV_OperationWillRetry when the list of available mods is asked for again, then once finally. */
typedef void (*TAV_Mods_OnInstallModCallback)(const TAV_Mods_InstallModCallbackInfo* Data);

/* Input of TAV_Mods_UninstallMod; read during the call only, except Mod. */
typedef struct TAV_Mods_UninstallModOptions
{
    /* TAV_MODS_UNINSTALLMOD_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The mod. */
    const TAV_Mod_Identifier* Mod;
} TAV_Mods_UninstallModOptions;

/* What the callback of TAV_Mods_UninstallMod receives; valid only during the callback. */
typedef struct TAV_Mods_UninstallModCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The mod. */
    const TAV_Mod_Identifier* Mod;
} TAV_Mods_UninstallModCallbackInfo;
/* Called once. */
typedef void (*TAV_Mods_OnUninstallModCallback)(const TAV_Mods_UninstallModCallbackInfo* Data);

/* Input of TAV_Mods_UpdateMod; read during the call only, except Mod. */
typedef struct TAV_Mods_UpdateModOptions
{
    /* TAV_MODS_UPDATEMOD_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The mod. */
    const TAV_Mod_Identifier* Mod;
} TAV_Mods_UpdateModOptions;

/* What the callback of TAV_Mods_UpdateMod receives; valid only during the callback. */
typedef struct TAV_Mods_UpdateModCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* See the last heading. */
    TAV_VellAccountId LocalUserId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The mod. */
    const TAV_Mod_Identifier* Mod;
} TAV_Mods_UpdateModCallbackInfo;
/* Called once. */
typedef void (*TAV_Mods_OnUpdateModCallback)(const TAV_Mods_UpdateModCallbackInfo* Data);

/* Input of TAV_Mods_EnumerateMods; read during the call only. */
typedef struct TAV_Mods_EnumerateModsOptions
{
    /* TAV_MODS_ENUMERATEMODS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* TAV_EModEnumerationType, signed 32-bit. */
    TAV_EModEnumerationType Type;
} TAV_Mods_EnumerateModsOptions;

/* What the callback of TAV_Mods_EnumerateMods receives; valid only during the callback. */
typedef struct TAV_Mods_EnumerateModsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* From the options. */
    TAV_VellAccountId LocalUserId;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* From the options. */
    TAV_EModEnumerationType Type;
} TAV_Mods_EnumerateModsCallbackInfo;
/* Called with TAV_OperationWillRetry for each retry of a request, then once with the final result. */
typedef void (*TAV_Mods_OnEnumerateModsCallback)(const TAV_Mods_EnumerateModsCallbackInfo* Data);

/* Input of TAV_Mods_CopyModInfo; read during the call only. */
typedef struct TAV_Mods_CopyModInfoOptions
{
    /* TAV_MODS_COPYMODINFO_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The type. */
    TAV_EModEnumerationType Type;
} TAV_Mods_CopyModInfoOptions;

/* A copied list of mods; the game owns it until TAV_Mods_ModInfo_Release. */
typedef struct TAV_Mods_ModInfo
{
    /* TAV_MODS_MODINFO_API_LATEST */
    int32_t ApiVersion;
    /* Number of elements of Mods. */
    int32_t ModsCount;
    /* Never null, also when ModsCount is 0. */
    TAV_Mod_Identifier* Mods;
    /* The type that was copied. */
    TAV_EModEnumerationType Type;
} TAV_Mods_ModInfo;

/* Installs a mod of the list of available mods (enumerated first when it is not cached yet): the store launcher and
 * the mod program are asked to install it, one operation at a time, and the program's exit code is the result. */
TAV_API void TAV_Mods_InstallMod(TAV_HMods Handle, const TAV_Mods_InstallModOptions* Options, void* ClientData,
                                 TAV_Mods_OnInstallModCallback CompletionDelegate);
/* Asks the store launcher and the mod program to remove a mod. */
TAV_API void TAV_Mods_UninstallMod(TAV_HMods Handle, const TAV_Mods_UninstallModOptions* Options, void* ClientData,
                                   TAV_Mods_OnUninstallModCallback CompletionDelegate);
/* Fills the list of Type: the installed mods at once from the manifests, the available ones page by page. */
TAV_API void TAV_Mods_EnumerateMods(TAV_HMods Handle, const TAV_Mods_EnumerateModsOptions* Options, void* ClientData,
                                    TAV_Mods_OnEnumerateModsCallback CompletionDelegate);
/* Copies the list of Type: TAV_NotFound (and a null output) before an enumeration of that type succeeded. */
TAV_API TAV_EResult TAV_Mods_CopyModInfo(TAV_HMods Handle, const TAV_Mods_CopyModInfoOptions* Options,
                                         TAV_Mods_ModInfo** OutEnumeratedMods);
/* Asks the store launcher and the mod program to update a mod. */
TAV_API void TAV_Mods_UpdateMod(TAV_HMods Handle, const TAV_Mods_UpdateModOptions* Options, void* ClientData,
                                TAV_Mods_OnUpdateModCallback CompletionDelegate);
/* Frees a copy of TAV_Mods_CopyModInfo; null does nothing. */
TAV_API void TAV_Mods_ModInfo_Release(TAV_Mods_ModInfo* ModInfo);

#endif /* TAV_MODS_H */
