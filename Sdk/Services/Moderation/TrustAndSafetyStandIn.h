/// \file The process-wide trust-and-safety utility, standing in until moderation lands: only the block query that the
/// push components' inbound queue asks.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FTrustAndSafetyUtil
{
public:
    using FBlockStatusCompletion = TCallable<void(bool)>;
    // Tests script the answers: the script gets every query and answers it (or never) through its completion.
    using FBlockStatusScript =
        TCallable<void(FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser, FBlockStatusCompletion&& Done)>;

    virtual ~FTrustAndSafetyUtil() = default;

    // Made on first use and kept for the life of the process.
    static FTrustAndSafetyUtil& CreateInstance();

    // Whether RemoteUser is blocked for LocalUser. The completion runs once, later, on the game thread (from the
    // platform's callback queue). Until the block lists land nobody is blocked.
    virtual void QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                            FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                            FBlockStatusCompletion&& Completion);

    // Whether RemoteUser may reach LocalUser on LocalUser's integrated platform (of type PlatformType when known):
    // Completion(true) when blocked. Until the platform block lists land this is the block query above.
    virtual void QueryRemoteUserPermissionHelper(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                 FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                 const TOptionalValue<int32>& PlatformType,
                                                 FBlockStatusCompletion&& Completion);

    // Whether the local user may use a feature (Kind 1: lobbies). An invalid id answers TAV_InvalidUser, every
    // other TAV_Success; once, on a later tick, until the permission service lands.
    virtual void QueryLocalUserPermission(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                                          int32 Kind, TCallable<void(TAV_EResult)>&& Completion);

    // Empty: back to the built-in answer.
    static void SetBlockStatusScriptForTesting(FBlockStatusScript&& Script);
};
} // namespace Vell::Tarnwick
