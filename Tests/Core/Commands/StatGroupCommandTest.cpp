/// The stat command: word matching, group tokens, the None group and what the hooks record.
#include "Core/Commands/StatGroupCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct FHookProbe
{
    std::vector<std::u16string> Groups;
    int NoneCalls = 0;
    bool bEnable = true;
    uint64_t EnableHandle = 0;
    uint64_t NoneHandle = 0;

    FHookProbe()
    {
        EnableHandle = FStatGroupHooks::EnableHook().AddLambda(
            [this](const FWideString& Group, bool& bOutEnable, bool&)
            {
                Groups.emplace_back(*Group);
                bOutEnable = bEnable;
            });
        NoneHandle = FStatGroupHooks::NoneHook().AddLambda([this] { ++NoneCalls; });
    }
    ~FHookProbe()
    {
        FStatGroupHooks::EnableHook().Remove(EnableHandle);
        FStatGroupHooks::NoneHook().Remove(NoneHandle);
    }
};

TEST(StatGroupCommand, GroupTextReachesTheHook)
{
    struct FCase
    {
        const char16_t* Command;
        const char16_t* Group; // null: the hook is not called
    };
    const FCase Cases[] = {
        {u"STAT Net", u"Net"},
        {u"  stat    STATGROUP_Net", u"Net"},
        {u"\tStat Net+", u"Net"},
        {u"stat \"My Group\" extra", u"My Group"},
        {u"stat a\"b c\"d e", u"a\"b c\"d"},
        {u"stat Net_3", u"Net_3"},
        {u"statistics Net", nullptr},
        {u"stat", nullptr},
        {u"stat    ", nullptr},
        {u"stat \r\n", nullptr},
        {u"budget Net", nullptr},
        {u"stat budget Net", u"Net"},
        {u"unrelated", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Command, Case.Command + std::char_traits<char16_t>::length(Case.Command)));
        FHookProbe Probe;
        EXPECT_FALSE(FStatGroupCommand::ExecCommand(Case.Command));
        if (Case.Group != nullptr)
        {
            ASSERT_EQ(Probe.Groups.size(), 1u);
            EXPECT_EQ(Probe.Groups[0], Case.Group);
        }
        else
        {
            EXPECT_TRUE(Probe.Groups.empty());
        }
        EXPECT_EQ(Probe.NoneCalls, 0);
    }
}

TEST(StatGroupCommand, NoneGroupCallsOnlyTheNoneHook)
{
    FHookProbe Probe;
    EXPECT_FALSE(FStatGroupCommand::ExecCommand(u"stat STATGROUP_None"));
    EXPECT_EQ(Probe.NoneCalls, 1);
    EXPECT_TRUE(Probe.Groups.empty());
    EXPECT_FALSE(ToggleStatGroup(FInternedName::FromAnsiCString("statgroup_none")));
}

TEST(StatGroupCommand, EnableFlagPicksTheSet)
{
    EXPECT_TRUE(ToggleStatGroup(FInternedName::FromAnsiCString("STATGROUP_Unheard")));
    EXPECT_FALSE(FStatGroupHooks::EnabledStatGroups().Contains(FWideString(u"Unheard")));
    FHookProbe Probe;
    EXPECT_TRUE(ToggleStatGroup(FInternedName::FromAnsiCString("STATGROUP_Audio")));
    Probe.bEnable = false;
    EXPECT_TRUE(ToggleStatGroup(FInternedName::FromAnsiCString("Memory")));
    EXPECT_TRUE(FStatGroupHooks::EnabledStatGroups().Contains(FWideString(u"audio")));
    EXPECT_TRUE(FStatGroupHooks::DisabledStatGroups().Contains(FWideString(u"Memory")));
    EXPECT_FALSE(FStatGroupHooks::EnabledStatGroups().Contains(FWideString(u"Unheard")));
}

TEST(StatGroupCommand, HandlerIsOnTheCommandList)
{
    int StatHandlers = 0;
    for (FRegisteredExec* Handler = FRegisteredExec::GetFirstHandler(); Handler; Handler = Handler->GetNextHandler())
        StatHandlers += dynamic_cast<FStatGroupCommand*>(Handler) != nullptr;
    EXPECT_EQ(StatHandlers, 1);
    {
        FStatGroupCommand Extra;
        FRegisteredExec* Last = FRegisteredExec::GetFirstHandler();
        while (Last->GetNextHandler() != nullptr)
            Last = Last->GetNextHandler();
        EXPECT_EQ(Last, &Extra);
    }
    for (FRegisteredExec* Handler = FRegisteredExec::GetFirstHandler(); Handler; Handler = Handler->GetNextHandler())
    {
        EXPECT_NE(Handler->GetNextHandler(), Handler);
    }
}
} // namespace
