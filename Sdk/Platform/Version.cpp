/// \file The library version text of the C interface.
#include "tav_common.h"

#include "Core/Version/LibraryVersion.h"

namespace TavHandWritten
{
const char* TAV_GetVersion(void)
{
    return TAV_VERSION_TEXT;
}
} // namespace TavHandWritten
