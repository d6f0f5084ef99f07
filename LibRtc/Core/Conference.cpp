/// \file The conference storage, its callbacks record, gate, message ids and stream-identifier coding.
#include "LibRtc/Core/Conference.h"

#include "Core/Text/Base64.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/TransportTypes.h"

#include <sched.h>

namespace LibRtc
{
// Implements the conference record and the means by which other threads reach it. Such a thread
// builds an FConferenceLock, which enters the gate and then pins the conference; closing the gate
// refuses newcomers and waits for the other threads to leave. RTCP events run at once when the
// wrapper has a live connection, otherwise they queue until a flush supplies one. The callback
// functions expand one macro list, so names, lock flags and tags share the same index order. The
// queues, participants and status take no lock and belong to one thread.
const char16_t* ConferenceStatusText(int32 Status)
{
    switch (Status)
    {
    case 1:
        return u"Involved";
    case 2:
        return u"Awaited";
    default:
        return u"Unknown";
    }
}

// Handlers are exchanged but tags go one way. If this entry holds A with tag 1 and Source holds B
// with tag 2, this ends with B and 2, and Source with A and still 2.
void FConferenceCallbacks::MoveSwap(FConferenceCallbacks& Source)
{
    if (this == &Source)
        return;
#define LIBRTC_SWAP_ENTRY(Group, Name, Signature)                                                                      \
    std::swap(Name.Handler, Source.Name.Handler);                                                                      \
    Name.Tag = Source.Name.Tag;
// SwapFrom waits for a running Invoke, which holds the same lock, so this must not be called from
// inside a locked entry's own handler.
#define LIBRTC_SWAP_LOCKED_ENTRY(Group, Name, Signature) Name.SwapFrom(Source.Name);
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_SWAP_ENTRY, LIBRTC_SWAP_LOCKED_ENTRY)
#undef LIBRTC_SWAP_ENTRY
#undef LIBRTC_SWAP_LOCKED_ENTRY
}

namespace
{
// Stringizes the list arguments: the first entry becomes
// "Events.ConferenceEvents.ConferenceError".
#define LIBRTC_ENTRY_NAME(Group, Name, Signature) u"Events." #Group u"." #Name,
const char16_t* const CallbackEntryNames[] = {LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_ENTRY_NAME, LIBRTC_ENTRY_NAME)};
#undef LIBRTC_ENTRY_NAME
#define LIBRTC_ENTRY_PLAIN(Group, Name, Signature) false,
#define LIBRTC_ENTRY_LOCKED(Group, Name, Signature) true,
const bool CallbackEntryLocked[] = {LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_ENTRY_PLAIN, LIBRTC_ENTRY_LOCKED)};
#undef LIBRTC_ENTRY_PLAIN
#undef LIBRTC_ENTRY_LOCKED
// NumEntries is written by hand and bounds the lookups below, so adding or removing a callback
// without updating it stops the build here.
static_assert(std::size(CallbackEntryNames) == FConferenceCallbacks::NumEntries);
} // namespace

const char16_t* FConferenceCallbacks::GetEntryName(int32 Index)
{
    return Index >= 0 && Index < NumEntries ? CallbackEntryNames[Index] : nullptr;
}

bool FConferenceCallbacks::IsLockedEntry(int32 Index)
{
    return Index >= 0 && Index < NumEntries && CallbackEntryLocked[Index];
}

// The entries are separate members of different types and cannot be indexed, so the expansion
// counts through them. For index 2 the third entry, ConferenceDisconnected, matches; an index out
// of range matches nothing and leaves 0.
int32 FConferenceCallbacks::GetEntryTag(int32 Index) const
{
    int32 Position = 0;
    int32 Tag = 0;
#define LIBRTC_TAG_ENTRY(Group, Name, Signature)                                                                       \
    if (Position++ == Index)                                                                                           \
        Tag = Name.Tag;
#define LIBRTC_TAG_LOCKED_ENTRY(Group, Name, Signature)                                                                \
    if (Position++ == Index)                                                                                           \
        Tag = Name.GetTag();
    LIBRTC_CONFERENCE_CALLBACKS(LIBRTC_TAG_ENTRY, LIBRTC_TAG_LOCKED_ENTRY)
#undef LIBRTC_TAG_ENTRY
#undef LIBRTC_TAG_LOCKED_ENTRY
    return Tag;
}

namespace
{
std::atomic<uint32> GMessageIdCounter{0};

// The calling thread's entries per gate, so that Close on a thread inside the gate does not wait for itself.
struct FGateEntries
{
    // Used only as identities and not dereferenced. A slot is free when its pointer is null.
    const FConferenceGate* Gates[8] = {};
    int32 Counts[8] = {};

    void Add(const FConferenceGate* Gate, int32 Delta)
    {
        // The search goes on past a free slot because the gate may sit further along. With A in
        // slot 0 and B in slot 1, once A has left, entering B again must raise slot 1 and not
        // start a second count in slot 0.
        int32 Free = -1;
        for (int32 Slot = 0; Slot < 8; ++Slot)
        {
            if (Gates[Slot] == Gate)
            {
                Counts[Slot] += Delta;
                // Clearing the pointer frees the slot and keeps a later gate at the same address
                // from inheriting a count.
                if (Counts[Slot] <= 0)
                    Gates[Slot] = nullptr, Counts[Slot] = 0;
                return;
            }
            if (Gates[Slot] == nullptr && Free < 0)
                Free = Slot;
        }
        if (Delta > 0 && Free >= 0)
            Gates[Free] = Gate, Counts[Free] = Delta;
    }
    int32 Get(const FConferenceGate* Gate) const
    {
        for (int32 Slot = 0; Slot < 8; ++Slot)
        {
            if (Gates[Slot] == Gate)
                return Counts[Slot];
        }
        return 0;
    }
};
thread_local FGateEntries GThreadGateEntries;
} // namespace

uint32 FMessageIdSource::NextId()
{
    uint32 Current = GMessageIdCounter.load();
    for (;;)
    {
        // Zero occurs at the start and after wrapping. From 0 the caller gets 1 and 2 is stored;
        // from 4294967295 the caller gets that value and 0 is stored, so the next id is 1.
        const uint32 Result = Current == 0 ? 1u : Current;
        // A failed exchange reloads Current, so the loop retries with the latest value and two
        // threads cannot take the same step of the counter.
        if (GMessageIdCounter.compare_exchange_weak(Current, Result + 1))
            return Result;
    }
}

bool FConferenceGate::TryEnter()
{
    if (bClosed.load())
        return false;
    ActiveUsers.fetch_add(1);
    // Close may have set the flag between the first check and the increment. Checking again after
    // counting means that either this thread sees the flag or Close sees this user.
    if (bClosed.load())
    {
        ActiveUsers.fetch_sub(1);
        return false;
    }
    GThreadGateEntries.Add(this, 1);
    return true;
}

// Call it once for each successful TryEnter and on the same thread, because the per-thread count
// is adjusted too.
void FConferenceGate::Leave()
{
    GThreadGateEntries.Add(this, -1);
    ActiveUsers.fetch_sub(1);
}

void FConferenceGate::Close()
{
    bClosed.store(true);
    // The caller's own entries cannot end while it waits here, so they are left out. With three
    // users inside, one of them the caller, the loop ends when the count falls to 1.
    const int32 Own = GThreadGateEntries.Get(this);
    while (ActiveUsers.load() > Own)
        sched_yield();
}

FConferenceLock::FConferenceLock(TSharedPointer<FConferenceGate> InGate,
                                 const TWeakPointer<FConference>& WeakConference)
    : Gate(std::move(InGate))
{
    if (Gate && Gate->TryEnter())
    {
        bEntered = true;
        // Pinning can fail after the gate was entered. bEntered then stays true with a null
        // conference, and the destructor still leaves the gate.
        Conference = WeakConference.Pin();
    }
}

FConferenceLock::~FConferenceLock()
{
    // The reference goes first: once the gate is left, Close can return, and this thread must no
    // longer hold the conference by then.
    Conference.Reset();
    if (bEntered)
        Gate->Leave();
}

FConference::FConference(const FConferenceContext& InContext, const FWideString& LocalUserId,
                         int32 InOnlinePlatformType, const FConferenceOptions& InOptions,
                         const FAudioSettings& InAudioSettings, const FConferenceCallbacks& InCallbacks,
                         TSharedPointer<FMessageIdSource> InMessageIdSource)
    : Context(InContext), Callbacks(InCallbacks), Options(InOptions), AudioSettings(InAudioSettings),
      OwnParticipant(MakeShared<FParticipant>(LocalUserId)), OnlinePlatformType(InOnlinePlatformType),
      MessageIdSource(std::move(InMessageIdSource)), Gate(MakeShared<FConferenceGate>())
{
    FLogger::LogVerbose(ELogCategory::Core, u"Conference Storage is created");
}

FConference::~FConference()
{
    FLogger::LogVerbose(ELogCategory::Core, u"Conference Storage is destructed");
}

void FConference::SetStatus(EConferenceStatus NewStatus)
{
    if (FLogger::IsEnabled(ELogCategory::Core, ELogLevel::Verbose))
        FLogger::LogVerbose(ELogCategory::Core, u"New conference status: {0}",
                            ConferenceStatusText(static_cast<int32>(NewStatus)));
    Status = NewStatus;
}

// Searches only Participants, not PendingParticipants. The returned pointer keeps the record alive
// even if it is removed from the set later.
TSharedPointer<FParticipant> FConference::GetParticipantById(const FWideString& ParticipantId) const
{
    if (const TSharedPointer<FParticipant>* Found = Participants.Find(ParticipantId))
        return *Found;
    if (FLogger::IsEnabled(ELogCategory::Core, ELogLevel::Warning))
        FLogger::LogWarning(ELogCategory::Core, u"{0}. The participant with ID '{1}' does not exist",
                            u"LibRtc::FConference::GetParticipantById", AbbreviateForLog(ParticipantId));
    return nullptr;
}

void FConference::ExecuteOnRtcpConnection(const char16_t* EventName, FRtcpEvent Event)
{
    TSharedPointer<FRtcpConnection> Connection;
    if (RtcpConnectionWrapper)
        Connection = GetWrapperRtcpConnection(*RtcpConnectionWrapper);
    if (Connection)
    {
        FLogger::LogVeryVerbose(ELogCategory::Core, u"RtcpConnection. Execute event: {0}", EventName);
        Event(Connection);
        return;
    }
    FLogger::LogVeryVerbose(ELogCategory::Core, u"RtcpConnection. Defer event: {0}", EventName);
    // Also while a flush runs: the flush drains until the queue is empty.
    FDeferredRtcpEvent& Deferred = DeferredRtcpEvents[DeferredRtcpEvents.Emplace()];
    // Only the pointer is stored, so the name must outlive the wait, as a string literal does.
    Deferred.Name = EventName;
    Deferred.Event = std::move(Event);
}

void FConference::FlushDeferredRtcpEvents(const TSharedPointer<FRtcpConnection>& Connection)
{
    // An event may trigger another flush. The nested call returns at once and the outer loop picks
    // up what is queued.
    if (bFlushingDeferredEvents)
        return;
    bFlushingDeferredEvents = true;
    while (!DeferredRtcpEvents.IsEmpty())
    {
        // Moving the queue out lets events append without disturbing the array being walked. If A
        // and B are queued and A defers C, this pass runs A and B, and the next one runs C.
        TArray<FDeferredRtcpEvent> Batch = std::move(DeferredRtcpEvents);
        DeferredRtcpEvents.Empty();
        for (FDeferredRtcpEvent& Deferred : Batch)
        {
            FLogger::LogVeryVerbose(ELogCategory::Core, u"RtcpConnection. Execute deferred event: {0}", Deferred.Name);
            Deferred.Event(Connection);
        }
    }
    DeferredRtcpEvents.Empty();
    bFlushingDeferredEvents = false;
}

void FConference::EnqueueTask(const char16_t* Name, FConferenceTaskBody Body)
{
    FConferenceTask& Task = Tasks[Tasks.Emplace()];
    Task.Name = Name;
    Task.Body = std::move(Body);
}

void FConference::SetMigration(TSharedPointer<FMigrationSnapshot> NewMigration)
{
    Migration = std::move(NewMigration);
}

void FConference::SetSignalingConnection(TSharedPointer<FSignalingConnection> NewConnection)
{
    SignalingConnection = std::move(NewConnection);
}

// Setting the wrapper does not run deferred events; that takes a separate call to
// FlushDeferredRtcpEvents.
void FConference::SetRtcpConnectionWrapper(TSharedPointer<FRtcpConnectionWrapper> NewWrapper)
{
    RtcpConnectionWrapper = std::move(NewWrapper);
}

FWideString EncodeStreamIdentifier(const FWideString& Text)
{
    // Kept in a local because the encoder reads through its pointer. "abc" gives three bytes and
    // encodes to "YWJj".
    const std::string Utf8 = ToUtf8(Text);
    return FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8*>(Utf8.data()),
                                            static_cast<int32>(Utf8.size()), false);
}

FWideString DecodeStreamIdentifier(const FWideString& Text)
{
    TArray<uint8> Bytes;
    if (!FBase64Codec::DecodeToBytes(Text, Bytes, false))
        return FWideString();
    // The byte array has no terminator, so its length is passed explicitly.
    return FromUtf8(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
}
} // namespace LibRtc
