/// \file The logging exports of the shared library before the library is initialised.
#include <gtest/gtest.h>

#include "tav_logging.h"

namespace
{
// Checks that the logging exports refuse a callback, a null callback and level changes before
// TAV_Initialize has run, and pins the layout of the record that callbacks receive.
void IgnoreRecord(const TAV_LogRecord*) {}

TEST(ApiLogging, ExportsAnswerNotConfiguredUntilTheLibraryIsInitialised)
{
    EXPECT_EQ(TAV_Logging_SetCallback(&IgnoreRecord), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetCallback(nullptr), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 600), TAV_NotConfigured);
    EXPECT_EQ(TAV_Logging_SetLogLevel(TAV_LC_LogTAVAuth, 500), TAV_NotConfigured);
}

TEST(ApiLogging, RecordKeepsItsFieldOrder)
{
    // With 8-byte pointers the offsets are 0, 8 and 16; a moved field stops the build, not the
    // run.
    static_assert(offsetof(TAV_LogRecord, CategoryName) == 0, "category first");
    static_assert(offsetof(TAV_LogRecord, MessageText) == sizeof(const char*), "then the text");
    static_assert(offsetof(TAV_LogRecord, Level) == 2 * sizeof(const char*), "then the level");
    EXPECT_EQ(sizeof(TAV_ELogChannel), 4u);
}
} // namespace
