/// \file The records of the UI event registry: a UI event's secondary key, its record and what a find gives, and the
/// presence events' key texts.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"

namespace Vell::Tarnwick
{
// A UI event's secondary key: kind 0 payload, 1 session presence, 2 lobby presence, 3 custom. Texts compare
// ignoring ASCII case.
struct FUiEventKey
{
    TAV_BITWISE_RELOCATABLE;
    int32 Kind = 0;
    FWideString Text;
};

struct FUiEventRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Payload;
    TOptionalValue<FUiEventKey> SecondaryKey;
};

// What a find gives: a copy of the payload and the id.
struct FUiEventFound
{
    FWideString Payload;
    uint64 Id = 0;
};

// EPresenceUiEventType: 0 JoinPresenceSession, 1 LeavePresenceSession, 2 JoinPresenceLobby, 3 LeavePresenceLobby.
constexpr int32 JoinPresenceSessionUiEvent = 0;
constexpr int32 LeavePresenceSessionUiEvent = 1;
constexpr int32 JoinPresenceLobbyUiEvent = 2;
constexpr int32 LeavePresenceLobbyUiEvent = 3;
FWideString PresenceUiEventTypeToText(int32 Type);
// The text, "_" and the type's text ("Unknown" for any other type).
FWideString MakePresenceUiEventKeyText(const FWideString& Text, int32 Type);
} // namespace Vell::Tarnwick

template <> struct THashKeyTraits<Vell::Tarnwick::FUiEventKey>
{
    static uint32 Hash(const Vell::Tarnwick::FUiEventKey& Key);
    static bool Equals(const Vell::Tarnwick::FUiEventKey& A, const Vell::Tarnwick::FUiEventKey& B);
};
