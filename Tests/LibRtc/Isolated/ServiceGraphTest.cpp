/// \file The service graph built from the platform's getter, in a process of its own: the creation order, one object
/// per service, the channel manager's two faces, the video-frame stub, and the teardown that releases everything but
/// what a caller still holds.
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Core/AudioChannelManager.h"
#include "LibRtc/Core/ChannelManagers.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpClient.h"

#include <gtest/gtest.h>

#include <vector>

namespace LibRtc
{
namespace
{
using ESlot = EServiceSlot;

std::vector<ESlot> Built()
{
    EServiceSlot Order[int32(EServiceSlot::Count)];
    const int32 Num = GetBuiltServicesForTesting(Order);
    return std::vector<ESlot>(Order, Order + Num);
}

TEST(ServiceGraph, ThePlatformBuildsTheGraphInOrderAndTheTeardownReleasesAllButWhatACallerHolds)
{
    TWeakPointer<FPlatform> Platform = GetPlatform();
    ASSERT_TRUE(Platform.Pin());
    // Dependencies first, each argument obtained last first; no video-frame service.
    const std::vector<ESlot> Expected{ESlot::TickService,
                                      ESlot::RtcpClient,
                                      ESlot::AudioLinkRegistry,
                                      ESlot::WebSocketFactory,
                                      ESlot::MediaServiceClient,
                                      ESlot::ClientEventSink,
                                      ESlot::ChannelService,
                                      ESlot::ConferenceService,
                                      ESlot::ConferencePool,
                                      ESlot::ConnectionEventSink,
                                      ESlot::VideoLinkRegistry,
                                      ESlot::DataLinkRegistry,
                                      ESlot::ConnectionService,
                                      ESlot::MigrationManager,
                                      ESlot::ConnectionManager,
                                      ESlot::StatisticsService,
                                      ESlot::ConferenceManager,
                                      ESlot::LogService,
                                      ESlot::AudioChannelManager,
                                      ESlot::AudioChannelPublisher,
                                      ESlot::DataChannelManager,
                                      ESlot::DataChannelPublisher,
                                      ESlot::VideoChannelManager,
                                      ESlot::VideoChannelPublisher,
                                      ESlot::ConferenceTaskService,
                                      ESlot::NotificationBridge,
                                      ESlot::Platform};
    EXPECT_EQ(Built(), Expected);

    // One object per service; each reference counts once.
    TSharedPointer<FConferencePool> Pool = GetConferencePool();
    const int32 Count = Pool.GetSharedCount();
    {
        const TSharedPointer<FConferencePool> Again = GetConferencePool();
        EXPECT_EQ(Again.Get(), Pool.Get());
        EXPECT_EQ(Pool.GetSharedCount(), Count + 1);
    }
    EXPECT_EQ(Pool.GetSharedCount(), Count);
    EXPECT_EQ(GetPlatform().Get(), Platform.Pin().Get());
    EXPECT_EQ(GetPlatform()->GetRtcpClient().Get(), GetRtcpClient().Get());

    // The two faces are one object with one count: either reference alone keeps it usable.
    TSharedPointer<IOwnChannelManager<AudioContentType>> Own = GetChannelManager<AudioContentType>();
    TSharedPointer<IParticipantChannelManager<AudioContentType>> Participant =
        GetParticipantChannelManager<AudioContentType>();
    ASSERT_TRUE(Own && Participant);
    EXPECT_EQ(Own.GetController(), Participant.GetController());
    EXPECT_EQ(dynamic_cast<void*>(Own.Get()), dynamic_cast<void*>(Participant.Get()));
    const int32 Faces = Own.GetSharedCount();
    Own.Reset();
    EXPECT_EQ(Participant.GetSharedCount(), Faces - 1);
    std::vector<EResultCode> Results;
    Participant->SubscribeToParticipantChannel([&](EResultCode Result) { Results.push_back(Result); }, {1, 1},
                                               FWideString(u"nobody"));
    EXPECT_EQ(Results, std::vector<EResultCode>{EResultCode::UnknownConference});
    Participant.Reset();

    // The video-frame stub is built on first use and supports nothing.
    const TSharedPointer<FVideoFrameService> Video = GetVideoFrameService();
    ASSERT_TRUE(Video);
    EXPECT_EQ(Built().back(), ESlot::VideoFrameService);
    int32 Format = 0;
    EXPECT_EQ(Video->CreateOutgoingVideoFrameFormat(&Format, &Format), 1000);
    EXPECT_EQ(Video->SetAdaptVideoFrameCallback(nullptr, nullptr), 1000);
    EXPECT_EQ(Video->SetVideoAllocationCallback(&Format, &Format), 1000);

    const TWeakPointer<FRtcpClient> Rtcp = GetRtcpClient();
    const TWeakPointer<FTickService> Ticks = GetTickService();
    const TWeakPointer<FMediaServiceClient> Media = GetMediaServiceClient();
    const TWeakPointer<FAudioChannelManager> Audio = GetAudioChannelManager();
    const TWeakPointer<FLogService> Log = GetLogService();
    const TWeakPointer<FVideoFrameService> VideoWeak = Video;
    ASSERT_TRUE(Rtcp.Pin() && Ticks.Pin() && Media.Pin() && Audio.Pin() && Log.Pin());

    // The held pool outlives the teardown; everything else goes (the log service with the logger that writes to
    // it), and no getter hands anything out again.
    EXPECT_TRUE(TearDownProcessObjects().bServices);
    EXPECT_TRUE(AreServicesDestroyed());
    EXPECT_FALSE(Platform.Pin());
    EXPECT_FALSE(Rtcp.Pin());
    EXPECT_FALSE(Ticks.Pin());
    EXPECT_FALSE(Media.Pin());
    EXPECT_FALSE(Audio.Pin());
    EXPECT_FALSE(Log.Pin());
    EXPECT_TRUE(VideoWeak.Pin());
    EXPECT_FALSE(GetConferencePool());
    EXPECT_FALSE(GetPlatform());
    EXPECT_FALSE(GetVideoFrameService());
    EXPECT_EQ(Pool.GetSharedCount(), 1);
    EXPECT_EQ(Pool->GetConferences().Num(), 0);
    // A second teardown finds nothing.
    EXPECT_FALSE(TearDownProcessObjects().bServices);
    EXPECT_EQ(Built().size(), Expected.size() + 1);
}
} // namespace
} // namespace LibRtc
