/// \file The error device's first write with a pending system error, in a fresh process (it happens once per process).
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Support/LogCapture.h"

namespace
{
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

using ErrorDeviceLastError = TavTest::FProcessLogTest;

TEST_F(ErrorDeviceLastError, ANonZeroCodeIsLoggedAtErrorWithTheSystemText)
{
    InstallErrorDevice();
    errno = ENOENT;
    GetErrorDevice()->Write(u"history", uint8(EVerbosity::Error), FInternedName());
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines[0].Text, u"Windows GetLastError: No such file or directory (2)");
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Error));
    EXPECT_EQ(Lines[0].Category, "LogWindows");
    EXPECT_TRUE(IsCriticalErrorRaised());
}
} // namespace
