/// \file The commerce component's lifecycle, settings, expiry sweep and transaction-id rules.
#include "Sdk/Services/Ecom/EcomClient.h"

#include "Core/Text/Guid.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

namespace Vell::Tarnwick
{
FEcomClient::FEcomClient()
{
    // Requests name the service "Ecommerce"; the caseless map finds "ECommerce".
    AddService(u"ECommerce", u"ECommerceVellId");
    AddService(u"Payment", u"PaymentVellId");
    CacheSweepCountdown = GetEcomSettings().CachedDataTTL.load(std::memory_order_relaxed);
}

bool FEcomClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FEcomClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    UpdateConfiguration();
    return true;
}

void FEcomClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FEcomClient::Shutdown");
    if (PurchaseFlow)
    {
        PurchaseFlow->Shutdown();
        PurchaseFlow.Reset();
    }
    UserData.Empty();
}

void FEcomClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FEcomClient::Tick");
    Clock.AdvanceTick();
    if (PurchaseFlow)
        PurchaseFlow->Tick(DeltaSeconds);
    if (CacheSweepCountdown > 0.0f)
    {
        CacheSweepCountdown -= DeltaSeconds;
        if (CacheSweepCountdown > 0.0f)
            return;
    }
    // A TTL of 0 or below makes every ownership record stale at once, and those tables have no cap: they are
    // swept on every tick rather than never. NaN compares false everywhere and sweeps every tick too.
    SweepExpiredOwnership(UserData, Clock.Now());
    CacheSweepCountdown = GetEcomSettings().CachedDataTTL.load(std::memory_order_relaxed);
}

void FEcomClient::HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 0)
        UserData.Remove(LocalUser);
}

void FEcomClient::UpdateConfiguration()
{
    ReadEcomSettings(GetName());
    if (!PurchaseFlow)
        PurchaseFlow = MakeShared<FPurchaseFlow>();
    if (PurchaseFlow && !PurchaseFlow->Init(Platform.Pin(), GetName()))
        PurchaseFlow.Reset();
}

bool FEcomClient::IsTransactionIdUsable(FVellAccountId LocalUser, const FWideString& TransactionId) const
{
    if (TransactionId.IsEmpty())
        return false;
    if (TransactionId.Contains(u"QUICK_PURCHASE", ESearchCase::IgnoreCase) ||
        TransactionId.Contains(u"MOD_MARKETPLACE", ESearchCase::IgnoreCase))
        return false;
    const FEcomUserData* Data = UserData.Find(LocalUser);
    return !(Data && Data->Transactions.Contains(TransactionId));
}

void FEcomClient::RecordApiUsage(const TWeakPointer<FVaveRazidPlatform>& InPlatform, const char16_t* ApiName,
                                 EUsageOutcome Outcome)
{
    RecordUsageOutcome<FEcomUsageMetrics>(InPlatform, UsageComponentName, ApiName, Outcome);
}

void FEcomClient::RecordApiUsageResult(const TWeakPointer<FVaveRazidPlatform>& InPlatform, const char16_t* ApiName,
                                       TAV_EResult Result)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = InPlatform.Pin())
        RecordApiResultUsage<FEcomUsageMetrics>(Pinned, UsageComponentName, ApiName, Result);
}

FWideString FEcomClient::MakeLocalTransactionId()
{
    return FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
}
} // namespace Vell::Tarnwick
