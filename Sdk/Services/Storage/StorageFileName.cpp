/// \file The storage file-name scan and its three message sets.
#include "Sdk/Services/Storage/StorageFileName.h"

#include "Core/Base/CoreTypes.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

#include <type_traits>

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 MaxNameBytes = 64;

enum class ENameCheck
{
    Valid,
    EmptyOrInvalid,
    TooLong,
    InvalidByte,
};

struct FNameScan
{
    ENameCheck Check = ENameCheck::Valid;
    uint16 Unit = 0;
    int32 Index = 0;
};

bool IsAcceptedUnit(uint32 Byte, bool bAllowAsterisk)
{
    if ((Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9'))
        return true;
    switch (Byte)
    {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '.':
    case '/':
    case '_':
        return true;
    case '*':
        return bAllowAsterisk;
    default:
        return false;
    }
}

// Whether some segment between slashes is exactly "." or "..".
template <typename CharType> bool HasDotSegment(const CharType* Name)
{
    const CharType* Segment = Name;
    for (const CharType* At = Name;; ++At)
    {
        if (*At == '/' || *At == '\0')
        {
            const long Length = At - Segment;
            if ((Length == 1 && Segment[0] == '.') || (Length == 2 && Segment[0] == '.' && Segment[1] == '.'))
                return true;
            if (*At == '\0')
                return false;
            Segment = At + 1;
        }
    }
}

// Bytes of the game's UTF-8 text, or UTF-16 units of a name found on disk: one rule for both.
template <typename CharType> FNameScan Scan(const CharType* Name, bool bAllowAsterisk, bool bAsPath)
{
    FNameScan Result;
    if (!Name || Name[0] == '\0' || Name[0] == '/')
    {
        Result.Check = ENameCheck::EmptyOrInvalid;
        return Result;
    }
    for (int32 Index = 0;;)
    {
        if (Index == MaxNameBytes)
        {
            Result.Check = ENameCheck::TooLong;
            return Result;
        }
        const uint32 Unit = uint32(std::make_unsigned_t<CharType>(Name[Index]));
        if (!IsAcceptedUnit(Unit, bAllowAsterisk))
        {
            Result.Check = ENameCheck::InvalidByte;
            // A byte as a signed value widened to 16 bits, as the message has always shown it.
            Result.Unit = sizeof(CharType) == 1 ? uint16(int16(static_cast<signed char>(Unit))) : uint16(Unit);
            Result.Index = Index;
            return Result;
        }
        ++Index;
        if (Name[Index] == '\0')
        {
            if (bAsPath && Name[Index - 1] == '/')
                Result.Check = ENameCheck::EmptyOrInvalid;
            break;
        }
    }
    if (bAsPath && HasDotSegment(Name))
        Result.Check = ENameCheck::EmptyOrInvalid;
    return Result;
}

template <typename CategoryType> void LogInvalidByte(const CategoryType& Category, const FNameScan& Result)
{
    TAV_LOG(Category, Error, u"File name or tag name contains invalid code point '0x%02X' at index '%d'.",
            unsigned(Result.Unit), Result.Index);
}
} // namespace

TAV_EResult ValidatePlayerDataStorageFileName(const char* Name)
{
    const FNameScan Result = Scan(Name, false, true);
    switch (Result.Check)
    {
    case ENameCheck::Valid:
        return TAV_Success;
    case ENameCheck::EmptyOrInvalid:
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"File name or tag name is empty or invalid.");
        return TAV_PlayerDataStorage_FilenameInvalid;
    case ENameCheck::TooLong:
        TAV_LOG(LogTAVPlayerDataStorage, Error, u"File name or tag name is too long (exceeds %d).", MaxNameBytes);
        return TAV_PlayerDataStorage_FilenameLengthInvalid;
    case ENameCheck::InvalidByte:
        LogInvalidByte(LogTAVPlayerDataStorage, Result);
        return TAV_PlayerDataStorage_FilenameInvalidChars;
    }
    return TAV_PlayerDataStorage_FilenameInvalid;
}

bool IsValidStorageFileName(const FWideString& Name)
{
    return Scan(*Name, false, true).Check == ENameCheck::Valid;
}

FWideString StorageFileNameOnDisk(const FWideString& Name)
{
    FWideString Path;
    for (int32 Index = 0; Index < Name.Len(); ++Index)
    {
        Path.AppendChar(Name[Index]);
        if (Name[Index] == u'/' && Index + 1 < Name.Len() && Name[Index + 1] == u'/')
            Path.AppendChar(u'%');
    }
    return Path;
}

TAV_EResult ValidateTitleStorageFileName(const char* Name)
{
    const FNameScan Result = Scan(Name, false, true);
    switch (Result.Check)
    {
    case ENameCheck::Valid:
        return TAV_Success;
    case ENameCheck::EmptyOrInvalid:
        TAV_LOG(LogTAVTitleStorage, Error, u"File name is empty or invalid.");
        break;
    case ENameCheck::TooLong:
        TAV_LOG(LogTAVTitleStorage, Error, u"File name is too long (exceeds %d).", MaxNameBytes);
        break;
    case ENameCheck::InvalidByte:
        LogInvalidByte(LogTAVTitleStorage, Result);
        break;
    }
    return TAV_InvalidParameters;
}

bool ValidateTitleStorageTagName(const char* Tag)
{
    switch (Scan(Tag, true, false).Check)
    {
    case ENameCheck::Valid:
        return true;
    case ENameCheck::EmptyOrInvalid:
        TAV_LOG(LogTAVTitleStorage, Error, u"Title Storage: tag name is invalid.");
        break;
    case ENameCheck::TooLong:
        TAV_LOG(LogTAVTitleStorage, Error, u"Title Storage: tag name is too long.");
        break;
    case ENameCheck::InvalidByte:
        TAV_LOG(LogTAVTitleStorage, Error, u"Title Storage: tag name contains invalid characters.");
        break;
    }
    return false;
}
} // namespace Vell::Tarnwick
