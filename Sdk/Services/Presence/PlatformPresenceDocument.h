/// \file FPlatformPresenceDocument, the join information of a session or a lobby as it travels in the presence
/// records "TAV_Session" and "TAV_Lobby", with its JSON reader and writer.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"

namespace Vell::Tarnwick
{
// 0 "NoGame", 1 "Joinable", 2 "JoinDisabled", 3 "GameIsFull".
using EPlatformPresenceJoinable = int32;

inline constexpr int32 PlatformPresenceDocumentVersion = 3;

struct FPlatformPresenceDocument
{
    TAV_BITWISE_RELOCATABLE;
    int32 Version = PlatformPresenceDocumentVersion;
    TOptionalValue<FWideString> Id;
    TOptionalValue<EPlatformPresenceJoinable> Joinable;
    TOptionalValue<bool> AreInvitesAllowed;
};

// Versions equal, each optional member absent in both or equal in both (ids without regard to ASCII case).
bool PlatformPresenceDocumentsEqual(const FPlatformPresenceDocument& A, const FPlatformPresenceDocument& B);

// The state's JSON name; "" for a value outside 0 to 3.
const char16_t* PlatformPresenceJoinableName(EPlatformPresenceJoinable Value);
// The state of a name, ASCII case ignored; false for any other text.
bool ReadPlatformPresenceJoinable(const FWideString& Name, EPlatformPresenceJoinable& Out);
void WritePlatformPresenceJoinable(FJsonTextWriter& Writer, const TOptionalValue<EPlatformPresenceJoinable>& Value);

// Always "version" 3 first, then the members that are set.
void WritePlatformPresenceDocument(FJsonTextWriter& Writer, const FWideString* Key,
                                   const FPlatformPresenceDocument& Document);
FWideString PlatformPresenceDocumentText(const FPlatformPresenceDocument& Document);
// False at the first member that fails; Document is then partly filled.
bool ReadPlatformPresenceDocument(const FJsonVariant& Value, FPlatformPresenceDocument& Document);
} // namespace Vell::Tarnwick
