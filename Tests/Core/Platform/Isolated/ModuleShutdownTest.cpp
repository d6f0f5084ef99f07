/// \file Shutdown of modules in reverse load order, loads once the game thread is known, and the teardown of the
/// registries (fresh process: these change process-wide state for good).
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
// Small test modules write their calls into this list, and the tests compare it with the expected
// order. The three tests form one sequence in one process: the first loads ModA and names the game
// thread, the second loads the others and shuts them down, and the third tears the registries
// down. Each relies on the modules and list entries left by the one before, so they cannot be
// reordered or run alone.
std::vector<std::string> Calls;

// The letter marks whose call was recorded. With bAutomatic false the module is left out of the
// shutdown pass and writes nothing there.
template <char Letter, bool bAutomatic = true> struct FOrderModule : FModuleInterface
{
    void BeforeUnload() override { Calls.push_back(std::string("before ") + Letter); }
    void Shutdown() override { Calls.push_back(std::string("shutdown ") + Letter); }
    bool ShutsDownAutomatically() override { return bAutomatic; }
};

// Registers a factory under a name; the module object is made only when LoadModule asks for it.
// The cast gives the lambda the base pointer as its return type.
FStaticLinkedModuleRegistrant RegistrantA(u"ModA",
                                          [] { return static_cast<FModuleInterface*>(new FOrderModule<'A'>); });
FStaticLinkedModuleRegistrant RegistrantB(u"ModB",
                                          [] { return static_cast<FModuleInterface*>(new FOrderModule<'B'>); });
FStaticLinkedModuleRegistrant RegistrantC(u"ModC",
                                          [] { return static_cast<FModuleInterface*>(new FOrderModule<'C'>); });
FStaticLinkedModuleRegistrant RegistrantKeep(u"ModKeep", []
                                             { return static_cast<FModuleInterface*>(new FOrderModule<'K', false>); });
FStaticLinkedModuleRegistrant RegistrantLate(u"ModLate",
                                             [] { return static_cast<FModuleInterface*>(new FOrderModule<'L'>); });

} // namespace

TEST(ModuleShutdown, OffGameThreadLoadsOnlySeeReadyModules)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    ASSERT_NE(Registry.LoadModule(u"ModA"), nullptr);
    // The id is stored before the flag that declares it known. From here on, loads from other
    // threads are limited to modules that are already loaded.
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;
    EXPECT_EQ(std::u16string(*FThreadRegistry::Get()->GetThreadName(GameThreadId)), u"GameThread");

    // Starts as a non-null dummy that is never dereferenced, so the null found later must have
    // come from LoadModule. AFromWorker starts as null for the opposite reason.
    FModuleInterface* LateFromWorker = reinterpret_cast<FModuleInterface*>(1);
    FModuleInterface* AFromWorker = nullptr;
    std::thread Worker(
        [&]
        {
            LateFromWorker = Registry.LoadModule(u"ModLate");
            AFromWorker = Registry.LoadModule(u"ModA");
        });
    Worker.join();
    EXPECT_EQ(LateFromWorker, nullptr) << "other threads never load once the game thread is known";
    EXPECT_FALSE(Registry.IsModuleLoaded(u"ModLate"));
    EXPECT_EQ(AFromWorker, Registry.GetLoadedModule(u"ModA"));
}

TEST(ModuleShutdown, ModulesGoInReverseLoadOrderWithoutUnloadedNotifications)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    // ModA is still loaded from the test before, so the load order is A, B, Keep, C.
    for (const char16_t* Name : {u"ModB", u"ModKeep", u"ModC"})
        ASSERT_NE(Registry.LoadModule(Name), nullptr);
    int Unloaded = 0;
    Registry.ModulesChanged.AddLambda([&](FInternedName, EModuleChange Change)
                                      { Unloaded += Change == EModuleChange::Unloaded; });
    TavTest::FLogCaptureDevice Capture(true);
    FLogRedirector::Get().AddDevice(&Capture);
    Registry.UnloadAllAtShutdown();
    FLogRedirector::Get().RemoveDevice(&Capture);
    std::vector<std::u16string> Lines;
    for (TavTest::FCapturedLogLine& Line : Capture.TakeLines())
    {
        // Lines of other categories are dropped, so the count of 3 below covers module messages
        // only.
        if (Line.Category == "LogModuleManager")
            Lines.push_back(std::move(Line.Text));
    }

    // Shutdown makes two passes, each from the newest module to the oldest: every BeforeUnload
    // runs before the first Shutdown. No K entry appears, although ModKeep was loaded between B
    // and C.
    EXPECT_EQ(Calls,
              (std::vector<std::string>{"before C", "before B", "before A", "shutdown C", "shutdown B", "shutdown A"}));
    EXPECT_EQ(Unloaded, 0);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"ModKeep")) << "a module that does not shut down automatically stays";
    EXPECT_FALSE(Registry.IsModuleLoaded(u"ModA"));
    ASSERT_EQ(Lines.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text after the bracket is not compared.
    EXPECT_EQ(Lines[0].rfind(u"Shutting down and abandoning module ModC (", 0), 0u);
}

namespace
{
struct FIdleRunnable : FThreadRunnable
{
    uint32_t Run() override { return 0; }
};
} // namespace

TEST(ModuleShutdown, TornDownRegistriesFindNothingAndThreadsStillEnd)
{
    FIdleRunnable Runnable;
    // The thread object is created while the registry exists and deleted after it is gone, so
    // ending a thread has to cope with Get() returning null.
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Survivor");
    ASSERT_NE(Thread, nullptr);
    FThreadRegistry::TearDown();
    EXPECT_EQ(FThreadRegistry::Get(), nullptr);
    delete Thread;

    FModuleRegistry& Registry = FModuleRegistry::Get();
    // ModKeep is still loaded at this point, so the teardown has a module left to remove.
    Registry.TearDown();
    EXPECT_FALSE(Registry.IsAlive());
    EXPECT_EQ(Registry.LoadModule(u"ModB"), nullptr);
    EXPECT_FALSE(Registry.IsModuleLoaded(u"ModKeep"));
    // The six entries are the three before and three shutdown calls of the previous test.
    EXPECT_EQ(Calls.size(), 6u) << "teardown deletes what is left without calling Shutdown";
}
