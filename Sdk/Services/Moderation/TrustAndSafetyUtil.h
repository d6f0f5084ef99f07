/// \file FTrustAndSafetyUtil: the checks made before two players interact: a local user's privilege, a permission
/// towards a remote user, whether the local user blocks a remote user (the SDK's block list, then the integrated
/// platform's), and whether voice from a remote user must be blocked.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// One process-wide instance, made by CreateInstance when there is none and deleted by the platform's Shutdown; it
// keeps no state, and every continuation owns copies of its arguments and a weak reference to the platform, so an
// answer outlives a deleted instance. Game thread only. A privilege or permission helper answers inside the call
// when it needs no integrated platform (an invalid user, none registered); every other answer comes later on the
// game thread, and none comes once the platform is gone.
class FTrustAndSafetyUtil
{
public:
    TAV_SDK_HEAP_OBJECT;

    using FBlockStatusCompletion = TCallable<void(bool bBlocked)>;
    using FResultCompletion = TCallable<void(TAV_EResult Result)>;

    virtual ~FTrustAndSafetyUtil() = default;

    // Every caller calls it before each use.
    static FTrustAndSafetyUtil& CreateInstance();
    // The platform's Shutdown; the next CreateInstance makes a new instance.
    static void DeleteInstance();
    static bool HasInstance();

    // Whether LocalUser blocks RemoteUser: on the SDK's block list, or on the block list of RemoteUser's integrated
    // platform (PlatformType: its online platform type when known). A remote user who cannot be mapped onto that
    // platform is not blocked when it has no account there, blocked for any other failure.
    virtual void QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                            FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                            const TOptionalValue<int32>& PlatformType,
                                            FBlockStatusCompletion&& Completion);
    // Blocked when the integrated platform refuses LocalUser voice with RemoteUser (one Verbose line), else the
    // block query above.
    virtual void QueryRemoteUserVoiceBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                 FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                 const TOptionalValue<int32>& PlatformType,
                                                 FBlockStatusCompletion&& Completion);
    // TAV_InvalidUser for an id that is not a registered product user; TAV_Success without an integrated platform
    // or its permissions service; else the platform's answer, TAV_NotImplemented counting as TAV_Success.
    virtual void QueryLocalPrivilegeHelper(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId LocalUser,
                                           EIntegratedPrivilege Privilege, FResultCompletion&& Completion);
    // TAV_Success without an integrated platform or its permissions service; else the platform's answer,
    // TAV_NotImplemented counting as TAV_Success.
    virtual void QueryRemoteUserPermissionHelper(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                 FVellAccountId LocalUser, EIntegratedPermission Permission,
                                                 const FAccountIdVariant& RemoteUser,
                                                 const TOptionalValue<int32>& PlatformType,
                                                 FResultCompletion&& Completion);
};
} // namespace Vell::Tarnwick
