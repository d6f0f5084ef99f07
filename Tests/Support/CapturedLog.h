/// \file Captures the log lines of the log stand-in for one test's scope.
#pragma once

#include "Core/Logging/LogStandIn.h"

#include <string>
#include <vector>

namespace TavTest
{
struct FCapturedLine
{
    std::string Category;
    ELogVerbosity Verbosity;
    std::u16string Text;
};

// While alive, every line that reaches the stand-in is recorded (at most one capture at a time, process-wide).
// Verbosity is raised to VeryVerbose for the scope so that Log-level lines are seen too.
class FCapturedLog
{
public:
    FCapturedLog();
    ~FCapturedLog();
    FCapturedLog(const FCapturedLog&) = delete;
    FCapturedLog& operator=(const FCapturedLog&) = delete;

    std::vector<FCapturedLine> Lines() const;
    // The texts of the lines of one category, in order.
    std::vector<std::u16string> Texts(const char* Category) const;
    void Clear();
};
} // namespace TavTest
