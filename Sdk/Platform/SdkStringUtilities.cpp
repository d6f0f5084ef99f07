/// \file UTF-8 copies for the game, the out-string contract, the continuance-token export and process-scoped ids.
#include "Sdk/Platform/SdkStringUtilities.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/Guid.h"
#include "Core/Memory/SdkAllocator.h"

#include "tav_common.h"

#include <cstring>

char* WideStringToNewUtf8(const FWideString& Text)
{
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    const size_t Length = Utf8.GetData() != nullptr ? static_cast<size_t>(Utf8.GetLength()) : 0;
    char* Copy = static_cast<char*>(GetSdkAllocator().Allocate(Length + 1, 0));
    if (Copy == nullptr)
        SdkOutOfMemory(Length + 1);
    if (Length > 0)
        std::memcpy(Copy, Utf8.GetData(), Length);
    Copy[Length] = 0;
    return Copy;
}

void MakeCharArrayFromCString(TArray<char>& Out, const char* Text)
{
    Out.Empty();
    if (Text == nullptr)
        return;
    Out.Append(Text, static_cast<int32>(std::strlen(Text)) + 1);
}

TAV_EResult CopyUtf8ToOutBuffer(const FWideString& Text, char* OutBuffer, int32* InOutLength, int32 WarnLength)
{
    if (InOutLength == nullptr)
        return TAV_InvalidParameters;
    const TWideToUtf8Buffer Utf8(*Text, Text.Len(), 0);
    const int32 Length = Utf8.GetData() != nullptr ? Utf8.GetLength() : 0;
    if (WarnLength < Length)
        TAV_LOG(LogTAV, Warning, u"In memory string (<Redacted>) length %d > %d", Length, WarnLength);
    if (OutBuffer != nullptr && Length < *InOutLength)
    {
        if (Length > 0)
            std::memcpy(OutBuffer, Utf8.GetData(), static_cast<size_t>(Length));
        OutBuffer[Length] = 0;
        *InOutLength = Length + 1;
        return TAV_Success;
    }
    *InOutLength = Length + 1;
    return TAV_LimitExceeded;
}

TAV_API TAV_EResult TAV_ContinuanceToken_ToString(TAV_ContinuanceToken ContinuanceToken, char* OutBuffer,
                                                  int32_t* InOutBufferLength)
{
    if (ContinuanceToken == nullptr)
        return TAV_InvalidParameters;
    // The handle is the address of its record, whose first member is the token text.
    const FWideString& Token = *reinterpret_cast<const FWideString*>(ContinuanceToken);
    return CopyUtf8ToOutBuffer(Token, OutBuffer, InOutBufferLength, 8192);
}

void MakeProcessScopedUniqueId(FWideString& Out)
{
    static const FWideString ProcessPart = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
    const FWideString FreshPart = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
    Out = FWideString::Sprintf(u"TAV-%s-%s", *ProcessPart, *FreshPart);
}
