/// \file Tests of the LobbyDetails handle through its exports on records the test makes: the reads with their
/// results, logs and usage records, the live view of a shared record, member and free-slot bookkeeping, the voice
/// room's connection rule and request bookkeeping, and the release of every copy and handle.
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include "Support/CountingAllocator.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Vell::Tarnwick;

using Vell::Tarnwick::FLobbyDetails;
using Vell::Tarnwick::FLobbyMember;
using Vell::Tarnwick::FLobbyRTCRoom;

namespace
{
// TAV_LobbyDetails_Release is exported as an alias of the one object-handle release; the statically linked tests
// reach that function under its own name.
void ReleaseHandle(TAV_HLobbyDetails Handle)
{
    TAV_ActiveSession_Release(reinterpret_cast<TAV_HActiveSession>(Handle));
}

class LobbyDetailsTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Owner = FProductUserId::FromString(FWideString(u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
        Guest = FProductUserId::FromString(FWideString(u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
        Stranger = FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc"));
        Record = FLobbyDetails::Make(Made.Platform, Owner, Vell::Tarnwick::FLobbyRecordSettings(),
                                     FMonotonicClock([this] { return Now; }));
        Record->LobbyId = u"lobby-1";
        Record->OwnerUserId = Owner;
        Record->GetSettings().MaxMembers = 4;
        Record->GetSettings().BucketId = u"bucket";
        Record->GetSettings().bAllowInvites = true;
        Record->GetSettings().Attributes.AddOrReplace(FWideString(u"map"),
                                                      FAttributeValue::MakeString(FWideString(u"dust")), 0);
        Record->GetSettings().Attributes.AddOrReplace(FWideString(u"Level"), FAttributeValue::MakeInt64(3), 1);
        Record->AddMember(Owner, 0);
        Handle = reinterpret_cast<TAV_HLobbyDetails>(MakeObjectHandle(Record));
    }
    void TearDown() override
    {
        ReleaseHandle(Handle);
        FProcessLogTest::TearDown();
    }

    uint32 InvalidUsage(const char16_t* Api)
    {
        const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Made.Platform);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
                return Pair.Value.Counts[2];
        }
        return 0;
    }

    TavTest::FTestPlatform Made;
    double Now = 100.0;
    FProductUserId Owner, Guest, Stranger;
    TSharedPointer<FLobbyDetails> Record;
    TAV_HLobbyDetails Handle = nullptr;
};

// A voice room on a platform without RTC: it may never connect, so a connect rests waiting to retry (in use) and a
// disconnect brings it back to idle at once.
TSharedPointer<FLobbyRTCRoom, ESharedPointerMode::SingleThreaded> MakeRoom(const TavTest::FTestPlatform& Made,
                                                                           FProductUserId User, uint32 Flags = 0)
{
    Vell::Tarnwick::FLobbyRTCRoomParameters Parameters;
    Parameters.RoomName = u"room-1";
    Parameters.Flags = Flags;
    return Vell::Tarnwick::MakeLobbyRTCRoom(
        Made.Platform, User, Parameters, [](bool, TAV_EResult) {}, [](const FWideString&, const FWideString&) {},
        Vell::Tarnwick::FLobbyRTCJoinRetryConfig());
}
} // namespace

TEST_F(LobbyDetailsTest, InfoAndOwner)
{
    const TavTest::FAllocationDelta Delta;
    TAV_LobbyDetails_GetLobbyOwnerOptions OwnerOptions{1};
    EXPECT_EQ(TAV_LobbyDetails_GetLobbyOwner(Handle, &OwnerOptions), Owner.Handle);

    const struct
    {
        int32 Level;
        bool bInviteOnlyViaPresence;
        TAV_Bool bExpected;
    } Levels[] = {{0, false, 1}, {1, false, 1}, {2, false, 0}, {2, true, 1}};
    for (const auto& Level : Levels)
    {
        Record->GetSettings().PermissionLevel = Level.Level;
        Record->GetSettings().bInviteOnlyAllowJoinViaPresence = Level.bInviteOnlyViaPresence;
        TAV_LobbyDetails_CopyInfoOptions Options{1};
        TAV_LobbyDetails_Info* Info = nullptr;
        ASSERT_EQ(TAV_LobbyDetails_CopyInfo(Handle, &Options, &Info), TAV_Success);
        EXPECT_EQ(Info->ApiVersion, 3);
        EXPECT_STREQ(Info->LobbyId, "lobby-1");
        EXPECT_STREQ(Info->BucketId, "bucket");
        EXPECT_EQ(Info->LobbyOwnerUserId, Owner.Handle);
        EXPECT_EQ(Info->MaxMembers, 4u);
        EXPECT_EQ(Info->AvailableSlots, 3u);
        EXPECT_EQ(Info->bAllowInvites, 1);
        EXPECT_EQ(Info->bAllowJoinViaPresence, Level.bExpected) << Level.Level;
        EXPECT_EQ(Info->AllowedPlatformIds, nullptr);
        EXPECT_EQ(Info->AllowedPlatformIdsCount, 0u);
        TAV_LobbyDetails_Info_Release(Info);
    }

    Record->GetSettings().AllowedPlatformIds = {1, 3};
    Record->GetSettings().BucketId.Empty();
    TAV_LobbyDetails_CopyInfoOptions Options{1};
    TAV_LobbyDetails_Info* Info = nullptr;
    ASSERT_EQ(TAV_LobbyDetails_CopyInfo(Handle, &Options, &Info), TAV_Success);
    ASSERT_EQ(Info->AllowedPlatformIdsCount, 2u);
    EXPECT_EQ(Info->AllowedPlatformIds[1], 3u);
    ASSERT_NE(Info->BucketId, nullptr);
    EXPECT_STREQ(Info->BucketId, "");
    TAV_LobbyDetails_Info_Release(Info);
    TAV_LobbyDetails_Info_Release(nullptr);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST_F(LobbyDetailsTest, AttributeReadsByIndexAndKey)
{
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyAttributeByKey"), 0u); // makes the metrics object before counting
    const TavTest::FAllocationDelta Delta;
    TAV_LobbyDetails_GetAttributeCountOptions CountOptions{1};
    EXPECT_EQ(TAV_LobbyDetails_GetAttributeCount(Handle, &CountOptions), 2u);

    TAV_Lobby_Attribute* Out = nullptr;
    TAV_LobbyDetails_CopyAttributeByIndexOptions ByIndex{1, 1};
    ASSERT_EQ(TAV_LobbyDetails_CopyAttributeByIndex(Handle, &ByIndex, &Out), TAV_Success);
    EXPECT_STREQ(Out->Data->Key, "Level");
    EXPECT_EQ(Out->Data->Value.AsInt64, 3);
    EXPECT_EQ(Out->Visibility, TAV_LAT_PRIVATE);
    ReleasePublicAttribute(Out);

    TAV_Lobby_Attribute* const Sentinel = reinterpret_cast<TAV_Lobby_Attribute*>(0x10);
    for (const uint32 Index : {2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        Out = Sentinel;
        ByIndex.AttributeIndex = Index;
        EXPECT_EQ(TAV_LobbyDetails_CopyAttributeByIndex(Handle, &ByIndex, &Out), TAV_NotFound) << Index;
        EXPECT_EQ(Out, Sentinel);
    }

    TAV_LobbyDetails_CopyAttributeByKeyOptions ByKey{1, "MAP"};
    ASSERT_EQ(TAV_LobbyDetails_CopyAttributeByKey(Handle, &ByKey, &Out), TAV_Success);
    EXPECT_STREQ(Out->Data->Key, "MAP") << "the caller's key";
    EXPECT_STREQ(Out->Data->Value.AsUtf8, "dust");
    ReleasePublicAttribute(Out);
    Out = Sentinel;
    ByKey.AttributeKey = "absent";
    EXPECT_EQ(TAV_LobbyDetails_CopyAttributeByKey(Handle, &ByKey, &Out), TAV_NotFound);
    EXPECT_EQ(Out, Sentinel);
    ByKey.AttributeKey = nullptr;
    EXPECT_EQ(TAV_LobbyDetails_CopyAttributeByKey(Handle, &ByKey, &Out), TAV_InvalidParameters);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyAttributeByKey"), 0u);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty());

    // A value of no known kind is an unexpected error with a null copy.
    Record->GetSettings().Attributes.Entries.Find(FWideString(u"map"))->Value.Kind = 5;
    ByKey.AttributeKey = "map";
    Out = Sentinel;
    EXPECT_EQ(TAV_LobbyDetails_CopyAttributeByKey(Handle, &ByKey, &Out), TAV_UnexpectedError);
    EXPECT_EQ(Out, nullptr);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST_F(LobbyDetailsTest, MembersAreALiveViewOfTheSharedRecord)
{
    TAV_LobbyDetails_GetMemberCountOptions CountOptions{1};
    TAV_LobbyDetails_GetMemberByIndexOptions ByIndex{1, 1};
    EXPECT_EQ(TAV_LobbyDetails_GetMemberCount(Handle, &CountOptions), 1u);
    EXPECT_EQ(TAV_LobbyDetails_GetMemberByIndex(Handle, &ByIndex), nullptr);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_GetMemberByIndex"), 1u);

    const TSharedPointer<FLobbyMember> Member = Record->AddMember(Guest, 7);
    Member->GetAttributes().AddOrReplace(FWideString(u"team"), FAttributeValue::MakeString(FWideString(u"red")), 0);
    EXPECT_EQ(TAV_LobbyDetails_GetMemberCount(Handle, &CountOptions), 2u);
    EXPECT_EQ(TAV_LobbyDetails_GetMemberByIndex(Handle, &ByIndex), Guest.Handle);

    TAV_LobbyDetails_MemberInfo* Info = nullptr;
    TAV_LobbyDetails_CopyMemberInfoOptions InfoOptions{1, Guest.Handle};
    ASSERT_EQ(TAV_LobbyDetails_CopyMemberInfo(Handle, &InfoOptions, &Info), TAV_Success);
    EXPECT_EQ(Info->UserId, Guest.Handle);
    EXPECT_EQ(Info->Platform, 7);
    EXPECT_EQ(Info->bAllowsCrossplay, 1);
    Info->ApiVersion = 2;
    TAV_LobbyDetails_MemberInfo_Release(Info); // left alone: not version 1
    Info->ApiVersion = 1;
    TAV_LobbyDetails_MemberInfo_Release(Info);
    InfoOptions.TargetUserId = Stranger.Handle;
    Info = reinterpret_cast<TAV_LobbyDetails_MemberInfo*>(0x10);
    EXPECT_EQ(TAV_LobbyDetails_CopyMemberInfo(Handle, &InfoOptions, &Info), TAV_NotFound);
    EXPECT_EQ(Info, nullptr);

    TAV_LobbyDetails_GetMemberAttributeCountOptions MemberCount{1, Guest.Handle};
    EXPECT_EQ(TAV_LobbyDetails_GetMemberAttributeCount(Handle, &MemberCount), 1u);
    MemberCount.TargetUserId = Stranger.Handle;
    EXPECT_EQ(TAV_LobbyDetails_GetMemberAttributeCount(Handle, &MemberCount), 0u);
    MemberCount.TargetUserId = nullptr;
    EXPECT_EQ(TAV_LobbyDetails_GetMemberAttributeCount(Handle, &MemberCount), 0u);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_GetMemberAttributeCount"), 1u);

    TAV_Lobby_Attribute* Out = nullptr;
    TAV_LobbyDetails_CopyMemberAttributeByKeyOptions ByKey{1, Guest.Handle, "TEAM"};
    ASSERT_EQ(TAV_LobbyDetails_CopyMemberAttributeByKey(Handle, &ByKey, &Out), TAV_Success);
    EXPECT_STREQ(Out->Data->Key, "TEAM");
    ReleasePublicAttribute(Out);
    TAV_LobbyDetails_CopyMemberAttributeByIndexOptions MemberByIndex{1, Guest.Handle, 0};
    ASSERT_EQ(TAV_LobbyDetails_CopyMemberAttributeByIndex(Handle, &MemberByIndex, &Out), TAV_Success);
    EXPECT_STREQ(Out->Data->Key, "team");
    ReleasePublicAttribute(Out);
    MemberByIndex.AttributeIndex = 0xFFFFFFFFu;
    EXPECT_EQ(TAV_LobbyDetails_CopyMemberAttributeByIndex(Handle, &MemberByIndex, &Out), TAV_NotFound);
    MemberByIndex.TargetUserId = nullptr;
    EXPECT_EQ(TAV_LobbyDetails_CopyMemberAttributeByIndex(Handle, &MemberByIndex, &Out), TAV_InvalidParameters);
    ByKey.AttributeKey = nullptr;
    EXPECT_EQ(TAV_LobbyDetails_CopyMemberAttributeByKey(Handle, &ByKey, &Out), TAV_InvalidParameters);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyMemberAttributeByIndex"), 1u);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyMemberAttributeByKey"), 1u);

    // The Lobby component drops the record; the handle still reads its last values.
    Record->RemoveMember(Guest);
    Record.Reset();
    EXPECT_EQ(TAV_LobbyDetails_GetMemberCount(Handle, &CountOptions), 1u);
    ByIndex.MemberIndex = 0;
    EXPECT_EQ(TAV_LobbyDetails_GetMemberByIndex(Handle, &ByIndex), Owner.Handle);
}

TEST_F(LobbyDetailsTest, WrongVersionsLogTheRangeAndCountInvalidUsageExceptMemberCount)
{
    TAV_LobbyDetails_CopyInfoOptions Info{2};
    TAV_LobbyDetails_Info* Out = nullptr;
    EXPECT_EQ(TAV_LobbyDetails_CopyInfo(Handle, &Info, &Out), TAV_IncompatibleVersion);
    TAV_LobbyDetails_GetMemberCountOptions Count{2};
    EXPECT_EQ(TAV_LobbyDetails_GetMemberCount(Handle, &Count), 0u);
    TAV_LobbyDetails_GetLobbyOwnerOptions OwnerOptions{0};
    EXPECT_EQ(TAV_LobbyDetails_GetLobbyOwner(Handle, &OwnerOptions), nullptr);
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], u"Incompatible TAV_Lobby_CopyInfo version specified (2), expected range (1 to 1)");
    EXPECT_EQ(Lines[1], u"Incompatible TAV_LobbyDetails_GetMemberCount version specified (2), expected range (1 to 1)");
    EXPECT_EQ(Lines[2], u"Incompatible TAV_Lobby_GetLobbyOwner version specified (0), expected range (1 to 1)");
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyInfo"), 1u);
    EXPECT_EQ(InvalidUsage(u"TAV_LobbyDetails_GetMemberCount"), 0u);
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_GetLobbyOwner"), 1u);

    // Null pointers are caught by the export, which names itself.
    EXPECT_EQ(TAV_LobbyDetails_CopyInfo(Handle, &Info, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_LobbyDetails_CopyInfo(nullptr, &Info, &Out), TAV_InvalidParameters);
    const auto Null = TakeCategoryTexts("LogTAV");
    ASSERT_EQ(Null.size(), 2u);
    EXPECT_EQ(Null[0], u"TAV_LobbyDetails_CopyInfo - One or more parameters are null");
    EXPECT_EQ(InvalidUsage(u"TAV_Lobby_CopyInfo"), 1u);
}

TEST_F(LobbyDetailsTest, FreeSlotsNeverWrapPastTheMaximum)
{
    Record->GetSettings().MaxMembers = 2;
    Record->AddMember(Guest, 0);
    EXPECT_EQ(Record->GetAvailableSlots(), 0u);
    EXPECT_TRUE(Record->IsFull());
    Record->AddMember(Stranger, 0);
    EXPECT_EQ(Record->GetAvailableSlots(), 0u) << "an overfull lobby has no free slot";
    EXPECT_EQ(Record->CountMembers(), 2u);
    EXPECT_TRUE(Record->IsFull());
    EXPECT_FALSE(Record->CanInvite());
    Record->RemoveMember(Stranger);
    Record->RemoveMember(Guest);
    EXPECT_EQ(Record->GetAvailableSlots(), 1u);
    EXPECT_TRUE(Record->CanInvite());

    // A new record for a present member keeps its place; reset keeps only the local user.
    Record->AddMember(Guest, 1);
    Record->AddMember(Owner, 5);
    EXPECT_EQ(Record->MemberOrder[0], Owner);
    EXPECT_EQ(Record->GetMemberPlatform(Owner).GetValue(), 5);
    EXPECT_FALSE(Record->GetMemberPlatform(Stranger).IsSet());
    Record->ResetMembersToLocalUser();
    ASSERT_EQ(Record->MemberOrder.Num(), 1);
    EXPECT_EQ(Record->GetMember(Owner)->GetPlatform(), 5);
    EXPECT_FALSE(Record->IsMember(Guest));
    THashSet<TAV_ProductUserId> Ids;
    Ids.Add(Stranger.Handle);
    Record->CollectMemberIds(Ids);
    EXPECT_EQ(Ids.Num(), 1);
    EXPECT_TRUE(Ids.Contains(Owner.Handle));
}

TEST_F(LobbyDetailsTest, VoiceRoomFollowsTheMemberCount)
{
    Record->MinLobbyMemberCountToJoinRTCRoom = 2;
    const auto Room = MakeRoom(Made, Owner);
    Record->SetRTCRoom(Room);
    Record->UpdateRTCRoomConnection();
    EXPECT_TRUE(Room->IsIdle());
    Record->AddMember(Guest, 0);
    Record->UpdateRTCRoomConnection();
    EXPECT_TRUE(Room->IsWaitingToRetry()) << "in use";
    EXPECT_EQ(Room->GetLastDisconnectCode(), TAV_Success);
    Record->RemoveMember(Guest);
    Record->UpdateRTCRoomConnection();
    EXPECT_TRUE(Room->IsIdle());
    Record->AddMember(Guest, 0);
    Record->UpdateRTCRoomConnection();
    EXPECT_TRUE(Room->IsWaitingToRetry());
    // Replacing a room in use disconnects it first.
    Record->SetRTCRoom(MakeRoom(Made, Owner));
    EXPECT_TRUE(Room->IsIdle());
    // Flag bit 0 keeps a room in use whatever the count.
    Record->RemoveMember(Guest);
    const auto Kept = MakeRoom(Made, Owner, 1);
    Record->SetRTCRoom(Kept);
    Record->UpdateRTCRoomConnection();
    EXPECT_TRUE(Kept->IsWaitingToRetry());
}

TEST_F(LobbyDetailsTest, RequestResultsAndRecovery)
{
    Record->LobbyState = FLobbyDetails::StateConnected;
    Record->HeartbeatTracker.PendingRequestCount = 3;
    Now = 200.0;
    Record->RecordRequestResult(TAV_TimedOut);
    EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, 1);
    Record->RecordRequestResult(TAV_NotFound);
    EXPECT_EQ(Record->LobbyState, FLobbyDetails::StateNeedsRecovery);
    EXPECT_TRUE(Record->HeartbeatTracker.bRetryPending);
    EXPECT_DOUBLE_EQ(Record->HeartbeatTracker.ReferenceTime, 200.0 + 1.0 - 30.0);
    Now = 250.0;
    Record->RecordRequestResult(TAV_NotFound); // already recovering: only counted
    EXPECT_DOUBLE_EQ(Record->HeartbeatTracker.ReferenceTime, 171.0);
    EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, 3);
    EXPECT_EQ(Record->HeartbeatTracker.TotalFailures, 3);
    EXPECT_EQ(Record->HeartbeatTracker.PendingRequestCount, 0);
    Record->RecordRequestResult(TAV_Success);
    EXPECT_EQ(Record->HeartbeatTracker.ConsecutiveFailures, 0);
    EXPECT_EQ(Record->HeartbeatTracker.TotalFailures, 3);
    EXPECT_DOUBLE_EQ(Record->HeartbeatTracker.LastSuccessTime, 250.0);

    // The schedule starts at the record's creation time and restarts from now.
    EXPECT_DOUBLE_EQ(FHeartbeatSchedule(30.0, FMonotonicClock([] { return 5.0; })).ReferenceTime, 5.0);
    Now = 300.0;
    EXPECT_DOUBLE_EQ(Record->HeartbeatTracker.Restart(true, 2.0), 302.0);

    std::u16string Calls;
    Record->PendingCompletions.Add(FLobbyDetails::FPendingCompletion(
        [&](FLobbyDetails& Target, TAV_EResult Result)
        {
            Calls += u"a";
            EXPECT_EQ(&Target, Record.Get());
            EXPECT_EQ(Result, TAV_Canceled);
            EXPECT_EQ(Target.PendingCompletions.Num(), 0) << "detached before the calls";
        }));
    Record->PendingCompletions.Add(
        FLobbyDetails::FPendingCompletion([&](FLobbyDetails&, TAV_EResult) { Calls += u"b"; }));
    Record->FirePendingCompletions(TAV_Canceled);
    EXPECT_EQ(Calls, u"ab");
    Record->FirePendingCompletions(TAV_Canceled);
    EXPECT_EQ(Calls, u"ab");
}

TEST_F(LobbyDetailsTest, PresenceGoesThroughThePlatformsRegistryOnlyWhenEnabled)
{
    const TSharedPointer<FNotificationRegistry> Registry = Made->GetSharedLookupObject();
    ASSERT_TRUE(Registry);
    std::vector<int32> Joinability;
    std::vector<int32> Platforms;
    FNameKey LobbyKey = Registry->AddHandler<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
        TCallable<void(const FPresenceFeatureTypes::FUpdateLobbyMessageType&)>(
            [&](const FPresenceFeatureTypes::FUpdateLobbyMessageType& Notification)
            {
                EXPECT_EQ(Notification.LobbyId.GetValue(), FWideString(u"lobby-1"));
                Joinability.push_back(Notification.Joinability.GetValue());
            }));
    FNameKey MemberKey = Registry->AddHandler<Vell::Tarnwick::FLobbyMemberStateNotification>(
        TCallable<void(const Vell::Tarnwick::FLobbyMemberStateNotification&)>(
            [&](const Vell::Tarnwick::FLobbyMemberStateNotification& Notification)
            { Platforms.push_back(Notification.State.IsSet() ? Notification.State.GetValue() : -1); }));

    Record->PublishPresence(Made.Platform, Owner);
    EXPECT_TRUE(Joinability.empty()) << "presence not enabled";
    Record->bPresenceEnabled = true;
    Record->PublishPresence(Made.Platform, Owner);
    Record->GetSettings().MaxMembers = 1;
    Record->PublishPresence(Made.Platform, Owner);
    Record->GetSettings().PermissionLevel = TAV_LPL_INVITEONLY;
    Record->PublishPresence(Made.Platform, Owner);
    EXPECT_EQ(Joinability, (std::vector<int32>{1, 3, 2}));

    Record->AddMember(Guest, 6);
    Record->PublishAllMemberStates(Made.Platform, Owner);
    Record->PublishMemberState(Made.Platform, Owner, Guest, true);
    EXPECT_EQ(Platforms, (std::vector<int32>{0, 6, -1}));
    Registry->Remove(LobbyKey);
    Registry->Remove(MemberKey);
}

TEST(LobbyDetailsHandle, ReleaseDropsOnlyItsReferenceAndNullDoesNothing)
{
    const TavTest::FAllocationDelta Delta;
    {
        TSharedPointer<FLobbyDetails> Record = FLobbyDetails::Make(nullptr, FProductUserId());
        const TWeakPointer<FLobbyDetails> Weak = Record;
        auto Handle = reinterpret_cast<TAV_HLobbyDetails>(MakeObjectHandle(Record));
        Record.Reset();
        EXPECT_TRUE(Weak.Pin()) << "the handle keeps the record";
        ReleaseHandle(Handle);
        EXPECT_FALSE(Weak.Pin());
    }
    ReleaseHandle(nullptr);
    // A value that is no live handle (here the address of a word) does nothing either.
    void* Word = nullptr;
    ReleaseHandle(reinterpret_cast<TAV_HLobbyDetails>(&Word));
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}
