/// \file What the intent tests share: page objects from JSON text, and a recording social overlay host with its
/// users' "intent-status" collections and its two weakly bound handlers.
#pragma once

#include "Core/Containers/StringConversion.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Tests/Support/Overlay/JsonBridgeValues.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OverlayIntentTesting
{
// The page's value of a JSON text (strict JSON; the test's own texts).
inline FJsBridgeOwnedValue IntentPageValue(const char* Json)
{
    FJsonVariant Parsed;
    EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Json), int64(std::strlen(Json)), Parsed))
        << Json;
    return MakeBridgeValueFromJson(Parsed);
}

inline std::string IntentNarrow(const FWideString& Text)
{
    const TWideToUtf8Buffer Buffer(Text.GetText(), Text.Len(), 0);
    return std::string(Buffer.GetData() ? Buffer.GetData() : "", size_t(Buffer.GetLength()));
}

// The host until the social overlay host exists: per-user intent statuses, a registry, and the host's handlers
// for "display-update" and "log-analytic" recorded with the user they were called for.
class FRecordingIntentHost final : public ISocialOverlayIntentHost
{
public:
    TSharedPointer<FNotificationRegistry> GetIntentRegistry() override { return Registry; }
    const FIntentStatus* FindIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId) override
    {
        const auto Found = Statuses.find({LocalUser.Handle, IntentNarrow(CorrelationId)});
        return Found != Statuses.end() ? &Found->second : nullptr;
    }
    void PublishIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId,
                             const FIntentStatus& Status) override
    {
        Statuses[{LocalUser.Handle, IntentNarrow(CorrelationId)}] = Status;
        ++Publications;
    }

    FSocialOverlayIntent HandleDisplayUpdateIntent(FVellAccountId LocalUser, const FOverlayDisplayUpdate& Update)
    {
        DisplayUsers.push_back(LocalUser);
        LastDisplay = Update;
        return MakeSocialOverlayIntent<FDisplayUpdateIntent>();
    }
    FSocialOverlayIntent HandleLogAnalyticIntent(FVellAccountId LocalUser, const FOverlayAnalyticEvent& Event)
    {
        AnalyticUsers.push_back(LocalUser);
        LastEventName = Event.EventName;
        return MakeCompletedSocialOverlayIntent<FLogAnalyticIntent>(TAV_Success);
    }

    // The host's two registrations, bound through a weak reference to Self.
    template <ESharedPointerMode Mode> void RegisterOwnHandlers(const TSharedPointer<FRecordingIntentHost, Mode>& Self)
    {
        const TWeakPointer<FRecordingIntentHost, Mode> Weak(Self);
        DisplayKey = AddIntentHandler<FDisplayUpdateIntent>(
            *Registry, MakeWeakHostIntentHandler<FDisplayUpdateIntent, FRecordingIntentHost, Mode,
                                                 &FRecordingIntentHost::HandleDisplayUpdateIntent>(Weak));
        AnalyticKey = AddIntentHandler<FLogAnalyticIntent>(
            *Registry, MakeWeakHostIntentHandler<FLogAnalyticIntent, FRecordingIntentHost, Mode,
                                                 &FRecordingIntentHost::HandleLogAnalyticIntent>(Weak));
    }

    TSharedPointer<FNotificationRegistry> Registry = MakeShared<FNotificationRegistry>();
    std::map<std::pair<TAV_VellAccountId, std::string>, FIntentStatus> Statuses;
    int32 Publications = 0;
    std::vector<FVellAccountId> DisplayUsers;
    std::vector<FVellAccountId> AnalyticUsers;
    TOptionalValue<FOverlayDisplayUpdate> LastDisplay;
    TOptionalValue<FWideString> LastEventName;
    FNameKey DisplayKey;
    FNameKey AnalyticKey;
};
} // namespace OverlayIntentTesting
