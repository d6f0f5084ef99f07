/// \file The receipt readers and the browser status attribute.
#include "Sdk/WebApi/Ecommerce/CheckoutReceipt.h"

#include <utility>

namespace
{
// Empties the list and sizes it for an array value; false for a value that is not an array.
template <typename RecordType, typename ReaderType>
bool ReadBridgeArray(const FJsBridgeValue* Value, TArray<RecordType>& Out, ReaderType&& ReadRecord)
{
    if (Value == nullptr || Value->GetType() != EJsBridgeType::Array)
        return false;
    // The length comes from the page: reserve for a plausible list only.
    const uint32 Count = Value->GetLength();
    Out.Empty(Count < 256 ? int32(Count) : 256);
    for (uint32 Index = 0; Index < Count; ++Index)
    {
        const FJsBridgeValue* Element = Value->GetElement(Index);
        if (Element == nullptr || Element->GetType() != EJsBridgeType::Object)
            return false;
        RecordType Record;
        if (!ReadRecord(*Element, Record))
            return false;
        Out.Add(std::move(Record));
    }
    return true;
}
} // namespace

bool ReadCheckoutReceiptText(const FJsBridgeValue* Value, FWideString& Out)
{
    return Value && Value->GetType() == EJsBridgeType::String && Value->GetLength() <= MaxCheckoutReceiptTextBytes &&
           ReadJsBridgeString(Value, Out);
}

bool ReadCheckoutReceiptItems(const FJsBridgeValue* Value, TArray<FCheckoutReceiptItem>& Items)
{
    return ReadBridgeArray(Value, Items,
                           [](const FJsBridgeValue& Element, FCheckoutReceiptItem& Item)
                           {
                               return ReadCheckoutReceiptText(Element.GetMember("ItemId"), Item.ItemId) &&
                                      ReadCheckoutReceiptText(Element.GetMember("EntitlementId"), Item.EntitlementId) &&
                                      ReadCheckoutReceiptText(Element.GetMember("EntitlementName"),
                                                              Item.EntitlementName);
                           });
}

bool ReadCheckoutReceiptOffers(const FJsBridgeValue* Value, TArray<FCheckoutReceiptOffer>& Offers)
{
    return ReadBridgeArray(Value, Offers,
                           [](const FJsBridgeValue& Element, FCheckoutReceiptOffer& Offer)
                           {
                               return ReadCheckoutReceiptText(Element.GetMember("OfferNamespace"),
                                                              Offer.OfferNamespace) &&
                                      ReadCheckoutReceiptText(Element.GetMember("OfferId"), Offer.OfferId) &&
                                      ReadCheckoutReceiptItems(Element.GetMember("Items"), Offer.Items);
                           });
}

FEventAttribute MakeBrowserStatusAttribute(FWideString&& Name, EBrowserStatus Status)
{
    static constexpr const char16_t* Texts[] = {u"BeginLoad", u"EndLoad", u"LoadError", u"Closed", u"Crashed"};
    const int32 Index = int32(Status);
    return FEventAttribute(std::move(Name),
                           FWideString(Index >= 0 && Index < int32(std::size(Texts)) ? Texts[Index] : u""));
}
