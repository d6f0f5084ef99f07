/// \file UTF-8 copies for the game, the out-string contract, the continuance-token export and process-scoped ids.
#include "Sdk/Platform/SdkStringUtilities.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Text/Guid.h"

#include "tav_common.h"

#include <cstring>
#include <mutex>
#include <set>

namespace
{
using FHandleSet = std::set<const void*, std::less<const void*>, TSdkStlAllocator<const void*>>;
struct FLiveContinuanceTokens
{
    std::recursive_mutex Lock;
    FHandleSet Handles;
};
FLiveContinuanceTokens& LiveContinuanceTokens()
{
    // Empty again once every Auth component is gone, so nothing is left for exit.
    static TNeverDestroyed<FLiveContinuanceTokens> Live;
    return Live.Get();
}
} // namespace

void RegisterContinuanceToken(const FWideString* Handle)
{
    FLiveContinuanceTokens& Live = LiveContinuanceTokens();
    const std::lock_guard<std::recursive_mutex> Guard(Live.Lock);
    Live.Handles.insert(Handle);
}

void UnregisterContinuanceToken(const FWideString* Handle)
{
    FLiveContinuanceTokens& Live = LiveContinuanceTokens();
    const std::lock_guard<std::recursive_mutex> Guard(Live.Lock);
    Live.Handles.erase(Handle);
}

bool CopyLiveContinuanceToken(const void* Handle, FWideString& Out)
{
    FLiveContinuanceTokens& Live = LiveContinuanceTokens();
    const std::lock_guard<std::recursive_mutex> Guard(Live.Lock);
    if (Live.Handles.find(Handle) == Live.Handles.end())
        return false;
    Out = *static_cast<const FWideString*>(Handle);
    return true;
}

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

namespace TavHandWritten
{
TAV_EResult TAV_ContinuanceToken_ToString(TAV_ContinuanceToken ContinuanceToken, char* OutBuffer,
                                          int32_t* InOutBufferLength)
{
    // Only a handle a login issued and LinkAccount has not used up is read.
    FWideString Token;
    if (ContinuanceToken == nullptr || !CopyLiveContinuanceToken(ContinuanceToken, Token))
        return TAV_InvalidParameters;
    return CopyUtf8ToOutBuffer(Token, OutBuffer, InOutBufferLength, 8192);
}
} // namespace TavHandWritten

void MakeProcessScopedUniqueId(FWideString& Out)
{
    // Kept in plain storage: no static destructor takes it away before the requests of a shutdown at process exit.
    static char16_t ProcessPart[32] = {};
    static std::once_flag Made;
    std::call_once(Made,
                   []
                   {
                       const FWideString Text = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
                       const int32 Length = Text.Len() < 31 ? Text.Len() : 31;
                       std::memcpy(ProcessPart, *Text, sizeof(char16_t) * size_t(Length));
                   });
    const FWideString FreshPart = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
    Out = FWideString::Sprintf(u"TAV-%s-%s", ProcessPart, *FreshPart);
}
