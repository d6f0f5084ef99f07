/// \file Tests of log suppression: "Core.Log" entries as log commands applied to registered categories.
#include "Core/LogOutput/LogSuppression.h"

#include "Core/Logging/LogChannel.h"
#include "Tests/Core/Config/ConfigTestSupport.h"

#include <memory>

using namespace TavTest;

namespace
{
// A registry of its own with two categories, fed from "Core.Log" of a fresh store.
class LogSuppression : public FConfigStoreFixture
{
protected:
    void Apply(const char16_t* CoreLog)
    {
        FWideString Text(u"[Core.Log]\n");
        Text += CoreLog;
        Plain(*Text);
        Registry.Associate(&Auth);
        Registry.Associate(&Lobby);
        Registry.ApplyBootConfiguration();
    }
    uint8 Current(const FLogChannel& Category) const { return Category.GetVerbosity(); }

    FLogSuppressionRegistry Registry;
    FLogChannel Auth{u"LogSupTestAuth", EVerbosity::Log, EVerbosity::VeryVerbose};
    FLogChannel Lobby{u"LogSupTestLobby", EVerbosity::Log, EVerbosity::VeryVerbose};
};

constexpr uint8 V(EVerbosity Verbosity)
{
    return static_cast<uint8>(Verbosity);
}
} // namespace

TEST_F(LogSuppression, GlobalSetsEveryCategoryAndClearsSettingsBeforeIt)
{
    Apply(u"global=Warning\nLogSupTestAuth=Verbose\n");
    EXPECT_EQ(Current(Auth), V(EVerbosity::Verbose));
    EXPECT_EQ(Current(Lobby), V(EVerbosity::Warning));
    EXPECT_EQ(Lobby.GetDefault(), V(EVerbosity::Warning));
}

TEST_F(LogSuppression, GlobalAfterAnEntryOverridesIt)
{
    Apply(u"LogSupTestAuth=Verbose\nGlobal=Warning\n");
    EXPECT_EQ(Current(Auth), V(EVerbosity::Warning));
    EXPECT_EQ(Current(Lobby), V(EVerbosity::Warning));
}

TEST_F(LogSuppression, CommandWordsTable)
{
    struct FCase
    {
        const char16_t* Entries;
        uint8 Current;
        uint8 Default;
        uint8 DebugBreak;
    };
    const FCase Cases[] = {
        {u"LogSupTestAuth=Verbose Break", 6, 0x86, 1},
        {u"LogSupTestAuth=", 0, 0, 0},
        {u"Global=Error\nLogSupTestAuth=", 2, 2, 0},
        {u"LogSupTestAuth=Error\nLogSupTestAuth=Off On", 2, 2, 0},
        // Registration remembers the category's own verbosity (Log), which On restores.
        {u"LogSupTestAuth=On", 5, 5, 0},
        {u"LogSupTestAuth=log verbose", 6, 6, 0},
        {u"LogSupTestAuth=Log Verbose", 6, 6, 0},
        {u"LogSupTestAuth=none", 1, 1, 0},
        {u"LogSupTestAuth=off", 1, 1, 0},
        {u"LogSupTestAuth=Default", 0, 0, 0},
        {u"LogSupTestAuth=\"Warning\"", 3, 3, 0},
        {u"Reset=Error", 5, 5, 0},
        {u"LogSupTestAuth=Error Break Break", 2, 2, 0},
    };
    for (const FCase& Case : Cases)
    {
        auto Fresh = std::make_unique<FLogSuppressionRegistry>();
        FLogChannel Category{u"LogSupTestAuth", EVerbosity::Log, EVerbosity::VeryVerbose};
        Default->EmptySections();
        FWideString Text(u"[Core.Log]\n");
        Text += Case.Entries;
        Plain(*Text);
        Fresh->Associate(&Category);
        Fresh->ApplyBootConfiguration();
        EXPECT_EQ(Category.GetVerbosity(), Case.Current) << Narrow(Case.Entries);
        EXPECT_EQ(Category.GetDefault(), Case.Default) << Narrow(Case.Entries);
        EXPECT_EQ(Category.GetDebugBreak(), Case.DebugBreak) << Narrow(Case.Entries);
    }
}

TEST_F(LogSuppression, CommaInAValueMakesASecondCommand)
{
    Apply(u"LogSupTestAuth=Warning, LogSupTestLobby Verbose\n");
    EXPECT_EQ(Current(Auth), V(EVerbosity::Warning));
    EXPECT_EQ(Current(Lobby), V(EVerbosity::Verbose));
}

TEST_F(LogSuppression, CompileTimeMaximumCapsCurrentButNotDefault)
{
    FLogChannel Capped{u"LogSupTestCapped", EVerbosity::Log, EVerbosity::Warning};
    Registry.Associate(&Capped);
    Apply(u"LogSupTestCapped=Verbose\n");
    EXPECT_EQ(Capped.GetDefault(), V(EVerbosity::Verbose));
    EXPECT_EQ(Current(Capped), V(EVerbosity::Warning));
    Registry.Disassociate(&Capped);
}

TEST_F(LogSuppression, LaterCategoriesPickUpSettingsAndSharedNamesCopyTheFirst)
{
    Apply(u"LogSupTestLate=Error\nLogSupTestAuth=Verbose\nLogSupTestNever=On\n");
    FLogChannel Late{u"LogSupTestLate", EVerbosity::Log, EVerbosity::VeryVerbose};
    Registry.Associate(&Late);
    EXPECT_EQ(Current(Late), V(EVerbosity::Error));
    // On for a name nothing remembered gives VeryVerbose.
    FLogChannel Never{u"LogSupTestNever", EVerbosity::Log, EVerbosity::VeryVerbose};
    Registry.Associate(&Never);
    EXPECT_EQ(Current(Never), V(EVerbosity::VeryVerbose));
    Registry.Disassociate(&Never);
    // A second category of an existing name copies the registered one's verbosities.
    Auth.SetVerbosity(EVerbosity::Display);
    FLogChannel Twin{u"LogSupTestAuth", EVerbosity::Log, EVerbosity::VeryVerbose};
    Registry.Associate(&Twin);
    EXPECT_EQ(Current(Twin), V(EVerbosity::Display));
    EXPECT_EQ(Twin.GetDefault(), V(EVerbosity::Verbose));
    Registry.Disassociate(&Twin);
    Registry.Disassociate(&Late);
}

TEST_F(LogSuppression, ReapplyingKeepsRemovedSettingsAndOverridesRuntimeChanges)
{
    Apply(u"LogSupTestAuth=Error\n");
    Auth.SetVerbosity(EVerbosity::VeryVerbose);
    Lobby.SetVerbosity(EVerbosity::VeryVerbose);
    Default->EmptySections();
    Registry.ApplyBootConfiguration();
    EXPECT_EQ(Current(Auth), V(EVerbosity::Error));
    EXPECT_EQ(Current(Lobby), V(EVerbosity::VeryVerbose));
}
