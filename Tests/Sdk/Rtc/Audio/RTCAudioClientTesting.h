/// \file A platform made with RTC options and its RTCAudio handle, for the tests of the exported RTCAudio calls: the
/// audio engine on the file layer in a folder of the suite's own, a product user known to the registry, the rooms
/// of that user and the invalid-use counts of the calls.
#pragma once

#include "Core/Platform/PlatformText.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace TavTest
{
// Gives each test a fresh platform with RTC options, its RTC client and the exported audio handle.
// The suite's setup points the audio backend at a temporary folder through the environment, which
// has to happen before SetUp creates a platform. Tests then call the exported functions with Audio
// and User, and use the lookups here to see what those calls left in the client's rooms, the usage
// counters and the captured log.
inline bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Text)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Text) != std::u16string::npos)
            return true;
    }
    return false;
}

class FRTCAudioClientTest : public FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        using namespace Vell::Tarnwick;
        // The registry may already exist from an earlier suite in this process, so it is created
        // only when it is not ready.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        // A writable array, because mkdtemp replaces the X characters in place.
        char Template[] = "/tmp/tav-rtcaudio-client-XXXXXX";
        Folder = mkdtemp(Template);
        // The last argument makes this value win over one already set in the environment.
        setenv("TAV_AUDIO_BACKEND", ("file:" + Folder).c_str(), 1);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + Folder).c_str()); }
    void SetUp() override
    {
        using namespace Vell::Tarnwick;
        FProcessLogTest::SetUp();
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.RTCOptions = ValidRTCOptions();
        Made = std::make_unique<FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        Audio = TAV_RTC_GetAudioInterface(TavExports::PlatformInterface(*Made->Platform).GetRTCInterface());
        ASSERT_NE(Audio, nullptr);
        User = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6d").Handle;
        Stranger = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6f").Handle;
        // Takes the lines logged while the platform was made, before the test body runs.
        TakeCategoryTexts("LogTAVRTC");
    }
    void TearDown() override
    {
        // The fixture's reference to the client goes first, so that it does not keep the client
        // alive past its platform.
        Client.Reset();
        Made.reset();
        FProcessLogTest::TearDown();
    }

    // Returns null both when User has no local user yet and when no room has that name. Names
    // match without regard to case, so "Room" also finds "room".
    TSharedPointer<Vell::Tarnwick::FRTCRoomParts> FindRoom(const char* Room) const
    {
        using namespace Vell::Tarnwick;
        const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
        if (!Local)
            return nullptr;
        for (const TSharedPointer<FRTCRoomParts>& Parts : Local->SnapshotRooms())
        {
            if (Parts->State->RoomName.EqualsIgnoreCase(WideFromUtf8(Room)))
                return Parts;
        }
        return nullptr;
    }
    // Reads the invalid-use count kept under the pair "RTCClient" and Api. A result of 0 can also
    // mean that there are no metrics or that the call has no counter yet.
    uint32 InvalidUses(const char16_t* Api) const
    {
        using namespace Vell::Tarnwick;
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Made->Platform);
        if (!Metrics)
            return 0;
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"RTCClient") && Pair.Key.Second.EqualsIgnoreCase(Api))
                return Pair.Value.Counts[int32(EUsageOutcome::InvalidUsage)];
        }
        return 0;
    }

    // Static because the suite's setup and teardown are static and share it across all tests of
    // the suite.
    static inline std::string Folder;
    std::unique_ptr<FTestPlatform> Made;
    TSharedPointer<Vell::Tarnwick::FRTCClient> Client;
    // Fetched again from the new platform in each SetUp, so a copy must not be carried from one
    // test to the next.
    TAV_HRTCAudio Audio = nullptr;
    TAV_ProductUserId User = nullptr;
    // Known to the registry, without a local user.
    TAV_ProductUserId Stranger = nullptr;
};
} // namespace TavTest
