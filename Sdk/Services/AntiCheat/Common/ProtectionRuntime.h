/// \file The protection runtime's interface: its entry point, the function table it fills, and the records passed.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
// What every runtime callback receives; the bytes are the runtime's and valid only during the call.
struct FProtectionCallbackData
{
    void* ClientData;
    const uint8* MessageData;
    uint32 MessageLength;
};
using FProtectionCallback = void (*)(const FProtectionCallbackData* Data);

// The runtime's function table: 26 entries, zeroed before the entry fills it. Entry 1 returns nothing, the others a
// TAV_EResult; the options records are the game's own, passed unchanged.
struct FProtectionRuntimeTable
{
    static constexpr int32 EntryCount = 26;
    enum : int32
    {
        Pump = 1,
        BeginSession = 2,
        EndSession = 3,
        PollStatus = 4,
        AddExternalIntegrityCatalog = 5,
        ReceiveMessageFromServer = 6,
        GetProtectMessageOutputLength = 7,
        ProtectMessage = 8,
        UnprotectMessage = 9,
    };
    void* Entries[EntryCount];
};
static_assert(sizeof(FProtectionRuntimeTable) == 208);

struct FProtectionRuntimeConnectParams
{
    uint32 Version = 2;
    uint32 Revision = 2;
    uint64 TableSize = sizeof(FProtectionRuntimeTable);
    const void* CodeAddress = nullptr;
    // ProductId, SandboxId, ProductName, ProductVersion, DeploymentId, environment name (UTF-8).
    const char* const* Texts = nullptr;
};
static_assert(sizeof(FProtectionRuntimeConnectParams) == 32);

struct FProtectionSessionParams
{
    int32 Version = 2;
    FProtectionCallback MessageToServer = nullptr;
    void* Reserved[3] = {nullptr, nullptr, nullptr};
    void* ClientData = nullptr;
    const char* AccessToken = nullptr;
    uint32 AccessTokenLength = 0;
    uint32 Zero = 0;
    // Peer-to-peer mode only; null in client-server mode.
    FProtectionCallback Backend = nullptr;
    FProtectionCallback PeerToken = nullptr;
};
static_assert(sizeof(FProtectionSessionParams) == 80);

// The violation poll's options (version 1, a 512-byte buffer).
struct FProtectionPollStatusOptions
{
    int32 ApiVersion = 1;
    uint32 OutMessageLength = 512;
};

// {ApiVersion, DataLengthBytes, Data}: what the connection pump hands to ReceiveMessageFromServer.
struct FProtectionReceiveMessageOptions
{
    int32 ApiVersion = 1;
    uint32 DataLengthBytes = 0;
    const void* Data = nullptr;
};

using FProtectionRuntimeEntry = int32 (*)(const FProtectionRuntimeConnectParams* Params,
                                          FProtectionRuntimeTable* Table);

// The connection to the runtime: one per client component, used on the game thread. Calls of an entry the runtime
// left null answer TAV_AntiCheat_ClientProtectionNotAvailable instead of jumping to 0, with one Error per entry and
// connection (the pump and the status poll run every tick).
class FProtectionRuntime
{
public:
    // The six texts of the connect record, UTF-8, alive for the call.
    struct FTexts
    {
        const char* ProductId = "";
        const char* SandboxId = "";
        const char* ProductName = "";
        const char* ProductVersion = "";
        const char* DeploymentId = "";
        const char* EnvironmentName = "Prod";
    };

    // The runtime's entry: looked up until found, then kept for the process. Any thread.
    static FProtectionRuntimeEntry FindEntry();
#if TAV_TEST_SEAMS
    // Forgets a kept entry (tests that unload their runtime).
    static void ResetEntryForTesting();
#endif

    // Zeroes the table and calls the entry: 0 = connected. No entry: 12000 without a call.
    TAV_EResult Connect(const FTexts& Texts);
    bool IsConnected() const
    {
        return bConnected;
    }
    const FProtectionRuntimeTable& GetTable() const
    {
        return Table;
    }

    void Pump();
    TAV_EResult BeginSession(const void* Options, const FProtectionSessionParams* Params);
    TAV_EResult EndSession(const void* Options);
    TAV_EResult PollStatus(const FProtectionPollStatusOptions* Options, uint32* OutType, char* Buffer512);
    TAV_EResult AddExternalIntegrityCatalog(const void* Options);
    TAV_EResult ReceiveMessageFromServer(const void* Options);
    TAV_EResult GetProtectMessageOutputLength(const void* Options, uint32* OutLength);
    TAV_EResult ProtectMessage(const void* Options, void* OutBuffer, uint32* OutWritten);
    TAV_EResult UnprotectMessage(const void* Options, void* OutBuffer, uint32* OutWritten);

private:
    template <typename FunctionType> FunctionType EntryAt(int32 Index) const;

    FProtectionRuntimeTable Table = {};
    // One bit per entry already reported missing since the last Connect.
    mutable uint32 ReportedMissing = 0;
    bool bConnected = false;
};
} // namespace Vell::Tarnwick
