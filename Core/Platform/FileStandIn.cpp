/// \file Existence tests on library paths through stat().
#include "Core/Platform/FileStandIn.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Platform/PathTool.h"

#include <sys/stat.h>

namespace TavFileStandIn
{
void ToNativePath(const FWideString& Path, TArray<char>& Out)
{
    const FWideString Full = FPathTool::ToFullPath(Path);
    int32 Bytes = 0;
    Utf16ToUtf8Size(&Bytes, MaxInt32, *Full, Full.Len());
    Out.SetNumZeroed(Bytes + 1);
    char* Cursor = Out.GetData();
    FUtf8Conv::FromWide(&Cursor, Bytes, *Full, Full.Len());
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
    return !Path.IsEmpty() && StatMode(Path, Mode) && !S_ISDIR(Mode);
}

bool DirectoryExists(const FWideString& Path)
{
    mode_t Mode = 0;
    return Path.IsEmpty() || (StatMode(Path, Mode) && S_ISDIR(Mode));
}
}
