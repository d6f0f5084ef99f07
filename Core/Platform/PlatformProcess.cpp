/// \file URL launching rules, the dependency walk and the ELF import reader, shared by every platform.
#include "Core/Platform/PlatformProcess.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/FileService.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/LocalizedTextHook.h"

#include <cstring>

namespace
{
bool StartsWithNoCase(const char16_t* Text, const char16_t* Prefix)
{
    for (; *Prefix; ++Text, ++Prefix)
    {
        if (ToLowerAscii(*Text) != ToLowerAscii(*Prefix))
            return false;
    }
    return true;
}

// Hands a URL that begins with its scheme to the desktop opener as its one argument.
bool OpenWithDesktop(const char16_t* Url)
{
    // A URL never holds blanks or control characters; refusing them keeps the opener's own parsing out of play.
    for (const char16_t* Cursor = Url; *Cursor; ++Cursor)
    {
        if (*Cursor <= u' ' || *Cursor == 0x7F)
            return false;
    }
    TArray<FWideString> Arguments;
    Arguments.Add(FWideString(Url));
    return FPlatformProcess::CreateProc(FWideString(u"xdg-open"), Arguments).IsValid();
}

template <typename T> bool ReadAt(const uint8* Bytes, uint64 Size, uint64 Offset, T& Out)
{
    if (Offset > Size || sizeof(T) > Size - Offset)
        return false;
    std::memcpy(&Out, Bytes + Offset, sizeof(T));
    return true;
}
} // namespace

TSingleDelegate<bool(const char16_t*)>& FPlatformProcess::LaunchUrlFilter()
{
    static TNeverDestroyed<TSingleDelegate<bool(const char16_t*)>> Filter;
    return Filter.Get();
}

FWideString FPlatformProcess::UrlFailedText()
{
    return MakeCoreText(u"Failed launching URL", u"Core", u"UrlFailed");
}

bool FPlatformProcess::IsExiting()
{
    return !FGameCallGate::IsOpen();
}

FWideString FPlatformProcess::RedactUrl(const char16_t* Url)
{
    FWideString Scheme;
    if (!Url || !FTokenParse::ReadSchemeName(Url, Scheme) || Scheme.Len() < 2)
        return FWideString(u"<Redacted>");
    const char16_t* Cursor = Url + Scheme.Len() + 1;
    if (Cursor[0] != u'/' || Cursor[1] != u'/')
        return FWideString(u"<Redacted>");
    Cursor += 2;
    const char16_t* End = Cursor;
    while (*End && *End != u'/' && *End != u'?' && *End != u'#' && *End != u'\\')
        ++End;
    // Credentials in the authority are never logged.
    const char16_t* Host = Cursor;
    for (const char16_t* At = Cursor; At < End; ++At)
    {
        if (*At == u'@')
            Host = At + 1;
    }
    FWideString Result = Scheme;
    Result += u"://";
    Result.AppendRange(Host, static_cast<int32>(End - Host));
    return Result;
}

void FPlatformProcess::LaunchURL(const char16_t* Url, FWideString* OutError)
{
    if (!Url)
        Url = u"";
    TSingleDelegate<bool(const char16_t*)>& Filter = LaunchUrlFilter();
    if (Filter.IsBound() && Filter.IsAlive() && !Filter.Invoke(Url))
    {
        if (OutError)
            *OutError = u"LaunchURL cancelled by delegate";
        return;
    }
    if (OutError)
        OutError->Reset();

    FWideString Scheme;
    if (FTokenParse::ReadSchemeName(Url, Scheme) && Scheme.Len() >= 2 && !Scheme.EqualsIgnoreCase(u"http") &&
        !Scheme.EqualsIgnoreCase(u"https"))
    {
        ShellOpenURL(Url, OutError);
        return;
    }
    FWideString Text(Url);
    Text.TrimTrailingWhitespace();
    LaunchWithDefaultBrowser(*Text, OutError);
}

void FPlatformProcess::ShellOpenURL(const char16_t* Url, FWideString* OutError)
{
    // Besides web addresses only the store launcher's scheme is handed to the desktop: another scheme could start
    // any program registered for it.
    FWideString Scheme;
    FTokenParse::ReadSchemeName(Url ? Url : u"", Scheme);
    if (!Scheme.EqualsIgnoreCase(StoreLauncherScheme))
    {
        TAV_LOG(LogWindows, Log, u"LaunchURL: the scheme '%s' is not opened on this platform", *Scheme);
        if (OutError)
            *OutError = UrlFailedText();
        return;
    }
    TAV_LOG(LogWindows, Log, u"LaunchURL %s", *RedactUrl(Url));
    if (!OpenWithDesktop(Url) && OutError)
        *OutError = UrlFailedText();
}

void FPlatformProcess::LaunchWithDefaultBrowser(const char16_t* Url, FWideString* OutError)
{
    if (!Url)
        Url = u"";
    TAV_LOG(LogWindows, Log, u"LaunchURL %s", *RedactUrl(Url));
    if (!StartsWithNoCase(Url, u"http://") && !StartsWithNoCase(Url, u"https://"))
        return;
    const bool bOpened = OpenWithDesktop(Url);
    if (OutError)
    {
        if (bOpened)
            OutError->Reset();
        else
            *OutError = UrlFailedText();
    }
}

TArray<FWideString> FPlatformProcess::SplitArguments(const char16_t* Text)
{
    TArray<FWideString> Out;
    if (!Text)
        return Out;
    const char16_t* Cursor = Text;
    for (;;)
    {
        while (*Cursor == u' ' || *Cursor == u'\t')
            ++Cursor;
        if (!*Cursor)
            return Out;
        FWideString Argument;
        bool bQuoted = false;
        while (*Cursor && (bQuoted || (*Cursor != u' ' && *Cursor != u'\t')))
        {
            if (*Cursor == u'\\')
            {
                int32 Slashes = 0;
                while (*Cursor == u'\\')
                {
                    ++Slashes;
                    ++Cursor;
                }
                const bool bBeforeQuote = *Cursor == u'"';
                for (int32 Index = 0; Index < (bBeforeQuote ? Slashes / 2 : Slashes); ++Index)
                    Argument += u'\\';
                if (bBeforeQuote && Slashes % 2 == 1)
                {
                    Argument += u'"';
                    ++Cursor;
                }
                continue;
            }
            if (*Cursor == u'"')
            {
                if (bQuoted && Cursor[1] == u'"')
                {
                    Argument += u'"';
                    Cursor += 2;
                    continue;
                }
                bQuoted = !bQuoted;
                ++Cursor;
                continue;
            }
            Argument += *Cursor;
            ++Cursor;
        }
        Out.Add(std::move(Argument));
    }
}

bool FPlatformProcess::ResolveInSearchPaths(const FWideString& Name, const TArray<FWideString>& Directories,
                                            FWideString& OutPath)
{
    for (const FWideString& Directory : Directories)
    {
        FWideString Candidate = Directory;
        Candidate.AppendPath(*Name, Name.Len());
        if (FFileService::Get().FileExists(Candidate))
        {
            OutPath = FPathTool::ToFullPath(Candidate);
            return true;
        }
    }
    return false;
}

void FPlatformProcess::CollectMissingDependencies(const FWideString& File, const TArray<FWideString>& Directories,
                                                  TArray<FWideString>& OutList, TArray<FWideString>& Visited)
{
    TArray<FWideString> Imports;
    if (!FPortableExecutable::ReadImportNames(File, Imports))
        return;
    for (const FWideString& Import : Imports)
    {
        if (Import.IsEmpty() || Visited.ContainsIgnoreCase(Import))
            continue;
        Visited.Add(Import);
        FWideString Found;
        if (!IsLibraryLoaded(Import) && ResolveInSearchPaths(Import, Directories, Found))
        {
            CollectMissingDependencies(Found, Directories, OutList, Visited);
            OutList.Add(Found);
        }
    }
}

void FPlatformProcess::LogMissingImports(const FWideString& File, const TArray<FWideString>& Directories)
{
    TArray<FWideString> Imports;
    if (!FPortableExecutable::ReadImportNames(File, Imports))
        return;
    bool bAnyMissing = false;
    for (const FWideString& Import : Imports)
    {
        if (!IsLibraryLoaded(Import))
        {
            TAV_LOG(LogWindows, Log, u"  Missing import: %s", *Import);
            bAnyMissing = true;
        }
    }
    if (bAnyMissing)
    {
        for (const FWideString& Directory : Directories)
            TAV_LOG(LogWindows, Log, u"  Looked in: %s", *Directory);
    }
}

void* FPlatformProcess::LoadDll(const FWideString& FileName)
{
    // The directory stack and the extra search directories are never filled in this library.
    TArray<FWideString> Directories;
    Directories.Add(GetLibraryDirectory());
    return LoadLibraryWithSearchPaths(FileName, Directories);
}

bool FPortableExecutable::ReadImportNamesFromBytes(const uint8* Bytes, uint64 Size, TArray<FWideString>& OutNames)
{
    constexpr uint32 PtLoad = 1, PtDynamic = 2;
    constexpr int64 DtNull = 0, DtNeeded = 1, DtStrtab = 5, DtStrsz = 10;
    if (!Bytes || Size < 64 ||
        std::memcmp(Bytes,
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        Bytes[4] != 2 || Bytes[5] != 1)
        return false;
    uint64 PhOffset = 0;
    uint16 PhEntrySize = 0, PhCount = 0;
    ReadAt(Bytes, Size, 0x20, PhOffset);
    ReadAt(Bytes, Size, 0x36, PhEntrySize);
    ReadAt(Bytes, Size, 0x38, PhCount);
    if (PhEntrySize < 56)
        return false;

    struct FSegment
    {
        uint64 Offset, Address, FileSize;
    };
    TArray<FSegment> Loads;
    bool bHasDynamic = false;
    FSegment Dynamic{};
    for (uint32 Index = 0; Index < PhCount; ++Index)
    {
        const uint64 Header = PhOffset + static_cast<uint64>(Index) * PhEntrySize;
        uint32 Type = 0;
        FSegment Segment{};
        if (!ReadAt(Bytes, Size, Header, Type) || !ReadAt(Bytes, Size, Header + 8, Segment.Offset) ||
            !ReadAt(Bytes, Size, Header + 16, Segment.Address) || !ReadAt(Bytes, Size, Header + 32, Segment.FileSize))
            return false;
        if (Type == PtLoad)
        {
            Loads.Add(Segment);
        }
        else if (Type == PtDynamic && !bHasDynamic)
        {
            Dynamic = Segment;
            bHasDynamic = true;
        }
    }
    if (!bHasDynamic)
        return false;

    TArray<uint64> Needed;
    uint64 StringsAddress = 0, StringsSize = 0;
    bool bHasStrings = false;
    for (uint64 Entry = 0; Entry + 16 <= Dynamic.FileSize; Entry += 16)
    {
        int64 Tag = 0;
        uint64 Value = 0;
        if (!ReadAt(Bytes, Size, Dynamic.Offset + Entry, Tag) ||
            !ReadAt(Bytes, Size, Dynamic.Offset + Entry + 8, Value))
            break;
        if (Tag == DtNull)
            break;
        if (Tag == DtNeeded)
        {
            Needed.Add(Value);
        }
        else if (Tag == DtStrtab)
        {
            StringsAddress = Value;
            bHasStrings = true;
        }
        else if (Tag == DtStrsz)
        {
            StringsSize = Value;
        }
    }

    // The string table's address is a virtual one: the load segment that holds it gives its place in the file.
    uint64 StringsOffset = 0;
    bool bStringsFound = false;
    for (const FSegment& Load : Loads)
    {
        if (bHasStrings && StringsAddress >= Load.Address && StringsAddress - Load.Address < Load.FileSize)
        {
            StringsOffset = Load.Offset + (StringsAddress - Load.Address);
            bStringsFound = StringsOffset < Size;
            break;
        }
    }
    const uint64 StringsEnd =
        bStringsFound ? StringsOffset + (StringsSize < Size - StringsOffset ? StringsSize : Size - StringsOffset) : 0;
    for (uint64 NameOffset : Needed)
    {
        FWideString Name;
        if (bStringsFound && NameOffset < StringsEnd - StringsOffset)
        {
            const char* Start = reinterpret_cast<const char*>(Bytes + StringsOffset + NameOffset);
            const void* Nul = std::memchr(Start, 0, StringsEnd - StringsOffset - NameOffset);
            if (Nul)
                Name = WideFromUtf8(Start, static_cast<int32>(static_cast<const char*>(Nul) - Start));
        }
        OutNames.Add(std::move(Name));
    }
    return true;
}

void FPlatformClock::UpdateCpuUsage(double ProcessSeconds, double WallSeconds)
{
    const double ProcessDelta = ProcessSeconds - LastProcessSeconds;
    const double WallDelta = WallSeconds - LastWallSeconds;
    if (ProcessDelta > 0.0 && WallDelta > 0.0)
    {
        CpuUsagePercent = static_cast<float>(ProcessDelta / WallDelta * 100.0);
        LastProcessSeconds = ProcessSeconds;
        LastWallSeconds = WallSeconds;
    }
}
