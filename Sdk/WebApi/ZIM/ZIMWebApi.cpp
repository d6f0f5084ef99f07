/// \file The "ZIM" operations, their readers and body writers.
#include "Sdk/WebApi/ZIM/ZIMWebApi.h"

#include "Core/Json/JsonAccess.h"

namespace
{
constexpr const char16_t* PermissionStatusRows[] = {u"GRANTED", u"REJECTED", u"PENDING"};
} // namespace

bool ParseZIMPermissionStatus(const FWideString& Text, EZIMPermissionStatus& Out)
{
    for (int32 Row = 0; Row < int32(std::size(PermissionStatusRows)); ++Row)
    {
        // Caseless for ASCII letters only.
        if (Text.EqualsIgnoreCase(PermissionStatusRows[Row]))
        {
            Out = EZIMPermissionStatus(Row);
            return true;
        }
    }
    return false;
}

bool ReadZIMPermissionMap(const FJsonVariant& Value, FZIMPermissionMap& Out)
{
    const FJsonMemberMap* Members = Value.GetObject();
    if (Members == nullptr)
        return false;
    Out.Empty(Members->Num());
    const bool bRead = Value.ForEachMember(
        [&Out](const FWideString& Name, const FJsonVariant& Member)
        {
            EZIMPermissionStatus Status = EZIMPermissionStatus::Pending;
            const FWideString* Text = Member.GetString();
            if (Text == nullptr || !ParseZIMPermissionStatus(*Text, Status))
                return false;
            // Adding a name equal but for case replaces the earlier name and status.
            Out.Add(Name, Status);
            return true;
        });
    if (!bRead)
        Out.Empty();
    return bRead;
}

bool FZIMUserModel::ReadJson(const FJsonVariant& Value, FZIMUserModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"tavUserId").TryGetString(Out.TavUserId) &&
           Value.GetMember(u"zimUserId").TryGetString(Out.ZimUserId) &&
           Value.GetMember(u"dateOfBirth").TryGetDateTime(Out.DateOfBirth) &&
           ReadZIMPermissionMap(Value.GetMember(u"permissions"), Out.Permissions) &&
           Value.GetMember(u"isMinor").TryGetBool(Out.bIsMinor) &&
           TryReadJsonOptionalString(Value.GetMember(u"parentEmail"), Out.ParentEmail);
}

bool FZIMAgeGateInfoModel::ReadJson(const FJsonVariant& Value, FZIMAgeGateInfoModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"country").TryGetString(Out.Country) &&
           TryReadJsonInt32(Value.GetMember(u"consentAgeForCountry"), Out.ConsentAgeForCountry) &&
           TryReadJsonOptionalInt32(Value.GetMember(u"age"), Out.Age) &&
           TryReadJsonOptionalBool(Value.GetMember(u"isMinor"), Out.IsMinor);
}

void FZIMUserRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                     const FZIMUserRequestModel& Model)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"parentEmail");
    WriteJsonString(Writer, Model.ParentEmail);
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"dateOfBirth"), Model.DateOfBirth);
    Writer.EndObject();
}

void WriteZIMRequestPermissionsBody(FJsonTextWriter& Writer, const FZIMRequestPermissionsParams& Params)
{
    Writer.StartObject();
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"permissions"), Params.Permissions);
    Writer.EndObject();
}

FWideString WriteZIMPermissionsRequestBody(const TArray<FWideString>& Permissions)
{
    FZIMRequestPermissionsParams Params;
    Params.Permissions = Permissions;
    FWideString Text;
    WriteRequestBodyJson([&Params](FJsonTextWriter& Writer) { WriteZIMRequestPermissionsBody(Writer, Params); }, Text);
    return Text;
}

void WriteZIMCreateUserBody(FJsonTextWriter& Writer, const FZIMCreateUserParams& Params)
{
    FZIMUserRequestModel::WriteJson(Writer, FJsonFieldKey(), Params.Body);
}

TAV_WEB_OPERATION_DEFINE(ZIMWebApi, RequestPermissions, FZIMRequestPermissionsOperation)
TAV_WEB_OPERATION_DEFINE(ZIMWebApi, CreateUser, FZIMCreateUserOperation)
TAV_WEB_OPERATION_DEFINE(ZIMWebApi, GetPermissions, FZIMGetPermissionsOperation)
TAV_WEB_OPERATION_DEFINE(ZIMWebApi, GetAgeGateInfo, FZIMGetAgeGateInfoOperation)
