/// \file The out-of-memory report in a fresh process: statistics, the fatal line, repeats, and the notification.
#include "Core/Platform/OutOfMemory.h"
#include "Core/Platform/AnsiAllocator.h"
#include "Core/Platform/CrashContext.h"
#include "Core/Platform/PlatformMisc.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Calls the out-of-memory handler with made-up sizes and checks what it logs, records and hands to
// the crash document. The record is process-wide and each report overwrites it, while the
// statistics, the fatal line and the notification belong to the first report alone. The first test
// therefore has to make the first report of its process; the second only needs the record.
TavTest::FLogCaptureDevice Device(true);
}

TEST(OutOfMemory, FirstReportLogsStatisticsAndTheFatalLineLaterOnesOnlyRecord)
{
    FLogRedirector::Get().AddDevice(&Device);
    int32 Notified = 0;
    FPlatformMemory::OnOutOfMemory().AddLambda([&Notified] { ++Notified; });

    FPlatformMemory::OnOutOfMemory(100, 16);
    // Held by reference: the checks after the second failure read the same object and see its new
    // values.
    const FOutOfMemoryState& State = FPlatformMemory::GetOutOfMemoryState();
    EXPECT_TRUE(State.Handling);
    EXPECT_EQ(State.FailedSize, 100u);
    EXPECT_EQ(State.FailedAlignment, 16u);
    EXPECT_EQ(Notified, 1);

    // Taking the lines also empties the capture, so the emptiness check below sees only what the
    // repeat logged.
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_TRUE(Lines[0].Text.starts_with(u"MemoryStats:\n\tAvailablePhysical "));
    EXPECT_NE(Lines[0].Text.find(u"\n\t  PeakUsedVirtual "), std::u16string::npos);
    EXPECT_EQ(Lines[0].Verbosity, uint8(EVerbosity::Warning));
    EXPECT_EQ(Lines[0].Category, "LogMemory");
    EXPECT_NE(TavTest::ErrorHistoryText().find(u"Ran out of memory allocating 100 bytes with alignment 16"),
              std::u16string::npos);

    // The ANSI allocator reports through the same handler; a repeat only updates the record.
    EXPECT_EQ(FAnsiAllocator::Get().Allocate(SIZE_MAX - 4, 32), nullptr);
    // No heap can meet this size, and adding the alignment of 32 to it would wrap round to 27, so
    // the request has to be refused rather than padded.
    EXPECT_EQ(State.FailedSize, uint64(SIZE_MAX - 4));
    EXPECT_EQ(State.FailedAlignment, 32u);
    EXPECT_EQ(Notified, 1);
    EXPECT_TRUE(Device.TakeLines().empty());
    FLogRedirector::Get().RemoveDevice(&Device);
}

TEST(OutOfMemory, TheCrashContextTakesTheRecordWhenAFatalReportIsPrepared)
{
    FPlatformMemory::OnOutOfMemory(100, 16);
    // Comes before the capture, because the document reports the exit request as it stood when the
    // fatal state was taken.
    FPlatformMisc::RequestExit(false);
    FGenericCrashContext::CaptureFatalState();
    FWideString Document;
    FGenericCrashContext::BuildDocument(Document);
    const std::u16string Xml = *Document;
    EXPECT_NE(Xml.find(u"<MemoryStats.bIsOOM>1</MemoryStats.bIsOOM>"), std::u16string::npos);
    EXPECT_NE(Xml.find(u"<MemoryStats.OOMAllocationSize>100</MemoryStats.OOMAllocationSize>"), std::u16string::npos);
    EXPECT_NE(Xml.find(u"<MemoryStats.OOMAllocationAlignment>16</MemoryStats.OOMAllocationAlignment>"),
              std::u16string::npos);
    EXPECT_NE(Xml.find(u"<IsRequestingExit>true</IsRequestingExit>"), std::u16string::npos)
        << "taken from the exit request";
    EXPECT_EQ(Xml.find(u"<MemoryStats.AvailablePhysical>0<"), std::u16string::npos) << "the snapshot was refreshed";
}
