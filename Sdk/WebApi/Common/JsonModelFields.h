/// \file The field readers and writers that every generated model shares: required and optional fields, string
/// arrays, product-user-id, string-array and optional date-time members. Each reader answers false to reject the
/// field and with it the model; none logs (the operation's response handler does).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"

// TryReadJsonStringArray is the web runtime's (Sdk/WebApi/Runtime/JsonResponseReaders.h).
// Optional fields: null (or an absent member) is unset and true; a value that does not convert is unset and false.
// TryReadJsonOptionalString is the core's (Core/Json/JsonAccess.h).
// A number in the 32-bit range (a double within 1e-8 of an integer snaps to it, else it is truncated) or a bool.
bool TryReadJsonOptionalInt32(const FJsonVariant& Value, TOptionalValue<int32>& Out);
// A bool, a signed integer, an unsigned one up to 2^63 - 1, or a double near enough an integer in range (then
// truncated).
bool TryReadJsonOptionalInt64(const FJsonVariant& Value, TOptionalValue<int64>& Out);
// A bool, or a number (true when not zero).
bool TryReadJsonOptionalBool(const FJsonVariant& Value, TOptionalValue<bool>& Out);
// A string that reads as ISO 8601.
bool TryReadJsonOptionalDateTime(const FJsonVariant& Value, TOptionalValue<FCalendarTime>& Out);

// The member key of a field writer: written first when set, so the value becomes a member of the open object;
// unset writes the value on its own (an array element or the document).
using FJsonFieldKey = TOptionalValue<FWideString>;

struct FJsonWriter
{
    // The id's text when it is valid, else "" (never null).
    static void WriteStringField(FJsonTextWriter& Writer, const FJsonFieldKey& Key, FProductUserId Id);
    // [] for an empty array.
    static void WriteStringArrayField(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                      const TArray<FWideString>& Texts);
    // Nothing at all, not even the key, when the date is unset; else "%Y-%m-%dT%H:%M:%S.%sZ" as a string.
    static void WriteOptionalDateTimeField(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                           const TOptionalValue<FCalendarTime>& Date);
};

// The text of an id for a path, a query or a body: its text when valid, else empty.
FWideString WebIdText(FProductUserId Id);
FWideString WebIdText(FVellAccountId Id);
