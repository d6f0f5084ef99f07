/// \file What crosses the boundary to the Steam runtime library: the eight flat exports, the interfaces as tables
/// of plain functions indexed by their fixed slots (the object first, Steam ids by value), the callback object the
/// runtime calls into, and the callback payloads. No compiler vtable crosses it. Shared with the test runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SteamAbi
{
// Interface version strings; a runtime answers null for any other.
inline constexpr const char* UserVersion = "SteamUser020";
inline constexpr const char* FriendsVersion = "SteamFriends017";
inline constexpr const char* AppsVersion = "STEAMAPPS_INTERFACE_VERSION008";
inline constexpr const char* UtilsVersion = "SteamUtils009";

// Every interface object begins with its table; unused slots may be null.
struct FInterface
{
    void* const* Table;
};

// ISteamClient
inline constexpr int ClientSlotGetUser = 5;
inline constexpr int ClientSlotGetFriends = 8;
inline constexpr int ClientSlotGetUtils = 9;
inline constexpr int ClientSlotGetApps = 15;
inline constexpr int ClientSlotCount = 16;
using FClientGetUserScoped = FInterface* (*)(FInterface* Self, int32_t User, int32_t Pipe, const char* Version);
using FClientGetPipeScoped = FInterface* (*)(FInterface* Self, int32_t Pipe, const char* Version);

// ISteamUser
inline constexpr int UserSlotLoggedOn = 1;
inline constexpr int UserSlotGetSteamId = 2;
inline constexpr int UserSlotCount = 3;
using FUserLoggedOn = bool (*)(FInterface* Self);
using FUserGetSteamId = uint64_t (*)(FInterface* Self);

// ISteamFriends
inline constexpr int FriendsSlotGetFriendCount = 3;
inline constexpr int FriendsSlotGetFriendByIndex = 4;
inline constexpr int FriendsSlotGetFriendRelationship = 5;
inline constexpr int FriendsSlotGetFriendPersonaState = 6;
inline constexpr int FriendsSlotGetFriendPersonaName = 7;
inline constexpr int FriendsSlotHasFriend = 17;
inline constexpr int FriendsSlotActivateGameOverlayToUser = 29;
inline constexpr int FriendsSlotSetRichPresence = 43;
inline constexpr int FriendsSlotGetFriendRichPresence = 45;
inline constexpr int FriendsSlotInviteUserToGame = 49;
inline constexpr int FriendsSlotCount = 50;
using FFriendsGetFriendCount = int32_t (*)(FInterface* Self, int32_t Flags);
using FFriendsGetFriendByIndex = uint64_t (*)(FInterface* Self, int32_t Index, int32_t Flags);
using FFriendsGetFriendRelationship = int32_t (*)(FInterface* Self, uint64_t SteamId);
using FFriendsGetFriendPersonaState = int32_t (*)(FInterface* Self, uint64_t SteamId);
using FFriendsGetFriendPersonaName = const char* (*)(FInterface* Self, uint64_t SteamId);
using FFriendsHasFriend = bool (*)(FInterface* Self, uint64_t SteamId, int32_t Flags);
using FFriendsActivateGameOverlayToUser = void (*)(FInterface* Self, const char* Dialog, uint64_t SteamId);
using FFriendsSetRichPresence = bool (*)(FInterface* Self, const char* Key, const char* Value);
using FFriendsGetFriendRichPresence = const char* (*)(FInterface* Self, uint64_t SteamId, const char* Key);
using FFriendsInviteUserToGame = bool (*)(FInterface* Self, uint64_t SteamId, const char* ConnectText);

// ISteamApps
inline constexpr int AppsSlotGetLaunchCommandLine = 26;
inline constexpr int AppsSlotCount = 27;
using FAppsGetLaunchCommandLine = int32_t (*)(FInterface* Self, char* Buffer, int32_t Size);

// ISteamUtils
inline constexpr int UtilsSlotInitFilterText = 31;
inline constexpr int UtilsSlotFilterText = 32;
inline constexpr int UtilsSlotCount = 33;
using FUtilsInitFilterText = bool (*)(FInterface* Self);
using FUtilsFilterText = int32_t (*)(FInterface* Self, char* Out, int32_t OutSize, const char* In, bool bLegalOnly);

// Slot Fn of an interface, typed.
template <typename Fn> Fn Slot(FInterface* Object, int Index)
{
    return reinterpret_cast<Fn>(Object->Table[Index]);
}

struct FCallbackObject;

// The runtime calls Run (payload) for a delivered callback; the first entry only forwards to it.
struct FCallbackOps
{
    void (*RunWithCall)(FCallbackObject* Self, void* Payload, bool bIOFailure, uint64_t Call);
    void (*Run)(FCallbackObject* Self, void* Payload);
    int32_t (*GetCallbackSizeBytes)(FCallbackObject* Self);
    void (*Destroy)(FCallbackObject* Self);
};

inline constexpr uint8_t CallbackFlagRegistered = 0x1;

// Ops, flags and id are the runtime's view; the owner and handler are the library's.
struct FCallbackObject
{
    const FCallbackOps* Ops;
    uint8_t Flags;
    int32_t CallbackId;
    void* Owner;
    void (*Handler)(void* Owner, const void* Payload);
};

// Callback ids and their payload sizes.
inline constexpr int32_t CallbackServersConnected = 101;
inline constexpr int32_t CallbackServersDisconnected = 103;
inline constexpr int32_t CallbackPersonaStateChange = 304;
inline constexpr int32_t CallbackOverlayActivated = 331;
inline constexpr int32_t CallbackFriendRichPresenceUpdate = 336;
inline constexpr int32_t CallbackJoinRequested = 337;
inline constexpr int32_t JoinRequestedConnectBytes = 256;

inline int32_t PayloadSize(int32_t CallbackId)
{
    switch (CallbackId)
    {
    case CallbackServersConnected:
        return 1;
    case CallbackServersDisconnected:
        return 4;
    case CallbackPersonaStateChange:
        return 16;
    case CallbackOverlayActivated:
        return 1;
    case CallbackFriendRichPresenceUpdate:
        return 12;
    case CallbackJoinRequested:
        return 8 + JoinRequestedConnectBytes;
    default:
        return 0;
    }
}

// The flat exports.
using FSteamClient = FInterface* (*)();
using FInit = bool (*)();
using FShutdown = void (*)();
using FGetPipe = int32_t (*)();
using FGetUser = int32_t (*)();
using FRunCallbacks = void (*)();
using FRegisterCallback = void (*)(FCallbackObject* Object, int32_t CallbackId);
using FUnregisterCallback = void (*)(FCallbackObject* Object);
} // namespace SteamAbi
