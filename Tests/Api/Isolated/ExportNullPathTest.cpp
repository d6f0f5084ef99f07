/// \file The generated wrappers through the shared library, in a game process of its own: every tested parameter of
/// every built wrapper answered null with the shape's answer and one report, also with LogTAV below Error (answer
/// only); then the Platform and IntegratedPlatform forwards on a real platform.
#include "Support/ExportNullPath.h"
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"

#include "tav_sdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const TavNullPath::FCase GCases[] = {
#include "ExportNullPathCases.inc"
};

struct FLine
{
    std::string Category;
    std::string Text;
    int32_t Level;
};
std::vector<FLine> GLines;
void OnLog(const TAV_LogRecord* Record)
{
    GLines.push_back({Record->CategoryName, Record->MessageText, Record->Level});
}

std::vector<FLine> LinesContaining(const std::string& Text)
{
    std::vector<FLine> Out;
    for (const FLine& Line : GLines)
    {
        if (Line.Text.find(Text) != std::string::npos)
            Out.push_back(Line);
    }
    return Out;
}

class ExportWrappers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const TAV_InitializeOptions Init = TavTest::MakeInitializeOptions("Export Test");
        ASSERT_EQ(TAV_Initialize(&Init), TAV_Success);
        ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
    }
    void SetUp() override
    {
        ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);
        GLines.clear();
    }
};
} // namespace

TEST_F(ExportWrappers, EveryTestedNullGetsItsShapesAnswerAndOneReport)
{
    ASSERT_GT(std::size(GCases), 50u);
    for (const TavNullPath::FCase& Case : GCases)
    {
        SCOPED_TRACE(std::string(Case.Export) + " parameter " + std::to_string(Case.NullParameter));
        GLines.clear();
        TavNullPath::FContext Context;
        EXPECT_TRUE(Case.Run(Context));
        ASSERT_EQ(GLines.size(), 1u);
        EXPECT_EQ(GLines[0].Text, std::string(Case.Export) + " - One or more parameters are null");
        EXPECT_EQ(GLines[0].Category, "LogTAV");
        EXPECT_EQ(GLines[0].Level, 200);
    }
}

TEST_F(ExportWrappers, TheAnswerDoesNotDependOnTheReport)
{
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_LogTAV, 100), TAV_Success);
    for (const TavNullPath::FCase& Case : GCases)
    {
        SCOPED_TRACE(std::string(Case.Export) + " parameter " + std::to_string(Case.NullParameter));
        TavNullPath::FContext Context;
        EXPECT_TRUE(Case.Run(Context));
    }
    EXPECT_TRUE(GLines.empty());
}

TEST_F(ExportWrappers, PlatformFamilyForwards)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    const TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    ASSERT_NE(Platform, nullptr);
    GLines.clear();

    // Getters: the same live handle on every call, null without a report for a component never made.
    const TAV_HAuth Auth = TAV_Platform_GetAuthInterface(Platform);
    ASSERT_NE(Auth, nullptr);
    EXPECT_EQ(TAV_Platform_GetAuthInterface(Platform), Auth);
    EXPECT_EQ(TAV_Platform_GetRTCInterface(Platform), nullptr);
    EXPECT_EQ(TAV_Platform_GetRTCAdminInterface(Platform), nullptr);
    const TAV_HP2P P2P = TAV_Platform_GetP2PInterface(Platform);
    EXPECT_NE(P2P, nullptr);
    EXPECT_EQ(TAV_Platform_GetP2PInterface(Platform), P2P);
    EXPECT_NE(TAV_Platform_GetIntegratedPlatformInterface(Platform), nullptr);
    EXPECT_TRUE(LinesContaining("One or more parameters are null").empty());

    TAV_Platform_Tick(Platform);

    // Statuses round-trip; a null handle reads the enumerations' value 0.
    EXPECT_EQ(TAV_Platform_SetApplicationStatus(Platform, TAV_AS_BackgroundSuspended), TAV_Success);
    EXPECT_EQ(TAV_Platform_GetApplicationStatus(Platform), TAV_AS_BackgroundSuspended);
    EXPECT_EQ(TAV_Platform_SetApplicationStatus(Platform, TAV_AS_Foreground), TAV_Success);
    EXPECT_EQ(TAV_Platform_SetNetworkStatus(Platform, TAV_NS_Offline), TAV_Success);
    EXPECT_EQ(TAV_Platform_GetNetworkStatus(Platform), TAV_NS_Offline);
    EXPECT_EQ(TAV_Platform_GetNetworkStatus(nullptr), TAV_NS_Disabled);
    EXPECT_EQ(TAV_Platform_GetApplicationStatus(nullptr), TAV_AS_BackgroundConstrained);

    // Country: a null code is refused by the wrapper; a set code is read back through buffer and length.
    GLines.clear();
    EXPECT_EQ(TAV_Platform_SetOverrideCountryCode(Platform, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(LinesContaining("TAV_Platform_SetOverrideCountryCode - One or more parameters are null").size(), 1u);
    EXPECT_EQ(TAV_Platform_SetOverrideCountryCode(Platform, "SE"), TAV_Success);
    char Buffer[16];
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_Platform_GetOverrideCountryCode(Platform, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "SE");
    EXPECT_EQ(Length, 3);
    EXPECT_EQ(TAV_Platform_GetActiveCountryCode(Platform, nullptr, Buffer, nullptr), TAV_InvalidParameters);

    // Locale: a null code reaches the platform, which clears the override.
    EXPECT_EQ(TAV_Platform_SetOverrideLocaleCode(Platform, "sv-SE"), TAV_Success);
    GLines.clear();
    EXPECT_EQ(TAV_Platform_SetOverrideLocaleCode(Platform, nullptr), TAV_Success);
    EXPECT_TRUE(LinesContaining("One or more parameters are null").empty());
    Length = sizeof(Buffer);
    EXPECT_EQ(TAV_Platform_GetOverrideLocaleCode(Platform, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "");

    TAV_Platform_GetDesktopCrossplayStatusOptions CrossplayOptions{TAV_PLATFORM_GETDESKTOPCROSSPLAYSTATUS_API_LATEST};
    TAV_Platform_DesktopCrossplayStatusInfo Crossplay{};
    Crossplay.Status = -1;
    EXPECT_EQ(TAV_Platform_GetDesktopCrossplayStatus(Platform, &CrossplayOptions, &Crossplay), TAV_Success);
    EXPECT_NE(Crossplay.Status, -1);

    TAV_Platform_Release(Platform);
}

namespace
{
int GPreLogoutCalls = 0;
TAV_EIntegratedPlatformPreLogoutAction OnPreLogout(const TAV_IntegratedPlatform_UserPreLogoutCallbackInfo*)
{
    ++GPreLogoutCalls;
    return 0;
}
void OnLoginStatusChanged(const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo*) {}
} // namespace

TEST_F(ExportWrappers, IntegratedPlatformFamilyForwards)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    const TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    ASSERT_NE(Platform, nullptr);
    const TAV_HIntegratedPlatform Integrated = TAV_Platform_GetIntegratedPlatformInterface(Platform);
    ASSERT_NE(Integrated, nullptr);
    GLines.clear();

    // Null client data is never tested: the registration and the handler reach the platform.
    const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions NotifyOptions{
        TAV_INTEGRATEDPLATFORM_ADDNOTIFYUSERLOGINSTATUSCHANGED_API_LATEST};
    const TAV_NotificationId Id = TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged(
        Integrated, &NotifyOptions, nullptr, &OnLoginStatusChanged);
    EXPECT_NE(Id, TAV_INVALID_NOTIFICATIONID);
    TAV_IntegratedPlatform_RemoveNotifyUserLoginStatusChanged(Integrated, Id);
    TAV_IntegratedPlatform_RemoveNotifyUserLoginStatusChanged(Integrated, TAV_INVALID_NOTIFICATIONID);

    const TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions SetOptions{
        TAV_INTEGRATEDPLATFORM_SETUSERPRELOGOUTCALLBACK_API_LATEST};
    EXPECT_EQ(TAV_IntegratedPlatform_SetUserPreLogoutCallback(Integrated, &SetOptions, nullptr, &OnPreLogout),
              TAV_Success);
    const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions ClearOptions{
        TAV_INTEGRATEDPLATFORM_CLEARUSERPRELOGOUTCALLBACK_API_LATEST};
    TAV_IntegratedPlatform_ClearUserPreLogoutCallback(Integrated, &ClearOptions);
    EXPECT_TRUE(LinesContaining("One or more parameters are null").empty());

    // A version the platform refuses shows the forward reached it with the record unchanged.
    TAV_IntegratedPlatform_SetUserLoginStatusOptions Status{};
    Status.ApiVersion = 99;
    EXPECT_EQ(TAV_IntegratedPlatform_SetUserLoginStatus(Integrated, &Status), TAV_IncompatibleVersion);
    EXPECT_EQ(GPreLogoutCalls, 0);

    TAV_Platform_Release(Platform);
}
