/// \file The data-channel tests' two peers: node-datachannel driven by JSON lines, and ours on a factory that
/// gathers only on 127.0.0.1; candidates flow between them by themselves, descriptions by the test.
#pragma once

#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "Support/TestPaths.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/MediaAddress.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Connects an in-process peer connection to a child process, or to a second in-process one, so
// that tests can exchange data-channel messages. Commands go to the child as JSON lines, and a
// reader thread turns its output into events that tests wait for and take. Callbacks record what
// they see under a mutex and wake waiters through a condition variable. A test starts the peers,
// adds channels, exchanges descriptions and then waits for the channels to open. Candidates travel
// during that exchange, so their forwarding is wired before the first description is made.
extern char** environ;

namespace RtcTest
{
using namespace LibRtc;
using FClock = std::chrono::steady_clock;

// A JSON object written from string and number fields.
class FJson
{
public:
    FJson& Set(const char* Key, const std::string& Value) { return Raw(Key, Quote(Value)); }
    // Needed beside the std::string overload: a string literal converts to bool more readily than
    // to std::string, so without this one Set("op", "exit") would write true.
    FJson& Set(const char* Key, const char* Value) { return Raw(Key, Quote(Value)); }
    FJson& Set(const char* Key, long long Value) { return Raw(Key, std::to_string(Value)); }
    FJson& Set(const char* Key, int Value) { return Raw(Key, std::to_string(Value)); }
    FJson& Set(const char* Key, bool Value) { return Raw(Key, Value ? "true" : "false"); }
    std::string Text() const { return "{" + Body + "}"; }
    // A value already in JSON form (an array, an object).
    FJson& Raw(const char* Key, const std::string& Value)
    {
        // The comma goes in front of the second and later fields, so Set("op", "x").Set("id", 1)
        // leaves "op":"x","id":1 in Body and Text adds the braces. Keys are not checked for
        // duplicates, and Value goes in as it is, so it must already be valid JSON.
        Body += (Body.empty() ? "" : ",") + Quote(Key) + ":" + Value;
        return *this;
    }

private:
    static std::string Quote(const std::string& Value)
    {
        rapidjson::StringBuffer Buffer;
        rapidjson::Writer<rapidjson::StringBuffer> Writer(Buffer);
        // The writer escapes quotes and control characters. An SDP full of line breaks therefore
        // stays on one line, which the line-based exchange with the child depends on.
        Writer.String(Value.c_str(), rapidjson::SizeType(Value.size()));
        return Buffer.GetString();
    }
    std::string Body;
};

// Gives an empty string when the key is absent or holds something other than a string, so callers
// can't tell those cases from an empty value. Event must be a JSON object; ReadLoop lets nothing
// else through.
inline std::string Field(const rapidjson::Value& Event, const char* Key)
{
    return Event.HasMember(Key) && Event[Key].IsString() ? Event[Key].GetString() : std::string();
}

// An absent or non-numeric field gives -1, so -1 can't be used as a meaningful value in an event.
inline long long Number(const rapidjson::Value& Event, const char* Key)
{
    return Event.HasMember(Key) && Event[Key].IsNumber() ? Event[Key].GetInt64() : -1;
}

// On loopback or on the test's own media address (Tests/Support/MediaAddress.h), where the shipped rule gathers.
inline bool OnTestAddress(const std::string& Candidate)
{
    // "candidate:<foundation> <component> <transport> <priority> <address> ...": the fifth field.
    size_t At = 0;
    for (int Field = 0; Field < 4 && At != std::string::npos; ++Field)
        At = Candidate.find(' ', At + 1);
    if (At == std::string::npos)
        return false;
    const std::string Media = TavTest::MediaAddress();
    return Candidate.compare(At + 1, 10, "127.0.0.1 ") == 0 ||
           (!Media.empty() && Candidate.compare(At + 1, Media.size() + 1, Media + " ") == 0);
}

// node-datachannel in a child process (Tests/Peers/ndc_peer.js).
class FNodePeer
{
public:
    using FEventHandler = std::function<void(const rapidjson::Value&)>;

    // Destroying a std::thread that is still joinable terminates the program, so Stop has to join
    // the reader before the members are destroyed.
    ~FNodePeer() { Stop(); }

    // node with ndc_peer.js by default; any program that speaks the same lines (Tests/Peers/<Script>).
    bool Start(FEventHandler InOnCandidate, const char* Program = "node", const char* ScriptName = "ndc_peer.js")
    {
        // Stored before the reader thread starts, because ReadLoop uses it without a lock.
        OnCandidate = std::move(InOnCandidate);
        int ToChild[2], FromChild[2];
        if (pipe(ToChild) != 0 || pipe(FromChild) != 0)
            return false;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, ToChild[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
        // The child must not keep the parent's ends. If it held the write end of its own input,
        // closing Input in Stop would never show it an end of file.
        posix_spawn_file_actions_addclose(&Actions, ToChild[1]);
        posix_spawn_file_actions_addclose(&Actions, FromChild[0]);
        const std::string Script = TavTest::SourceDir() + "/Tests/Peers/" + ScriptName;
        char* Arguments[] = {const_cast<char*>(Program), const_cast<char*>(Script.c_str()), nullptr};
        const int Result = posix_spawnp(&Pid, Program, &Actions, nullptr, Arguments, environ);
        posix_spawn_file_actions_destroy(&Actions);
        // The parent gives up the child's ends. While it held FromChild[1] open, the read in
        // ReadLoop would never report end of file and the join in Stop would hang.
        close(ToChild[0]);
        close(FromChild[1]);
        if (Result != 0)
            return false;
        Input = ToChild[1];
        Output = FromChild[0];
        Reader = std::thread([this] { ReadLoop(); });
        // A child that is running but not yet listening is not enough, so this waits up to 20
        // seconds for its "ready" event. On a timeout the child and the reader are still there,
        // and Stop cleans them up.
        return WaitFor([](const rapidjson::Value& Event) { return Field(Event, "ev") == "ready"; }, 20000);
    }

    void Stop()
    {
        // A peer that was never started, or is already stopped, has no positive Pid. That lets a
        // test call Stop itself and the destructor call it again.
        if (Pid <= 0)
            return;
        Send(FJson().Set("op", "exit"));
        close(Input);
        TavTest::ReapChildProcess(Pid, 3000);
        Pid = -1;
        // The order matters: ReadLoop ends when its read reports end of file or an error, which
        // comes after the child is gone. Output is closed last because the reader uses it until
        // then.
        if (Reader.joinable())
            Reader.join();
        close(Output);
    }

    void Send(const FJson& Command)
    {
        // Candidates and test commands can be sent from different threads, and holding this lock
        // for the whole line keeps them from mixing. It is separate from Lock so that a write
        // blocked on a full pipe doesn't stop the reader from recording events.
        std::lock_guard<std::mutex> Guard(WriteLock);
        const std::string Line = Command.Text() + "\n";
        size_t Done = 0;
        // A pipe may accept part of the line, so writing goes on from Done. An error drops the
        // rest, and the caller gets no result to check.
        while (Done < Line.size())
        {
            const ssize_t Written = write(Input, Line.data() + Done, Line.size() - Done);
            if (Written <= 0)
                return;
            Done += size_t(Written);
        }
    }

    // Waits for an event not yet taken that matches, and takes it (its text in OutRaw).
    bool WaitFor(const std::function<bool(const rapidjson::Value&)>& Match, int TimeoutMs,
                 rapidjson::Document* OutEvent = nullptr)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        // Fixed once, before the loop, so that unrelated events waking the wait can't stretch the
        // timeout.
        const auto Deadline = FClock::now() + std::chrono::milliseconds(TimeoutMs);
        while (true)
        {
            for (FEvent& Event : Events)
            {
                // Searches from the oldest event, including those that arrived before the call, so
                // a test can't miss one by waiting late. A taken event satisfies no second wait.
                // Match runs with Lock held and must not call WaitFor, CountEvents or
                // CandidateLines on this peer.
                if (!Event.bTaken && Match(Event.Document))
                {
                    Event.bTaken = true;
                    // A deep copy into the caller's own allocator, so it stays readable after Lock
                    // is released and Events grows.
                    if (OutEvent != nullptr)
                        OutEvent->CopyFrom(Event.Document, OutEvent->GetAllocator());
                    return true;
                }
            }
            if (Changed.wait_until(Guard, Deadline) == std::cv_status::timeout)
                return false;
        }
    }

    bool WaitForEvent(const std::string& Name, const std::string& Label, int TimeoutMs,
                      rapidjson::Document* OutEvent = nullptr)
    {
        // An empty Label accepts events with any label or none, as needed for "description", which
        // is waited for without one.
        return WaitFor([&](const rapidjson::Value& Event)
                       { return Field(Event, "ev") == Name && (Label.empty() || Field(Event, "label") == Label); },
                       TimeoutMs, OutEvent);
    }

    // Every candidate line the peer signalled.
    std::vector<std::string> CandidateLines()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Candidates;
    }

    // Taken or not; Also, when given, must hold too.
    size_t CountEvents(const std::string& Name, const std::string& Label,
                       const std::function<bool(const rapidjson::Value&)>& Also = nullptr)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        size_t Count = 0;
        for (FEvent& Event : Events)
        {
            // Unlike in WaitForEvent, an empty Label is no wildcard here: it matches events whose
            // label is absent or empty.
            if (Field(Event.Document, "ev") == Name && Field(Event.Document, "label") == Label &&
                (!Also || Also(Event.Document)))
                ++Count;
        }
        return Count;
    }

private:
    struct FEvent
    {
        rapidjson::Document Document;
        // Events are marked instead of erased, which is what lets CountEvents still see those
        // already taken.
        bool bTaken = false;
    };

    void ReadLoop()
    {
        std::string Pending;
        char Buffer[65536];
        while (true)
        {
            // Zero means the child has closed its output, usually by exiting; that or an error
            // ends the thread.
            const ssize_t Read = read(Output, Buffer, sizeof(Buffer));
            if (Read <= 0)
                break;
            Pending.append(Buffer, size_t(Read));
            size_t End;
            // One read may bring several lines or part of one. After {"ev":"re and then ady"} with
            // a line break and {"ev", one event is parsed and {"ev" stays in Pending for the next
            // read.
            while ((End = Pending.find('\n')) != std::string::npos)
            {
                const std::string Line = Pending.substr(0, End);
                Pending.erase(0, End + 1);
                FEvent Event;
                Event.Document.Parse(Line.c_str());
                // Other text the program prints is skipped. The object check also protects Field,
                // since HasMember may be called on objects only.
                if (Event.Document.HasParseError() || !Event.Document.IsObject())
                    continue;
                // With a handler set, candidates go to it and to Candidates but not to Events, so
                // WaitFor never finds them. Without a handler they are stored as ordinary events.
                if (Field(Event.Document, "ev") == "candidate" && OnCandidate)
                {
                    {
                        std::lock_guard<std::mutex> Guard(Lock);
                        Candidates.push_back(Field(Event.Document, "candidate"));
                    }
                    // Called on the reader thread after Lock is released, so the handler may query
                    // this peer. It must not wait for another event, as no further line is read
                    // until it returns, nor call Stop, which would join the thread it runs on.
                    OnCandidate(Event.Document);
                    continue;
                }
                std::lock_guard<std::mutex> Guard(Lock);
                Events.push_back(std::move(Event));
                Changed.notify_all();
            }
        }
    }

    pid_t Pid = -1;
    int Input = -1;
    int Output = -1;
    std::thread Reader;
    std::mutex WriteLock;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<FEvent> Events;
    std::vector<std::string> Candidates;
    FEventHandler OnCandidate;
};

// Records one channel's events; messages are numbered by their first four bytes (big-endian).
class FChannelProbe : public FDataChannelObserver
{
public:
    explicit FChannelProbe(std::shared_ptr<FDataChannel> InChannel) : Channel(std::move(InChannel))
    {
        // The channel gets a plain pointer to this probe, which is why the destructor unregisters
        // it. The shared Channel pointer keeps the channel alive until then.
        Channel->RegisterObserver(this);
    }
    ~FChannelProbe() override { Channel->UnregisterObserver(); }

    void OnStateChange() override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        States.push_back(Channel->GetState());
        Changed.notify_all();
    }
    void OnMessage(const FDataBuffer& Buffer) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Sizes.push_back(Buffer.Data.size());
        // The first byte is the highest: 00 00 01 02 gives 258. A message under four bytes is
        // recorded as 0xffffffff instead of being skipped, so that Seqs and Sizes keep the same
        // length and order.
        Seqs.push_back(Buffer.Data.size() >= 4 ? (uint32_t(Buffer.Data[0]) << 24 | uint32_t(Buffer.Data[1]) << 16 |
                                                  uint32_t(Buffer.Data[2]) << 8 | Buffer.Data[3])
                                               : 0xffffffffu);
        if (bEcho)
            Channel->Send(Buffer);
        Changed.notify_all();
    }
    // Counted without Lock and without a notification, so no wait in this class wakes for it;
    // tests have to poll the counter.
    void OnBufferedAmountChange(uint64_t) override { BufferedEvents.fetch_add(1); }

    // Looks through the history of reported states, not the current one. After Open and then a
    // later state, a wait for Open still succeeds at once.
    bool WaitForState(EDataState State, int TimeoutMs)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                                [&]
                                {
                                    for (EDataState Seen : States)
                                    {
                                        if (Seen == State)
                                            return true;
                                    }
                                    return false;
                                });
    }
    // Count is the total since the probe was made, not the number of new messages since an earlier
    // wait.
    bool WaitForCount(size_t Count, int TimeoutMs)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&] { return Sizes.size() >= Count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Sizes.size();
    }
    // Returns a copy and clears nothing, so a later call gives the same numbers again followed by
    // the newer ones.
    std::vector<uint32_t> TakeSeqs()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Seqs;
    }
    // Also a copy that leaves the record as it is. Entry i describes the same message as entry i
    // of TakeSeqs, since OnMessage appends to both under one lock.
    std::vector<size_t> TakeSizes()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Sizes;
    }

    std::shared_ptr<FDataChannel> Channel;
    // Atomic because a test may switch it while OnMessage runs on another thread.
    std::atomic<bool> bEcho{false};
    std::atomic<int> BufferedEvents{0};

private:
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<EDataState> States;
    std::vector<size_t> Sizes;
    std::vector<uint32_t> Seqs;
};

// The counterpart of FChannelProbe::OnMessage: size 6 and number 258 give 00 00 01 02 5a 5a. Below
// four bytes there is no room for the number, and the probe will record 0xffffffff.
inline FDataBuffer NumberedMessage(size_t Size, uint32_t Seq)
{
    FDataBuffer Buffer;
    Buffer.Data.assign(Size, 0x5a);
    if (Size >= 4)
    {
        Buffer.Data[0] = uint8_t(Seq >> 24);
        Buffer.Data[1] = uint8_t(Seq >> 16);
        Buffer.Data[2] = uint8_t(Seq >> 8);
        Buffer.Data[3] = uint8_t(Seq);
    }
    return Buffer;
}

inline FPeerConnectionFactoryOptions LoopbackOptions()
{
    FPeerConnectionFactoryOptions Options;
    Options.AllowedAddresses.push_back("127.0.0.1");
    return Options;
}

// Our side: a factory of its own, one connection, its events. Candidates go out through SendCandidate (already
// filtered to 127.0.0.1) and come in through AddRemoteCandidate, held until the remote description is set.
class FOurPeer : public FPeerConnectionObserver
{
public:
    // The factory is held by reference and must outlive this peer, because the destructor still
    // runs Close on its signaling thread.
    explicit FOurPeer(FPeerConnectionFactory& InFactory) : Factory(InFactory) {}
    ~FOurPeer() override { Close(); }

    template <typename FunctionType> void OnSignaling(FunctionType&& Function)
    {
        // Callers capture locals by reference and read the results on the next line, so they rely
        // on the function having finished when this returns. Don't call it with Lock held: a
        // callback waiting for Lock on that thread would block both sides.
        Factory.GetSignalingThread().BlockingCall(std::forward<FunctionType>(Function));
    }

    bool Create(const FRtcConfiguration& Configuration = FRtcConfiguration(),
                const FPortAllocatorSettings& Ports = FPortAllocatorSettings())
    {
        FPeerConnectionDependencies Dependencies;
        // A plain pointer to this object, which therefore must stay where it is until Close has
        // released the connection.
        Dependencies.Observer = this;
        Dependencies.PortAllocator = Ports;
        auto Made = Factory.CreatePeerConnectionOrError(Configuration, std::move(Dependencies));
        // On failure Connection stays null. Close accepts that, but AddChannel, MakeDescription,
        // SetRemote and Counters need a Create that succeeded.
        if (!Made.IsOk())
            return false;
        Connection = Made.MoveValue();
        return true;
    }

    std::shared_ptr<FChannelProbe> AddChannel(const std::string& Label, const FDataChannelInit& Init)
    {
        std::shared_ptr<FChannelProbe> Probe;
        OnSignaling(
            [&]
            {
                auto Made = Connection->CreateDataChannelOrError(Label, &Init);
                // The probe is made within the same signaling call as the channel, so its observer
                // is registered before that thread moves on to other work.
                if (Made.IsOk())
                    Probe = std::make_shared<FChannelProbe>(Made.MoveValue());
            });
        if (Probe)
        {
            // Taken after the signaling call, not around it, because the observer callbacks need
            // the same Lock. A failed channel stores nothing, and a repeated label replaces the
            // earlier probe.
            std::lock_guard<std::mutex> Guard(Lock);
            Probes[Label] = Probe;
        }
        return Probe;
    }

    std::shared_ptr<FChannelProbe> Probe(const std::string& Label)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        auto Found = Probes.find(Label);
        return Found == Probes.end() ? nullptr : Found->second;
    }

    std::shared_ptr<FChannelProbe> WaitForRemoteChannel(const std::string& Label, int TimeoutMs)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        // Local and remote channels share Probes, so a channel added here under the same label
        // also ends the wait. A timeout gives null.
        Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&] { return Probes.count(Label) != 0; });
        auto Found = Probes.find(Label);
        return Found == Probes.end() ? nullptr : Found->second;
    }

    // Offer or answer text; empty on failure (Error says why). SignalledAtSet gets how many candidates this side
    // had signalled when the set of the description completed.
    std::string MakeDescription(bool bOffer, std::string* Error = nullptr, size_t* SignalledAtSet = nullptr)
    {
        std::mutex DoneLock;
        std::condition_variable Done;
        bool bDone = false;
        std::string Text;
        // Creating the description is the first of two asynchronous steps. On success this starts
        // the second, setting it locally, and leaves bDone to that step's callback; a failed
        // creation marks it done here with Text still empty.
        auto Finish = [&](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result)
        {
            if (Result.IsOk())
            {
                const FRtcString Written = Result.GetValue()->ToString();
                Text.assign(Written.data(), Written.size());
                FSdpParseError ParseError;
                // The description is parsed back from its own text, so what is applied locally is
                // what the other side will receive.
                auto Local =
                    CreateSessionDescription(bOffer ? ESdpType::Offer : ESdpType::Answer, Written, &ParseError);
                Connection->SetLocalDescription(std::move(Local),
                                                [&](FRtcError LocalError)
                                                {
                                                    // Counted inside the callback, before the waiting
                                                    // test is woken, so candidates arriving later are
                                                    // not included.
                                                    if (SignalledAtSet != nullptr)
                                                        *SignalledAtSet = SignalledCandidates().size();
                                                    std::lock_guard<std::mutex> Guard(DoneLock);
                                                    if (!LocalError.IsOk())
                                                    {
                                                        // Text was filled before the local set was tried. It
                                                        // has to be emptied here, since an empty result is
                                                        // how callers recognise failure.
                                                        Text.clear();
                                                        if (Error)
                                                            *Error = LocalError.GetMessage();
                                                    }
                                                    bDone = true;
                                                    Done.notify_all();
                                                });
                return;
            }
            std::lock_guard<std::mutex> Guard(DoneLock);
            if (Error)
                *Error = Result.GetError().GetMessage();
            bDone = true;
            Done.notify_all();
        };
        OnSignaling(
            [&]
            {
                if (bOffer)
                    Connection->CreateOffer(Finish);
                else
                    Connection->CreateAnswer(Finish);
            });
        std::unique_lock<std::mutex> Guard(DoneLock);
        // The predicate is checked before sleeping, so callbacks that finished before this line
        // was reached are not missed.
        Done.wait_for(Guard, std::chrono::seconds(10), [&] { return bDone; });
        return Text;
    }

    // Parses and applies the peer's description; the result's message (empty on success).
    std::string SetRemote(const std::string& Type, const std::string& Sdp)
    {
        std::mutex DoneLock;
        std::condition_variable Done;
        bool bDone = false;
        std::string Result;
        OnSignaling(
            [&]
            {
                FSdpParseError ParseError;
                auto Description =
                    CreateSessionDescription(Type == "offer" ? ESdpType::Offer : ESdpType::Answer, Sdp, &ParseError);
                if (!Description)
                {
                    // No callback follows a parse failure. Setting bDone here makes the wait below
                    // return at once with the "parse: " message.
                    Result = "parse: " + std::string(ParseError.Description.c_str());
                    bDone = true;
                    return;
                }
                Connection->SetRemoteDescription(std::move(Description),
                                                 [&](FRtcError Error)
                                                 {
                                                     if (Error.IsOk())
                                                     {
                                                         // ICE candidates need a remote description to belong
                                                         // to. Those that came early are applied now in order
                                                         // of arrival, and the flag lets later ones through
                                                         // directly. When the set fails, the flag and the
                                                         // held list stay as they were.
                                                         bRemoteSet = true;
                                                         for (auto& Held : HeldCandidates)
                                                             ApplyCandidate(Held.first, Held.second);
                                                         HeldCandidates.clear();
                                                     }
                                                     std::lock_guard<std::mutex> Guard(DoneLock);
                                                     Result = Error.GetMessage();
                                                     bDone = true;
                                                     Done.notify_all();
                                                 });
            });
        std::unique_lock<std::mutex> Guard(DoneLock);
        Done.wait_for(Guard, std::chrono::seconds(10), [&] { return bDone; });
        return Result;
    }

    void AddRemoteCandidate(const std::string& Line, const std::string& Mid)
    {
        // The search at position 0 is a starts-with test. When the line has an "a=" in front,
        // these two characters are cut for the address check; the line is passed on uncut.
        if (!OnTestAddress(Line.substr(Line.rfind("candidate:", 0) == 0 ? 0 : 2)))
            return;
        // Called from the other peer's threads. bRemoteSet and HeldCandidates have no lock of
        // their own, so the decision to apply or hold is moved to the signaling thread. Line and
        // Mid are captured by value because the task outlives this call.
        Factory.GetSignalingThread().PostTask(
            [this, Line, Mid]
            {
                if (bRemoteSet)
                    ApplyCandidate(Line, Mid);
                else
                    HeldCandidates.emplace_back(Line, Mid);
            });
    }

    // Any matching state since creation counts, even if the connection has left it since; use
    // IceHistory to check the order.
    bool WaitForIce(EIceConnectionState State, int TimeoutMs)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs),
                                [&]
                                {
                                    for (EIceConnectionState Seen : IceStates)
                                    {
                                        if (Seen == State)
                                            return true;
                                    }
                                    return false;
                                });
    }
    std::vector<EIceConnectionState> IceHistory()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return IceStates;
    }

    void Close()
    {
        // Makes a second call harmless, so a test may close early and leave the destructor to call
        // it again.
        if (!Connection)
            return;
        OnSignaling(
            [&]
            {
                Connection->Close();
                Connection.reset();
            });
        std::lock_guard<std::mutex> Guard(Lock);
        // Dropped once the connection is closed. A probe that a test still holds lives on through
        // its own shared_ptr.
        Probes.clear();
    }

    void OnIceConnectionChange(EIceConnectionState NewState) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        IceStates.push_back(NewState);
        Changed.notify_all();
    }
    void OnIceCandidate(const FIceCandidate& Candidate) override
    {
        const FRtcString Line = Candidate.ToString();
        const std::string Text(Line.data(), Line.size());
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Signalled.push_back(Candidate.GetFields());
        }
        // Lock is already released here, because SendCandidate enters the other peer and may block
        // on its pipe. Candidates on other addresses are recorded in Signalled but not sent.
        if (OnTestAddress(Text) && SendCandidate)
            SendCandidate(Text, std::string(Candidate.GetSdpMid().c_str()));
    }
    void OnIceCandidateError(const FIceCandidateErrorEvent& Event) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Errors.push_back(Event);
        Changed.notify_all();
    }
    void OnIceSelectedCandidatePairChanged(const FCandidatePairChangeEvent& Event) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Pairs.push_back(Event);
        Changed.notify_all();
    }
    void OnRenegotiationNeeded() override { RenegotiationNeeded.fetch_add(1); }
    void OnIceGatheringChange(EIceGatheringState NewState) override
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // Once set it stays set, so a new gathering round doesn't hide that an earlier one
        // completed.
        bGatheringComplete = bGatheringComplete || NewState == EIceGatheringState::Complete;
        Changed.notify_all();
    }
    // Waits until Match holds for what was recorded.
    template <typename MatchType> bool WaitUntil(MatchType&& Match, int TimeoutMs)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        // Match runs with Lock held, so it should read Signalled, Errors, Pairs or
        // bGatheringComplete directly. Calling SignalledCandidates or another locking getter from
        // it would lock the same mutex twice.
        return Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&] { return Match(); });
    }
    std::vector<FIceCandidateFields> SignalledCandidates()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Signalled;
    }
    std::vector<FIceCandidateErrorEvent> CandidateErrors()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Errors;
    }
    std::vector<FCandidatePairChangeEvent> PairEvents()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        return Pairs;
    }
    FRtcConnectionCounters Counters()
    {
        FRtcConnectionCounters Result;
        // Valid between a successful Create and Close; outside that span there is no connection to
        // ask.
        OnSignaling([&] { Result = Connection->GetCounters(); });
        return Result;
    }

    // Recorded under Lock (WaitUntil's matchers read them).
    std::vector<FIceCandidateFields> Signalled;
    std::vector<FIceCandidateErrorEvent> Errors;
    std::vector<FCandidatePairChangeEvent> Pairs;
    bool bGatheringComplete = false;
    std::atomic<int> RenegotiationNeeded{0};

    void OnDataChannel(std::shared_ptr<FDataChannel> Channel) override
    {
        // With the flag off the channel gets no probe and this peer keeps no reference to it, so
        // WaitForRemoteChannel won't find it.
        if (!bKeepRemoteChannels)
            return;
        auto Probe = std::make_shared<FChannelProbe>(Channel);
        std::lock_guard<std::mutex> Guard(Lock);
        Probes[std::string(Channel->GetLabel().c_str())] = Probe;
        Changed.notify_all();
    }

    FPeerConnectionFactory& Factory;
    std::shared_ptr<FPeerConnection> Connection;
    // Set it before making a description: OnIceCandidate reads it without a lock. Left empty,
    // candidates are recorded but go nowhere.
    std::function<void(const std::string&, const std::string&)> SendCandidate;
    std::atomic<bool> bKeepRemoteChannels{true};

private:
    void ApplyCandidate(const std::string& Line, const std::string& Mid)
    {
        FSdpParseError Error;
        auto Candidate = CreateIceCandidate(Mid, 0, Line, &Error);
        // A task posted by AddRemoteCandidate can run after Close has reset Connection, and an
        // unreadable line gives no candidate. Both are dropped without an error.
        if (Candidate && Connection)
            Connection->AddIceCandidate(std::move(Candidate), nullptr);
    }

    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<EIceConnectionState> IceStates;
    std::map<std::string, std::shared_ptr<FChannelProbe>> Probes;
    bool bRemoteSet = false;
    std::vector<std::pair<std::string, std::string>> HeldCandidates;
};

// One of ours and one node-datachannel peer, wired for candidates.
struct FForeignPair
{
    // Declared first so that it is destroyed last: Ours keeps a reference to it and closes on its
    // signaling thread.
    FPeerConnectionFactory Factory{LoopbackOptions()};
    FNodePeer Node;
    FOurPeer Ours{Factory};

    // NodeCreate is the peer's "create" command (its ICE servers and policy).
    bool Start(const FJson& NodeCreate = FJson().Set("op", "create"),
               const FRtcConfiguration& Configuration = FRtcConfiguration())
    {
        if (!Factory.Start())
            return false;
        // Both directions are wired before either side makes a description. The child's candidates
        // may then come at any time, as AddRemoteCandidate holds them until the remote description
        // is set.
        Ours.SendCandidate = [this](const std::string& Line, const std::string& Mid)
        { Node.Send(FJson().Set("op", "candidate").Set("candidate", Line).Set("mid", Mid)); };
        if (!Node.Start([this](const rapidjson::Value& Event)
                        { Ours.AddRemoteCandidate(Field(Event, "candidate"), Field(Event, "mid")); }))
            return false;
        Node.Send(NodeCreate);
        return Ours.Create(Configuration);
    }

    // The three negotiated channels on both sides.
    void AddNegotiatedChannels()
    {
        struct FKind
        {
            const char* Label;
            int Id;
            bool bOrdered;
            int MaxRetransmits;
        };
        // Negotiated channels are not announced to the other side, so both must create them with
        // the same id and settings. Here -1 stands for no retransmission limit, and 0 for sending
        // once without a retry.
        for (const FKind& Kind : {FKind{"RO", 1, true, -1}, FKind{"RU", 2, false, -1}, FKind{"UU", 3, false, 0}})
        {
            FDataChannelInit Init;
            Init.bNegotiated = true;
            Init.Id = Kind.Id;
            Init.bOrdered = Kind.bOrdered;
            Init.MaxRetransmits = Kind.MaxRetransmits;
            Ours.AddChannel(Kind.Label, Init);
            FJson Command;
            Command.Set("op", "channel").Set("label", Kind.Label).Set("negotiated", true).Set("id", Kind.Id);
            Command.Set("unordered", !Kind.bOrdered);
            // Left out when negative. UU thus sends "unordered":true and "maxRetransmits":0, while
            // RO sends "unordered":false and no limit at all.
            if (Kind.MaxRetransmits >= 0)
                Command.Set("maxRetransmits", Kind.MaxRetransmits);
            Node.Send(Command);
        }
    }

    // Runs offer and answer; bNodeOffers picks the roles. SdpEdit may alter what reaches the answerer.
    bool Negotiate(bool bNodeOffers, const std::function<void(std::string&)>& SdpEdit = nullptr)
    {
        rapidjson::Document Event;
        if (bNodeOffers)
        {
            Node.Send(FJson().Set("op", "offer"));
            // This takes the event, so a later Negotiate waits for a new description instead of
            // finding the old one.
            if (!Node.WaitForEvent("description", "", 10000, &Event))
                return false;
            std::string Sdp = Field(Event, "sdp");
            if (SdpEdit)
                SdpEdit(Sdp);
            const std::string Error = Ours.SetRemote("offer", Sdp);
            // Puts the error text into the test log and continues; the return value below still
            // reports the failure.
            EXPECT_EQ(Error, "");
            const std::string Answer = Ours.MakeDescription(false);
            if (Answer.empty())
                return false;
            Node.Send(FJson().Set("op", "remote").Set("type", "answer").Set("sdp", Answer));
            return Error.empty();
        }
        std::string Offer = Ours.MakeDescription(true);
        if (Offer.empty())
            return false;
        // Our own side has already applied the unedited offer, so the edit reaches the child
        // alone.
        if (SdpEdit)
            SdpEdit(Offer);
        Node.Send(FJson().Set("op", "remote").Set("type", "offer").Set("sdp", Offer));
        if (!Node.WaitForEvent("description", "", 10000, &Event))
            return false;
        const std::string Error = Ours.SetRemote("answer", Field(Event, "sdp"));
        EXPECT_EQ(Error, "");
        return Error.empty();
    }

    bool WaitOpen(const std::vector<std::string>& Labels, int TimeoutMs = 15000)
    {
        for (const std::string& Label : Labels)
        {
            // Takes the child's "open" event, so a second WaitOpen for the same label needs a new
            // one. The timeout applies to each wait separately: two labels at 15000 ms can take up
            // to 60 seconds.
            if (!Node.WaitForEvent("open", Label, TimeoutMs))
                return false;
            // Looked up without waiting, so the channel must have been added on our side or
            // already reported through OnDataChannel.
            auto Probe = Ours.Probe(Label);
            if (!Probe || !Probe->WaitForState(EDataState::Open, TimeoutMs))
                return false;
        }
        return true;
    }
};
} // namespace RtcTest

namespace RtcTest
{
// Two of ours, each on its own factory, wired for candidates.
inline bool ConnectOurs(FOurPeer& Offerer, FOurPeer& Answerer)
{
    // Each lambda refers to the other peer, so both must stay alive while either can still signal
    // candidates. Both need a successful Create before this call.
    Offerer.SendCandidate = [&Answerer](const std::string& Line, const std::string& Mid)
    { Answerer.AddRemoteCandidate(Line, Mid); };
    Answerer.SendCandidate = [&Offerer](const std::string& Line, const std::string& Mid)
    { Offerer.AddRemoteCandidate(Line, Mid); };
    const std::string Offer = Offerer.MakeDescription(true);
    // SetRemote returns its error message, so an empty string means success. The answer can be
    // made only after the offer has been applied.
    if (Offer.empty() || !Answerer.SetRemote("offer", Offer).empty())
        return false;
    const std::string Answer = Answerer.MakeDescription(false);
    return !Answer.empty() && Offerer.SetRemote("answer", Answer).empty();
}

// For channels that both peers create themselves: call it with the same Id on each side. The
// defaults match the RO channel of AddNegotiatedChannels, while Negotiated(3, false, 0) gives the
// settings of UU.
inline FDataChannelInit Negotiated(int Id, bool bOrdered = true, int MaxRetransmits = -1)
{
    FDataChannelInit Init;
    Init.bNegotiated = true;
    Init.Id = Id;
    Init.bOrdered = bOrdered;
    Init.MaxRetransmits = MaxRetransmits;
    return Init;
}
} // namespace RtcTest
