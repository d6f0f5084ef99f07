/// \file The child-safety service "ZIM": permission requests, the user record (create, update the parent e-mail,
/// fetch) and the age gate, with their models.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/WebApi/Common/WebOperation.h"

enum class EZIMPermissionStatus : uint8
{
    Granted = 0,
    Rejected = 1,
    Pending = 2,
};

// "GRANTED", "REJECTED", "PENDING", ASCII letters in any case; anything else is false.
bool ParseZIMPermissionStatus(const FWideString& Text, EZIMPermissionStatus& Out);

using FZIMPermissionMap = THashMap<FWideString, EZIMPermissionStatus>;
// An object of status texts; names equal but for case keep the later name and status; a bad member empties the map.
bool ReadZIMPermissionMap(const FJsonVariant& Value, FZIMPermissionMap& Out);

struct FZIMUserModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString TavUserId;
    FWideString ZimUserId;
    FCalendarTime DateOfBirth;
    FZIMPermissionMap Permissions;
    bool bIsMinor = false;
    TOptionalValue<FWideString> ParentEmail;

    static bool ReadJson(const FJsonVariant& Value, FZIMUserModel& Out);
};

struct FZIMAgeGateInfoModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Country;
    int32 ConsentAgeForCountry = 0;
    TOptionalValue<int32> Age;
    TOptionalValue<bool> IsMinor;

    static bool ReadJson(const FJsonVariant& Value, FZIMAgeGateInfoModel& Out);
};

// Written, never read: "parentEmail" always, "dateOfBirth" only when set.
struct FZIMUserRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ParentEmail;
    TOptionalValue<FCalendarTime> DateOfBirth;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FZIMUserRequestModel& Model);
};

// {"permissions":[...]} in the given order.
FWideString WriteZIMPermissionsRequestBody(const TArray<FWideString>& Permissions);

struct FZIMRequestPermissionsParams
{
    FProductUserId UserId;
    TArray<FWideString> Permissions;
};
struct FZIMCreateUserParams
{
    FProductUserId UserId;
    FZIMUserRequestModel Body;
};
struct FZIMGetPermissionsParams
{
    FProductUserId UserId;
};
struct FZIMGetAgeGateInfoParams
{
    TOptionalValue<FCalendarTime> DateOfBirth;
};

void WriteZIMRequestPermissionsBody(FJsonTextWriter& Writer, const FZIMRequestPermissionsParams& Params);
void WriteZIMCreateUserBody(FJsonTextWriter& Writer, const FZIMCreateUserParams& Params);

struct FZIMRequestPermissionsOperation : FWebOperationDefaults
{
    using ParamsType = FZIMRequestPermissionsParams;
    static constexpr const char16_t* ServiceName = u"ZIM";
    static constexpr const char16_t* OperationName = u"RequestPermissions";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/users/{userId}/permissions/request";
    static constexpr auto Path = std::make_tuple(PathSegment(u"userId", &ParamsType::UserId));
    static constexpr TWebJsonBody<ParamsType> Body{&WriteZIMRequestPermissionsBody};
};

struct FZIMCreateUserOperation : FWebOperationDefaults
{
    using ParamsType = FZIMCreateUserParams;
    static constexpr const char16_t* ServiceName = u"ZIM";
    static constexpr const char16_t* OperationName = u"CreateUser";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/users/{userId}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"userId", &ParamsType::UserId));
    static constexpr TWebJsonBody<ParamsType> Body{&WriteZIMCreateUserBody};
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FZIMUserModel> Response{&FZIMUserModel::ReadJson};
};

struct FZIMGetPermissionsOperation : FWebOperationDefaults
{
    using ParamsType = FZIMGetPermissionsParams;
    static constexpr const char16_t* ServiceName = u"ZIM";
    static constexpr const char16_t* OperationName = u"GetPermissions";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/users/{userId}/permissions";
    static constexpr auto Path = std::make_tuple(PathSegment(u"userId", &ParamsType::UserId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FZIMUserModel> Response{&FZIMUserModel::ReadJson};
};

// The date of birth travels in the query; URLs never reach a log line.
struct FZIMGetAgeGateInfoOperation : FWebOperationDefaults
{
    using ParamsType = FZIMGetAgeGateInfoParams;
    static constexpr const char16_t* ServiceName = u"ZIM";
    static constexpr const char16_t* OperationName = u"GetAgeGateInfo";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/country/ageGateInfo";
    static constexpr auto Query = std::make_tuple(Item(u"dateOfBirth", &ParamsType::DateOfBirth));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FZIMAgeGateInfoModel> Response{&FZIMAgeGateInfoModel::ReadJson};
};

namespace ZIMWebApi
{
TAV_WEB_OPERATION(RequestPermissions, FZIMRequestPermissionsOperation);
TAV_WEB_OPERATION(CreateUser, FZIMCreateUserOperation);
TAV_WEB_OPERATION(GetPermissions, FZIMGetPermissionsOperation);
TAV_WEB_OPERATION(GetAgeGateInfo, FZIMGetAgeGateInfoOperation);
} // namespace ZIMWebApi
