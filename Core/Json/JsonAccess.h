/// \file Typed access to JSON values at their edges (missing, null, other kind), one-member readers of response
/// texts and the all-or-nothing reading of arrays into model records.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"

#include <utility>

// None of these log or lock: callers decide whether a missing or mistyped member is an error, and a value and
// the records read from it belong to one thread at a time. Only strings read as text: numbers, booleans,
// objects and arrays never turn into text here.

// Unsets Optional, then: JSON null is a valid absent value (true, unset); a string sets it (true); any other kind
// gives false with Optional unset.
bool TryReadJsonOptionalString(const FJsonVariant& Value, TOptionalValue<FWideString>& Optional);

// The member's string; false for a missing member, a null one and one of another kind alike, with Out untouched.
// Name is NUL-terminated; null and "" both name the member whose name is empty. Names compare ignoring ASCII case.
bool TryGetJsonObjectField(const FJsonMemberMap& Members, const char16_t* Name, FWideString& Out);

// The member's string as a set optional, or an unset one (missing, null, another kind, or Object not an object).
TOptionalValue<FWideString> GetJsonOptionalStringField(const FJsonVariant& Object, const char16_t* Name);

// Parses the response text and reads the root object's member Name (caseless) as a string. False, Out untouched,
// for empty input (no bytes, or no characters), text that does not parse, a root that is not an object and a
// member that is missing or not a string.
bool TryReadJsonMemberString(const TArray<uint8>& Utf8Bytes, const char16_t* Name, FWideString& Out);
bool TryReadJsonMemberString(const FWideString& Text, const char16_t* Name, FWideString& Out);

// Reads every element of a JSON array with Reader(const FJsonVariant& Element, RecordType& Record) -> bool into
// Out, reserved once to the element count. A value that is not an array gives false with Out as it was; any
// element that fails empties Out and gives false, so a caller never sees a partly read array.
template <typename RecordType, typename ReaderType>
bool TryReadJsonRecordArray(const FJsonVariant& Value, TArray<RecordType>& Out, ReaderType&& Reader)
{
    const FJsonElementArray* Elements = Value.GetArray();
    if (Elements == nullptr)
        return false;
    const int32 Count = Elements->Num();
    Out.Empty(Count);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        RecordType Record{};
        if (!Reader((*Elements)[Index], Record))
        {
            Out.Empty();
            return false;
        }
        Out.Add(std::move(Record));
    }
    return true;
}

// Parses the response text and reads the root object's array member Name (caseless) with TryReadJsonRecordArray.
// Empty or unparsable text, or a root that is not an object, gives false with Out untouched; a missing member
// reads as null, which is not an array.
template <typename RecordType, typename ReaderType>
bool TryReadJsonMemberRecordArray(const FWideString& Text, const char16_t* Name, TArray<RecordType>& Out,
                                  ReaderType&& Reader)
{
    FJsonVariant Root;
    if (Text.GetCharArray().Num() <= 1 || !FJsonVariant::ParseWideText(Text, Root) || !Root.IsObject())
        return false;
    return TryReadJsonRecordArray(Root.GetMember(Name), Out, std::forward<ReaderType>(Reader));
}
