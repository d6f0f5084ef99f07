/// \file The process-wide recorder behind FCapturedLog.
#include "Support/CapturedLog.h"

#include <mutex>

namespace TavTest
{
namespace
{
std::mutex CaptureLock;
std::vector<FCapturedLine> CapturedLines;

void Record(const char* Category, ELogVerbosity Verbosity, const char16_t* Text)
{
    std::lock_guard<std::mutex> Guard(CaptureLock);
    CapturedLines.push_back({Category, Verbosity, Text});
}
} // namespace

FCapturedLog::FCapturedLog()
{
    Clear();
    TavLogStandIn::SetMaxVerbosity(ELogVerbosity::VeryVerbose);
    TavLogStandIn::SetCaptureHook(&Record);
}

FCapturedLog::~FCapturedLog()
{
    TavLogStandIn::SetCaptureHook(nullptr);
    TavLogStandIn::SetMaxVerbosity(ELogVerbosity::Log);
}

std::vector<FCapturedLine> FCapturedLog::Lines() const
{
    std::lock_guard<std::mutex> Guard(CaptureLock);
    return CapturedLines;
}

std::vector<std::u16string> FCapturedLog::Texts(const char* Category) const
{
    std::vector<std::u16string> Out;
    for (const FCapturedLine& Line : Lines())
        if (Line.Category == Category)
            Out.push_back(Line.Text);
    return Out;
}

void FCapturedLog::Clear()
{
    std::lock_guard<std::mutex> Guard(CaptureLock);
    CapturedLines.clear();
}
} // namespace TavTest
