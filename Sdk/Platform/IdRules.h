/// \file The id rule of platform creation: the product, sandbox and deployment ids each pass it.
#pragma once

#include "tav_result.h"

// TAV_Success for 2 to 64 characters, each an ASCII letter, digit or '-'; TAV_InvalidParameters otherwise (a null
// text, any other byte). Text is UTF-8 and NUL-terminated; at most 65 bytes are read.
TAV_EResult ValidateDeploymentId(const char* Text);
