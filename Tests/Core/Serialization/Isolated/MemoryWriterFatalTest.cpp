/// \file In its own process (a fatal error requests an exit): a memory writer reaching 2 GB reports the fatal error,
/// drops the write and fails.
#include <gtest/gtest.h>

#include "Core/Serialization/MemoryArchive.h"
#include "Support/LogCapture.h"

TEST(MemoryWriterFatal, TwoGigabytesIsFatalAndTheWriteIsDropped)
{
    TArray<uint8_t> Data;
    FMemoryWriter Writer(Data, FInternedName::FromWideCString(u"Huge"));
    Writer.SetPosition(2147483646);
    uint8_t Bytes[2] = {1, 2};
    Writer.SerializeBytes(Bytes, 2);
    EXPECT_TRUE(Writer.IsError());
    EXPECT_EQ(Data.Num(), 0);
    EXPECT_NE(
        TavTest::ErrorHistoryText().find(u"FMemoryWriter does not support data larger than 2GB. Archive name: Huge."),
        std::u16string::npos);
}
