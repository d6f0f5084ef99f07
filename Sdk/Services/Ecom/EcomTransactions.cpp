/// \file Transactions: what a checkout's receipt leaves in the cache, the transaction object behind the game's
/// handle, and the accessors that find transactions by position or id.
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Services/Ecom/EcomCall.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"
#include "Sdk/Services/Ecom/EcomTransaction.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 TransactionIdWarnLength = 64;

// A page text made safe for one log argument.
FWideString ForLog(const FWideString& Text)
{
    FWideString Escaped = Text;
    Escaped.EscapeControlCharacters();
    return Escaped;
}

TAV_Ecom_HTransaction MakeTransactionHandle(const TSharedPointer<FEcomTransaction>& Transaction)
{
    return reinterpret_cast<TAV_Ecom_HTransaction>(MakeObjectHandle<FEcomTransaction>(Transaction));
}
} // namespace

// ---- The transaction -----------------------------------------------------------------------------------------------

TAV_EResult FEcomTransaction::CopyTransactionId(char* OutBuffer, int32* InOutLength) const
{
    return CopyUtf8ToOutBuffer(Receipt.TransactionId, OutBuffer, InOutLength, TransactionIdWarnLength);
}

uint32 FEcomTransaction::GetEntitlementsCount(const TAV_Ecom_Transaction_GetEntitlementsCountOptions* Options) const
{
    if (!CheckEcomAccessorVersion(u"TAV_Ecom_Transaction_GetEntitlementsCount", Options->ApiVersion))
        return 0;
    uint32 Count = 0;
    for (const FCheckoutReceiptOffer& Offer : Receipt.Offers)
        Count += uint32(Offer.Items.Num());
    return Count;
}

TAV_EResult FEcomTransaction::CopyEntitlementByIndex(const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions* Options,
                                                     TAV_Ecom_Entitlement** Out) const
{
    if (!CheckEcomAccessorVersion(u"TAV_Ecom_Transaction_CopyEntitlementByIndex", Options->ApiVersion))
        return TAV_IncompatibleVersion;
    uint32 Remaining = Options->EntitlementIndex;
    for (const FCheckoutReceiptOffer& Offer : Receipt.Offers)
    {
        if (Remaining >= uint32(Offer.Items.Num()))
        {
            Remaining -= uint32(Offer.Items.Num());
            continue;
        }
        const FCheckoutReceiptItem& Item = Offer.Items[int32(Remaining)];
        FCachedEntitlement Entry;
        Entry.ServerIndex = 0;
        Entry.EndTimestamp = -1;
        Entry.Model.EntitlementName = Item.EntitlementName;
        Entry.Model.Id = Item.EntitlementId;
        Entry.Model.CatalogItemId = Item.ItemId;
        *Out = MakeEntitlementRecord(Entry);
        return TAV_Success;
    }
    return TAV_LimitExceeded;
}

void FEcomTransaction::Attach(TWeakPointer<FEcomClient> InComponent, FVellAccountId InLocalUser)
{
    Component = std::move(InComponent);
    LocalUserId = InLocalUser;
}

void FEcomTransaction::SetReceipt(FPurchaseReceipt&& InReceipt)
{
    Receipt = std::move(InReceipt);
    const TSharedPointer<FEcomClient> Client = Component.Pin();
    if (Client && !Client->IsTransactionIdUsable(LocalUserId, Receipt.TransactionId))
    {
        FWideString Local = FEcomClient::MakeLocalTransactionId();
        TAV_LOG(LogTAVEcom, Warning, u"Transaction ID changed locally: '%s' -> '%s'", *ForLog(Receipt.TransactionId),
                *Local);
        Receipt.TransactionId = std::move(Local);
    }
}

// ---- The component's side ------------------------------------------------------------------------------------------

TSharedPointer<FEcomTransaction> FEcomClient::StoreCheckoutReceipt(FVellAccountId LocalUser, FPurchaseReceipt&& Receipt)
{
    FEcomUserData& Data = FindOrAddUserData(LocalUser);
    // The receipt's entitlements are the page's word: the next query asks the backend.
    Data.EntitlementQueryState = 0;
    const int64 Now = Clock.Now();
    for (const FCheckoutReceiptOffer& Offer : Receipt.Offers)
    {
        for (const FCheckoutReceiptItem& Item : Offer.Items)
        {
            FCachedEntitlement Entry;
            Entry.Model.Id = Item.EntitlementId;
            Entry.Model.EntitlementName = Item.EntitlementName;
            Entry.Model.CatalogItemId = Item.ItemId;
            Entry.Model.Namespace = Offer.OfferNamespace;
            Entry.Model.Status = FWideString(u"ACTIVE");
            Entry.Model.EntitlementType = EEntitlementType::Entitlement;
            Entry.FetchedAt = Now;
            Data.StoreEntitlement(std::move(Entry));
        }
    }
    const TSharedPointer<FEcomTransaction> Transaction = MakeShared<FEcomTransaction>();
    Transaction->Attach(GetWeakSelf(), LocalUser);
    Transaction->SetReceipt(std::move(Receipt));
    const int32 Cap = GetEcomCacheCap();
    while (!Data.TransactionOrder.IsEmpty() && Data.TransactionOrder.Num() >= Cap)
    {
        Data.Transactions.Remove(Data.TransactionOrder[0]);
        Data.TransactionOrder.RemoveAt(0);
    }
    const FWideString& Id = Transaction->GetTransactionId();
    if (TSharedPointer<FEcomTransaction>* Present = Data.Transactions.Find(Id))
    {
        *Present = Transaction;
    }
    else
    {
        Data.Transactions.Add(Id, Transaction);
        Data.TransactionOrder.Add(Id);
    }
    return Transaction;
}

uint32 FEcomClient::GetTransactionCount(const TAV_Ecom_GetTransactionCountOptions* Options)
{
    if (!CheckEcomAccessorVersion(u"TAV_Ecom_GetTransactionCount", Options->ApiVersion))
    {
        TAV_LOG(LogTAVEcom, Warning, u"Invalid API version [%d] passed to TAV_Ecom_GetTransactionCount. Ignoring call.",
                Options->ApiVersion);
        return 0;
    }
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_GetTransactionCount", u"TAV_Ecom_GetTransactionCountOptions",
                         Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, nullptr, Code);
    return Data ? uint32(Data->Transactions.Num()) : 0;
}

TAV_EResult FEcomClient::CopyTransactionByIndex(const TAV_Ecom_CopyTransactionByIndexOptions* Options,
                                                TAV_Ecom_HTransaction* Out)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyTransactionByIndex", u"TAV_Ecom_CopyTransactionByIndexOptions",
                         Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, nullptr, Code);
    if (!Data)
        return Code;
    const int32 Index = int32(Options->TransactionIndex);
    const TSharedPointer<FEcomTransaction>* Found = Index >= 0 && Index < Data->TransactionOrder.Num()
                                                        ? Data->Transactions.Find(Data->TransactionOrder[Index])
                                                        : nullptr;
    if (!Found || !*Found)
        return TAV_NotFound;
    *Out = MakeTransactionHandle(*Found);
    return TAV_Success;
}

TAV_EResult FEcomClient::CopyTransactionById(const TAV_Ecom_CopyTransactionByIdOptions* Options,
                                             TAV_Ecom_HTransaction* Out)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_CopyTransactionById", u"TAV_Ecom_CopyTransactionByIdOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->TransactionId, Code, u"TransactionId");
    if (!Data)
        return Code;
    const TSharedPointer<FEcomTransaction>* Found = Data->Transactions.Find(WideFromUtf8(Options->TransactionId));
    if (!Found || !*Found)
        return TAV_NotFound;
    *Out = MakeTransactionHandle(*Found);
    return TAV_Success;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Ecom_Transaction_Release(TAV_Ecom_HTransaction Transaction)
{
    ReleaseObjectHandle(Transaction);
}
} // namespace TavHandWritten
