/// \file A temporary-directory test that also captures the log lines written while it runs.
#pragma once

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempDir.h"

#include <string>
#include <vector>

namespace TavTest
{
// Lines queued before the test starts are dropped, so Lines() returns only what the test itself logged.
class FTempDirLogTest : public FTempDirTest
{
protected:
    void SetUp() override
    {
        FTempDirTest::SetUp();
        FLogRedirector::Get().AddDevice(&Device);
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
    }
    void TearDown() override
    {
        FLogRedirector::Get().RemoveDevice(&Device);
        FTempDirTest::TearDown();
    }
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }

    FLogCaptureDevice Device;
};
} // namespace TavTest
