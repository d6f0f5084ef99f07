/// \file Captures the log lines of the log stand-in for one test's scope.
#pragma once

#include "Core/Logging/LogStandIn.h"

#include <mutex>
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

// While alive, every line that reaches the stand-in is recorded (one capture at a time, process-wide), and the
// verbosity is raised to VeryVerbose so that lines below Log are seen too. Header-only, so that the tests of the
// shared library, which cannot reach the stand-in, do not link it.
class FCapturedLog
{
public:
    FCapturedLog()
    {
        Clear();
        TavLogStandIn::SetMaxVerbosity(ELogVerbosity::VeryVerbose);
        TavLogStandIn::SetCaptureHook(&Record);
    }
    ~FCapturedLog()
    {
        TavLogStandIn::SetCaptureHook(nullptr);
        TavLogStandIn::SetMaxVerbosity(ELogVerbosity::Log);
    }
    FCapturedLog(const FCapturedLog&) = delete;
    FCapturedLog& operator=(const FCapturedLog&) = delete;

    std::vector<FCapturedLine> Lines() const
    {
        std::lock_guard<std::mutex> Guard(Lock());
        return Store();
    }
    // The texts of one category's lines, in order.
    std::vector<std::u16string> Texts(const char* Category) const
    {
        std::vector<std::u16string> Out;
        for (const FCapturedLine& Line : Lines())
            if (Line.Category == Category)
                Out.push_back(Line.Text);
        return Out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> Guard(Lock());
        Store().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex Mutex;
        return Mutex;
    }
    static std::vector<FCapturedLine>& Store()
    {
        static std::vector<FCapturedLine> Captured;
        return Captured;
    }
    static void Record(const char* Category, ELogVerbosity Verbosity, const char16_t* Text)
    {
        std::lock_guard<std::mutex> Guard(Lock());
        Store().push_back({Category, Verbosity, Text});
    }
};
} // namespace TavTest
