/// \file The library version text of the C interface.
#include "tav_common.h"

TAV_API const char* TAV_GetVersion(void)
{
    return "1.16.0-27024038";
}
