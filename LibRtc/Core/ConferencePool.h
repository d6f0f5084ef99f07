/// \file The pool that owns every live conference by context and creates them, the recognition of a conference's
/// media-server URL, and the conference manager's conference-level operations.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/TransportTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <shared_mutex>
#include <variant>

namespace LibRtc
{
struct FSignalingServiceHost
{
    FWideString ServiceName;
    FWideString FirstLabel;
    FWideString RegionCode;
    TOptionalValue<FWideString> Remainder;
};

struct FServerInstanceHost
{
    FWideString InstanceId;
    FWideString Region;
    TOptionalValue<FWideString> LastLabel;
};

struct FMediaServerUrl
{
    FWideString Scheme;
    std::variant<FSignalingServiceHost, FServerInstanceHost> Host;
    FWideString Domain;
    TOptionalValue<FWideString> Path;
    TOptionalValue<FWideString> Port;
    TOptionalValue<FWideString> Query;
};

// The media service's domain: the setting [LibRtc] MediaDomain, or the built-in default.
FWideString GetMediaDomain();
// Letters compare without regard to ASCII case; never reads outside the text.
TOptionalValue<FMediaServerUrl> RecognizeMediaServerUrl(const FWideString& Url, const FWideString& MediaDomain);

// Owns one reference per live conference. Any thread: shared lock for lookups, exclusive for changes.
class FConferencePool
{
public:
    FConferencePool() = default;
    virtual ~FConferencePool() = default;
    FConferencePool(const FConferencePool&) = delete;
    FConferencePool& operator=(const FConferencePool&) = delete;

    virtual bool HasConference(const FConferenceContext& Context) const;
    // Null, with an Error line, for an unknown context.
    virtual TSharedPointer<FConference> GetConference(const FConferenceContext& Context) const;
    // Null when the context is taken (also when a concurrent creation won).
    virtual TSharedPointer<FConference>
    CreateConference(const FConferenceContext& Context, const FWideString& LocalUserId, int32 OnlinePlatformType,
                     const FConferenceOptions& Options, const FAudioSettings& AudioSettings,
                     const FConferenceCallbacks& Callbacks, TSharedPointer<FMessageIdSource> MessageIdSource);
    // Replaces a conference stored under the same context.
    virtual TSharedPointer<FConference> AddConference(const FConferenceContext& Context, const FWideString& LocalUserId,
                                                      int32 OnlinePlatformType, const FConferenceOptions& Options,
                                                      const FAudioSettings& AudioSettings,
                                                      const FConferenceCallbacks& Callbacks,
                                                      TSharedPointer<FMessageIdSource> MessageIdSource);
    // True when this very conference was stored under its context and has been removed.
    virtual bool DeleteConference(const TSharedPointer<FConference>& Conference);
    virtual TInlineArray<TSharedPointer<FConference>, 4> GetConferences() const;

    // The factory: the conference with its weak self-reference and the media server recognised from its URL.
    static TSharedPointer<FConference> MakeConference(const FConferenceContext& Context, const FWideString& LocalUserId,
                                                      int32 OnlinePlatformType, const FConferenceOptions& Options,
                                                      const FAudioSettings& AudioSettings,
                                                      const FConferenceCallbacks& Callbacks,
                                                      TSharedPointer<FMessageIdSource> MessageIdSource);

private:
    THashMap<FConferenceContext, TSharedPointer<FConference>, FConferenceContextTraits> Conferences;
    mutable std::shared_mutex Lock;
};

using FBlockStateCompletion = TCallable<void(EResultCode)>;

// The conference-level operations of the RTC layers; game thread.
class FConferenceManager
{
public:
    FConferenceManager(TSharedPointer<FConferencePool> InPool, TSharedPointer<IConferenceService> InConferenceService,
                       TSharedPointer<IStatisticsService> InStatisticsService);
    virtual ~FConferenceManager() = default;

    // UnknownConference drops the completion; otherwise the service's result.
    virtual int32 GetConferenceState(const FConferenceContext& Context, FConferenceStateCompletion Completion);
    virtual int32 GetParticipantState(const FConferenceContext& Context, const FWideString& ParticipantId,
                                      FParticipantStateCompletion Completion);
    virtual int32 GetConferenceStats(const FConferenceContext& Context, FConferenceStatsCompletion Completion);
    // The completion is called once: at once with UnknownConference, or when the queued task runs (with
    // UnknownConference when the conference goes before that).
    virtual void ChangeParticipantBlockState(FBlockStateCompletion Completion, const FConferenceContext& Context,
                                             const FWideString& ParticipantId, bool bBlocked);

private:
    TSharedPointer<FConferencePool> Pool;
    TSharedPointer<IConferenceService> ConferenceService;
    TSharedPointer<IStatisticsService> StatisticsService;
};
} // namespace LibRtc
