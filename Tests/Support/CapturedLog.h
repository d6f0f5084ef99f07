/// \file Captures the log lines of the process redirector for one test's scope, as plain strings.
#pragma once

#include "Support/LogCapture.h"

#include <string>
#include <vector>

using ELogVerbosity = EVerbosity;

namespace TavTest
{
struct FCapturedLine
{
    std::string Category;
    ELogVerbosity Verbosity;
    std::u16string Text;
};

// While alive, every line that reaches the process redirector is recorded; lines queued by other threads are
// drained before each read. Header-only.
class FCapturedLog
{
public:
    FCapturedLog()
    {
        FLogRedirector::Get().AddDevice(&Device);
        Clear();
    }
    ~FCapturedLog() { FLogRedirector::Get().RemoveDevice(&Device); }
    FCapturedLog(const FCapturedLog&) = delete;
    FCapturedLog& operator=(const FCapturedLog&) = delete;

    std::vector<FCapturedLine> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        for (FCapturedLogLine& Line : Device.TakeLines())
            Kept.push_back({Line.Category, ELogVerbosity(Line.Verbosity & VerbosityMask), std::move(Line.Text)});
        return Kept;
    }
    // The texts of one category's lines, in order.
    std::vector<std::u16string> Texts(const char* Category)
    {
        std::vector<std::u16string> Out;
        for (const FCapturedLine& Line : Lines())
            if (Line.Category == Category)
                Out.push_back(Line.Text);
        return Out;
    }
    void Clear()
    {
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
        Kept.clear();
    }

private:
    FLogCaptureDevice Device;
    std::vector<FCapturedLine> Kept;
};
} // namespace TavTest
