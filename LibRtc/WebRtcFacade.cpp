/// \file The WebRTC facade over the layer's process hooks: SSL and thread wrapping, the thread registry, the shared
/// log sink with the fatal hook, the field trials and the thread-affinity task.
#include "LibRtc/WebRtcFacade.h"

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ForeignThread.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace LibRtc
{
namespace
{
// A WebRTC thread's entry: the thread object's address and the record standing for it in the thread registry.
struct FRecordEntry
{
    TAV_BITWISE_RELOCATABLE;
    const void* Thread = nullptr;
    FForeignThread* Record = nullptr;
};

struct FAliveThread
{
    TAV_BITWISE_RELOCATABLE;
    uint32 Id;
    FWideString Name;
};

// Two tables, message-loop threads under lock A and platform threads under lock B, never both held.
class FWebRTCThreadRegistry final : public FRtcThreadObserver
{
public:
    ~FWebRTCThreadRegistry() override
    {
        SetThreadObserver(nullptr);
        TArray<FAliveThread> Alive;
        for (FTable* Table : {&LoopThreads, &PlatformThreads})
        {
            std::lock_guard<std::recursive_mutex> Guard(Table->Lock);
            for (const FRecordEntry& Entry : Table->Entries)
                Alive.Add(FAliveThread{Entry.Record->GetThreadId(), Entry.Record->GetName()});
        }
        for (const FAliveThread& Thread : Alive)
        {
            TAV_LOG(LogTAV, Error, u"The WebRTC thread is still alive. ThreadId=[%u] ThreadName=[%s]", Thread.Id,
                    *Thread.Name);
        }
        for (FTable* Table : {&PlatformThreads, &LoopThreads})
        {
            std::lock_guard<std::recursive_mutex> Guard(Table->Lock);
            for (FRecordEntry& Entry : Table->Entries)
                SharedPointerInternal::DeleteObject(Entry.Record);
            Table->Entries.Empty();
        }
    }

    void OnPlatformThreadStarted(const void* Thread, const char* Name) override
    {
        Started(PlatformThreads, Thread, Name);
    }
    void OnMessageLoopThreadStarted(const void* Thread, const char* Name) override
    {
        Started(LoopThreads, Thread, Name);
    }
    void OnPlatformThreadStopping(const void* Thread) override { Stopping(PlatformThreads, Thread); }
    void OnMessageLoopThreadStopping(const void* Thread) override { Stopping(LoopThreads, Thread); }

    int32 Num()
    {
        int32 Count = 0;
        for (FTable* Table : {&LoopThreads, &PlatformThreads})
        {
            std::lock_guard<std::recursive_mutex> Guard(Table->Lock);
            Count += Table->Entries.Num();
        }
        return Count;
    }

private:
    struct FTable
    {
        std::recursive_mutex Lock;
        TArray<FRecordEntry> Entries;
    };

    static void Started(FTable& Table, const void* Thread, const char* Name)
    {
        FWideString RecordName(u"|WebRTC|  ");
        RecordName += (Name != nullptr && Name[0] != 0) ? WideFromUtf8(Name) : FWideString(u"Unknown Thread Name");
        FForeignThread* Record = SdkNewObject<FForeignThread>(std::move(RecordName));
        if (Record == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> Guard(Table.Lock);
        for (FRecordEntry& Entry : Table.Entries)
        {
            if (Entry.Thread == Thread)
            {
                SharedPointerInternal::DeleteObject(Entry.Record);
                Entry.Record = Record;
                return;
            }
        }
        Table.Entries.Add(FRecordEntry{Thread, Record});
    }

    static void Stopping(FTable& Table, const void* Thread)
    {
        FForeignThread* Record = nullptr;
        {
            std::lock_guard<std::recursive_mutex> Guard(Table.Lock);
            for (int32 Index = 0; Index < Table.Entries.Num(); ++Index)
            {
                if (Table.Entries[Index].Thread == Thread)
                {
                    Record = Table.Entries[Index].Record;
                    Table.Entries.RemoveAt(Index);
                    break;
                }
            }
        }
        SharedPointerInternal::DeleteObject(Record);
    }

    FTable LoopThreads;
    FTable PlatformThreads;
};

struct FFacadeState
{
    std::mutex Lock;
    FWebRtcFacade::FState State;
    FWebRtcFacade::EFailure PendingFailure = FWebRtcFacade::EFailure::None;
    std::atomic<FWebRtcFacade::FGetCategoryEnabled> GetCategoryEnabled{nullptr};
    std::atomic<FWebRtcFacade::FAddTraceEvent> AddTraceEvent{nullptr};
    std::atomic<FWebRTCThreadRegistry*> Registry{nullptr};
    std::atomic<FWebRtcFacade::FConferenceTearDownHook> ConferenceTearDown{nullptr};
    // The log sink's lock and the holders' shared weak reference.
    std::recursive_mutex SinkLock;
    TWeakPointer<FWebRTCLogSink> LiveSink;
    FWebRTCFieldTrials* FieldTrials = nullptr;
};

// Never destroyed: the library's unload handler may shut down after static destructors have run.
FFacadeState& Facade()
{
    alignas(FFacadeState) static unsigned char Storage[sizeof(FFacadeState)];
    static FFacadeState* const Instance = ::new (Storage) FFacadeState();
    return *Instance;
}

bool TakeFailure(FWebRtcFacade::EFailure Failure)
{
    FFacadeState& S = Facade();
    if (S.PendingFailure != Failure)
        return false;
    S.PendingFailure = FWebRtcFacade::EFailure::None;
    return true;
}

// Trailing carriage returns and line feeds go.
FWideString StripLineEnd(std::string_view Text)
{
    while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n'))
        Text.remove_suffix(1);
    return WideFromUtf8(Text.data(), int32(Text.size()));
}

void OnWebRtcFatal(const char* Message)
{
    const FWideString Text = StripLineEnd(Message != nullptr ? std::string_view(Message) : std::string_view());
    FLogDispatch::Logf("Unknown", 31, &LogWebRTC.Name, static_cast<uint8>(EVerbosity::Fatal), u"%s", *Text);
    FLogDispatch::ReportFatalToErrorDevice();
}
} // namespace

// ---- FWebRtcFacade -------------------------------------------------------------------------------------------------

// The layer's functions are called as LibRtc::: the facade's members of the same names would hide them.

bool FWebRtcFacade::InitializeSsl()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (TakeFailure(EFailure::InitializeSsl) || !LibRtc::InitializeSsl())
        return false;
    S.State.bSslInitialized = true;
    ++S.State.SslInitializeCount;
    return true;
}

void FWebRtcFacade::CleanupSsl()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    LibRtc::CleanupSsl();
    S.State.bSslInitialized = false;
    ++S.State.SslCleanupCount;
}

bool FWebRtcFacade::WrapCurrentThread()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (TakeFailure(EFailure::WrapCurrentThread) || !LibRtc::WrapCurrentThread())
        return false;
    S.State.bThreadWrapped = true;
    S.State.WrappedThreadId = FPlatformThreading::GetCurrentThreadId();
    return true;
}

void FWebRtcFacade::UnwrapCurrentThread()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    LibRtc::UnwrapCurrentThread();
    S.State.bThreadWrapped = false;
    S.State.WrappedThreadId = 0;
}

void FWebRtcFacade::InstallThreadObserver()
{
    FFacadeState& S = Facade();
    RemoveThreadObserver();
    FWebRTCThreadRegistry* Made = SdkNewObject<FWebRTCThreadRegistry>();
    if (Made == nullptr)
        return;
    S.Registry.store(Made, std::memory_order_release);
    SetThreadObserver(Made);
}

void FWebRtcFacade::RemoveThreadObserver()
{
    // The destructor detaches it from the layer first, so no notification runs into freed tables.
    if (FWebRTCThreadRegistry* Installed = Facade().Registry.exchange(nullptr, std::memory_order_acq_rel))
        SharedPointerInternal::DeleteObject(Installed);
}

bool FWebRtcFacade::IsThreadObserverInstalled()
{
    return Facade().Registry.load(std::memory_order_acquire) != nullptr;
}

void FWebRtcFacade::ReleaseFieldTrials()
{
    FWebRTCFieldTrials::Teardown();
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    ++S.State.FieldTrialReleaseCount;
}

void FWebRtcFacade::TearDownConference()
{
    FFacadeState& S = Facade();
    {
        std::lock_guard<std::mutex> Guard(S.Lock);
        ++S.State.ConferenceTearDownCount;
    }
    if (const FConferenceTearDownHook Hook = S.ConferenceTearDown.load(std::memory_order_acquire))
        Hook();
}

void FWebRtcFacade::SetConferenceTearDownHook(FConferenceTearDownHook Hook)
{
    Facade().ConferenceTearDown.store(Hook, std::memory_order_release);
}

void FWebRtcFacade::SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent)
{
    FFacadeState& S = Facade();
    S.GetCategoryEnabled.store(GetCategoryEnabled, std::memory_order_release);
    S.AddTraceEvent.store(AddTraceEvent, std::memory_order_release);
    LibRtc::SetupEventTracer(GetCategoryEnabled, AddTraceEvent);
}

#if TAV_TEST_SEAMS
void FWebRtcFacade::FailNextForTesting(EFailure Failure)
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.PendingFailure = Failure;
}

FWebRtcFacade::FState FWebRtcFacade::GetStateForTesting()
{
    FFacadeState& S = Facade();
    FState Copy;
    {
        std::lock_guard<std::mutex> Guard(S.Lock);
        Copy = S.State;
    }
    FWebRTCThreadRegistry* Registry = S.Registry.load(std::memory_order_acquire);
    Copy.bObserverInstalled = Registry != nullptr;
    Copy.ObservedThreads = Registry != nullptr ? Registry->Num() : 0;
    Copy.bTracerInstalled = S.AddTraceEvent.load(std::memory_order_acquire) != nullptr;
    return Copy;
}

bool FWebRtcFacade::EmitTraceEventForTesting(char Phase, const char* CategoryName, const char* Name)
{
    FFacadeState& S = Facade();
    const FGetCategoryEnabled GetEnabled = S.GetCategoryEnabled.load(std::memory_order_acquire);
    const FAddTraceEvent Add = S.AddTraceEvent.load(std::memory_order_acquire);
    if (GetEnabled == nullptr || Add == nullptr)
        return false;
    const unsigned char* Enabled = GetEnabled(CategoryName);
    // WebRTC's trace macros skip the handler when the category's flag is missing or zero.
    if (Enabled == nullptr || *Enabled == 0)
        return true;
    Add(Phase, Enabled, Name, 0, 0, nullptr, nullptr, nullptr, 0);
    return true;
}
#endif

// ---- FWebRTCLogSink ------------------------------------------------------------------------------------------------

FWebRTCLogSink::FWebRTCLogSink() : SavedDebugSeverity(GetDebugOutputSeverity())
{
    SetFatalHook(&OnWebRtcFatal);
    SetDebugOutputSeverity(ERtcSeverity::None);
    AddLogSink(this, StreamSeverity);
}

FWebRTCLogSink::~FWebRTCLogSink()
{
    RemoveLogSink(this);
    SetDebugOutputSeverity(SavedDebugSeverity);
    SetFatalHook(nullptr);
}

void FWebRTCLogSink::OnLogMessage(std::string_view Text, ERtcSeverity Severity)
{
    switch (Severity)
    {
    case ERtcSeverity::Verbose:
        if (LogWebRTC.IsEnabled(EVerbosity::VeryVerbose))
            TAV_LOG(LogWebRTC, VeryVerbose, u"%s", *StripLineEnd(Text));
        break;
    case ERtcSeverity::Info:
        if (LogWebRTC.IsEnabled(EVerbosity::Verbose))
            TAV_LOG(LogWebRTC, Verbose, u"%s", *StripLineEnd(Text));
        break;
    case ERtcSeverity::Warning:
        if (LogWebRTC.IsEnabled(EVerbosity::Warning))
            TAV_LOG(LogWebRTC, Warning, u"%s", *StripLineEnd(Text));
        break;
    case ERtcSeverity::Error:
        if (LogWebRTC.IsEnabled(EVerbosity::Error))
            TAV_LOG(LogWebRTC, Error, u"%s", *StripLineEnd(Text));
        break;
    default:
        break;
    }
}

void FWebRTCLogSinkHolder::Acquire()
{
    Release();
    FFacadeState& S = Facade();
    std::lock_guard<std::recursive_mutex> Guard(S.SinkLock);
    Sink = S.LiveSink.Pin();
    if (!Sink)
    {
        Sink = MakeShared<FWebRTCLogSink>();
        S.LiveSink = Sink;
    }
    bHeld = Sink.IsValid();
}

void FWebRTCLogSinkHolder::Release()
{
    if (!bHeld)
        return;
    bHeld = false;
    FFacadeState& S = Facade();
    std::lock_guard<std::recursive_mutex> Guard(S.SinkLock);
    // The last reference destroys the sink here, under the lock.
    Sink.Reset();
    if (!S.LiveSink.Pin())
        S.LiveSink.Reset();
}

#if TAV_TEST_SEAMS
TSharedPointer<FWebRTCLogSink> FWebRTCLogSinkHolder::GetLiveSinkForTesting()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::recursive_mutex> Guard(S.SinkLock);
    return S.LiveSink.Pin();
}
#endif

// ---- FWebRTCFieldTrials -------------------------------------------------------------------------------------------

FWebRTCFieldTrials& FWebRTCFieldTrials::Get()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::recursive_mutex> Guard(S.SinkLock);
    if (S.FieldTrials == nullptr)
        S.FieldTrials = SdkNewObject<FWebRTCFieldTrials>();
    return *S.FieldTrials;
}

FWebRTCFieldTrials::~FWebRTCFieldTrials() = default;

void FWebRTCFieldTrials::Set(const FWideString& Name, const FWideString& Group)
{
    if (Group.IsEmpty())
    {
        Remove(Name);
        return;
    }
    int32 At = Trials.Num();
    for (int32 Index = 0; Index < Trials.Num(); ++Index)
    {
        if (Trials[Index].Name == Name && Trials[Index].Group == Group)
            return;
        if (Trials[Index].Name.EqualsIgnoreCase(Name))
        {
            Trials.RemoveAt(Index);
            --Index;
        }
    }
    At = 0;
    while (At < Trials.Num() && Trials[At].Name.Compare(Name, ESearchCase::IgnoreCase) < 0)
        ++At;
    Trials.Insert(FTrial{Name, Group}, At);
    RebuildAndApply();
}

void FWebRTCFieldTrials::Remove(const FWideString& Name)
{
    for (int32 Index = 0; Index < Trials.Num(); ++Index)
    {
        if (Trials[Index].Name == Name)
        {
            Trials.RemoveAt(Index);
            break;
        }
    }
    if (Trials.Num() == 0)
    {
        Current = nullptr;
        InitFieldTrialsFromString(nullptr);
        return;
    }
    RebuildAndApply();
}

void FWebRTCFieldTrials::RebuildAndApply()
{
    FWideString Combined;
    for (const FTrial& Trial : Trials)
    {
        Combined += Trial.Name;
        Combined += u"/";
        Combined += Trial.Group;
        Combined += u"/";
    }
    TArray<char> Utf8;
    Utf8FromWide(Combined, Utf8);
    if (Utf8.Num() == 0)
        Utf8.Add(0);
    const char* InUse = nullptr;
    for (const TArray<char>& Kept : Strings)
    {
        if (std::strcmp(Kept.GetData(), Utf8.GetData()) == 0)
        {
            InUse = Kept.GetData();
            break;
        }
    }
    if (InUse == nullptr)
    {
        // The block moves with the array that holds it, so the pointer WebRTC keeps stays valid.
        Strings.Add(std::move(Utf8));
        InUse = Strings.Last().GetData();
    }
    Current = InUse;
    InitFieldTrialsFromString(Current);
}

void FWebRTCFieldTrials::Teardown()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::recursive_mutex> Guard(S.SinkLock);
    InitFieldTrialsFromString(nullptr);
    if (S.FieldTrials != nullptr)
        SharedPointerInternal::DeleteObject(S.FieldTrials);
    S.FieldTrials = nullptr;
}

// ---- Thread affinity -----------------------------------------------------------------------------------------------

FRtcTask MakeThreadAffinityTask(uint64 Mask)
{
    return [Mask]
    {
        if (Mask == ~uint64(0))
            return;
        cpu_set_t Set;
        CPU_ZERO(&Set);
        for (int Cpu = 0; Cpu < 64 && Cpu < CPU_SETSIZE; ++Cpu)
        {
            if ((Mask >> Cpu) & 1u)
                CPU_SET(Cpu, &Set);
        }
        // A failure leaves the thread's affinity as it was.
        (void)pthread_setaffinity_np(pthread_self(), sizeof(Set), &Set);
    };
}

} // namespace LibRtc
