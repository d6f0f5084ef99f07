/// \file The stand-ins' answers and records.
#include "LibRtc/Core/TransportStandIn.h"

// ===== Conference services: migration manager =====

namespace LibRtc
{
void FMigrationManager::MigrateConference(const TSharedPointer<FConference>& Conference, const FWideString& Url,
                                          const FWideString& Room)
{
    Calls.Add(FCall{Conference, Url, Room});
}

TSharedPointer<FVideoFrame> FVideoFrameFactory::CreateVideoFrame(int32 FrameKind, VideoBuffer&& Buffer)
{
    ++FramesMade;
    LastFrameKind = FrameKind;
    VideoBuffer Taken = std::move(Buffer);
    return MakeShared<FVideoFrame>(ConvertVideoBuffer(Taken));
}

} // namespace LibRtc
