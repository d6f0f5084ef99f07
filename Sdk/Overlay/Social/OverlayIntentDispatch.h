/// \file Typed dispatch of a read intent to the handlers registered for its row, the host's weakly bound handlers, and
/// the answer to the page's "sendIntent" through the interface the social overlay host fills. Game thread only.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Sdk/Overlay/Model/OverlayIntentMessage.h"

#include "tav_result.h"

namespace Vell::Tarnwick
{
// A row's handler: the acting local user and the record; answers with an intent (normally "processing" or later).
template <typename RecordType>
using TIntentHandler = TCallable<FSocialOverlayIntent(FVellAccountId, const RecordType&)>;

// What one registration stores: the handler and the rule that the first binding leaving a status answers. Every
// binding of a row is invoked (and counted); once the result has a status the later ones do nothing.
template <typename RecordType> struct TIntentHandlerBinding
{
    TIntentHandler<RecordType> Handler;

    void operator()(FSocialOverlayIntent& Result, FVellAccountId LocalUser, const RecordType& Record) const
    {
        if (Result.Status.Status.IsSet() || !Handler.IsBound())
            return;
        Result = Handler(LocalUser, Record);
    }
};

// Registers Handler for the row of RecordType; the key removes it again (FNotificationRegistry::Remove).
template <typename RecordType>
FNameKey AddIntentHandler(FNotificationRegistry& Registry, TIntentHandler<RecordType>&& Handler)
{
    return Registry.AddHandler<RecordType>(
        TCallable<typename RecordType::FSignature>(TIntentHandlerBinding<RecordType>{std::move(Handler)}));
}

// Invokes every binding of the row with Result; the number invoked, 0 when the row has no list.
template <typename RecordType>
uint32 BroadcastIntent(FNotificationRegistry& Registry, FSocialOverlayIntent& Result, FVellAccountId LocalUser,
                       const RecordType& Record)
{
    return Registry.Broadcast<RecordType>(Result, LocalUser, Record);
}

// Who dispatches: the registry (held for the dispatch) and the local user on whose behalf the page called.
struct FIntentDispatchContext
{
    TSharedPointer<FNotificationRegistry> Registry;
    FVellAccountId LocalUser;
};

// The message's record to its row's handlers. An empty intent (no correlation id, no status) when nobody answered.
FSocialOverlayIntent DispatchOverlayIntent(const FIntentDispatchContext& Context, const FOverlayIntentMessage& Message);

// A host member function bound through a weak reference: called with the record's payload while the host lives;
// once it is gone, a new intent of the row completed with TAV_UnexpectedError.
template <typename RecordType, typename HostType, ESharedPointerMode Mode,
          FSocialOverlayIntent (HostType::*Member)(FVellAccountId, const decltype(RecordType::Payload)&)>
TIntentHandler<RecordType> MakeWeakHostIntentHandler(const TWeakPointer<HostType, Mode>& Host)
{
    return [Host](FVellAccountId LocalUser, const RecordType& Record)
    {
        if (const TSharedPointer<HostType, Mode> Pinned = Host.Pin(); Pinned.IsValid())
            return (Pinned.Get()->*Member)(LocalUser, Record.Payload);
        FSocialOverlayIntent Intent = MakeSocialOverlayIntent<RecordType>();
        Intent.Complete(TAV_UnexpectedError);
        return Intent;
    };
}

// What answering an intent needs of the social overlay host: the platform's registry, and the local user's
// "intent-status" collection (found by correlation id; published to as an upsert that marks the key changed).
class ISocialOverlayIntentHost
{
public:
    virtual ~ISocialOverlayIntentHost() = default;
    virtual TSharedPointer<FNotificationRegistry> GetIntentRegistry() = 0;
    virtual const FIntentStatus* FindIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId) = 0;
    virtual void PublishIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId,
                                     const FIntentStatus& Status) = 0;
};

// The texts of a page's intent object as read: "feature" and "name" (both strings: bNamed) and "version".
struct FOverlayIntentEnvelope
{
    bool bNamed = false;
    bool bHasVersion = false;
    FWideString Feature;
    FWideString Name;
    FWideString VersionText;
};

// The object read as "sendIntent" reads it: true with the record when it names a known intent in a version its row
// accepts (a "version" that is absent or not a string: 1.0.0). Logs nothing.
bool ReadOverlayIntentEnvelope(const FJsBridgeValue* Object, FOverlayIntentEnvelope& Envelope,
                               FOverlayIntentMessage& Out);
bool IdentifyOverlayIntent(const FJsBridgeValue* Object, FOverlayIntentMessage& Out);

// The page's "sendIntent" for LocalUser (the user the host's context names; the payload never chooses it). Reads the
// object, its version (absent or not a string: 1.0.0) and its record, dispatches it and answers with the status as a
// JSON object with "correlationId": TAV_Success and Reply set. A refused object logs the parse failure and an
// intent nobody handles logs its own line; both answer TAV_NotImplemented and publish nothing.
TAV_EResult AnswerSendIntent(ISocialOverlayIntentHost& Host, FVellAccountId LocalUser, const FJsBridgeValue* Object,
                             FJsBridgeOwnedValue& Reply);
} // namespace Vell::Tarnwick
