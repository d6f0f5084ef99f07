/// \file Gives every test process a user data folder of its own (XDG_DATA_HOME), made before main and removed at
/// exit. What the library keeps there (overlay disable markers, caches, credentials) is per user, not per process:
/// in the shared folder one run's marker turned the overlay off for another run of the same product on the machine.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
std::string& PrivateDataHomePath()
{
    static std::string* Path = new std::string;
    return *Path;
}
pid_t GPrivateDataHomeOwner = 0;

// A forked child (a death test) that exits runs this too: only the process that made the folder removes it.
void RemovePrivateDataHome()
{
    if (getpid() != GPrivateDataHomeOwner)
        return;
    std::error_code Ignored;
    std::filesystem::remove_all(PrivateDataHomePath(), Ignored);
}

// A process a test started keeps the folder it inherited, which its parent owns (and may have set on purpose).
const bool GPrivateDataHome = []
{
    if (std::getenv("TAV_TEST_PRIVATE_DATA_HOME") != nullptr)
        return true;
    char Template[] = "/tmp/tav_data_home_XXXXXX";
    if (mkdtemp(Template) == nullptr)
        return false;
    PrivateDataHomePath() = Template;
    GPrivateDataHomeOwner = getpid();
    setenv("XDG_DATA_HOME", Template, 1);
    setenv("TAV_TEST_PRIVATE_DATA_HOME", Template, 1);
    std::atexit(&RemovePrivateDataHome);
    return true;
}();
} // namespace
