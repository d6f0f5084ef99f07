/// \file One push of overlay state for one local user: the passes of every document against the page's delivered
/// copy, the push's entry budget, the retirement of final intent statuses and the last error, and the state messages
/// written as one JSON array. Needs no host: the host hands in the user's records and sends the text.
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"

namespace Vell::Tarnwick
{
// A push takes on no further collection entry once its counter has reached this.
inline constexpr int32 MaxEntriesPerStatePush = 300;

// A collection's part of one push. A full state ("state") is the delivered copy as the pass left it, not held here.
template <typename KeyType, typename EntryType> struct FCollectionDocumentPayload
{
    bool bFullState = false;
    THashMap<KeyType, EntryType> Add;
    THashMap<KeyType, EntryType> Update;
    TArray<KeyType> Remove;
};

// A single-record document's part of one push: the whole value (initialization) or what an update delivers.
template <typename ValueType> struct FSingleDocumentPayload
{
    bool bFullState = false;
    TOptionalValue<ValueType> State;
    TOptionalValue<ValueType> Update;
};

// What one push builds: a part per document in catalogue order, the entry counter and the incomplete flag.
struct FStatePushPayload
{
#define TAV_OVERLAY_COLLECTION_PAYLOAD(Member, KeyType, EntryType)                                                     \
    FCollectionDocumentPayload<KeyType, EntryType> Member;
#define TAV_OVERLAY_SINGLE_PAYLOAD(Member, ValueType) FSingleDocumentPayload<ValueType> Member;
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_COLLECTION_PAYLOAD, TAV_OVERLAY_SINGLE_PAYLOAD)
#undef TAV_OVERLAY_SINGLE_PAYLOAD
#undef TAV_OVERLAY_COLLECTION_PAYLOAD

    int32 EntryCounter = 0;
    bool bIncomplete = false;
};

// The browser state's share of one push.
struct FStatePushRequest
{
    // The page asked for everything (it reported ready); the host clears its flag once the push ran.
    bool bInitialization = false;
    // The notes the host collected since the previous push, joined by ";".
    FWideString CollectedReason;
    // One bit per page feature (0 "account" ... 9 "presence"); a document of a feature that is off is left alone.
    uint32 EnabledFeatures = 0;
};

struct FStatePushResult
{
    // The state-message array's JSON text; empty when no document had anything to deliver (nothing is sent then).
    FWideString JsonText;
    // Some collection left keys for a later push.
    bool bIncomplete = false;
};

// "[initialization]" or "[update]", followed directly by the collected notes.
FWideString MakeStatePushReason(bool bInitialization, const FWideString& CollectedReason);

// Runs one push for one user: passes every enabled document in catalogue order against the delivered copy (advanced
// to what the page holds afterwards), consumes the change marks it delivered, retires the final intent statuses and
// the last error it delivered, and writes the messages. Game thread only; logs nothing (the text may hold secrets).
FStatePushResult BuildStatePush(FSocialOverlayUserContext& Context, FSocialOverlayUserDocuments& Delivered,
                                const FStatePushRequest& Request);
// The same push with its messages built as bridge values first and then written: the same text, slower; the
// reference the direct writing is checked against.
FStatePushResult BuildStatePushThroughBridgeValues(FSocialOverlayUserContext& Context,
                                                   FSocialOverlayUserDocuments& Delivered,
                                                   const FStatePushRequest& Request);

// The friend and presence change tests: true at the first member that differs (texts with ASCII case ignored).
bool EntryDiffers(const FOverlayFriendStatus& Delivered, const FOverlayFriendStatus& Current);
bool EntryDiffers(const FOverlayPresence& Delivered, const FOverlayPresence& Current);
} // namespace Vell::Tarnwick
