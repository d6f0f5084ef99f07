// The RTCAudio platform users through the exported functions on the audio engine over the file layer: the callback
// on a later tick with the SDK's copy of the id, the shortened id in the log, the refusals inside the call, and the
// deprecated blocking forms, which answer the engine's code and mark no room as using the asynchronous calls.
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Tests/Sdk/Rtc/Async/RTCAsyncTesting.h"
#include "Tests/Sdk/Rtc/Audio/RTCAudioEngineClientTesting.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::HasLine;

struct FSeen
{
    std::vector<TAV_EResult> Results;
    std::vector<std::string> Ids;
    std::vector<const char*> Pointers;
};

template <typename InfoType> void Note(const InfoType* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Results.push_back(Info->ResultCode);
    Seen->Ids.emplace_back(Info->PlatformUserId ? Info->PlatformUserId : "(null)");
    Seen->Pointers.push_back(Info->PlatformUserId);
}

class RTCAudioPlatformUsers : public TavTest::FRTCAudioEngineClientTest
{
protected:
    void Register(const char* Id, FSeen& Seen, int32 Version = 1)
    {
        const TAV_RTCAudio_RegisterPlatformUserOptions Options{Version, Id};
        TAV_RTCAudio_RegisterPlatformUser(Audio, &Options, &Seen, &Note<TAV_RTCAudio_RegisterPlatformUserCallbackInfo>);
    }
    void Unregister(const char* Id, FSeen& Seen)
    {
        const TAV_RTCAudio_UnregisterPlatformUserOptions Options{1, Id};
        TAV_RTCAudio_UnregisterPlatformUser(Audio, &Options, &Seen,
                                            &Note<TAV_RTCAudio_UnregisterPlatformUserCallbackInfo>);
    }
    // How often the asynchronous-audio mark was broadcast from now on.
    int32* CountMarks()
    {
        FAsyncAudioApiDelegate* Delegate = GetAsyncAudioApiDelegate();
        EXPECT_NE(Delegate, nullptr);
        if (Delegate)
            Delegate->AddLambda([this] { ++Marks; });
        return &Marks;
    }
    int32 Marks = 0;
};

TEST_F(RTCAudioPlatformUsers, RegisterAnswersOnALaterTickWithTheSdksCopy)
{
    const int32* Marked = CountMarks();
    FSeen Seen;
    std::string Id = "abcdefghijkl";
    Register(Id.c_str(), Seen);
    // The game's buffer may change or go once the call returns.
    const char* GameBuffer = Id.c_str();
    Id.assign(Id.size(), 'z');
    EXPECT_TRUE(Seen.Results.empty());
    ASSERT_TRUE(TickUntil([&] { return !Seen.Results.empty(); }));
    EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Seen.Ids, std::vector<std::string>{"abcdefghijkl"});
    EXPECT_NE(Seen.Pointers[0], GameBuffer);
    EXPECT_EQ(*Marked, 1);

    FSeen Gone;
    Unregister("abcd", Gone);
    ASSERT_TRUE(TickUntil([&] { return !Gone.Results.empty(); }));
    EXPECT_EQ(Gone.Results, std::vector<TAV_EResult>{TAV_Success});
    FSeen Single;
    Register("x", Single);
    ASSERT_TRUE(TickUntil([&] { return !Single.Results.empty(); }));

    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCAudio RegisterPlatformUser. PlatformUserId=[abc...jkl]"));
    EXPECT_TRUE(HasLine(Lines, u"RTCAudio UnregisterPlatformUser. PlatformUserId=[a...d]"));
    EXPECT_TRUE(HasLine(Lines, u"RTCAudio RegisterPlatformUser. PlatformUserId=[x...x]"));
}

TEST_F(RTCAudioPlatformUsers, RefusalsAnswerInsideTheCall)
{
    struct FCase
    {
        const char* Id;
        int32 Version;
        TAV_EResult Expected;
        const char* SeenId;
    };
    for (const FCase& Case :
         {FCase{"", 1, TAV_InvalidParameters, ""}, FCase{nullptr, 1, TAV_InvalidParameters, "(null)"},
          FCase{"user", 2, TAV_IncompatibleVersion, "user"}})
    {
        FSeen Seen;
        Register(Case.Id, Seen, Case.Version);
        EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{Case.Expected}) << Case.Version;
        EXPECT_EQ(Seen.Ids, std::vector<std::string>{Case.SeenId});
    }
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_RegisterPlatformUser"), 3u);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCAudio_RegisterPlatformUser version specified (2), expected range (1 "
                        u"to 1)"));

    FSeen Off;
    std::thread([&] { Register("user", Off); }).join();
    EXPECT_EQ(Off.Results, std::vector<TAV_EResult>{TAV_InvalidRequest});

    // Null options: the wrapper's line and TAV_InvalidParameters with no id.
    FSeen Null;
    TAV_RTCAudio_RegisterPlatformUser(Audio, nullptr, &Null, &Note<TAV_RTCAudio_RegisterPlatformUserCallbackInfo>);
    EXPECT_EQ(Null.Results, std::vector<TAV_EResult>{TAV_InvalidParameters});
    // The wrapper answers a null before the operation: no deprecation text yet.
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, nullptr), TAV_InvalidParameters);
}

TEST_F(RTCAudioPlatformUsers, TheDeprecatedFormsBlockForTheEnginesCodeAndMarkNothing)
{
    const int32* Marked = CountMarks();
    const TAV_RTCAudio_RegisterPlatformAudioUserOptions Options{1, "player-one"};
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Options), TAV_Success);
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Options), TAV_Success);
    const TAV_RTCAudio_UnregisterPlatformAudioUserOptions Gone{1, "player-one"};
    EXPECT_EQ(TAV_RTCAudio_UnregisterPlatformAudioUser(Audio, &Gone), TAV_Success);
    const TAV_RTCAudio_RegisterPlatformAudioUserOptions Empty{1, ""};
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Empty), TAV_InvalidParameters);
    EXPECT_EQ(*Marked, 0);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    size_t Warnings = 0;
    for (const std::u16string& Line : Lines)
        Warnings += Line == u"TAV_RTCAudio_RegisterPlatformAudioUser is deprecated. Use "
                            u"TAV_RTCAudio_RegisterPlatformUser instead.";
    EXPECT_EQ(Warnings, 1u);
    EXPECT_TRUE(HasLine(Lines, u"RTCAudio RegisterPlatformAudioUser. UserId=[pla...one]"));
    EXPECT_TRUE(HasLine(Lines, u"TAV_RTCAudio_UnregisterPlatformAudioUser is deprecated."));
}
} // namespace

namespace
{
TEST_F(RTCAudioPlatformUsers, ABlockedSignallingThreadEndsTheDeprecatedWaitAfterFiveSeconds)
{
    // Engine started first, so that the held thread holds only the engine call.
    const TAV_RTCAudio_RegisterPlatformAudioUserOptions Options{1, "player-two"};
    ASSERT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Options), TAV_Success);
    TakeCategoryTexts("LogTAVRTC");
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Options), TAV_InvalidState);
    Gate.Open();
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"RegisterPlatformAudioUser failed due to missing the actual result"));
    // The late work still runs and its answer goes nowhere; the next call is answered again.
    EXPECT_EQ(TAV_RTCAudio_RegisterPlatformAudioUser(Audio, &Options), TAV_Success);
}

TEST_F(RTCAudioPlatformUsers, AnAnswerPendingAtTheReleaseIsGivenOnce)
{
    TavTest::FLockedResults Seen;
    const TAV_RTCAudio_RegisterPlatformUserOptions Options{1, "player-three"};
    TAV_RTCAudio_RegisterPlatformUser(Audio, &Options, &Seen,
                                      &TavTest::FLockedResults::Note<TAV_RTCAudio_RegisterPlatformUserCallbackInfo>);
    // Released before any tick delivered the answer: the release still answers, once.
    Client.Reset();
    Made.reset();
    const std::lock_guard Guard(Seen.Lock);
    ASSERT_EQ(Seen.Results.size(), 1u);
    // The engine's answer, or the client's or the platform's end, whichever came first.
    EXPECT_TRUE(Seen.Results[0] == TAV_Success || Seen.Results[0] == TAV_InvalidState ||
                Seen.Results[0] == TAV_Canceled)
        << Seen.Results[0];
}
} // namespace
