/// \file The command line before and after it is stored, in a fresh process; with threading off events are flags.
#include "Core/LogOutput/FatalError.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include <memory>
#include <string>

// The tests follow the stored command line from unset, through cut and emptied text, to the
// threading switch it controls. They share one process and depend on their order: the first needs
// that nothing has been stored yet, and the last fixes the threading answer for good.
TEST(ProcessCommandLineLifecycle, ReadingBeforeStoringIsFatal)
{
    EXPECT_TRUE(FPlatformThreading::IsMultithreadingAllowed()) << "nothing stored yet: threads allowed";
    EXPECT_FALSE(FProcessCommandLine::IsInitialised());
    // Fatal records the error; the caller gets the empty text and carries on.
    EXPECT_EQ(std::u16string(FProcessCommandLine::Get()), u"");
    const std::u16string History = TavTest::ErrorHistoryText();
    EXPECT_NE(History.find(u"Attempting to get the command line but it hasn't been initialized yet."),
              std::u16string::npos);
}

// 20000 units go in and the first 16383 come back. A null pointer is accepted too and stores an
// empty text, replacing the long one.
TEST(ProcessCommandLineLifecycle, LongTextIsCutAt16383Units)
{
    const std::u16string Long(20000, u'x');
    FProcessCommandLine::Set(Long.c_str());
    EXPECT_EQ(std::u16string(FProcessCommandLine::Get()), std::u16string(16383, u'x'));
    FProcessCommandLine::Set(nullptr);
    EXPECT_EQ(std::u16string(FProcessCommandLine::Get()), u"");
}

TEST(ProcessCommandLineLifecycle, NoThreadingMakesFlagOnlyEventsAndIsRemembered)
{
    FProcessCommandLine::Set(u"game.exe -NoThreading");
    EXPECT_FALSE(FPlatformThreading::IsMultithreadingAllowed());
    EXPECT_FALSE(FPlatformThreading::IsPostForkThreadingEnabled());

    // Nothing triggers this event before the wait, yet even an endless wait returns true at once
    // and the event then reads as triggered.
    std::unique_ptr<FSyncEvent> Manual(FSyncEvent::Create(true));
    // The cast proves the concrete type, which the static_cast below relies on.
    ASSERT_NE(dynamic_cast<FSingleThreadEvent*>(Manual.get()), nullptr);
    EXPECT_TRUE(Manual->Wait(FSyncEvent::WaitForever)) << "a flag-only event never blocks";
    EXPECT_TRUE(static_cast<FSingleThreadEvent*>(Manual.get())->IsTriggered());

    std::unique_ptr<FSyncEvent> Auto(FSyncEvent::Create(false));
    ASSERT_NE(dynamic_cast<FSingleThreadEvent*>(Auto.get()), nullptr);
    Auto->Trigger();
    EXPECT_TRUE(Auto->Wait(0));
    // A successful wait uses up the trigger of an event created with false, so the flag is down
    // again.
    EXPECT_FALSE(static_cast<FSingleThreadEvent*>(Auto.get())->IsTriggered());

    FProcessCommandLine::Set(u"game.exe");
    EXPECT_FALSE(FPlatformThreading::IsMultithreadingAllowed()) << "the first answer after storing is kept";
}
