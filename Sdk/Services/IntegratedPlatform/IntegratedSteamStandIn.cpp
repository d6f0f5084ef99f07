/// \file The Steam friends and matchmaking stand-ins.
#include "Sdk/Services/IntegratedPlatform/IntegratedSteamStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AccountUtil.h"

namespace Vell::Tarnwick
{
void FIntegratedSteamFriends::QueryFriends(FVellAccountId, TCallable<void(const FFriendsResult&)>&& Completion)
{
    ++QueryCount;
    TArray<FFriendInfo> Friends;
    for (const auto& Pair : Records)
    {
        Friends.Add(FFriendInfo(MakeShared<FIntegratedSteamFriendInfo>(Pair.Value)));
    }
    Answer(std::move(Completion), FFriendsResult(std::move(Friends)));
}

void FIntegratedSteamFriends::QueryFriend(FVellAccountId, const FIntegratedPlatformAccountId& Target,
                                          TCallable<void(const FFriendResult&)>&& Completion)
{
    ++QueryCount;
    const uint64* Number = Target.Value.GetIf<1>();
    const bool* Found = Number ? Records.Find(*Number) : nullptr;
    Answer(std::move(Completion), Found ? FFriendResult(FFriendInfo(MakeShared<FIntegratedSteamFriendInfo>(*Found)))
                                        : FFriendResult(TAV_EResult(TAV_NotFound)));
}

void FIntegratedSteamFriends::QueryPlayerIsBlocked(FVellAccountId, const FIntegratedPlatformAccountId&,
                                                   TOptionalValue<int32>,
                                                   TCallable<void(TAV_EResult, bool)>&& Completion)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion)]() mutable
                                { Completion(TAV_NotImplemented, false); });
    }
}

template <typename ResultType>
void FIntegratedSteamFriends::Answer(TCallable<void(const ResultType&)>&& Completion, ResultType Result) const
{
    // Never inside the call: on a later tick, or not at all once the platform is gone.
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion), Result = std::move(Result)]() mutable
                                { Completion(Result); });
    }
}

void FIntegratedSteamMatchmakingStandIn::SendInvite(FProductUserId, const FIntegratedPlatformAccountId&,
                                                    EIntegratedGameType, TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion)]() mutable { Completion(TAV_NotImplemented); });
    }
}

} // namespace Vell::Tarnwick
