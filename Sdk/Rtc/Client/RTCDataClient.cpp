#include "Sdk/Rtc/Client/RTCDataClient.h"

#include "Core/Containers/HandleTable.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "LibRtc/ApiGuards.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCCompletion.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Data/RTCData.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* AddApi = u"TAV_RTCData_AddNotifyDataReceived";
constexpr const char16_t* RemoveApi = u"TAV_RTCData_RemoveNotifyDataReceived";
constexpr const char16_t* DataSendApi = u"TAV_RTCData_SendData";
constexpr int32 RoomNameStackUnits = 256;
constexpr const char16_t* DataSendingApi = u"TAV_RTCData_UpdateSending";
constexpr const char16_t* DataReceivingApi = u"TAV_RTCData_UpdateReceiving";

// The usage frame of one of the interface's exports, counted as the RTC client's; nothing once it is gone.
TUsageCall<> DataUsageCall(const TWeakPointer<FRTCClient>& Owner, const char16_t* Api)
{
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    return Client ? Client->UsageCall(Api) : MakeRtcUsageCall(TWeakPointer<FRTCPlatform>(), Api);
}

bool IsVersionOne(const TUsageCall<>& Call, int32 Version)
{
    return Call.CheckVersion(Version, 1, 1, LogTAVRTC, EUsageOutcome::NotRecorded);
}

bool IsGameThread(const char16_t* Api)
{
    if (LibRtc::InGameThreadChecker() == 0)
        return true;
    TAV_LOG(LogTAVRTC, Warning, u"Attempted to call '%s' in a non-game thread context.", Api);
    return false;
}

bool IsKnownUser(TAV_ProductUserId Id)
{
    return Id && FAccountIdRegistry::IsReady() && FAccountIdRegistry::ContainsProductUserId(Id);
}

bool DataIsNonEmpty(const char* Text)
{
    return Text && *Text;
}
} // namespace

FRTCDataClient::~FRTCDataClient()
{
    if (Handle)
        GHandleTableOf<FRTCDataClient>.Remove(HandleValue(Handle));
}

bool FRTCDataClient::Init(const TSharedPointer<FRTCPlatform>& InPlatform)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCDataClient::Init");
    Platform = InPlatform;
    if (!Handle)
        Handle = HandleFromValue<TAV_HRTCData>(GHandleTableOf<FRTCDataClient>.Add(this, nullptr));
    bInitialized = true;
    return true;
}

void FRTCDataClient::Shutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCDataClient::Shutdown");
    bShutDown = true;
}

void FRTCDataClient::Tick(float)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCDataClient::Tick");
    ++Ticks;
}

TSharedPointer<FRTCData> FRTCDataClient::FindData(TAV_ProductUserId User, const char* RoomName) const
{
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    const TSharedPointer<FRTCLocalUser> Local = Client ? Client->FindLocalUser(FProductUserId{User}) : nullptr;
    return Local ? Local->FindRoomData(WideFromUtf8(RoomName)) : TSharedPointer<FRTCData>();
}

uint64 FRTCDataClient::AddNotifyDataReceived(const TAV_RTCData_AddNotifyDataReceivedOptions* Options, void* ClientData,
                                             TGameFunction<TAV_RTCData_OnDataReceivedCallback> Callback)
{
    if (!IsVersionOne(DataUsageCall(Owner, AddApi), Options->ApiVersion) || !IsGameThread(AddApi) ||
        !IsKnownUser(Options->LocalUserId) || !DataIsNonEmpty(Options->RoomName))
        return 0;
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    if (!Client)
        return 0;
    // Found under the table's shared lock where it can be, so senders on other threads are not held up.
    TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{Options->LocalUserId});
    if (!Local)
        Local = Client->GetOrCreateLocalUser(FProductUserId{Options->LocalUserId});
    return FRTCNotificationRegistry::AddNotify<TAV_RTCData_DataReceivedCallbackInfo>(
        *Local, WideFromUtf8(Options->RoomName), ClientData, Callback);
}

void FRTCDataClient::RemoveNotifyDataReceived(uint64 NotificationId)
{
    if (!IsGameThread(RemoveApi))
        return;
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"Attempted to remove a handler with an invalid notification id.");
        return;
    }
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->RemoveNotification(
            NotificationId, [](FRTCLocalUser& User, uint64& Id)
            { return FRTCNotificationRegistry::RemoveNotify<TAV_RTCData_DataReceivedCallbackInfo>(User, Id); });
}

TAV_EResult FRTCDataClient::SendData(const TAV_RTCData_SendDataOptions* Options)
{
    // Any thread, and called for every packet: the plain check, without the game-thread usage frame.
    if (CheckApiVersion(DataSendApi, Options->ApiVersion, 1, 1, LogTAVRTC) != TAV_Success)
        return TAV_IncompatibleVersion;
    if (!Options->LocalUserId || !FAccountIdRegistry::IsReady() || !DataIsNonEmpty(Options->RoomName) ||
        !Options->Data || Options->DataLengthBytes > RTCDataMaxPacketBytes)
        return TAV_InvalidParameters;
    // Sends come from many threads at once: the name is converted on the stack unless it is long, so a send
    // allocates nothing.
    char16_t NameUnits[RoomNameStackUnits];
    FWideString LongName;
    const char16_t* RoomName = NameUnits;
    const int32 NameBytes = static_cast<int32>(strlen(Options->RoomName));
    int32 NameLength = 0;
    Utf8ToUtf16Length(&NameLength, Options->RoomName, NameBytes);
    if (NameLength < RoomNameStackUnits)
    {
        char16_t* Cursor = NameUnits;
        Utf8ToUtf16(&Cursor, NameLength, Options->RoomName, NameBytes);
        NameUnits[NameLength] = u'\0';
    }
    else
    {
        LongName = WideFromUtf8(Options->RoomName, NameBytes);
        RoomName = *LongName;
        NameLength = LongName.Len();
    }
    // A local user is only made for a registered id, so the registry's lock, which every sending thread would
    // queue on, is taken only when there is none.
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    bool bLocalUser = false;
    const TSharedPointer<FRTCData> Data =
        Client ? Client->FindRoomData(FProductUserId{Options->LocalUserId}, RoomName, NameLength, bLocalUser) : nullptr;
    if (!bLocalUser)
        return IsKnownUser(Options->LocalUserId) ? TAV_NotFound : TAV_InvalidParameters;
    if (!Data)
        return TAV_NotFound;
    return Data->SendData(static_cast<const uint8*>(Options->Data), Options->DataLengthBytes);
}

void FRTCDataClient::UpdateSending(const TAV_RTCData_UpdateSendingOptions* Options, void* ClientData,
                                   TGameFunction<TAV_RTCData_OnUpdateSendingCallback> Callback)
{
    TRTCCompletion<TAV_RTCData_UpdateSendingCallbackInfo> Record(Callback, ClientData, Options->LocalUserId,
                                                                 Options->RoomName);
    Record.GetInfo().bDataEnabled = Options->bDataEnabled;
    const TUsageCall<> Call = DataUsageCall(Owner, DataSendingApi);
    TAV_EResult Check = TAV_Success;
    if (!IsVersionOne(Call, Options->ApiVersion))
        Check = TAV_IncompatibleVersion;
    else if (!IsGameThread(DataSendingApi))
        Check = TAV_InvalidRequest;
    else if (!IsKnownUser(Options->LocalUserId) || !DataIsNonEmpty(Options->RoomName))
        Check = TAV_InvalidParameters;
    if (!Call.Check(Check))
    {
        Record.Complete(Check);
        return;
    }
    const TSharedPointer<FRTCData> Data = FindData(Options->LocalUserId, Options->RoomName);
    if (!Data)
    {
        Record.Complete(TAV_NotFound);
        return;
    }
    Data->UpdateSending(Options->bDataEnabled != 0, std::move(Record).ToCallable());
}

void FRTCDataClient::UpdateReceiving(const TAV_RTCData_UpdateReceivingOptions* Options, void* ClientData,
                                     TGameFunction<TAV_RTCData_OnUpdateReceivingCallback> Callback)
{
    TRTCCompletion<TAV_RTCData_UpdateReceivingCallbackInfo> Record(Callback, ClientData, Options->LocalUserId,
                                                                   Options->RoomName);
    Record.GetInfo().ParticipantId = Options->ParticipantId;
    Record.GetInfo().bDataEnabled = Options->bDataEnabled;
    const TUsageCall<> Call = DataUsageCall(Owner, DataReceivingApi);
    TAV_EResult Check = TAV_Success;
    if (!IsVersionOne(Call, Options->ApiVersion))
        Check = TAV_IncompatibleVersion;
    else if (!IsGameThread(DataReceivingApi))
        Check = TAV_InvalidRequest;
    else if (!IsKnownUser(Options->LocalUserId) || !DataIsNonEmpty(Options->RoomName) ||
             (Options->ParticipantId && !IsKnownUser(Options->ParticipantId)))
        Check = TAV_InvalidParameters;
    if (!Call.Check(Check))
    {
        Record.Complete(Check);
        return;
    }
    const TSharedPointer<FRTCData> Data = FindData(Options->LocalUserId, Options->RoomName);
    if (!Data)
    {
        Record.Complete(TAV_NotFound);
        return;
    }
    Data->UpdateReceiving(FProductUserId{Options->ParticipantId}, Options->bDataEnabled != 0,
                          std::move(Record).ToCallable());
}
} // namespace Vell::Tarnwick
