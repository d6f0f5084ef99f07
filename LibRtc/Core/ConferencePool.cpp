/// \file The conference pool, its factory with the media-server URL recognition, and the conference manager.
#include "LibRtc/Core/ConferencePool.h"

#include "Core/Config/ConfigCache.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RegionCode.h"
#include "LibRtc/Core/RtcScope.h"

#include <mutex>

namespace LibRtc
{
namespace
{
constexpr const char16_t* DefaultMediaDomain = u"rtc.tarnwick-media.io";

char16_t FoldUnit(char16_t Unit)
{
    return Unit >= u'a' && Unit <= u'z' ? static_cast<char16_t>(Unit - 0x20) : Unit;
}

// A range of a text; every access is checked against its length.
struct FTextRange
{
    const char16_t* Units = nullptr;
    int32 Length = 0;

    char16_t At(int32 Index) const { return Index >= 0 && Index < Length ? Units[Index] : u'\0'; }
    FTextRange Sub(int32 Start, int32 Count) const
    {
        if (Start < 0)
            Start = 0;
        if (Start > Length)
            Start = Length;
        if (Count < 0 || Count > Length - Start)
            Count = Length - Start;
        return FTextRange{Units + Start, Count};
    }
    FTextRange From(int32 Start) const { return Sub(Start, -1); }
    FWideString ToString() const { return FWideString(Length, Units); }
    // First index at or after Start of Pattern (caseless), or -1.
    int32 Find(FTextRange Pattern, int32 Start = 0) const
    {
        if (Pattern.Length == 0)
            return -1;
        for (int32 Index = Start < 0 ? 0 : Start; Index + Pattern.Length <= Length; ++Index)
        {
            int32 Matched = 0;
            while (Matched < Pattern.Length && FoldUnit(Units[Index + Matched]) == FoldUnit(Pattern.Units[Matched]))
                ++Matched;
            if (Matched == Pattern.Length)
                return Index;
        }
        return -1;
    }
    int32 FindUnit(char16_t Unit, int32 Start = 0) const
    {
        for (int32 Index = Start < 0 ? 0 : Start; Index < Length; ++Index)
        {
            if (Units[Index] == Unit)
                return Index;
        }
        return -1;
    }
    int32 FindLastUnit(char16_t Unit) const
    {
        for (int32 Index = Length - 1; Index >= 0; --Index)
        {
            if (Units[Index] == Unit)
                return Index;
        }
        return -1;
    }
    bool StartsWith(FTextRange Prefix) const { return Prefix.Length <= Length && Find(Prefix) == 0; }
};

FTextRange RangeOf(const FWideString& Text)
{
    return FTextRange{*Text, Text.Len()};
}
FTextRange RangeOf(const char16_t* Text)
{
    int32 Length = 0;
    while (Text[Length] != 0)
        ++Length;
    return FTextRange{Text, Length};
}

bool RecognizeInstanceHost(FTextRange Prefix, FServerInstanceHost& Out)
{
    if (Prefix.Length < 37 || Prefix.At(36) != u'-')
        return false;
    const FTextRange After = Prefix.From(37);
    const int32 LastDot = After.FindLastUnit(u'.');
    FTextRange Region = After;
    if (LastDot >= 0 && LastDot < After.Length - 1)
    {
        Out.LastLabel = After.From(LastDot + 1).ToString();
        Region = After.Sub(0, LastDot);
    }
    if (Region.Length == 0)
        return false;
    Out.InstanceId = Prefix.Sub(0, 36).ToString();
    Out.Region = Region.ToString();
    return true;
}

bool RecognizeSignalingHost(FTextRange Prefix, FSignalingServiceHost& Out)
{
    const FTextRange Service = RangeOf(u"signaling-service");
    if (!Prefix.StartsWith(Service) || Prefix.At(Service.Length) != u'-')
        return false;
    const FTextRange Rest = Prefix.From(Service.Length + 1);
    const int32 FirstDot = Rest.FindUnit(u'.');
    if (FirstDot <= 0)
        return false;
    const FTextRange AfterFirst = Rest.From(FirstDot + 1);
    const int32 SecondDot = AfterFirst.FindUnit(u'.');
    const FTextRange Code = SecondDot >= 0 ? AfterFirst.Sub(0, SecondDot) : AfterFirst;
    if (Code.Length == 0)
        return false;
    if (SecondDot >= 0)
    {
        const FTextRange Remainder = AfterFirst.From(SecondDot + 1);
        if (Remainder.Length == 0)
            return false;
        Out.Remainder = Remainder.ToString();
    }
    Out.ServiceName = Service.ToString();
    Out.FirstLabel = Rest.Sub(0, FirstDot).ToString();
    Out.RegionCode = Code.ToString();
    return true;
}

void LogContextLine(ELogLevel Level, const char16_t* Pattern, const char16_t* Scope, const FConferenceContext& Context)
{
    FLogger::LogAtLevel(ELogCategory::Core, Level, Pattern, Scope, Context.SessionId, Context.ConferenceId);
}
} // namespace

FWideString GetMediaDomain()
{
    FWideString Domain;
    if (GConfig != nullptr && GConfig->GetString(u"LibRtc", u"MediaDomain", Domain, GDefaultConfigFile) &&
        !Domain.IsEmpty())
        return Domain;
    return FWideString(DefaultMediaDomain);
}

TOptionalValue<FMediaServerUrl> RecognizeMediaServerUrl(const FWideString& Url, const FWideString& MediaDomain)
{
    const FTextRange Text = RangeOf(Url);
    const FTextRange Domain = RangeOf(MediaDomain);
    const int32 SchemeEnd = Text.Find(RangeOf(u"://"));
    if (SchemeEnd <= 0 || Domain.Length == 0)
        return {};
    FMediaServerUrl Result;
    Result.Scheme = Text.Sub(0, SchemeEnd).ToString();
    const FTextRange Rest = Text.From(SchemeEnd + 3);

    const int32 DomainAt = Rest.Find(Domain);
    if (DomainAt < 0)
        return {};
    const int32 Question = Rest.FindUnit(u'?');
    if (Question >= 0 && Question < DomainAt)
        return {};
    const int32 AfterDomain = DomainAt + Domain.Length;
    if (AfterDomain < Rest.Length)
    {
        const char16_t Next = Rest.At(AfterDomain);
        if (Next != u'/' && Next != u':' && Next != u'?')
            return {};
    }
    if (DomainAt == 0 || Rest.At(DomainAt - 1) != u'.')
        return {};
    Result.Domain = Rest.Sub(DomainAt, Domain.Length).ToString();
    const FTextRange Prefix = Rest.Sub(0, DomainAt - 1);

    const FTextRange Tail = Rest.From(AfterDomain);
    int32 PathEnd = 0;
    while (PathEnd < Tail.Length && Tail.At(PathEnd) != u':' && Tail.At(PathEnd) != u'?')
        ++PathEnd;
    const FTextRange PathText = Tail.Sub(0, PathEnd);
    FTextRange PortQuery = Tail.From(PathEnd);

    FServerInstanceHost Instance;
    FSignalingServiceHost Signaling;
    if (RecognizeInstanceHost(Prefix, Instance))
        Result.Host = std::move(Instance);
    else if (RecognizeSignalingHost(Prefix, Signaling))
        Result.Host = std::move(Signaling);
    else
        return {};

    if (PathText.Length > 0)
    {
        if (PathText.At(0) != u'/' || PathText.At(PathText.Length - 1) == u'/' || PathText.Find(RangeOf(u"//")) >= 0)
            return {};
        Result.Path = PathText.ToString();
    }
    if (PortQuery.At(0) == u':')
    {
        int32 Digits = 0;
        while (PortQuery.At(1 + Digits) >= u'0' && PortQuery.At(1 + Digits) <= u'9')
            ++Digits;
        if (Digits == 0)
            return {};
        Result.Port = PortQuery.Sub(1, Digits).ToString();
        PortQuery = PortQuery.From(1 + Digits);
    }
    if (PortQuery.Length > 0)
    {
        const int32 QueryAt = PortQuery.FindUnit(u'?');
        if (QueryAt < 0 || QueryAt == PortQuery.Length - 1)
            return {};
        Result.Query = PortQuery.From(QueryAt + 1).ToString();
    }
    return Result;
}

TSharedPointer<FConference> FConferencePool::MakeConference(const FConferenceContext& Context,
                                                            const FWideString& LocalUserId, int32 OnlinePlatformType,
                                                            const FConferenceOptions& Options,
                                                            const FAudioSettings& AudioSettings,
                                                            const FConferenceCallbacks& Callbacks,
                                                            TSharedPointer<FMessageIdSource> MessageIdSource)
{
    TSharedPointer<FConference> Conference = MakeShared<FConference>(
        Context, LocalUserId, OnlinePlatformType, Options, AudioSettings, Callbacks, std::move(MessageIdSource));
    if (!Conference)
        return nullptr;
    const FWideString Url = Conference->Options.MediaServerUrl;
    if (TOptionalValue<FMediaServerUrl> Recognized = RecognizeMediaServerUrl(Url, GetMediaDomain()))
    {
        if (const FSignalingServiceHost* Signaling = std::get_if<FSignalingServiceHost>(&Recognized->Host))
        {
            Conference->SignalingInfo.Region = ExpandRegionCode(Signaling->RegionCode);
            Conference->SignalingInfo.bDirectServerHost = false;
        }
        else
        {
            Conference->SignalingInfo.Region = std::get<FServerInstanceHost>(Recognized->Host).Region;
        }
    }
    return Conference;
}

bool FConferencePool::HasConference(const FConferenceContext& Context) const
{
    std::shared_lock Guard(Lock);
    return Conferences.Find(Context) != nullptr;
}

TSharedPointer<FConference> FConferencePool::GetConference(const FConferenceContext& Context) const
{
    std::shared_lock Guard(Lock);
    if (const TSharedPointer<FConference>* Found = Conferences.Find(Context))
        return *Found;
    LogContextLine(ELogLevel::Error, u"{0}. The conference with ID: ({1} {2}) does not exist",
                   u"LibRtc::FConferencePool::GetConference", Context);
    return nullptr;
}

TSharedPointer<FConference> FConferencePool::CreateConference(const FConferenceContext& Context,
                                                              const FWideString& LocalUserId, int32 OnlinePlatformType,
                                                              const FConferenceOptions& Options,
                                                              const FAudioSettings& AudioSettings,
                                                              const FConferenceCallbacks& Callbacks,
                                                              TSharedPointer<FMessageIdSource> MessageIdSource)
{
    if (HasConference(Context))
        return nullptr;
    TSharedPointer<FConference> Conference = MakeConference(Context, LocalUserId, OnlinePlatformType, Options,
                                                            AudioSettings, Callbacks, std::move(MessageIdSource));
    if (!Conference)
        return nullptr;
    {
        std::unique_lock Guard(Lock);
        if (Conferences.Find(Context) == nullptr)
        {
            Conferences.Add(Context, Conference);
            return Conference;
        }
    }
    // A concurrent creation won; this conference goes outside the lock.
    return nullptr;
}

TSharedPointer<FConference> FConferencePool::AddConference(const FConferenceContext& Context,
                                                           const FWideString& LocalUserId, int32 OnlinePlatformType,
                                                           const FConferenceOptions& Options,
                                                           const FAudioSettings& AudioSettings,
                                                           const FConferenceCallbacks& Callbacks,
                                                           TSharedPointer<FMessageIdSource> MessageIdSource)
{
    TSharedPointer<FConference> Conference = MakeConference(Context, LocalUserId, OnlinePlatformType, Options,
                                                            AudioSettings, Callbacks, std::move(MessageIdSource));
    if (!Conference)
        return nullptr;
    TSharedPointer<FConference> Replaced;
    {
        std::unique_lock Guard(Lock);
        if (TSharedPointer<FConference>* Found = Conferences.Find(Context))
        {
            Replaced = std::move(*Found);
            *Found = Conference;
        }
        else
        {
            Conferences.Add(Context, Conference);
        }
    }
    return Conference;
}

bool FConferencePool::DeleteConference(const TSharedPointer<FConference>& Conference)
{
    if (!Conference)
        return false;
    const FConferenceContext Context = Conference->Context;
    TSharedPointer<FConference> Removed;
    {
        std::unique_lock Guard(Lock);
        TSharedPointer<FConference>* Found = Conferences.Find(Context);
        if (Found == nullptr)
        {
            LogContextLine(ELogLevel::VeryVerbose, u"{0}. The conference with ID: ({1} {2}) already deleted",
                           u"LibRtc::FConferencePool::DeleteConference", Context);
            return false;
        }
        if (Found->Get() != Conference.Get())
        {
            LogContextLine(ELogLevel::VeryVerbose, u"{0}. Reject deleting the conference with ID: ({1} {2})",
                           u"LibRtc::FConferencePool::DeleteConference", Context);
            return false;
        }
        Removed = std::move(*Found);
        Conferences.Remove(Context);
    }
    return true;
}

TInlineArray<TSharedPointer<FConference>, 4> FConferencePool::GetConferences() const
{
    TInlineArray<TSharedPointer<FConference>, 4> Result;
    std::shared_lock Guard(Lock);
    if (Conferences.Num() > 4)
        Result.Reserve(Conferences.Num());
    for (const auto& Pair : Conferences)
        Result.Add(Pair.Value);
    return Result;
}

FConferenceManager::FConferenceManager(TSharedPointer<FConferencePool> InPool,
                                       TSharedPointer<IConferenceService> InConferenceService,
                                       TSharedPointer<IStatisticsService> InStatisticsService)
    : Pool(std::move(InPool)), ConferenceService(std::move(InConferenceService)),
      StatisticsService(std::move(InStatisticsService))
{
}

int32 FConferenceManager::GetConferenceState(const FConferenceContext& Context, FConferenceStateCompletion Completion)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return static_cast<int32>(EResultCode::UnknownConference);
    return ConferenceService->GetConferenceState(Conference, std::move(Completion));
}

int32 FConferenceManager::GetParticipantState(const FConferenceContext& Context, const FWideString& ParticipantId,
                                              FParticipantStateCompletion Completion)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return static_cast<int32>(EResultCode::UnknownConference);
    return ConferenceService->GetParticipantState(Conference, ParticipantId, std::move(Completion));
}

int32 FConferenceManager::GetConferenceStats(const FConferenceContext& Context, FConferenceStatsCompletion Completion)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
        return static_cast<int32>(EResultCode::UnknownConference);
    return StatisticsService->GetConferenceStats(
        Conference, [Context, Completion = std::move(Completion)](const TSharedPointer<FConferenceStats>& Stats)
        { Completion(Context, Stats); });
}

namespace
{
// Calls the completion exactly once: with the task's result, or with UnknownConference when the task is dropped
// unrun (its conference went first).
class FBlockStateCompletionOnce
{
public:
    explicit FBlockStateCompletionOnce(FBlockStateCompletion InCompletion) : Completion(std::move(InCompletion)) {}
    ~FBlockStateCompletionOnce() { Complete(EResultCode::UnknownConference); }
    FBlockStateCompletionOnce(const FBlockStateCompletionOnce&) = delete;
    FBlockStateCompletionOnce& operator=(const FBlockStateCompletionOnce&) = delete;

    void Complete(EResultCode Result)
    {
        FBlockStateCompletion Taken = std::move(Completion);
        Completion.Reset();
        if (Taken.IsBound())
            Taken(Result);
    }

private:
    FBlockStateCompletion Completion;
};
} // namespace

void FConferenceManager::ChangeParticipantBlockState(FBlockStateCompletion Completion,
                                                     const FConferenceContext& Context,
                                                     const FWideString& ParticipantId, bool bBlocked)
{
    const TSharedPointer<FConference> Conference = Pool->GetConference(Context);
    if (!Conference)
    {
        if (Completion.IsBound())
            Completion(EResultCode::UnknownConference);
        return;
    }
    TSharedPointer<FBlockStateCompletionOnce> Once = MakeShared<FBlockStateCompletionOnce>(std::move(Completion));
    Conference->EnqueueTask(
        u"ChangeParticipantBlockState",
        [Service = ConferenceService, Once, ParticipantId, bBlocked](const TSharedPointer<FConference>& Target) mutable
        {
            const FRtcScope Scope("LibRtc::FConferenceManager::ChangeParticipantBlockState");
            const int32 Result = Service->ChangeParticipantBlockState(Target, std::move(ParticipantId), bBlocked);
            Once->Complete(static_cast<EResultCode>(Result));
            return 2;
        });
}
} // namespace LibRtc
