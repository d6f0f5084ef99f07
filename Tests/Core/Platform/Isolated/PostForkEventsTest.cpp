/// \file With threading off but PostForkThreading given, events stay real (fresh process).
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"

#include <gtest/gtest.h>

#include <memory>

// Checks which kind of event FSyncEvent::Create makes when multithreading is reported as not
// allowed but post-fork threading is enabled; both switches are stored before anything asks for
// them.
TEST(PostForkEvents, EventsAreRealWhenPostForkThreadingIsGiven)
{
    FProcessCommandLine::Set(u"-nothreading -PostForkThreading");
    EXPECT_FALSE(FPlatformThreading::IsMultithreadingAllowed());
    EXPECT_TRUE(FPlatformThreading::IsPostForkThreadingEnabled());
    std::unique_ptr<FSyncEvent> Event(FSyncEvent::Create(true));
    ASSERT_NE(Event, nullptr);
    // The cast gives null for any other class, so null is the passing result.
    EXPECT_EQ(dynamic_cast<FSingleThreadEvent*>(Event.get()), nullptr);
    EXPECT_FALSE(Event->Wait(0)) << "a real event is not signalled until triggered";
}
