/// \file Device-id credentials (creation, deletion, transfer of the device user's account) and unlinking the
/// external account a product user logged in with.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 MaxDeviceModelLength = 64;
} // namespace

FWideString NormalizeDeviceModel(const char* Utf8Model)
{
    FWideString Model = Utf8Model ? WideFromUtf8(Utf8Model) : FWideString();
    if (Model.Len() > 0 && (*Model)[0] == u'"')
        Model.RemoveAt(0, 1);
    if (Model.Len() >= 2 && (*Model)[Model.Len() - 1] == u'"')
        Model.RemoveAt(Model.Len() - 1, 1);
    Model.TrimTrailingWhitespace();
    Model.TrimLeadingWhitespace();
    if (Model.Len() > MaxDeviceModelLength)
        Model.RemoveAt(MaxDeviceModelLength, Model.Len() - MaxDeviceModelLength);
    return Model;
}

void FConnectClient::CreateDeviceId(const TAV_Connect_CreateDeviceIdOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Connect_OnCreateDeviceIdCallback> Callback)
{
    const TComponentCall<TAV_Connect_CreateDeviceIdCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_CreateDeviceId", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    if (Options->DeviceModel == nullptr || Options->DeviceModel[0] == '\0')
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Pinned->IsServer())
    {
        Call.Refuse(TAV_AccessDenied);
        return;
    }
    FWideString Existing;
    const TAV_EResult Read = CredentialStore.Read(DeviceIdCredentialSlot, Existing);
    if (Read == TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"DeviceId access credentials already exist for the current user profile on the local device.");
        Call.Post(TAV_DuplicateNotAllowed);
        return;
    }
    if (Read != TAV_NotFound)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Error checking for any existing DeviceId access credentials on the local device. Result: %d.",
                int32(Read));
        Call.Post(Read);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(CheckRateLimit(u"CreateDeviceId", true) && Manager))
        return;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectCreateDeviceIdTask>(
        [Manager](const TSharedPointer<FConnectCreateDeviceIdTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Pinned->GetBasicAuthorization(),
        NormalizeDeviceModel(Options->DeviceModel),
        [Weak, Call](const TWebResult<FWideString>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
                return;
            TAV_EResult Code = Result->GetResultCode();
            if (Result->IsValue())
            {
                Code = Self->CredentialStore.CheckAvailable();
                if (Code != TAV_Success)
                {
                    TAV_LOG(LogTAVConnect, Error, u"DeviceId attempted to be used on an unsupported platform.");
                }
                else
                {
                    Code = Self->CredentialStore.Write(DeviceIdCredentialSlot, Result->GetValue());
                    if (Code == TAV_Success)
                    {
                        TAV_LOG(LogTAVConnect, Verbose,
                                u"DeviceId access credentials successfully stored on the local device.");
                    }
                    else if (Code == TAV_DuplicateNotAllowed)
                    {
                        TAV_LOG(LogTAVConnect, Error,
                                u"An existing entry was found while attempting to store the received DeviceId access "
                                u"credentials. This should never happen.");
                    }
                    else
                    {
                        TAV_LOG(LogTAVConnect, Error,
                                u"Failed to save DeviceId access credentials on the local device. Result: %d.",
                                int32(Code));
                    }
                }
            }
            Call.FinishWithResult(Code);
        });
}

void FConnectClient::DeleteDeviceId(const TAV_Connect_DeleteDeviceIdOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Connect_OnDeleteDeviceIdCallback> Callback)
{
    const TComponentCall<TAV_Connect_DeleteDeviceIdCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_DeleteDeviceId", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    // Only a wrong version and a throttled request count: the local answers do not.
    const auto Finish = [&Call](TAV_EResult Code) { Call.Post(Code); };
    FWideString Token;
    const TAV_EResult Loaded = LoadDeviceIdCredential(Token);
    const TAV_EResult Available = CredentialStore.CheckAvailable();
    if (Available != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error, u"DeviceId attempted to be used on an unsupported platform.");
        Finish(Available);
        return;
    }
    // Asked before anything is deleted: a refusal must not leave the service's device id without its local key.
    FTaskManager* Manager = Pinned->GetTaskManager();
    const bool bSend = Loaded == TAV_Success;
    if (bSend && !Call.Admitted(CheckRateLimit(u"DeleteDeviceId", true) && Manager))
        return;
    const TAV_EResult Deleted = CredentialStore.Delete(DeviceIdCredentialSlot);
    if (Deleted == TAV_NotFound)
    {
        Finish(TAV_NotFound);
        return;
    }
    if (Deleted != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Failed to delete existing DeviceId access credentials from the local device. Result: %d.",
                int32(Deleted));
        Finish(Deleted);
        return;
    }
    TAV_LOG(LogTAVConnect, Verbose, u"DeviceId access credentials successfully deleted from the local device.");
    if (!bSend)
    {
        Finish(TAV_Success);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectDeleteDeviceIdTask>(
        [Manager](const TSharedPointer<FConnectDeleteDeviceIdTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Token,
        [Weak, Call](const TWebResult<bool>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (Self && Self->Platform.Pin())
                Call.FinishWithResult(Result->IsValue() ? TAV_Success : Result->GetResultCode());
        });
}

void FConnectClient::TransferDeviceIdAccount(const TAV_Connect_TransferDeviceIdAccountOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_Connect_OnTransferDeviceIdAccountCallback> Callback)
{
    TComponentCall<TAV_Connect_TransferDeviceIdAccountCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_TransferDeviceIdAccount", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    const FProductUserId Preserve{Options->ProductUserIdToPreserve};
    if (!Preserve.IsValid())
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_TransferDeviceIdAccountOptions.ProductUserIdToPreserve reason: must "
                u"not be null or empty");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->ProductUserIdToPreserve != Options->PrimaryLocalUserId &&
        Options->ProductUserIdToPreserve != Options->LocalDeviceUserId)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_TransferDeviceIdAccountOptions.ProductUserIdToPreserve reason: must "
                u"be set to either PrimaryLocalUserId or LocalDeviceUserId");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    Call.Info.LocalUserId = Preserve.Handle;
    const FProductUserId Primary{Options->PrimaryLocalUserId};
    const FProductUserId Device{Options->LocalDeviceUserId};
    const struct
    {
        FProductUserId User;
        const char16_t* Line;
    } Checks[] = {{Primary, u"TAV_Connect_TransferDeviceIdAccount called with an unauthenticated PrimaryLocalUserId. "
                            u"UserId: %s Result: %s."},
                  {Device, u"TAV_Connect_TransferDeviceIdAccount called with an unauthenticated LocalDeviceUserId. "
                           u"UserId: %s Result: %s."}};
    for (const auto& Check : Checks)
    {
        const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, Check.User);
        if (LoggedIn != TAV_Success)
        {
            FWideString Text;
            FAccountIdRegistry::GetProductUserIdText(Check.User.Handle, Text);
            TAV_LOG(LogTAVConnect, Error, Check.Line, *Text, *ResultCodeToWideString(LoggedIn));
            Call.Refuse(LoggedIn);
            return;
        }
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(CheckRateLimit(u"TransferDeviceIdAccount", true) && Manager))
        return;
    const FProductUserId Discarded = Preserve == Primary ? Device : Primary;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectTransferDeviceIdAccountTask>(
        [Manager](const TSharedPointer<FConnectTransferDeviceIdAccountTask>& Task)
        { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Primary, FindUserAuthToken(Device), Preserve,
        [Weak, Preserve, Discarded, Call](const TWebResult<FConnectAuthToken>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            if (Result->IsValue())
            {
                if (Result->GetValue().HasLifetime())
                    Self->StoreUserToken(Preserve, Result->GetValue());
                Owner->BroadcastProductUserRequestFailure(Discarded, TAV_InvalidAuth);
            }
            Call.Post(Code);
        });
}

void FConnectClient::UnlinkAccount(const TAV_Connect_UnlinkAccountOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Connect_OnUnlinkAccountCallback> Callback)
{
    TComponentCall<TAV_Connect_UnlinkAccountCallbackInfo> Call(Platform, UsageComponent, u"TAV_Connect_UnlinkAccount",
                                                               ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    const FProductUserId User{Options->LocalUserId};
    Call.Info.LocalUserId = User.Handle;
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, User)) ||
        !Call.Admitted(CheckRateLimit(u"UnlinkAccount", true) && Manager))
        return;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectUnlinkUserTask>(
        [Manager](const TSharedPointer<FConnectUnlinkUserTask>& Task) { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), User,
        [Weak, User, Call](const TWebResult<bool>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            if (Code == TAV_Success)
                Owner->BroadcastProductUserRequestFailure(User, TAV_InvalidAuth);
            Call.Post(Code);
        });
}
} // namespace Vell::Tarnwick
