/// \file The ZIM component: the five requests and their tasks, the per-user cache and its getters, and the pushed
/// permission updates.
#include "Sdk/Services/ZIM/ZIMClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"

#include <cstring>
#include <utility>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ZIMComponent = u"ZIMClient";
constexpr const char16_t* PermissionUpdateType = u"zim_permissionupdate";
constexpr uint32 MaxZIMPermissionKeys = TAV_ZIM_MAX_PERMISSIONS;
constexpr int32 MaxZIMPermissionLength = TAV_ZIM_MAX_PERMISSION_LENGTH;

// One REST operation per task; a task without a user runs with the client's credentials.
using FZIMQueryAgeGateTask = TAchievementsTask<FZIMGetAgeGateInfoOperation>;
using FZIMCreateUserTask = TAchievementsTask<FZIMCreateUserOperation>;
using FZIMQueryPermissionsTask = TAchievementsTask<FZIMGetPermissionsOperation>;
using FZIMRequestPermissionsTask = TAchievementsTask<FZIMRequestPermissionsOperation>;

TAV_ZIM_EPermissionStatus ToPublicStatus(EZIMPermissionStatus Status)
{
    switch (Status)
    {
    case EZIMPermissionStatus::Granted:
        return TAV_ZIM_PERMISSION_GRANTED;
    case EZIMPermissionStatus::Rejected:
        return TAV_ZIM_PERMISSION_REJECTED;
    default:
        return TAV_ZIM_PERMISSION_PENDING;
    }
}

// A task's result counted under the call, and on failure (the interim retry too) the Log line FailureText. True on
// success.
template <typename CallType> bool RecordZIMResult(const CallType& Call, TAV_EResult Code, const char16_t* FailureText)
{
    if (Code == TAV_Success)
    {
        Call.Record(EUsageOutcome::Success);
        return true;
    }
    TAV_LOG(LogTAVZIM, Log, FailureText, *ResultCodeToWideString(Code));
    Call.RecordResult(Code);
    return false;
}

// The checks every user call makes after its own: Connect login, then one token of Operation.
// A platform without its task manager is refused as throttled.
template <typename InfoType>
bool AdmitZIMUserCall(const FSdkComponent& Component, const TComponentCall<InfoType>& Call, const char16_t* Operation,
                      FProductUserId User)
{
    if (!Call.Check(CheckConnectUserLoggedIn(Call.GetPlatform().Pin(), User)))
        return false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.GetPlatform().Pin();
    return Call.Admitted(Pinned && Pinned->GetTaskManager() &&
                         Component.CheckRateLimit(Call.GetPlatform(), Operation, 1));
}

FWideString DateText(const FCalendarTime& Time)
{
    return Time.Format(u"%Y-%m-%d");
}
} // namespace

void FZIMUserPermissions::SetStatus(const FWideString& Name, TAV_ZIM_EPermissionStatus Status)
{
    if (TAV_ZIM_EPermissionStatus* Found = Statuses.Find(Name))
    {
        *Found = Status;
        return;
    }
    Statuses.Add(Name, Status);
    Names.Add(Name);
}

FZIMUserPermissions FZIMUserPermissions::FromModel(FProductUserId User, const FZIMUserModel& Model)
{
    FZIMUserPermissions Record;
    Record.User = User;
    Record.ZIMUserId = Model.ZimUserId;
    Record.DateOfBirth = Model.DateOfBirth;
    for (const auto& Pair : Model.Permissions)
        Record.SetStatus(Pair.Key, ToPublicStatus(Pair.Value));
    Record.bIsMinor = Model.bIsMinor;
    Record.ParentEmail = Model.ParentEmail;
    return Record;
}

FZIMClient::FZIMClient() : FHttpCompomentCommon(u"ZIM") {}

FZIMClient::~FZIMClient() = default;

bool FZIMClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FZIMClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FZIMClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FZIMClient::Shutdown");
    Users.Empty();
    MessagingHandles.Empty();
}

void FZIMClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FZIMClient::Tick");
}

void FZIMClient::AddUser(FZIMUserPermissions&& Record)
{
    const TAV_ProductUserId Key = Record.User.Handle;
    Users.Add(Key, std::move(Record));
}

void FZIMClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || (Current != 0 && Current != 2))
        return;
    const TSharedPointer<FStompMessaging> Channel = Pinned->GetComponent<FStompMessaging>();
    if (Current == 0)
    {
        Users.Remove(User.Handle);
        if (const uint64* Stored = MessagingHandles.Find(User.Handle))
        {
            if (!Channel)
            {
                TAV_LOG(LogTAVZIM, Warning, u"ZIM updates have no messaging component to use.");
                return;
            }
            uint64 Removing = *Stored;
            if (!Channel->RemoveMessageHandler(Removing))
            {
                TAV_LOG(LogTAVZIM, Warning, u"Failed to unbind ZIM Update Notification after log-out.");
            }
        }
        return;
    }
    if (!Channel)
    {
        TAV_LOG(LogTAVZIM, Warning, u"ZIM updates have no messaging component to use.");
        return;
    }
    Channel->ReplaceUserMessageHandler(MessagingHandles, User, FWideString(PermissionUpdateType),
                                       FStompMessaging::FHandler::CreateLambda(
                                           [Weak = GetWeakSelf(), User](const FStompPushMessage& Message)
                                           {
                                               if (const TSharedPointer<FZIMClient> Self = Weak.Pin())
                                                   Self->HandlePermissionsUpdateMessage(User, Message.Payload);
                                           }));
}

void FZIMClient::HandlePermissionsUpdateMessage(FProductUserId User, const FWideString& Payload)
{
    TAV_LOG(LogTAVZIM, Verbose, u"Permissions Update Received To: %s", *User.ToRedactedString());
    FZIMUserPermissions Record;
    Record.User = User;
    bool bRead = false;
    FJsonVariant Parsed;
    if (!Payload.IsEmpty() && FJsonVariant::ParseWideText(Payload, Parsed) && Parsed.GetObject())
    {
        const FWideString* ZimUserId = Parsed.GetMember(u"zimUserId").GetString();
        const FWideString* Birth = Parsed.GetMember(u"dateOfBirth").GetString();
        const FJsonVariant& Permissions = Parsed.GetMember(u"permissions");
        const FJsonVariant& Email = Parsed.GetMember(u"parentEmail");
        bRead = ZimUserId && Birth && FCalendarTime::ParseIso8601(**Birth, Record.DateOfBirth) &&
                Parsed.GetMember(u"isMinor").TryGetBool(Record.bIsMinor) && Permissions.GetObject() &&
                (Email.IsNull() || Email.GetString());
        bRead = bRead && Permissions.ForEachMember(
                             [&Record](const FWideString& Name, const FJsonVariant& Member)
                             {
                                 EZIMPermissionStatus Status = EZIMPermissionStatus::Pending;
                                 const FWideString* Text = Member.GetString();
                                 if (!Text || !ParseZIMPermissionStatus(*Text, Status))
                                     return false;
                                 Record.SetStatus(Name, ToPublicStatus(Status));
                                 return true;
                             });
        if (bRead)
        {
            Record.ZIMUserId = *ZimUserId;
            if (const FWideString* Text = Email.GetString())
                Record.ParentEmail = *Text;
        }
    }
    if (!bRead)
    {
        // The payload is the child's record: it stays out of the log.
        TAV_LOG(LogTAVZIM, Warning, u"Failed to deserialize notification message. Message=[%s]", u"<Redacted>");
        return;
    }
    AddUser(std::move(Record));
    UpdateListeners.Broadcast(*Users.Find(User.Handle));
}

// ---- The asynchronous calls ----------------------------------------------------------------------------------------

void FZIMClient::QueryAgeGate(const TAV_ZIM_QueryAgeGateOptions* Options, void* ClientData,
                              TGameFunction<TAV_ZIM_OnQueryAgeGateCallback> Callback)
{
    // Recorded under the name of the older export.
    constexpr const char16_t* Api = u"TAV_ZIM_QueryAgeThreshold";
    const TComponentCall<TAV_ZIM_QueryAgeGateCallbackInfo> Call(Platform, ZIMComponent, Api, ClientData, Callback);
    if (!Call.CheckVersion(u"TAV_ZIM_QueryAgeGate", Options->ApiVersion, 1, 1, LogTAVZIM))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Call.Admitted(Pinned && Pinned->GetTaskManager() &&
                       FSdkComponent::CheckRateLimit(Platform, u"QueryAgeGate", 1)))
        return;
    auto OnResult = [Weak = GetWeakSelf(), Call](const TWebResult<FZIMAgeGateInfoModel>* Result)
    {
        const TSharedPointer<FZIMClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (!RecordZIMResult(Call, Code, u"Failed to query age threshold. Error=%s"))
            return Call.Post(Code);
        TAV_ZIM_QueryAgeGateCallbackInfo Answer = Call.Info;
        FAnswerStore Store;
        Answer.ConsentAgeForCountry = Result->GetValue().ConsentAgeForCountry;
        Answer.Country = Store.Text(Result->GetValue().Country);
        Call.Post(Code, Answer, std::move(Store));
    };
    Pinned->GetTaskManager()->AddClientAuthTask(MakeShared<FZIMQueryAgeGateTask>(
        u"ZIMQueryAgeGateTask", &ZIMWebApi::GetAgeGateInfo, FProductUserId(), TWeakPointer<FVaveRazidPlatform>(Pinned),
        [](FVaveRazidPlatform&) { return FZIMGetAgeGateInfoParams{}; }, std::move(OnResult)));
}

template <typename CallType, typename FillType>
void FZIMClient::SendUserRecord(const CallType& Call, FProductUserId User, FZIMUserRequestModel&& Body,
                                const char16_t* FailureText, FillType Fill)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    auto MakeParams = [User, Body = std::move(Body)](FVaveRazidPlatform&) { return FZIMCreateUserParams{User, Body}; };
    auto OnResult = [Weak = GetWeakSelf(), Call, User, FailureText, Fill](const TWebResult<FZIMUserModel>* Result)
    {
        const TSharedPointer<FZIMClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (!RecordZIMResult(Call, Code, FailureText))
            return Call.Post(Code);
        Self->AddUser(FZIMUserPermissions::FromModel(User, Result->GetValue()));
        auto Answer = Call.Info;
        FAnswerStore Store;
        Fill(Answer, Store, *Self->Users.Find(User.Handle));
        Call.Post(Code, Answer, std::move(Store));
    };
    Pinned->GetTaskManager()->AddConnectAuthTask(MakeShared<FZIMCreateUserTask>(
        u"ZIMCreateUserTask", &ZIMWebApi::CreateUser, User, TWeakPointer<FVaveRazidPlatform>(Pinned),
        std::move(MakeParams), std::move(OnResult)));
}

void FZIMClient::CreateUser(const TAV_ZIM_CreateUserOptions* Options, void* ClientData,
                            TGameFunction<TAV_ZIM_OnCreateUserCallback> Callback)
{
    constexpr const char16_t* Api = u"TAV_ZIM_CreateUser";
    const FProductUserId User{Options->LocalUserId};
    TComponentCall<TAV_ZIM_CreateUserCallbackInfo> Call(Platform, ZIMComponent, Api, ClientData, Callback);
    Call.Info.LocalUserId = User.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM))
        return;
    if (!Options->DateOfBirth || !*Options->DateOfBirth)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_CreateUserOptions.DateOfBirth reason: can't be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!Options->ParentEmail || !*Options->ParentEmail)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_CreateUserOptions.ParentEmail reason: can't be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    FCalendarTime Birth;
    if (!FCalendarTime::ParseIso8601(*WideFromUtf8(Options->DateOfBirth), Birth))
    {
        TAV_LOG(LogTAVZIM, Warning, u"Input DateOfBirth not in ISO8601 format");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!AdmitZIMUserCall(*this, Call, u"CreateUser", User))
        return;
    FZIMUserRequestModel Body;
    Body.ParentEmail = WideFromUtf8(Options->ParentEmail);
    Body.DateOfBirth = Birth;
    SendUserRecord(Call, User, std::move(Body), u"Failed to create user. Error=%s",
                   [](TAV_ZIM_CreateUserCallbackInfo& Answer, FAnswerStore& Store, const FZIMUserPermissions& Cached)
                   {
                       Answer.IsMinor = Cached.bIsMinor ? 1 : 0;
                       Answer.ZIMUserId = Store.Text(Cached.ZIMUserId);
                   });
}

void FZIMClient::UpdateParentEmail(const TAV_ZIM_UpdateParentEmailOptions* Options, void* ClientData,
                                   TGameFunction<TAV_ZIM_OnUpdateParentEmailCallback> Callback)
{
    constexpr const char16_t* Api = u"TAV_ZIM_UpdateParentEmail";
    const FProductUserId User{Options->LocalUserId};
    TComponentCall<TAV_ZIM_UpdateParentEmailCallbackInfo> Call(Platform, ZIMComponent, Api, ClientData, Callback);
    Call.Info.LocalUserId = User.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM))
        return;
    if (!Options->ParentEmail || !*Options->ParentEmail)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_UpdateParentEmailOptions.ParentEmail reason: can't be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (!AdmitZIMUserCall(*this, Call, u"UpdateParentEmail", User))
        return;
    FZIMUserRequestModel Body;
    Body.ParentEmail = WideFromUtf8(Options->ParentEmail);
    SendUserRecord(Call, User, std::move(Body), u"Failed to update parental email. Error=%s",
                   [](TAV_ZIM_UpdateParentEmailCallbackInfo&, FAnswerStore&, const FZIMUserPermissions&) {});
}

void FZIMClient::QueryPermissions(const TAV_ZIM_QueryPermissionsOptions* Options, void* ClientData,
                                  TGameFunction<TAV_ZIM_OnQueryPermissionsCallback> Callback)
{
    constexpr const char16_t* Api = u"TAV_ZIM_QueryPermissions";
    const FProductUserId User{Options->LocalUserId};
    TComponentCall<TAV_ZIM_QueryPermissionsCallbackInfo> Call(Platform, ZIMComponent, Api, ClientData, Callback);
    Call.Info.LocalUserId = User.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM) ||
        !AdmitZIMUserCall(*this, Call, u"QueryPermissions", User))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    auto OnResult = [Weak = GetWeakSelf(), User, Call](const TWebResult<FZIMUserModel>* Result)
    {
        const TSharedPointer<FZIMClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (!RecordZIMResult(Call, Code, u"Failed to query permissions. Error=%s"))
            return Call.Post(Code);
        Self->AddUser(FZIMUserPermissions::FromModel(User, Result->GetValue()));
        const FZIMUserPermissions& Cached = *Self->Users.Find(User.Handle);
        TAV_ZIM_QueryPermissionsCallbackInfo Answer = Call.Info;
        FAnswerStore Store;
        Answer.IsMinor = Cached.bIsMinor ? 1 : 0;
        Answer.ZIMUserId = Store.Text(Cached.ZIMUserId);
        Answer.DateOfBirth = Store.Text(DateText(Cached.DateOfBirth));
        Answer.ParentEmail = Store.Text(Cached.ParentEmail.IsSet() ? Cached.ParentEmail.GetValue() : FWideString());
        Call.Post(Code, Answer, std::move(Store));
    };
    Pinned->GetTaskManager()->AddConnectAuthTask(MakeShared<FZIMQueryPermissionsTask>(
        u"ZIMQueryPermissionsTask", &ZIMWebApi::GetPermissions, User, TWeakPointer<FVaveRazidPlatform>(Pinned),
        [User](FVaveRazidPlatform&) { return FZIMGetPermissionsParams{User}; }, std::move(OnResult)));
}

void FZIMClient::RequestPermissions(const TAV_ZIM_RequestPermissionsOptions* Options, void* ClientData,
                                    TGameFunction<TAV_ZIM_OnRequestPermissionsCallback> Callback)
{
    constexpr const char16_t* Api = u"TAV_ZIM_RequestPermissions";
    const FProductUserId User{Options->LocalUserId};
    TComponentCall<TAV_ZIM_RequestPermissionsCallbackInfo> Call(Platform, ZIMComponent, Api, ClientData, Callback);
    Call.Info.LocalUserId = User.Handle;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM))
        return;
    if (!Options->PermissionKeys)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_RequestPermissionsOptions.PermissionKeys reason: can't be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->PermissionKeyCount == 0)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_RequestPermissionsOptions.PermissionKeyCount reason: can't be zero");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->PermissionKeyCount > MaxZIMPermissionKeys)
    {
        TAV_LOG(LogTAVZIM, Error,
                u"Invalid parameter TAV_ZIM_RequestPermissionsOptions.PermissionKeyCount reason: exceeded the maximum "
                u"number of permissions.");
        return Call.Refuse(TAV_LimitExceeded);
    }
    TArray<FWideString> Keys;
    Keys.Reserve(int32(Options->PermissionKeyCount));
    for (int32 Index = 0; Index < int32(Options->PermissionKeyCount); ++Index)
    {
        const char* Key = Options->PermissionKeys[Index];
        if (!Key || !*Key)
        {
            TAV_LOG(LogTAVZIM, Warning, u"TAV_ZIM_RequestPermissions contains a null or empty permission at index %d",
                    Index);
            return Call.Refuse(TAV_InvalidParameters);
        }
        FWideString Wide = WideFromUtf8(Key);
        if (Wide.Len() > MaxZIMPermissionLength)
        {
            TAV_LOG(LogTAVZIM, Warning, u"TAV_ZIM_RequestPermissions exceeds permission length at index %d", Index);
            return Call.Refuse(TAV_LimitExceeded);
        }
        Keys.Add(std::move(Wide));
    }
    if (!AdmitZIMUserCall(*this, Call, u"RequestPermissions", User))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    auto OnResult = [Weak = GetWeakSelf(), Call](const TWebResult<TWebModelOf<FZIMRequestPermissionsOperation>>* Result)
    {
        const TSharedPointer<FZIMClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        RecordZIMResult(Call, Code, u"Failed to request permissions. Error=%s");
        Call.Post(Code);
    };
    Pinned->GetTaskManager()->AddConnectAuthTask(MakeShared<FZIMRequestPermissionsTask>(
        u"ZIMRequestPermissionsTask", &ZIMWebApi::RequestPermissions, User, TWeakPointer<FVaveRazidPlatform>(Pinned),
        [User, Keys = std::move(Keys)](FVaveRazidPlatform&) {
            return FZIMRequestPermissionsParams{User, Keys};
        },
        std::move(OnResult)));
}

// ---- The cache readers -------------------------------------------------------------------------------------------

uint32 FZIMClient::GetPermissionsCount(const TAV_ZIM_GetPermissionsCountOptions* Options)
{
    const TUsageCall<> Call(Platform, ZIMComponent, u"TAV_ZIM_GetPermissionsCount");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM, EUsageOutcome::NotRecorded))
        return 0;
    const FProductUserId User{Options->LocalUserId};
    if (CheckConnectUserLoggedIn(Platform.Pin(), User) != TAV_Success)
    {
        TAV_LOG(LogTAVZIM, Warning, u"TAV_ZIM_GetPermissionsCount passed an invalid user");
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    const FZIMUserPermissions* Record = Users.Find(User.Handle);
    if (!Record)
    {
        TAV_LOG(LogTAVZIM, Warning, u"TAV_ZIM_GetPermissionsCount mapping not found for local user id");
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    return uint32(Record->Statuses.Num());
}

TAV_EResult FZIMClient::CopyPermissionByIndex(const TAV_ZIM_CopyPermissionByIndexOptions* Options,
                                              TAV_ZIM_PermissionStatus** OutPermission)
{
    const TUsageCall<> Call(Platform, ZIMComponent, u"TAV_ZIM_CopyPermissionByIndex");
    if (!OutPermission)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVZIM, Warning, u"OutPermission can't be null");
        return TAV_InvalidParameters;
    }
    *OutPermission = nullptr;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FProductUserId User{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), User); Code != TAV_Success)
        return Code;
    const FZIMUserPermissions* Record = Users.Find(User.Handle);
    const int32 Index = Options->Index;
    if (!Record || Index < 0 || Index >= Record->Statuses.Num() || Index >= Record->Names.Num())
        return TAV_NotFound;
    const FWideString& Name = Record->Names[Index];
    void* Memory = GetSdkAllocator().Allocate(sizeof(TAV_ZIM_PermissionStatus), 0);
    if (!Memory)
        SdkOutOfMemory(sizeof(TAV_ZIM_PermissionStatus));
    std::memset(Memory, 0, sizeof(TAV_ZIM_PermissionStatus));
    auto* Copy = static_cast<TAV_ZIM_PermissionStatus*>(Memory);
    Copy->ApiVersion = TAV_ZIM_PERMISSIONSTATUS_API_LATEST;
    Copy->Name = WideStringToNewUtf8(Name);
    Copy->Status = *Record->Statuses.Find(Name);
    *OutPermission = Copy;
    return TAV_Success;
}

TAV_EResult FZIMClient::GetPermissionByKey(const TAV_ZIM_GetPermissionByKeyOptions* Options,
                                           TAV_ZIM_EPermissionStatus* OutPermission)
{
    const TUsageCall<> Call(Platform, ZIMComponent, u"TAV_ZIM_GetPermissionByKey");
    if (!OutPermission)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVZIM, Warning, u"OutPermission can't be null");
        return TAV_InvalidParameters;
    }
    *OutPermission = TAV_ZIM_PERMISSION_PENDING;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!Options->Key || !*Options->Key)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FProductUserId User{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), User); Code != TAV_Success)
        return Code;
    const FZIMUserPermissions* Record = Users.Find(User.Handle);
    const TAV_ZIM_EPermissionStatus* Found = Record ? Record->Statuses.Find(WideFromUtf8(Options->Key)) : nullptr;
    if (!Found)
        return TAV_NotFound;
    *OutPermission = *Found;
    return TAV_Success;
}

// ---- Listeners -----------------------------------------------------------------------------------------------------

uint64
FZIMClient::AddNotifyPermissionsUpdateReceived(const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_ZIM_OnPermissionsUpdateReceivedCallback> Callback)
{
    const TUsageCall<> Call(Platform, ZIMComponent, u"TAV_ZIM_AddNotifyPermissionsUpdateReceived");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVZIM))
        return 0;
    return UpdateListeners.Add(
        [ClientData, Callback](const FZIMUserPermissions& Record)
        {
            TArray<char> ZimUserId;
            TArray<char> Birth;
            TArray<char> Email;
            Utf8FromWide(Record.ZIMUserId, ZimUserId);
            Utf8FromWide(DateText(Record.DateOfBirth), Birth);
            Utf8FromWide(Record.ParentEmail.IsSet() ? Record.ParentEmail.GetValue() : FWideString(), Email);
            const TAV_ZIM_PermissionsUpdateReceivedInfo Info{
                ClientData,      Record.User.Handle,      ZimUserId.GetData(),
                Birth.GetData(), Record.bIsMinor ? 1 : 0, Email.GetData()};
            Callback(&Info);
        });
}

void FZIMClient::RemoveNotifyPermissionsUpdateReceived(uint64 NotificationId)
{
    UpdateListeners.Remove(NotificationId);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_ZIM_PermissionStatus_Release(TAV_ZIM_PermissionStatus* Permission)
{
    if (!Permission)
        return;
    if (Permission->Name)
        GetSdkAllocator().Free(const_cast<char*>(Permission->Name));
    GetSdkAllocator().Free(Permission);
}
} // namespace TavHandWritten
