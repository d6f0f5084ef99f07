/// \file Existence tests on library paths through stat().
#include "Core/Platform/FileStandIn.h"

#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformText.h"

#include <sys/stat.h>

namespace TavFileStandIn
{
// Answers existence questions by turning a library path into an absolute UTF-8 one and reading its
// mode with stat(), where any failure counts as missing.
void ToNativePath(const FWideString& Path, TArray<char>& Out)
{
    Utf8FromWide(FPathTool::ToFullPath(Path), Out);
}

namespace
{
bool StatMode(const FWideString& Path, mode_t& OutMode)
{
    TArray<char> Native;
    ToNativePath(Path, Native);
    struct stat Info;
    if (stat(Native.GetData(), &Info) != 0)
        return false;
    OutMode = Info.st_mode;
    return true;
}
}

bool FileExists(const FWideString& Path)
{
    mode_t Mode = 0;
    // Everything that is not a directory counts, devices included.
    return !Path.IsEmpty() && StatMode(Path, Mode) && !S_ISDIR(Mode);
}

bool DirectoryExists(const FWideString& Path)
{
    mode_t Mode = 0;
    // An empty path returns true without touching the disk.
    return Path.IsEmpty() || (StatMode(Path, Mode) && S_ISDIR(Mode));
}
}
