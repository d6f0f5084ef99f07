/// \file Vell::Tarnwick::FRTCAdminClient, the platform's RTCAdmin component: join tokens for a room on behalf of
/// product users (a client only for itself), held for the game only while the completion callback runs, and a
/// server's kick and hard mute.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/RTC/RtcWebApi.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_rtcadmin.h"

namespace Vell::Tarnwick
{
struct FJoinRoomTarget
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId UserId;
    TOptionalValue<FWideString> ClientIp;
};

// Insertion order kept: a repeated id takes the new IP in its first place.
struct FJoinRoomTargets
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FJoinRoomTarget> Entries;

    void Add(FProductUserId Id, TOptionalValue<FWideString>&& Ip);
};

struct FUserJoinToken
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId UserId;
    FWideString Token;
};

struct FQueryJoinRoomTokenResult
{
    TAV_BITWISE_RELOCATABLE;
    FWideString RoomName;
    FWideString ClientBaseUrl;
    TArray<FUserJoinToken> Tokens;
};

struct FJoinTokenSet
{
    TAV_BITWISE_RELOCATABLE;
    THashMap<TAV_ProductUserId, FUserJoinToken> ByUser;
    TArray<FProductUserId> Order;
};

// A QueryId is its own hash value.
struct FQueryIdKeyTraits
{
    static uint32 Hash(uint32 Key) { return Key; }
    static bool Equals(uint32 A, uint32 B) { return A == B; }
};

/// Game thread only.
class FRTCAdminClient final : public FHttpCompomentCommon, public TSharedSelf<FRTCAdminClient>
{
public:
    // {QueryId, result} or a result code.
    struct FJoinTokens
    {
        uint32 QueryId = 0;
        FQueryJoinRoomTokenResult Result;
    };
    using FJoinCompletion = TCallable<void(TAV_EResult, FJoinTokens*)>;

    FRTCAdminClient();
    ~FRTCAdminClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"RTCAdminClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryJoinRoomToken(const TAV_RTCAdmin_QueryJoinRoomTokenOptions* Options, void* ClientData,
                            TGameFunction<TAV_RTCAdmin_OnQueryJoinRoomTokenCompleteCallback> Callback);
    TAV_EResult CopyUserTokenByIndex(const TAV_RTCAdmin_CopyUserTokenByIndexOptions* Options,
                                     TAV_RTCAdmin_UserToken** OutUserToken);
    TAV_EResult CopyUserTokenByUserId(const TAV_RTCAdmin_CopyUserTokenByUserIdOptions* Options,
                                      TAV_RTCAdmin_UserToken** OutUserToken);
    void Kick(const TAV_RTCAdmin_KickOptions* Options, void* ClientData,
              TGameFunction<TAV_RTCAdmin_OnKickCompleteCallback> Callback);
    void SetParticipantHardMute(const TAV_RTCAdmin_SetParticipantHardMuteOptions* Options, void* ClientData,
                                TGameFunction<TAV_RTCAdmin_OnSetParticipantHardMuteCompleteCallback> Callback);

    // ---- Internal ----------------------------------------------------------------------------------------------
    // Refusals call Completion at once; else once per backend retry with TAV_OperationWillRetry, then the result.
    void StartQueryJoinRoomToken(FProductUserId LocalUserId, const FWideString& RoomName, FJoinRoomTargets&& Targets,
                                 FJoinCompletion&& Completion);
    const FUserJoinToken* FindTokenByIndex(uint32 QueryId, uint32 Index) const;
    const FUserJoinToken* FindTokenByUserId(uint32 QueryId, FProductUserId UserId) const;

    // The backend's answer for RoomName: tokens for the requested targets only, the room id checked.
    static TAV_EResult ConvertJoinRoomResponse(const FRTCRoomModel& Response, const FWideString& RoomName,
                                               const FJoinRoomTargets& Targets, FQueryJoinRoomTokenResult& Out);

#if TAV_TEST_SEAMS
    void SetLastQueryIdForTesting(uint32 Value)
    {
        LastQueryId = Value;
    }
#endif

private:
    uint32 StoreJoinTokens(uint32 QueryId, const FQueryJoinRoomTokenResult& Result);
    TAV_EResult CheckLocalUser(const TSharedPointer<FVaveRazidPlatform>& Pinned, FProductUserId LocalUserId) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<uint32, FJoinTokenSet, FQueryIdKeyTraits> JoinTokenCache;
    uint32 LastQueryId = 0;
};
} // namespace Vell::Tarnwick
