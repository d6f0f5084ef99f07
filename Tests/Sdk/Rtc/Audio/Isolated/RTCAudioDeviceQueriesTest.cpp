// The RTCAudio device calls through the exported functions, on the audio engine over a PulseAudio server of the
// test's own: the lists read inside a query's callback and ended by the tick that delivered it, one enumeration
// shared by the queries that ask while it runs, the blocking by-index records kept per device until the next tick,
// and a sink added later.
#include "Core/Logging/LogCategories.h"
#include "Tests/Audio/Mixer/PulseTestServer.h"
#include "Tests/Sdk/Rtc/Async/RTCAsyncTesting.h"
#include "Tests/Sdk/Rtc/Audio/RTCAudioEngineClientTesting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::HasLine;

TavTest::FPulseTestServer* GServer = nullptr;

std::string PactlOutput(const std::string& Command)
{
    std::string Out;
    FILE* Pipe = popen(("XDG_RUNTIME_DIR=" + GServer->RuntimeDir + " " + Command + " 2>/dev/null").c_str(), "r");
    if (!Pipe)
        return Out;
    char Buffer[256];
    while (fgets(Buffer, sizeof(Buffer), Pipe))
        Out += Buffer;
    pclose(Pipe);
    return Out;
}

uint32 CountOf(const std::string& Command)
{
    const std::string Out = PactlOutput(Command);
    return uint32(std::count(Out.begin(), Out.end(), '\n'));
}

size_t CountText(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    return size_t(std::count_if(Lines.begin(), Lines.end(),
                                [&](const std::u16string& Line) { return Line.find(Text) != std::u16string::npos; }));
}

struct FQueryResult
{
    std::vector<TAV_EResult> Results;
    std::vector<void*> ClientData;
    // What the callback read from the lists while it ran.
    std::vector<uint32> InputCounts;
    std::vector<uint32> OutputCounts;
    TAV_HRTCAudio Audio = nullptr;
};

void OnInputQuery(const TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo* Info)
{
    auto* Seen = static_cast<FQueryResult*>(Info->ClientData);
    Seen->Results.push_back(Info->ResultCode);
    Seen->ClientData.push_back(Info->ClientData);
    const TAV_RTCAudio_GetInputDevicesCountOptions InputOptions{1};
    const TAV_RTCAudio_GetOutputDevicesCountOptions OutputOptions{1};
    Seen->InputCounts.push_back(TAV_RTCAudio_GetInputDevicesCount(Seen->Audio, &InputOptions));
    Seen->OutputCounts.push_back(TAV_RTCAudio_GetOutputDevicesCount(Seen->Audio, &OutputOptions));
}

class RTCAudioDeviceQueries : public TavTest::FRTCAudioEngineClientTest
{
protected:
    static void SetUpTestSuite()
    {
        FRTCAudioEngineClientTest::SetUpTestSuite();
        // After the file layer's setting: the engine's devices are this server's.
        GServer = new TavTest::FPulseTestServer();
        ASSERT_TRUE(GServer->Start());
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        GServer = nullptr;
        FRTCAudioEngineClientTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        FRTCAudioEngineClientTest::SetUp();
        // The enumeration's lines are Verbose.
        LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
        GServer->Pactl("pactl unload-module module-null-sink");
        ASSERT_EQ(GServer->Pactl("pactl load-module module-null-sink sink_name=tavone"), 0);
        ASSERT_EQ(GServer->Pactl("pactl load-module module-null-sink sink_name=tavtwo"), 0);
    }

    void TearDown() override
    {
        FRTCAudioEngineClientTest::TearDown();
        LogTAVRTC.SetVerbosity(EVerbosity::Log);
    }

    uint32 InputCount() const
    {
        const TAV_RTCAudio_GetInputDevicesCountOptions Options{1};
        return TAV_RTCAudio_GetInputDevicesCount(Audio, &Options);
    }
    uint32 OutputCount() const
    {
        const TAV_RTCAudio_GetOutputDevicesCountOptions Options{1};
        return TAV_RTCAudio_GetOutputDevicesCount(Audio, &Options);
    }
    void QueryInput(FQueryResult& Seen, int32 Version = 1)
    {
        Seen.Audio = Audio;
        const TAV_RTCAudio_QueryInputDevicesInformationOptions Options{Version};
        TAV_RTCAudio_QueryInputDevicesInformation(Audio, &Options, &Seen, &OnInputQuery);
    }
};

TEST_F(RTCAudioDeviceQueries, ListsAreReadInTheCallbackAndEndWithTheTickThatDeliversIt)
{
    // Before any query: nothing, and a copy nulls the out pointer.
    EXPECT_EQ(InputCount(), 0u);
    TAV_RTCAudio_InputDeviceInformation* Copied = reinterpret_cast<TAV_RTCAudio_InputDeviceInformation*>(this);
    const TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions First{1, 0};
    EXPECT_EQ(TAV_RTCAudio_CopyInputDeviceInformationByIndex(Audio, &First, &Copied), TAV_NotFound);
    EXPECT_EQ(Copied, nullptr);

    FQueryResult Seen;
    QueryInput(Seen);
    EXPECT_TRUE(Seen.Results.empty()) << "answered inside the call";
    ASSERT_TRUE(TickUntil([&] { return !Seen.Results.empty(); }));
    ASSERT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Seen.ClientData, std::vector<void*>{&Seen});
    const uint32 Sources = CountOf("pactl list short sources");
    const uint32 Sinks = CountOf("pactl list short sinks");
    EXPECT_EQ(Sources, 2u);
    EXPECT_EQ(Seen.InputCounts, std::vector<uint32>{Sources});
    EXPECT_EQ(Seen.OutputCounts, std::vector<uint32>{Sinks});
    // The delivering tick's own RTCAudio tick has ended the lists again: counts and copies read nothing.
    EXPECT_EQ(InputCount(), 0u);
    EXPECT_EQ(OutputCount(), 0u);
    EXPECT_EQ(TAV_RTCAudio_CopyInputDeviceInformationByIndex(Audio, &First, &Copied), TAV_NotFound);
    EXPECT_EQ(Copied, nullptr);

    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    // Outputs are enumerated before inputs.
    const auto OutputLine = std::find_if(Lines.begin(), Lines.end(),
                                         [](const std::u16string& Line)
                                         { return Line.find(u"RTCAudio QueryOutputDevices completed.") == 0; });
    const auto InputLine = std::find_if(Lines.begin(), Lines.end(),
                                        [](const std::u16string& Line)
                                        { return Line.find(u"RTCAudio QueryInputDevices completed.") == 0; });
    ASSERT_NE(OutputLine, Lines.end());
    ASSERT_NE(InputLine, Lines.end());
    EXPECT_LT(OutputLine - Lines.begin(), InputLine - Lines.begin());
}

TEST_F(RTCAudioDeviceQueries, CopiesAndIndicesWhileTheListsAreValid)
{
    // A query from inside a callback is answered at once, from the lists, inside the call.
    struct FNested
    {
        TAV_HRTCAudio Audio = nullptr;
        std::vector<TAV_EResult> Outer;
        std::vector<TAV_EResult> Inner;
        std::vector<std::string> Ids;
        std::vector<std::string> Names;
        std::vector<int32> Defaults;
        std::vector<TAV_EResult> OutOfRange;
        bool bInnerInside = false;
    } Nested;
    Nested.Audio = Audio;
    const TAV_RTCAudio_QueryOutputDevicesInformationOptions Options{1};
    TAV_RTCAudio_QueryOutputDevicesInformation(
        Audio, &Options, &Nested,
        [](const TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo* Info)
        {
            auto* State = static_cast<FNested*>(Info->ClientData);
            State->Outer.push_back(Info->ResultCode);
            const TAV_RTCAudio_QueryInputDevicesInformationOptions Again{1};
            TAV_RTCAudio_QueryInputDevicesInformation(
                State->Audio, &Again, State,
                [](const TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo* Inner)
                { static_cast<FNested*>(Inner->ClientData)->Inner.push_back(Inner->ResultCode); });
            State->bInnerInside = !State->Inner.empty();
            const TAV_RTCAudio_GetOutputDevicesCountOptions CountOptions{1};
            const uint32 Count = TAV_RTCAudio_GetOutputDevicesCount(State->Audio, &CountOptions);
            for (uint32 Index = 0; Index < Count; ++Index)
            {
                const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions Copy{1, Index};
                TAV_RTCAudio_OutputDeviceInformation* Record = nullptr;
                if (TAV_RTCAudio_CopyOutputDeviceInformationByIndex(State->Audio, &Copy, &Record) != TAV_Success)
                    continue;
                EXPECT_EQ(Record->ApiVersion, 1);
                State->Ids.emplace_back(Record->DeviceId);
                State->Names.emplace_back(Record->DeviceName);
                State->Defaults.push_back(Record->bDefaultDevice);
                TAV_RTCAudio_OutputDeviceInformation_Release(Record);
            }
            // The count itself, the largest index and -1 read as unsigned are past the end.
            for (const uint32 Index : {Count, 4294967295u, uint32(-1)})
            {
                const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions Copy{1, Index};
                TAV_RTCAudio_OutputDeviceInformation* Record = nullptr;
                State->OutOfRange.push_back(
                    TAV_RTCAudio_CopyOutputDeviceInformationByIndex(State->Audio, &Copy, &Record));
                EXPECT_EQ(Record, nullptr);
            }
        });
    ASSERT_TRUE(TickUntil([&] { return !Nested.Outer.empty(); }));
    EXPECT_EQ(Nested.Outer, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Nested.Inner, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_TRUE(Nested.bInnerInside);
    std::sort(Nested.Ids.begin(), Nested.Ids.end());
    EXPECT_EQ(Nested.Ids, (std::vector<std::string>{"tavone", "tavtwo"}));
    EXPECT_EQ(std::count(Nested.Defaults.begin(), Nested.Defaults.end(), 1), 1);
    EXPECT_EQ(Nested.OutOfRange, (std::vector<TAV_EResult>{TAV_NotFound, TAV_NotFound, TAV_NotFound}));
    // Only one enumeration ran.
    EXPECT_EQ(CountText(TakeCategoryTexts("LogTAVRTC"), u"RTCAudio QueryOutputDevices completed."), 1u);
    TAV_RTCAudio_InputDeviceInformation_Release(nullptr);
    TAV_RTCAudio_OutputDeviceInformation_Release(nullptr);
}

TEST_F(RTCAudioDeviceQueries, ASecondQueryWhileTheEnumerationRunsSharesIt)
{
    // Engine started first, so the held signalling thread holds only the enumeration.
    const TAV_RTCAudio_GetAudioInputDevicesCountOptions Warm{1};
    ASSERT_GT(TAV_RTCAudio_GetAudioInputDevicesCount(Audio, &Warm), 0u);
    (*Made)->Tick();
    TakeCategoryTexts("LogTAVRTC");

    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    FQueryResult FirstSeen;
    FQueryResult SecondSeen;
    QueryInput(FirstSeen);
    QueryInput(SecondSeen);
    Gate.Open();
    ASSERT_TRUE(TickUntil([&] { return !FirstSeen.Results.empty() && !SecondSeen.Results.empty(); }));
    EXPECT_EQ(FirstSeen.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(SecondSeen.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(FirstSeen.ClientData, std::vector<void*>{&FirstSeen});
    EXPECT_EQ(SecondSeen.ClientData, std::vector<void*>{&SecondSeen});
    EXPECT_EQ(FirstSeen.InputCounts, std::vector<uint32>{2u});
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(CountText(Lines, u"RTCAudio QueryInputDevices completed."), 1u);
    EXPECT_EQ(CountText(Lines, u"RTCAsync Ignore exclusive task as the same one is already in progress. "
                               u"TaskName=[RefreshAudioDeviceCache]"),
              1u);
}

TEST_F(RTCAudioDeviceQueries, DeprecatedByIndexRecordsAreKeptPerDeviceUntilTheNextTick)
{
    const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions Options{1, 0};
    const TAV_RTCAudio_AudioOutputDeviceInfo* First = TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Options);
    const TAV_RTCAudio_AudioOutputDeviceInfo* Again = TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Options);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First, Again);
    const std::string Id = First->DeviceId;
    // A count within the same tick reads the same lists.
    const TAV_RTCAudio_GetAudioOutputDevicesCountOptions Count{1};
    EXPECT_EQ(TAV_RTCAudio_GetAudioOutputDevicesCount(Audio, &Count), 2u);
    std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(CountText(Lines, u"RTCAudio QueryOutputDevices completed."), 1u);
    EXPECT_EQ(CountText(Lines, u"TAV_RTCAudio_GetAudioOutputDeviceByIndex is deprecated. Use "
                               u"TAV_RTCAudio_QueryOutputDevicesInformation with "
                               u"TAV_RTCAudio_CopyOutputDeviceInformationByIndex instead."),
              1u);

    (*Made)->Tick();
    const TAV_RTCAudio_AudioOutputDeviceInfo* Next = TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Options);
    ASSERT_NE(Next, nullptr);
    EXPECT_EQ(std::string(Next->DeviceId), Id);
    // Past the end: null, counted as invalid use.
    for (const uint32 Index : {2u, 4294967295u})
    {
        const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions Past{1, Index};
        EXPECT_EQ(TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Past), nullptr);
    }
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_GetAudioOutputDeviceByIndex"), 2u);
    Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(CountText(Lines, u"is deprecated."), 0u);
    EXPECT_EQ(CountText(Lines, u"RTCAudio QueryOutputDevices completed."), 1u);

    // Version 2: the Error line and null; the count answers 0.
    const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions Wrong{2, 0};
    EXPECT_EQ(TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Wrong), nullptr);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCAudio_GetAudioOutputDeviceByIndex version specified (2), expected "
                        u"range (1 to 1)"));
}

TEST_F(RTCAudioDeviceQueries, ASinkAddedLaterAppearsAtTheNextQuery)
{
    FQueryResult Before;
    QueryInput(Before);
    ASSERT_TRUE(TickUntil([&] { return !Before.Results.empty(); }));
    ASSERT_EQ(Before.OutputCounts, std::vector<uint32>{2u});

    ASSERT_EQ(GServer->Pactl("pactl load-module module-null-sink sink_name=tavthree"), 0);
    // The engine learns of the new sink on its own notification thread: ask until it shows.
    uint32 Outputs = 0;
    uint32 Inputs = 0;
    const bool bSeen = TickUntil(
        [&]
        {
            FQueryResult After;
            QueryInput(After);
            if (!TickUntil([&] { return !After.Results.empty(); }))
                return true;
            Outputs = After.OutputCounts.empty() ? 0 : After.OutputCounts[0];
            Inputs = After.InputCounts.empty() ? 0 : After.InputCounts[0];
            return Outputs == 3u;
        });
    EXPECT_TRUE(bSeen);
    EXPECT_EQ(Outputs, 3u);
    EXPECT_EQ(Inputs, 3u);
}

TEST_F(RTCAudioDeviceQueries, RefusalsAnswerInsideTheCall)
{
    // Version 2 on a query: the Error line, then the callback before the call returns.
    FQueryResult Seen;
    QueryInput(Seen, 2);
    EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_IncompatibleVersion});
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCAudio_QueryInputDevicesInformation version specified (2), expected "
                        u"range (1 to 1)"));
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_QueryInputDevicesInformation"), 1u);

    // Off the game thread: TAV_InvalidRequest after the Warning line.
    FQueryResult Off;
    std::thread([&] { QueryInput(Off); }).join();
    EXPECT_EQ(Off.Results, std::vector<TAV_EResult>{TAV_InvalidRequest});
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTCAudio_QueryInputDevicesInformation' in a non-game thread "
                        u"context."));

    // Null out pointer, null options, null handle.
    const TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions Copy{1, 0};
    EXPECT_EQ(TAV_RTCAudio_CopyInputDeviceInformationByIndex(Audio, &Copy, nullptr), TAV_InvalidParameters);
    TAV_RTCAudio_InputDeviceInformation* Record = nullptr;
    EXPECT_EQ(TAV_RTCAudio_CopyInputDeviceInformationByIndex(Audio, nullptr, &Record), TAV_InvalidParameters);
    EXPECT_EQ(TAV_RTCAudio_GetInputDevicesCount(nullptr, nullptr), 0u);
    const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions ByIndex{1, 0};
    EXPECT_EQ(TAV_RTCAudio_GetAudioInputDeviceByIndex(nullptr, &ByIndex), nullptr);
    FQueryResult Null;
    TAV_RTCAudio_QueryInputDevicesInformation(nullptr, nullptr, &Null, &OnInputQuery);
    EXPECT_EQ(Null.Results, std::vector<TAV_EResult>{TAV_InvalidParameters});
}
} // namespace

namespace
{
TEST_F(RTCAudioDeviceQueries, ABlockedSignallingThreadEndsTheDeprecatedWaitAfterFiveSeconds)
{
    const TAV_RTCAudio_GetAudioInputDevicesCountOptions Options{1};
    ASSERT_EQ(TAV_RTCAudio_GetAudioInputDevicesCount(Audio, &Options), 2u);
    (*Made)->Tick();
    TakeCategoryTexts("LogTAVRTC");
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    // Answered as a failed enumeration instead of hanging the game thread.
    EXPECT_EQ(TAV_RTCAudio_GetAudioInputDevicesCount(Audio, &Options), 0u);
    const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions ByIndex{1, 0};
    EXPECT_EQ(TAV_RTCAudio_GetAudioInputDeviceByIndex(Audio, &ByIndex), nullptr);
    Gate.Open();
    EXPECT_EQ(CountText(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCAudio RefreshAndWaitCompletion failed due to missing the actual result"),
              2u);
    // The late enumeration lands nowhere; the next call enumerates again.
    ASSERT_TRUE(TickUntil([&] { return TAV_RTCAudio_GetAudioInputDevicesCount(Audio, &Options) == 2u; }));
}

TEST_F(RTCAudioDeviceQueries, AQueryPendingAtTheReleaseIsAnsweredOnce)
{
    TavTest::FLockedResults Seen;
    const TAV_RTCAudio_QueryOutputDevicesInformationOptions Options{1};
    TAV_RTCAudio_QueryOutputDevicesInformation(
        Audio, &Options, &Seen, &TavTest::FLockedResults::Note<TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo>);
    // Released before any tick delivered the answer: the release still answers, once, and not as a success.
    Client.Reset();
    Made.reset();
    const std::lock_guard Guard(Seen.Lock);
    ASSERT_EQ(Seen.Results.size(), 1u);
    EXPECT_TRUE(Seen.Results[0] == TAV_InvalidState || Seen.Results[0] == TAV_Canceled) << Seen.Results[0];
}
} // namespace

namespace
{
TEST_F(RTCAudioDeviceQueries, ANameFillingTheEnginesFieldIsReadToTheFieldsEnd)
{
    // The engine's 256-byte field then holds no terminator (the server refuses ids that long; ids and names are
    // read alike).
    const std::string Long(300, 'l');
    ASSERT_EQ(GServer->Pactl(
                  "pactl load-module module-null-sink sink_name=tavlong sink_properties=device.description=" + Long),
              0);
    struct FNames
    {
        TAV_HRTCAudio Audio = nullptr;
        std::vector<std::string> Names;
        bool bDone = false;
    } Seen;
    Seen.Audio = Audio;
    const TAV_RTCAudio_QueryOutputDevicesInformationOptions Options{1};
    TAV_RTCAudio_QueryOutputDevicesInformation(
        Audio, &Options, &Seen,
        [](const TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo* Info)
        {
            auto* State = static_cast<FNames*>(Info->ClientData);
            State->bDone = true;
            const TAV_RTCAudio_GetOutputDevicesCountOptions CountOptions{1};
            const uint32 Count = TAV_RTCAudio_GetOutputDevicesCount(State->Audio, &CountOptions);
            for (uint32 Index = 0; Index < Count; ++Index)
            {
                const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions Copy{1, Index};
                TAV_RTCAudio_OutputDeviceInformation* Record = nullptr;
                if (TAV_RTCAudio_CopyOutputDeviceInformationByIndex(State->Audio, &Copy, &Record) != TAV_Success)
                    continue;
                State->Names.emplace_back(Record->DeviceName);
                TAV_RTCAudio_OutputDeviceInformation_Release(Record);
            }
        });
    ASSERT_TRUE(TickUntil([&] { return Seen.bDone; }));
    EXPECT_NE(std::find(Seen.Names.begin(), Seen.Names.end(), std::string(256, 'l')), Seen.Names.end());
}

// Last in this process: the device layer does not reconnect to a server that was stopped.
TEST_F(RTCAudioDeviceQueries, WithTheSoundServerGoneBothQueriesFailInsteadOfFindingNoDevices)
{
    GServer->Stop();
    // The layer learns of the server's end on its own thread: ask until the answer is no longer a success.
    TAV_EResult Output = TAV_Success;
    for (int32 Attempt = 0; Attempt < 50 && Output == TAV_Success; ++Attempt)
    {
        TavTest::FLockedResults Outputs;
        const TAV_RTCAudio_QueryOutputDevicesInformationOptions Options{1};
        TAV_RTCAudio_QueryOutputDevicesInformation(
            Audio, &Options, &Outputs,
            &TavTest::FLockedResults::Note<TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo>);
        ASSERT_TRUE(TickUntil([&] { return !Outputs.Results.empty(); }));
        Output = Outputs.Results[0];
        if (Output == TAV_Success)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (*Made)->Tick();
        }
    }
    EXPECT_EQ(Output, TAV_UnexpectedError);
    FQueryResult Inputs;
    QueryInput(Inputs);
    ASSERT_TRUE(TickUntil([&] { return !Inputs.Results.empty(); }));
    EXPECT_EQ(Inputs.Results, std::vector<TAV_EResult>{TAV_UnexpectedError});
    EXPECT_EQ(InputCount(), 0u);
    EXPECT_EQ(OutputCount(), 0u);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_GE(CountText(Lines, u"RTCAudio QueryOutputDevices failed. ResultCode=[TAV_UnexpectedError]"), 1u);
    EXPECT_GE(CountText(Lines, u"RTCAudio QueryInputDevices failed. ResultCode=[TAV_UnexpectedError]"), 1u);
}
} // namespace
