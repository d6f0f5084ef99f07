/// \file The session start with a fresh id and the typed event recorders of every analytics provider.
#include "Sdk/Services/Analytics/AnalyticsProvider.h"

#include "Core/Text/Guid.h"
#include "Core/Text/ValueText.h"

namespace Vell::Tarnwick
{
namespace
{
FAnalyticsAttributes CopyWithRoom(const FAnalyticsAttributes& Attributes, int32 Extra)
{
    FAnalyticsAttributes Out;
    Out.Reserve(Attributes.Num() + Extra);
    Out.Append(Attributes);
    return Out;
}

void AddText(FAnalyticsAttributes& Out, const char16_t* Name, const FWideString& Value)
{
    Out.Emplace(FWideString(Name), Value);
}

// The caller's attributes, then the currency type and amount.
FAnalyticsAttributes CurrencyAttributes(const FWideString& GameCurrencyType, int32 GameCurrencyAmount,
                                        const FAnalyticsAttributes& Attributes)
{
    FAnalyticsAttributes All = CopyWithRoom(Attributes, 2);
    AddText(All, u"GameCurrencyType", GameCurrencyType);
    All.Emplace(FWideString(u"GameCurrencyAmount"), GameCurrencyAmount);
    return All;
}
} // namespace

bool FAnalyticsProviderInterface::StartSession(const FAnalyticsAttributes& Attributes)
{
    return StartSession(FGuidValue::NewGuid().ToWideString(EGuidTextFormat::Braced), Attributes);
}

void FAnalyticsProviderInterface::RecordEvent(const FWideString& EventName, const FAnalyticsAttributes& Attributes)
{
    RecordEvent(FWideString(EventName), Attributes);
}

void FAnalyticsProviderInterface::RecordBuildInfoEvent(const FWideString& BuildInfo)
{
    FAnalyticsAttributes Attributes;
    AddText(Attributes, u"BuildInfo", BuildInfo);
    RecordEvent(FWideString(u"BuildInfo"), Attributes);
}

void FAnalyticsProviderInterface::RecordGenderEvent(const FWideString& Gender)
{
    FAnalyticsAttributes Attributes;
    AddText(Attributes, u"Gender", Gender);
    RecordEvent(FWideString(u"Gender"), Attributes);
}

void FAnalyticsProviderInterface::RecordLocationEvent(const FWideString& Location)
{
    FAnalyticsAttributes Attributes;
    AddText(Attributes, u"Location", Location);
    RecordEvent(FWideString(u"Location"), Attributes);
}

void FAnalyticsProviderInterface::RecordAgeEvent(int32 Age)
{
    FAnalyticsAttributes Attributes;
    Attributes.Emplace(FWideString(u"Age"), Age);
    RecordEvent(FWideString(u"Age"), Attributes);
}

void FAnalyticsProviderInterface::RecordItemPurchaseEvent(const FWideString& ItemId, int32 ItemQuantity,
                                                          const FAnalyticsAttributes& Attributes)
{
    FAnalyticsAttributes All = CopyWithRoom(Attributes, 2);
    AddText(All, u"ItemId", ItemId);
    All.Emplace(FWideString(u"ItemQuantity"), ItemQuantity);
    RecordEvent(FWideString(u"Item Purchase"), All);
}

void FAnalyticsProviderInterface::RecordItemPurchaseEvent(const FWideString& ItemId, const FWideString& Currency,
                                                          int32 PerItemCost, int32 ItemQuantity)
{
    FAnalyticsAttributes Attributes;
    AddText(Attributes, u"Currency", Currency);
    Attributes.Emplace(FWideString(u"PerItemCost"), PerItemCost);
    RecordItemPurchaseEvent(ItemId, ItemQuantity, Attributes);
}

void FAnalyticsProviderInterface::RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType,
                                                              int32 GameCurrencyAmount)
{
    RecordCurrencyPurchaseEvent(GameCurrencyType, GameCurrencyAmount, FAnalyticsAttributes());
}

void FAnalyticsProviderInterface::RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType,
                                                              int32 GameCurrencyAmount,
                                                              const FAnalyticsAttributes& Attributes)
{
    RecordEvent(FWideString(u"Currency Purchase"),
                CurrencyAttributes(GameCurrencyType, GameCurrencyAmount, Attributes));
}

void FAnalyticsProviderInterface::RecordCurrencyPurchaseEvent(const FWideString& GameCurrencyType,
                                                              int32 GameCurrencyAmount,
                                                              const FWideString& RealCurrencyType, float RealMoneyCost,
                                                              const FWideString& PaymentProvider)
{
    FAnalyticsAttributes Attributes;
    AddText(Attributes, u"RealCurrencyType", RealCurrencyType);
    FAnalyticsAttribute& Cost =
        Attributes[Attributes.Emplace(FWideString(u"RealMoneyCost"), FloatToNumberText(RealMoneyCost))];
    Cost.Kind = FAnalyticsAttribute::KindNumber;
    AddText(Attributes, u"PaymentProvider", PaymentProvider);
    RecordCurrencyPurchaseEvent(GameCurrencyType, GameCurrencyAmount, Attributes);
}

void FAnalyticsProviderInterface::RecordCurrencyGivenEvent(const FWideString& GameCurrencyType,
                                                           int32 GameCurrencyAmount,
                                                           const FAnalyticsAttributes& Attributes)
{
    RecordEvent(FWideString(u"Currency Given"), CurrencyAttributes(GameCurrencyType, GameCurrencyAmount, Attributes));
}

void FAnalyticsProviderInterface::RecordCurrencyGivenEvent(const FWideString& GameCurrencyType,
                                                           int32 GameCurrencyAmount)
{
    RecordCurrencyGivenEvent(GameCurrencyType, GameCurrencyAmount, FAnalyticsAttributes());
}

void FAnalyticsProviderInterface::RecordGameErrorEvent(const FWideString& Error)
{
    RecordGameErrorEvent(Error, FAnalyticsAttributes());
}

void FAnalyticsProviderInterface::RecordGameErrorEvent(const FWideString& Error, const FAnalyticsAttributes& Attributes)
{
    FAnalyticsAttributes All = CopyWithRoom(Attributes, 1);
    AddText(All, u"Error", Error);
    RecordEvent(FWideString(u"Game Error"), All);
}

void FAnalyticsProviderInterface::RecordProgressionEvent(const FWideString& ProgressType, const FWideString& Hierarchy,
                                                         const FAnalyticsAttributes& Attributes)
{
    TArray<FWideString> List;
    List.Add(Hierarchy);
    RecordProgressionEvent(ProgressType, List, Attributes);
}

void FAnalyticsProviderInterface::RecordProgressionEvent(const FWideString& ProgressType, const FWideString& Hierarchy)
{
    RecordProgressionEvent(ProgressType, Hierarchy, FAnalyticsAttributes());
}

void FAnalyticsProviderInterface::RecordProgressionEvent(const FWideString& ProgressType,
                                                         const TArray<FWideString>& Hierarchy,
                                                         const FAnalyticsAttributes& Attributes)
{
    FWideString Joined;
    for (int32 Index = 0; Index < Hierarchy.Num(); ++Index)
    {
        if (Index > 0)
            Joined.AppendChar(u'.');
        Joined += Hierarchy[Index];
    }
    FAnalyticsAttributes All = CopyWithRoom(Attributes, 2);
    AddText(All, u"ProgressType", ProgressType);
    AddText(All, u"ProgressHierarchy", Joined);
    RecordEvent(FWideString(u"Progression"), All);
}
} // namespace Vell::Tarnwick
