/// \file The factory of the active-sanctions query task: the task is the Sanctions interface's, made here the way
/// the Sessions tasks are made, with or without the local user the task manager files it under.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The task carrying the local user whose list the task manager files it in.
template <typename TaskType> using TUserActiveSanctionsTask = TKeyedTask<TaskType, FProductUserId>;

// TaskType is a TWebOperationTask constructed from (owner, user handle, completion); its result is
// TAV_UnexpectedError until an answer comes. The completion is made from a copy of the client's closure. MadeType is
// TaskType, or TUserActiveSanctionsTask<TaskType> with the local user first in KeyArguments.
template <typename TaskType, typename MadeType = TaskType, typename ClosureType, typename... KeyArguments>
TSharedPointer<MadeType> MakeActiveSanctionsTaskAs(const TSharedPointer<FVaveRazidPlatform>& Owner, uint64 UserHandle,
                                                   const ClosureType& Closure, KeyArguments... Key)
{
    return MakeShared<MadeType>(Key..., TWeakPointer<FVaveRazidPlatform>(Owner), UserHandle,
                                typename TaskType::FCompletion(ClosureType(Closure)));
}

template <typename TaskType, typename ClosureType>
TSharedPointer<TaskType> MakeActiveSanctionsTask(const TSharedPointer<FVaveRazidPlatform>& Owner, uint64 UserHandle,
                                                 const ClosureType& Closure)
{
    return MakeActiveSanctionsTaskAs<TaskType>(Owner, UserHandle, Closure);
}

template <typename TaskType, typename ClosureType>
TSharedPointer<TUserActiveSanctionsTask<TaskType>>
MakeActiveSanctionsTaskForUser(const TSharedPointer<FVaveRazidPlatform>& Owner, FProductUserId LocalUser,
                               uint64 UserHandle, const ClosureType& Closure)
{
    return MakeActiveSanctionsTaskAs<TaskType, TUserActiveSanctionsTask<TaskType>>(Owner, UserHandle, Closure,
                                                                                   LocalUser);
}
} // namespace Vell::Tarnwick
