/// \file The wide forms of result and network-status names used in log lines.
#include <gtest/gtest.h>

#include "Sdk/Platform/ResultCodes.h"
#include "Support/ContainerPrinters.h"

TEST(ResultCodeWideNames, MatchTheExportedNames)
{
    EXPECT_EQ(ResultCodeToWideString(TAV_Success), FWideString(u"TAV_Success"));
    EXPECT_EQ(ResultCodeToWideString(TAV_UnexpectedError), FWideString(u"TAV_UnexpectedError"));
    EXPECT_TRUE(ResultCodeToWideString(TAV_Connect_LinkAccountFailedMissingNintendoIdAccount_DEPRECATED) ==
                u"TAV_Connect_LinkAccountFailedMissingNintendoIdAccount_DEPRECATED");
    EXPECT_EQ(ResultCodeToWideString(16000), FWideString(u"UNKNOWN_RESULT"));
}

TEST(ResultCodeWideNames, NetworkStatus)
{
    EXPECT_EQ(NetworkStatusToWideString(TAV_NS_Disabled), FWideString(u"TAV_NS_Disabled"));
    EXPECT_EQ(NetworkStatusToWideString(TAV_NS_Offline), FWideString(u"TAV_NS_Offline"));
    EXPECT_EQ(NetworkStatusToWideString(TAV_NS_Online), FWideString(u"TAV_NS_Online"));
    EXPECT_EQ(NetworkStatusToWideString(3), FWideString(u"Unknown"));
    EXPECT_EQ(NetworkStatusToWideString(-1), FWideString(u"Unknown"));
}
