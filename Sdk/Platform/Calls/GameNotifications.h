/// \file The AddNotify step of the components that keep the game's handlers in sorted lists, and the text a firing
/// hands the game. Game thread.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/StringConversion.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"

// Only version 1 is taken; a refusal logs, counts as invalid usage and registers nothing. Otherwise the new handler's
// id: it hands the game its own ClientData in the info record.
template <typename InfoType, typename MetricsType, typename CallbackType>
uint64 AddGameNotify(TSortedMap<uint64, TCallable<void(InfoType)>>& List, const TUsageCall<MetricsType>& Call,
                     FLogChannel& Category, int32 ApiVersion, void* ClientData, CallbackType Callback)
{
    if (!Call.CheckVersion(ApiVersion, 1, 1, Category))
        return 0;
    const uint64 Id = DrawNotificationId();
    List.Add(Id, TCallable<void(InfoType)>(
                     [ClientData, Callback](InfoType Info)
                     {
                         Info.ClientData = ClientData;
                         Callback(&Info);
                     }));
    return Id;
}

// A text for the length of one firing: an empty one is "", never null.
class FFiredText
{
public:
    explicit FFiredText(const FWideString& Text) : Buffer(*Text, Text.Len(), 1) {}
    const char* Get() const { return Buffer.GetData() ? Buffer.GetData() : ""; }

private:
    TWideToUtf8Buffer Buffer;
};
