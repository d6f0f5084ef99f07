/// \file Module registration, loading and unloading (threads of the game not yet known in this process).
#include "Core/Platform/ModuleRegistry.h"

#include "Core/LogOutput/LogRedirector.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FCountingModule : FModuleInterface
{
    static inline int Startups = 0;
    static inline int Shutdowns = 0;
    void Startup() override { ++Startups; }
    void Shutdown() override { ++Shutdowns; }
};

FModuleInterface* MakeCountingModule()
{
    return new FCountingModule();
}

FModuleInterface* MakeNothing()
{
    return nullptr;
}

// Registered the way every module of the library is: a static object in the module's own source.
FStaticLinkedModuleRegistrant CountingRegistrant(u"TestCounting", &MakeCountingModule);
FStaticLinkedModuleRegistrant FailingRegistrant(u"TestFailing", &MakeNothing);

struct FChangeRecorder
{
    std::vector<std::pair<std::u16string, EModuleChange>> Changes;
    uint64 Handle;
    FChangeRecorder()
    {
        Handle = FModuleRegistry::Get().ModulesChanged.AddLambda(
            [this](FInternedName Name, EModuleChange Change)
            { Changes.emplace_back(std::u16string(*FInternedName::ToWideString(Name)), Change); });
    }
    ~FChangeRecorder() { FModuleRegistry::Get().ModulesChanged.Remove(Handle); }
    int Count(const std::u16string& Name, EModuleChange Change) const
    {
        int Found = 0;
        for (const auto& Entry : Changes)
            Found += Entry.first == Name && Entry.second == Change;
        return Found;
    }
};

class ModuleRegistry : public ::testing::Test
{
protected:
    void SetUp() override { FLogRedirector::Get().AddDevice(&Capture); }
    void TearDown() override { FLogRedirector::Get().RemoveDevice(&Capture); }
    std::vector<std::u16string> TakeLines()
    {
        std::vector<std::u16string> Texts;
        for (TavTest::FCapturedLogLine& Line : Capture.TakeLines())
        {
            if (Line.Category == "LogModuleManager")
                Texts.push_back(std::move(Line.Text));
        }
        return Texts;
    }
    // Unbuffered: lines arrive on the logging thread at once.
    TavTest::FLogCaptureDevice Capture{true};
    FModuleRegistry& Registry = FModuleRegistry::Get();
};
} // namespace

TEST_F(ModuleRegistry, StaticallyRegisteredModuleLoadsOnceAndIsFoundAfterwards)
{
    FChangeRecorder Recorder;
    FModuleInterface* First = Registry.LoadModule(u"TestCounting");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(Registry.LoadModule(u"testcounting"), First) << "names compare without regard to ASCII case";
    EXPECT_EQ(FCountingModule::Startups, 1);
    EXPECT_EQ(Recorder.Count(u"TestCounting", EModuleChange::Loaded), 1);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"TestCounting"));
    EXPECT_EQ(Registry.GetLoadedModule(u"TestCounting"), First);
    const auto Record = Registry.FindModule(FInternedName::FromWideCString(u"TestCounting"));
    ASSERT_TRUE(Record);
    EXPECT_TRUE(Record->IsReady.load());

    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"TestCounting"), false));
    EXPECT_EQ(FCountingModule::Shutdowns, 1);
    EXPECT_EQ(Recorder.Count(u"TestCounting", EModuleChange::Unloaded), 1);
    EXPECT_FALSE(Registry.IsModuleLoaded(u"TestCounting"));
    EXPECT_FALSE(Record->IsReady.load());
    EXPECT_FALSE(Registry.UnloadModule(FInternedName::FromWideCString(u"TestCounting"), false))
        << "nothing left to unload";
    EXPECT_NE(Registry.LoadModule(u"TestCounting"), nullptr) << "a later load makes a new object";
    EXPECT_EQ(FCountingModule::Startups, 2);
}

TEST_F(ModuleRegistry, UnknownNameLogsNotFoundAndKeepsAnEmptyRecord)
{
    const FInternedName Name = FInternedName::FromWideCString(u"TestNoSuchModule");
    EModuleLoadFailure Failure = EModuleLoadFailure::None;
    EXPECT_EQ(Registry.LoadModuleWithReason(Name, Failure), nullptr);
    EXPECT_EQ(Failure, EModuleLoadFailure::NotFound);
    EXPECT_TRUE(Registry.FindModule(Name));
    EXPECT_FALSE(Registry.IsModuleLoaded(Name));
    const auto Captured = TakeLines();
    ASSERT_EQ(Captured.size(), 1u);
    EXPECT_EQ(Captured[0],
              u"ModuleManager: Module 'TestNoSuchModule' not found - its StaticallyLinkedModuleInitializers function "
              u"is null.");
}

TEST_F(ModuleRegistry, InitializerGivingNothingFailsAndIsTriedAgainLater)
{
    const FInternedName Name = FInternedName::FromWideCString(u"TestFailing");
    EModuleLoadFailure Failure = EModuleLoadFailure::None;
    EXPECT_EQ(Registry.LoadModuleWithReason(Name, Failure), nullptr);
    EXPECT_EQ(Failure, EModuleLoadFailure::InitializeFailed);
    EXPECT_EQ(Registry.LoadModuleWithReason(Name, Failure), nullptr);
    const auto Captured = TakeLines();
    ASSERT_EQ(Captured.size(), 2u) << "each load runs the initializer again";
    EXPECT_EQ(Captured[0], u"ModuleManager: Unable to load module 'TestFailing' because InitializeModule function "
                           u"failed (returned nullptr.)");
}

TEST_F(ModuleRegistry, AddModuleIgnoresNoneAndKnownNames)
{
    FChangeRecorder Recorder;
    Registry.AddModule(FInternedName());
    EXPECT_TRUE(Recorder.Changes.empty());
    const FInternedName Name = FInternedName::FromWideCString(u"TestAddedOnce");
    Registry.AddModule(Name);
    Registry.AddModule(Name);
    EXPECT_EQ(Recorder.Count(u"TestAddedOnce", EModuleChange::Added), 1);
    EXPECT_EQ(Registry.GetModule(Name), nullptr);
}

TEST_F(ModuleRegistry, LastRegistrationOfANameWins)
{
    Registry.AddRegistration(FLazyName(u"TestTwice"), FModuleRegistry::FInitializer::CreateStatic(&MakeNothing));
    FStaticLinkedModuleRegistrant Later(u"TestTwice", &MakeCountingModule);
    EXPECT_NE(Registry.LoadModule(u"TestTwice"), nullptr);
}

TEST_F(ModuleRegistry, BeforeTheGameThreadIsKnownAnyThreadMayLoad)
{
    FStaticLinkedModuleRegistrant Registrant(u"TestFromWorker", &MakeCountingModule);
    FModuleInterface* Loaded = nullptr;
    std::thread Worker([&] { Loaded = Registry.LoadModule(u"TestFromWorker"); });
    Worker.join();
    EXPECT_NE(Loaded, nullptr);
    EXPECT_EQ(Registry.GetLoadedModule(u"TestFromWorker"), Loaded);
}

TEST_F(ModuleRegistry, RegistrationsBeyondTheInlineRoomAreAllKept)
{
    // Literals must outlive their lazy names, so the texts live for the whole process.
    static std::vector<std::u16string> Names;
    constexpr int Count = 80;
    Names.reserve(Count);
    for (int Index = 0; Index < Count; ++Index)
    {
        Names.push_back(u"TestBulk" + std::u16string(1, static_cast<char16_t>(u'A' + Index / 26)) +
                        std::u16string(1, static_cast<char16_t>(u'a' + Index % 26)));
        FStaticLinkedModuleRegistrant Registrant(Names.back().c_str(), &MakeCountingModule);
    }
    for (const std::u16string& Name : Names)
        EXPECT_NE(Registry.LoadModule(Name.c_str()), nullptr);
}

TEST_F(ModuleRegistry, IsOnTheCommandHandlerList)
{
    bool bListed = false;
    for (FRegisteredExec* Handler = FRegisteredExec::GetFirstHandler(); Handler; Handler = Handler->GetNextHandler())
        bListed |= Handler == &Registry;
    EXPECT_TRUE(bListed);
}
