/// \file What both push components share: the message-type pattern rule, the per-pattern handler table with its
/// dispatch on copies, and the address rule of their WebSockets.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// True when Type equals Pattern ignoring ASCII case (two empty texts are equal), or matches it as a wildcard
// pattern ("*" any run, "?" one character or none, ASCII case ignored).
bool MatchesMessageTypePattern(const FWideString& Type, const FWideString& Pattern);

// Whether Text begins with Prefix, ASCII case ignored.
bool HasCaselessPrefix(const FWideString& Text, const char16_t* Prefix);

// A "wss://" address, or a "ws://" one to a loopback host: a bearer token goes over plain text only to this machine.
// Other schemes answer false.
bool IsSecureOrLoopbackSocketUrl(const FWideString& Url);

// Handlers of one owner by message-type pattern (caseless keys); each pattern's entries sorted by handle. Game
// thread only.
template <typename MessageType> class THandlerTable
{
public:
    TAV_BITWISE_RELOCATABLE;
    using FHandler = TSingleDelegate<void(const MessageType&)>;
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Handle = 0;
        FHandler Handler;
    };
    using FEntries = TArray<FEntry>;

    bool IsEmpty() const { return Patterns.Num() == 0; }
    int32 NumHandlers() const
    {
        int32 Count = 0;
        for (const auto& Pair : Patterns)
            Count += Pair.Value.Num();
        return Count;
    }

    // Files the handler under Pattern with a new library-wide notification id.
    uint64 Add(const FWideString& Pattern, const FHandler& Handler)
    {
        const uint64 Handle = DrawNotificationId();
        FEntries& Entries = Patterns.FindOrInsert(Pattern);
        int32 At = Entries.Num();
        while (At > 0 && Entries[At - 1].Handle > Handle)
            --At;
        Entries.Insert(FEntry{Handle, Handler}, At);
        return Handle;
    }

    // Removes the handle's entry (and its pattern once empty); false when no pattern holds it.
    bool Remove(uint64 Handle)
    {
        for (auto& Pair : Patterns)
        {
            FEntries& Entries = Pair.Value;
            int32 Low = 0;
            int32 High = Entries.Num();
            while (Low < High)
            {
                const int32 Middle = Low + (High - Low) / 2;
                if (Entries[Middle].Handle < Handle)
                    Low = Middle + 1;
                else
                    High = Middle;
            }
            if (Low < Entries.Num() && Entries[Low].Handle == Handle)
            {
                Entries.RemoveAt(Low);
                if (Entries.IsEmpty())
                {
                    const FWideString Key = Pair.Key;
                    Patterns.Remove(Key);
                }
                return true;
            }
        }
        return false;
    }

    // Calls every handler whose pattern matches Type, pattern after pattern in storage order, each pattern's in
    // handle order. Works on copies, so handlers may change any table while it runs.
    void Dispatch(const FWideString& Type, const MessageType& Message) const
    {
        const THashMap<FWideString, FEntries> Copy(Patterns);
        for (const auto& Pair : Copy)
        {
            if (!MatchesMessageTypePattern(Type, Pair.Key))
                continue;
            const FEntries Entries(Pair.Value);
            for (const FEntry& Entry : Entries)
                Entry.Handler.InvokeIfAlive(Message);
        }
    }

private:
    THashMap<FWideString, FEntries> Patterns;
};
} // namespace Vell::Tarnwick
