/// \file The title storage download task.
#include "Sdk/Services/TitleStorage/TitleStorageDownload.h"

#include "Sdk/Services/TitleStorage/TitleStorageTasks.h"

namespace Vell::Tarnwick
{
namespace
{
// Stands in until the shared signed-link download lands: every download fails at once, so reads of files not yet
// cached end with TAV_UnexpectedError.
class FTitleStorageTaskDownloadFile final : public FTitleStorageLocalTask
{
public:
    FTitleStorageTaskDownloadFile(TSharedPointer<FTitleStorageFileTransferRequest> InRequest,
                                  FTitleStorageDownloadCompletion&& InCompletion)
        : FTitleStorageLocalTask(std::move(InRequest)), Completion(std::move(InCompletion))
    {
    }
    TAV_EResult Execute() override { return Store(Request->IsCanceled() ? TAV_Canceled : TAV_UnexpectedError); }
    void FireCompletion() override
    {
        if (Completion)
        {
            Completion(State == ESdkTaskState::Canceled ? TAV_Canceled : StoredResult);
        }
    }
    FWideString GetName() const override { return u"FTitleStorageTaskDownloadFile"; }

private:
    FTitleStorageDownloadCompletion Completion;
};
} // namespace

TSharedPointer<FSdkTask> MakeTitleStorageDownloadTask(TSharedPointer<FTitleStorageFileTransferRequest> Request,
                                                      FTitleStorageDownloadCompletion&& Completion)
{
    return MakeShared<FTitleStorageTaskDownloadFile>(std::move(Request), std::move(Completion));
}
} // namespace Vell::Tarnwick
