/// \file Conference connections for the tests: made on the client's signalling thread with callbacks that record
/// each entry they run (and whether inside the session tick), released there, and read back.
#pragma once

#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "RtcpClientTesting.h"
#include "Tests/Support/MediaAddress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// A started RTC client and a session ticker, both ended after the test.
class FConnClientTest : public FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        FRtcCoreLogTest::SetUp();
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        Client = StartRtcpClient();
        ASSERT_TRUE(Client);
        Ticker = MakeShared<LibRtc::FSessionTicker>();
        ASSERT_TRUE(Ticker->BeginSession());
    }
    void TearDown() override
    {
        if (Ticker)
        {
            Ticker->Tick(0.01f);
            Ticker->EndSession();
        }
        if (Client)
            EXPECT_TRUE(Client->Uninitialize());
        FRtcCoreLogTest::TearDown();
    }

    TSharedPointer<LibRtc::FRtcpClient> Client;
    TSharedPointer<LibRtc::FSessionTicker> Ticker;
};

// What a connection's callbacks ran, in order.
struct FConnRecord
{
    std::mutex Lock;
    std::vector<std::string> Entries;
    std::vector<std::string> Seen;
    FWideString Answer;
    std::atomic<bool> bAllInTick{true};
    const LibRtc::FSessionTicker* Ticker = nullptr;

    void Add(std::string Entry)
    {
        if (Ticker != nullptr && !Ticker->IsInTick())
            bAllInTick = false;
        std::lock_guard<std::mutex> Guard(Lock);
        Seen.push_back(Entry);
        Entries.push_back(std::move(Entry));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return std::exchange(Entries, {});
    }
    bool Has(const std::string& Entry)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return std::find(Seen.begin(), Seen.end(), Entry) != Seen.end();
    }
    // A later negotiation waits for its own entries.
    void ForgetSeen()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Seen.clear();
    }
    FWideString TakeAnswer()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return std::exchange(Answer, FWideString());
    }
};

inline std::string ConnUtf8(const FWideString& Text)
{
    return LibRtc::ToUtf8(Text);
}

inline LibRtc::FRtcpConnectionCallbacks MakeConnCallbacks(const std::shared_ptr<FConnRecord>& Record)
{
    LibRtc::FRtcpConnectionCallbacks Callbacks;
    Callbacks.OnLocalAnswerCreated = [Record](const FWideString& Sdp)
    {
        {
            std::lock_guard<std::mutex> Guard(Record->Lock);
            Record->Answer = Sdp;
        }
        Record->Add("answer");
    };
    Callbacks.OnLocalDescriptionSet = [Record] { Record->Add("local-set"); };
    Callbacks.OnRemoteDescriptionSet = [Record] { Record->Add("remote-set"); };
    Callbacks.OnIceConnected = [Record] { Record->Add("ice-connected"); };
    Callbacks.OnIceFailed = [Record](int32 Code) { Record->Add("ice-failed:" + std::to_string(Code)); };
    Callbacks.OnSdpError = [Record] { Record->Add("sdp-error"); };
    Callbacks.OnVideoTrackAdded = [Record](const FWideString& Id) { Record->Add("video-added:" + ConnUtf8(Id)); };
    Callbacks.OnAudioTrackAdded = [Record](const FWideString& Id) { Record->Add("audio-added:" + ConnUtf8(Id)); };
    Callbacks.OnVideoTrackRemoved = [Record](const FWideString& Id) { Record->Add("video-removed:" + ConnUtf8(Id)); };
    Callbacks.OnAudioTrackRemoved = [Record](const FWideString& Id) { Record->Add("audio-removed:" + ConnUtf8(Id)); };
    return Callbacks;
}

// Made on the signalling thread, as the connection wrapper does.
inline TSharedPointer<LibRtc::FRtcpConnection>
CreateConnOnSignaling(LibRtc::FRtcpClient& Client, const TSharedPointer<LibRtc::FSessionTicker>& Ticker,
                      const LibRtc::FRtcpConnectionConfig& Config, const std::shared_ptr<FConnRecord>& Record,
                      LibRtc::FRtcpDataChannelCallbacks DataCallbacks = {})
{
    Record->Ticker = Ticker.Get();
    std::promise<TSharedPointer<LibRtc::FRtcpConnection>> Made;
    std::future<TSharedPointer<LibRtc::FRtcpConnection>> Result = Made.get_future();
    Client.InvokeOnThread(LibRtc::EThreadContext::Signaling,
                          [&] {
                              Made.set_value(Client.CreatePeerConnection(Ticker, Config, MakeConnCallbacks(Record),
                                                                         std::move(DataCallbacks)));
                          });
    return Result.get();
}

// The last reference goes on the signalling thread, where the layer's objects are destroyed.
inline void ReleaseConnOnSignaling(LibRtc::FRtcpClient& Client, TSharedPointer<LibRtc::FRtcpConnection>& Connection)
{
    std::promise<void> Done;
    Client.InvokeOnThread(LibRtc::EThreadContext::Signaling,
                          [&]
                          {
                              Connection.Reset();
                              Done.set_value();
                          });
    Done.get_future().wait();
}

// Ticks the session until the entry has run (at most 15 s).
inline bool TickUntilConn(LibRtc::FSessionTicker& Ticker, FConnRecord& Record, const std::string& Entry,
                          int TimeoutMs = 15000)
{
    for (int Spent = 0; Spent < TimeoutMs; Spent += 5)
    {
        Ticker.Tick(0.005f);
        if (Record.Has(Entry))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The applied local description once gathering is complete, with its candidates; empty after 10 s.
inline std::string GatheredLocalSdp(LibRtc::FRtcpConnection& Connection)
{
    const std::shared_ptr<LibRtc::FPeerConnection> Peer = Connection.GetPeerConnection();
    for (int Spent = 0; Peer && Spent < 10000; Spent += 10)
    {
        std::string Text;
        Peer->GetSignalingThread().BlockingCall(
            [&]
            {
                const auto Local = Peer->GetLocalDescription();
                const LibRtc::FSdpMediaSection* Section = Local ? Local->GetTransportSection() : nullptr;
                if (Section != nullptr && Section->bEndOfCandidates)
                {
                    const LibRtc::FRtcString Written = Local->ToString();
                    Text.assign(Written.data(), Written.size());
                }
            });
        if (!Text.empty())
            return Text;

        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}
// Offer, answer and connect two connections as the driver test does step by step; both reach ICE connected.
// The answer may be rewritten before it is applied, as the connection wrapper does.
inline bool ConnectConnPair(LibRtc::FSessionTicker& Ticker, LibRtc::FRtcpConnection& Offerer,
                            FConnRecord& OffererRecord, LibRtc::FRtcpConnection& Answerer, FConnRecord& AnswererRecord,
                            const std::function<std::string(std::string)>& Rewrite = {})
{
    Offerer.CreateLocalOffer();
    if (!TickUntilConn(Ticker, OffererRecord, "local-set"))
        return false;
    const std::string Offer = GatheredLocalSdp(Offerer);
    Answerer.SetRemoteOffer(LibRtc::FromUtf8(Offer));
    if (Offer.empty() || !TickUntilConn(Ticker, AnswererRecord, "answer"))
        return false;
    const std::string Answer = ConnUtf8(AnswererRecord.TakeAnswer());
    Answerer.SetLocalAnswer(LibRtc::FromUtf8(Rewrite ? Rewrite(Answer) : Answer));
    if (!TickUntilConn(Ticker, AnswererRecord, "local-set"))
        return false;
    Offerer.SetRemoteAnswer(LibRtc::FromUtf8(GatheredLocalSdp(Answerer)));
    return TickUntilConn(Ticker, OffererRecord, "ice-connected") &&
           TickUntilConn(Ticker, AnswererRecord, "ice-connected");
}

// Frames of 10 ms at a device's pace: a tone captured at 16 kHz mono into the outgoing channel, the incoming
// channel's mix played at 48 kHz stereo; what was played.
inline std::vector<int16> PlayConnTone(LibRtc::FOutgoingRtcpAudioChannel* Outgoing,
                                       LibRtc::FIncomingRtcpAudioChannel* Incoming, int Hz, int Frames)
{
    constexpr double TonePi = 3.14159265358979323846;
    std::vector<int16> Played;
    const auto Start = std::chrono::steady_clock::now();
    for (int Index = 0; Index < Frames; ++Index)
    {
        if (Outgoing != nullptr)
        {
            int16 Captured[160];
            for (int Sample = 0; Sample < 160; ++Sample)
                Captured[Sample] = int16(8000 * std::sin(2 * TonePi * Hz * double(Index * 160 + Sample) / 16000));
            Outgoing->PushFrame(LibRtc::FAudioFrame{Captured, 160, 16000, 1});
        }
        if (Incoming != nullptr)
        {
            int16 Frame[960] = {};
            Incoming->PopFrame({Frame, 960}, {48000, 2});
            Played.insert(Played.end(), Frame, Frame + 960);
        }
        std::this_thread::sleep_until(Start + std::chrono::milliseconds(10 * (Index + 1)));
    }
    return Played;
}
} // namespace TavTest
