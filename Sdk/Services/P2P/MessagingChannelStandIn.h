/// \file The least of the product-user messaging channel that the P2P component needs until the channel lands:
/// per-user handlers of message-type patterns, their removal and the channel's readiness.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
// A received message: its type ("com.vaverazid.p2p.offer") and its body text.
using FMessagingHandler = TCallable<void(const FWideString& MessageType, const FWideString& Body)>;

// Handlers are kept per product user with the pattern they were added for; a pattern ending in ".*" takes every
// type that starts with what comes before the "*" (ASCII case ignored). Handles are never 0. Game thread only.
class FStompMessaging
{
public:
    uint64 AddMessageHandler(FProductUserId User, const FWideString& Pattern, FMessagingHandler&& Handler);
    // False when the handle is not the user's.
    bool RemoveMessageHandler(FProductUserId User, uint64 Handle);
    // Whether the user's channel can send now: the stand-in has no connection, so never.
    bool IsReady(FProductUserId User) const;

    // Tests: the user's handler count and patterns, and a message handed to the user's matching handlers.
    int32 NumHandlersForTesting(FProductUserId User) const;
    TArray<FWideString> PatternsForTesting(FProductUserId User) const;
    int32 DeliverForTesting(FProductUserId User, const FWideString& MessageType, const FWideString& Body);

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Handle = 0;
        TAV_ProductUserId User = nullptr;
        FWideString Pattern;
        FMessagingHandler Handler;
    };
    TArray<FEntry> Entries;
    uint64 NextHandle = 1;
};
} // namespace Vell::Tarnwick
