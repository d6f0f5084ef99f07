/// \file The test protection runtime's control API (C, reached through dlsym or by linking the module). The runtime
/// answers the library's runtime entry point and table with its own code: its own responder channel, message
/// frames, client protocol, message protection and RS256 peer tokens, built only from the wire formats, so that the
/// library and this runtime check each other. Every function is safe from any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // The options records the runtime reads (the client passes the game's records unchanged).
    typedef struct TavTestProtection_ProtectOptions
    {
        int32_t ApiVersion; // 1
        uint32_t DataLengthBytes;
        const void* Data;
        uint32_t OutBufferSizeBytes;
    } TavTestProtection_ProtectOptions;

    typedef struct TavTestProtection_LengthOptions
    {
        int32_t ApiVersion; // 1
        uint32_t DataLengthBytes;
    } TavTestProtection_LengthOptions;

    // The callbacks of the session, for QueueCallback.
    enum
    {
        TavTestProtection_MessageToServer = 0,
        TavTestProtection_Backend = 1,
        TavTestProtection_PeerToken = 2,
    };

    // The runtime keeps one state per accepted connect since the last reset (up to 4: two players in one process
    // each get their own); a fifth connect is refused with 12000. The connect result and the empty entries below
    // apply to every connect; the other calls work on the selected state (Index in connect order, 0 after a reset;
    // -1: the latest accepted connect's).
    void TavTestProtection_Select(int32_t Index);
    // Forgets every state's session, channel, queues, scripts, keys and call log; the clocks return to 0.
    void TavTestProtection_Reset(void);
    // What the entry returns once its record checks out (default 0). A record that does not check out gives 10.
    void TavTestProtection_SetConnectResult(int32_t Result);
    // What table entry Index (2, 3, 5, 6, 7, 8 or 9) returns when it has nothing of its own to say (default 0).
    void TavTestProtection_SetEntryResult(int32_t Index, int32_t Result);
    // Leaves table entry Index (1 to 9) empty at the next connect (a runtime that offers less).
    void TavTestProtection_LeaveEntryEmpty(int32_t Index);
    // A violation for entry 4, answered in order: Mode 0 writes Type and Text (NUL-terminated) and returns 0, Mode 22
    // returns 22 (text too long), any other mode returns 18 (none pending). With none queued entry 4 returns 18.
    void TavTestProtection_QueueViolation(int32_t Mode, uint32_t Type, const char* Text);

    // The built-in 32-byte key (default: 32 zero bytes) and the starting counters of its and the session key's
    // messages.
    void TavTestProtection_SetBuiltinKey(const uint8_t* Key32);
    void TavTestProtection_SetCounters(uint32_t BuiltinCounter, uint32_t SessionCounter);
    // Installs the 16-byte session key value (the AES key is it written twice); the runtime sends with it from then on.
    void TavTestProtection_SetSessionKey(const uint8_t* Key16);

    // The RS256 signing key of peer tokens (PEM, private); 0 on success.
    int32_t TavTestProtection_SetSigningKeyPem(const char* Pem);
    // Queues a token with the header {"alg":"RS256","typ":"JWT"} and this payload, signed; 0 on success.
    int32_t TavTestProtection_QueuePeerToken(const char* PayloadJson);
    // Queues bytes for one callback of the session, delivered at the next pump.
    void TavTestProtection_QueueCallback(int32_t Callback, const uint8_t* Bytes, uint32_t Length);

    // The runtime's own clock in milliseconds (handshake repeated after 3,000 ms, data after 10,000 ms).
    void TavTestProtection_SetTimeMilliseconds(uint64_t Now);
    // The largest packet the runtime's channel writes (default 256, at least 25).
    void TavTestProtection_SetPacketLimit(int32_t Limit);
    // Sends a client message of Type with the next sequence number and the session token, Body after the 64-byte head.
    void TavTestProtection_SendClientMessage(uint32_t Type, const uint8_t* Body, uint32_t Length);
    // Sends Length bytes as one framed message, unchanged.
    void TavTestProtection_SendFramedMessage(const uint8_t* Payload, uint32_t Length);
    int32_t TavTestProtection_IsConnected(void);
    uint64_t TavTestProtection_GetChannelId(void);
    // The payloads of the frames the runtime received, in order: their count, and payload Index (its length; Buffer
    // filled when Capacity allows). -1 for an index out of range.
    int32_t TavTestProtection_GetReceivedCount(void);
    int32_t TavTestProtection_GetReceived(int32_t Index, uint8_t* Buffer, int32_t Capacity);
    // Packets the runtime's channel refused (bad CRC, bad frame and the like).
    int32_t TavTestProtection_GetRejectedCount(void);

    // One line per call ("Connect", "Pump", "BeginSession 1", ...): the text's length; Buffer filled (NUL-terminated)
    // when Capacity allows.
    int32_t TavTestProtection_GetCallLog(char* Buffer, int32_t Capacity);
    // Connect text Index (0..5) of the last accepted entry call.
    int32_t TavTestProtection_GetConnectText(int32_t Index, char* Buffer, int32_t Capacity);

#ifdef __cplusplus
}
#endif
