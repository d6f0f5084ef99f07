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
class FRecordingIntentHost final : public Vell::Tarnwick::ISocialOverlayIntentHost
{
public:
    TSharedPointer<FNotificationRegistry> GetIntentRegistry() override { return Registry; }
    const Vell::Tarnwick::FIntentStatus* FindIntentStatus(FVellAccountId LocalUser,
                                                          const FWideString& CorrelationId) override
    {
        const auto Found = Statuses.find({LocalUser.Handle, IntentNarrow(CorrelationId)});
        return Found != Statuses.end() ? &Found->second : nullptr;
    }
    void PublishIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId,
                             const Vell::Tarnwick::FIntentStatus& Status) override
    {
        Statuses[{LocalUser.Handle, IntentNarrow(CorrelationId)}] = Status;
        ++Publications;
    }

    Vell::Tarnwick::FSocialOverlayIntent HandleDisplayUpdateIntent(FVellAccountId LocalUser,
                                                                   const Vell::Tarnwick::FOverlayDisplayUpdate& Update)
    {
        DisplayUsers.push_back(LocalUser);
        LastDisplay = Update;
        return Vell::Tarnwick::MakeSocialOverlayIntent<Vell::Tarnwick::FDisplayUpdateIntent>();
    }
    Vell::Tarnwick::FSocialOverlayIntent HandleLogAnalyticIntent(FVellAccountId LocalUser,
                                                                 const Vell::Tarnwick::FOverlayAnalyticEvent& Event)
    {
        AnalyticUsers.push_back(LocalUser);
        LastEventName = Event.EventName;
        return Vell::Tarnwick::MakeCompletedSocialOverlayIntent<Vell::Tarnwick::FLogAnalyticIntent>(TAV_Success);
    }

    // The host's two registrations, bound through a weak reference to Self.
    template <ESharedPointerMode Mode> void RegisterOwnHandlers(const TSharedPointer<FRecordingIntentHost, Mode>& Self)
    {
        const TWeakPointer<FRecordingIntentHost, Mode> Weak(Self);
        DisplayKey = AddIntentHandler<Vell::Tarnwick::FDisplayUpdateIntent>(
            *Registry, MakeWeakHostIntentHandler<Vell::Tarnwick::FDisplayUpdateIntent, FRecordingIntentHost, Mode,
                                                 &FRecordingIntentHost::HandleDisplayUpdateIntent>(Weak));
        AnalyticKey = AddIntentHandler<Vell::Tarnwick::FLogAnalyticIntent>(
            *Registry, MakeWeakHostIntentHandler<Vell::Tarnwick::FLogAnalyticIntent, FRecordingIntentHost, Mode,
                                                 &FRecordingIntentHost::HandleLogAnalyticIntent>(Weak));
    }

    TSharedPointer<FNotificationRegistry> Registry = MakeShared<FNotificationRegistry>();
    std::map<std::pair<TAV_VellAccountId, std::string>, Vell::Tarnwick::FIntentStatus> Statuses;
    int32 Publications = 0;
    std::vector<FVellAccountId> DisplayUsers;
    std::vector<FVellAccountId> AnalyticUsers;
    TOptionalValue<Vell::Tarnwick::FOverlayDisplayUpdate> LastDisplay;
    TOptionalValue<FWideString> LastEventName;
    FNameKey DisplayKey;
    FNameKey AnalyticKey;
};
} // namespace OverlayIntentTesting
