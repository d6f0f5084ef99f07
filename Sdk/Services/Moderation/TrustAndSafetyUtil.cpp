/// \file The trust-and-safety checks: the SDK block list through the Friends client, the integrated platform's
/// permissions and block list through its provider, account ids mapped by the account-id resolver.
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Friends/FriendClient.h"

namespace Vell::Tarnwick
{
namespace
{
// Decides whether two players may interact, by asking the SDK block list, the integrated
// platform's permissions service and its block list. A block query maps the remote user to an SDK
// account first and turns to the integrated platform only when that list gives no definite block;
// the voice query puts a permission check in front of both. The instance holds no data, so each
// step carries its arguments and a weak platform reference in its callback. Once the platform is
// gone, the chain stops without an answer.
FTrustAndSafetyUtil* GTrustAndSafetyUtil = nullptr;

// Deletes an instance a platform left behind when the process ends.
struct FTrustAndSafetyExitDeleter
{
    // Runs during static destruction. If the platform has already deleted the instance, the
    // pointer is null and the delete does nothing.
    ~FTrustAndSafetyExitDeleter() { FTrustAndSafetyUtil::DeleteInstance(); }
} GTrustAndSafetyExitDeleter;

// The provider of the first registered integrated platform, or none.
TSharedPointer<IIntegratedPlatform> FirstIntegratedPlatform(const FVaveRazidPlatform& Platform)
{
    // Registration order matters: only the first entry is used for permissions, even when several
    // platforms are registered. The count is tested before element 0 is read.
    const TArray<TSharedPointer<IIntegratedPlatform>>& Registered = Platform.GetIntegratedPlatforms();
    return Registered.Num() > 0 ? Platform.GetIntegratedPlatform(Registered[0]->GetPlatformType())
                                : TSharedPointer<IIntegratedPlatform>();
}

TSharedPointer<IIntegratedPermissions> FirstPermissionsService(const FVaveRazidPlatform& Platform)
{
    const TSharedPointer<IIntegratedPlatform> Provider = FirstIntegratedPlatform(Platform);
    return Provider ? Provider->GetPermissionsService() : TSharedPointer<IIntegratedPermissions>();
}

// The registered platform whose online platform type is PlatformType; unset when none is.
FAccountUtil::FPlatformType PlatformTypeName(const FVaveRazidPlatform& Platform,
                                             const TOptionalValue<int32>& PlatformType)
{
    if (PlatformType.IsSet())
    {
        // Maps the number back to a platform name by converting each registered provider's type
        // and comparing. If two providers share an online type, the first registered one wins.
        for (const TSharedPointer<IIntegratedPlatform>& Provider : Platform.GetIntegratedPlatforms())
        {
            if (int32(Platform.GetOnlinePlatformType(Provider->GetPlatformType())) == PlatformType.GetValue())
                return FAccountUtil::FPlatformType(Provider->GetPlatformType());
        }
    }
    return {};
}

template <typename IdType> FAccountIdVariant WrapValid(IdType Id)
{
    // An invalid id leaves the variant as default-constructed, so the receiver sees no id instead
    // of an invalid one of some type.
    FAccountIdVariant Variant;
    if (Id.IsValid())
        Variant.Value = decltype(Variant.Value)(Id);
    return Variant;
}

// Queues the answer so the completion never runs inside the caller. The completion is moved into
// the queued callable, so a caller must not use it again after posting.
template <typename CompletionType, typename AnswerType>
void Post(FVaveRazidPlatform& Platform, CompletionType&& Completion, AnswerType Answer)
{
    Platform.EnqueueCallback(
        TCallable<void()>([Completion = std::move(Completion), Answer]() mutable { Completion(Answer); }));
}

// The first integrated platform's permissions service; without one the completion hears TAV_Success at once, so a
// caller's next step (a room's join) happens inside the call that asked, and none is given.
TSharedPointer<IIntegratedPermissions> PermissionsOrAllow(FVaveRazidPlatform& Platform,
                                                          FTrustAndSafetyUtil::FResultCompletion& Completion)
{
    // Completion is consumed only when the returned pointer is empty. A caller may therefore move
    // it onward if it got a service, and must do nothing more with it otherwise.
    TSharedPointer<IIntegratedPermissions> Permissions = FirstPermissionsService(Platform);
    if (!Permissions)
    {
        // Moved into a local before the call, so the callable is no longer held in the caller's
        // variable while it runs.
        FTrustAndSafetyUtil::FResultCompletion Allowed = std::move(Completion);
        Allowed(TAV_Success);
    }
    return Permissions;
}

// The platform's answer for the caller, TAV_NotImplemented counting as allowed; nothing once the platform is gone.
FTrustAndSafetyUtil::FResultCompletion RelayPermission(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                       FTrustAndSafetyUtil::FResultCompletion&& Completion)
{
    // Holding the platform weakly keeps a pending permission query from prolonging its life. The
    // pin is only a test that it still exists at the moment the answer arrives.
    return [Weak = TWeakPointer<FVaveRazidPlatform>(Platform),
            Completion = std::move(Completion)](TAV_EResult Result) mutable
    {
        if (Weak.Pin())
            Completion(Result == TAV_NotImplemented ? TAV_Success : Result);
    };
}

// Steps 3 to 5 of the block query: the integrated platform's block list.
void QueryIntegratedBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                                const FAccountIdVariant& RemoteUser, const TOptionalValue<int32>& PlatformType,
                                FTrustAndSafetyUtil::FBlockStatusCompletion&& Completion)
{
    // With no integrated platform there is no second list to consult, so the answer is not
    // blocked. It is posted, which keeps block answers out of the asking call on this path.
    if (Platform->GetIntegratedPlatforms().Num() == 0)
    {
        Post(*Platform, std::move(Completion), false);
        return;
    }
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    FAccountUtil(Platform).ResolveToIntegratedPlatformAccountId(
        RemoteUser, PlatformTypeName(*Platform, PlatformType),
        [Weak, LocalUser, PlatformType,
         Completion = std::move(Completion)](const TResolveResult<FIntegratedPlatformAccountId>& Resolved) mutable
        {
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            // Resolved holds either the account (index 0) or a result code (index 1), so index 0
            // may be read only past this check. For example, TAV_NotFound posts false, while any
            // other code posts true.
            if (!IsResolvedValue(Resolved))
            {
                // No account on that platform is no block there; any other failure cannot rule one out.
                Post(*Pinned, std::move(Completion), Resolved.Get<1>() != TAV_NotFound);
                return;
            }
            const FIntegratedPlatformAccountId& Target = Resolved.Get<0>();
            // The provider is looked up by the resolved account's own platform type, not taken as
            // the first registered one, because PlatformType may have steered the mapping to
            // another platform.
            const TSharedPointer<IIntegratedPlatform> Provider = Pinned->GetIntegratedPlatform(Target.PlatformType);
            const TSharedPointer<IIntegratedFriends> Friends =
                Provider ? Provider->GetFriendsService() : TSharedPointer<IIntegratedFriends>();
            // A missing provider and a provider without a friends service end alike: there is no
            // list to ask, so the answer is not blocked.
            if (!Friends)
            {
                Post(*Pinned, std::move(Completion), false);
                return;
            }
            Friends->QueryPlayerIsBlocked(LocalUser, Target, PlatformType,
                                          [Weak, Completion = std::move(Completion)](TAV_EResult, bool bBlocked) mutable
                                          {
                                              if (Weak.Pin())
                                                  Completion(bBlocked);
                                          });
        });
}
} // namespace

FTrustAndSafetyUtil& FTrustAndSafetyUtil::CreateInstance()
{
    // Creation takes no lock and relies on all callers being on the game thread.
    if (!GTrustAndSafetyUtil)
        GTrustAndSafetyUtil = new FTrustAndSafetyUtil();
    return *GTrustAndSafetyUtil;
}

void FTrustAndSafetyUtil::DeleteInstance()
{
    // The global is cleared before the delete, so HasInstance is already false while the
    // destructor runs and CreateInstance can't hand out an object that is being destroyed.
    FTrustAndSafetyUtil* Instance = GTrustAndSafetyUtil;
    GTrustAndSafetyUtil = nullptr;
    delete Instance;
}

bool FTrustAndSafetyUtil::HasInstance()
{
    return GTrustAndSafetyUtil != nullptr;
}

void FTrustAndSafetyUtil::QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                     FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                     const TOptionalValue<int32>& PlatformType,
                                                     FBlockStatusCompletion&& Completion)
{
    // Without a platform there is neither a resolver nor a queue, so the completion is dropped and
    // the caller hears nothing.
    if (!Platform)
        return;
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    FAccountUtil(Platform).ResolveToVellAccount(
        RemoteUser,
        [Weak, LocalUser, RemoteUser, PlatformType,
         Completion = std::move(Completion)](const TResolveResult<FVellAccountId>& Resolved) mutable
        {
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            // The SDK block list goes with its account's Auth logout, while the account's product user may stay in
            // Connect and hear P2P messages: no list is asked for an account the Friends client holds none for.
            const TSharedPointer<FFriendClient> Friends = Pinned->GetComponent<FFriendClient>();
            if (IsResolvedValue(Resolved) && Friends && Friends->FindUserData(LocalUser))
            {
                // Only a set and true value ends the query here. Unset (no answer from the list)
                // and false both go on to the integrated platform, which may still report a block.
                const TOptionalValue<bool> Blocked = Friends->IsBlockedPrivate(LocalUser, Resolved.Get<0>());
                if (Blocked.IsSet() && Blocked.GetValue())
                {
                    Post(*Pinned, std::move(Completion), true);
                    return;
                }
            }
            // The original RemoteUser is passed on, not the resolved account, because the
            // integrated platform needs its own mapping. This step is also reached when the SDK
            // mapping failed, so that failure alone neither blocks nor clears the user.
            QueryIntegratedBlockStatus(Pinned, LocalUser, RemoteUser, PlatformType, std::move(Completion));
        });
}

void FTrustAndSafetyUtil::QueryRemoteUserVoiceBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                          FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                          const TOptionalValue<int32>& PlatformType,
                                                          FBlockStatusCompletion&& Completion)
{
    // Permission comes first and the block lists second, so a refusal saves both list lookups.
    // Without a permissions service the helper answers TAV_Success inside this call, and the block
    // query then starts before this method returns. A null platform makes the helper return
    // without an answer.
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    QueryRemoteUserPermissionHelper(
        Platform, LocalUser, EIntegratedPermission::CanCommunicateVoiceOnline, RemoteUser, PlatformType,
        [Weak, LocalUser, RemoteUser, PlatformType, Completion = std::move(Completion)](TAV_EResult Result) mutable
        {
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (!Pinned)
                return;
            // Any code but TAV_Success blocks voice, so a failed permission query counts as a
            // refusal. TAV_NotImplemented never arrives here, as the helper has already turned it
            // into TAV_Success.
            if (Result != TAV_Success)
            {
                TAV_LOG(LogTAV, Verbose,
                        u"FTrustAndSafetyUtil::QueryRemoteUserVoiceBlockStatus - QueryRemoteUserPermissionHelper: "
                        u"Fail Result: %s [Blocked]",
                        *ResultCodeToWideString(Result));
                Completion(true);
                return;
            }
            // The instance may have been deleted and made again since the question was asked.
            FTrustAndSafetyUtil::CreateInstance().QueryRemoteUserBlockStatus(Pinned, LocalUser, RemoteUser,
                                                                             PlatformType, std::move(Completion));
        });
}

void FTrustAndSafetyUtil::QueryLocalPrivilegeHelper(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                    FProductUserId LocalUser, EIntegratedPrivilege Privilege,
                                                    FResultCompletion&& Completion)
{
    if (!Platform)
        return;
    // Checked before the permissions service is looked for, so an invalid user is refused even
    // where no integrated platform is registered and a valid one would be allowed at once.
    if (!LocalUser.IsValid())
    {
        FResultCompletion Refused = std::move(Completion);
        Refused(TAV_InvalidUser);
        return;
    }
    // Inside the branch Completion is still intact, because PermissionsOrAllow takes it only when
    // it returns no service. Moving it earlier would leave that function nothing to answer with.
    if (const TSharedPointer<IIntegratedPermissions> Permissions = PermissionsOrAllow(*Platform, Completion))
        Permissions->QueryLocalPrivilege(WrapValid(LocalUser), Privilege,
                                         [Answer = RelayPermission(Platform, std::move(Completion))](
                                             const FAccountIdVariant&, TAV_EResult Result) mutable { Answer(Result); });
}

void FTrustAndSafetyUtil::QueryRemoteUserPermissionHelper(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                          FVellAccountId LocalUser, EIntegratedPermission Permission,
                                                          const FAccountIdVariant& RemoteUser,
                                                          const TOptionalValue<int32>& PlatformType,
                                                          FResultCompletion&& Completion)
{
    if (!Platform)
        return;
    // LocalUser isn't checked here, unlike in the privilege query: an invalid id goes to the
    // service as an empty variant and the service's answer decides. Without a service even an
    // invalid user hears TAV_Success.
    if (const TSharedPointer<IIntegratedPermissions> Permissions = PermissionsOrAllow(*Platform, Completion))
        Permissions->QueryRemoteUserPermission(
            WrapValid(LocalUser), RemoteUser, Permission, PlatformType,
            [Answer = RelayPermission(Platform, std::move(Completion))](
                const FAccountIdVariant&, const FAccountIdVariant&, TAV_EResult Result) mutable { Answer(Result); });
}
} // namespace Vell::Tarnwick
