/// \file What the room analytics tests share: the RTC platform object as a room holds it, reaching a given SDK
/// platform without a conference client of its own, and an attribute's value as the provider writes it.
#pragma once

#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"

#include <string>

namespace TavTest
{
class FRtcOwnerForTests final : public Vell::Tarnwick::FRTCPlatform
{
public:
    explicit FRtcOwnerForTests(TSharedPointer<FVaveRazidPlatform> InPlatform) : Platform(std::move(InPlatform)) {}
    TSharedPointer<FVaveRazidPlatform> GetPlatformPinned() const override { return Platform; }
    TWeakPointer<FVaveRazidPlatform> GetPlatformWeak() const override { return Platform; }

private:
    TSharedPointer<FVaveRazidPlatform> Platform;
};

// A text attribute quoted, a fragment bare; "<absent>" when the event has no such attribute.
inline std::u16string WrittenAttribute(const Vell::Tarnwick::FRecordedAnalyticsEvent& Event, const char16_t* Name)
{
    for (const FAnalyticsAttribute& Attribute : Event.Attributes)
    {
        if (Attribute.Name.Equals(FWideString(Name)))
            return Attribute.Kind == FAnalyticsAttribute::KindNumber ? std::u16string(*Attribute.Value)
                                                                     : u"\"" + std::u16string(*Attribute.Value) + u"\"";
    }
    return u"<absent>";
}
} // namespace TavTest
