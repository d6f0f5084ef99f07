/// \file The event objects' shared operations, the platform's base attribute holder and the named-event senders.
#include "Sdk/Platform/UsageMetrics/AnalyticsEvents.h"

int32 FAnalyticsEventComponent::GetAttributeCount() const
{
    return (CommonAttributes ? CommonAttributes->GetAttributeCount() : 0) + Attributes.Num() + EventAttributeCount;
}

void FAnalyticsEventComponent::AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const
{
    if (CommonAttributes)
        CommonAttributes->AppendCommonAttributes(Out);
    for (const FAnalyticsAttribute& Attribute : Attributes)
        Out.Add(Attribute);
}

void FAnalyticsEventComponent::SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    Owner = Platform;
    CommonAttributes = GetOrCreateBaseService(Platform);
}

TSharedPointer<FDefaultAnalyticsComponent> GetOrCreateBaseService(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    // The plain holder class itself is the base: every event class of a platform shares its one entry.
    return GetComponent<FDefaultAnalyticsComponent>(Platform);
}

void SendAntiCheatServerActiveSessionEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 PlayerCount)
{
    SendNamedEvent<FAntiCheatServerActiveSessionEvent>(Platform, [&](TArray<FAnalyticsAttribute>& Out)
                                                       { Out.Add(FAnalyticsAttribute(u"PlayerCount", PlayerCount)); });
}

void SendAntiCheatServerAuthEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 RegisterTimeout, bool bAuthSuccess,
                                  const TOptionalValue<double>& Auth1Time, const TOptionalValue<double>& Auth2Time)
{
    SendNamedEvent<FAntiCheatServerAuthEvent>(
        Platform,
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            Out.Add(FAnalyticsAttribute(u"RegisterTimeout", RegisterTimeout));
            Out.Add(FAnalyticsAttribute(u"AuthSuccess", FWideString::FromBool(bAuthSuccess)));
            if (Auth1Time.IsSet())
                Out.Add(FAnalyticsAttribute(u"Auth1Time", Auth1Time.GetValue()));
            if (Auth2Time.IsSet())
                Out.Add(FAnalyticsAttribute(u"Auth2Time", Auth2Time.GetValue()));
        });
}

void SendAntiCheatServerKickEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 KickReason)
{
    SendNamedEvent<FAntiCheatServerKickEvent>(Platform, [&](TArray<FAnalyticsAttribute>& Out)
                                              { Out.Add(FAnalyticsAttribute(u"KickReason", KickReason)); });
}

void SendAntiCheatClientPeerAuthenticationEvent(TSharedPointer<FVaveRazidPlatform> Platform,
                                                double RemoteAuthenticationTimeout, double RemoteAuthenticationTime)
{
    SendNamedEvent<FAntiCheatClientPeerAuthenticationEvent>(
        Platform,
        [&](TArray<FAnalyticsAttribute>& Out)
        {
            Out.Add(FAnalyticsAttribute(u"RemoteAuthenticationTimeout", RemoteAuthenticationTimeout));
            Out.Add(FAnalyticsAttribute(u"RemoteAuthenticationTime", RemoteAuthenticationTime));
        });
}

void SendAntiCheatClientKickEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 KickReason,
                                  const FWideString& KickId)
{
    SendNamedEvent<FAntiCheatClientKickEvent>(Platform,
                                              [&](TArray<FAnalyticsAttribute>& Out)
                                              {
                                                  Out.Add(FAnalyticsAttribute(u"KickReason", KickReason));
                                                  Out.Add(FAnalyticsAttribute(u"KickId", KickId));
                                              });
}
