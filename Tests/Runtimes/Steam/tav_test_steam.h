/// \file The test Steam runtime's control API (C, reached through dlsym on the runtime's handle). The runtime
/// answers the eight flat exports and the four interfaces of the library's Steam binding from a script the test
/// sets here, and keeps a log of what the library called. Game thread only, as the binding. A process that cannot
/// call it names a script file in TAV_TEST_STEAM_SCRIPT instead (TestSteamRuntime.cpp gives its lines).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Everything back to the start: init answers true, handles 1 and 1, no user, no friends, empty logs.
    void TavTestSteam_Reset(void);
    void TavTestSteam_SetInitResult(int32_t bResult);
    // 0 for either makes the binding's handle check fail; bClient 0 makes SteamClient answer null.
    void TavTestSteam_SetHandles(int32_t Pipe, int32_t User, int32_t bClient);
    // The version is refused (null interface) while bRefused is set.
    void TavTestSteam_SetInterfaceRefused(const char* Version, int32_t bRefused);
    void TavTestSteam_SetLoggedOn(int32_t bLoggedOn, uint64_t SteamId);
    // Adds or replaces an entry; flags of GetFriendCount and HasFriend select by relationship (0x4: 3 friend; 0x1:
    // 1 blocked; 0x200: 5 ignored; 0x400: 6 ignored friend).
    void TavTestSteam_SetFriend(uint64_t SteamId, int32_t Relationship, int32_t PersonaState, const char* Name);
    void TavTestSteam_RemoveFriend(uint64_t SteamId);
    void TavTestSteam_SetFriendRichPresence(uint64_t SteamId, const char* Key, const char* Value);
    void TavTestSteam_SetInviteResult(int32_t bResult);
    void TavTestSteam_SetLaunchCommandLine(const char* Text);
    // InitFilterText's answer (true after Reset).
    void TavTestSteam_SetFilterInitResult(int32_t bResult);
    // FilterText replaces every occurrence of Word by Replacement (in the order added) and cuts the result to the
    // caller's buffer; each call is logged "FilterText <input>" and counted as "filter".
    void TavTestSteam_AddFilterReplacement(const char* Word, const char* Replacement);
    // Queued; delivered to the objects registered for the id on the next SteamAPI_RunCallbacks.
    void TavTestSteam_QueueCallback(int32_t CallbackId, const void* Payload, int32_t Size);
    // Objects registered now (bit 0 set by this runtime).
    int32_t TavTestSteam_RegisteredCount(int32_t CallbackId);
    // Counters by name: "init", "shutdown", "run", "register", "unregister", "client", and "friends" (every call into
    // the friends interface).
    int32_t TavTestSteam_Count(const char* Name);
    // The call log, one line each ("SteamAPI_Init", "Unregister 331", "SetRichPresence status=null", ...), as
    // UTF-8 into Buffer (truncated, always terminated); answers the full length.
    int32_t TavTestSteam_GetLog(char* Buffer, int32_t Size);
    void TavTestSteam_ClearLog(void);

#ifdef __cplusplus
}
#endif
