/// \file The steps every commerce call takes before its tasks: options version, parameters, the logged-in user and
/// rate-limit admission. A failing step logs, counts its usage outcome and calls the game back inside the call.
#pragma once

#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"
#include "Sdk/Services/Ecom/EcomTasks.h"

namespace Vell::Tarnwick
{
// A null or empty text.
inline bool IsEmptyEcomText(const char* Text)
{
    return !Text || !*Text;
}
// Whether any of Count texts is null or empty.
inline bool HasEmptyEcomText(const char* const* Texts, uint32 Count)
{
    for (uint32 Index = 0; Index < Count; ++Index)
    {
        if (IsEmptyEcomText(Texts[Index]))
            return true;
    }
    return false;
}
TArray<FWideString> WideTextsFromUtf8(const char* const* Texts, uint32 Count);

// The call frame of a commerce export, answering inside the call, with the commerce checks of its options and
// user. InfoType begins with ResultCode, ClientData and LocalUserId; every other field of an early answer is zero.
template <typename InfoType> class TEcomCall : public TComponentCall<InfoType, FEcomUsageMetrics>
{
    using FFrame = TComponentCall<InfoType, FEcomUsageMetrics>;

public:
    TEcomCall(const FEcomClient& InClient, const char16_t* InApiName, TAV_VellAccountId InUser, void* InClientData,
              typename FFrame::FCallback InCallback)
        : FFrame(InClient.GetPlatform(), FEcomClient::UsageComponentName, InApiName, InClientData, InCallback,
                 FFrame::EAnswer::AtOnce),
          Client(InClient), User(InUser)
    {
        this->Info.LocalUserId = InUser;
    }

    bool CheckVersion(int32 Version, int32 Min, int32 Max) const
    {
        return FFrame::CheckVersion(Version, Min, Max, LogTAVEcom);
    }
    // The version of a record inside the options, its line naming the record.
    bool CheckVersion(const char16_t* Named, int32 Version, int32 Min, int32 Max) const
    {
        return FFrame::CheckVersion(Named, Version, Min, Max, LogTAVEcom);
    }
    // "Invalid parameter <Field> reason: <Reason>".
    void RejectParameter(const char16_t* Field, const char16_t* Reason) const
    {
        TAV_LOG(LogTAVEcom, Error, u"Invalid parameter %s reason: %s", Field, Reason);
        this->Refuse(TAV_InvalidParameters);
    }
    void RejectRange(const char16_t* Field, uint32 Count, int32 Low, int32 High) const
    {
        TAV_LOG(LogTAVEcom, Error, u"Invalid parameter range %s (%d), expected (%d) to (%d) ", Field, int32(Count), Low,
                High);
        this->Refuse(TAV_LimitExceeded);
    }
    // A list option: null (or a count of 0), then above Max, then a null or empty element; false after rejecting.
    bool CheckList(const char* const* Texts, uint32 Count, uint32 Max, const char16_t* ListField,
                   const char16_t* CountField, const char16_t* NullReason, const char16_t* EmptyReason) const
    {
        if (!Texts || Count == 0)
        {
            RejectParameter(ListField, NullReason);
            return false;
        }
        if (Count > Max)
        {
            RejectRange(CountField, Count, 1, int32(Max));
            return false;
        }
        if (HasEmptyEcomText(Texts, Count))
        {
            RejectParameter(ListField, EmptyReason);
            return false;
        }
        return true;
    }
    // The user must be logged in; OptionsName, when given, names the Error line's options record. Refused: the
    // outcome of the check's code.
    bool CheckUser(const TSharedPointer<FVaveRazidPlatform>& Pinned, const char16_t* OptionsName) const
    {
        const TAV_EResult Code = CheckLocalUserAuth(Pinned, FVellAccountId{User});
        if (Code == TAV_Success)
            return true;
        if (OptionsName)
        {
            TAV_LOG(LogTAVEcom, Error, u"Invalid parameter %s.LocalUserId reason: must be the ID for a logged in user",
                    OptionsName);
        }
        this->FinishWithResult(Code);
        return false;
    }
    // One request (Count 0) or Count batches of Operation.
    bool Admit(const char16_t* Operation, int32 Count) const
    {
        return this->Admitted(Count > 0 ? Client.FSdkComponent::CheckRateLimit(Client.GetPlatform(), Operation, Count)
                                        : Client.CheckRateLimit(Operation, true));
    }

    const FEcomClient& Client;
    TAV_VellAccountId User;
};

// The frame of a commerce export answered by its return value.
using FEcomUsageCall = TUsageCall<FEcomUsageMetrics>;

// The options version of an accessor that counts no usage (its line under Api).
inline bool CheckEcomAccessorVersion(const char16_t* Api, int32 Version, int32 MaxVersion = 1)
{
    return FEcomUsageCall({}, FEcomClient::UsageComponentName, Api)
        .CheckVersion(Version, 1, MaxVersion, LogTAVEcom, EUsageOutcome::NotRecorded);
}

// The common steps of the accessors: version, text (its fault logged when TextField names it), the offers'
// PurchasedCount note when asked for, user; the user's data or null (Code says why).
inline const FEcomUserData* FindAccessorData(const FEcomClient& Client, const char16_t* Api,
                                             const char16_t* OptionsName, int32 Version, int32 MaxVersion,
                                             FVellAccountId User, const char* const* Text, TAV_EResult& Code,
                                             const char16_t* TextField = nullptr, bool bPurchasedCountNote = false)
{
    if (!CheckEcomAccessorVersion(Api, Version, MaxVersion))
    {
        Code = TAV_IncompatibleVersion;
        return nullptr;
    }
    if (Text && IsEmptyEcomText(*Text))
    {
        if (TextField)
        {
            TAV_LOG(LogTAVEcom, Error, u"Invalid parameter %s.%s reason: cannot be null or empty", OptionsName,
                    TextField);
        }
        Code = TAV_InvalidParameters;
        return nullptr;
    }
    if (bPurchasedCountNote)
    {
        TAV_LOG(LogTAVEcom, Warning,
                u"Note: TAV_Ecom_CatalogOffer.PurchasedCount value is deprecated and it should be ignored.");
    }
    Code = CheckLocalUserAuth(Client.GetPlatform().Pin(), User);
    if (Code != TAV_Success)
    {
        if (OptionsName)
        {
            TAV_LOG(LogTAVEcom, Error, u"Invalid parameter %s.LocalUserId reason: must be the ID for a logged in user",
                    OptionsName);
        }
        return nullptr;
    }
    const FEcomUserData* Data = Client.FindUserData(User);
    Code = Data ? TAV_Success : TAV_NotFound;
    return Data;
}

// The group that runs one call's batches for the user: the settings' limit in flight, pending batches canceled at
// the first failure. Null when no group could be made.
inline TSharedPointer<FAccountParallelTasksTask> MakeEcomBatchGroup(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                                    FVellAccountId User)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    TSharedPointer<FAccountParallelTasksTask> Group =
        Manager ? CreateAccountParallelTasksTask(*Manager, Platform, User) : nullptr;
    if (Group)
    {
        Group->MaxTasksInFlight = GetEcomSettings().MaxParallelRequestsInFlight.load(std::memory_order_relaxed);
        Group->bFailFast = 1;
    }
    return Group;
}

// Queues one token task whose completion hands the game the token (TokenField of its record) or the error; a retry
// notice reaches the game as an earlier callback of its own.
template <typename InfoType>
void QueueTokenTask(const TEcomCall<InfoType>& Call, FEcomTokenTask::EKind Kind, TArray<FWideString>&& Names,
                    FWideString SandboxId, const char* InfoType::*TokenField)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.Client.GetPlatform().Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    const FVellAccountId User{Call.User};
    const TSharedPointer<FEcomTokenTask> Task = MakeShared<FEcomTokenTask>(
        Call.Client.GetPlatform(), User, Kind, std::move(Names), std::move(SandboxId),
        [Self = Call.Client.GetWeakSelf(), ApiName = Call.GetApiName(), User, ClientData = Call.GetClientData(),
         Callback = Call.GetCallback(), TokenField](const FEcomTokenTask::FResult* Result)
        {
            const TSharedPointer<FEcomClient> Client = Self.Pin();
            if (!Client)
                return;
            InfoType Info{};
            Info.ClientData = ClientData;
            Info.LocalUserId = User.Handle;
            if (!Result->IsValue())
            {
                FEcomClient::RecordApiUsageResult(Client->GetPlatform(), ApiName, Result->GetResultCode());
                Info.ResultCode = Result->GetResultCode();
                Callback(&Info);
                return;
            }
            FEcomClient::RecordApiUsage(Client->GetPlatform(), ApiName, EUsageOutcome::Success);
            char* Text = WideStringToNewUtf8(Result->GetValue().Token);
            Info.*TokenField = Text;
            Callback(&Info);
            GetSdkAllocator().Free(Text);
        });
    if (!Task || !Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    Manager->AddUserAuthTask(Task);
}
} // namespace Vell::Tarnwick
