/// \file A conference connection's statistics request: posted to the signalling thread, answered by the layer.
#include "LibRtc/Transport/RtcpConnectionStats.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LibRtc/WebRtc/PeerConnectionStats.h"

namespace LibRtc
{
// Fetches a connection's statistics in three hops: GetStats posts a task, GetStatsOnAsync receives
// it on the signalling thread, and GetSyncStats asks the layer. The completion is moved along each
// hop, and a missing connection or peer is answered with an empty report.
void FRtcpConnection::GetStats(FRtcpStatsCompletion Completion)
{
    FRtcScope Scope("LibRtc::FRtcpConnection:GetStats");
    if (!PostStatsRequest)
    {
        // Not registered yet: no peer connection to ask.
        Completion(TSharedPointer<IRtcpStatsReport>());
        return;
    }
    PostStatsRequest([Completion = std::move(Completion)](const TSharedPointer<FRtcpConnection>& Connection) mutable
                     { GetStatsOnAsync(Connection, std::move(Completion)); });
}

void FRtcpConnection::GetStatsOnAsync(const TSharedPointer<FRtcpConnection>& Connection,
                                      FRtcpStatsCompletion Completion)
{
    FRtcScope Scope("LibRtc::FRtcpConnection:GetStatsOnAsync");
    if (Connection)
        Connection->GetSyncStats(std::move(Completion));
    else
        Completion(TSharedPointer<IRtcpStatsReport>());
}

void FRtcpConnection::GetSyncStats(FRtcpStatsCompletion Completion)
{
    FRtcScope Scope("LibRtc::FRtcpConnection:GetSyncStats");
    // Checked again here because the task runs later than the check in GetStats, which looked only
    // at the poster.
    if (!PeerConnection)
    {
        Completion(TSharedPointer<IRtcpStatsReport>());
        return;
    }
    LibRtc::GetPeerConnectionStats(*PeerConnection, LibRtc::MakeRtcShared<FRtcpStatsCallback>(std::move(Completion)));
}

FRtcpConnection::FPostStatsRequest MakeRtcpPostStatsRequest(TWeakPointer<FRtcpClient> Client,
                                                            TWeakPointer<FRtcpConnection> Connection)
{
    // Both pointers are weak because the connection stores this function, and a strong one to it
    // would keep it alive forever.
    return [Client = std::move(Client), Connection = std::move(Connection)](FRtcpConnection::FStatsTask Task)
    {
        const TSharedPointer<FRtcpClient> Pinned = Client.Pin();
        if (!Pinned)
            return;
        // The connection is pinned when the task runs, not when it is posted. One destroyed in
        // between arrives as null, and GetStatsOnAsync still completes with an empty report.
        Pinned->InvokeOnThread(EThreadContext::Signaling,
                               [Connection, Task = std::move(Task)]() mutable { Task(Connection.Pin()); });
    };
}
} // namespace LibRtc
