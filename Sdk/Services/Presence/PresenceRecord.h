/// \file FPresenceRecord, the presence of one user as sent and received, and the presence status names.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/Presence/PlatformPresenceDocument.h"
#include "tav_presence.h"

class FVaveRazidPlatform;
struct FPresenceModel;

namespace Vell::Tarnwick
{
// Data records: keys compare without regard to ASCII case.
using FPresenceDataRecords = THashMap<FWideString, FWideString>;

inline constexpr int32 PresenceMaxDataRecords = TAV_PRESENCE_DATA_MAX_KEYS;

struct FPresenceRecord
{
    TAV_BITWISE_RELOCATABLE;
    TAV_Presence_EStatus Status = TAV_PS_Offline;
    FWideString RichText;
    FPresenceDataRecords Records;
    FWideString ProductId;
    FWideString ProductName;
    FWideString ProductVersion;
    FWideString Platform;
    FWideString IntegratedPlatform;
    uint32 OnlinePlatformType = 0;
    FPlatformPresenceDocument Session;
    FPlatformPresenceDocument Lobby;
};

// What a received presence is compared with: the local product and deployment.
struct FPresenceLocalProduct
{
    FWideString ProductId;
    FWideString DeploymentId;
    FWideString ProductName;
};
FPresenceLocalProduct GetPresenceLocalProduct(const FVaveRazidPlatform& Platform);

// The record of a presence received from the service: the namespace entry of this product (else of this
// deployment, else the first), its status, and the reserved records moved into their fields. Unreadable reserved
// records are logged and left at their defaults; the rest is kept.
FPresenceRecord ConvertPresence(const FPresenceLocalProduct& Local, const FPresenceModel& Model);

// Every text compares without regard to ASCII case; data records by key lookup; game infos member by member.
bool PresenceRecordsEqual(const FPresenceRecord& A, const FPresenceRecord& B);

// "Online" ... "DoNotDisturb"; the empty text for any other value.
const char16_t* PresenceStatusName(TAV_Presence_EStatus Status);
// The service's name of a status that is sent ("online", "away", "xa", "dnd"); null for Offline and others.
const char16_t* PresenceStatusWireName(TAV_Presence_EStatus Status);
// The status of a wire name (exact letters); unset for unknown names.
bool PresenceStatusFromWireName(const FWideString& Name, TAV_Presence_EStatus& OutStatus);
} // namespace Vell::Tarnwick
