/// \file The "Mods" operation.
#include "Sdk/WebApi/Mods/ModsWebApi.h"

TAV_WEB_OPERATION_DEFINE(ModsWebApi, GetAllMods, FGetAllModsOperation)
