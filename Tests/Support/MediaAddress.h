/// \file The address of their own that media tests run with (Tests/Scripts/run-in-media-namespace.sh makes it in a
/// private network namespace): the library leaves loopback out of its media candidates, so media needs another.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TavTest
{
// Empty outside the namespace script.
inline std::string MediaAddress()
{
    const char* Address = std::getenv("TAV_TEST_MEDIA_ADDRESS");
    return Address ? Address : "";
}
} // namespace TavTest

// Skips the test (from a test body or SetUp) when it runs without an address of its own for media.
#define TAV_SKIP_WITHOUT_MEDIA_ADDRESS()                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (TavTest::MediaAddress().empty())                                                                           \
            GTEST_SKIP() << "no media address of its own: run it through Tests/Scripts/run-in-media-namespace.sh";     \
    } while (false)
