/*
 * Carries session data from backend documents into FSessionDetails, and from there into the C
 * records of the public API. Both overloads of ApplyBackendSessionToDetails end in one routine,
 * which checks the session id before it changes anything and then fills attributes, owner and
 * settings. A separate check compares a document with the client's record and only logs what
 * differs. The reads test version and pointers first, then build records from the SDK allocator;
 * the caller owns these and returns them through the release functions, which must free exactly
 * what the reads allocated. The ActiveSession reads build on the details reads and add usage
 * recording tied to the platform.
 */
#include "Sdk/Services/Sessions/SessionDetails.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

#include <cstring>
#include <new>

namespace Vell::Tarnwick
{
namespace
{
// Gives a zero-filled block for a plain C record; no constructor runs, so T must not need one. The
// block is used right after the null test, so this relies on SdkOutOfMemory not returning.
template <typename T> T* AllocateRecord()
{
    void* Block = GetSdkAllocator().Allocate(sizeof(T), 0);
    if (Block == nullptr)
        SdkOutOfMemory(sizeof(T));
    // The callers rely on the zeros: a pointer they do not fill in, such as the platform id list
    // of a session without one, reads as null to the game and to the release functions.
    std::memset(Block, 0, sizeof(T));
    return static_cast<T*>(Block);
}

// A details record holds no platform: its reads count no usage.
bool CheckReadVersion(const char16_t* ApiName, int32 Version)
{
    return FSessionsUsageCall(TWeakPointer<FVaveRazidPlatform>(), SessionsUsageComponent, ApiName)
        .CheckVersion(Version, 1, 1, LogTAVSessions, EUsageOutcome::NotRecorded);
}

// Writes the output only on success, so a failed conversion leaves the caller's pointer as it was.
// Out must already have been tested for null.
TAV_EResult CopyAttributeOut(const TKeyValue<FWideString, FAttributeEntry>& Found, TAV_SessionDetails_Attribute** Out)
{
    // The session record has the lobby attribute record's layout, the advertisement type in the visibility word.
    static_assert(sizeof(TAV_SessionDetails_Attribute) == sizeof(TAV_Lobby_Attribute));
    // The cast at the end hands a lobby record out as a session record. If the size or the place
    // of this field changes in only one of the two, the build stops here.
    static_assert(offsetof(TAV_SessionDetails_Attribute, AdvertisementType) ==
                  offsetof(TAV_Lobby_Attribute, Visibility));
    TAV_Lobby_Attribute* Made = nullptr;
    if (!MakePublicAttribute(Found.Key, Found.Value, &Made))
        return TAV_UnexpectedError;
    *Out = reinterpret_cast<TAV_SessionDetails_Attribute*>(Made);
    return TAV_Success;
}

// Format needs exactly one %s, for the whole owner text. The void result lets ApplyOwner log and
// leave in one return statement.
void LogOwnerError(const char16_t* Format, const FWideString& Owner)
{
    TAV_LOG(LogTAVSessions, Error, Format, *Owner);
}

// The owner text "<Prefix>_<Value>": a user's product user id or a server client's id. The prefix is compared in
// place; only the value a branch keeps is made a string.
void ApplyOwner(const FSessionModel& Model, FSessionDetails& Details)
{
    // Cleared before anything is parsed, so a document with a missing or malformed owner cannot
    // leave the owner of an earlier document in place.
    Details.OwnerUserId.Reset();
    Details.OwnerServerClientId.Reset();
    Details.OwnerPlatform.Reset();
    if (!Model.Owner.IsSet())
        return;
    const FWideString& Owner = Model.Owner.GetValue();
    // The first underscore splits the text, so the value may hold more of them: "Client_ab_c" has
    // the prefix "Client" and the value "ab_c".
    const int32 Split = Owner.FindChar(u'_');
    if (Split < 0)
        return LogOwnerError(u"Failed to split owner value %s", Owner);
    if (Split == 0)
        return LogOwnerError(u"Owner has an empty prefix: %s", Owner);
    // For "User_1234" the length is 9 and Split is 4, which leaves 4 characters, starting at
    // offset 5.
    const int32 ValueLength = Owner.Len() - Split - 1;
    if (ValueLength == 0)
        return LogOwnerError(u"Owner has an empty value: %s", Owner);
    const char16_t* ValueStart = *Owner + Split + 1;
    // The prefix is not null-terminated in place, so its length is passed along. Case is ignored,
    // so "user_1234" is taken as well, but "Users_1234" is not.
    if (FWideString::EqualsIgnoreCase(*Owner, Split, u"User", 4))
    {
        Details.OwnerUserId = FProductUserId::FromString(FWideString(ValueLength, ValueStart));
        Details.Settings.bOwnedByClient = false;
        // A user owner ends up with a platform on either branch, 0 standing in when the document
        // has none. CheckBackendSessionConsistency warns about a user owner without one.
        if (Model.OwnerPlatformId.IsSet())
        {
            Details.OwnerPlatform = Model.OwnerPlatformId.GetValue();
        }
        else
        {
            TAV_LOG(LogTAVSessions, Log,
                    u"Session Owner is a user but owner platform is not set. Defaulting to Unknown platform.");
            Details.OwnerPlatform = 0;
        }
        return;
    }
    // A server owner has no platform, so OwnerPlatform stays unset from the reset above.
    if (FWideString::EqualsIgnoreCase(*Owner, Split, u"Client", 6))
    {
        Details.OwnerServerClientId = FWideString(ValueLength, ValueStart);
        Details.Settings.bOwnedByClient = true;
        return;
    }
    // All three owner fields are still clear here, so an unknown prefix reads as no owner. The
    // consistency check can report that state later.
    TAV_LOG(LogTAVSessions, Error, u"Unexpected owner prefix %s with value %s", *FWideString(Split, *Owner),
            *FWideString(ValueLength, ValueStart));
}

// Gives the ending that the member name of an attribute has in the backend document, chosen by the
// kind of its value. Null means a kind with no such ending, and the caller has to test for it
// before joining strings.
const char16_t* AttributeTypeFormat(EAttributeKind Kind)
{
    switch (Kind)
    {
    case EAttributeKind::Bool:
        return u"_b";
    case EAttributeKind::Int64:
        return u"_l";
    case EAttributeKind::Double:
        return u"_d";
    case EAttributeKind::String:
        return u"_s";
    }
    return nullptr;
}

// A linear walk, because the name to find is built in upper case while the document may spell its
// members in another case.
bool HasMemberIgnoringCase(const FJsonMemberMap& Members, const FWideString& Name)
{
    for (const TKeyValue<FWideString, FJsonVariant>& Member : Members)
    {
        if (Member.Key.EqualsIgnoreCase(Name))
            return true;
    }
    return false;
}
} // namespace

// ---- Applying a document ------------------------------------------------------------------------------------------

namespace
{
// Taken, when not null, is Model itself, given up by a search result: its attribute keys and texts and its bucket move
// into the details, and what the details' attributes hold and the document lacks stays. Any other document's
// attributes replace them whole.
bool ApplyDocument(const FSessionModel& Model, FSessionModel* Taken, FSessionDetails& Details)
{
    // Taken and Model are the same object when Taken is set. What is moved out through Taken is
    // gone from Model too, so the attributes and the bucket may each be read only once below.
    const bool bMerge = Taken != nullptr;
    // Stands before the first write, so a refused document leaves the details, and Model itself,
    // untouched. Details without an id accept any document; details with "abc" accept "ABC" and
    // refuse "abd".
    if (!Details.GetSessionId().IsEmpty() && !Details.GetSessionId().EqualsIgnoreCase(Model.Id))
    {
        TAV_LOG(LogTAVSessions, Warning, u"SessionId mismatch applying result to session details!");
        return false;
    }
    Details.SetSessionId(Model.Id);
    // Read straight onto the details' map (emptied first unless merging): a merge keeps what the result lacks, and
    // "address" becomes the host address instead of an attribute.
    if (!bMerge)
        Details.Settings.Attributes.Empty();
    // Receives the "address" member, which the reader keeps apart from the map.
    FAttributeValue Address;
    // Only a text is an address; another kind leaves the host address as it was.
    const bool bAddress =
        Taken != nullptr ? ReadSessionAttributesJson(std::move(Taken->Attributes), Details.Settings.Attributes, Address)
                         : ReadSessionAttributesJson(Model.Attributes, Details.Settings.Attributes, Address);
    if (bAddress && Address.GetKind() == EAttributeKind::String)
        Details.HostAddress = std::move(Address.StringValue);
    // A document without a time sets the default time instead of keeping the one from an earlier
    // document.
    Details.LastUpdated = Model.LastUpdated.IsSet() ? Model.LastUpdated.GetValue() : FCalendarTime();
    // A negative count from the document is no number of open slots.
    Details.NumOpenPublicConnections = Model.OpenPublicPlayers > 0 ? uint32(Model.OpenPublicPlayers) : 0u;
    ApplyOwner(Model, Details);
    const FSessionSettingsModel& In = Model.Settings;
    // Only a warning: the two flags are expected to agree, and when they do not,
    // AllowJoinViaPresence is the one that decides the permission level below.
    if (In.AllowJoinViaPresence != In.AllowReadById)
        TAV_LOG(LogTAVSessions, Warning, u"JoinViaPresence inconsistency");
    FSessionSettings& Settings = Details.Settings;
    if (Taken != nullptr)
        Settings.BucketId = std::move(Taken->Bucket);
    else
        Settings.BucketId = Model.Bucket;
    Settings.NumPublicConnections = In.MaxPublicPlayers > 0 ? uint32(In.MaxPublicPlayers) : 0u;
    Settings.bAllowJoinInProgress = In.AllowJoinInProgress;
    Settings.bInvitesAllowed = In.AllowInvites;
    Settings.bSanctionsEnabled = In.CheckSanctions;
    // Advertising wins over presence: with ShouldAdvertise set the level is 0 whatever
    // AllowJoinViaPresence says. Without it, presence gives 1, and neither gives 2, invite only.
    Settings.PermissionLevel = In.ShouldAdvertise ? 0 : (In.AllowJoinViaPresence ? 1 : 2);
    // Emptied first, so a document without a platform list leaves none, not the list of an earlier
    // document. Both the platform block and the list inside it are optional, and each is tested
    // before its value is read.
    Settings.AllowedPlatformIds.Empty();
    if (In.Platforms.IsSet() && In.Platforms.GetValue().AllowedPlatformIds.IsSet())
    {
        for (const int32 Id : In.Platforms.GetValue().AllowedPlatformIds.GetValue())
            Settings.AllowedPlatformIds.Add(uint32(Id));
    }
    return true;
}
} // namespace

// Leaves the document whole: the attributes and bucket are copied, and the details' own attributes
// are replaced.
bool ApplyBackendSessionToDetails(const FSessionModel& Model, FSessionDetails& Details)
{
    return ApplyDocument(Model, nullptr, Details);
}

bool ApplyBackendSessionToDetails(FSessionModel&& Model, FSessionDetails& Details)
{
    // Inside the function the named parameter is an lvalue, so it can serve both as the document
    // to read and as the one to take from. After a success the caller must not use its attributes
    // or bucket again.
    return ApplyDocument(Model, &Model, Details);
}

void CheckBackendSessionConsistency(const FSessionModel& Model, FActiveSession& Session)
{
    // All that follows only compares and logs, so with warnings off the whole walk over players
    // and attributes is skipped. Neither the document nor the session is changed at any point.
    if (!LogTAVSessions.IsEnabled(EVerbosity::Warning))
        return;
    auto Warn = [](const char16_t* Line) { TAV_LOG(LogTAVSessions, Warning, u"%s", Line); };
    const FSessionDetails& Details = Session.Details;
    const FSessionSettings& Settings = Details.Settings;
    const FSessionSettingsModel& In = Model.Settings;
    if (Model.Started != Session.IsStartingOrInProgress())
        Warn(u"Backend in progress state out of sync with client");
    // Counts the backend's public players that the client knows too. If the backend lists A, B and
    // C and the client has A, B and D, Known is 2 against 3 and the warning is logged. Players
    // only the client has do not show up here, but can through the total below.
    int32 Known = 0;
    for (const FWideString& Player : Model.PublicPlayers)
        Known += Session.RegisteredPlayers.Contains(Player) ? 1 : 0;
    if (Known != Model.PublicPlayers.Num())
        Warn(u"Backend registered players out of sync with client");
    if (uint32(Model.TotalPlayers) != Session.GetRegisteredPlayerCount())
        Warn(u"Backend total players out of sync with client");
    // Both sides are widened, so a negative backend count keeps its sign. A count of -1 differs
    // from the 0 that ApplyDocument stores for it and is reported.
    if (int64(Model.OpenPublicPlayers) != int64(Details.NumOpenPublicConnections))
        Warn(u"Backend open connections out of sync with client");
    // Catches an owner text that ApplyOwner could not use, since each of its failures leaves both
    // fields unset.
    if (Model.Owner.IsSet() && !Details.OwnerUserId.IsSet() && !Details.OwnerServerClientId.IsSet())
        Warn(u"Owner field is set but failed to determine whether the owner is a user or server");
    if (Details.OwnerUserId.IsSet() && !Details.OwnerPlatform.IsSet())
        Warn(u"Owner is a user but owner platform is unset");
    if (!Model.Bucket.EqualsIgnoreCase(Settings.BucketId))
        Warn(u"Backend BucketId out of sync with client");
    if (int64(In.MaxPublicPlayers) != int64(Settings.NumPublicConnections))
        Warn(u"Backend NumPublicConnections out of sync with client");
    if (In.AllowJoinInProgress != Settings.bAllowJoinInProgress)
        Warn(u"Backend bAllowJoinInProgress out of sync with client");
    if (In.AllowInvites != Settings.bInvitesAllowed)
        Warn(u"Backend bInvitesAllowed out of sync with client");
    if (In.CheckSanctions != Settings.bSanctionsEnabled)
        Warn(u"Backend bCheckSanctions out of sync with client");
    if (In.AllowReadById != In.AllowJoinViaPresence)
        Warn(u"JoinViaPresence inconsistency");
    // Works out the expected level in the same order as ApplyDocument: advertised, then presence,
    // then invite only. The last case is compared only when the backend allows invites.
    if (In.ShouldAdvertise)
    {
        if (Settings.PermissionLevel != 0)
            Warn(u"Backend PermissionLevel out of sync with client");
    }
    else if (In.AllowJoinViaPresence)
    {
        if (Settings.PermissionLevel != 1)
            Warn(u"Backend PermissionLevelout of sync with client");
    }
    else if (In.AllowInvites && Settings.PermissionLevel != 2)
    {
        Warn(u"Backend PermissionLevel out of sync with client");
    }
    Settings.Attributes.ForEachInOrder(
        [&Model](const FAttributeMap::FPair& Pair)
        {
            const FWideString& Key = Pair.Key;
            const FAttributeEntry& Entry = Pair.Value;
            // Only attributes with visibility 1, the advertised ones, are expected in the backend
            // document; the others are passed over without a warning.
            if (Entry.Visibility != 1)
                return;
            const char16_t* Format = AttributeTypeFormat(Entry.Value.GetKind());
            if (Format == nullptr)
            {
                TAV_LOG(LogTAVSessions, Warning, u"Unsupported type for attribute: %s", *Key);
                return;
            }
            // The member name is the upper-case key plus the ending for its kind, so a String
            // attribute "Map" is looked for as "MAP_s".
            const FWideString Upper = Key.ToUpperAscii();
            FWideString Member = Upper + Format;
            if (!HasMemberIgnoringCase(Model.Attributes, Member))
                TAV_LOG(LogTAVSessions, Warning, u"Backend missing attribute: %s", *Key);
        });
}

// ---- The SessionDetails reads ---------------------------------------------------------------------------------------

TAV_EResult FSessionDetails::CopyInfo(const TAV_SessionDetails_CopyInfoOptions* Options,
                                      TAV_SessionDetails_Info** OutSessionInfo) const
{
    // Options is read before any test, so it must not be null. Both refusals come before the first
    // allocation, so a refused call leaves nothing to release and the output as it was.
    if (!CheckReadVersion(u"TAV_SessionDetails_CopyInfo", Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (OutSessionInfo == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error, u"NULL OutSessionInfo passed to TAV_SessionDetails_CopyInfo. Ignoring call.");
        return TAV_InvalidParameters;
    }
    // The info and its settings are two separate blocks. No path after this point returns early,
    // so nothing half-built has to be cleaned up.
    auto* Info = AllocateRecord<TAV_SessionDetails_Info>();
    auto* Out = AllocateRecord<TAV_SessionDetails_Settings>();
    Info->ApiVersion = TAV_SESSIONDETAILS_INFO_API_LATEST;
    Info->SessionId = WideStringToNewUtf8(SessionId);
    Info->HostAddress = WideStringToNewUtf8(HostAddress);
    Info->NumOpenPublicConnections = NumOpenPublicConnections;
    Info->Settings = Out;
    // The handle is passed on as it is, not copied into a new block, and the release function
    // leaves it alone. The server client id next to it is a new string and is freed there.
    Info->OwnerUserId = OwnerUserId.IsSet() ? OwnerUserId.GetValue().Handle : nullptr;
    Info->OwnerServerClientId =
        OwnerServerClientId.IsSet() ? WideStringToNewUtf8(OwnerServerClientId.GetValue()) : nullptr;
    Out->ApiVersion = TAV_SESSIONDETAILS_SETTINGS_API_LATEST;
    Out->BucketId = WideStringToNewUtf8(Settings.BucketId);
    Out->NumPublicConnections = Settings.NumPublicConnections;
    Out->bAllowJoinInProgress = Settings.bAllowJoinInProgress ? 1 : 0;
    Out->PermissionLevel = static_cast<TAV_EOnlineSessionPermissionLevel>(Settings.PermissionLevel);
    Out->bInvitesAllowed = Settings.bInvitesAllowed ? 1 : 0;
    Out->bSanctionsEnabled = Settings.bSanctionsEnabled ? 1 : 0;
    const int32 Count = Settings.AllowedPlatformIds.Num();
    // With no platform ids nothing is allocated: the pointer stays null from the zeroed record and
    // the count below is 0. Three ids take a block of 12 bytes.
    if (Count > 0)
    {
        const size_t Bytes = sizeof(uint32) * size_t(Count);
        auto* Ids = static_cast<uint32*>(GetSdkAllocator().Allocate(Bytes, 0));
        if (Ids == nullptr)
            SdkOutOfMemory(Bytes);
        std::memcpy(Ids, Settings.AllowedPlatformIds.GetData(), Bytes);
        Out->AllowedPlatformIds = Ids;
    }
    Out->AllowedPlatformIdsCount = uint32(Count);
    *OutSessionInfo = Info;
    return TAV_Success;
}

// A refused version also gives 0, so the caller cannot tell it from a session without attributes.
uint32
FSessionDetails::GetSessionAttributeCount(const TAV_SessionDetails_GetSessionAttributeCountOptions* Options) const
{
    if (!CheckReadVersion(u"TAV_SessionDetails_GetSessionAttributeCount", Options->ApiVersion))
        return 0;
    return uint32(Settings.Attributes.Num());
}

TAV_EResult
FSessionDetails::CopySessionAttributeByIndex(const TAV_SessionDetails_CopySessionAttributeByIndexOptions* Options,
                                             TAV_SessionDetails_Attribute** OutSessionAttribute) const
{
    if (!CheckReadVersion(u"TAV_SessionDetails_CopySessionAttributeByIndex", Options->ApiVersion))
        return TAV_IncompatibleVersion;
    if (OutSessionAttribute == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"NULL OutSessionAttribute passed to TAV_SessionDetails_CopySessionAttributeByIndex. Ignoring call.");
        return TAV_InvalidParameters;
    }
    // Indexes follow the order kept by the attribute map. An index with no entry comes back as
    // null and becomes TAV_NotFound, with the output left alone.
    const int32 Index = static_cast<int32>(Options->AttributeIndex);
    const TKeyValue<FWideString, FAttributeEntry>* Found = Settings.Attributes.FindByIndex(Index);
    if (Found == nullptr)
        return TAV_NotFound;
    return CopyAttributeOut(*Found, OutSessionAttribute);
}

TAV_EResult
FSessionDetails::CopySessionAttributeByKey(const TAV_SessionDetails_CopySessionAttributeByKeyOptions* Options,
                                           TAV_SessionDetails_Attribute** OutSessionAttribute) const
{
    if (!CheckReadVersion(u"TAV_SessionDetails_CopySessionAttributeByKey", Options->ApiVersion))
        return TAV_IncompatibleVersion;
    // A null key is refused without a log line, and before the output pointer is looked at.
    if (Options->AttributeKey == nullptr)
        return TAV_InvalidParameters;
    if (OutSessionAttribute == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"NULL OutSessionAttribute passed to TAV_SessionDetails_CopySessionAttributeByKey. Ignoring call.");
        return TAV_InvalidParameters;
    }
    // The key arrives as UTF-8 and is made wide first, as the stored keys are wide strings. An
    // empty key ends as TAV_NotFound without a search.
    const TUtf8ToWideBuffer Wide(Options->AttributeKey);
    const FWideString Key(Wide.GetLength(), Wide.GetData());
    if (Key.IsEmpty())
        return TAV_NotFound;
    // Goes through the entries in index order and compares without regard to case, so "map" finds
    // "MAP". Should two keys differ only in case, the one with the lower index is returned.
    for (int32 Index = 0; Index < Settings.Attributes.Num(); ++Index)
    {
        if (const auto* Found = Settings.Attributes.FindByIndex(Index); Found && Found->Key.EqualsIgnoreCase(Key))
            return CopyAttributeOut(*Found, OutSessionAttribute);
    }
    return TAV_NotFound;
}

// The counterpart of FSessionDetails::CopyInfo: each block allocated there needs its Free here, so
// the two must change together. Null is accepted and does nothing.
void ReleaseSessionDetailsInfo(TAV_SessionDetails_Info* Info)
{
    if (Info == nullptr)
        return;
    FSdkAllocator& Allocator = GetSdkAllocator();
    // Inner blocks go before the record that points to them, since the pointers are read from that
    // record; Info itself is freed last.
    if (const TAV_SessionDetails_Settings* Settings = Info->Settings)
    {
        Allocator.Free(const_cast<char*>(Settings->BucketId));
        Allocator.Free(const_cast<uint32*>(Settings->AllowedPlatformIds));
        Allocator.Free(const_cast<TAV_SessionDetails_Settings*>(Settings));
    }
    Allocator.Free(const_cast<char*>(Info->SessionId));
    Allocator.Free(const_cast<char*>(Info->HostAddress));
    Allocator.Free(const_cast<char*>(Info->OwnerServerClientId));
    Allocator.Free(Info);
}

// The handle gets its own copy of the details, so later changes to Details do not show through it.
// The function below shares the object instead, and changes are seen on both sides.
TAV_HSessionDetails MakeSessionDetailsHandle(const FSessionDetails& Details)
{
    return reinterpret_cast<TAV_HSessionDetails>(
        MakeObjectHandle<FSessionDetails>(MakeShared<FSessionDetails>(Details)));
}

TAV_HSessionDetails MakeSharedSessionDetailsHandle(const TSharedPointer<FSessionDetails>& Details)
{
    return reinterpret_cast<TAV_HSessionDetails>(MakeObjectHandle<FSessionDetails>(Details));
}

// The result is a plain pointer that adds no reference, so it must not be kept beyond the life of
// the handle's object. A null handle gives null.
const FSessionDetails* SessionDetailsOfHandle(TAV_HSessionDetails Handle)
{
    return Handle ? ObjectHandleTarget<FSessionDetails>(Handle) : nullptr;
}

// ---- The ActiveSession reads ----------------------------------------------------------------------------------------

TAV_EResult FActiveSession::CopyInfo(const TAV_ActiveSession_CopyInfoOptions* Options,
                                     TAV_ActiveSession_Info** OutActiveSessionInfo) const
{
    // Unlike the details reads, this call knows its platform, so each refusal below can be
    // recorded as invalid usage before it returns.
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, u"TAV_ActiveSession_CopyInfo");
    if (Options->ApiVersion != 1)
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Invalid API version [%d] passed to TAV_ActiveSession_CopyInfo. Ignoring call.", Options->ApiVersion);
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_IncompatibleVersion;
    }
    if (OutActiveSessionInfo == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"NULL OutActiveSessionInfo passed to TAV_ActiveSession_CopyInfo. Ignoring call.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    auto* Info = AllocateRecord<TAV_ActiveSession_Info>();
    const TAV_SessionDetails_CopyInfoOptions DetailsOptions{TAV_SESSIONDETAILS_COPYINFO_API_LATEST};
    TAV_SessionDetails_Info* Copied = nullptr;
    // The result is not looked at: the call passes the latest options version and a non-null
    // output, the two things CopyInfo tests. The copied record becomes part of Info and is
    // released along with it.
    Details.CopyInfo(&DetailsOptions, &Copied);
    Info->SessionDetails = Copied;
    Info->ApiVersion = TAV_ACTIVESESSION_INFO_API_LATEST;
    Info->SessionName = WideStringToNewUtf8(SessionName);
    Info->LocalUserId = LocalUserId.IsSet() ? LocalUserId.GetValue().Handle : nullptr;
    Info->State = static_cast<TAV_EOnlineSessionState>(State);
    *OutActiveSessionInfo = Info;
    return TAV_Success;
}

uint32
FActiveSession::CheckedRegisteredPlayerCount(const TAV_ActiveSession_GetRegisteredPlayerCountOptions* Options) const
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, u"TAV_ActiveSession_GetRegisteredPlayerCount");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return 0;
    return GetRegisteredPlayerCount();
}

FProductUserId
FActiveSession::CheckedRegisteredPlayerByIndex(const TAV_ActiveSession_GetRegisteredPlayerByIndexOptions* Options) const
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, u"TAV_ActiveSession_GetRegisteredPlayerByIndex");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return FProductUserId::GetInvalid();
    // GetRegisteredPlayerByIndex would return the same invalid id by itself. The test is repeated
    // here so that a bad index is also recorded as invalid usage.
    if (Options->PlayerIndex >= GetRegisteredPlayerCount())
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return FProductUserId::GetInvalid();
    }
    return GetRegisteredPlayerByIndex(Options->PlayerIndex);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_SessionDetails_Info_Release(TAV_SessionDetails_Info* SessionInfo)
{
    Vell::Tarnwick::ReleaseSessionDetailsInfo(SessionInfo);
}

// Undoes FActiveSession::CopyInfo: first the nested details with all their blocks, then the name,
// then the record that holds both pointers. Freeing the record earlier would lose them. The local
// user's handle was only passed through and is not freed.
void TAV_ActiveSession_Info_Release(TAV_ActiveSession_Info* ActiveSessionInfo)
{
    if (ActiveSessionInfo == nullptr)
        return;
    Vell::Tarnwick::ReleaseSessionDetailsInfo(const_cast<TAV_SessionDetails_Info*>(ActiveSessionInfo->SessionDetails));
    GetSdkAllocator().Free(const_cast<char*>(ActiveSessionInfo->SessionName));
    GetSdkAllocator().Free(ActiveSessionInfo);
}
} // namespace TavHandWritten
