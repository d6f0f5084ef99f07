/// \file Paths the tests read their data from.
#pragma once

#include <string>

namespace TavTest
{
// The repository's top folder.
std::string SourceDir();
// The shared test data folder beside the repository (`../shared/testdata`);
// TAV_TESTDATA_DIR overrides it.
std::string SharedTestDataDir();
} // namespace TavTest
