/// \file In a fresh process: every network module is registered by its exact name before anything runs, none is
/// loaded until asked for, and the default ones load and unload doing nothing; the two new log categories.
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"

#include <gtest/gtest.h>

namespace
{
const char16_t* const NetModules[] = {u"SSL",           u"NetCommon",           u"Sockets",
                                      u"HTTP",          u"WebSockets",          u"ThreadedTickWebSocket",
                                      u"Stomp",         u"PlatformCryptoTypes", u"PlatformCryptoOpenSSL",
                                      u"PlatformCrypto"};
} // namespace

TEST(NetModules, RegisteredNotLoadedAndDefaultsDoNothing)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    for (const char16_t* Name : NetModules)
        EXPECT_FALSE(Registry.IsModuleLoaded(Name));
    for (const char16_t* Name : {u"NetCommon", u"PlatformCryptoTypes", u"PlatformCryptoOpenSSL", u"PlatformCrypto"})
    {
        FModuleInterface* Module = Registry.LoadModule(Name);
        ASSERT_NE(Module, nullptr);
        EXPECT_EQ(typeid(*Module), typeid(FModuleInterface));
        EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(Name), false));
    }
    EXPECT_EQ(Registry.LoadModule(u"Net Common"), nullptr);
}

TEST(NetModules, LogCategoriesAndTheirCeiling)
{
    EXPECT_EQ(LogMultichannelTCP.GetDefault(), uint8(EVerbosity::Log));
    EXPECT_EQ(LogWinHttp.GetDefault(), uint8(EVerbosity::Log));
    EXPECT_EQ(LogHttp.GetDefault(), uint8(EVerbosity::Display));
    EXPECT_EQ(LogSsl.GetDefault(), uint8(EVerbosity::Warning));
    LogWinHttp.SetVerbosity(uint8(12));
    EXPECT_EQ(LogWinHttp.GetVerbosity(), uint8(EVerbosity::VeryVerbose));
}
