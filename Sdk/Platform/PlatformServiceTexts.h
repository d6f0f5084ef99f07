/// \file The release of the operating-system texts that the platform services cache on first use.
#pragma once

// Frees the cached operating-system name and version texts, if they were computed. Called by the library
// shutdown, on the game thread.
void ReleasePlatformServiceTexts();
