/// \file The shared model field readers and writers.
#include "Sdk/WebApi/Common/JsonModelFields.h"

namespace
{
void WriteKeyWhenSet(FJsonTextWriter& Writer, const FJsonFieldKey& Key)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
}
} // namespace

bool TryReadJsonStringArray(const FJsonVariant& Value, TArray<FWideString>& Out)
{
    const FJsonElementArray* Elements = Value.GetArray();
    if (Elements == nullptr)
        return false;
    Out.Empty(Elements->Num());
    for (const FJsonVariant& Element : *Elements)
    {
        const FWideString* Text = Element.GetString();
        if (Text == nullptr)
        {
            Out.Empty();
            return false;
        }
        Out.Add(*Text);
    }
    return true;
}

bool TryReadJsonOptionalInt32(const FJsonVariant& Value, TOptionalValue<int32>& Out)
{
    return TryReadJsonOptionalModel(Value, Out,
                                    [](const FJsonVariant& Json, int32& Number) { return Json.TryGetInt32(Number); });
}

bool TryReadJsonOptionalInt64(const FJsonVariant& Value, TOptionalValue<int64>& Out)
{
    return TryReadJsonOptionalModel(Value, Out,
                                    [](const FJsonVariant& Json, int64& Number) { return Json.TryGetInt64(Number); });
}

bool TryReadJsonOptionalBool(const FJsonVariant& Value, TOptionalValue<bool>& Out)
{
    return TryReadJsonOptionalModel(Value, Out,
                                    [](const FJsonVariant& Json, bool& Flag) { return Json.TryGetBool(Flag); });
}

bool TryReadJsonOptionalDateTime(const FJsonVariant& Value, TOptionalValue<FCalendarTime>& Out)
{
    return TryReadJsonOptionalModel(
        Value, Out, [](const FJsonVariant& Json, FCalendarTime& Time) { return Json.TryGetDateTime(Time); });
}

void FJsonWriter::WriteStringField(FJsonTextWriter& Writer, const FJsonFieldKey& Key, FProductUserId Id)
{
    WriteKeyWhenSet(Writer, Key);
    const FWideString Text = WebIdText(Id);
    Writer.WriteString(*Text, Text.Len());
}

void FJsonWriter::WriteStringArrayField(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                        const TArray<FWideString>& Texts)
{
    WriteKeyWhenSet(Writer, Key);
    Writer.StartArray();
    for (const FWideString& Text : Texts)
        Writer.WriteString(*Text, Text.Len());
    Writer.EndArray();
}

void FJsonWriter::WriteOptionalDateTimeField(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                             const TOptionalValue<FCalendarTime>& Date)
{
    if (!Date.IsSet())
        return;
    const FWideString Text = Date.GetValue().Format(u"%Y-%m-%dT%H:%M:%S.%sZ");
    WriteKeyWhenSet(Writer, Key);
    Writer.WriteString(*Text, Text.Len());
}

FWideString WebIdText(FProductUserId Id)
{
    FWideString Text;
    if (Id.IsValid())
        FAccountIdRegistry::GetProductUserIdText(Id.Handle, Text);
    return Text;
}

FWideString WebIdText(FVellAccountId Id)
{
    FWideString Text;
    if (Id.IsValid())
        FAccountIdRegistry::GetVellAccountIdText(Id.Handle, Text);
    return Text;
}
