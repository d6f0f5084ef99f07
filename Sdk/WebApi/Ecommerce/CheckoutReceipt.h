/// \file What the checkout reads from the purchase page's receipt (its offers, their items and entitlements) and
/// the browser status attribute of the checkout's analytics event. Nothing in a receipt counts as an entitlement
/// until the backend confirms it: these readers only refuse malformed receipts.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Bridge/BrowserStatus.h"
#include "Sdk/Bridge/JsBridgeValue.h"
#include "Sdk/Platform/AnalyticsAttribute.h"

struct FCheckoutReceiptItem
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ItemId;
    FWideString EntitlementId;
    FWideString EntitlementName;
};

struct FCheckoutReceiptOffer
{
    TAV_BITWISE_RELOCATABLE;
    FWideString OfferNamespace;
    FWideString OfferId;
    TArray<FCheckoutReceiptItem> Items;
};

// The longest text of a receipt (an id, a state, a name) in UTF-8 bytes, far above any a store writes: a longer one
// makes the receipt unreadable before it is copied, so that a page cannot have the game convert and keep megabytes.
constexpr uint32 MaxCheckoutReceiptTextBytes = 1024;

// A String value of at most MaxCheckoutReceiptTextBytes; false for any other value.
bool ReadCheckoutReceiptText(const FJsBridgeValue* Value, FWideString& Out);

// An array whose every element is an object with the string members "OfferNamespace", "OfferId" and the item
// array "Items"; false at the first that is not (the caller discards the list).
bool ReadCheckoutReceiptOffers(const FJsBridgeValue* Value, TArray<FCheckoutReceiptOffer>& Offers);
// The same for objects with the string members "ItemId", "EntitlementId" and "EntitlementName".
bool ReadCheckoutReceiptItems(const FJsBridgeValue* Value, TArray<FCheckoutReceiptItem>& Items);

// A text attribute holding the status's name; empty for a status outside the table.
FEventAttribute MakeBrowserStatusAttribute(FWideString&& Name, EBrowserStatus Status);
