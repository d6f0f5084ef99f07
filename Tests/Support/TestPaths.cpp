/// \file Paths the tests read their data from.
#include "Support/TestPaths.h"

#include <cstdlib>

namespace TavTest
{
std::string SourceDir()
{
    return TAV_SOURCE_DIR;
}

std::string SharedTestDataDir()
{
    if (const char* env = std::getenv("TAV_TESTDATA_DIR"); env && *env)
        return env;
    return SourceDir() + "/../shared/testdata";
}
} // namespace TavTest
