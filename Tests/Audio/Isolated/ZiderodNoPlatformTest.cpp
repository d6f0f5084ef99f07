/// \file The engine when no mixer platform can be made: its module started on a thread that is not the game thread
/// finds no loaded mixer module, and the exports that need a platform answer an error instead of using none.
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST(ZiderodNoPlatform, ExportsThatNeedAPlatformAnswerUnexpectedError)
{
    // The game thread is this one; the engine is used from another before the mixer module was ever loaded.
    GameThreadId.store(FPlatformThreading::GetCurrentThreadId());
    GameThreadIdSet.store(true);
    ASSERT_FALSE(FModuleRegistry::Get().IsModuleLoaded(u"AudioMixerXAudio2"));
    std::thread Engine(
        []
        {
            EXPECT_EQ(TAV_Audio_RemoveNotifyDevicesChanged(), TAV_UnexpectedError);
            TAV_Ziderod_InitializeOptions Options{1, nullptr};
            EXPECT_EQ(TAV_Ziderod_Initialize(&Options), TAV_UnexpectedError);
            int32_t Count = -1;
            EXPECT_EQ(TAV_Audio_QueryOutputDevices(&Count), TAV_InvalidState); // never initialised
            EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_UnexpectedError);
        });
    Engine.join();
    EXPECT_TRUE(FModuleRegistry::Get().IsModuleLoaded(u"Ziderod"));
}
} // namespace
