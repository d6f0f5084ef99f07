/// \file Conference connections for the tests: made on the client's signalling thread with callbacks that record
/// each entry they run (and whether inside the session tick), released there, and read back.
#pragma once

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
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
    FWideString TakeAnswer()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return std::exchange(Answer, FWideString());
    }
};

inline std::string ConnUtf8(const FWideString& Text) { return LibRtc::ToUtf8(Text); }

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
                          [&]
                          {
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
    const std::shared_ptr<Vell::WebRtc::FPeerConnection> Peer = Connection.GetPeerConnection();
    for (int Spent = 0; Peer && Spent < 10000; Spent += 10)
    {
        std::string Text;
        Peer->GetSignalingThread().BlockingCall(
            [&]
            {
                const auto Local = Peer->GetLocalDescription();
                const Vell::WebRtc::FSdpMediaSection* Section = Local ? Local->GetTransportSection() : nullptr;
                if (Section != nullptr && Section->bEndOfCandidates)
                {
                    const Vell::WebRtc::FRtcString Written = Local->ToString();
                    Text.assign(Written.data(), Written.size());
                }
            });
        if (!Text.empty())
            return Text;

        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}
} // namespace TavTest
