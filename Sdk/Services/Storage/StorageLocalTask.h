/// \file The frame of the storage interfaces' local tasks (hashing, reading, writing a file on disk).
#pragma once

#include "Sdk/Platform/Tasks/SdkTask.h"

namespace Vell::Tarnwick
{
// No HTTP request (SendRequest only marks the task running), no wait for the network or the SDK configuration, a
// stored result code, and the transfer request the task works for. Game thread only; held by shared reference.
template <typename RequestType> class TStorageLocalTask : public FSdkHttpTask
{
public:
    TStorageLocalTask(TWeakPointer<FVaveRazidPlatform> InPlatform, TSharedPointer<RequestType> InRequest)
        : FSdkHttpTask(std::move(InPlatform)), Request(std::move(InRequest))
    {
    }

    bool WaitsForSdkConfig() const override { return false; }
    bool RequiresNetwork() const override { return false; }
    TAV_EResult GetResultCode() const override { return bResultSet ? StoredResult : TAV_Success; }
    void SendRequest(const FWideString&) override
    {
        if (State == ESdkTaskState::Pending)
            State = ESdkTaskState::InProgress;
    }
    void Fail(TAV_EResult Code) override
    {
        Store(Code);
        FSdkHttpTask::Fail(Code);
    }

protected:
    // Records the code (when none is recorded yet) and returns it.
    TAV_EResult Store(TAV_EResult Code)
    {
        if (!bResultSet)
        {
            StoredResult = Code;
            bResultSet = true;
        }
        return StoredResult;
    }
    bool IsRunning() const { return State == ESdkTaskState::Pending || State == ESdkTaskState::InProgress; }

    TSharedPointer<RequestType> Request;
    TAV_EResult StoredResult = TAV_Success;
    bool bResultSet = false;
};
} // namespace Vell::Tarnwick
