/// \file The test protection runtime: the entry point and function table a protection runtime offers, with its own
/// responder channel, message frames, client protocol, message protection and RS256 peer tokens. It uses no class of
/// the library; only the wire formats are shared.
#include "tav_test_protection.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define TAV_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
using FBytes = std::vector<uint8_t>;

struct FCallbackData
{
    void* ClientData;
    const uint8_t* Bytes;
    uint32_t Length;
};
using FCallback = void (*)(const FCallbackData*);

struct FConnectParams
{
    uint32_t Version;
    uint32_t Revision;
    uint64_t TableSize;
    const void* CodeAddress;
    const char* const* Texts;
};

struct FSessionParams
{
    int32_t Version;
    FCallback MessageToServer;
    void* Reserved[3];
    void* ClientData;
    const char* AccessToken;
    uint32_t AccessTokenLength;
    uint32_t Zero;
    FCallback Backend;
    FCallback PeerToken;
};

struct FReceiveOptions
{
    int32_t ApiVersion;
    uint32_t DataLengthBytes;
    const void* Data;
};

struct FPollOptions
{
    int32_t ApiVersion;
    uint32_t OutMessageLength;
};

template <typename T> T Get(const uint8_t* At)
{
    T Value;
    std::memcpy(&Value, At, sizeof Value);
    return Value;
}
template <typename T> void Put(uint8_t* At, T Value)
{
    std::memcpy(At, &Value, sizeof Value);
}

uint32_t Crc32C(const uint8_t* Bytes, size_t Length, uint32_t Crc = 0)
{
    for (size_t At = 0; At < Length; ++At)
    {
        Crc ^= Bytes[At];
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ ((Crc & 1) ? 0x82F63B78u : 0u);
    }
    return Crc;
}

constexpr uint16_t FlagFirst = 0x01, FlagLast = 0x02, FlagAck = 0x04, FlagRequest = 0x08, FlagReply = 0x10,
                   FlagConfirm = 0x20, FlagEstablished = 0x40, HandshakeBits = 0x78;
constexpr uint64_t HandshakeRepeatMs = 3000, RetransmitMs = 10000;
// No channel sends a packet this long (client connections cut at 512 bytes); a longer length is a caller's error.
constexpr uint32_t MaxReceivedPacket = 65536;

FBytes MakePacket(uint16_t Flags, uint64_t Id, uint64_t Sequence, const uint8_t* Payload = nullptr, size_t Length = 0)
{
    FBytes Packet(24 + Length);
    Put<uint16_t>(&Packet[0], 2);
    Put<uint16_t>(&Packet[2], Flags);
    Put<uint64_t>(&Packet[4], Id);
    Put<uint64_t>(&Packet[12], Sequence);
    if (Length)
        std::memcpy(&Packet[24], Payload, Length);
    Put<uint32_t>(&Packet[20], Crc32C(Packet.data(), Packet.size()));
    return Packet;
}

FBytes MakeFrame(const uint8_t* Payload, size_t Length)
{
    FBytes Frame(12 + Length);
    Put<uint32_t>(&Frame[0], uint32_t(Frame.size()));
    Put<uint32_t>(&Frame[4], 1);
    if (Length)
        std::memcpy(&Frame[12], Payload, Length);
    Put<uint32_t>(&Frame[8], Crc32C(Frame.data(), Frame.size()));
    return Frame;
}

std::string Base64Url(const uint8_t* Bytes, size_t Length)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string Out;
    for (size_t At = 0; At < Length; At += 3)
    {
        const uint32_t Block = (uint32_t(Bytes[At]) << 16) | (At + 1 < Length ? uint32_t(Bytes[At + 1]) << 8 : 0) |
                               (At + 2 < Length ? uint32_t(Bytes[At + 2]) : 0);
        Out += Alphabet[(Block >> 18) & 63];
        Out += Alphabet[(Block >> 12) & 63];
        if (At + 1 < Length)
            Out += Alphabet[(Block >> 6) & 63];
        if (At + 2 < Length)
            Out += Alphabet[Block & 63];
    }
    return Out;
}

// AES-256-GCM with a 12-byte nonce {counter, 0, low half of the direction}, no additional data, 16-byte tag.
bool Gcm(bool bEncrypt, const uint8_t* Key, uint32_t Counter, uint64_t Direction, const uint8_t* In, size_t Length,
         uint8_t* Out, uint8_t* Tag)
{
    uint8_t Iv[12] = {};
    Put<uint32_t>(Iv, Counter);
    Put<uint32_t>(Iv + 8, uint32_t(Direction));
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    if (!Context)
        return false;
    int Written = 0, Final = 0;
    std::vector<uint8_t> Temp(Length + 16);
    bool bOk = (bEncrypt ? EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key, Iv)
                         : EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key, Iv)) == 1;
    if (bOk && Length)
        bOk = (bEncrypt ? EVP_EncryptUpdate(Context, Temp.data(), &Written, In, int(Length))
                        : EVP_DecryptUpdate(Context, Temp.data(), &Written, In, int(Length))) == 1;
    if (bOk && !bEncrypt)
        bOk = EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, Tag) == 1;
    if (bOk)
        bOk = (bEncrypt ? EVP_EncryptFinal_ex(Context, Temp.data() + Written, &Final)
                        : EVP_DecryptFinal_ex(Context, Temp.data() + Written, &Final)) == 1;
    if (bOk && bEncrypt)
        bOk = EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Tag) == 1;
    EVP_CIPHER_CTX_free(Context);
    if (!bOk || size_t(Written + Final) != Length)
        return false;
    if (Length)
        std::memcpy(Out, Temp.data(), Length);
    return true;
}

struct FViolation
{
    int32_t Mode;
    uint32_t Type;
    std::string Text;
};

struct FQueuedCallback
{
    int32_t Callback;
    FBytes Bytes;
};

struct FSent
{
    FBytes Packet;
    uint64_t LastSend;
};

// Everything the runtime holds; one lock over it, released while callbacks run.
struct FRuntime
{
    std::recursive_mutex Mutex;
    int32_t EntryResults[10] = {};
    std::vector<std::string> ConnectTexts;
    std::string CallLog;
    std::deque<FViolation> Violations;
    std::deque<FQueuedCallback> Callbacks;
    bool bSession = false;
    FSessionParams Session = {};

    uint8_t BuiltinKey[32] = {};
    uint8_t SessionKey[32] = {};
    bool bSessionKey = false;
    uint32_t BuiltinCounter = 1;
    uint32_t SessionCounter = 1;
    EVP_PKEY* SigningKey = nullptr;

    // The responder channel.
    uint64_t NowMs = 0;
    int32_t PacketLimit = 256;
    uint64_t ChannelId = 0;
    uint64_t Nonce = 0x5EED5EED5EED5EEDull;
    bool bConnected = false;
    FBytes Pending;
    bool bPendingSent = false;
    uint64_t PendingSentAt = 0;
    std::deque<FBytes> Acks;
    std::deque<FBytes> Outgoing; // whole frames waiting to be cut
    uint64_t NextSequence = 0;
    std::map<uint64_t, FSent> Unacked;
    std::map<uint64_t, std::pair<uint16_t, FBytes>> Buffered;
    uint64_t NextExpected = 0;
    std::vector<FBytes> Received;
    int32_t Rejected = 0;

    // The client protocol.
    uint32_t ClientSequence = 100;
    uint8_t Token[32] = {};
    bool bSentInitial = false;

    void Log(const std::string& Line) { CallLog += Line + "\n"; }

    void ClearChannel()
    {
        ChannelId = 0;
        Nonce = 0x5EED5EED5EED5EEDull + NowMs;
        bConnected = false;
        Pending.clear();
        bPendingSent = false;
        Acks.clear();
        Outgoing.clear();
        NextSequence = 0;
        Unacked.clear();
        Buffered.clear();
        NextExpected = 0;
        bSentInitial = false;
        std::memset(Token, 0, sizeof Token);
    }

    void SetPending(FBytes Packet)
    {
        Pending = std::move(Packet);
        bPendingSent = false;
    }

    void QueueClientMessage(uint32_t Type, uint32_t Flags, const uint8_t* Body, uint32_t Length)
    {
        FBytes Payload(64 + Length);
        Put<uint32_t>(&Payload[0], 1);
        Put<uint32_t>(&Payload[4], Type);
        Put<uint32_t>(&Payload[8], Flags);
        Put<uint32_t>(&Payload[12], ClientSequence++);
        std::memcpy(&Payload[32], Token, 32);
        if (Length)
            std::memcpy(&Payload[64], Body, Length);
        Outgoing.push_back(MakeFrame(Payload.data(), Payload.size()));
    }

    // A whole frame arrived: answer the client protocol's steps.
    void OnFrame(const FBytes& Frame)
    {
        if (Frame.size() < 12 || Get<uint32_t>(&Frame[0]) != Frame.size())
        {
            ++Rejected;
            return;
        }
        FBytes Check = Frame;
        Put<uint32_t>(&Check[8], 0);
        if (Crc32C(Check.data(), Check.size()) != Get<uint32_t>(&Frame[8]))
        {
            ++Rejected;
            return;
        }
        FBytes Payload(Frame.begin() + 12, Frame.end());
        Received.push_back(Payload);
        if (Payload.size() == 12 && Get<uint32_t>(&Payload[4]) == 10 && !bSentInitial)
        {
            bSentInitial = true;
            QueueClientMessage(11, 1, nullptr, 0);
        }
        else if (Payload.size() >= 80 && (Get<uint32_t>(&Payload[8]) & 1))
        {
            std::memcpy(Token, &Payload[32], 32);
            QueueClientMessage(13, 1, nullptr, 0);
        }
    }

    void OnPacket(const uint8_t* Bytes, uint32_t Length)
    {
        if (Length < 24 || Get<uint16_t>(Bytes) == 0 || Get<uint64_t>(Bytes + 4) == 0)
        {
            ++Rejected;
            return;
        }
        FBytes Check(Bytes, Bytes + Length);
        Put<uint32_t>(&Check[20], 0);
        if (Crc32C(Check.data(), Check.size()) != Get<uint32_t>(Bytes + 20))
        {
            ++Rejected;
            return;
        }
        const uint16_t Flags = Get<uint16_t>(Bytes + 2);
        const uint64_t Id = Get<uint64_t>(Bytes + 4);
        const uint64_t Sequence = Get<uint64_t>(Bytes + 12);
        if (ChannelId == 0)
        {
            if (Flags & FlagRequest)
            {
                SetPending(MakePacket(FlagReply | FlagFirst | FlagLast, Id, Nonce));
            }
            else if ((Flags & FlagConfirm) && Sequence == Nonce)
            {
                ChannelId = Id;
                SetPending(MakePacket(FlagEstablished | FlagAck | FlagFirst | FlagLast, Id, 0));
            }
            return;
        }
        if (Id != ChannelId || (Flags & HandshakeBits))
            return;
        bConnected = true;
        Pending.clear();
        if (Flags & FlagAck)
        {
            Unacked.erase(Sequence);
            return;
        }
        Acks.push_back(MakePacket(FlagAck | FlagFirst | FlagLast, ChannelId, Sequence));
        if (Sequence < NextExpected || Buffered.count(Sequence))
            return;
        Buffered[Sequence] = {Flags, FBytes(Bytes + 24, Bytes + Length)};
        // In order: whole messages from the next expected fragment on.
        for (;;)
        {
            auto Start = Buffered.find(NextExpected);
            if (Start == Buffered.end() || !(Start->second.first & FlagFirst))
                return;
            FBytes Frame;
            uint64_t At = NextExpected;
            bool bWhole = false;
            for (auto It = Start; It != Buffered.end() && It->first == At; ++It, ++At)
            {
                Frame.insert(Frame.end(), It->second.second.begin(), It->second.second.end());
                if (It->second.first & FlagLast)
                {
                    bWhole = true;
                    break;
                }
            }
            if (!bWhole)
                return;
            Buffered.erase(Start, Buffered.upper_bound(At));
            NextExpected = At + 1;
            OnFrame(Frame);
        }
    }

    // The packets due now, in send order.
    std::vector<FBytes> TakePackets()
    {
        std::vector<FBytes> Out;
        if (!Pending.empty() && !bConnected && (!bPendingSent || NowMs - PendingSentAt >= HandshakeRepeatMs))
        {
            Out.push_back(Pending);
            bPendingSent = true;
            PendingSentAt = NowMs;
        }
        if (!bConnected && ChannelId == 0)
            return Out;
        for (FBytes& Ack : Acks)
            Out.push_back(std::move(Ack));
        Acks.clear();
        for (auto& [Sequence, Sent] : Unacked)
        {
            if (NowMs - Sent.LastSend >= RetransmitMs)
            {
                Out.push_back(Sent.Packet);
                Sent.LastSend = NowMs;
            }
        }
        // Data once the library has spoken on the adopted id (it may start with data or an acknowledgement).
        if (!bConnected)
            return Out;
        while (!Outgoing.empty())
        {
            const FBytes Frame = std::move(Outgoing.front());
            Outgoing.pop_front();
            const size_t Room = size_t(PacketLimit - 24);
            for (size_t Offset = 0; Offset < Frame.size(); Offset += Room)
            {
                const size_t Chunk = std::min(Room, Frame.size() - Offset);
                uint16_t Flags = 0;
                if (Offset == 0)
                    Flags |= FlagFirst;
                if (Offset + Chunk == Frame.size())
                    Flags |= FlagLast;
                FBytes Packet = MakePacket(Flags, ChannelId, NextSequence, Frame.data() + Offset, Chunk);
                Unacked[NextSequence++] = {Packet, NowMs};
                Out.push_back(std::move(Packet));
            }
        }
        return Out;
    }
};

// One state per connect call since the last reset (two players in one process each get their own), all reached
// through one lock; the control API works on the selected one.
constexpr int32_t MaxInstances = 4;
struct FInstances
{
    std::recursive_mutex Mutex;
    FRuntime* States[MaxInstances] = {};
    int32_t Selected = 0;
    int32_t Connected = 0;
    int32_t ConnectResult = 0;
    bool EmptyEntries[10] = {};
};

// Set once exit has run this runtime's finalisers. A real runtime's static state is gone then: a call after that is
// the caller's fault, and fails the process here.
bool GFinalised = false;
struct FFinaliser
{
    ~FFinaliser() { GFinalised = true; }
};

FInstances& Instances()
{
    static FFinaliser Finaliser;
    if (GFinalised)
    {
        std::fputs("test protection runtime: called after its finalisers ran\n", stderr);
        std::abort();
    }
    static FInstances* All = [] // outlives every caller, as a real runtime would
    {
        auto* Made = new FInstances;
        for (FRuntime*& State : Made->States)
            State = new FRuntime;
        return Made;
    }();
    return *All;
}

FRuntime& Instance(int32_t Slot)
{
    return *Instances().States[Slot];
}

FRuntime& Runtime()
{
    return Instance(Instances().Selected);
}

template <int32_t Slot> void Pump()
{
    FRuntime& R = Instance(Slot);
    std::vector<FQueuedCallback> Calls;
    FSessionParams Session;
    {
        std::lock_guard Lock(R.Mutex);
        R.Log("Pump");
        if (!R.bSession)
            return;
        Session = R.Session;
        const int32_t ChannelCallback = Session.Backend ? TavTestProtection_Backend : TavTestProtection_MessageToServer;
        for (FBytes& Packet : R.TakePackets())
            Calls.push_back({ChannelCallback, std::move(Packet)});
        for (FQueuedCallback& Call : R.Callbacks)
            Calls.push_back(std::move(Call));
        R.Callbacks.clear();
    }
    for (const FQueuedCallback& Call : Calls)
    {
        const FCallback Target = Call.Callback == TavTestProtection_Backend     ? Session.Backend
                                 : Call.Callback == TavTestProtection_PeerToken ? Session.PeerToken
                                                                                : Session.MessageToServer;
        if (!Target)
            continue;
        const FCallbackData Data{Session.ClientData, Call.Bytes.data(), uint32_t(Call.Bytes.size())};
        Target(&Data);
    }
}

template <int32_t Slot> int32_t BeginSession(const void* /*Options*/, const FSessionParams* Params)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    if (!Params || Params->Version != 2)
        return 10;
    R.Session = *Params;
    R.bSession = true;
    R.Log(std::string("BeginSession ") + (Params->Backend ? "2" : "1"));
    return R.EntryResults[2];
}

template <int32_t Slot> int32_t EndSession(const void* /*Options*/)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    R.bSession = false;
    R.Log("EndSession");
    return R.EntryResults[3];
}

template <int32_t Slot> int32_t PollStatus(const void* Options, uint32_t* OutType, char* Buffer)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    R.Log("PollStatus");
    const auto* Poll = static_cast<const FPollOptions*>(Options);
    if (R.Violations.empty() || !Poll || !OutType || !Buffer)
        return 18;
    const FViolation Violation = R.Violations.front();
    R.Violations.pop_front();
    if (Violation.Mode == 22 || (Violation.Mode == 0 && Violation.Text.size() + 1 > Poll->OutMessageLength))
        return 22;
    if (Violation.Mode != 0)
        return 18;
    *OutType = Violation.Type;
    std::memcpy(Buffer, Violation.Text.c_str(), Violation.Text.size() + 1);
    return 0;
}

template <int32_t Slot> int32_t AddExternalIntegrityCatalog(const void* /*Options*/)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    R.Log("AddExternalIntegrityCatalog");
    return R.EntryResults[5];
}

template <int32_t Slot> int32_t ReceiveMessageFromServer(const void* Options)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    const auto* Receive = static_cast<const FReceiveOptions*>(Options);
    if (!Receive || Receive->ApiVersion != 1 || !Receive->Data || Receive->DataLengthBytes > MaxReceivedPacket)
    {
        R.Log("ReceiveMessageFromServer refused");
        return 10;
    }
    R.Log("ReceiveMessageFromServer " + std::to_string(Receive->DataLengthBytes));
    R.OnPacket(static_cast<const uint8_t*>(Receive->Data), Receive->DataLengthBytes);
    return R.EntryResults[6];
}

template <int32_t Slot> int32_t GetProtectMessageOutputLength(const void* Options, uint32_t* OutLength)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    const auto* Length = static_cast<const TavTestProtection_LengthOptions*>(Options);
    if (!Length || !OutLength || Length->DataLengthBytes > UINT32_MAX - 22)
    {
        R.Log("GetProtectMessageOutputLength refused");
        return 10;
    }
    R.Log("GetProtectMessageOutputLength " + std::to_string(Length->DataLengthBytes));
    *OutLength = Length->DataLengthBytes + 22;
    return R.EntryResults[7];
}

// The client's end: session-key messages go with direction 1 once a key is installed, else the built-in key.
template <int32_t Slot> int32_t ProtectMessage(const void* Options, void* OutBuffer, uint32_t* OutWritten)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    const auto* Protect = static_cast<const TavTestProtection_ProtectOptions*>(Options);
    if (!Protect || !Protect->Data || !OutBuffer || !OutWritten || Protect->DataLengthBytes == 0 ||
        uint64_t(Protect->OutBufferSizeBytes) < uint64_t(Protect->DataLengthBytes) + 22)
        return 10;
    R.Log("ProtectMessage " + std::to_string(Protect->DataLengthBytes));
    const uint32_t Length = Protect->DataLengthBytes;
    uint8_t* Out = static_cast<uint8_t*>(OutBuffer);
    const uint32_t Counter = R.bSessionKey ? R.SessionCounter++ : R.BuiltinCounter++;
    uint8_t Tag[16];
    if (!Gcm(true, R.bSessionKey ? R.SessionKey : R.BuiltinKey, Counter, 1, static_cast<const uint8_t*>(Protect->Data),
             Length, Out, Tag))
        return 0x7FFFFFFF;
    Put<uint32_t>(Out + Length, Counter);
    Out[Length + 4] = 1;
    Out[Length + 5] = R.bSessionKey ? 1 : 0;
    std::memcpy(Out + Length + 6, Tag, 16);
    *OutWritten = Length + 22;
    return R.EntryResults[8];
}

// Messages from the server: session-key ones with direction 2, built-in ones with 1.
template <int32_t Slot> int32_t UnprotectMessage(const void* Options, void* OutBuffer, uint32_t* OutWritten)
{
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    const auto* Unprotect = static_cast<const TavTestProtection_ProtectOptions*>(Options);
    if (!Unprotect || !Unprotect->Data || !OutBuffer || !OutWritten || Unprotect->DataLengthBytes < 22 ||
        Unprotect->OutBufferSizeBytes < Unprotect->DataLengthBytes - 22)
        return 10;
    R.Log("UnprotectMessage " + std::to_string(Unprotect->DataLengthBytes));
    const uint8_t* In = static_cast<const uint8_t*>(Unprotect->Data);
    const uint32_t Length = Unprotect->DataLengthBytes - 22;
    const uint8_t* Trailer = In + Length;
    if (Trailer[4] > 1)
        return 13;
    const bool bSession = Trailer[5] & 1;
    if (bSession && !R.bSessionKey)
        return 12004;
    uint8_t Tag[16];
    std::memcpy(Tag, Trailer + 6, 16);
    std::vector<uint8_t> Plain(Length);
    if (!Gcm(false, bSession ? R.SessionKey : R.BuiltinKey, Get<uint32_t>(Trailer), bSession ? 2 : 1, In, Length,
             Plain.data(), Tag))
        return 12005;
    if (Length)
        std::memcpy(OutBuffer, Plain.data(), Length);
    *OutWritten = Length;
    return R.EntryResults[9];
}

int32_t CopyText(const std::string& Text, char* Buffer, int32_t Capacity)
{
    if (Buffer && Capacity > int32_t(Text.size()))
        std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
    return int32_t(Text.size());
}
} // namespace

namespace
{
template <int32_t Slot> void FillTable(void** Table)
{
    Table[1] = reinterpret_cast<void*>(&Pump<Slot>);
    Table[2] = reinterpret_cast<void*>(&BeginSession<Slot>);
    Table[3] = reinterpret_cast<void*>(&EndSession<Slot>);
    Table[4] = reinterpret_cast<void*>(&PollStatus<Slot>);
    Table[5] = reinterpret_cast<void*>(&AddExternalIntegrityCatalog<Slot>);
    Table[6] = reinterpret_cast<void*>(&ReceiveMessageFromServer<Slot>);
    Table[7] = reinterpret_cast<void*>(&GetProtectMessageOutputLength<Slot>);
    Table[8] = reinterpret_cast<void*>(&ProtectMessage<Slot>);
    Table[9] = reinterpret_cast<void*>(&UnprotectMessage<Slot>);
}
using FFillTable = void (*)(void**);
constexpr FFillTable TableFillers[MaxInstances] = {&FillTable<0>, &FillTable<1>, &FillTable<2>, &FillTable<3>};
} // namespace

// Each accepted connect takes the next state; a refused one takes none.
TAV_RUNTIME_EXPORT int32_t TavProtectionRuntimeEntry(const FConnectParams* Params, void** Table)
{
    FInstances& All = Instances();
    std::lock_guard AllLock(All.Mutex);
    if (All.Connected >= MaxInstances)
        return 12000;
    const int32_t Slot = All.Connected;
    FRuntime& R = Instance(Slot);
    std::lock_guard Lock(R.Mutex);
    R.Log("Connect");
    if (!Params || !Table || Params->Version != 2 || Params->Revision != 2 || Params->TableSize != 208 ||
        !Params->CodeAddress || !Params->Texts)
        return 10;
    for (int Index = 0; Index < 26; ++Index)
    {
        if (Table[Index])
            return 10; // the client zeroes the table first
    }
    std::vector<std::string> Texts;
    for (int Index = 0; Index < 6; ++Index)
    {
        if (!Params->Texts[Index])
            return 10;
        Texts.emplace_back(Params->Texts[Index]);
    }
    R.ConnectTexts = Texts;
    TableFillers[Slot](Table);
    for (int Index = 1; Index < 10; ++Index)
    {
        if (All.EmptyEntries[Index])
            Table[Index] = nullptr;
    }
    if (All.ConnectResult == 0)
        ++All.Connected;
    return All.ConnectResult;
}

namespace
{
void ResetInstance(FRuntime& R)
{
    std::lock_guard Lock(R.Mutex);
    std::memset(R.EntryResults, 0, sizeof R.EntryResults);
    R.ConnectTexts.clear();
    R.CallLog.clear();
    R.Violations.clear();
    R.Callbacks.clear();
    R.bSession = false;
    R.Session = {};
    std::memset(R.BuiltinKey, 0, sizeof R.BuiltinKey);
    std::memset(R.SessionKey, 0, sizeof R.SessionKey);
    R.bSessionKey = false;
    R.BuiltinCounter = 1;
    R.SessionCounter = 1;
    R.NowMs = 0;
    R.PacketLimit = 256;
    R.Received.clear();
    R.Rejected = 0;
    R.ClientSequence = 100;
    R.ClearChannel();
}
} // namespace

TAV_RUNTIME_EXPORT void TavTestProtection_Reset(void)
{
    FInstances& All = Instances();
    std::lock_guard AllLock(All.Mutex);
    All.Selected = 0;
    All.Connected = 0;
    All.ConnectResult = 0;
    std::memset(All.EmptyEntries, 0, sizeof All.EmptyEntries);
    for (int32_t Slot = 0; Slot < MaxInstances; ++Slot)
        ResetInstance(Instance(Slot));
}

TAV_RUNTIME_EXPORT void TavTestProtection_Select(int32_t Index)
{
    FInstances& All = Instances();
    std::lock_guard AllLock(All.Mutex);
    if (Index < 0)
        Index = All.Connected > 0 ? All.Connected - 1 : 0;
    if (Index < MaxInstances)
        All.Selected = Index;
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetConnectResult(int32_t Result)
{
    std::lock_guard Lock(Instances().Mutex);
    Instances().ConnectResult = Result;
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetEntryResult(int32_t Index, int32_t Result)
{
    std::lock_guard Lock(Runtime().Mutex);
    if (Index >= 0 && Index < 10)
        Runtime().EntryResults[Index] = Result;
}

TAV_RUNTIME_EXPORT void TavTestProtection_LeaveEntryEmpty(int32_t Index)
{
    std::lock_guard Lock(Instances().Mutex);
    if (Index > 0 && Index < 10)
        Instances().EmptyEntries[Index] = true;
}

TAV_RUNTIME_EXPORT void TavTestProtection_QueueViolation(int32_t Mode, uint32_t Type, const char* Text)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().Violations.push_back({Mode, Type, Text ? Text : ""});
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetBuiltinKey(const uint8_t* Key32)
{
    std::lock_guard Lock(Runtime().Mutex);
    std::memcpy(Runtime().BuiltinKey, Key32, 32);
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetCounters(uint32_t BuiltinCounter, uint32_t SessionCounter)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().BuiltinCounter = BuiltinCounter;
    Runtime().SessionCounter = SessionCounter;
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetSessionKey(const uint8_t* Key16)
{
    std::lock_guard Lock(Runtime().Mutex);
    std::memcpy(Runtime().SessionKey, Key16, 16);
    std::memcpy(Runtime().SessionKey + 16, Key16, 16);
    Runtime().bSessionKey = true;
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_SetSigningKeyPem(const char* Pem)
{
    std::lock_guard Lock(Runtime().Mutex);
    BIO* Bio = BIO_new_mem_buf(Pem, -1);
    EVP_PKEY* Key = Bio ? PEM_read_bio_PrivateKey(Bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(Bio);
    if (!Key)
        return 1;
    EVP_PKEY_free(Runtime().SigningKey);
    Runtime().SigningKey = Key;
    return 0;
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_QueuePeerToken(const char* PayloadJson)
{
    FRuntime& R = Runtime();
    std::lock_guard Lock(R.Mutex);
    if (!R.SigningKey || !PayloadJson)
        return 1;
    const std::string Header = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}";
    const std::string Input = Base64Url(reinterpret_cast<const uint8_t*>(Header.data()), Header.size()) + "." +
                              Base64Url(reinterpret_cast<const uint8_t*>(PayloadJson), std::strlen(PayloadJson));
    EVP_MD_CTX* Context = EVP_MD_CTX_new();
    size_t SignatureLength = 0;
    std::vector<uint8_t> Signature;
    bool bOk = Context && EVP_DigestSignInit(Context, nullptr, EVP_sha256(), nullptr, R.SigningKey) == 1 &&
               EVP_DigestSign(Context, nullptr, &SignatureLength, reinterpret_cast<const uint8_t*>(Input.data()),
                              Input.size()) == 1;
    if (bOk)
    {
        Signature.resize(SignatureLength);
        bOk = EVP_DigestSign(Context, Signature.data(), &SignatureLength,
                             reinterpret_cast<const uint8_t*>(Input.data()), Input.size()) == 1;
    }
    EVP_MD_CTX_free(Context);
    if (!bOk)
        return 1;
    const std::string Token = Input + "." + Base64Url(Signature.data(), SignatureLength);
    R.Callbacks.push_back({TavTestProtection_PeerToken, FBytes(Token.begin(), Token.end())});
    return 0;
}

TAV_RUNTIME_EXPORT void TavTestProtection_QueueCallback(int32_t Callback, const uint8_t* Bytes, uint32_t Length)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().Callbacks.push_back({Callback, Bytes ? FBytes(Bytes, Bytes + Length) : FBytes()});
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetTimeMilliseconds(uint64_t Now)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().NowMs = Now;
}

TAV_RUNTIME_EXPORT void TavTestProtection_SetPacketLimit(int32_t Limit)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().PacketLimit = Limit < 25 ? 25 : Limit;
}

TAV_RUNTIME_EXPORT void TavTestProtection_SendClientMessage(uint32_t Type, const uint8_t* Body, uint32_t Length)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().QueueClientMessage(Type, 1, Body, Body ? Length : 0);
}

TAV_RUNTIME_EXPORT void TavTestProtection_SendFramedMessage(const uint8_t* Payload, uint32_t Length)
{
    std::lock_guard Lock(Runtime().Mutex);
    Runtime().Outgoing.push_back(MakeFrame(Payload, Payload ? Length : 0));
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_IsConnected(void)
{
    std::lock_guard Lock(Runtime().Mutex);
    return Runtime().bConnected ? 1 : 0;
}

TAV_RUNTIME_EXPORT uint64_t TavTestProtection_GetChannelId(void)
{
    std::lock_guard Lock(Runtime().Mutex);
    return Runtime().ChannelId;
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_GetReceivedCount(void)
{
    std::lock_guard Lock(Runtime().Mutex);
    return int32_t(Runtime().Received.size());
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_GetReceived(int32_t Index, uint8_t* Buffer, int32_t Capacity)
{
    std::lock_guard Lock(Runtime().Mutex);
    if (Index < 0 || Index >= int32_t(Runtime().Received.size()))
        return -1;
    const FBytes& Payload = Runtime().Received[size_t(Index)];
    if (Buffer && Capacity >= int32_t(Payload.size()) && !Payload.empty())
        std::memcpy(Buffer, Payload.data(), Payload.size());
    return int32_t(Payload.size());
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_GetRejectedCount(void)
{
    std::lock_guard Lock(Runtime().Mutex);
    return Runtime().Rejected;
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_GetCallLog(char* Buffer, int32_t Capacity)
{
    std::lock_guard Lock(Runtime().Mutex);
    return CopyText(Runtime().CallLog, Buffer, Capacity);
}

TAV_RUNTIME_EXPORT int32_t TavTestProtection_GetConnectText(int32_t Index, char* Buffer, int32_t Capacity)
{
    std::lock_guard Lock(Runtime().Mutex);
    if (Index < 0 || Index >= int32_t(Runtime().ConnectTexts.size()))
        return -1;
    return CopyText(Runtime().ConnectTexts[size_t(Index)], Buffer, Capacity);
}
