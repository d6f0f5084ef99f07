/// \file Device-id credentials (creation, deletion, transfer of the device user's account) and unlinking the
/// external account a product user logged in with.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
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
    {
        Model.RemoveAt(0, 1);
    }
    if (Model.Len() >= 2 && (*Model)[Model.Len() - 1] == u'"')
    {
        Model.RemoveAt(Model.Len() - 1, 1);
    }
    Model.TrimTrailingWhitespace();
    Model.TrimLeadingWhitespace();
    if (Model.Len() > MaxDeviceModelLength)
    {
        Model.RemoveAt(MaxDeviceModelLength, Model.Len() - MaxDeviceModelLength);
    }
    return Model;
}

void FConnectClient::CreateDeviceId(const TAV_Connect_CreateDeviceIdOptions* Options, void* ClientData,
                                    TAV_Connect_OnCreateDeviceIdCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const auto Finish = [&Pinned, ClientData, Callback](TAV_EResult Code, int32 Outcome)
    {
        if (Outcome >= 0)
        {
            RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_CreateDeviceId", Outcome);
        }
        PostGameCallback(Pinned, TAV_Connect_CreateDeviceIdCallbackInfo{Code, ClientData}, Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_CreateDeviceId", Options->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        Finish(TAV_IncompatibleVersion, 2);
        return;
    }
    if (Options->DeviceModel == nullptr || Options->DeviceModel[0] == '\0')
    {
        Finish(TAV_InvalidParameters, 2);
        return;
    }
    if (Pinned->IsServer())
    {
        Finish(TAV_AccessDenied, 2);
        return;
    }
    FWideString Existing;
    const TAV_EResult Read = CredentialStore.Read(DeviceIdCredentialSlot, Existing);
    if (Read == TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"DeviceId access credentials already exist for the current user profile on the local device.");
        Finish(TAV_DuplicateNotAllowed, -1);
        return;
    }
    if (Read != TAV_NotFound)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Error checking for any existing DeviceId access credentials on the local device. Result: %d.",
                int32(Read));
        Finish(Read, -1);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!CheckRateLimit(u"CreateDeviceId", true) || !Manager)
    {
        Finish(TAV_TooManyRequests, 3);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectCreateDeviceIdTask>(
        [Manager](const TSharedPointer<FConnectCreateDeviceIdTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Pinned->GetBasicAuthorization(),
        NormalizeDeviceModel(Options->DeviceModel),
        [Weak, ClientData, Callback](const TWebResult<FWideString>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
            {
                return;
            }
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
            RecordApiResultUsage(Owner, u"ConnectClient", u"TAV_Connect_CreateDeviceId", Code);
            PostGameCallback(Owner, TAV_Connect_CreateDeviceIdCallbackInfo{Code, ClientData}, Callback);
        });
}

void FConnectClient::DeleteDeviceId(const TAV_Connect_DeleteDeviceIdOptions* Options, void* ClientData,
                                    TAV_Connect_OnDeleteDeviceIdCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const auto Finish = [&Pinned, ClientData, Callback](TAV_EResult Code) {
        PostGameCallback(Pinned, TAV_Connect_DeleteDeviceIdCallbackInfo{Code, ClientData}, Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_DeleteDeviceId", Options->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_DeleteDeviceId", 2);
        Finish(TAV_IncompatibleVersion);
        return;
    }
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
    if (bSend && (!CheckRateLimit(u"DeleteDeviceId", true) || !Manager))
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_DeleteDeviceId", 3);
        Finish(TAV_TooManyRequests);
        return;
    }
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
        [Weak, ClientData, Callback](const TWebResult<bool>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
            {
                return;
            }
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            RecordApiResultUsage(Owner, u"ConnectClient", u"TAV_Connect_DeleteDeviceId", Code);
            PostGameCallback(Owner, TAV_Connect_DeleteDeviceIdCallbackInfo{Code, ClientData}, Callback);
        });
}

void FConnectClient::TransferDeviceIdAccount(const TAV_Connect_TransferDeviceIdAccountOptions* Options,
                                             void* ClientData, TAV_Connect_OnTransferDeviceIdAccountCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const FProductUserId Preserve{Options->ProductUserIdToPreserve};
    const auto Finish = [&Pinned, ClientData, Callback](TAV_EResult Code, int32 Outcome, FProductUserId User)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_TransferDeviceIdAccount", Outcome);
        PostGameCallback(Pinned, TAV_Connect_TransferDeviceIdAccountCallbackInfo{Code, ClientData, User.Handle},
                         Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_TransferDeviceIdAccount", Options->ApiVersion, 1, 1, LogTAVConnect) !=
        TAV_Success)
    {
        Finish(TAV_IncompatibleVersion, 2, FProductUserId::GetInvalid());
        return;
    }
    if (!Preserve.IsValid())
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_TransferDeviceIdAccountOptions.ProductUserIdToPreserve reason: must "
                u"not be null or empty");
        Finish(TAV_InvalidParameters, 2, FProductUserId::GetInvalid());
        return;
    }
    if (Options->ProductUserIdToPreserve != Options->PrimaryLocalUserId &&
        Options->ProductUserIdToPreserve != Options->LocalDeviceUserId)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_TransferDeviceIdAccountOptions.ProductUserIdToPreserve reason: must "
                u"be set to either PrimaryLocalUserId or LocalDeviceUserId");
        Finish(TAV_InvalidParameters, 2, FProductUserId::GetInvalid());
        return;
    }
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
            Finish(LoggedIn, 2, Preserve);
            return;
        }
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!CheckRateLimit(u"TransferDeviceIdAccount", true) || !Manager)
    {
        Finish(TAV_TooManyRequests, 3, Preserve);
        return;
    }
    const FProductUserId Discarded = Preserve == Primary ? Device : Primary;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectTransferDeviceIdAccountTask>(
        [Manager](const TSharedPointer<FConnectTransferDeviceIdAccountTask>& Task)
        { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Primary, FindUserAuthToken(Device), Preserve,
        [Weak, Preserve, Discarded, ClientData, Callback](const TWebResult<FConnectAuthToken>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
            {
                return;
            }
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            RecordApiResultUsage(Owner, u"ConnectClient", u"TAV_Connect_TransferDeviceIdAccount", Code);
            if (Result->IsValue())
            {
                if (Result->GetValue().HasLifetime())
                {
                    Self->StoreUserToken(Preserve, Result->GetValue());
                }
                Owner->BroadcastProductUserRequestFailure(Discarded, TAV_InvalidAuth);
            }
            PostGameCallback(Owner, TAV_Connect_TransferDeviceIdAccountCallbackInfo{Code, ClientData, Preserve.Handle},
                             Callback);
        });
}

void FConnectClient::UnlinkAccount(const TAV_Connect_UnlinkAccountOptions* Options, void* ClientData,
                                   TAV_Connect_OnUnlinkAccountCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const FProductUserId User{Options->LocalUserId};
    const auto Finish = [&Pinned, ClientData, Callback](TAV_EResult Code, int32 Outcome, FProductUserId Target)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_UnlinkAccount", Outcome);
        PostGameCallback(Pinned, TAV_Connect_UnlinkAccountCallbackInfo{Code, ClientData, Target.Handle}, Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_UnlinkAccount", Options->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        Finish(TAV_IncompatibleVersion, 2, FProductUserId::GetInvalid());
        return;
    }
    const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, User);
    if (LoggedIn != TAV_Success)
    {
        Finish(LoggedIn, 2, User);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!CheckRateLimit(u"UnlinkAccount", true) || !Manager)
    {
        Finish(TAV_TooManyRequests, 3, User);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectUnlinkUserTask>(
        [Manager](const TSharedPointer<FConnectUnlinkUserTask>& Task) { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), User,
        [Weak, User, ClientData, Callback](const TWebResult<bool>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
            {
                return;
            }
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            RecordApiResultUsage(Owner, u"ConnectClient", u"TAV_Connect_UnlinkAccount", Code);
            if (Code == TAV_Success)
            {
                Owner->BroadcastProductUserRequestFailure(User, TAV_InvalidAuth);
            }
            PostGameCallback(Owner, TAV_Connect_UnlinkAccountCallbackInfo{Code, ClientData, User.Handle}, Callback);
        });
}
} // namespace Vell::Tarnwick
