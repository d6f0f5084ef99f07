/// \file The library version text of the C interface.
#include "tav_common.h"

#include "Core/Platform/GameCalls.h"
#include "Core/Version/LibraryVersion.h"

TAV_API const char* TAV_GetVersion(void)
{
    // The call the guide names for a game that initialised the library off its first thread.
    FGameCallGate::NoteGameCall();
    return TAV_VERSION_TEXT;
}
