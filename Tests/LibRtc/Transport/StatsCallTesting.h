/// \file For the statistics tests: a wait for one statistics request, and a real call (our connection on an RTC
/// client's factory against node-datachannel on the conference's data channel, with a few messages each way).
#pragma once

#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpStatsReport.h"

#include <rapidjson/document.h>

#include <condition_variable>
#include <vector>

namespace TavTest
{
// Waits for the report of one GetStats on the signalling thread.
struct FStatsWait
{
    // Guards the fields below while the completion and the waiting thread both use them.
    std::mutex Lock;
    std::condition_variable Changed;
    bool bDone = false;
    bool bOnSignaling = false;
    TSharedPointer<LibRtc::IRtcpStatsReport> Report;

    // The returned function holds this object's address and a reference to Client, so both have to
    // outlive the moment the report is delivered.
    LibRtc::FRtcpStatsCompletion Completion(LibRtc::FRtcpClient& Client)
    {
        return [this, &Client](const TSharedPointer<LibRtc::IRtcpStatsReport>& Got)
        {
            std::lock_guard<std::mutex> Guard(Lock);
            // Asked inside the callback, since only there does the current thread tell where the
            // report was delivered.
            bOnSignaling = Client.IsCurrentThread(LibRtc::EThreadContext::Signaling);
            Report = Got;
            // Set last and under the same lock, so a waiter that sees it true also finds Report
            // filled in. A null report counts as done too.
            bDone = true;
            Changed.notify_all();
        };
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> Guard(Lock);
        // The predicate covers a report that came before the wait began as well as spurious
        // wake-ups. False means five seconds passed without one.
        return Changed.wait_for(Guard, std::chrono::seconds(5), [this] { return bDone; });
    }
};

// One report of a connection made by the client (null when none came).
inline TSharedPointer<LibRtc::IRtcpStatsReport> RequestConnStats(LibRtc::FRtcpClient& Client,
                                                                 LibRtc::FRtcpConnection& Connection)
{
    FStatsWait Waiting;
    Connection.GetStats(Waiting.Completion(Client));
    // Null stands both for no answer in time and for an answer that carried a null report.
    return Waiting.Wait() ? Waiting.Report : TSharedPointer<LibRtc::IRtcpStatsReport>();
}

// The report's objects of one type, from its JSON text.
inline std::vector<rapidjson::Document> StatsObjectsOf(const TSharedPointer<LibRtc::IRtcpStatsReport>& Report,
                                                       const std::string& Type)
{
    std::vector<rapidjson::Document> Found;
    rapidjson::Document Json;
    // Report is dereferenced unchecked, so a caller has to rule out the null that RequestConnStats
    // can give.
    const std::string Text = LibRtc::ToUtf8(Report->ToJson());
    // Text that does not parse and a top level that is no array both give an empty list, the same
    // result as a report without objects of this type.
    if (Json.Parse(Text.c_str()).HasParseError() || !Json.IsArray())
        return Found;
    for (const rapidjson::Value& Object : Json.GetArray())
    {
        // The member is tested before it is indexed and its kind before it is read, because
        // RapidJSON asserts on a missing member or a wrong type.
        if (Object.HasMember("type") && Object["type"].IsString() && Object["type"].GetString() == Type)
        {
            // Each object is copied deeply with the new document's own allocator. The values in
            // Json live in Json's allocator and end with this function, so a shallow reference
            // would not survive the return.
            Found.emplace_back();
            Found.back().CopyFrom(Object, Found.back().GetAllocator());
        }
    }
    return Found;
}

// One call from end to end: our side offers and the node side answers. Start runs once and has to
// succeed before NodeReceived is asked, as it opens the channel whose count is read there.
struct FStatsCall
{
    explicit FStatsCall(LibRtc::FRtcpClient& Client)
        : Environment(Client.CreatePeerConnectionEnviroment(false, false, false, false))
    {
    }

    // Connected, our side having sent Sent messages and received Received.
    bool Start(uint32 Sent, uint32 Received)
    {
        if (!Environment.PeerConnectionFactory)
            return false;
        Ours = std::make_unique<RtcTest::FOurPeer>(*Environment.PeerConnectionFactory);
        if (!Ours->Create())
            return false;
        // Set before the offer is made, so that a candidate found from then on already has a way
        // to the node side.
        Ours->SendCandidate = [this](const std::string& Line, const std::string& Mid)
        { Node.Send(RtcTest::FJson().Set("op", "candidate").Set("candidate", Line).Set("mid", Mid)); };
        if (!Node.Start(
                [this](const rapidjson::Value& Event)
                { Ours->AddRemoteCandidate(RtcTest::Field(Event, "candidate"), RtcTest::Field(Event, "mid")); }))
            return false;
        Node.Send(RtcTest::FJson().Set("op", "create"));
        // Both sides declare the channel themselves with id 1, so the label and id here must match
        // those in the "channel" command below. It is added before the offer, which otherwise
        // would have no data section to negotiate.
        Channel = Ours->AddChannel("DataChannelLabel", RtcTest::Negotiated(1));
        Node.Send(RtcTest::FJson()
                      .Set("op", "channel")
                      .Set("label", "DataChannelLabel")
                      .Set("negotiated", true)
                      .Set("id", 1));
        const std::string Offer = Ours->MakeDescription(true);
        if (!Channel || Offer.empty())
            return false;
        Node.Send(RtcTest::FJson().Set("op", "remote").Set("type", "offer").Set("sdp", Offer));
        rapidjson::Document Answer;
        // The steps run left to right and stop at the first failure: the answer is applied only
        // once it has come, and an empty string from SetRemote means it was accepted. Both ends
        // are waited for, since one can report open before the other.
        if (!Node.WaitForEvent("description", "", 10000, &Answer) ||
            !Ours->SetRemote("answer", RtcTest::Field(Answer, "sdp")).empty() ||
            !Node.WaitForEvent("open", "DataChannelLabel", 15000) ||
            !Channel->WaitForState(LibRtc::EDataState::Open, 15000))
            return false;
        bool bSent = true;
        Ours->OnSignaling(
            [&]
            {
                // Send stands before bSent in the condition, so a failed message does not keep the
                // later ones from being sent, while the result stays false.
                for (uint32 Seq = 0; Seq < Sent; ++Seq)
                    bSent = Channel->Channel->Send(RtcTest::NumberedMessage(40, Seq)) && bSent;
            });
        for (uint32 Seq = 0; Seq < Received; ++Seq)
            Node.Send(RtcTest::FJson()
                          .Set("op", "send")
                          .Set("label", "DataChannelLabel")
                          .Set("size", 30)
                          .Set("seq", int(Seq)));
        // Only our own receipt is awaited here. What we sent may still be on its way to the node
        // side, which is why NodeReceived polls.
        return bSent && Channel->WaitForCount(Received, 5000);
    }

    // What node-datachannel received on the channel, once it has Expected (or after a few seconds).
    long long NodeReceived(long long Expected)
    {
        long long Count = 0;
        // At most 50 questions with 20 ms between them, so about a second of pauses plus the
        // replies. An Expected of 0 returns 0 without asking.
        for (int Ask = 0; Ask < 50 && Count < Expected; ++Ask)
        {
            Node.Send(RtcTest::FJson().Set("op", "stats").Set("label", "DataChannelLabel"));
            rapidjson::Document Stats;
            // A missing reply gives -1, which differs from a count that merely stayed below
            // Expected.
            if (!Node.WaitForEvent("stats", "DataChannelLabel", 5000, &Stats))
                return -1;
            Count = RtcTest::Number(Stats, "count");
            if (Count < Expected)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Count;
    }

    // Members are destroyed in reverse order: Channel, Ours, Node, then Environment. Ours, whose
    // candidate callback sends through Node, thus goes before Node, and the factory it was made
    // with goes last.
    LibRtc::FRtcpPeerConnectionEnvironment Environment;
    RtcTest::FNodePeer Node;
    std::unique_ptr<RtcTest::FOurPeer> Ours;
    std::shared_ptr<RtcTest::FChannelProbe> Channel;
};
} // namespace TavTest
