/// \file The credential back end on Linux: one 0600 file per entry in a 0700 folder of the user's data directory,
/// replaced atomically. The protection is the file permissions, as for an ssh key: any key to encrypt with would
/// lie beside the file under the same user.
#include "Sdk/Services/Auth/PersistentCredentialStore.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformText.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vell::Tarnwick
{
namespace
{
// Closes the descriptor when it leaves scope.
struct FDescriptor
{
    int Fd = -1;
    ~FDescriptor()
    {
        if (Fd >= 0)
            close(Fd);
    }
};

FSdkStdString DataHome()
{
    const char* Value = getenv("XDG_DATA_HOME");
    if (Value && Value[0] == '/')
        return Value;
    const char* Home = getenv("HOME");
    FSdkStdString Base;
    if (Home && Home[0] == '/')
    {
        Base = Home;
    }
    else
    {
        struct passwd Entry;
        struct passwd* Found = nullptr;
        char Buffer[4096];
        if (getpwuid_r(getuid(), &Entry, Buffer, sizeof(Buffer), &Found) != 0 || !Found || !Found->pw_dir ||
            Found->pw_dir[0] != '/')
            return FSdkStdString();
        Base = Found->pw_dir;
    }
    return Base + "/.local/share";
}

// A folder of ours: a real directory (not a link), owned by this user, that nobody else can write to.
bool IsOwnPrivateDirectory(const struct stat& Info)
{
    return S_ISDIR(Info.st_mode) && Info.st_uid == geteuid() && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens (and when Create, makes) one level below Parent; the level must be our own private directory.
int OpenLevel(int Parent, const char* Name, bool bCreate, bool& bMissing)
{
    if (bCreate && mkdirat(Parent, Name, 0700) != 0 && errno != EEXIST)
        return -1;
    const int Fd = openat(Parent, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
    {
        bMissing = errno == ENOENT;
        return -1;
    }
    struct stat Info;
    if (fstat(Fd, &Info) != 0 || !IsOwnPrivateDirectory(Info))
    {
        TAV_LOG(LogTAVAuth, Warning, u"Credential folder refused: not a private directory of this user.");
        close(Fd);
        return -1;
    }
    return Fd;
}

// The credentials folder as an open descriptor. Without Create a missing folder gives TAV_NotFound.
TAV_EResult OpenCredentialFolder(bool bCreate, FDescriptor& Out)
{
    const FSdkStdString Base = DataHome();
    if (Base.empty())
        return TAV_NotConfigured;
    if (bCreate)
    {
        // The data home itself may be shared with other programs; only it is made with the usual mode.
        FSdkStdString Partial;
        for (size_t At = 1; At <= Base.size(); ++At)
        {
            if (At == Base.size() || Base[At] == '/')
            {
                Partial.assign(Base, 0, At);
                if (mkdir(Partial.c_str(), 0755) != 0 && errno != EEXIST)
                    return TAV_NotConfigured;
            }
        }
    }
    FDescriptor Home;
    Home.Fd = open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Home.Fd < 0)
        return errno == ENOENT && !bCreate ? TAV_NotFound : TAV_NotConfigured;
    bool bMissing = false;
    FDescriptor Product;
    Product.Fd = OpenLevel(Home.Fd, "tavsdk", bCreate, bMissing);
    if (Product.Fd < 0)
        return bMissing && !bCreate ? TAV_NotFound : TAV_NotConfigured;
    Out.Fd = OpenLevel(Product.Fd, "credentials", bCreate, bMissing);
    if (Out.Fd < 0)
        return bMissing && !bCreate ? TAV_NotFound : TAV_NotConfigured;
    // Whatever the umask made of it, the folder is ours alone.
    fchmod(Out.Fd, 0700);
    return TAV_Success;
}

// The target's UTF-8 bytes in lower-case hex: the product id comes from the game and must not shape the path.
FSdkStdString EntryFileName(const FCredentialKey& Key)
{
    const FWideString Target = MakeCredentialTargetName(Key.Name, Key.Slot);
    TWideToUtf8Buffer Utf8(*Target, Target.Len(), 0);
    static constexpr char Digits[] = "0123456789abcdef";
    FSdkStdString Name;
    Name.reserve(static_cast<size_t>(Utf8.GetLength()) * 2);
    for (int32 Index = 0; Index < Utf8.GetLength(); ++Index)
    {
        const uint8 Byte = static_cast<uint8>(Utf8.GetData()[Index]);
        Name.push_back(Digits[Byte >> 4]);
        Name.push_back(Digits[Byte & 15]);
    }
    return Name;
}

bool WriteAll(int Fd, const char* Data, int32 Count)
{
    while (Count > 0)
    {
        const ssize_t Written = write(Fd, Data, static_cast<size_t>(Count));
        if (Written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += Written;
        Count -= static_cast<int32>(Written);
    }
    return true;
}
} // namespace

TAV_EResult FCredentialManagerBackend::CheckAvailable()
{
    FDescriptor Folder;
    const TAV_EResult Result = OpenCredentialFolder(true, Folder);
    if (Result != TAV_Success)
        return TAV_NotConfigured;
    // The folder must take new entries.
    return faccessat(Folder.Fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? TAV_Success : TAV_NotConfigured;
}

TAV_EResult FCredentialManagerBackend::Read(const FCredentialKey& Key, FWideString& OutText)
{
    FDescriptor Folder;
    const TAV_EResult Opened = OpenCredentialFolder(false, Folder);
    if (Opened != TAV_Success)
        return Opened == TAV_NotFound ? TAV_NotFound : TAV_UnexpectedError;
    FDescriptor File;
    // Non-blocking so that a pipe put in the entry's place cannot hang the game thread.
    File.Fd = openat(Folder.Fd, EntryFileName(Key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (File.Fd < 0)
    {
        if (errno == ENOENT)
            return TAV_NotFound;
        if (errno == ELOOP)
            TAV_LOG(LogTAVAuth, Warning, u"Credential entry refused: it is a symbolic link.");
        return TAV_UnexpectedError;
    }
    struct stat Info;
    if (fstat(File.Fd, &Info) != 0)
        return TAV_UnexpectedError;
    if (!S_ISREG(Info.st_mode) || Info.st_uid != geteuid())
    {
        TAV_LOG(LogTAVAuth, Warning, u"Credential entry refused: not a regular file of this user.");
        return TAV_UnexpectedError;
    }
    if (Info.st_size == 0)
        return TAV_UnexpectedError;
    if (Info.st_size > MaxCredentialDocumentBytes)
    {
        TAV_LOG(LogTAVAuth, Warning, u"Credential entry refused: %lld bytes, more than %d.",
                static_cast<long long>(Info.st_size), MaxCredentialDocumentBytes);
        return TAV_UnexpectedError;
    }
    char Bytes[MaxCredentialDocumentBytes + 1];
    int32 Count = 0;
    while (Count <= MaxCredentialDocumentBytes)
    {
        const ssize_t Got = read(File.Fd, Bytes + Count, static_cast<size_t>(MaxCredentialDocumentBytes + 1 - Count));
        if (Got < 0)
        {
            if (errno == EINTR)
                continue;
            return TAV_UnexpectedError;
        }
        if (Got == 0)
            break;
        Count += static_cast<int32>(Got);
    }
    // The file may have grown or shrunk since it was looked at.
    if (Count == 0 || Count > MaxCredentialDocumentBytes)
        return TAV_UnexpectedError;
    // Text ends at a 0 byte, as a blob's does.
    int32 Length = 0;
    while (Length < Count && Bytes[Length] != 0)
        ++Length;
    OutText = WideFromUtf8(Bytes, Length);
    return TAV_Success;
}

TAV_EResult FCredentialManagerBackend::Write(const FCredentialKey& Key, const FWideString& Text)
{
    TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    if (Utf8.GetLength() > MaxCredentialDocumentBytes)
        return TAV_InvalidParameters;
    FDescriptor Folder;
    if (OpenCredentialFolder(true, Folder) != TAV_Success)
        return TAV_UnexpectedError;
    const FSdkStdString Entry = EntryFileName(Key);
    static uint32 Counter = 0;
    char Suffix[32];
    std::snprintf(Suffix, sizeof(Suffix), ".%d.%u.tmp", int(getpid()), unsigned(++Counter));
    const FSdkStdString Temporary = "." + Entry + Suffix;
    FDescriptor File;
    File.Fd = openat(Folder.Fd, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (File.Fd < 0)
        return TAV_UnexpectedError;
    const bool bWritten =
        fchmod(File.Fd, 0600) == 0 && WriteAll(File.Fd, Utf8.GetData(), Utf8.GetLength()) && fsync(File.Fd) == 0;
    const int Closed = close(File.Fd);
    File.Fd = -1;
    if (!bWritten || Closed != 0 || renameat(Folder.Fd, Temporary.c_str(), Folder.Fd, Entry.c_str()) != 0)
    {
        unlinkat(Folder.Fd, Temporary.c_str(), 0);
        return TAV_UnexpectedError;
    }
    // The rename itself must survive a power loss.
    fsync(Folder.Fd);
    return TAV_Success;
}

TAV_EResult FCredentialManagerBackend::Delete(const FCredentialKey& Key)
{
    FDescriptor Folder;
    const TAV_EResult Opened = OpenCredentialFolder(false, Folder);
    if (Opened != TAV_Success)
        return Opened == TAV_NotFound ? TAV_NotFound : TAV_UnexpectedError;
    if (unlinkat(Folder.Fd, EntryFileName(Key).c_str(), 0) != 0)
        return errno == ENOENT ? TAV_NotFound : TAV_UnexpectedError;
    fsync(Folder.Fd);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
