/// \file The anti-cheat client's own backend relay in peer-to-peer mode: the runtime's messages posted one at a time,
/// the backend's answers fed back to the runtime or turned into a delay, a stop or a kick, and the game status.
#include "Sdk/Services/AntiCheat/Client/AntiCheatClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/AntiCheat/AntiCheatWebApi.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
template <typename OperationType> using TAntiCheatClientTask = TAchievementsTask<OperationType>;
using FClientMessageTask = TAntiCheatClientTask<FAntiCheatClientMessageOperation>;
using FClientGameStatusTask = TAntiCheatClientTask<FAntiCheatGameStatusOperation>;

constexpr int32 ClientRelayMinimumMessage = 28;
constexpr int32 ClientRelayMaximumMessage = 1048576;
constexpr double ClientRelayRetrySeconds = 10.0;
constexpr double ClientRelayLongestDelay = 600.0;

bool IsRelayedMessageType(uint32 Type)
{
    return Type == 4 || Type == 8 || Type == 11 || Type == 12 || Type == 13;
}

// The answer's envelope: kind, R, record, P, payload, with lengths that add up exactly; false otherwise.
bool ReadClientBackendReply(const TArray<uint8>& Body, FAntiCheatBackendMessage& Out)
{
    const int64 Size = Body.Num();
    if (Size < 12)
        return false;
    const uint8* Bytes = Body.GetData();
    const uint32 RecordLength = AntiCheatWire::Load<uint32>(Bytes + 4);
    if (int64(RecordLength) + 12 > Size)
        return false;
    const uint32 PayloadLength = AntiCheatWire::Load<uint32>(Bytes + 8 + RecordLength);
    if (int64(RecordLength) + int64(PayloadLength) + 12 != Size)
        return false;
    Out.Kind = int32(AntiCheatWire::Load<uint32>(Bytes));
    if (RecordLength > 0 && !Out.ReadTypedRecord(Bytes + 8, int32(RecordLength)))
        return false;
    Out.Payload.Reset();
    if (PayloadLength > 0)
        Out.Payload.Append(Bytes + 12 + RecordLength, int32(PayloadLength));
    Out.bValid = true;
    return true;
}
} // namespace

void FAntiCheatClient::OnRuntimeBackendMessage(const FProtectionCallbackData* Data)
{
    if (!Data || !Data->ClientData || !Data->MessageData || Data->MessageLength == 0)
        return;
    auto* Self = static_cast<FAntiCheatClient*>(Data->ClientData);
    const TSharedPointer<FAntiCheatClientSession> Current = Self->Session;
    if (Current->Mode != TAV_ACCM_PeerToPeer || Current->State == FAntiCheatClientSession::Stopped)
        return;
    FClientConnection& Connection = *Current->Connection;
    bool bMore = false;
    bool bFlush = false;
    const int32 Result = Connection.ReceivePacket(Data->MessageData, int32(Data->MessageLength), bMore, bFlush);
    if (Result == ClientPacketResult::Nothing)
        return;
    if (Result > ClientPacketResult::Message)
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] The protection runtime's message was refused (%i): the anti-cheat session stops",
                Result);
        Current->State = FAntiCheatClientSession::Stopped;
        return;
    }
    TArray<uint8> Message;
    if (Connection.PopReceived(Message))
        Self->SendClientMessage(Connection.Serial, MakeShared<TArray<uint8>>(std::move(Message)),
                                Result == ClientPacketResult::InitialMessage ||
                                    Result == ClientPacketResult::RegisterMessage);
}

void FAntiCheatClient::ScheduleResend(int32 Generation, const FMessageBytes& Message, bool bResend, double Delay)
{
    Session->Ticker.AddTimedCallable(u"ResendClientMessage", float(Delay),
                                     [Weak = GetWeakSelf(), Generation, Message, bResend](float)
                                     {
                                         if (const TSharedPointer<FAntiCheatClient> Self = Weak.Pin())
                                             Self->SendClientMessage(Generation, Message, bResend);
                                         return false;
                                     });
}

void FAntiCheatClient::SendClientMessage(int32 Generation, const FMessageBytes& Message, bool bResend)
{
    const TSharedPointer<FAntiCheatClientSession> Current = Session;
    if (!Message || Current->State == FAntiCheatClientSession::None || Generation != Current->Connection->Serial)
        return;
    if (Current->State == FAntiCheatClientSession::Stopped)
        return;
    const double Time = Now();
    if (Time < NextAllowedSendTime)
    {
        ScheduleResend(Generation, Message, bResend, NextAllowedSendTime - Time);
        return;
    }
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"SendClientMessage"), 1))
    {
        ScheduleResend(Generation, Message, bResend, ClientRelayRetrySeconds);
        return;
    }
    const int32 Length = Message->Num();
    const uint32 Type = Length >= 8 ? AntiCheatWire::Load<uint32>(Message->GetData() + 4) : 0;
    if (Length < ClientRelayMinimumMessage || Length > ClientRelayMaximumMessage || !IsRelayedMessageType(Type))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] The protection runtime's message for the backend is malformed (%i bytes, type "
                u"%u): the anti-cheat session stops",
                Length, Type);
        Current->State = FAntiCheatClientSession::Stopped;
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (CheckConnectUserLoggedIn(Pinned, LocalUserId) != TAV_Success)
    {
        Current->State = FAntiCheatClientSession::Stopped;
        return;
    }
    FClientConnection& Connection = *Current->Connection;
    FAntiCheatClientMessageRequest Request;
    Request.PlayerFlags = 0;
    Request.SessionId = Connection.BackendSessionId;
    Request.Sn = Connection.MessageSequence.fetch_add(1);
    if (!Connection.BackendCookie.IsEmpty())
        Request.Cookie = Connection.BackendCookie;
    Request.Content.Kind = FWebContent::EKind::Bytes;
    Request.Content.Bytes = *Message;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    auto MakeParams = [Request = std::move(Request)](FVaveRazidPlatform&) { return Request; };
    auto OnResult = [Weak = GetWeakSelf(), Generation, Message, bResend, Type](const TWebResult<TArray<uint8>>* Result)
    {
        if (Result->GetResultCode() == TAV_OperationWillRetry)
            return;
        const TSharedPointer<FAntiCheatClient> Self = Weak.Pin();
        if (!Self)
            return;
        FWideString SessionId;
        FWideString Cookie;
        if (Result->GetResponse())
        {
            SessionId = Result->GetResponse()->GetHeader(FWideString(u"X-Session-ID"));
            Cookie = Result->GetResponse()->GetHeader(FWideString(u"X-Tav-Pyx-Cookie"));
        }
        Self->OnClientMessageAnswer(Generation, Message, bResend, Type, Result->GetResultCode(),
                                    Result->IsValue() ? &Result->GetValue() : nullptr, SessionId, Cookie);
    };
    const TSharedPointer<FClientMessageTask> Task = MakeShared<FClientMessageTask>(
        u"FClientMessageTask", &AntiCheatWebApi::ClientMessage, LocalUserId, TWeakPointer<FVaveRazidPlatform>(Pinned),
        std::move(MakeParams), std::move(OnResult));
    if (Task)
        Manager->AddConnectAuthTask(Task);
}

void FAntiCheatClient::KickLocalPlayer(int32 Reason, const FWideString& Details)
{
    P2P.QueueKickEvent(FAntiCheatP2PClient::SelfHandle, Reason, Details);
}

void FAntiCheatClient::OnClientMessageAnswer(int32 Generation, const FMessageBytes& Message, bool bResend,
                                             uint32 MessageType, TAV_EResult Code, const TArray<uint8>* Body,
                                             const FWideString& SessionId, const FWideString& Cookie)
{
    const TSharedPointer<FAntiCheatClientSession> Current = Session;
    FClientConnection& Connection = *Current->Connection;
    double ResendDelay = -1.0;
    bool bKicksAfter = true;
    const auto Stop = [&] { Current->State = FAntiCheatClientSession::Stopped; };
    if (Code == TAV_Success && Body)
    {
        FAntiCheatBackendMessage Answer;
        if (!ReadClientBackendReply(*Body, Answer))
        {
            TAV_LOG(LogTAVAntiCheat, Warning,
                    u"[AntiCheatClient] The backend's answer (%d bytes) does not read as an anti-cheat answer: the "
                    u"message is dropped",
                    Body->Num());
        }
        else
        {
            Answer.SessionId = SessionId;
            Answer.Cookie = Cookie;
            switch (EAntiCheatBackendKind(Answer.Kind))
            {
            case EAntiCheatBackendKind::Deliver:
                if (Answer.Payload.IsEmpty())
                {
                    Stop();
                    break;
                }
                if (!Cookie.IsEmpty())
                    Connection.BackendCookie = Cookie;
                if (MessageType == 11)
                {
                    if (!SessionId.IsEmpty())
                    {
                        Connection.BackendSessionId = SessionId;
                        Connection.MessageSequence.store(0);
                    }
                    Connection.AcceptSessionToken(Answer.Payload);
                }
                else if (MessageType == 13)
                {
                    Connection.OnBackendMessage(Answer);
                }
                else
                {
                    Connection.SendMessage(Answer.Payload.GetData(), Answer.Payload.Num());
                }
                break;
            case EAntiCheatBackendKind::ServiceUnavailable:
            {
                const double Delay = std::min(Answer.bHasRetryAfter ? double(Answer.RetryAfterMilliseconds) * 0.001
                                                                    : ClientRelayLongestDelay,
                                              ClientRelayLongestDelay);
                NextAllowedSendTime = Now() + Delay;
                ResendDelay = Delay;
                bKicksAfter = false;
                break;
            }
            case EAntiCheatBackendKind::InvalidMessage:
                KickLocalPlayer(2, u"Corrupt or invalid backend message");
                Stop();
                break;
            case EAntiCheatBackendKind::Banned:
                if (Answer.BanValue != 0)
                    KickLocalPlayer(9, Answer.BanText.IsEmpty() ? FWideString(u"Client is temporarily banned")
                                                                : Answer.BanText);
                else
                    KickLocalPlayer(10, Answer.BanText.IsEmpty() ? FWideString(u"Client is permanently banned")
                                                                 : Answer.BanText);
                Stop();
                break;
            case EAntiCheatBackendKind::RuntimeCheckFailed:
                KickLocalPlayer(7, Answer.BanText.IsEmpty() ? FWideString(u"Client failed a run-time check")
                                                            : Answer.BanText);
                Stop();
                break;
            default:
                ResendDelay = ClientRelayRetrySeconds;
                bKicksAfter = false;
                break;
            }
        }
    }
    else if (Code == TAV_AntiCheat_DeviceIdAuthIsNotSupported)
    {
        KickLocalPlayer(2, u"TAV Connect DeviceID auth method is not supported for anti-cheat");
        Stop();
    }
    else if (Code == TAV_NoConnection)
    {
        TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatClient] Backend message failed with TAV_NoConnection");
        ResendDelay = ClientRelayRetrySeconds;
        bKicksAfter = false;
    }
    if (ResendDelay >= 0.0 && bResend)
        ScheduleResend(Generation, Message, bResend, ResendDelay);
    P2P.SetKicksEnabled(bKicksAfter);
}

bool FAntiCheatClient::QueryServiceStatus(float)
{
    if (Session->State == FAntiCheatClientSession::Stopped)
        return false;
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryServiceStatus"), 1))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatClient] QueryServiceStatus backend API called too many times, throttling.");
        return true;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (CheckConnectUserLoggedIn(Pinned, LocalUserId) != TAV_Success)
        return false;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return true;
    auto OnResult = [Weak = GetWeakSelf()](const TWebResult<FAntiCheatGameStatusModel>* Result)
    {
        if (Result->GetResultCode() == TAV_OperationWillRetry)
            return;
        if (const TSharedPointer<FAntiCheatClient> Self = Weak.Pin())
            Self->P2P.SetKicksEnabled(Result->IsValue() && Result->GetValue().bServerKick);
    };
    const TSharedPointer<FClientGameStatusTask> Task = MakeShared<FClientGameStatusTask>(
        u"FGameStatusTask", &AntiCheatWebApi::GameStatus, LocalUserId, TWeakPointer<FVaveRazidPlatform>(Pinned),
        [](FVaveRazidPlatform&) { return FAntiCheatGameStatusParams{}; }, std::move(OnResult));
    if (Task)
        Manager->AddConnectAuthTask(Task);
    return true;
}
} // namespace Vell::Tarnwick
