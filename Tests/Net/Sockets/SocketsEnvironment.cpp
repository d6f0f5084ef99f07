/// \file Loads the "Sockets" module before any test runs, so that its start-up line never lands in a test's capture.
#include "Net/Sockets/SocketLayer.h"

#include <gtest/gtest.h>

namespace
{
class FSocketsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_NE(FSocketLayer::Get(), nullptr); }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new FSocketsEnvironment);
} // namespace
