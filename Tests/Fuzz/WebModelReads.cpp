/// \file Fuzz target: the shared model field readers and the SDK configuration document reader on arbitrary JSON.
/// Whatever a reader accepts must be what it promises; whatever it rejects must leave nothing half read.
#include "Core/Json/JsonVariant.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstdint>

namespace
{
void ReadField(const FJsonVariant& Value)
{
    TOptionalValue<int32> Number;
    TavFuzz::Check(TryReadJsonOptionalInt32(Value, Number) == (Value.IsNull() || Number.IsSet()));
    TOptionalValue<bool> Flag;
    TavFuzz::Check(TryReadJsonOptionalBool(Value, Flag) == (Value.IsNull() || Flag.IsSet()));
    TOptionalValue<FWideString> Text;
    TavFuzz::Check(TryReadJsonOptionalString(Value, Text) == (Value.IsNull() || Value.GetString() != nullptr));
    TOptionalValue<FCalendarTime> Date;
    TavFuzz::Check(TryReadJsonOptionalDateTime(Value, Date) == (Value.IsNull() || Date.IsSet()));
    TArray<FWideString> Strings{FWideString(u"before")};
    if (TryReadJsonStringArray(Value, Strings))
        TavFuzz::Check(Value.GetArray() != nullptr && Strings.Num() == Value.GetArray()->Num());
    else
        TavFuzz::Check(Value.GetArray() == nullptr ? Strings.Num() == 1 : Strings.Num() == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FJsonVariant Root;
    if (!FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Root))
        return 0;
    ReadField(Root);
    Root.ForEachMember(
        [](const FWideString&, const FJsonVariant& Member)
        {
            ReadField(Member);
            return true;
        });
    FSDKConfigModel Model;
    if (FSDKConfigModel::ReadJson(Root, Model))
    {
        TavFuzz::Check(bool(Model.Client));
        for (const auto& Pair : *Model.Client)
            TavFuzz::Check(Pair.Value.IsObject());
        if (Model.Services)
            for (const auto& Pair : *Model.Services)
                TavFuzz::Check(Pair.Value.IsObject());
    }
    return 0;
}
