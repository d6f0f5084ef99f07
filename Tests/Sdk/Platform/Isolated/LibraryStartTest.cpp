/// \file What TAV_Initialize records and what the shutdown undoes, seen from inside the library; every start runs
/// in a forked child, since the library starts once per process.
#include "Sdk/Platform/LibraryLifecycle.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/WebRtc/RtcThread.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Support/ChildProcess.h"
#include "Support/InitializeOptions.h"
#include "Tests/Support/LogCapture.h"

#include "tav_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Every bit set is the recorded form of "no restriction": a zero field in the options comes back
// as this value, not as 0.
constexpr uint64 All = ~uint64(0);

TAV_InitializeOptions BaseOptions()
{
    return TavTest::MakeInitializeOptions("Start Test");
}

// Matches whole lines only, so the expected text must be complete. Callers flush the redirector's
// queue first; a line still queued would not be among those taken from the device.
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line == Text)
            return true;
    }
    return false;
}

// Expect-style checks inside a child: the first failing check's number becomes the exit code.
#define CHILD_CHECK(Number, Condition)                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(Condition))                                                                                              \
            return Number;                                                                                             \
    } while (0)
} // namespace

// Each row starts the library in its own child and compares the recorded masks one by one. The
// child cannot use EXPECT, because a failure noted in a forked process never reaches the parent's
// gtest, so the exit code carries the result.
TEST(LibraryStart, AffinityMasks)
{
    struct FCase
    {
        const char* What;
        int32 ApiVersion;
        TAV_ThreadAffinityOptions Affinity;
        // In the order of Masks in the loop below: network worker, file, WebSocket, peer-to-peer,
        // HTTP, conference.
        uint64 Expected[6];
    };
    // The first number in each affinity record is the record's own version. In the third row that
    // is 1, so the last field, 0x20, is ignored and the conference mask becomes the peer-to-peer
    // mask, 0x3. In the fourth row the copied mask is 0, so both end as All and 0x20 is again
    // unused. The second row gives each field a bit of its own, so two swapped fields would show.
    const FCase Cases[] = {
        {"zero means no restriction", 4, {2, 0, 0, 0, 0, 0, 0}, {All, All, All, All, All, All}},
        {"every field in order", 4, {2, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20}, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20}},
        {"version 1 copies the peer-to-peer mask",
         4,
         {1, 0x1, 0x2, 0x4, 0x3, 0x10, 0x20},
         {0x1, 0x2, 0x4, 0x3, 0x10, 0x3}},
        {"version 1 with a zero peer-to-peer mask", 4, {1, 5, 5, 5, 0, 5, 0x20}, {5, 5, 5, All, 5, All}},
        {"options of version 3 ignore the record", 3, {2, 1, 1, 1, 1, 1, 1}, {All, All, All, All, All, All}},
    };
    for (const FCase& Case : Cases)
    {
        const int Code = TavTest::RunInChildProcess(
            [&Case]
            {
                TAV_InitializeOptions Options = BaseOptions();
                // The version of the options, separate from the one inside the affinity record.
                // With 3 here, even a filled version 2 record leaves all six masks unrestricted.
                Options.ApiVersion = Case.ApiVersion;
                Options.ThreadAffinity = &Case.Affinity;
                CHILD_CHECK(1, TAV_Initialize(&Options) == TAV_Success);
                const FSdkGlobalState& State = FSdkGlobalState::Get();
                const uint64 Masks[] = {State.NetworkWorkerMask, State.FileIoMask,        State.WebSocketIoMask,
                                        State.PeerToPeerIoMask,  State.HttpRequestIoMask, State.ConferenceIoMask};
                // The exit code tells which mask is wrong: 10 is the network worker, 13 the
                // peer-to-peer mask, 15 the conference mask.
                for (int Index = 0; Index < 6; ++Index)
                    CHILD_CHECK(10 + Index, Masks[Index] == Case.Expected[Index]);
                // The HTTP and WebSocket modules are not loaded yet, so both take their masks when they load.
                CHILD_CHECK(20, State.bHttpManagerAffinitySet && State.HttpManagerAffinity == Case.Expected[4]);
                CHILD_CHECK(21,
                            State.bWebSocketServiceAffinitySet && State.WebSocketServiceAffinity == Case.Expected[2]);
                return 0;
            });
        EXPECT_EQ(Code, 0) << Case.What;
    }
}

// One child goes through a whole life of the library: start, checks of the recorded state, a few
// objects left behind on purpose, shutdown, then checks that the same state is gone. The check
// numbers are exit codes and need only be distinct; 17 comes after 19.
TEST(LibraryStart, RecordsTheStartAndTheShutdownUndoesIt)
{
    const int Code = TavTest::RunInChildProcess(
        []
        {
            TavTest::FLogCaptureDevice Device;
            FLogRedirector::Get().AddDevice(&Device);

            TAV_ReservedInitOptions Reserved{};
            Reserved.ApiVersion = 3;
            Reserved.CallingLanguage = 1;
            // The last two bytes are one UTF-8 character. Check 5 expects the single code unit
            // U+00E9, so widening byte by byte would fail there.
            Reserved.CommandLine = "-stdout -LogCmds=\"global verbose\" \xc3\xa9";
            TAV_InitializeOptions Options = BaseOptions();
            Options.ReservedOptions = &Reserved;
            CHILD_CHECK(1, TAV_Initialize(&Options) == TAV_Success);

            // A reference, not a copy: check 31 reads the same object after the shutdown.
            const FSdkGlobalState& State = FSdkGlobalState::Get();
            CHILD_CHECK(2, State.InitState == 1);
            CHILD_CHECK(3, State.ProductName == u"Start Test" && State.ProductVersion == u"1.0");
            CHILD_CHECK(4, State.CallingLanguage == 1);
            CHILD_CHECK(5, State.CommandLine == u"-stdout -LogCmds=\"global verbose\" \u00e9");
            CHILD_CHECK(6, std::u16string(FProcessCommandLine::Get()) == std::u16string(*State.CommandLine));
            // The thread that calls TAV_Initialize becomes the game thread.
            CHILD_CHECK(7, GameThreadIdSet && GameThreadId == FPlatformThreading::GetCurrentThreadId());

            // The built-in configuration is loaded under a full path and ready.
            CHILD_CHECK(8, GConfig != nullptr && GConfig->IsReadyForUse());
            CHILD_CHECK(9, GDefaultConfigFile.EndsWith(FWideString(u"/DEVERU.ini")) &&
                               !FPathTool::IsRelative(GDefaultConfigFile));
            CHILD_CHECK(10,
                        GConfig->Find(GDefaultConfigFile, false)->FindSection(FWideString(u"SDKConfig")) != nullptr);

            CHILD_CHECK(11, FAccountIdRegistry::GetState() == 1);
            CHILD_CHECK(12, FModuleRegistry::Get().IsModuleLoaded(u"PlatformCrypto"));
            const FWideString First = State.CorrelationIdGenerator();
            const FWideString Second = State.CorrelationIdGenerator();
            // Both ids have 49 characters and differ as a whole, while check 14 finds their first
            // 26 equal, "TAV-" included. The difference therefore lies in the last 23.
            CHILD_CHECK(13, First.Len() == 49 && First.IndexOf(u"TAV-") == 0 && !(First == Second));
            CHILD_CHECK(14, FWideString(26, *First) == FWideString(26, *Second)) /* the process part */;

            const LibRtc::FWebRtcFacade::FState Rtc = LibRtc::FWebRtcFacade::GetStateForTesting();
            CHILD_CHECK(15, Rtc.bSslInitialized && Rtc.bThreadWrapped && Rtc.bObserverInstalled);
            CHILD_CHECK(16, Rtc.WrappedThreadId == FPlatformThreading::GetCurrentThreadId());

            // A WebRTC thread still running at shutdown is reported under its registry name; one that ended is not.
            auto Alive = std::make_unique<LibRtc::FRtcThread>("TAVAliveAtEnd");
            // Written on the WebRTC thread and read here. BlockingCall returns only after the
            // lambda has run, so the id is set before its first use.
            uint32 AliveId = 0;
            CHILD_CHECK(18, Alive->Start() &&
                                Alive->BlockingCall([&] { AliveId = FPlatformThreading::GetCurrentThreadId(); }));
            {
                // The empty call makes sure the thread has really run before it is stopped. The
                // block ends its life before the shutdown, so it must not be reported.
                LibRtc::FRtcThread Ended("TAVEndedEarly");
                Ended.Start();
                Ended.BlockingCall([] {});
                Ended.Stop();
            }
            CHILD_CHECK(19, FThreadRegistry::Get()->GetThreadName(AliveId) == FWideString(u"|WebRTC|  TAVAliveAtEnd"));
            // Kept as a bare handle so that check 28 can ask about it after the shutdown: the
            // pointer is still non-null then, but must no longer count as valid.
            const TAV_VellAccountId Id = FVellAccountId::FromString(u"someone").Handle;
            CHILD_CHECK(17, Id != nullptr);
            // Drops the lines logged so far, so that the checks below see only what the shutdown
            // writes.
            Device.TakeLines();

            CHILD_CHECK(20, TAV_Shutdown() == TAV_Success);
            FLogRedirector::Get().FlushQueuedLines();
            const std::vector<std::u16string> Lines = Device.TakeTexts();
            CHILD_CHECK(21, HasLine(Lines, u"FPlatformMisc::RequestExit(0)"));
            const FWideString AliveLine = FWideString::Sprintf(
                u"The WebRTC thread is still alive. ThreadId=[%u] ThreadName=[|WebRTC|  TAVAliveAtEnd]", AliveId);
            CHILD_CHECK(22, HasLine(Lines, std::u16string(*AliveLine)));
            // Counts by the fixed part of the text, whatever the id or name, so a report about the
            // ended thread would raise the count to 2.
            int32 StillAliveLines = 0;
            for (const std::u16string& Line : Lines)
                StillAliveLines += Line.find(u"The WebRTC thread is still alive.") != std::u16string::npos ? 1 : 0;
            CHILD_CHECK(23, StillAliveLines == 1);
            Alive->Stop();
            Alive.reset();

            // A new snapshot is needed, since Rtc holds the values from before the shutdown. The
            // counts of exactly 1 also show that no teardown step ran twice.
            const LibRtc::FWebRtcFacade::FState After = LibRtc::FWebRtcFacade::GetStateForTesting();
            CHILD_CHECK(24, !After.bSslInitialized && After.SslCleanupCount == 1 && !After.bThreadWrapped);
            CHILD_CHECK(25, !After.bObserverInstalled && After.ObservedThreads == 0);
            CHILD_CHECK(26, After.ConferenceTearDownCount == 1 && After.FieldTrialReleaseCount == 1);
            CHILD_CHECK(27, GConfig == nullptr && GDefaultConfigFile.IsEmpty());
            CHILD_CHECK(28, FAccountIdRegistry::GetState() == 2 && !FVellAccountId{Id}.IsValid());
            CHILD_CHECK(29, FThreadRegistry::Get() == nullptr && FDelegateTicker::GetCoreTicker() == nullptr);
            CHILD_CHECK(30, !FModuleRegistry::Get().IsModuleLoaded(u"PlatformCrypto"));
            CHILD_CHECK(31, State.InitState == 2 && State.ProductName.IsEmpty() && State.CommandLine.IsEmpty());
            CHILD_CHECK(32, FPlatformMisc::IsExitRequested());
            return 0;
        });
    EXPECT_EQ(Code, 0);
}

// A start that fails in a late step must log its reason, run the shutdown and leave the library in
// its final state.
TEST(LibraryStart, LateStepFailuresShutDownAndSayWhy)
{
    struct FCase
    {
        const char* What;
        void (*Arrange)();
        const char16_t* Line;
    };
    const FCase Cases[] = {
        {"WebRTC's SSL layer",
         [] { LibRtc::FWebRtcFacade::FailNextForTesting(LibRtc::FWebRtcFacade::EFailure::InitializeSsl); },
         u"rtc::InitializeSSL() failed"},
        {"wrapping the game thread",
         [] { LibRtc::FWebRtcFacade::FailNextForTesting(LibRtc::FWebRtcFacade::EFailure::WrapCurrentThread); },
         u"rtc::ThreadManager::WrapCurrentThread() failed"},
        {"the crypto module",
         []
         {
             // The factory returns null, so the module is registered but cannot be loaded. The
             // unary plus turns the lambda into a plain function pointer.
             FModuleRegistry::Get().AddRegistration(
                 FLazyName(u"PlatformCrypto"), +[]() -> FModuleInterface* { return nullptr; });
         },
         u"InitCrypto failed to load module with 4"},
    };
    for (const FCase& Case : Cases)
    {
        const int Code = TavTest::RunInChildProcess(
            [&Case]
            {
                TavTest::FLogCaptureDevice Device;
                FLogRedirector::Get().AddDevice(&Device);
                // Runs in the child and before the start: the prepared failure lives in process
                // memory, so arranging it in the parent would carry it into the children of later
                // rows.
                Case.Arrange();
                const TAV_InitializeOptions Options = BaseOptions();
                CHILD_CHECK(1, TAV_Initialize(&Options) == TAV_UnexpectedError);
                FLogRedirector::Get().FlushQueuedLines();
                const std::vector<std::u16string> Lines = Device.TakeTexts();
                CHILD_CHECK(2, HasLine(Lines, Case.Line));
                CHILD_CHECK(3, HasLine(Lines, u"FPlatformMisc::RequestExit(0)"));
                CHILD_CHECK(4, FSdkGlobalState::Get().InitState == 2);
                // A failed start uses up the process's one start, so a second call is refused as
                // already configured rather than tried again.
                CHILD_CHECK(5, TAV_Initialize(&Options) == TAV_AlreadyConfigured);
                const LibRtc::FWebRtcFacade::FState Rtc = LibRtc::FWebRtcFacade::GetStateForTesting();
                CHILD_CHECK(6, !Rtc.bSslInitialized && !Rtc.bThreadWrapped && !Rtc.bObserverInstalled);
                return 0;
            });
        EXPECT_EQ(Code, 0) << Case.What;
    }
}

// The counterpart of the pending masks in AffinityMasks: with both modules loaded before the
// start, there is no later load to pick the masks up.
TEST(LibraryStart, AlreadyLoadedModulesKeepTheirAffinity)
{
    const int Code = TavTest::RunInChildProcess(
        []
        {
            TavTest::FLogCaptureDevice Device;
            FLogRedirector::Get().AddDevice(&Device);
            for (const char16_t* Name : {u"HTTP", u"WebSockets"})
            {
                FModuleRegistry::Get().AddRegistration(
                    FLazyName(Name), +[]() -> FModuleInterface* { return new FModuleInterface; });
                // Must come before TAV_Initialize. Both names share exit code 1, so the code alone
                // does not tell which load failed.
                CHILD_CHECK(1, FModuleRegistry::Get().LoadModule(Name) != nullptr);
            }
            const TAV_InitializeOptions Options = BaseOptions();
            CHILD_CHECK(2, TAV_Initialize(&Options) == TAV_Success);
            FLogRedirector::Get().FlushQueuedLines();
            const std::vector<std::u16string> Lines = Device.TakeTexts();
            // The start still returns success; the masks that could not be applied are only
            // logged, and both "set" flags stay false.
            CHILD_CHECK(3, HasLine(Lines, u"Setting the HttpRequestIo thread affinity failed."));
            CHILD_CHECK(4, HasLine(Lines, u"Setting the WebSocketIo thread affinity failed."));
            CHILD_CHECK(5, !FSdkGlobalState::Get().bHttpManagerAffinitySet);
            CHILD_CHECK(6, !FSdkGlobalState::Get().bWebSocketServiceAffinitySet);
            return 0;
        });
    EXPECT_EQ(Code, 0);
}
