/// \file The Steam provider stand-in.
#include "Sdk/Services/IntegratedPlatform/IntegratedSteamStandIn.h"

namespace Vell::Tarnwick
{
TAV_EResult FIntegratedSteamLoginStatusHandler::SetUserLoginStatus(const FIntegratedPlatformAccountId& User,
                                                                   int32 LoginStatus)
{
    Calls.Add(FCall{false, User, LoginStatus});
    return TAV_Success;
}

TAV_EResult FIntegratedSteamLoginStatusHandler::FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& User,
                                                                           int32 ExpectedLoginStatus)
{
    Calls.Add(FCall{true, User, ExpectedLoginStatus});
    return TAV_Success;
}

void FIntegratedSteamFriends::QueryFriend(FVellAccountId, const FIntegratedPlatformAccountId& Target,
                                          TCallable<void(const FResult&)>&& Completion)
{
    ++QueryCount;
    const uint64* Number = Target.Value.GetIf<1>();
    const FIntegratedSteamFriendRecord* Found = Number ? Records.Find(*Number) : nullptr;
    Completion(Found ? FResult(*Found) : FResult(TAV_EResult(TAV_NotFound)));
}

FIntegratedSteam::FIntegratedSteam()
    : Handler(MakeShared<FIntegratedSteamLoginStatusHandler>()), Friends(MakeShared<FIntegratedSteamFriends>())
{
}

FInternedName FIntegratedSteam::GetPlatformType() const
{
    static FLazyName Steam(u"STEAM");
    return Steam.Resolve();
}

TAV_EResult FIntegratedSteam::InitWithOptions(const FIntegratedPlatformOptionsEntry& Entry)
{
    ManagementFlags = Entry.ManagementFlags;
    return TAV_Success;
}

TSharedPointer<FIntegratedPlatformLoginStatusHandler> FIntegratedSteam::GetLoginStatusHandler() const
{
    return TSharedPointer<FIntegratedPlatformLoginStatusHandler>(Handler);
}
} // namespace Vell::Tarnwick
