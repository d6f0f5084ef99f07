/// \file The UserInfo component's side of the Auth login until that component exists: the request of a
/// logged-in user's own account information (FQueryLocalUserInfoTask::Execute), and the lookup of a target's record.
#pragma once

#include "Sdk/Services/Auth/AuthTasks.h"

#include "Core/Containers/Callable.h"
#include "Sdk/Platform/AccountIds.h"

namespace Vell::Tarnwick
{
// The user-information record; the UserInfo component defines it.
struct FUserInfoRecord;

// The UserInfo component's internal lookup, until that component exists: it holds no records and asks no backend,
// so every lookup answers TAV_NotFound with no record, at once.
class FUserInfoClientStandIn
{
public:
    using FUserInfoCallback = TCallable<void(TAV_EResult, const FUserInfoRecord*)>;

    void GetOrQueryUserInfo(FVellAccountId LocalUserId, FVellAccountId TargetUserId, FUserInfoCallback&& Callback);
};
} // namespace Vell::Tarnwick
