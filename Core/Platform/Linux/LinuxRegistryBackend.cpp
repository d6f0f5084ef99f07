/// \file The file-backed registry emulation of Linux.
#include "Core/Platform/Linux/LinuxRegistryBackend.h"

#include "Core/Containers/StringConversion.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int32 MaxComponentBytes = 200;
// Encoded components never hold '.', so no sub-key can meet this name.
constexpr const char* ValuesFile = "/.values";
// The name used before, which a sub-key named "Values" (in any case) collided with; still read and moved on write.
constexpr const char* LegacyValuesName = "values";
// Keys the machine id for this library, so its MachineGuid matches no other program's.
constexpr unsigned char MachineGuidAppKey[16] = {0x95, 0xc4, 0x4b, 0xda, 0xee, 0x2b, 0x3b, 0xd4,
                                                 0x55, 0x97, 0x17, 0x0a, 0x17, 0x03, 0xe8, 0x1b};

bool IsKept(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'0' && Unit <= u'9') || Unit == u'_' || Unit == u'-';
}

// ASCII lower-cased; every other unit as %XXXX, so the text has no '/', no '.', no control character.
FNativeString Encode(const char16_t* Units, int32 Count)
{
    static const char Hex[] = "0123456789ABCDEF";
    FNativeString Out;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = ToLowerAscii(Units[Index]);
        if (IsKept(Unit))
        {
            Out += static_cast<char>(Unit);
            continue;
        }
        Out += '%';
        for (int Shift = 12; Shift >= 0; Shift -= 4)
            Out += Hex[(Unit >> Shift) & 0xF];
    }
    return Out;
}

FNativeString EncodeName(const FWideString& Name)
{
    return Name.IsEmpty() ? FNativeString("@") : Encode(*Name, Name.Len());
}

// 0 with the file's bytes, ENOENT when it is absent, EFBIG when it is over the limit, else an errno value.
int32 ReadWholeFile(const FNativeString& Path, FNativeString& Out)
{
    const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
        return errno;
    struct stat Info;
    int32 Error = 0;
    if (fstat(File, &Info) != 0)
        Error = errno;
    else if (!S_ISREG(Info.st_mode))
        Error = EISDIR;
    else if (Info.st_size > FFileRegistryBackend::MaxValuesFileBytes)
        Error = EFBIG;
    if (Error == 0)
    {
        Out.resize(static_cast<size_t>(Info.st_size));
        size_t Done = 0;
        while (Done < Out.size())
        {
            const ssize_t Got = read(File, Out.data() + Done, Out.size() - Done);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0)
                Error = errno;
            if (Got <= 0)
                break;
            Done += static_cast<size_t>(Got);
        }
        Out.resize(Done);
    }
    close(File);
    return Error;
}

bool IsRegularFile(const FNativeString& Path)
{
    struct stat Info;
    return lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// A key's values file: the current name, else the earlier one. A writer moving the earlier file to the current
// name between the two reads is caught by reading the current name once more.
int32 ReadValuesFile(const FNativeString& Directory, FNativeString& Out)
{
    int32 Error = ReadWholeFile(Directory + ValuesFile, Out);
    if (Error != ENOENT)
        return Error;
    const FNativeString Legacy = Directory + "/" + LegacyValuesName;
    if (IsRegularFile(Legacy))
    {
        Error = ReadWholeFile(Legacy, Out);
        if (Error != ENOENT)
            return Error;
    }
    return ReadWholeFile(Directory + ValuesFile, Out);
}

// Holds an advisory lock on a key's directory, shared by every process that writes the key.
class FDirectoryLock
{
public:
    int32 Acquire(const FNativeString& Directory)
    {
        Descriptor = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Descriptor < 0)
            return errno;
        while (flock(Descriptor, LOCK_EX) != 0)
        {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }
    ~FDirectoryLock()
    {
        if (Descriptor >= 0)
            close(Descriptor); // releases the lock
    }

private:
    int Descriptor = -1;
};

// Under the key's lock: an earlier values file takes the current name, unless a current one already exists.
int32 MoveLegacyValues(const FNativeString& Directory)
{
    const FNativeString Legacy = Directory + "/" + LegacyValuesName;
    if (!IsRegularFile(Legacy))
        return 0;
    const FNativeString Current = Directory + ValuesFile;
    if (access(Current.c_str(), F_OK) == 0)
        return unlink(Legacy.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    return rename(Legacy.c_str(), Current.c_str()) == 0 ? 0 : errno;
}

int HexDigit(char Char)
{
    if (Char >= '0' && Char <= '9')
        return Char - '0';
    if (Char >= 'a' && Char <= 'f')
        return Char - 'a' + 10;
    if (Char >= 'A' && Char <= 'F')
        return Char - 'A' + 10;
    return -1;
}

// One "<name>\t<type>\t<hex>" line; false for a line that does not have that form.
bool ParseLine(const FNativeString& Line, FNativeString& OutName, uint32& OutType, TArray<uint8>& OutBytes)
{
    const size_t FirstTab = Line.find('\t');
    const size_t SecondTab = FirstTab == FNativeString::npos ? FNativeString::npos : Line.find('\t', FirstTab + 1);
    if (SecondTab == FNativeString::npos || SecondTab == FirstTab + 1 || SecondTab - FirstTab > 11)
        return false;
    uint64 Type = 0;
    for (size_t Index = FirstTab + 1; Index < SecondTab; ++Index)
    {
        if (Line[Index] < '0' || Line[Index] > '9')
            return false;
        Type = Type * 10 + static_cast<uint64>(Line[Index] - '0');
    }
    const size_t HexStart = SecondTab + 1;
    const size_t HexCount = Line.size() - HexStart;
    if (Type > 0xFFFFFFFFu || HexCount % 2 != 0)
        return false;
    TArray<uint8> Bytes;
    Bytes.SetNumZeroed(static_cast<int32>(HexCount / 2));
    for (size_t Index = 0; Index < HexCount; Index += 2)
    {
        const int High = HexDigit(Line[HexStart + Index]);
        const int Low = HexDigit(Line[HexStart + Index + 1]);
        if (High < 0 || Low < 0)
            return false;
        Bytes[static_cast<int32>(Index / 2)] = static_cast<uint8>(High * 16 + Low);
    }
    OutName.assign(Line, 0, FirstTab);
    OutType = static_cast<uint32>(Type);
    OutBytes = std::move(Bytes);
    return true;
}

// Makes every directory of the path. An earlier values file standing where a sub-key named "values" belongs (below
// the root) is first moved to the current name.
int32 MakeDirectories(const FNativeString& Directory, size_t RootLength)
{
    for (size_t Slash = 1; Slash != FNativeString::npos;)
    {
        Slash = Directory.find('/', Slash + 1);
        const FNativeString Part = Directory.substr(0, Slash);
        if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        struct stat Info;
        if (stat(Part.c_str(), &Info) != 0)
            return errno;
        const size_t Parent = Part.rfind('/');
        if (S_ISREG(Info.st_mode) && Parent > RootLength &&
            Part.compare(Parent + 1, FNativeString::npos, LegacyValuesName) == 0)
        {
            const FNativeString Key = Part.substr(0, Parent);
            FDirectoryLock Lock;
            int32 Error = Lock.Acquire(Key);
            if (Error == 0)
                Error = MoveLegacyValues(Key);
            if (Error != 0)
                return Error;
            if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST)
                return errno;
            if (stat(Part.c_str(), &Info) != 0)
                return errno;
        }
        if (!S_ISDIR(Info.st_mode))
            return ENOTDIR;
    }
    return 0;
}

int32 WriteAll(int File, const FNativeString& Text)
{
    size_t Done = 0;
    while (Done < Text.size())
    {
        const ssize_t Put = write(File, Text.data() + Done, Text.size() - Done);
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            return Put < 0 ? errno : EIO;
        Done += static_cast<size_t>(Put);
    }
    return 0;
}

// Replaces Path with Text through a 0600 temporary file in the same directory.
int32 ReplaceFile(const FNativeString& Directory, const FNativeString& Path, const FNativeString& Text)
{
    FNativeString Temp = Directory + "/.values.XXXXXX";
    const int File = mkostemp(Temp.data(), O_CLOEXEC);
    if (File < 0)
        return errno;
    int32 Error = WriteAll(File, Text);
    if (Error == 0 && fsync(File) != 0)
        Error = errno;
    if (close(File) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && rename(Temp.c_str(), Path.c_str()) != 0)
        Error = errno;
    if (Error != 0)
        unlink(Temp.c_str());
    return Error;
}
} // namespace

IRegistryBackend* MakeDefaultRegistryBackend()
{
    return new FFileRegistryBackend(FFileRegistryBackend::DefaultUserRoot(),
                                    FFileRegistryBackend::DefaultMachineIdPath());
}

FFileRegistryBackend::FFileRegistryBackend(FNativeString InUserRoot, FNativeString InMachineIdPath)
    : UserRoot(std::move(InUserRoot)), MachineIdPath(std::move(InMachineIdPath))
{
}

FNativeString FFileRegistryBackend::DefaultUserRoot()
{
    const char* ConfigHome = getenv("XDG_CONFIG_HOME");
    FNativeString Base;
    if (ConfigHome && ConfigHome[0] == '/')
    {
        Base = ConfigHome;
    }
    else
    {
        const char* Home = getenv("HOME");
        if (!Home || Home[0] != '/')
            return FNativeString();
        Base = FNativeString(Home) + "/.config";
    }
    return Base + "/tavsdk/registry";
}

bool FFileRegistryBackend::KeyDirectory(const FNativeString& Root, const FWideString& SubKey,
                                        FNativeString& OutDirectory)
{
    if (Root.empty() || Root[0] != '/')
        return false;
    FNativeString Directory = Root;
    const char16_t* Text = *SubKey;
    int32 Start = 0;
    for (int32 Index = 0; Index <= SubKey.Len(); ++Index)
    {
        if (Index < SubKey.Len() && Text[Index] != u'\\')
            continue;
        if (Index == Start)
            return false;
        const FNativeString Component = Encode(Text + Start, Index - Start);
        if (Component.size() > MaxComponentBytes)
            return false;
        Directory += '/';
        Directory += Component;
        Start = Index + 1;
    }
    OutDirectory = std::move(Directory);
    return true;
}

FWideString FFileRegistryBackend::MachineGuidFromMachineId(const FNativeString& Contents)
{
    unsigned char Id[16];
    size_t Digits = 0;
    for (; Digits < 32 && Digits < Contents.size(); ++Digits)
    {
        const int Value = HexDigit(Contents[Digits]);
        if (Value < 0)
            return FWideString();
        if (Digits % 2 == 0)
            Id[Digits / 2] = static_cast<unsigned char>(Value << 4);
        else
            Id[Digits / 2] |= static_cast<unsigned char>(Value);
    }
    if (Digits != 32 || (Contents.size() > 32 && Contents[32] != '\n'))
        return FWideString();

    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int DigestLength = 0;
    if (!HMAC(EVP_sha256(), Id, sizeof(Id), MachineGuidAppKey, sizeof(MachineGuidAppKey), Digest, &DigestLength))
        return FWideString();
    // Shaped as a random (version 4) GUID in the registry's lower-case hyphenated text.
    Digest[6] = static_cast<unsigned char>((Digest[6] & 0x0F) | 0x40);
    Digest[8] = static_cast<unsigned char>((Digest[8] & 0x3F) | 0x80);
    FWideString Text;
    for (int Index = 0; Index < 16; ++Index)
    {
        if (Index == 4 || Index == 6 || Index == 8 || Index == 10)
            Text += u"-";
        Text.AppendFormatted(u"%02x", Digest[Index]);
    }
    return Text;
}

bool FFileRegistryBackend::ReadValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                     uint32& OutType, TArray<uint8>& OutBytes)
{
    if (Root == ERegistryRoot::LocalMachine)
    {
        if (!SubKey.EqualsIgnoreCase(u"SOFTWARE\\Microsoft\\Cryptography") || !Name.EqualsIgnoreCase(u"MachineGuid"))
            return false;
        FNativeString Contents;
        if (ReadWholeFile(MachineIdPath, Contents) != 0)
            return false;
        const FWideString Guid = MachineGuidFromMachineId(Contents);
        if (Guid.IsEmpty())
            return false;
        OutType = ERegistryType::String;
        OutBytes.Reset();
        const uint8* Bytes = reinterpret_cast<const uint8*>(*Guid);
        OutBytes.Append(Bytes, (Guid.Len() + 1) * 2);
        return true;
    }
    if (Root != ERegistryRoot::CurrentUser)
        return false;

    FNativeString Directory;
    FNativeString Contents;
    if (!KeyDirectory(UserRoot, SubKey, Directory) || ReadValuesFile(Directory, Contents) != 0)
        return false;
    return FindValueInText(Contents, Name, OutType, OutBytes);
}

namespace
{
// Absent, or of the wanted kind, owned by this user and not writable by group or others.
bool IsOwnPrivateEntry(const FNativeString& Path, bool bDirectory)
{
    struct stat Info;
    if (lstat(Path.c_str(), &Info) != 0)
        return errno == ENOENT;
    const bool bKind = bDirectory ? S_ISDIR(Info.st_mode) : S_ISREG(Info.st_mode);
    return bKind && Info.st_uid == geteuid() && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

bool FFileRegistryBackend::IsKeyPrivate(ERegistryRoot Root, const FWideString& SubKey)
{
    if (Root != ERegistryRoot::CurrentUser)
        return true;
    FNativeString Directory;
    if (!KeyDirectory(UserRoot, SubKey, Directory))
        return true;
    return IsOwnPrivateEntry(Directory, true) && IsOwnPrivateEntry(Directory + ValuesFile, false) &&
           IsOwnPrivateEntry(Directory + "/" + LegacyValuesName, false);
}

bool FFileRegistryBackend::FindValueInText(const FNativeString& Contents, const FWideString& Name, uint32& OutType,
                                           TArray<uint8>& OutBytes)
{
    const FNativeString Wanted = EncodeName(Name);
    for (size_t Start = 0; Start < Contents.size();)
    {
        size_t End = Contents.find('\n', Start);
        if (End == FNativeString::npos)
            End = Contents.size();
        FNativeString LineName;
        uint32 Type = 0;
        TArray<uint8> Bytes;
        if (ParseLine(Contents.substr(Start, End - Start), LineName, Type, Bytes) && LineName == Wanted)
        {
            OutType = Type;
            OutBytes = std::move(Bytes);
            return true;
        }
        Start = End + 1;
    }
    return false;
}

int32 FFileRegistryBackend::ReplaceValueInText(const FNativeString& Existing, const FWideString& Name, uint32 Type,
                                               const uint8* Data, int32 Size, FNativeString& OutText)
{
    // Two hex digits a byte: a value this large cannot fit, whatever else the key holds.
    if (Size < 0 || int64(Size) * 2 > MaxValuesFileBytes)
        return EFBIG;
    const FNativeString Encoded = EncodeName(Name);
    static const char Hex[] = "0123456789abcdef";
    FNativeString Text;
    for (size_t Start = 0; Start < Existing.size();)
    {
        size_t End = Existing.find('\n', Start);
        if (End == FNativeString::npos)
            End = Existing.size();
        const FNativeString Line = Existing.substr(Start, End - Start);
        FNativeString LineName;
        uint32 LineType = 0;
        TArray<uint8> Bytes;
        if (ParseLine(Line, LineName, LineType, Bytes) && LineName != Encoded)
            Text += Line + "\n";
        Start = End + 1;
    }
    Text += Encoded + "\t";
    char Digits[12];
    int Count = 0;
    for (uint32 Rest = Type; Count == 0 || Rest != 0; Rest /= 10)
        Digits[Count++] = static_cast<char>('0' + Rest % 10);
    while (Count > 0)
        Text += Digits[--Count];
    Text += "\t";
    // Reads refuse a file over the limit, so a write that would make one is refused too.
    if (int64(Text.size()) + int64(Size) * 2 + 1 > MaxValuesFileBytes)
        return EFBIG;
    for (int32 Index = 0; Index < Size; ++Index)
    {
        Text += Hex[Data[Index] >> 4];
        Text += Hex[Data[Index] & 0xF];
    }
    Text += "\n";
    OutText = std::move(Text);
    return 0;
}

int32 FFileRegistryBackend::WriteValue(ERegistryRoot Root, const FWideString& SubKey, const FWideString& Name,
                                       uint32 Type, const uint8* Data, int32 Size)
{
    if (Root != ERegistryRoot::CurrentUser)
        return EROFS;
    if (Size < 0 || (Size > 0 && !Data))
        return EINVAL;
    FNativeString Directory;
    if (!KeyDirectory(UserRoot, SubKey, Directory))
        return UserRoot.empty() ? ENOENT : EINVAL;
    if (int64(Size) * 2 > MaxValuesFileBytes)
        return EFBIG;

    std::lock_guard<std::mutex> Guard(WriteLock);
    if (const int32 Error = MakeDirectories(Directory, UserRoot.size()))
        return Error;
    // Other processes (a launcher, a second game instance) write the same files: the read, change and replace of
    // one key's file happen under the key directory's lock.
    FDirectoryLock Lock;
    if (const int32 Error = Lock.Acquire(Directory))
        return Error;
    if (const int32 Error = MoveLegacyValues(Directory))
        return Error;
    const FNativeString Path = Directory + ValuesFile;
    FNativeString Existing;
    // A file that cannot be read is never replaced: its other values would be lost.
    const int32 ReadError = ReadWholeFile(Path, Existing);
    if (ReadError != 0 && ReadError != ENOENT)
        return ReadError;
    FNativeString Text;
    if (const int32 Error = ReplaceValueInText(Existing, Name, Type, Data, Size, Text))
        return Error;
    return ReplaceFile(Directory, Path, Text);
}
