/// \file The analytics client stand-in: its component table and lists, the development phase and the recorded
/// events.
#include "Sdk/Services/Analytics/AnalyticsClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Services/Analytics/AnalyticsComponent.h"

namespace Vell::Tarnwick
{
bool FAnalyticsClient::Init(TSharedPointer<FVaveRazidPlatform>)
{
    ReadDevPhase();
    bInitialized = true;
    const FWideString Name = GetName();
    for (int32 Index = 0; Index < ConfigureList.Num(); ++Index)
    {
        const TSharedPointer<FAnalyticsComponent> Component = ConfigureList[Index];
        Component->Configure(Name);
    }
    return true;
}

void FAnalyticsClient::Shutdown()
{
    for (int32 Index = 0; Index < Components.Num(); ++Index)
    {
        if (const TSharedPointer<FAnalyticsComponent> Component = Components[Index])
        {
            Component->FlushNow();
        }
    }
}

void FAnalyticsClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::Tick");
    // By index and through a reference of its own: a tick may register further objects.
    for (int32 Index = 0; Index < TickList.Num(); ++Index)
    {
        const TSharedPointer<FAnalyticsComponent> Component = TickList[Index];
        Component->Tick(DeltaSeconds);
    }
}

TSharedPointer<FAnalyticsComponent> FAnalyticsClient::FindComponent(int32 Index) const
{
    if (Index < 0 || Index >= Components.Num())
    {
        return TSharedPointer<FAnalyticsComponent>();
    }
    return Components[Index];
}

void FAnalyticsClient::AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component)
{
    if (Index < 0 || !Component)
    {
        return;
    }
    if (Index >= Components.Num())
    {
        Components.SetNum(Index + 1);
    }
    Components[Index] = Component;
    if (Component->WantsTick())
    {
        TickList.Add(Component);
    }
    if (Component->WantsConfigure())
    {
        ConfigureList.Add(Component);
        if (bInitialized)
        {
            Component->Configure(GetName());
        }
    }
}

bool FAnalyticsClient::IsDevPhaseEnabled(int32 Phase) const
{
    if (Phase == 3 || DevPhase == 3)
    {
        return false;
    }
    return Phase == 0 || DevPhase == 0 || Phase == DevPhase;
}

void FAnalyticsClient::ReadDevPhase()
{
    FWideString Text;
    DevPhase =
        GConfig && GConfig->GetString(*GetName(), u"DevPhase", Text, GDefaultConfigFile) ? ParseDevPhase(Text) : 2;
}

void FAnalyticsClient::RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes,
                                   bool bRecordFlag, uint8 Routing)
{
    FRecordedAnalyticsEvent& Event = RecordedEvents[RecordedEvents.AddDefaulted()];
    Event.Name = EventName;
    Event.Attributes = std::move(Attributes);
    Event.bRecordFlag = bRecordFlag;
    Event.Routing = Routing;
}

int32 ParseDevPhase(const FWideString& Text)
{
    static const struct
    {
        const char16_t* Name;
        int32 Phase;
    } Names[] = {{u"Permissive", 0}, {u"Always", 0},   {u"Dev", 1},  {u"Development", 1},
                 {u"Release", 2},    {u"Disabled", 3}, {u"Never", 3}};
    for (const auto& Entry : Names)
    {
        if (Text.EqualsIgnoreCase(Entry.Name))
        {
            return Entry.Phase;
        }
    }
    const char16_t* At = *Text;
    if (*At == u'-' || *At == u'+')
    {
        ++At;
    }
    if (*At == 0)
    {
        return 2;
    }
    for (const char16_t* Digit = At; *Digit; ++Digit)
    {
        if (*Digit < u'0' || *Digit > u'9')
        {
            return 2;
        }
    }
    return FWideCStr::Atoi(*Text);
}
} // namespace Vell::Tarnwick
