/// \file The UI component through its exported functions: whether a social overlay host is made, the status
/// listeners, each operation's refusals with their results, usage outcomes and lines, forwarding to a recording
/// host behind the host's interface, the UI event registry and its acknowledgement, and the key and button rules.
#include "Sdk/Overlay/UI/UIClient.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Overlay/Social/ToggleKeyNames.h"
#include "Sdk/OverlayHost/OverlayComponent.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Support/Overlay/UIClientFixture.h"
#include "Support/TestConfigStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TavTest::FRecordingOverlayHost;
using TavTest::FUIResult;
using TavTest::RecordUIResult;
using Vell::Tarnwick::FUIClient;
class UIClient : public TavTest::FUIClientFixture
{
};
} // namespace

TEST_F(UIClient, FlagsAndConfigurationDecideWhetherAHostIsMade)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    EXPECT_EQ(Client->GetName(), FWideString(u"UIClient"));
    EXPECT_EQ(Client->GetSocialOverlay().Get(), Host.Get());
    EXPECT_EQ(Host->Calls, (std::vector<std::string>{"Init", "UpdateConfiguration"}));
    Made.reset();
    EXPECT_EQ(Host->Calls.back(), "Shutdown");

    const struct
    {
        const char16_t* Config; // null: no key
        uint64 Flags;
        bool bHost;
    } Cases[] = {
        {nullptr, 2, false}, {u"Yes", 0, false}, {u"yEs", 0, false}, {u"0", 0, true}, {nullptr, 0, true},
    };
    int Index = 0;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Index);
        TavTest::FTestConfigStore Config(FWideString::Sprintf(u"UIClientConfig%d.ini", Index++).GetText());
        if (Case.Config)
            Config.Add(FWideString::Sprintf(u"[UIClient]\nDisableSocialOverlay=%s\n", Case.Config).GetText());
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.Flags = Case.Flags;
        const uint8 Previous = LogTAVUI.GetVerbosity();
        LogTAVUI.SetVerbosity(EVerbosity::Verbose);
        MakePlatform(MakeShared<FRecordingOverlayHost>(), Options);
        LogTAVUI.SetVerbosity(Previous);
        EXPECT_EQ(bool(Client->GetSocialOverlay()), Case.bHost);
        EXPECT_EQ(LogHas(u"UpdateConfiguration: Social overlay is disabled due to flags passed to TAV_Platform_Create"),
                  Case.Flags != 0);
        Client.Reset();
        Made.reset();
    }
    // A host whose own configuration fails is dropped.
    auto Failing = MakeShared<FRecordingOverlayHost>();
    Failing->bConfigures = false;
    MakePlatform(Failing);
    EXPECT_FALSE(Client->GetSocialOverlay());
    EXPECT_EQ(Failing->Calls, (std::vector<std::string>{"Init", "UpdateConfiguration", "Shutdown"}));
}

TEST_F(UIClient, StatusChangesHideOrResumeTheHost)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    Host->Calls.clear();
    // Only suspended to foreground resumes; leaving the network hides, coming back shows nothing.
    Made->Platform->SetApplicationStatus(TAV_AS_BackgroundSuspended);
    Made->Platform->SetApplicationStatus(TAV_AS_Foreground);
    Made->Platform->SetNetworkStatus(TAV_NS_Offline);
    Made->Platform->SetNetworkStatus(TAV_NS_Online);
    EXPECT_EQ(Host->Calls, (std::vector<std::string>{"HideAll", "Resume", "HideAll"}));
    EXPECT_EQ(Client->GetNetworkStatusCopy(), TAV_NS_Online);
}

TEST_F(UIClient, ShowChecksInOrderAndCompletesOnALaterTick)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    FUIResult Result;
    TAV_UI_ShowFriendsOptions Show{TAV_UI_SHOWFRIENDS_API_LATEST, User.Handle};
    // Suspended is tested before offline; the version before both.
    Made->Platform->SetApplicationStatus(TAV_AS_BackgroundSuspended);
    Made->Platform->SetNetworkStatus(TAV_NS_Offline);
    TAV_UI_ShowFriends(Handle, &Show, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    EXPECT_EQ(Result.Calls, 0);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Calls, 1);
    EXPECT_EQ(Result.Code, TAV_ApplicationSuspended);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowFriends", 1), 1u);
    TAV_UI_ShowFriendsOptions Wrong{2, User.Handle};
    TAV_UI_ShowFriends(Handle, &Wrong, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_IncompatibleVersion);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowFriends", 2), 1u);

    Made->Platform->SetApplicationStatus(TAV_AS_Foreground);
    Made->Platform->SetNetworkStatus(TAV_NS_Online);
    TAV_UI_ShowFriendsOptions Stranger{1, reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x7020))};
    TAV_UI_ShowFriends(Handle, &Stranger, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_InvalidUser);
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_UI_ShowFriendsOptions.LocalUserId reason: User validation failed."));
}

TEST_F(UIClient, WithoutAHostEveryOperationAnswersNotConfigured)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.Flags = 2;
    MakePlatform(nullptr, Options);
    const TAV_UI_SetToggleFriendsKeyOptions Key{1, TAV_UIK_Shift | TAV_UIK_F1};
    EXPECT_EQ(TAV_UI_SetToggleFriendsKey(Handle, &Key), TAV_NotConfigured);
    const TAV_UI_GetToggleFriendsKeyOptions GetKey{1};
    EXPECT_EQ(TAV_UI_GetToggleFriendsKey(Handle, &GetKey), 0);
    EXPECT_TRUE(LogHas(u"TAV_UI_GetToggleFriendsKey failed because the overlay is not currently configured."));
    const TAV_UI_SetDisplayPreferenceOptions Preference{1, TAV_UNL_TopLeft};
    EXPECT_EQ(TAV_UI_SetDisplayPreference(Handle, &Preference), TAV_NotConfigured);
    const TAV_UI_PauseSocialOverlayOptions Pause{1, 1};
    EXPECT_EQ(TAV_UI_PauseSocialOverlay(Handle, &Pause), TAV_NotConfigured);
    EXPECT_EQ(TAV_UI_GetNotificationLocationPreference(Handle), TAV_UNL_BottomRight);
    EXPECT_EQ(TAV_UI_GetNotificationLocationPreference(nullptr), TAV_UNL_BottomRight);
    const TAV_UI_ReportInputStateOptions Input{};
    EXPECT_EQ(TAV_UI_ReportInputState(Handle, &Input), TAV_NotImplemented);
    EXPECT_EQ(Client->ReservedOperation(), TAV_NotImplemented);
    // The overlay component exists (its library did not load), so the memory monitor is passed on and logs nothing.
    const TAV_UI_AddNotifyMemoryMonitorOptions Monitor{1};
    TakeCategoryTexts("LogTAVUI");
    EXPECT_EQ(TAV_UI_AddNotifyMemoryMonitor(Handle, &Monitor, nullptr, [](const TAV_UI_MemoryMonitorCallbackInfo*) {}),
              0u);
    EXPECT_FALSE(LogHas(u"TAV_UI_AddNotifyMemoryMonitor overlay interface not present in FUIClient"));
}

TEST_F(UIClient, WithoutTheOverlayComponentNotificationsAreRefusedWithTheirLines)
{
    FComponentFactory::SetFailingTypeIndexForTesting(TComponentTypeIndex<Vell::Tarnwick::FOverlayComponent>::Get());
    MakePlatform(nullptr);
    FComponentFactory::SetFailingTypeIndexForTesting(-1);
    ASSERT_FALSE(Made->Platform->GetComponent<Vell::Tarnwick::FOverlayComponent>());
    TakeCategoryTexts("LogTAVUI");
    const TAV_UI_AddNotifyMemoryMonitorOptions Monitor{1};
    EXPECT_EQ(TAV_UI_AddNotifyMemoryMonitor(Handle, &Monitor, nullptr, [](const TAV_UI_MemoryMonitorCallbackInfo*) {}),
              0u);
    EXPECT_TRUE(LogHas(u"TAV_UI_AddNotifyMemoryMonitor overlay interface not present in FUIClient"));
    const TAV_UI_AddNotifyDisplaySettingsUpdatedOptions Display{1};
    EXPECT_EQ(TAV_UI_AddNotifyDisplaySettingsUpdated(Handle, &Display, nullptr,
                                                     [](const TAV_UI_OnDisplaySettingsUpdatedCallbackInfo*) {}),
              0u);
    EXPECT_TRUE(
        LogHas(u"TAV_UI_AddNotifyDisplaySettingsUpdated failed because the overlay is not currently configured."));
}

TEST_F(UIClient, DisplaySettingsComeFromTheOverlayComponent)
{
    MakePlatform(nullptr);
    struct FSeen
    {
        int Calls = 0;
        TAV_Bool bVisible = 1;
    } Seen;
    const TAV_UI_AddNotifyDisplaySettingsUpdatedOptions Display{1};
    const TAV_NotificationId Id =
        TAV_UI_AddNotifyDisplaySettingsUpdated(Handle, &Display, &Seen,
                                               [](const TAV_UI_OnDisplaySettingsUpdatedCallbackInfo* Info)
                                               {
                                                   auto& Out = *static_cast<FSeen*>(Info->ClientData);
                                                   ++Out.Calls;
                                                   Out.bVisible = Info->bIsVisible;
                                               });
    EXPECT_NE(Id, 0u);
    // The overlay calls a new listener once with its current state, on a later tick.
    EXPECT_EQ(Seen.Calls, 0);
    Made->Platform->Tick();
    EXPECT_EQ(Seen.Calls, 1);
    EXPECT_EQ(Seen.bVisible, 0);
    TAV_UI_RemoveNotifyDisplaySettingsUpdated(Handle, Id);
}

TEST_F(UIClient, TogglePreferencesAndPause)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    const TAV_UI_SetToggleFriendsKeyOptions Key{1, TAV_UIK_Shift | TAV_UIK_F1};
    EXPECT_EQ(TAV_UI_SetToggleFriendsKey(Handle, &Key), TAV_Success);
    for (int32 Outcome = 0; Outcome < 5; ++Outcome)
        EXPECT_EQ(UsageCount(u"TAV_UI_SetToggleFriendsKey", Outcome), 0u) << Outcome;
    const TAV_UI_GetToggleFriendsKeyOptions GetKey{1};
    EXPECT_EQ(TAV_UI_GetToggleFriendsKey(Handle, &GetKey), TAV_UIK_Shift | TAV_UIK_F1);
    Host->BindAnswer = TAV_NoChange;
    EXPECT_EQ(TAV_UI_SetToggleFriendsKey(Handle, &Key), TAV_NoChange);
    EXPECT_EQ(UsageCount(u"TAV_UI_SetToggleFriendsKey", 1), 1u);

    const struct
    {
        int32 Location;
        TAV_EResult Expected;
    } Locations[] = {{4, TAV_InvalidParameters}, {-1, TAV_InvalidParameters}, {3, TAV_NoChange}, {1, TAV_Success}};
    for (const auto& Case : Locations)
    {
        const TAV_UI_SetDisplayPreferenceOptions Preference{1, Case.Location};
        EXPECT_EQ(TAV_UI_SetDisplayPreference(Handle, &Preference), Case.Expected) << Case.Location;
    }
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_UI_SetDisplayPreferenceOptions.NotificationLocation reason: (-1), "
                       u"expected valid TAV_UI_ENotificationLocation value."));
    EXPECT_EQ(TAV_UI_GetNotificationLocationPreference(Handle), TAV_UNL_TopRight);
    EXPECT_EQ(Host->Calls.back(), "DisplayPreference");

    const TAV_UI_PauseSocialOverlayOptions PauseTwo{1, 2};
    const TAV_UI_PauseSocialOverlayOptions PauseOne{1, 1};
    const TAV_UI_PauseSocialOverlayOptions WrongVersion{2, 1};
    const TAV_UI_IsSocialOverlayPausedOptions Paused{1};
    EXPECT_EQ(TAV_UI_PauseSocialOverlay(Handle, &PauseTwo), TAV_Success);
    EXPECT_FALSE(TAV_UI_IsSocialOverlayPaused(Handle, &Paused));
    EXPECT_EQ(TAV_UI_PauseSocialOverlay(Handle, &WrongVersion), TAV_InvalidParameters);
    EXPECT_EQ(TAV_UI_PauseSocialOverlay(Handle, &PauseOne), TAV_Success);
    EXPECT_TRUE(TAV_UI_IsSocialOverlayPaused(Handle, &Paused));
    EXPECT_EQ(Host->Calls.back(), "Pause");
}

TEST_F(UIClient, UiEventKeysAndAcknowledgement)
{
    MakePlatform(nullptr);
    const uint64 Lobby = Client->CreateLobbyPresenceUiEvent(u"lobby-1", u"abc", 2);
    const auto Found = Client->FindLobbyPresenceUiEvent(u"ABC", 2);
    ASSERT_TRUE(Found.IsSet());
    EXPECT_EQ(Found.GetValue().Id, Lobby);
    EXPECT_EQ(Found.GetValue().Payload, FWideString(u"lobby-1"));
    EXPECT_FALSE(Client->FindSessionPresenceUiEvent(u"ABC", 2).IsSet());
    EXPECT_EQ(Vell::Tarnwick::MakePresenceUiEventKeyText(u"abc", 7), FWideString(u"abc_Unknown"));
    EXPECT_EQ(Vell::Tarnwick::MakePresenceUiEventKeyText(u"", 0), FWideString(u"_JoinPresenceSession"));

    // Two events under one custom key: removing the older keeps the newer findable; removing the newer leaves the
    // older without the key.
    const uint64 Older = Client->CreateCustomUiEvent(u"p-old", u"key");
    const uint64 Newer = Client->CreateCustomUiEvent(u"p-new", u"key");
    Client->RemoveUiEvent(Older);
    ASSERT_TRUE(Client->FindCustomUiEvent(u"KEY").IsSet());
    EXPECT_EQ(Client->FindCustomUiEvent(u"KEY").GetValue().Id, Newer);
    const uint64 Oldest = Client->CreateCustomUiEvent(u"p-3", u"other");
    const uint64 Latest = Client->CreateCustomUiEvent(u"p-4", u"other");
    Client->RemoveUiEvent(Latest);
    EXPECT_FALSE(Client->FindCustomUiEvent(u"other").IsSet());
    EXPECT_TRUE(Client->GetUiEventPayload(Oldest).IsSet());

    std::vector<std::pair<TAV_UI_EventId, TAV_EResult>> Acknowledged;
    FNameKey Key = Made->Platform->GetSharedLookupObject()->AddHandler<FUiEventAcknowledgedInternal>(
        [&](TAV_UI_EventId Id, TAV_EResult Result) { Acknowledged.emplace_back(Id, Result); });
    TAV_UI_AcknowledgeEventIdOptions Ack{1, Lobby, TAV_Canceled};
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle, &Ack), TAV_Success);
    Ack.UiEventId = 0;
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle, &Ack), TAV_InvalidParameters);
    Ack.UiEventId = Latest;
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle, &Ack), TAV_NotFound);
    Ack = {2, Lobby, TAV_Success};
    EXPECT_EQ(TAV_UI_AcknowledgeEventId(Handle, &Ack), TAV_IncompatibleVersion);
    EXPECT_TRUE(LogHas(u"Incompatible TAV_UI_AcknowledgeEventId version specified (2), expected range (1 to 1)"));
    EXPECT_EQ(Acknowledged, (std::vector<std::pair<TAV_UI_EventId, TAV_EResult>>{{Lobby, TAV_Canceled}}));
    Made->Platform->GetSharedLookupObject()->Remove(Key);
}

TEST(ToggleKeyNames, BindingRulesAndNames)
{
    using namespace Vell::Tarnwick;
    for (uint32 Valid : {0x10042u, 0x40003u, 0x10001u, 0x2004Du})
        EXPECT_TRUE(IsValidKeyCombination(Valid)) << std::hex << Valid;
    for (uint32 Invalid : {0x42u, 0x90042u, 0x1004Eu, 0x20019u, 0x110042u, 0x10000u, 0x10066u})
        EXPECT_FALSE(IsValidKeyCombination(Invalid)) << std::hex << Invalid;
    for (uint32 Valid : {0x500u, 0x400u, 0x8000u, 0u, 0x300u})
        EXPECT_TRUE(IsValidButtonCombination(Valid)) << std::hex << Valid;
    for (uint32 Invalid : {0x100u, 0x1u, 0x200u, 0x10400u})
        EXPECT_FALSE(IsValidButtonCombination(Invalid)) << std::hex << Invalid;

    const auto Texts = [](const TArray<FWideString>& Names)
    {
        std::vector<std::u16string> Out;
        for (const FWideString& Name : Names)
            Out.emplace_back(*Name);
        return Out;
    };
    EXPECT_EQ(Texts(KeyCombinationToNames(0x30042)), (std::vector<std::u16string>{u"Shift", u"Control", u"F1"}));
    EXPECT_EQ(Texts(KeyCombinationToNames(0x10000)), (std::vector<std::u16string>{u"Shift", u"None"}));
    EXPECT_TRUE(KeyCombinationToNames(0x10066).IsEmpty());
    EXPECT_EQ(Texts(ButtonCombinationToNames(0x8400)),
              (std::vector<std::u16string>{u"LeftTrigger", u"RightThumbstick"}));
    EXPECT_EQ(KeyNameToValue(u"Control"), 0x20000u);
    EXPECT_EQ(KeyNameToValue(u"shift") | KeyNameToValue(u"f3"), 0x10044u);
    EXPECT_EQ(KeyNameToValue(u"F25"), 0u);
    EXPECT_EQ(KeyNameToValue(u"Oem8"), 101u);
    EXPECT_EQ(ButtonNameToValue(u"RightThumbstick"), 0x8000u);
    EXPECT_EQ(ButtonNameToValue(u"None"), 0u);
}
