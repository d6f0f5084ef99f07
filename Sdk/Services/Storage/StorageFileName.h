/// \file The file-name rule of both storage interfaces: accepted bytes, length, the first byte, and dot segments.
#pragma once

#include "Core/Containers/WideString.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// The checks run on the game's UTF-8 bytes, before any conversion; pure, any thread. Each failure writes its one
// Error line (when the category admits Error). Bytes are classified in plain ASCII: letters, digits and
// ! ' ( ) - . / _ pass, everything else (bytes above 0x7F included) is an invalid byte. A name that begins with "/"
// or holds a segment "." or ".." is empty-or-invalid, so no name leaves the cache directory; so is one that ends in
// "/", which names a folder and could never be a file there.

// TAV_Success, or 6000 (null, empty, first or last "/", dot segment), 6001 (over 64 bytes), 6002 (invalid byte).
TAV_EResult ValidatePlayerDataStorageFileName(const char* Name);
// The same rule on the UTF-16 units of a name found on disk (a cache cleaner's), without a log line.
bool IsValidStorageFileName(const FWideString& Name);
// TAV_Success or TAV_InvalidParameters for each of the same failures.
TAV_EResult ValidateTitleStorageFileName(const char* Name);
// A tag also admits "*"; tags are no paths, so dot segments and a last "/" stay valid.
bool ValidateTitleStorageTagName(const char* Tag);
// A valid name as the path below its cache directory. The file system folds "//" into "/", so each empty segment
// becomes "%", a byte no valid name holds: "a//b.bin" and "a/b.bin" are two names and keep two local files.
FWideString StorageFileNameOnDisk(const FWideString& Name);
} // namespace Vell::Tarnwick
