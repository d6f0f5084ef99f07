/// \file The JSON accessors and one-member readers.
#include "Core/Json/JsonAccess.h"

#include "Core/Time/CalendarTime.h"

// Reads strings and times out of JSON values, reporting an absent or mistyped value by false or an
// unset optional. The two member readers parse into a temporary root and share one helper, so
// bytes and wide text follow the same rules once parsed.
bool TryReadJsonOptionalString(const FJsonVariant& Value, TOptionalValue<FWideString>& Optional)
{
    Optional.Reset();
    if (Value.IsNull())
        return true;
    FWideString Text;
    if (!Value.TryGetString(Text))
        return false;
    Optional.MoveAssignValue(std::move(Text));
    return true;
}

bool TryGetJsonObjectField(const FJsonMemberMap& Members, const char16_t* Name, FWideString& Out)
{
    const FJsonVariant* Member = FindJsonMemberByText(Members, Name);
    // A missing member is read as JSON null, so both cases fail in the same TryGetString call.
    return (Member != nullptr ? *Member : FJsonVariant::NullValue()).TryGetString(Out);
}

TOptionalValue<FWideString> GetJsonOptionalStringField(const FJsonVariant& Object, const char16_t* Name)
{
    TOptionalValue<FWideString> Result;
    const FJsonMemberMap* Members = Object.GetObject();
    FWideString Text;
    if (Members != nullptr && TryGetJsonObjectField(*Members, Name, Text))
        Result.MoveAssignValue(std::move(Text));
    return Result;
}

bool FJsonVariant::TryGetDateTime(FCalendarTime& Out) const
{
    const FWideString* Text = GetString();
    // The null test must come first, since the parser is handed the dereferenced text.
    return Text != nullptr && FCalendarTime::ParseIso8601(**Text, Out);
}

namespace
{
bool ReadRootMemberString(const FJsonVariant& Root, const char16_t* Name, FWideString& Out)
{
    // IsObject is tested before the member lookup, so an array or scalar root gives false.
    return Root.IsObject() && Root.GetMember(Name).TryGetString(Out);
}
} // namespace

bool TryReadJsonMemberString(const TArray<uint8>& Utf8Bytes, const char16_t* Name, FWideString& Out)
{
    FJsonVariant Root;
    return Utf8Bytes.Num() > 0 && FJsonVariant::ParseUtf8Bytes(Utf8Bytes.GetData(), Utf8Bytes.Num(), Root) &&
           ReadRootMemberString(Root, Name, Out);
}

bool TryReadJsonMemberString(const FWideString& Text, const char16_t* Name, FWideString& Out)
{
    FJsonVariant Root;
    // The character array counts the terminator: "{}" has 3 entries, while an empty text has at
    // most 1 and is refused before parsing.
    return Text.GetCharArray().Num() > 1 && FJsonVariant::ParseWideText(Text, Root) &&
           ReadRootMemberString(Root, Name, Out);
}
