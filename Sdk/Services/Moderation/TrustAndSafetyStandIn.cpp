/// \file The stand-in block query: no one is blocked, answered on a later tick, unless a test scripts the answers.
#include "Sdk/Services/Moderation/TrustAndSafetyStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
// Answers block and permission queries without real block lists, by queueing a fixed answer on the
// platform. One process-wide script, held in a function-local static, can take over the block
// query. The remote permission query ends in the block query and so obeys the script too, while
// the local permission query never looks at it.
FTrustAndSafetyUtil::FBlockStatusScript& Script()
{
    static FTrustAndSafetyUtil::FBlockStatusScript Held;
    return Held;
}
} // namespace

FTrustAndSafetyUtil& FTrustAndSafetyUtil::CreateInstance()
{
    static FTrustAndSafetyUtil Instance;
    return Instance;
}

void FTrustAndSafetyUtil::QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                     FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                     FBlockStatusCompletion&& Completion)
{
    // The script is tried before the platform is looked at, so a scripted query is answered even
    // with a null platform. It takes over the completion and nothing is queued here.
    if (Script().IsBound())
    {
        Script()(LocalUser, RemoteUser, std::move(Completion));
        return;
    }
    // Without a platform there is no queue to post to, and the completion is dropped unanswered.
    if (Platform)
    {
        Platform->EnqueueCallback(TCallable<void()>([Done = std::move(Completion)]() mutable { Done(false); }));
    }
}

void FTrustAndSafetyUtil::QueryRemoteUserPermissionHelper(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                          FVellAccountId LocalUser, const FAccountIdVariant& RemoteUser,
                                                          const TOptionalValue<int32>& PlatformType,
                                                          FBlockStatusCompletion&& Completion)
{
    (void)PlatformType;
    // False means not blocked here as well, so the answer passes through without being inverted.
    QueryRemoteUserBlockStatus(Platform, LocalUser, RemoteUser, std::move(Completion));
}

void FTrustAndSafetyUtil::QueryLocalUserPermission(const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                   FProductUserId LocalUser, int32 Kind,
                                                   TCallable<void(TAV_EResult)>&& Completion)
{
    (void)Kind;
    if (Platform)
    {
        // Validity is judged now and the code captured, so the queued answer doesn't depend on the
        // id later on.
        const TAV_EResult Result = LocalUser.IsValid() ? TAV_Success : TAV_InvalidUser;
        Platform->EnqueueCallback(
            TCallable<void()>([Done = std::move(Completion), Result]() mutable { Done(Result); }));
    }
}

void FTrustAndSafetyUtil::SetBlockStatusScriptForTesting(FBlockStatusScript&& NewScript)
{
    Script() = std::move(NewScript);
}
} // namespace Vell::Tarnwick
