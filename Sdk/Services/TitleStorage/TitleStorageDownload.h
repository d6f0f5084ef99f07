/// \file The download task of a title storage read: the file's signed read link streamed into its scratch file,
/// then moved over the cached copy.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Services/TitleStorage/TitleStorageTransfer.h"

namespace Vell::Tarnwick
{
// The completion gets TAV_Success once the scratch file replaced the cached copy, TAV_CacheDirectoryInvalid when
// the move failed, TAV_OperationWillRetry (and later the final result) when the HTTP layer retries, else the
// download's code; every code but a retry's deletes the scratch file. Game thread.
using FTitleStorageDownloadCompletion = TCallable<void(TAV_EResult)>;
TSharedPointer<FSdkTask> MakeTitleStorageDownloadTask(TSharedPointer<FTitleStorageFileTransferRequest> Request,
                                                      FTitleStorageDownloadCompletion&& Completion);
} // namespace Vell::Tarnwick
