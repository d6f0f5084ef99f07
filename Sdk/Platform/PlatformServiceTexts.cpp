/// \file The shutdown's call point for the platform services' cached texts.
#include "Sdk/Platform/PlatformServiceTexts.h"

// The platform services keep no texts yet; their own source takes this function over.
void ReleasePlatformServiceTexts() {}
