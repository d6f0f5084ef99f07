/// \file Fuzz target: lobby socket frames through the lobby connection's dispatch into the lobby client's own push
/// handlers, with a client state in which they act: the local user in two lobbies with a second member, "l" owned
/// by that member (presence on) and "m" by the local user, each with lobby and member attributes. The input is up
/// to eight frames split at NUL bytes; a request id of "@" stands for the last request the client sent (the
/// ownership acceptance a proposal asks for). After every frame each record reads whole through the LobbyDetails
/// reads, the client holds a lobby only as that record, and every game notification names one of the two lobbies.
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzLobbyConnection.h"

#include <cstdint>
#include <cstring>

using namespace Vell::Tarnwick;

namespace
{
bool IsPushFuzzLobby(const char* LobbyId)
{
    // The null test comes first because strcmp must not be given a null pointer.
    return LobbyId && (std::strcmp(LobbyId, "l") == 0 || std::strcmp(LobbyId, "m") == 0);
}

void OnPushFuzzLobbyUpdate(const TAV_Lobby_LobbyUpdateReceivedCallbackInfo* Info)
{
    TavFuzz::Check(IsPushFuzzLobby(Info->LobbyId));
}

void OnPushFuzzMemberUpdate(const TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo* Info)
{
    TavFuzz::Check(IsPushFuzzLobby(Info->LobbyId) && FProductUserId{Info->TargetUserId}.IsValid());
}

void OnPushFuzzMemberStatus(const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo* Info)
{
    TavFuzz::Check(IsPushFuzzLobby(Info->LobbyId) && FProductUserId{Info->TargetUserId}.IsValid());
    // A range check, so it relies on the status values lying between JOINED and CLOSED in the
    // enum.
    TavFuzz::Check(Info->CurrentStatus >= TAV_LMS_JOINED && Info->CurrentStatus <= TAV_LMS_CLOSED);
}

// Adds one lobby to the client and fills its record directly, without any socket traffic. The
// returned pointer is the very record the client holds, which the frame loop later compares by
// identity.
TSharedPointer<FLobbyDetails> AddPushFuzzLobby(FLobbyClient& Client, const char16_t* LobbyId, FProductUserId Local,
                                               FProductUserId Other, bool bLocalOwner)
{
    const TSharedPointer<FLobbyDetails> Record = Client.AddLobby(Local, FWideString(LobbyId));
    FLobbySettings& Settings = Record->GetSettings();
    Settings.MaxMembers = 4;
    Settings.bAllowInvites = true;
    Settings.BucketId = u"mode:ffa";
    // The two lobby attributes and the two member attributes below cover an integer, a string, a
    // double and a bool, so the reads meet each of these value kinds.
    Settings.Attributes.AddOrReplace(FWideString(u"LEVEL"), FAttributeValue::MakeInt64(3), 0);
    Settings.Attributes.AddOrReplace(FWideString(u"MAP"), FAttributeValue::MakeString(FWideString(u"forest")), 0);
    Record->bPresenceEnabled = !bLocalOwner;
    // Only the other member is added by hand. The code below uses GetMember(Local) without a test,
    // so it depends on AddLobby having entered the local user already.
    Record->AddMember(Other, 7);
    Record->SetOwner(bLocalOwner ? Local : Other, TOptionalValue<FWideString>(FWideString(u"k")));
    Record->GetMember(Local)->GetAttributes().AddOrReplace(FWideString(u"SKILL"), FAttributeValue::MakeDouble(1.5), 0);
    Record->GetMember(Other)->GetAttributes().AddOrReplace(FWideString(u"READY"), FAttributeValue::MakeBool(true), 0);
    return Record;
}

// Every attribute of the map at an index reads, and again by its key; one past the last does not.
template <typename FByIndex, typename FByKey>
void ReadPushFuzzAttributes(uint32 Count, FByIndex&& ByIndex, FByKey&& ByKey)
{
    // Runs one index past the end on purpose. With a count of 2, indices 0 and 1 must succeed and
    // 2 must fail; with a count of 0, only the failing read is made.
    for (uint32 Index = 0; Index <= Count; ++Index)
    {
        TAV_Lobby_Attribute* Attribute = nullptr;
        const TAV_EResult Result = ByIndex(Index, &Attribute);
        // Result and out pointer must agree: an attribute comes back exactly when the call
        // succeeds, so a failed read may not leave a pointer behind.
        TavFuzz::Check((Result == TAV_Success) == (Index < Count) && (Attribute != nullptr) == (Index < Count));
        if (!Attribute)
            continue;
        TavFuzz::Check(Attribute->Data && Attribute->Data->Key);
        TAV_Lobby_AttributeData* Data = Attribute->Data;
        TAV_Lobby_Attribute* Again = nullptr;
        // The key belongs to the first copy, so that copy must stay alive until this lookup is
        // done. The lookup yields a second copy, and each is released separately.
        TavFuzz::Check(ByKey(Data->Key, &Again) == TAV_Success && Again);
        ReleasePublicAttribute(Again);
        ReleasePublicAttribute(Attribute);
    }
}

// Reads a record the way a game would, through the copy calls, and releases every copy it
// receives. It makes no assumption about how many members or attributes the frames have left, only
// that the reads agree with each other.
void ReadPushFuzzRecord(FLobbyDetails& Record)
{
    const TAV_LobbyDetails_CopyInfoOptions InfoOptions{1};
    TAV_LobbyDetails_Info* Info = nullptr;
    // A refusal is accepted, since frames may have left the record in a state that has no info to
    // give; only a successful copy is checked and released.
    if (Record.CopyInfo(&InfoOptions, &Info) == TAV_Success)
    {
        TavFuzz::Check(Info && IsPushFuzzLobby(Info->LobbyId));
        ReleaseLobbyDetailsInfo(Info);
    }
    const TAV_LobbyDetails_GetLobbyOwnerOptions OwnerOptions{1};
    (void)Record.GetLobbyOwner(&OwnerOptions);

    const TAV_LobbyDetails_GetAttributeCountOptions CountOptions{1};
    ReadPushFuzzAttributes(
        Record.GetAttributeCount(&CountOptions),
        [&Record](uint32 Index, TAV_Lobby_Attribute** Out)
        {
            const TAV_LobbyDetails_CopyAttributeByIndexOptions Options{1, Index};
            return Record.CopyAttributeByIndex(&Options, Out);
        },
        [&Record](const char* Key, TAV_Lobby_Attribute** Out)
        {
            const TAV_LobbyDetails_CopyAttributeByKeyOptions Options{1, Key};
            return Record.CopyAttributeByKey(&Options, Out);
        });

    const TAV_LobbyDetails_GetMemberCountOptions MemberCountOptions{1};
    (void)Record.GetMemberCount(&MemberCountOptions);
    // There is no upper bound here: the walk ends at the first index that yields an invalid id, so
    // GetMemberByIndex must return one past the last member.
    for (uint32 Index = 0;; ++Index)
    {
        const TAV_LobbyDetails_GetMemberByIndexOptions ByIndex{1, Index};
        const FProductUserId Member = Record.GetMemberByIndex(&ByIndex);
        if (!Member.IsValid())
            break;
        TavFuzz::Check(Record.IsMember(Member));
        const TAV_LobbyDetails_CopyMemberInfoOptions MemberOptions{1, Member.Handle};
        TAV_LobbyDetails_MemberInfo* MemberInfo = nullptr;
        if (Record.CopyMemberInfo(&MemberOptions, &MemberInfo) == TAV_Success)
            ReleaseLobbyDetailsMemberInfo(MemberInfo);
        const TAV_LobbyDetails_GetMemberAttributeCountOptions AttributeCount{1, Member.Handle};
        // The same walk as for the lobby's attributes, now for one member. The lambdas hold the
        // member by value and the record by reference, and are used only during this call.
        ReadPushFuzzAttributes(
            Record.GetMemberAttributeCount(&AttributeCount),
            [&Record, Member](uint32 Each, TAV_Lobby_Attribute** Out)
            {
                const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions Options{1, Member.Handle, Each};
                return Record.CopyMemberAttributeByIndex(&Options, Out);
            },
            [&Record, Member](const char* Key, TAV_Lobby_Attribute** Out)
            {
                const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions Options{1, Member.Handle, Key};
                return Record.CopyMemberAttributeByKey(&Options, Out);
            });
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Every refused frame and unknown lobby logs; the fuzzer wants the checks, not the lines.
    static const bool bReady = (FAccountIdRegistry::Create(), LogTAVLobby.SetVerbosity(EVerbosity::Error),
                                LogTAV.SetVerbosity(EVerbosity::Error), true);
    (void)bReady;
    // As the lobby client's tests have them.
    const FProductUserId Local = FProductUserId::FromString(FWideString(u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    const FProductUserId Other = FProductUserId::FromString(FWideString(u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb"));

    const TSharedPointer<FLobbyClient> Client = MakeShared<FLobbyClient>();
    const TSharedPointer<TavFuzz::FInstantLobbyConnection, ESharedPointerMode::SingleThreaded> Connection =
        MakeShared<TavFuzz::FInstantLobbyConnection, ESharedPointerMode::SingleThreaded>(Local);
    // Puts the in-process connection in place of a real one for the local user, so frames given to
    // it reach this client's handlers.
    Client->UseLobbyConnectionForTesting(Local, Connection);
    const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions UpdateOptions{1};
    // The client data is null because the handlers look only at the callback info.
    Client->AddNotifyLobbyUpdateReceived(&UpdateOptions, nullptr, TGameFunction(&OnPushFuzzLobbyUpdate));
    const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions MemberOptions{1};
    Client->AddNotifyLobbyMemberUpdateReceived(&MemberOptions, nullptr, TGameFunction(&OnPushFuzzMemberUpdate));
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions StatusOptions{1};
    Client->AddNotifyLobbyMemberStatusReceived(&StatusOptions, nullptr, TGameFunction(&OnPushFuzzMemberStatus));
    // These shared pointers keep both records alive even after a frame makes the client drop a
    // lobby, so they can still be read afterwards.
    const TSharedPointer<FLobbyDetails> Records[] = {AddPushFuzzLobby(*Client, u"l", Local, Other, false),
                                                     AddPushFuzzLobby(*Client, u"m", Local, Other, true)};
    // The callback has nothing to do; the check on the next line needs the connection to be up by
    // the time this call returns.
    Connection->WhenConnected([](const FLobbySocketResult&) {});
    TavFuzz::Check(Connection->GetStatus() == ELobbyConnectionStatus::Connected);

    size_t Start = 0;
    // Start may equal Size, which gives an empty last frame: the bytes 'a', 0 make the frames "a"
    // and "", and empty input makes one empty frame. Without a trailing NUL, Start ends at Size +
    // 1 and the loop stops.
    for (int32 Frame = 0; Frame < 8 && Start <= Size; ++Frame)
    {
        size_t End = Start;
        while (End < Size && Data[End] != 0)
            ++End;
        FWideString Text = WideFromUtf8(reinterpret_cast<const char*>(Data + Start), int32(End - Start));
        // Done per frame, because an earlier frame may have made the client send a new request.
        // The quotes are part of the match, so only a whole string "@" is replaced: with a last id
        // of r7 it becomes "r7", while "a@b" stays as it is.
        if (Connection->Socket && !Connection->Socket->LastRequestId.IsEmpty())
            Text.ReplaceAllInPlace(u"\"@\"", *(u"\"" + Connection->Socket->LastRequestId + u"\""));
        Connection->OnSocketMessage(Text);
        for (const TSharedPointer<FLobbyDetails>& Record : Records)
        {
            const TSharedPointer<FLobbyDetails> Held = Client->FindLobby(Local, Record->GetLobbyId());
            // A frame may remove the lobby, but if the client still has one under this id it must
            // be the same object, not a rebuilt one.
            TavFuzz::Check(!Held || Held == Record);
            // Read even when the client no longer holds it: a dropped record must still be
            // consistent for whoever keeps a pointer to it.
            ReadPushFuzzRecord(*Record);
        }
        Start = End + 1;
    }

    // Frames can leave requests unanswered, such as an ownership acceptance that got no reply.
    // They are ended before the connection closes, so the count below must be zero whatever the
    // input was.
    Connection->EndPendingRequests();
    TavFuzz::Check(Connection->GetPendingCountForTesting() == 0);
    Connection->Close(ELobbyConnectionCloseReason::Shutdown);
    return 0;
}
