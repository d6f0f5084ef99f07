/// \file A "MULTIHOME=" value that does not parse (fresh process: the command line is set once) is logged and the
/// adapters decide.
#include "Core/Platform/CommandLine.h"
#include "Net/Sockets/NetAddress.h"
#include "Net/Sockets/SocketLayer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using MultihomeInvalid = TavTest::FProcessLogTest;

TEST_F(MultihomeInvalid, FallsBackToTheAdapters)
{
    FProcessCommandLine::Set(u"MULTIHOME=not-an-address");
    FSocketLayer& Layer = *FSocketLayer::Get();
    Device.TakeLines();
    TavTest::FLogCaptureDevice Output;
    bool bCanBindAll = false;
    FNetAddressPtr Local = Layer.GetLocalHostAddress(Output, bCanBindAll);
    EXPECT_TRUE(bCanBindAll);
    ASSERT_TRUE(Local);
    TArray<FNetAddressPtr> Adapters;
    ASSERT_TRUE(Layer.GetAdapterAddresses(Adapters));
    EXPECT_EQ(std::u16string(*Local->ToString(false)),
              Adapters.Num() > 0 ? std::u16string(*Adapters[0]->ToString(false)) : u"0.0.0.0");
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], u"Could not serialize not-an-address, got error code SE_EINVAL [5]");
    EXPECT_EQ(Lines[1], u"Invalid multihome IP address not-an-address");
}
