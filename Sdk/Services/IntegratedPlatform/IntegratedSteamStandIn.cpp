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

FIntegratedSteam::FIntegratedSteam() : Handler(MakeShared<FIntegratedSteamLoginStatusHandler>()) {}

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
