/// \file The client-event sink against a conference's stored callbacks: the error's status change after the callback,
/// the force-reconnect answer, the levels of the failure lines, the push lines around their callback and the data
/// chunk that is only logged.
#include "LibRtc/Services/ClientEventSink.h"
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/ConferencePool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
// Calls the sink directly on a conference built with chosen callbacks, without a pool instance or
// network. Handlers write to Seen and the log is read through RtcLines, so a test can compare what
// the application is told with what is logged, and in which order.
class ClientEventSink : public TavTest::FRtcCoreLogTest
{
protected:
    using FTexts = std::vector<std::u16string>;

    TSharedPointer<FConference> Make(const FConferenceCallbacks& Callbacks)
    {
        return FConferencePool::MakeConference(FConferenceContext{1, 2}, FWideString(u"me"), 0, FConferenceOptions(),
                                               FAudioSettings(), Callbacks, MakeShared<FMessageIdSource>());
    }
    // Puts the category prefix in front of an expected line, as the collected lines carry it.
    static std::u16string Core(const char16_t* Text) { return u"LibRTCCore: " + std::u16string(Text); }

    TSharedPointer<FClientEventSink> Sink = MakeShared<FClientEventSink>();
    std::vector<std::string> Seen;
};

TEST_F(ClientEventSink, ErrorTurnsInvolvedIntoAwaitedAfterTheCallback)
{
    FConferenceCallbacks Callbacks;
    TSharedPointer<FConference> Conference;
    // Conference is captured by reference because it is assigned only after Make has received
    // these callbacks; a copy taken here would stay null. The handler notes the status during the
    // call, so "7004 I" proves that the change to Awaited comes afterwards.
    Callbacks.ConferenceError.Handler = [this, &Conference](FContextArg, int32 Code, const FWideString&)
    { Seen.push_back(std::to_string(Code) + (Conference->Status == EConferenceStatus::Involved ? " I" : " A")); };
    Conference = Make(Callbacks);
    Conference->Status = EConferenceStatus::Involved;
    Sink->ConferenceError(Conference, 7004, FWideString(u"broken"));
    EXPECT_EQ(Conference->Status, EConferenceStatus::Awaited);
    // A second error finds the conference already Awaited: the callback still runs, giving "4016
    // A", and the status stays.
    Sink->ConferenceError(Conference, 4016, FWideString());
    EXPECT_EQ(Conference->Status, EConferenceStatus::Awaited);
    EXPECT_EQ(Seen, (std::vector<std::string>{"7004 I", "4016 A"}));
}

TEST_F(ClientEventSink, ForceReconnectAnswersFalseWhenTheCallbackLeavesIt)
{
    FConferenceCallbacks Callbacks;
    // Leaves the bool as it came, so the answer depends on the sink handing it over as false.
    Callbacks.OnConferenceForceReconnectRequested.Handler = [](FContextArg, bool&) {};
    const TSharedPointer<FConference> Untouched = Make(Callbacks);
    AdmitAllRtcLines();
    EXPECT_FALSE(Sink->OnConferenceForceReconnectRequested(Untouched));
    EXPECT_EQ(RtcLines(), FTexts{Core(u"The conference force reconnect requested: 0")});
    Callbacks.OnConferenceForceReconnectRequested.Handler = [](FContextArg, bool& bAccept) { bAccept = true; };
    EXPECT_TRUE(Sink->OnConferenceForceReconnectRequested(Make(Callbacks)));
    // An entry the application left empty is skipped.
    EXPECT_FALSE(Sink->OnConferenceForceReconnectRequested(Make(FConferenceCallbacks())));
}

TEST_F(ClientEventSink, AudioFailuresLogAtErrorOthersAtVerbose)
{
    FConferenceCallbacks Callbacks;
    Callbacks.OwnAudioFailed.Handler = [this](FContextArg, int32 Reason) { Seen.push_back(std::to_string(Reason)); };
    const TSharedPointer<FConference> Conference = Make(Callbacks);
    const TSharedPointer<FParticipant> Bob = MakeShared<FParticipant>(FWideString(u"bob"));
    // Lower log levels are not admitted in this test, which is what separates the two audio lines
    // from the video and data ones.
    RtcLines();
    Sink->OwnAudioFailed(Conference, nullptr, 3);
    Sink->ParticipantAudioFailed(Conference, Bob, nullptr, 4);
    Sink->OwnVideoFailed(Conference, nullptr, 5);
    Sink->OwnDataFailed(Conference, nullptr, 6);
    Sink->ParticipantVideoFailed(Conference, Bob, nullptr, 7);
    Sink->ParticipantDataFailed(Conference, Bob, nullptr, 8);
    EXPECT_EQ(RtcLines(), (FTexts{Core(u"Own audio channel has been failed with reason: 3"),
                                  Core(u"The participant audio channel has been failed with reason: 4")}));
    // Just the handler for own audio is set. The participant's failure with reason 4 is logged but
    // reaches no callback, and the null links are accepted.
    EXPECT_EQ(Seen, std::vector<std::string>{"3"});
}

TEST_F(ClientEventSink, PushLinesSurroundOneCallAndAChunkIsOnlyLogged)
{
    FConferenceCallbacks Callbacks;
    Callbacks.PushAudioStarted.Handler = [this](FContextArg)
    {
        Seen.push_back("push");
        // Reading the log inside the callback empties it, which splits the lines into those
        // written before the call and those after it. The starting line ends up in Seen, and the
        // finishing line is left for the check below.
        for (const std::u16string& Line : RtcLines())
            Seen.push_back(std::string(Line.begin(), Line.end()));
    };
    // Set so that a call would show up: Seen must stay empty after both chunks.
    Callbacks.DataReady.Handler = [this](FContextArg, FIdText, const TArray<uint8>&) { Seen.push_back("data"); };
    const TSharedPointer<FConference> Conference = Make(Callbacks);
    AdmitAllRtcLines();
    Sink->PushAudioStarted(Conference);
    EXPECT_EQ(RtcLines(), FTexts{Core(u"Pushing audio has started.")});
    EXPECT_EQ(Seen, (std::vector<std::string>{"push", "LibRTCCore: Starting to push audio..."}));

    Seen.clear();
    TSharedPointer<TArray<uint8>> Chunk = MakeShared<TArray<uint8>>();
    Chunk->Add(1);
    Chunk->Add(2);
    Sink->OnDataChunkReceived(Conference, Chunk);
    // A null chunk is logged with size 0 instead of being dereferenced.
    Sink->OnDataChunkReceived(Conference, nullptr);
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(RtcLines(),
              (FTexts{Core(u"Data received data chunk size: 2"), Core(u"Data received data chunk size: 0")}));
}
} // namespace
} // namespace LibRtc
