/// \file A lobby connection for fuzz targets: its connect step hands over at once a socket that is always open,
/// sends nowhere and keeps the request id of the last text sent. No platform, no task manager.
#pragma once

#include "Core/Time/Ticker.h"
#include "Sdk/Services/Lobby/LobbyConnection.h"

namespace TavFuzz
{
class FQuietLobbySocket final : public Vell::Tarnwick::FLobbySocket
{
public:
    FQuietLobbySocket() : Vell::Tarnwick::FLobbySocket(TWeakPointer<FVaveRazidPlatform>()) {}
    void SendWebSocketMessage(const FWideString& Text) override
    {
        constexpr char16_t Key[] = u"\"requestId\":\"";
        const int32 At = Text.IndexOf(Key);
        if (At < 0)
            return;
        const int32 Start = At + int32(sizeof(Key) / sizeof(Key[0])) - 1;
        int32 End = Start;
        while (End < Text.Len() && Text[End] != u'"')
            ++End;
        LastRequestId = FWideString(End - Start, *Text + Start);
    }
    void Open(const FWideString&, const FWideString&) override {}
    void Close() override {}
    bool IsConnected() const override { return true; }

    FWideString LastRequestId;
};

class FInstantLobbyConnection final : public Vell::Tarnwick::FLobbyConnection
{
public:
    explicit FInstantLobbyConnection(FProductUserId LocalUser = FProductUserId())
        : Vell::Tarnwick::FLobbyConnection(TSharedPointer<FVaveRazidPlatform>(), LocalUser)
    {
        SetClockForTesting(Vell::Tarnwick::FMonotonicClock([this] { return Now; }));
    }
    FWideString GetSocketURL() const override { return u"wss://fuzz.invalid/lobby"; }
    void StartConnectTask(const FWideString&, Vell::Tarnwick::FWebSocketConnectTask::FCompletion&& Completion) override
    {
        Socket = MakeShared<FQuietLobbySocket, ESharedPointerMode::SingleThreaded>();
        Completion(Vell::Tarnwick::FLobbySocketResult(Vell::Tarnwick::FLobbySocketPtr(Socket)));
    }

    // Resends that a time-out error asked for go out; then the local time-out ends whatever is left.
    void EndPendingRequests()
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->Tick(10.0f);
        const double Limit = Vell::Tarnwick::GetLobbySentMessageTimeout() + 1.0;
        for (int32 Step = 0; Step < 2; ++Step)
        {
            Now += Limit;
            Tick(float(Limit));
        }
    }

    TSharedPointer<FQuietLobbySocket, ESharedPointerMode::SingleThreaded> Socket;
    // The connection's clock, moved only by EndPendingRequests.
    double Now = 1000.0;
};
} // namespace TavFuzz
