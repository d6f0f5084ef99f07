/// \file The file tests of the platform layer until the file service takes them over.
#pragma once

#include "Core/Containers/WideString.h"

// Existence tests on library paths ('/' or '\' separators, relative paths taken against the base directory), with
// the file service's answers: FileExists is false for a directory, DirectoryExists is true for an empty path.
// Safe on any thread.
namespace TavFileStandIn
{
bool FileExists(const FWideString& Path);
bool DirectoryExists(const FWideString& Path);
// The path as the operating system takes it: absolute, UTF-8.
void ToNativePath(const FWideString& Path, TArray<char>& Out);
}
