/// \file A valid "MULTIHOME=" address on the command line (fresh process: the command line is set once) decides the
/// local and bind addresses.
#include "Core/Platform/CommandLine.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

TEST(Multihome, AddressFromTheCommandLine)
{
    FProcessCommandLine::Set(u"-game MULTIHOME=10.0.0.5 -other");
    FSocketLayer& Layer = *FSocketLayer::Get();
    TavTest::FLogCaptureDevice Output;
    bool bCanBindAll = true;
    FNetAddressPtr Local = Layer.GetLocalHostAddress(Output, bCanBindAll);
    EXPECT_EQ(std::u16string(*Local->ToString(false)), u"10.0.0.5");
    EXPECT_FALSE(bCanBindAll);
    const TArray<FNetAddressPtr> Bind = Layer.GetBindAddresses();
    ASSERT_EQ(Bind.Num(), 1);
    EXPECT_EQ(std::u16string(*Bind[0]->ToString(false)), u"10.0.0.5");
    EXPECT_EQ(std::u16string(*Layer.GetBindAddress()->ToString(false)), u"10.0.0.5");
}
