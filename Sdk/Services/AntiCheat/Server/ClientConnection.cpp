/// \file The anti-cheat server's client record: packet intake, the client message steps and the backend's answers.
#include "Sdk/Services/AntiCheat/Server/ClientConnection.h"

#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatMessageFrame.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include <cmath>
#include <cstring>

namespace Vell::Tarnwick
{
using AntiCheatWire::Load;
using namespace ClientMessageWire;

namespace
{
std::atomic<int32> GNextClientSerial{1};

void AddSeconds(std::atomic<double>& Time, double Seconds)
{
    double Seen = Time.load();
    while (!Time.compare_exchange_weak(Seen, Seen + Seconds))
    {
    }
}
} // namespace

FClientConnection::FClientConnection(void* InHandle, const FWideString& InAccountId, const FWideString& InIpAddress,
                                     int32 InClientType, int32 InClientPlatform, uint32 RegisterTimeout,
                                     const FAntiCheatClock& InClock)
    : Handle(InHandle), AccountId(InAccountId), IpAddress(InIpAddress), ClientType(InClientType),
      ClientPlatform(InClientPlatform), bProtected(InClientType == 0), Serial(GNextClientSerial.fetch_add(1)),
      RegistrationTime(double(InClock.NowNanoseconds()) / double(AntiCheatNanosecondsPerSecond)),
      LastActivity(RegistrationTime), LastMessage(RegistrationTime), PauseStart(RegistrationTime),
      RegisterDeadline(RegistrationTime + double(RegisterTimeout)), Clock(InClock),
      Channel(true, PacketBufferSize, InClock), Protection(InClock)
{
}

int32 FClientConnection::ReceivePacket(const uint8* Bytes, int32 Length, bool& bOutMorePending, bool& bOutFlushNeeded)
{
    const bool bNonEmpty = Bytes && Length > 0;
    const EReliableChannelResult Result =
        Channel.ReceivePacket(bNonEmpty ? Bytes : nullptr, bNonEmpty ? Length : 0, Delivered);
    if (bNonEmpty && Result == EReliableChannelResult::Consumed)
        LastActivity.store(Now());
    if (Channel.HasOutput())
        bOutFlushNeeded = true;
    switch (Result)
    {
    case EReliableChannelResult::Consumed:
    case EReliableChannelResult::Acknowledged:
    case EReliableChannelResult::Rejected:
        return ClientPacketResult::Nothing;
    case EReliableChannelResult::Malformed:
        return ClientPacketResult::Malformed;
    case EReliableChannelResult::MessageTooLarge:
        return ClientPacketResult::TooLarge;
    case EReliableChannelResult::DeliveredMorePending:
        bOutMorePending = true;
        break;
    case EReliableChannelResult::Delivered:
        break;
    }
    const EAntiCheatFrameCheck Check = FAntiCheatMessageFrame::Check(Delivered.GetData(), Delivered.Num());
    if (Check != EAntiCheatFrameCheck::Valid)
        return int32(Check);
    const double Time = Now();
    LastActivity.store(Time);
    LastMessage.store(Time);
    return ProcessClientMessage(Delivered.GetData() + FAntiCheatMessageFrame::HeaderSize,
                                Delivered.Num() - FAntiCheatMessageFrame::HeaderSize);
}

int32 FClientConnection::ProcessClientMessage(const uint8* Payload, int32 Length)
{
    // The frame check guarantees at least 12 payload bytes: type and flags are always there.
    const uint32 Type = Load<uint32>(Payload + TypeOffset);
    const uint32 Flags = Load<uint32>(Payload + FlagsOffset);
    if (Type == IntegrityViolation)
        return ClientPacketResult::IntegrityViolation;
    int32 Result = ClientPacketResult::Message;
    switch (MessageState.load())
    {
    case 0:
        if (Type == UnprotectedClient)
            return ClientPacketResult::Unprotected;
        if (Type != InitialMessage)
        {
            Received.clear();
            return ClientPacketResult::UnexpectedType;
        }
        MessageState.store(1);
        InitialMessageTime = Now();
        Result = ClientPacketResult::InitialMessage;
        break;
    case 1:
        if (!CheckSequence(Payload, Length))
            return ClientPacketResult::SequenceError;
        if (Type != RegisterMessage)
        {
            Received.clear();
            return ClientPacketResult::UnexpectedType;
        }
        MessageState.store(2);
        RegisterMessageTime = Now();
        Result = ClientPacketResult::RegisterMessage;
        break;
    default:
        if (!CheckSequence(Payload, Length))
            return ClientPacketResult::SequenceError;
        break;
    }
    if (MessageState.load() == 2 && Type != UnprotectedClient)
    {
        // A payload too short to hold the token cannot carry the right one.
        const bool bTokenMatches = (Flags & CarriesSequenceAndToken) && Length >= TokenOffset + TokenSize &&
                                   std::memcmp(Payload + TokenOffset, SessionToken, TokenSize) == 0;
        if (!bTokenMatches)
            Result = ClientPacketResult::TokenMismatch;
    }
    Received.emplace_back();
    Received.back().Append(Payload, Length);
    return Result;
}

bool FClientConnection::CheckSequence(const uint8* Payload, int32 Length)
{
    if (!(Load<uint32>(Payload + FlagsOffset) & CarriesSequenceAndToken) || Length < SequenceOffset + 4)
        return false;
    const uint32 Sequence = Load<uint32>(Payload + SequenceOffset);
    if (bHasExpectedSequence && Sequence != ExpectedSequence)
        return false;
    bHasExpectedSequence = true;
    ExpectedSequence = Sequence + 1;
    return true;
}

void FClientConnection::SendMessage(const uint8* Payload, int32 Length)
{
    const TArray<uint8> Frame = FAntiCheatMessageFrame::Write(Payload, Length);
    Channel.QueueMessage(Frame.GetData(), Frame.Num());
}

void FClientConnection::AcceptSessionToken(const TArray<uint8>& Payload)
{
    if (Payload.Num() < SessionTokenPayloadSize ||
        !(Load<uint32>(Payload.GetData() + FlagsOffset) & CarriesSequenceAndToken))
        return;
    std::memcpy(SessionToken, Payload.GetData() + TokenOffset, TokenSize);
    SendMessage(Payload.GetData(), Payload.Num());
    bTokenSet = true;
}

void FClientConnection::OnBackendMessage(const FAntiCheatBackendMessage& Message)
{
    if (Message.KeyRecord && Message.KeyRecord->Num() == 24)
        Protection.InstallSessionKey(Message.KeyRecord->GetData() + 8);
    const double Time = Now();
    LastActivity.store(Time);
    LastMessage.store(Time);
    SendMessage(Message.Payload.GetData(), Message.Payload.Num());
}

bool FClientConnection::PopReceived(TArray<uint8>& Out)
{
    if (Received.empty())
        return false;
    Out = std::move(Received.front());
    Received.pop_front();
    return true;
}

void FClientConnection::SetNetworkActive(bool bActive)
{
    const bool bWasActive = bNetworkActive.load();
    if (bWasActive && !bActive)
    {
        PauseStart.store(Now());
    }
    else if (!bWasActive && bActive)
    {
        const double Paused = std::trunc(Now() - PauseStart.load());
        AddSeconds(LastActivity, Paused);
        AddSeconds(LastMessage, Paused);
        AddSeconds(RegisterDeadline, Paused);
    }
    bNetworkActive.store(bActive);
}
} // namespace Vell::Tarnwick
