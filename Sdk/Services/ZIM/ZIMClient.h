/// \file Vell::Tarnwick::FZIMClient, the platform's ZIM component: a player's child-safety record and the
/// permissions a parent granted, cached per local user from queries and pushed updates.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/ZIM/ZIMWebApi.h"
#include "tav_zim.h"

namespace Vell::Tarnwick
{
struct FZIMUserPermissions
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId User;
    FWideString ZIMUserId;
    FCalendarTime DateOfBirth;
    // Keys compare without regard to ASCII case; Names keeps the order in which each name was first added.
    THashMap<FWideString, TAV_ZIM_EPermissionStatus> Statuses;
    TArray<FWideString> Names;
    bool bIsMinor = false;
    TOptionalValue<FWideString> ParentEmail;

    void SetStatus(const FWideString& Name, TAV_ZIM_EPermissionStatus Status);
    static FZIMUserPermissions FromModel(FProductUserId User, const FZIMUserModel& Model);
};

/// Game thread only. Task completions and push handlers hold the client weakly.
class FZIMClient final : public FHttpCompomentCommon, public TSharedSelf<FZIMClient>
{
public:
    FZIMClient();
    ~FZIMClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"ZIMClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryAgeGate(const TAV_ZIM_QueryAgeGateOptions* Options, void* ClientData,
                      TGameFunction<TAV_ZIM_OnQueryAgeGateCallback> Callback);
    void CreateUser(const TAV_ZIM_CreateUserOptions* Options, void* ClientData,
                    TGameFunction<TAV_ZIM_OnCreateUserCallback> Callback);
    void QueryPermissions(const TAV_ZIM_QueryPermissionsOptions* Options, void* ClientData,
                          TGameFunction<TAV_ZIM_OnQueryPermissionsCallback> Callback);
    void UpdateParentEmail(const TAV_ZIM_UpdateParentEmailOptions* Options, void* ClientData,
                           TGameFunction<TAV_ZIM_OnUpdateParentEmailCallback> Callback);
    void RequestPermissions(const TAV_ZIM_RequestPermissionsOptions* Options, void* ClientData,
                            TGameFunction<TAV_ZIM_OnRequestPermissionsCallback> Callback);
    uint32 GetPermissionsCount(const TAV_ZIM_GetPermissionsCountOptions* Options);
    TAV_EResult CopyPermissionByIndex(const TAV_ZIM_CopyPermissionByIndexOptions* Options,
                                      TAV_ZIM_PermissionStatus** OutPermission);
    TAV_EResult GetPermissionByKey(const TAV_ZIM_GetPermissionByKeyOptions* Options,
                                   TAV_ZIM_EPermissionStatus* OutPermission);
    uint64 AddNotifyPermissionsUpdateReceived(const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_ZIM_OnPermissionsUpdateReceivedCallback> Callback);
    void RemoveNotifyPermissionsUpdateReceived(uint64 NotificationId);

    // The "zim_permissionupdate" handler the messaging channel calls for a user's push.
    void HandlePermissionsUpdateMessage(FProductUserId User, const FWideString& Payload);
    // The push handler kept on each logged-in user's channel.
    const THashMap<TAV_ProductUserId, uint64>& GetMessagingHandles() const { return MessagingHandles; }

private:
    void AddUser(FZIMUserPermissions&& Record);
    // The user record request of Call; its success fills the answer's own fields from the cached record.
    template <typename CallType, typename FillType>
    void SendUserRecord(const CallType& Call, FProductUserId User, FZIMUserRequestModel&& Body,
                        const char16_t* FailureText, FillType Fill);

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_ProductUserId, FZIMUserPermissions> Users;
    TPlatformListenerList<void(const FZIMUserPermissions&)> UpdateListeners;
    THashMap<TAV_ProductUserId, uint64> MessagingHandles;
};
} // namespace Vell::Tarnwick
