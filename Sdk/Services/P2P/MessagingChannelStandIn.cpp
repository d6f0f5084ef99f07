/// \file The messaging channel stand-in's handler table.
#include "Sdk/Services/P2P/MessagingChannelStandIn.h"

namespace Vell::Tarnwick
{
namespace
{
bool PatternMatches(const FWideString& Pattern, const FWideString& Type)
{
    const int32 Length = Pattern.Len();
    if (Length >= 2 && Pattern[Length - 1] == u'*' && Pattern[Length - 2] == u'.')
    {
        const FWideString Prefix(Length - 1, *Pattern);
        return Type.Len() >= Prefix.Len() && FWideString(Prefix.Len(), *Type).EqualsIgnoreCase(Prefix);
    }
    return Type.EqualsIgnoreCase(Pattern);
}
} // namespace

uint64 FStompMessaging::AddMessageHandler(FProductUserId User, const FWideString& Pattern,
                                          FMessagingHandler&& Handler)
{
    FEntry Entry;
    Entry.Handle = NextHandle++;
    Entry.User = User.Handle;
    Entry.Pattern = Pattern;
    Entry.Handler = std::move(Handler);
    const uint64 Handle = Entry.Handle;
    Entries.Add(std::move(Entry));
    return Handle;
}

bool FStompMessaging::RemoveMessageHandler(FProductUserId User, uint64 Handle)
{
    for (int32 Index = 0; Index < Entries.Num(); ++Index)
    {
        if (Entries[Index].Handle == Handle && Entries[Index].User == User.Handle)
        {
            Entries.RemoveAt(Index);
            return true;
        }
    }
    return false;
}

bool FStompMessaging::IsReady(FProductUserId) const { return false; }

int32 FStompMessaging::NumHandlersForTesting(FProductUserId User) const
{
    int32 Count = 0;
    for (const FEntry& Entry : Entries)
    {
        Count += Entry.User == User.Handle ? 1 : 0;
    }
    return Count;
}

TArray<FWideString> FStompMessaging::PatternsForTesting(FProductUserId User) const
{
    TArray<FWideString> Patterns;
    for (const FEntry& Entry : Entries)
    {
        if (Entry.User == User.Handle)
        {
            Patterns.Add(Entry.Pattern);
        }
    }
    return Patterns;
}

int32 FStompMessaging::DeliverForTesting(FProductUserId User, const FWideString& MessageType, const FWideString& Body)
{
    // A copy: a handler may add or remove handlers.
    TArray<uint64> Matching;
    for (const FEntry& Entry : Entries)
    {
        if (Entry.User == User.Handle && PatternMatches(Entry.Pattern, MessageType))
        {
            Matching.Add(Entry.Handle);
        }
    }
    int32 Delivered = 0;
    for (uint64 Handle : Matching)
    {
        for (FEntry& Entry : Entries)
        {
            if (Entry.Handle == Handle && Entry.Handler)
            {
                FMessagingHandler Handler = Entry.Handler;
                Handler(MessageType, Body);
                ++Delivered;
                break;
            }
        }
    }
    return Delivered;
}
} // namespace Vell::Tarnwick
