/// \file A log device that keeps every line it receives, for tests of the log pipeline (header-only, so test
/// executables that link only the shared library can include their support without it).
#pragma once

#include "Core/Containers/WideString.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TavTest
{
struct FCapturedLogLine
{
    std::u16string Text;
    uint8 Verbosity = 0;
    std::string Category;
    double Time = 0;
};

inline std::string NameText(FInternedName Name)
{
    const FWideString Wide = FInternedName::ToWideString(Name);
    std::string Out;
    for (const char16_t* At = *Wide; At && *At; ++At)
        Out.push_back(*At < 128 ? char(*At) : '?');
    return Out;
}

// Buffered unless made unbuffered; safe to write from several threads at once.
class FLogCaptureDevice : public FLogDevice
{
public:
    explicit FLogCaptureDevice(bool bInUnbuffered = false, bool bInFlushFromAnyThread = false)
        : bUnbuffered(bInUnbuffered), bFlushFromAnyThread(bInFlushFromAnyThread)
    {
    }

    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category, double Time) override
    {
        FCapturedLogLine Line{Text, Verbosity, NameText(Category), Time};
        std::lock_guard Guard(Lock);
        Lines.push_back(std::move(Line));
        if (OnWrite)
            OnWrite(Lines.back());
    }
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override
    {
        Write(Text, Verbosity, Category, -1.0);
    }
    void Flush() override
    {
        std::lock_guard Guard(Lock);
        ++Flushes;
    }
    void Close() override
    {
        std::lock_guard Guard(Lock);
        ++Closes;
    }
    bool CanFlushFromAnyThread() const override { return bFlushFromAnyThread; }
    bool CanWriteFromAnyThread() const override { return bUnbuffered; }

    std::vector<FCapturedLogLine> TakeLines()
    {
        std::lock_guard Guard(Lock);
        std::vector<FCapturedLogLine> Out;
        Out.swap(Lines);
        return Out;
    }
    std::vector<std::u16string> TakeTexts()
    {
        std::vector<std::u16string> Out;
        for (FCapturedLogLine& Line : TakeLines())
            Out.push_back(std::move(Line.Text));
        return Out;
    }
    int32 GetFlushes()
    {
        std::lock_guard Guard(Lock);
        return Flushes;
    }
    int32 GetCloses()
    {
        std::lock_guard Guard(Lock);
        return Closes;
    }

    // Runs under the device's lock for each line.
    std::function<void(const FCapturedLogLine&)> OnWrite;

private:
    const bool bUnbuffered;
    const bool bFlushFromAnyThread;
    std::mutex Lock;
    std::vector<FCapturedLogLine> Lines;
    int32 Flushes = 0;
    int32 Closes = 0;
};
// The process-wide error history as text.
inline std::u16string ErrorHistoryText()
{
    static char16_t Buffer[ErrorHistoryUnits];
    CopyErrorHistory(Buffer);
    return Buffer;
}

// A buffered capture device on the process redirector for each test, with whatever waited in the queue cleared away.
class FProcessLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FLogRedirector::Get().AddDevice(&Device);
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
    }
    void TearDown() override
    {
        FLogRedirector::Get().FlushQueuedLines();
        FLogRedirector::Get().RemoveDevice(&Device);
        // A failed test shows the lines it left, so a failure in CI can be read without a rerun.
        if (HasFailure())
        {
            const std::vector<FCapturedLogLine> Lines = Device.TakeLines();
            const size_t First = Lines.size() > 200 ? Lines.size() - 200 : 0;
            for (size_t Index = First; Index < Lines.size(); ++Index)
            {
                std::string Narrow;
                for (const char16_t Unit : Lines[Index].Text)
                    Narrow.push_back(Unit < 128 ? char(Unit) : '?');
                std::printf("log %s: %s\n", Lines[Index].Category.c_str(), Narrow.c_str());
            }
        }
    }

    // The texts of the queued and captured lines of one category; the others are dropped.
    std::vector<std::u16string> TakeCategoryTexts(const char* Category)
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == Category)
                Out.push_back(std::move(Line.Text));
        }
        return Out;
    }

    FLogCaptureDevice Device;
};
} // namespace TavTest
