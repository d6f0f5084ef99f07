/// \file The state push: the single-record and collection passes, the entry budget, the retirement of delivered
/// intent statuses and of the last error, and the state messages.
#include "Sdk/Overlay/Model/SocialOverlayStatePush.h"

namespace Vell::Tarnwick
{
using namespace OverlayModel;

namespace
{
using EDoc = ESocialOverlayDocument::Type;

// ---- Per entry type: the change test and what "update" carries ---------------------------------------------------

template <typename EntryType> bool StateEntryDiffers(const EntryType& Delivered, const EntryType& Current)
{
    // Used by the entry types without an overload of their own below: for an exact match, overload
    // resolution prefers the plain function to this template.
    return !(Delivered == Current);
}
bool StateEntryDiffers(const FOverlayFriendStatus& Delivered, const FOverlayFriendStatus& Current)
{
    return EntryDiffers(Delivered, Current);
}
bool StateEntryDiffers(const FOverlayPresence& Delivered, const FOverlayPresence& Current)
{
    return EntryDiffers(Delivered, Current);
}
bool StateEntryDiffers(const FOverlayPlatformRequest& Delivered, const FOverlayPlatformRequest& Current)
{
    return !(Delivered == Current);
}
bool StateEntryDiffers(const FOverlayLeaderboardDefinition& Delivered, const FOverlayLeaderboardDefinition& Current)
{
    // Names are compared without case, so a change from Weekly to weekly alone is not sent, and
    // the delivered copy keeps the old spelling.
    return !Delivered.Name.EqualsIgnoreCase(Current.Name) || Delivered.SortIndex != Current.SortIndex;
}
bool StateEntryDiffers(const FOverlayLeaderboardRecord& Delivered, const FOverlayLeaderboardRecord& Current)
{
    // As with the definitions, a display name that changes only in case does not count; score and
    // user are compared exactly.
    return Delivered.Score != Current.Score || !(Delivered.User == Current.User) ||
           !Delivered.DisplayName.EqualsIgnoreCase(Current.DisplayName);
}

// The change record; the whole entry where the document delivers it whole.
template <typename EntryType> EntryType MakePartialEntry(const EntryType& Delivered, const EntryType& Current)
{
    // The argument order matters: the delivered entry is the base and the current one supplies the
    // new values.
    return EntryType::MakeDelta(Delivered, Current);
}
FOverlayPlatformRequest MakePartialEntry(const FOverlayPlatformRequest& Delivered,
                                         const FOverlayPlatformRequest& Current)
{
    // The action is sent with every update, changed or not; only the parameters are reduced to
    // their differences.
    FOverlayPlatformRequest Partial;
    Partial.Action = Current.Action;
    Partial.Params = FOverlayPlatformRequestParams::MakeDelta(Delivered.Params, Current.Params);
    return Partial;
}
FOverlayLobbyMember MakePartialEntry(const FOverlayLobbyMember&, const FOverlayLobbyMember& Current)
{
    // The delivered entry plays no part: an updated lobby member is sent in full, as are the two
    // leaderboard types below.
    return Current;
}
FOverlayLeaderboardDefinition MakePartialEntry(const FOverlayLeaderboardDefinition&,
                                               const FOverlayLeaderboardDefinition& Current)
{
    return Current;
}
FOverlayLeaderboardRecord MakePartialEntry(const FOverlayLeaderboardRecord&, const FOverlayLeaderboardRecord& Current)
{
    return Current;
}

// ---- Per single-record type: the side that counts when a side is empty -------------------------------------------

// A value with no member set (the delivered side of a document the page holds nothing of).
template <typename ValueType> ValueType NoMembersSet()
{
    // Enough for types whose default construction sets no member. A type that starts with some
    // members set needs a specialization like those below.
    return ValueType();
}
template <> FOverlayAccountInfo NoMembersSet<FOverlayAccountInfo>()
{
    // A new record already has Platform set. Left in the base, a current value equal to that
    // default would look delivered and be missing from the change record, although the page never
    // received it.
    FOverlayAccountInfo Value;
    Value.Platform.Reset();
    return Value;
}
template <> FOverlayGameInfo NoMembersSet<FOverlayGameInfo>()
{
    // These three members are set by default as well and are cleared for the same reason.
    FOverlayGameInfo Value;
    Value.InvitesAllowed.Reset();
    Value.Active.Reset();
    Value.IsLobby.Reset();
    return Value;
}
template <> FOverlayHotKeyInfo NoMembersSet<FOverlayHotKeyInfo>()
{
    FOverlayHotKeyInfo Value;
    Value.Pressed.Reset();
    return Value;
}

// Documents delivered whole (and so written from their default when empty) against those sending a change record.
template <typename ValueType> constexpr bool GDeliveredWhole = false;
// For these two types the page gets the complete record on each update, so the delivered side is
// not consulted. Other single-record types go through MakeDelta.
template <> constexpr bool GDeliveredWhole<FOverlayActiveLobby> = true;
template <> constexpr bool GDeliveredWhole<FOverlayLastError> = true;

template <typename ValueType>
ValueType MakeSingleUpdate(const TOptionalValue<ValueType>& Delivered, const TOptionalValue<ValueType>& Current)
{
    // The default value is made here, so the last error's default is dated by this push.
    const ValueType CurrentSide = Current.IsSet() ? Current.GetValue() : ValueType();
    if constexpr (GDeliveredWhole<ValueType>)
    {
        return CurrentSide;
    }
    else
    {
        // With nothing delivered, the base has no member set, so the change record carries what
        // the current side sets.
        const ValueType DeliveredSide = Delivered.IsSet() ? Delivered.GetValue() : NoMembersSet<ValueType>();
        return ValueType::MakeDelta(DeliveredSide, CurrentSide);
    }
}

// ---- The single-record passes -------------------------------------------------------------------------------------

template <typename ValueType>
void InitializeSinglePass(FSingleDocumentPayload<ValueType>& Part, TOptionalValue<ValueType>& Delivered,
                          const TOptionalValue<ValueType>& Current, int32& Counter, bool& bChanged)
{
    // On initialization the page starts over, so the document goes out whole whether or not it was
    // marked, and the delivered copy becomes equal to the current one. It takes one entry of the
    // budget but is never held back by it.
    Part.bFullState = true;
    Part.Update.Reset();
    Part.State = Current;
    Delivered = Current;
    ++Counter;
    bChanged = false;
}

template <typename ValueType>
bool UpdateSinglePass(FSingleDocumentPayload<ValueType>& Part, TOptionalValue<ValueType>& Delivered,
                      const TOptionalValue<ValueType>& Current, int32& Counter, bool& bChanged)
{
    // The payload is cleared before the early returns, so a document that has nothing to send
    // leaves nothing for the writer.
    Part.bFullState = false;
    Part.State.Reset();
    Part.Update.Reset();
    if (!bChanged)
        return true;
    // Equal values deliver nothing; the flag stays set until a difference is delivered.
    if (Delivered.IsSet() && Current.IsSet() && Delivered.GetValue() == Current.GetValue())
        return true;
    // The counter is raised without testing the limit, so single records can push it past
    // MaxEntriesPerStatePush; the collection passes allow for that.
    ++Counter;
    bChanged = false;
    // The update must be made before the delivered copy is overwritten, since it is the difference
    // between the two. If the current side is unset, the page gets the type's default and the
    // delivered copy becomes unset.
    Part.Update = MakeSingleUpdate(Delivered, Current);
    Delivered = Current;
    return true;
}

// ---- The collection passes ----------------------------------------------------------------------------------------

template <typename KeyType, typename EntryType>
bool InitializeCollectionPass(FCollectionDocumentPayload<KeyType, EntryType>& Part,
                              THashMap<KeyType, EntryType>& Delivered, const THashMap<KeyType, EntryType>& Current,
                              int32& Counter, THashSet<KeyType>& Changed)
{
    // Rebuilds the delivered copy from nothing, taking as many entries as the budget allows and
    // marking the rest for later update passes, which send them as additions. False means that
    // another push is needed. The writer sends the delivered copy itself as the full state, so it
    // must hold exactly what was taken.
    Part.bFullState = true;
    Part.Add.Empty();
    Part.Update.Empty();
    Part.Remove.Empty();
    // The whole collection fits below the limit: copy it in one go. Old marks are dropped because
    // the new copy already contains what they stood for.
    if (Counter + Current.Num() < MaxEntriesPerStatePush)
    {
        Delivered = Current;
        Counter += Current.Num();
        Changed.Empty();
        return true;
    }
    // From here on the page's earlier contents no longer count, whatever part of the collection
    // gets delivered.
    Delivered.Empty();
    // Earlier documents have used up the budget: nothing is delivered, and each current key is
    // marked so that the update passes bring it in.
    if (Counter >= MaxEntriesPerStatePush)
    {
        for (const auto& Pair : Current)
        {
            if (!Changed.Contains(Pair.Key))
                Changed.Add(Pair.Key);
        }
        return false;
    }
    TArray<KeyType> Keys;
    Current.CopyKeysTo(Keys);
    // The marks are rebuilt to name just the keys held back. With room for 3 of 5 entries, 3 go
    // into the delivered copy and 2 are marked.
    Changed.Empty();
    Changed.Reserve(Current.Num());
    Delivered.Reserve(Current.Num());
    for (const KeyType& Key : Keys)
    {
        if (Counter >= MaxEntriesPerStatePush)
        {
            Changed.Add(Key);
            continue;
        }
        // The keys were copied from Current just above and nothing has been removed since, so the
        // lookup finds an entry.
        Delivered.Emplace(Key, *Current.Find(Key));
        ++Counter;
    }
    return false;
}

// Takes marked keys until the budget runs out and compares the current contents with the delivered
// copy to decide between add, update and remove. The delivered copy is changed in step with the
// payload, so it always mirrors what the page will hold after this push. False means that marks
// are left for another push.
template <typename KeyType, typename EntryType>
bool UpdateCollectionPass(FCollectionDocumentPayload<KeyType, EntryType>& Part, THashMap<KeyType, EntryType>& Delivered,
                          const THashMap<KeyType, EntryType>& Current, int32& Counter, THashSet<KeyType>& Changed,
                          TArray<KeyType>* ProcessedOut = nullptr)
{
    Part.bFullState = false;
    Part.Add.Empty();
    Part.Update.Empty();
    Part.Remove.Empty();
    // Nothing is marked, so the pass is complete even when the budget is spent; ProcessedOut is
    // left untouched.
    if (Changed.Num() == 0)
        return true;
    // Room for every key this push can take, which the budget bounds: a backlog of any size costs one push's worth.
    const int32 Left = MaxEntriesPerStatePush - (Counter < MaxEntriesPerStatePush ? Counter : MaxEntriesPerStatePush);
    // The counter is clamped above because single records can take it past the limit, which would
    // otherwise make the room negative. With 10 entries left and 500 marks, this reserves 10.
    const int32 Room = Changed.Num() < Left ? Changed.Num() : Left;
    Part.Add.Reserve(Room);
    Part.Update.Reserve(Room);
    Part.Remove.Reserve(Room);
    TArray<KeyType> Processed;
    Processed.Reserve(Room);
    for (const KeyType& Key : Changed)
    {
        if (Counter >= MaxEntriesPerStatePush)
            break;
        Processed.Add(Key);
        // Each key taken counts, even if it turns out to need no message, so the limit bounds the
        // work of a push as well as its size.
        ++Counter;
        const EntryType* Now = Current.Find(Key);
        EntryType* Held = Delivered.Find(Key);
        // The page does not hold the entry yet, so it gets all of it rather than a change record.
        if (Now && !Held)
        {
            Part.Add.Emplace(Key, *Now);
            Delivered.Emplace(Key, *Now);
        }
        else if (Now && Held)
        {
            // An entry written back to its delivered value, or marked without a change, sends
            // nothing, but its mark is still dropped below.
            if (StateEntryDiffers(*Held, *Now))
            {
                // The partial entry has to be made before the held one is overwritten, or the
                // difference would be empty.
                Part.Update.Emplace(Key, MakePartialEntry(*Held, *Now));
                *Held = *Now;
            }
        }
        else if (Held)
        {
            // A key that neither side has, such as one added and removed between two pushes,
            // matches no branch: the page never saw it and is told nothing.
            Part.Remove.Add(Key);
            Delivered.Remove(Key);
        }
    }
    // The marks are removed only now because the loop above iterates over Changed, and removing
    // from a set during its walk would disturb it.
    for (const KeyType& Key : Processed)
        Changed.Remove(Key);
    if (ProcessedOut)
        *ProcessedOut = std::move(Processed);
    return Changed.Num() == 0;
}

// ---- Writing ------------------------------------------------------------------------------------------------------
// One source for both writers: the messages built as bridge values and written (the reference), or written straight
// into text (what a push sends). Both give the same units.

void AddKeyElement(TArray<FJsBridgeOwnedValue>& Keys, const FAccountIdVariant& Key)
{
    // Each key type needs one overload per output, and the two must produce the same JSON, or the
    // two push builders would give different texts.
    Keys.Emplace(Key.ToKeyString());
}
void AddKeyElement(TArray<FJsBridgeOwnedValue>& Keys, const FWideString& Key)
{
    Keys.Emplace(Key);
}
void AddKeyElement(TArray<FJsBridgeOwnedValue>& Keys, FVellAccountId Key)
{
    Keys.Emplace(AccountIdText(Key));
}
void AddKeyElement(TArray<FJsBridgeOwnedValue>& Keys, int32 Key)
{
    // Ranks are written as numbers, not as texts; the text writer's overload does the same.
    Keys.Emplace(Key);
}
void AddKeyElement(FJsBridgeTextWriter& Writer, const FAccountIdVariant& Key)
{
    Writer.String(Key.ToKeyString());
}
void AddKeyElement(FJsBridgeTextWriter& Writer, const FWideString& Key)
{
    Writer.String(Key);
}
void AddKeyElement(FJsBridgeTextWriter& Writer, FVellAccountId Key)
{
    Writer.String(AccountIdText(Key));
}
void AddKeyElement(FJsBridgeTextWriter& Writer, int32 Key)
{
    Writer.Int32(Key);
}

template <typename KeyType, typename EntryType>
void AddEntryArray(FOverlayMemberMap& Members, const char16_t* Name, const THashMap<KeyType, EntryType>& Entries)
{
    TArray<FJsBridgeOwnedValue> Elements;
    Elements.Reserve(Entries.Num());
    // The elements follow the map's own iteration order, as they do in the text version below, so
    // both outputs list the entries alike.
    for (const auto& Pair : Entries)
        Elements.Add(FJsBridgeOwnedValue::FromObject(Pair.Value.WriteMembers(Pair.Key)));
    AddValue(Members, Name, FJsBridgeOwnedValue::FromArray(std::move(Elements)));
}
template <typename KeyType, typename EntryType>
void AddEntryArray(FJsBridgeTextWriter& Writer, const char16_t* Name, const THashMap<KeyType, EntryType>& Entries)
{
    Writer.Key(Name);
    Writer.BeginArray();
    for (const auto& Pair : Entries)
    {
        Writer.BeginObject();
        // The key is passed in because the map holds it apart from the entry; WriteMembers gets
        // both to write one object.
        Pair.Value.WriteMembers(Writer, Pair.Key);
        Writer.EndObject();
    }
    Writer.EndArray();
}

template <typename KeyType>
void AddKeyArray(FOverlayMemberMap& Members, const char16_t* Name, const TArray<KeyType>& Keys)
{
    TArray<FJsBridgeOwnedValue> Elements;
    Elements.Reserve(Keys.Num());
    for (const KeyType& Key : Keys)
        AddKeyElement(Elements, Key);
    AddValue(Members, Name, FJsBridgeOwnedValue::FromArray(std::move(Elements)));
}
template <typename KeyType>
void AddKeyArray(FJsBridgeTextWriter& Writer, const char16_t* Name, const TArray<KeyType>& Keys)
{
    Writer.Key(Name);
    Writer.BeginArray();
    for (const KeyType& Key : Keys)
        AddKeyElement(Writer, Key);
    Writer.EndArray();
}

// Hides how the two outputs nest an object, so that the message code can be written once for both.
template <typename ValueType> void AddRecord(FOverlayMemberMap& Members, const char16_t* Name, const ValueType& Value)
{
    AddObject(Members, Name, Value.WriteMembers());
}
template <typename ValueType> void AddRecord(FJsBridgeTextWriter& Writer, const char16_t* Name, const ValueType& Value)
{
    Writer.Key(Name);
    Writer.BeginObject();
    Value.WriteMembers(Writer);
    Writer.EndObject();
}

// The messages as bridge values, one member map each, written as one array at the end.
class FBridgePushMessages
{
public:
    template <typename FillType> void Message(int32 Room, FillType&& Fill)
    {
        // Room is the number of members the message can have at most, given to the map up front.
        // The text version takes the same argument and ignores it, which keeps the two interfaces
        // alike.
        FOverlayMemberMap Members = MakeMembers(Room);
        Fill(Members);
        Messages.Add(FJsBridgeOwnedValue::FromObject(std::move(Members)));
    }
    FWideString TakeText()
    {
        FWideString Text;
        // Without messages the text stays empty rather than becoming an empty array;
        // FTextPushMessages keeps to the same rule.
        if (Messages.Num() > 0)
            FJsBridgeOwnedValue::FromArray(std::move(Messages)).AppendJsonText(Text);
        return Text;
    }

private:
    TArray<FJsBridgeOwnedValue> Messages;
};

// The messages written as they come; the array opens with the first.
class FTextPushMessages
{
public:
    template <typename FillType> void Message(int32, FillType&& Fill)
    {
        // The array is opened by the first message, so bOpen also tells TakeText whether anything
        // was written.
        if (!bOpen)
        {
            Writer.BeginArray();
            bOpen = true;
        }
        Writer.BeginObject();
        Fill(Writer);
        Writer.EndObject();
    }
    FWideString TakeText()
    {
        if (!bOpen)
            return FWideString();
        // Closes the array, so take the text once, after the last message.
        Writer.EndArray();
        return Writer.TakeText();
    }

private:
    FJsBridgeTextWriter Writer;
    bool bOpen = false;
};

// Turns the payload into messages for either output. MessagesType must offer Message and TakeText,
// and the lambdas take auto so that the Add helpers are picked by the type of the output. Reason
// is held by reference and must outlive the writer.
template <typename MessagesType> struct TPushWriter
{
    const FWideString& Reason;
    MessagesType Messages;

    template <typename MembersType> void AddHeader(MembersType& Members, EDoc Document) const
    {
        const FSocialOverlayDocumentInfo& Info = GetSocialOverlayDocumentInfo(Document);
        AddText(Members, u"feature", Info.Feature);
        AddText(Members, u"name", Info.Name);
        AddText(Members, u"reason", Reason);
        AddText(Members, u"version", FormatSocialOverlayDocumentVersion(Info));
        AddBool(Members, u"collection", Info.bCollection);
        // A single-record document has a null KeyName in the catalogue, so the member is left out
        // instead of being written from a null pointer.
        if (Info.bCollection)
            AddText(Members, u"keyName", Info.KeyName);
    }

    // A full state is the delivered copy as the initialization pass left it: exactly the entries it took.
    template <typename KeyType, typename EntryType>
    void WriteStateDocument(EDoc Document, const FCollectionDocumentPayload<KeyType, EntryType>& Part,
                            const THashMap<KeyType, EntryType>& Held)
    {
        // Held matters only for a full state; an update pass changes it too, but sends just the
        // additions, updates and removals.
        const int32 StateCount = Part.bFullState ? Held.Num() : 0;
        const bool bEmpty = StateCount == 0 && Part.Add.Num() == 0 && Part.Update.Num() == 0 && Part.Remove.Num() == 0;
        // An update without content sends no message. An empty full state does, with an empty
        // array, so that the page drops what it had: a user without friends still gets a friends
        // message on initialization.
        if (bEmpty && !Part.bFullState)
            return;
        // Nine is the most a collection message can hold: six header members with keyName, then
        // add, update and remove.
        Messages.Message(9,
                         [&](auto& Members)
                         {
                             AddHeader(Members, Document);
                             if (bEmpty)
                             {
                                 AddValue(Members, u"state",
                                          FJsBridgeOwnedValue::FromArray(TArray<FJsBridgeOwnedValue>()));
                             }
                             else if (StateCount > 0)
                             {
                                 AddEntryArray(Members, u"state", Held);
                             }
                             else
                             {
                                 if (Part.Add.Num() > 0)
                                     AddEntryArray(Members, u"add", Part.Add);
                                 if (Part.Update.Num() > 0)
                                     AddEntryArray(Members, u"update", Part.Update);
                                 if (Part.Remove.Num() > 0)
                                     AddKeyArray(Members, u"remove", Part.Remove);
                             }
                         });
    }

    template <typename ValueType> void WriteStateDocument(EDoc Document, const FSingleDocumentPayload<ValueType>& Part)
    {
        // A full state goes out even when the document is unset; the lambda then writes a default
        // record.
        if (!Part.bFullState && !Part.State.IsSet() && !Part.Update.IsSet())
            return;
        // Six members: the five header members without keyName, then state.
        Messages.Message(6,
                         [&](auto& Members)
                         {
                             AddHeader(Members, Document);
                             // An update pass fills Update and an initialization fills State,
                             // never both. Either is written under the name state, so the reason
                             // text is what tells the page which of the two it is reading.
                             const TOptionalValue<ValueType>& Value = Part.Update.IsSet() ? Part.Update : Part.State;
                             AddRecord(Members, u"state", Value.IsSet() ? Value.GetValue() : ValueType());
                         });
    }
};

// Where a collection pass hands back the keys it took: only the intent statuses need theirs, to retire them.
template <typename KeyType> TArray<KeyType>* TakenKeysOut(EDoc, TArray<FWideString>&)
{
    // The template exists so that the pointer's type fits the collection's key type at compile
    // time; for key types other than texts there is nothing to hand back.
    return nullptr;
}
template <> TArray<FWideString>* TakenKeysOut<FWideString>(EDoc Document, TArray<FWideString>& IntentKeys)
{
    // Platform requests, achievements and leaderboards are keyed by texts too, so the document has
    // to be checked at run time.
    return Document == ESocialOverlayDocument::IntentStatuses ? &IntentKeys : nullptr;
}

bool IsFinalIntentStatus(const FIntentStatus& Status)
{
    // A status that was never set counts as final, so such an entry is retired after delivery like
    // a finished one.
    return !Status.Status.IsSet() || Status.Status.GetValue() != EIntentStatus::Processing;
}
} // namespace

// Compares the name, the type and the account, and the accounts only when both sides have one;
// gaining or losing the account is a difference in itself. Account keys are compared without case.
bool EntryDiffers(const FOverlayFriendStatus& Delivered, const FOverlayFriendStatus& Current)
{
    if (!MembersEqual(Delivered.DisplayName, Current.DisplayName) || !MembersEqual(Delivered.Type, Current.Type))
        return true;
    if (Delivered.Vell.IsSet() != Current.Vell.IsSet())
        return true;
    if (!Delivered.Vell.IsSet())
        return false;
    const FOverlayFriendAccount& A = Delivered.Vell.GetValue();
    const FOverlayFriendAccount& B = Current.Vell.GetValue();
    return !(A.Id == B.Id) || !A.Key.EqualsIgnoreCase(B.Key);
}

// A difference in one of these members is enough. A presence member not compared here does not
// cause an update by itself, so a new one the page should follow belongs in this list.
bool EntryDiffers(const FOverlayPresence& Delivered, const FOverlayPresence& Current)
{
    return !MembersEqual(Delivered.Status, Current.Status) || !MembersEqual(Delivered.AppId, Current.AppId) ||
           !MembersEqual(Delivered.AppName, Current.AppName) || !MembersEqual(Delivered.Joinable, Current.Joinable) ||
           !MembersEqual(Delivered.SameSession, Current.SameSession) ||
           !MembersEqual(Delivered.Platform, Current.Platform) ||
           !MembersEqual(Delivered.IntegratedPlatform, Current.IntegratedPlatform) ||
           !MembersEqual(Delivered.OnlinePlatformType, Current.OnlinePlatformType) ||
           !MembersEqual(Delivered.DetailedStatus, Current.DetailedStatus) ||
           !MembersEqual(Delivered.LobbyId, Current.LobbyId);
}

// The collected reason is appended without a separator: an update collected for friends gives
// [update]friends.
FWideString MakeStatePushReason(bool bInitialization, const FWideString& CollectedReason)
{
    FWideString Reason(bInitialization ? u"[initialization]" : u"[update]");
    Reason += CollectedReason;
    return Reason;
}

namespace
{
// Runs in three steps whose order matters: the passes bring the delivered copy up to date and fill
// the payload, then delivered intent statuses and the last error are retired from the current
// contents, then the messages are written. Writing last is fine because the writer reads the
// payload and the delivered copy, which retiring does not change.
template <typename MessagesType>
FStatePushResult RunStatePush(FSocialOverlayUserContext& Context, FSocialOverlayUserDocuments& Delivered,
                              const FStatePushRequest& Request)
{
    FSocialOverlayUserDocuments& Now = Context.Documents;
    FSocialOverlayDocumentChanges& Marks = Context.Changes;
    FStatePushPayload Payload;
    bool Passed[ESocialOverlayDocument::Count] = {};
    TArray<FWideString> IntentKeysTaken;

    auto Enabled = [&](EDoc Document)
    {
        // Friends has feature number 3, so it needs the bit of value 8 in EnabledFeatures.
        // Documents of one feature, such as those of game, are switched together.
        const uint8 Bit = GetSocialOverlayDocumentInfo(Document).FeatureBit;
        return ((Request.EnabledFeatures >> Bit) & 1u) != 0;
    };
    auto Collection = [&](EDoc Document, auto& Part, auto& Held, const auto& Current, auto& Changed, auto* ProcessedOut)
    {
        // A disabled document keeps its marks and its delivered copy, so its changes wait until
        // the feature is enabled.
        if (!Enabled(Document))
            return;
        Passed[Document] = true;
        // One counter runs through all the documents, so those earlier in the catalogue order are
        // served first and a large friends list can leave later collections for the next push.
        const bool bDone = Request.bInitialization
                               ? InitializeCollectionPass(Part, Held, Current, Payload.EntryCounter, Changed)
                               : UpdateCollectionPass(Part, Held, Current, Payload.EntryCounter, Changed, ProcessedOut);
        if (!bDone)
            Payload.bIncomplete = true;
    };
    // Returns nothing to the result: single records are not held back by the budget, so they
    // cannot make a push incomplete.
    auto Single = [&](EDoc Document, auto& Part, auto& Held, const auto& Current, bool& bChanged)
    {
        if (!Enabled(Document))
            return;
        Passed[Document] = true;
        if (Request.bInitialization)
            InitializeSinglePass(Part, Held, Current, Payload.EntryCounter, bChanged);
        else
            UpdateSinglePass(Part, Held, Current, Payload.EntryCounter, bChanged);
    };
    using namespace ESocialOverlayDocument;
// Member stands both for the enumerator, found through the using directive above, and for the
// field of that name in the payload, the two copies and the marks.
#define TAV_OVERLAY_COLLECTION_PASS(Member, KeyType, EntryType)                                                        \
    Collection(Member, Payload.Member, Delivered.Member, Now.Member, Marks.Member,                                     \
               TakenKeysOut<KeyType>(Member, IntentKeysTaken));
#define TAV_OVERLAY_SINGLE_PASS(Member, ValueType)                                                                     \
    Single(Member, Payload.Member, Delivered.Member, Now.Member, Marks.Member);
    // Expands to one pass per document, so a document added to the list gets its pass and its
    // message without a change here.
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_COLLECTION_PASS, TAV_OVERLAY_SINGLE_PASS)
#undef TAV_OVERLAY_SINGLE_PASS
#undef TAV_OVERLAY_COLLECTION_PASS

    // Retire only what this push took to the page: a final status the budget held back, or one of a document that
    // was not passed, stays until it has been delivered, so the page sees every final status once.
    if (Passed[IntentStatuses])
    {
        // An initialization hands back no processed keys, but the delivered copy was rebuilt by
        // it, so its keys are exactly those taken.
        if (Request.bInitialization)
            Delivered.IntentStatuses.CopyKeysTo(IntentKeysTaken);
        for (const FWideString& Key : IntentKeysTaken)
        {
            const FIntentStatus* Status = Now.IntentStatuses.Find(Key);
            const FIntentStatus* Held = Delivered.IntentStatuses.Find(Key);
            // Held is null when this push removed the status from the page, and Status is null
            // when it is already gone from the current contents; neither leaves anything to
            // retire.
            if (Status && Held && IsFinalIntentStatus(*Status))
            {
                // The entry leaves the current contents but stays in the delivered copy. With the
                // mark set below, the next update pass finds it only on the page's side and sends
                // its removal.
                Now.IntentStatuses.Remove(Key);
                if (!Marks.IntentStatuses.Contains(Key))
                    Marks.IntentStatuses.Add(Key);
            }
        }
    }
    // The comparison keeps an error the page has not been sent: only the delivered one is cleared.
    if (Passed[LastError] && Now.LastError.IsSet() && Delivered.LastError.IsSet() &&
        Delivered.LastError.GetValue() == Now.LastError.GetValue())
    {
        Now.LastError.Reset();
        // The next update pass sees a delivered error but no current one and sends a default
        // record, which replaces the old error on the page. Neither this mark nor those of retired
        // statuses set bIncomplete.
        Marks.LastError = true;
    }

    const FWideString Reason = MakeStatePushReason(Request.bInitialization, Request.CollectedReason);
    // Reason is a local declared before the writer, which refers to it.
    TPushWriter<MessagesType> Writer{Reason, {}};
#define TAV_OVERLAY_WRITE_COLLECTION(Member, ...) Writer.WriteStateDocument(Member, Payload.Member, Delivered.Member);
#define TAV_OVERLAY_WRITE_SINGLE(Member, ...) Writer.WriteStateDocument(Member, Payload.Member);
    TAV_SOCIAL_OVERLAY_DOCUMENTS(TAV_OVERLAY_WRITE_COLLECTION, TAV_OVERLAY_WRITE_SINGLE)
#undef TAV_OVERLAY_WRITE_SINGLE
#undef TAV_OVERLAY_WRITE_COLLECTION

    FStatePushResult Result;
    Result.bIncomplete = Payload.bIncomplete;
    // Empty when no document had anything to send.
    Result.JsonText = Writer.Messages.TakeText();
    return Result;
}
} // namespace

FStatePushResult BuildStatePush(FSocialOverlayUserContext& Context, FSocialOverlayUserDocuments& Delivered,
                                const FStatePushRequest& Request)
{
    // Changes Context and Delivered as well as building the text: marks are consumed and delivered
    // entries retired, so a second call with the same arguments does not repeat the first push.
    return RunStatePush<FTextPushMessages>(Context, Delivered, Request);
}

FStatePushResult BuildStatePushThroughBridgeValues(FSocialOverlayUserContext& Context,
                                                   FSocialOverlayUserDocuments& Delivered,
                                                   const FStatePushRequest& Request)
{
    // Has the same effects on Context and Delivered as BuildStatePush. To compare the two texts,
    // give each call its own copy of both, since the first one uses up the marks.
    return RunStatePush<FBridgePushMessages>(Context, Delivered, Request);
}
} // namespace Vell::Tarnwick
